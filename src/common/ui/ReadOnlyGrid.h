#pragma once

// The one set-up of a read-only grid: whole rows selected one at a time, nothing edited in
// place, no row numbers.  Every column is at least as wide as its title and the texts of the
// first rows of each list shown (up to a limit); a longer text is elided and shows whole in
// a tooltip.
//
//   SMDBGrid1 = MakeReadOnlyGrid(this, "SMDBGrid1", "Alegere Consum de sters", m_model);
//   DBGrid1 = MakeReadOnlyGrid(this, "DBGrid1", title, m_model, {.columnWidths = {90, 80, 460}});

#include <QList>
#include <QString>

class QAbstractItemModel;
class QHeaderView;
class QTableView;
class QWidget;

namespace vodra {

struct GridOptions
{
    // The last column takes the width left over.
    bool stretchLastColumn = true;
    // For long lists that change often: alternating row colours, one line per row at a fixed
    // height, and the vertical scroll bar always shown (a bar that comes and goes with the
    // number of rows would lay the grid out anew, and repaint it twice, at every change).
    bool dense = false;
    // Widths of the first columns, in pixels.
    QList<int> columnWidths = {};
    // A header of its own (for example a GroupHeaderView), set before the model.
    QHeaderView* header = nullptr;
};

QTableView* MakeReadOnlyGrid(QWidget* parent, const char* name, const QString& accessibleName,
                             QAbstractItemModel* model, const GridOptions& options = {});

// Widens the columns of a grid to their titles and the texts of its first rows; never narrows one.
void FitColumns(QTableView* grid);
// The width a cell of the grid needs to show the text whole.
int CellTextWidth(const QWidget* grid, const QString& text);

} // namespace vodra
