/*
 * Computes the late-payment penalty of one portion of debt. PortionPenaltyBani derives the due
 * date from the invoice date, limits the end date by the consumer's stop, counts the days or
 * months between them and applies PENPROC. Decimal arithmetic keeps the product exact until
 * RoundPenalty; PortionPenalty wraps the same path for amounts in lei.
 */
#include "collections/Penalties.h"

#include <cmath>

namespace vodra::collections {

using Rounding = Decimal::Rounding;

PenaltyStop PenaltyStop::from(const QString& CSTOP, const QDate& CDATASTOP)
{
    PenaltyStop stop;
    stop.stopped = CSTOP.trimmed() == QLatin1String("X");
    stop.date = CDATASTOP;
    return stop;
}

qint64 toBani(double lei)
{
    // NaN and infinity have no decimal value and count as 0.
    if (!std::isfinite(lei))
        return 0;
    return Decimal::scaledFromDouble(lei, 2, Rounding::HalfAwayFromZero);
}

Decimal RoundPenalty(const PenaltySettings& s, const Decimal& amount)
{
    // The rule adds one half and cuts the fraction; for a negative penalty that would move
    // -2.00 to -1.99, so halves go away from zero on both sides.
    return amount.rounded(s.PENALROUND ? 0 : 2, Rounding::HalfAwayFromZero);
}

double RoundPenalty(const PenaltySettings& s, double amount)
{
    if (!std::isfinite(amount))
        return 0;
    return RoundPenalty(s, Decimal::fromDouble(amount)).toDouble();
}

QDate DueDate(const PenaltySettings& s, const QDate& invoiceDate)
{
    return invoiceDate.addDays(s.ZIPEN);
}

QDate PenaltyEndDate(const PenaltyStop& stop, const QDate& reference)
{
    if (stop.stopped && stop.date.isValid() && stop.date < reference)
        return stop.date;
    return reference;
}

int PenaltyUnits(const PenaltySettings& s, const QDate& dueDate, const QDate& endDate)
{
    if (!dueDate.isValid() || !endDate.isValid() || dueDate > endDate)
        return 0;
    if (s.perDay)
        return int(dueDate.daysTo(endDate)) + 1;
    // Counts calendar months touched, not elapsed: 31 January to 1 February is 2 units, 1 to 31
    // January is 1.
    return (endDate.year() * 12 + endDate.month()) - (dueDate.year() * 12 + dueDate.month()) + 1;
}

std::optional<qint64> PortionPenaltyBani(const PenaltySettings& s, const PenaltyStop& stop,
                                         const QDate& reference, const QDate& invoiceDate, qint64 amount,
                                         PenaltyDetails* details)
{
    if (!s.PENAL || !invoiceDate.isValid() || !reference.isValid())
        return std::nullopt;
    const QDate due = DueDate(s, invoiceDate);
    const QDate end = PenaltyEndDate(stop, reference);
    if (due > end)
        return std::nullopt;
    const int units = PenaltyUnits(s, due, end);
    // PENPROC x units / 100 x amount: the amount is in bani, so the product is in hundredths
    // of bani; one rounding, from the exact product.
    const Decimal exact =
        Decimal::fromDouble(s.PENPROC) * Decimal::fromInt(units) * Decimal::fromScaled(amount, 4);
    // For 100.50 lei at 1 percent over 2 units, exact is 1 x 2 x 1.0050 = 2.01 lei, so 201 bani;
    // with PENALROUND it is 2 lei, 200 bani.
    const qint64 penalty = RoundPenalty(s, exact).scaled(2, Rounding::HalfAwayFromZero);
    if (details)
        details->append({fromBani(amount), fromBani(penalty)});
    return penalty;
}

double PortionPenalty(const PenaltySettings& s, const PenaltyStop& stop, const QDate& reference,
                      const QDate& invoiceDate, double amount, PenaltyDetails* details)
{
    // No penalty due and a penalty of 0 both come out as 0 here; only the bani version tells them
    // apart.
    return fromBani(PortionPenaltyBani(s, stop, reference, invoiceDate, toBani(amount), details).value_or(0));
}

} // namespace vodra::collections
