/*
 * Answers the current moment from the fixed time when it is valid, otherwise from the real clock,
 * whose date VODRA_TODAY can replace.
 */
#include "base/Clock.h"

namespace vodra {

namespace {
QDateTime& fixedTime()
{
    static QDateTime t;
    return t;
}
} // namespace

QDateTime Clock::now()
{
    if (fixedTime().isValid())
        return fixedTime();
    const QDateTime real = QDateTime::currentDateTime();
    // Static, so the variable is read once per process.
    static const QDate envDay = QDate::fromString(qEnvironmentVariable("VODRA_TODAY"), "yyyy-MM-dd");
    if (envDay.isValid())
        return QDateTime(envDay, real.time());
    return real;
}

QDate Clock::today()
{
    return now().date();
}

void Clock::setFixed(const QDateTime& when)
{
    fixedTime() = when;
}

qint64 Clock::dayNumber(const QDate& date)
{
    // 1.1.1900 gives 2; earlier than 30.12.1899 is negative.
    return QDate(1899, 12, 30).daysTo(date);
}

} // namespace vodra
