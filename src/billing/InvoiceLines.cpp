/*
 * Prices one stored invoice into printable lines whose amounts add up to the total already on it.
 * Builder appends water, sewage and subscription lines in that order to one list, each split into
 * net, VAT and gross on the way in, then moves what is still missing from TOTAL onto the last
 * water line. That correction has to run after the three groups and before the sums are taken,
 * otherwise lines and totals disagree.
 */
#include "billing/InvoiceLines.h"

#include "common/Helpers.h"
#include "common/LineAmounts.h"

#include <algorithm>

namespace vodra::billing {

namespace {

constexpr qint64 One = 10000; // 1 in ten-thousandths

qint64 tt(double x)
{
    return RoundHalfUp(x * 10000.0);
}

// a x b, both in ten-thousandths, in ten-thousandths.
qint64 times(qint64 a, qint64 b)
{
    // Both operands carry the factor 10000, so one division takes it out of the product: 5 x 2 is
    // 50000 x 20000 / 10000 = 100000.
    return DivideRounded(Wide(a) * b, One);
}

// a / b, both in ten-thousandths, in ten-thousandths; b must not be 0.
qint64 over(qint64 a, qint64 b)
{
    // The sign moves to the numerator so that DivideRounded is handed a positive divisor.
    if (b < 0)
        return DivideRounded(-Wide(a) * One, -b);
    return DivideRounded(Wide(a) * One, b);
}

// A value as the tables store it: trailing zeros of the fraction dropped ("3", "2.5").
QString asStored(qint64 x)
{
    return TrimmedFixed(double(x) / 10000.0, 4);
}

QString thresholdText(const QString& typed, qint64 value)
{
    return typed.trimmed().isEmpty() ? asStored(value) : typed.trimmed();
}

class Builder
{
public:
    // Both references must stay valid until build() returns. The RTF form's rate of 0 is set here
    // once, so the splitting code needs no test of the form.
    Builder(const InvoiceRecord& inv, const LineSettings& s, LineForm form, qint64 vatRate)
        : m_inv(inv), m_s(s), m_form(form), m_rate(form == LineForm::Rtf ? 0 : vatRate)
    {
    }

    InvoiceLines build()
    {
        water();
        sewage();
        subscription();
        carryRounding();
        InvoiceLines out;
        out.lines = m_lines;
        for (const ChargeLine& l : m_lines) {
            out.value += l.value;
            out.vat += l.vat;
            out.amount += l.amount;
        }
        return out;
    }

private:
    bool rtf() const { return m_form == LineForm::Rtf; }

    // A line of quantity x price.
    void add(ChargeKind kind, const QString& name, const QString& unit, qint64 quantity, qint64 price,
             const QString& quantityText = QString())
    {
        const LineAmounts a = SplitLine(m_rate, price, quantity);
        push(kind, name, unit, quantity, price, a, quantityText);
    }
    // A line whose amount is fixed by the invoice (a fixed charge, the subscription).
    void addAmount(ChargeKind kind, const QString& name, const QString& unit, qint64 quantity, qint64 price,
                   qint64 gross, const QString& quantityText = QString())
    {
        const LineAmounts a = SplitAmount(m_rate, price, gross);
        push(kind, name, unit, quantity, price, a, quantityText);
    }
    void push(ChargeKind kind, const QString& name, const QString& unit, qint64 quantity, qint64 price,
              const LineAmounts& a, const QString& quantityText)
    {
        ChargeLine l;
        l.kind = kind;
        l.name = name;
        l.unit = unit;
        l.quantity = quantity;
        l.quantityText = quantityText.isNull() ? FormatTenThousandths(quantity) : quantityText;
        l.price = price;
        l.vatRate = m_rate;
        l.unitPriceNet = a.unitPrice;
        l.value = a.value;
        l.vat = a.vat;
        l.amount = a.gross;
        // Zero for lines from add(), which split the same product; addAmount() lines can differ,
        // since their gross is given and price x quantity may round elsewhere.
        l.adjustment = a.gross - SplitLine(m_rate, price, quantity).gross;
        m_lines.append(l);
    }

    QString upTo() const { return rtf() ? QStringLiteral(" pana la ") : QStringLiteral(" pana in "); }

    void water()
    {
        const QString& name = m_s.waterName;
        const qint64 n = tt(m_inv.NRLUNI);
        const qint64 q = tt(m_inv.billedQuantity());
        // The common meter is billed at the single price whatever the model, so its lines
        // must be the single line too, or they would not add up to what was billed.
        const bool single = n == 0 || m_inv.TIP == ApometruComun ||
                            (m_s.model != TariffModel::Variabil && m_s.model != TariffModel::DupaOm);
        if (single) {
            add(ChargeKind::Water, name, QStringLiteral("mc"), q, tt(m_inv.PRETUA));
            return;
        }
        if (m_s.model == TariffModel::Variabil) {
            // Each tier takes what remains of the period's quantity up to its width times n;
            // a quantity equal to a threshold stays in the lower tier.
            const qint64 widths[3] = {m_s.PRAG1, m_s.PRAG2 - m_s.PRAG1, m_s.PRAG3 - m_s.PRAG2};
            const qint64 prices[4] = {m_s.PRET1, m_s.PRET2, m_s.PRET3, m_s.PRET4};
            const QString texts[3] = {thresholdText(m_s.PRAG1Text, m_s.PRAG1),
                                      thresholdText(m_s.PRAG2Text, m_s.PRAG2),
                                      thresholdText(m_s.PRAG3Text, m_s.PRAG3)};
            // With thresholds 5, 10 and 20, n = 2 and q = 24, the widths are 10, 10 and 20: the
            // lines take 10, 10 and 4, and no fourth follows. With q = 60 the fourth gets 20. The
            // first tier is written even for q = 0, which guarantees carryRounding() a water line.
            qint64 remaining = q;
            for (int k = 0; k < 3; ++k) {
                if (k > 0 && remaining <= 0)
                    return;
                // A threshold below its predecessor gives a negative width; counted as 0, it makes
                // an empty line and passes the quantity on.
                const qint64 v = std::min(remaining, times(std::max<qint64>(widths[k], 0), n));
                QString lineName = name + upTo() + texts[k] + QStringLiteral(" mc");
                if (k == 2 && rtf() && m_s.PRAG3 >= 9000 * One)
                    lineName = name + QStringLiteral(" peste ") + texts[1] + QStringLiteral(" mc");
                add(ChargeKind::Water, lineName, QStringLiteral("mc"), v, prices[k]);
                remaining -= v;
            }
            if (remaining > 0)
                add(ChargeKind::Water, name + QStringLiteral(" peste ") + texts[2] + QStringLiteral(" mc"),
                    QStringLiteral("mc"), remaining, prices[3]);
            return;
        }
        // Per-person threshold.
        const QString om1 = thresholdText(m_s.OM1Text, m_s.OM1);
        // 3 persons at 4 m3 over 2 months give a limit of 24 m3, so 30 m3 split into 24 at OM2 and
        // 6 at OM3. With 0 persons the limit is 0 and a positive quantity is priced wholly at OM3.
        const qint64 limit = times(times(tt(m_inv.NRPERS), m_s.OM1), n);
        const qint64 v = std::min(q, limit);
        add(ChargeKind::Water, name + upTo() + om1 + QStringLiteral(" mc/pers"), QStringLiteral("mc"), v,
            m_s.OM2);
        if (q - v > 0)
            add(ChargeKind::Water, name + QStringLiteral(" peste ") + om1 + QStringLiteral(" mc/pers"),
                QStringLiteral("mc"), q - v, m_s.OM3);
    }

    void sewage()
    {
        // If the price is dropped below, whatever it contributed to TOTAL ends up on the last
        // water line through carryRounding().
        const qint64 k = tt(m_inv.PRETUC);
        // The spreadsheet leaves out a sewage price of a few bani or less.
        if (rtf() ? k <= 0 : k <= One / 10)
            return;
        const QString& name = m_s.sewageName;
        const qint64 q = tt(m_inv.billedQuantity());
        const qint64 persons = tt(m_inv.NRPERS);
        // Losses are left out of the percentage base: 80 percent of a CONSUMA of 10 m3 is 80 x
        // 100000 / 100 = 80000, or 8 m3.
        const qint64 share = DivideRounded(Wide(m_s.PROCVAL) * tt(m_inv.CONSUMA), 100);
        switch (m_s.sewage) {
        case SewageMode::Fixed:
        case SewageMode::None: {
            // The fixed charge covers the whole invoice, so months only divide the price shown:
            // 10.00 over 3 months gives a price of 3.3333 while the amount remains 10.00.
            const qint64 gross = TenThousandthsToBani(k);
            if (rtf()) {
                addAmount(ChargeKind::Sewage, name, QStringLiteral("-"), One, k, gross, QStringLiteral("1"));
            } else {
                // Months 0 (invoices older than the months column) count as one.
                const qint64 n = tt(m_inv.NRLUNI) > 0 ? tt(m_inv.NRLUNI) : One;
                addAmount(ChargeKind::Sewage, name, QStringLiteral("luna"), n, over(k, n), gross);
            }
            return;
        }
        case SewageMode::PerMc:
            add(ChargeKind::Sewage, name, QStringLiteral("mc"), q, k);
            return;
        case SewageMode::PerPerson:
            add(ChargeKind::Sewage, name, QStringLiteral("pers"), persons, k,
                rtf() ? asStored(persons) : QString());
            return;
        case SewageMode::Percent:
            add(ChargeKind::Sewage, name, QStringLiteral("mc"), share, k);
            return;
        }
    }

    void subscription()
    {
        // ABONAMENT is the charge for the whole invoice. The spreadsheet derives a monthly price
        // from it and so needs n other than 0.
        const qint64 a = tt(m_inv.ABONAMENT);
        const qint64 n = tt(m_inv.NRLUNI);
        const QString& name = m_s.subscriptionName;
        if (rtf()) {
            if (a != 0)
                addAmount(ChargeKind::Subscription, name, QStringLiteral("luna"), n, m_s.ABVAL,
                          TenThousandthsToBani(a), asStored(n));
            return;
        }
        if (a != 0 && n != 0)
            addAmount(ChargeKind::Subscription, name, QStringLiteral("luna"), n, over(a, n),
                      TenThousandthsToBani(a));
    }

    // The lines must add up to the invoice's TOTAL: the last water line takes the difference.
    void carryRounding()
    {
        qint64 sum = 0;
        for (const ChargeLine& l : m_lines)
            sum += l.amount;
        // A sum of 45.01 against a TOTAL of 45.00 gives -1: the loop passes over subscription and
        // sewage from the end, and a last water line of 12.34 becomes 12.33.
        const qint64 difference = TenThousandthsToBani(tt(m_inv.TOTAL)) - sum;
        if (difference == 0)
            return;
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
            ChargeLine& l = m_lines[i];
            if (l.kind != ChargeKind::Water)
                continue;
            // Net and VAT are split again from the new gross; changing the amount alone would
            // break value + vat = amount. Quantity and price stay as they were.
            const LineAmounts a = SplitAmount(m_rate, l.price, l.amount + difference);
            l.value = a.value;
            l.vat = a.vat;
            l.amount = a.gross;
            l.adjustment += difference;
            return;
        }
    }

    const InvoiceRecord& m_inv;
    const LineSettings& m_s;
    LineForm m_form;
    qint64 m_rate;
    QList<ChargeLine> m_lines;
};

} // namespace

InvoiceLines BuildInvoiceLines(const InvoiceRecord& invoice, const LineSettings& settings, LineForm form,
                               qint64 vatRate)
{
    return Builder(invoice, settings, form, vatRate).build();
}

QString FormatBani(qint64 bani)
{
    // The sign is taken off first because -50 / 100 is 0 and the minus would vanish. The remainder
    // is padded to two digits, so 5 prints as "0.05".
    const bool negative = bani < 0;
    const qint64 a = negative ? -bani : bani;
    QString s = QString::number(a / 100) + '.' + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
    return negative ? '-' + s : s;
}

QString FormatTenThousandths(qint64 x)
{
    return FormatBani(TenThousandthsToBani(x));
}

} // namespace vodra::billing
