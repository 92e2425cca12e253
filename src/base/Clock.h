#pragma once

#include <QDate>
#include <QDateTime>

namespace vodra {

// Today's date and the time of day come from here, so that tests can fix them.
// The environment variable VODRA_TODAY (yyyy-MM-dd) fixes the date of a whole process.
class Clock
{
public:
    static QDate today();
    static QDateTime now();
    static void setFixed(const QDateTime& when); // an invalid value returns to the real clock

    // Whole days since 30.12.1899, the day numbers of the settings file.
    static qint64 dayNumber(const QDate& date);
};

} // namespace vodra
