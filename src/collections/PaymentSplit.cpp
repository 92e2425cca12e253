#include "collections/PaymentSplit.h"

namespace vodra::collections {

namespace {

Decimal lei(qint64 bani)
{
    return Decimal::fromScaled(bani, 2);
}

} // namespace

PaymentSplitResult SplitPayment(qint64 paidBani, const PenaltyDetails& details, bool hasInvoices,
                                bool penalRound)
{
    PaymentSplitResult out;
    out.covered = QList<qint64>(details.size(), 0);

    // Whole parts in bani; at most one pair, the last one walked, is paid in proportion, and
    // its shares are kept as fractions of its total until the parts are rounded.
    qint64 remaining = paidBani;
    qint64 penalFull = 0;
    qint64 arrearsFull = 0;
    qint64 current = 0;
    bool proportional = false;
    qint64 propPenalty = 0, propAmount = 0, propTotal = 1, propPaid = 0;
    bool propIsArrears = false;

    for (qsizetype i = details.size() - 1; i >= 0; --i) {
        const qint64 m = toBani(details.at(i).amount);
        const qint64 p = toBani(details.at(i).penalty);
        const qint64 total = m + p;
        // Arrears are every portion but the newest overdue one of a consumer with invoices:
        // that one, and whatever the payment still holds when it is reached, is current.
        const bool arrears = !hasInvoices || i != 0;
        if (total <= 0 || remaining >= total) {
            penalFull += p;
            if (arrears)
                arrearsFull += m;
            out.covered[i] = total;
        } else {
            proportional = true;
            propPenalty = p;
            propAmount = m;
            propTotal = total;
            propPaid = remaining;
            propIsArrears = arrears;
            out.covered[i] = remaining;
        }
        if (!arrears && current == 0)
            current = remaining;
        remaining -= total;
        if (remaining <= 0)
            break;
    }
    if (remaining > 0 && current == 0)
        current = remaining; // an advance counts as current

    // The exact parts are fractions of the proportional pair's total: the penalty part is
    // (penalFull x total + propPenalty x propPaid) / total, the arrears part alike.
    const Decimal den = Decimal::fromInt(proportional ? propTotal : 1);
    const Decimal penalNum =
        lei(penalFull) * den + (proportional ? lei(propPenalty) * Decimal::fromInt(propPaid) : Decimal());
    const Decimal arrearsNum =
        lei(arrearsFull) * den +
        (proportional && propIsArrears ? lei(propAmount) * Decimal::fromInt(propPaid) : Decimal());
    const int penalDecimals = penalRound ? 0 : 2;
    const auto bani = [&den](const Decimal& num, int decimals, Decimal::Rounding rule) {
        return Decimal::quotient(num, den, decimals, rule).scaled(2, Decimal::Rounding::HalfAwayFromZero);
    };

    const auto settle = [&](qint64 penal) {
        PaymentSplitResult r;
        r.PENAL = penal;
        // The difference left by the rounding goes to the current part when there is one,
        // else to the arrears; the other part is rounded half up to the ban.
        if (current > 0) {
            r.RESTANTA = bani(arrearsNum, 2, Decimal::Rounding::HalfAwayFromZero);
            r.SUMA = paidBani - penal - r.RESTANTA;
        } else {
            r.SUMA = current;
            r.RESTANTA = paidBani - penal - current;
        }
        return r;
    };
    PaymentSplitResult parts = settle(bani(penalNum, penalDecimals, Decimal::Rounding::HalfAwayFromZero));
    // A penalty part rounded up past what the payment leaves for it would make another part
    // negative: it is then cut down instead.
    if (paidBani >= 0 && (parts.SUMA < 0 || parts.RESTANTA < 0))
        parts = settle(bani(penalNum, penalDecimals, Decimal::Rounding::TowardZero));
    // A credit invoice in the list walks as a negative portion and can leave a part below 0;
    // a payment stores no negative part: it is netted against the other parts, current first.
    if (paidBani >= 0) {
        if (parts.PENAL < 0) {
            parts.SUMA += parts.PENAL;
            parts.PENAL = 0;
        }
        // Nor does a payment pay more penalties than its amount.
        const qint64 most = penalRound ? paidBani / 100 * 100 : paidBani;
        if (parts.PENAL > most) {
            parts.SUMA += parts.PENAL - most;
            parts.PENAL = most;
        }
        if (parts.RESTANTA < 0) {
            parts.SUMA += parts.RESTANTA;
            parts.RESTANTA = 0;
        }
        if (parts.SUMA < 0) {
            parts.RESTANTA += parts.SUMA;
            parts.SUMA = 0;
        }
    }
    out.PENAL = parts.PENAL;
    out.SUMA = parts.SUMA;
    out.RESTANTA = parts.RESTANTA;
    return out;
}

} // namespace vodra::collections
