#pragma once

// FillDistinctList and SelectListItem on the list controls of the windows.

#include "common/Lists.h"

class QComboBox;
class QListWidget;

namespace vodra {

// Appends the distinct values of the column to the control's items and selects its first item.
void FillDistinctList(QComboBox* list, store::Database& db, const QString& tablePath,
                      const QString& condition, const QString& column, const QVariantList& params = {});
void FillDistinctList(QListWidget* list, store::Database& db, const QString& tablePath,
                      const QString& condition, const QString& column, const QVariantList& params = {});

// Selects the first item equal to text, letter case ignored; no item selected when there is
// none.  Returns the index selected, or -1.
int SelectListItem(QComboBox* list, const QString& text);
int SelectListItem(QListWidget* list, const QString& text);

} // namespace vodra
