/*
 * Fills combo boxes and list widgets with the result of DistinctValues and selects entries in them
 * by text. Both selecting overloads copy the item texts into a string list and leave the search to
 * the SelectListItem overload that takes such a list, so the two controls match by one rule.
 */
#include "common/ui/ListControls.h"

#include <QComboBox>
#include <QListWidget>

namespace vodra {

namespace {

QStringList itemsOf(const QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->itemText(i));
    return out;
}

QStringList itemsOf(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

} // namespace

void FillDistinctList(QComboBox* list, store::Database& db, const QString& tablePath,
                      const QString& condition, const QString& column, const QVariantList& params)
{
    list->addItems(DistinctValues(db, tablePath, condition, column, params));
    // The count includes items that were there before, so the list's first item is selected, not
    // the first one added.
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

void FillDistinctList(QListWidget* list, store::Database& db, const QString& tablePath,
                      const QString& condition, const QString& column, const QVariantList& params)
{
    list->addItems(DistinctValues(db, tablePath, condition, column, params));
    list->setCurrentRow(list->count() > 0 ? 0 : -1);
}

int SelectListItem(QComboBox* list, const QString& text)
{
    const int i = SelectListItem(itemsOf(list), text);
    list->setCurrentIndex(i);
    return i;
}

int SelectListItem(QListWidget* list, const QString& text)
{
    const int i = SelectListItem(itemsOf(list), text);
    list->setCurrentRow(i);
    // The current row and the selection are separate states of a list widget; a miss resets both.
    if (i < 0)
        list->clearSelection();
    return i;
}

} // namespace vodra
