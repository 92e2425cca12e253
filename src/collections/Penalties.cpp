#include "collections/Penalties.h"

#include <cmath>

namespace vodra::collections {

PenaltyStop PenaltyStop::from(const QString& CSTOP, const QDate& CDATASTOP)
{
    PenaltyStop stop;
    stop.stopped = CSTOP.trimmed() == QLatin1String("X");
    stop.date = CDATASTOP;
    return stop;
}

qint64 toBani(double lei)
{
    if (!std::isfinite(lei))
        return 0;
    return std::llround(lei * 100.0);
}

double RoundPenalty(const PenaltySettings& s, double amount)
{
    if (!std::isfinite(amount))
        return 0;
    const qint64 micro = std::llround(amount * 1e6);
    // Integer division cuts toward zero, as the fraction is cut after adding one half.
    if (s.PENALROUND)
        return double((micro + 500000) / 1000000);
    return double((micro + 5000) / 10000) / 100.0;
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
    return (endDate.year() * 12 + endDate.month()) - (dueDate.year() * 12 + dueDate.month()) + 1;
}

double PortionPenalty(const PenaltySettings& s, const PenaltyStop& stop, const QDate& reference,
                      const QDate& invoiceDate, double amount, PenaltyDetails* details)
{
    if (!s.PENAL || !invoiceDate.isValid() || !reference.isValid())
        return 0;
    const QDate due = DueDate(s, invoiceDate);
    const QDate end = PenaltyEndDate(stop, reference);
    if (due > end)
        return 0;
    const int units = PenaltyUnits(s, due, end);
    const double penalty = RoundPenalty(s, s.PENPROC * units / 100.0 * amount);
    if (details)
        details->append({amount, penalty});
    return penalty;
}

} // namespace vodra::collections
