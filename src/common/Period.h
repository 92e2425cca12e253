#pragma once

// A period of days chosen for a list or report, and its check.

#include <QDate>
#include <QString>
#include <optional>

namespace vodra {

// The "any" entry of the period dialog's locality list.
inline const QString AnyLocality = QStringLiteral("* indiferent *");

struct PeriodChoice
{
    QDate first;                     // inclusive
    QDate last;                      // inclusive
    std::optional<QString> locality; // nothing for "* indiferent *" or when none was asked

    // "dd.MM.yyyy - dd.MM.yyyy", as the change log and the documents name the period.
    QString text() const;
};

// The problem of a period, shown at its last date: "Interval de timp incorect!" when the
// last day is before the first; empty when the period is sound (one day is).
QString PeriodProblem(const QDate& first, const QDate& last);

} // namespace vodra
