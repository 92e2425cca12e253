#include "common/ui/ReadOnlyGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

namespace vodra {

namespace {

// Rows looked at to size the columns: the usual contents, without reading a long list.
constexpr int SampleRows = 50;
// No column widens beyond this for its contents; a longer value is elided and shows whole
// in a tooltip.
constexpr int MaxContentWidth = 360;

// A cell whose text is cut short shows the whole text when the pointer rests on it.
class ElidedTipDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && CellTextWidth(view, text) > option.rect.width()) {
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

} // namespace

int CellTextWidth(const QWidget* grid, const QString& text)
{
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return grid->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void FitColumns(QTableView* grid)
{
    QAbstractItemModel* model = grid->model();
    QHeaderView* header = grid->horizontalHeader();
    if (!model)
        return;
    const int rows = qMin(model->rowCount(), SampleRows);
    for (int c = 0; c < model->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        int wanted = header->sectionSizeHint(c);
        for (int r = 0; r < rows; ++r) {
            const QString text = model->index(r, c).data(Qt::DisplayRole).toString();
            wanted = qMax(wanted, qMin(MaxContentWidth, CellTextWidth(grid, text)));
        }
        if (header->sectionSize(c) < wanted)
            grid->setColumnWidth(c, wanted);
    }
}

QTableView* MakeReadOnlyGrid(QWidget* parent, const char* name, const QString& accessibleName,
                             QAbstractItemModel* model, const GridOptions& options)
{
    auto* g = new QTableView(parent);
    g->setObjectName(name);
    g->setAccessibleName(accessibleName);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setTextElideMode(Qt::ElideRight);
    g->setItemDelegate(new ElidedTipDelegate(g));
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
    // Columns start as wide as their titles, and widen to the rows of each new list; a
    // column the operator made wider stays so.
    FitColumns(g);
    if (model) {
        const QPointer<QTableView> grid(g);
        const auto fit = [grid] {
            if (grid)
                FitColumns(grid);
        };
        QObject::connect(model, &QAbstractItemModel::modelReset, g, fit);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, g, fit);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, g, fit);
    }
    return g;
}

} // namespace vodra
