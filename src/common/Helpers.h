#pragma once

// Small text, number and file-name helpers shared by every subsystem.

#include "common/AppContext.h"

#include <QString>

namespace vodra {

QString CleanText(const QString& text);
QString JoinFilters(const QString& text);
// Half up for x >= 0; nearest whole number for x < 0 (-2.5 gives -3, away from zero).
qint64 RoundHalfUp(double x);
// Amount with two decimals, half up, computed on the decimal text so 1.005 gives 1.01.
double RoundAmount(double x);
QString AmountInWords(const QString& amount);
bool CheckFiscalCode(const QString& text);

// First free numbered scratch name in the temp folder (prefix + n + extension, n 1..100);
// a name that exists but can be deleted counts as free.  Empty when none is free.
QString TempFileName(const AppContext& ctx, const QString& prefix, const QString& extension);
// The same for "Rap" + n + ".xls", n 1..99, in the program folder.
QString ReportFileName(const AppContext& ctx);

} // namespace vodra
