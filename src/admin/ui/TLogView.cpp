/*
 * Loads the change log into a read-only grid and brings its last row into view. Open runs the
 * whole cycle: OpenQuery fills the model and selects the last row, the window runs modally, and
 * CloseQuery empties the model. The scrolling is done in OpenQuery and repeated in showEvent,
 * which relies on the current index that OpenQuery left in the grid.
 */
#include "admin/ui/TLogView.h"

#include "admin/ChangeHistory.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

namespace {

QList<RowColumn<QVariantList>> logColumns()
{
    // Data, Ora, Actiunea, Operator: the columns of ChangeLogRows in their order.
    const auto text = [](int column) {
        // The column number is captured by value because the returned lambda outlives this call. A
        // row too short for the column yields an invalid QVariant, hence a blank cell.
        return [column](const QVariantList& row) {
            const QVariant v = row.value(column);
            return v.isNull() ? QString() : v.toString();
        };
    };
    return {
        {"Data",
         [](const QVariantList& row) {
             // An empty or unreadable date becomes a blank cell; 5 March 2024 shows as 05.03.2024.
             const QDate d = row.value(0).toDate();
             return d.isValid() ? d.toString("dd.MM.yyyy") : QString();
         }},
        {"Ora", text(1)},
        {"Actiunea", text(2)},
        {"Operator", text(3)},
    };
}

} // namespace

TLogView::TLogView(store::Database& db, const AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_db(db), m_ctx(ctx)
{
    setObjectName("TLogView");
    setWindowTitle("Istoric modificari date");
    resize(820, 520);

    Header = new QLabel("Ultimele actiuni facute in program", this);
    Header->setObjectName("Header");
    QFont f = Header->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    Header->setFont(f);

    m_model = new RowTableModel<QVariantList>(logColumns(), this);
    DBGrid1 = MakeReadOnlyGrid(this, "DBGrid1", "Ultimele actiuni facute in program", m_model,
                               {.columnWidths = {90, 80, 460}});

    BInchide = new QPushButton("&Inchide", this);
    BInchide->setObjectName("BInchide");
    BInchide->setAutoDefault(false);
    connect(BInchide, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BInchide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Header);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    installKeyboardConventions(this);
}

void TLogView::OpenQuery()
{
    m_model->setRows(admin::ChangeLogRows(m_db, m_ctx).rows());
    // Three rows give last = 2; an empty log gives -1, and then nothing is selected.
    const int last = m_model->rowCount() - 1;
    if (last >= 0) {
        const QModelIndex newest = m_model->index(last, 0);
        DBGrid1->setCurrentIndex(newest);
        DBGrid1->selectRow(last);
        DBGrid1->scrollTo(newest, QAbstractItemView::PositionAtBottom);
    }
}

void TLogView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only now has the grid its real height, so the newest row is brought into view again.
    if (DBGrid1->currentIndex().isValid())
        DBGrid1->scrollTo(DBGrid1->currentIndex(), QAbstractItemView::PositionAtBottom);
}

void TLogView::CloseQuery()
{
    m_model->clear();
}

void TLogView::Open()
{
    // The rows must be loaded before exec, which returns only when the window closes; clearing
    // them earlier would leave the grid empty on screen.
    OpenQuery();
    DBGrid1->setFocus();
    exec();
    CloseQuery();
}

} // namespace vodra
