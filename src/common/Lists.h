#pragma once

// List helpers of the windows' drop-downs and lists.  The rules work on the items as a
// QStringList; the window side (common/ui/ListControls.h) applies them to its controls.

#include "store/Database.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace vodra {

// SELECT DISTINCT column FROM "table" [WHERE condition] ORDER BY column: the non-blank values
// as text (untrimmed), in that order.  The condition is SQL text written by the program; any
// value the operator typed goes into params as a bound parameter, never into the text.
QStringList DistinctValues(store::Database& db, const QString& tablePath, const QString& condition,
                           const QString& column, const QVariantList& params = {});

// Appends the distinct values to items (which are not cleared first).  Returns the index of
// the item to select afterwards: the first item, or -1 when the list is empty.
int FillDistinctList(QStringList& items, store::Database& db, const QString& tablePath,
                     const QString& condition, const QString& column, const QVariantList& params = {});

// Index of the first item equal to text, letter case ignored; -1 when there is none.
int SelectListItem(const QStringList& items, const QString& text);

} // namespace vodra
