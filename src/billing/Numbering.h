#pragma once

// Invoice series and numbers: the cleaning of a typed series and the three warnings that
// run before a distribution writes invoices.  Each check returns the warning's text (title
// NumberingTitle, buttons Da/Nu), or nothing when there is no reason to warn.

#include "common/AppContext.h"
#include "store/Database.h"

#include <QDate>
#include <QString>
#include <optional>

namespace vodra::billing {

inline const QString NumberingTitle = QStringLiteral("Adaugare Consum");

// Trimmed, runs of blanks reduced to one, upper case, at most 24 characters.
QString CleanSeries(const QString& typed);

// An invoice of the series with a number from first to first + count - 1 dated in the
// calendar year of date (the one with the lowest number).
std::optional<QString> UsedNumberWarning(store::Database& db, const AppContext& ctx, const QString& series,
                                         qint64 first, qint64 count, const QDate& date);
// An invoice of the series in the year of date whose number is below first and whose date
// is after date, or whose number is above first and whose date is before it.
std::optional<QString> ChronologyWarning(store::Database& db, const AppContext& ctx, const QString& series,
                                         qint64 first, const QDate& date);
// An invoice of the consumer dated in the month of date.
std::optional<QString> SecondInvoiceWarning(store::Database& db, const AppContext& ctx, qint64 idom,
                                            const QString& name, const QDate& date);

} // namespace vodra::billing
