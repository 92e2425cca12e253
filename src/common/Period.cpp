/*
 * Writes a period as text and checks that its dates are valid and in order.
 */
#include "common/Period.h"

namespace vodra {

QString PeriodChoice::text() const
{
    const QString f = QStringLiteral("dd.MM.yyyy");
    return first.toString(f) + QStringLiteral(" - ") + last.toString(f);
}

QString PeriodProblem(const QDate& first, const QDate& last)
{
    // An invalid date gives the same message as a reversed period.
    if (!first.isValid() || !last.isValid() || last < first)
        return QStringLiteral("Interval de timp incorect!");
    return QString();
}

} // namespace vodra
