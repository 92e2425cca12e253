#pragma once

// Small text, number and file-name helpers shared by every subsystem.

#include "common/AppContext.h"

#include <QString>

namespace vodra {

// Blanks trimmed at both ends and every run of blanks reduced to one.
QString CleanText(const QString& text);
// Trimmed, with " AND " between bracketed terms written side by side: "(A)(B)" -> "(A) AND (B)".
QString JoinFilters(const QString& text);
// Half up for x >= 0; nearest whole number for x < 0 (-2.5 gives -3, away from zero).
qint64 RoundHalfUp(double x);
// x written with the given number of decimals, then trailing zeros and a bare point dropped
// ("1.5", "2"); "-0" is written "0".
QString TrimmedFixed(double x, int decimals);
// Amount with two decimals, half up, computed on the decimal text so 1.005 gives 1.01.
double RoundAmount(double x);
// The amount in Romanian words ("doi lei si cincizeci bani"); the digit-grouping symbol of the
// system is removed first unless it is the decimal point.
QString AmountInWords(const QString& amount);
// The same with the grouping symbol given ("" removes none).
QString AmountInWords(const QString& amount, const QString& groupSeparator);
// The Romanian fiscal code with its control digit, with or without the "RO" prefix.
bool CheckFiscalCode(const QString& text);

// First free numbered scratch name in the temp folder (prefix + n + extension, n 1..100);
// a name that exists but can be deleted counts as free.  Empty when none is free.
QString TempFileName(const AppContext& ctx, const QString& prefix, const QString& extension);
// The same for "Rap" + n + ".xls", n 1..99, in the program folder.
QString ReportFileName(const AppContext& ctx);

} // namespace vodra
