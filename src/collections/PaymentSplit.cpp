#include "collections/PaymentSplit.h"

namespace vodra::collections {

namespace {

__extension__ typedef __int128 Wide;

// num / den bani rounded to a multiple of `unit` bani by adding one half and cutting the
// fraction toward zero, as the penalty rounding does.  den > 0.
qint64 roundHalf(Wide num, Wide den, qint64 unit)
{
    const Wide step = den * unit;
    return qint64((num * 2 + step) / (step * 2)) * unit;
}

// num / den bani cut toward zero to a multiple of `unit`.
qint64 cut(Wide num, Wide den, qint64 unit)
{
    return qint64(num / (den * unit)) * unit;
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

    // The penalty part exactly: penalFull + propPenalty * propPaid / propTotal.
    const Wide den = proportional ? propTotal : 1;
    const Wide penalNum = Wide(penalFull) * den + (proportional ? Wide(propPenalty) * propPaid : 0);
    const Wide arrearsNum =
        Wide(arrearsFull) * den + (proportional && propIsArrears ? Wide(propAmount) * propPaid : 0);
    const qint64 unit = penalRound ? 100 : 1;

    const auto settle = [&](qint64 penal) {
        PaymentSplitResult r;
        r.PENAL = penal;
        // The difference left by the rounding goes to the current part when there is one,
        // else to the arrears; the other part is rounded half up to the ban.
        if (current > 0) {
            r.RESTANTA = roundHalf(arrearsNum, den, 1);
            r.SUMA = paidBani - penal - r.RESTANTA;
        } else {
            r.SUMA = current;
            r.RESTANTA = paidBani - penal - current;
        }
        return r;
    };
    PaymentSplitResult parts = settle(roundHalf(penalNum, den, unit));
    // A penalty part rounded up past what the payment leaves for it would make another part
    // negative: it is then cut down instead.
    if (paidBani >= 0 && (parts.SUMA < 0 || parts.RESTANTA < 0))
        parts = settle(cut(penalNum, den, unit));
    out.PENAL = parts.PENAL;
    out.SUMA = parts.SUMA;
    out.RESTANTA = parts.RESTANTA;
    return out;
}

} // namespace vodra::collections
