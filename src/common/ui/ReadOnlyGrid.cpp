#include "common/ui/ReadOnlyGrid.h"

#include <QHeaderView>
#include <QTableView>

namespace vodra {

QTableView* MakeReadOnlyGrid(QWidget* parent, const char* name, const QString& accessibleName,
                             QAbstractItemModel* model, const GridOptions& options)
{
    auto* g = new QTableView(parent);
    g->setObjectName(name);
    g->setAccessibleName(accessibleName);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    if (options.dense) {
        g->setAlternatingRowColors(true);
        g->setWordWrap(false);
        g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
        g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    if (options.header)
        g->setHorizontalHeader(options.header);
    g->setModel(model);
    g->horizontalHeader()->setSectionsClickable(true);
    if (options.stretchLastColumn)
        g->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < options.columnWidths.size(); ++i)
        g->setColumnWidth(i, options.columnWidths.at(i));
    return g;
}

} // namespace vodra
