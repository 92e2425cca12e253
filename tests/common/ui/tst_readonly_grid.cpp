// The read-only grid's columns: as wide as their titles and usual contents from the start,
// never narrowed under the operator, and a text too long for any column shown whole in a
// tooltip.

#include "common/RowTableModel.h"
#include "common/ui/ReadOnlyGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QTest>
#include <QToolTip>

using namespace vodra;

namespace {

struct Row
{
    QString name;
    QString amount;
};

const QList<RowColumn<Row>> Columns = {
    {"Nume", [](const Row& r) { return r.name; }},
    {"Pret unitar apa (lei/mc)", [](const Row& r) { return r.amount; }, AlignNumber},
    {"Total de plata", [](const Row&) { return QStringLiteral("1.00"); }, AlignNumber},
};

} // namespace

class TstReadOnlyGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void columnsFitTitlesAndContents();
    void longTextShowsWholeInATooltip();
};

void TstReadOnlyGrid::columnsFitTitlesAndContents()
{
    QWidget window;
    RowTableModel<Row> model(Columns);
    // Widths given narrower than the titles (as older windows set them) still show the titles.
    QTableView* grid = MakeReadOnlyGrid(&window, "Grid", "Lista", &model, {.columnWidths = {40, 60, 30}});
    window.resize(700, 300);
    grid->resize(680, 280);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < 3; ++c)
        QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));

    // A list arrives: its usual names fit whole.
    const QString name = "POPESCU ALEXANDRU-CONSTANTIN";
    model.setRows({{name, "5.25"}, {"ION ANA", "5.25"}});
    QVERIFY(header->sectionSize(0) >= CellTextWidth(grid, name));

    // The operator widens a column: a new list leaves it so.
    grid->setColumnWidth(1, 400);
    model.setRows({{"ION ANA", "1.00"}});
    QCOMPARE(header->sectionSize(1), 400);
}

void TstReadOnlyGrid::longTextShowsWholeInATooltip()
{
    QWidget window;
    RowTableModel<Row> model(Columns);
    QTableView* grid = MakeReadOnlyGrid(&window, "Grid", "Lista", &model);
    window.resize(900, 300);
    grid->resize(880, 280);
    const QString address = QString("STRADA ") + QString("FOARTE LUNGA ").repeated(8);
    model.setRows({{address, "5.25"}, {"ION ANA", "5.25"}});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Too long for any column: elided, with the whole text on hover.
    QVERIFY(grid->columnWidth(0) < CellTextWidth(grid, address));
    const auto hover = [grid](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &help);
    };
    hover(0);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), address);
    // A text that shows whole needs no tooltip.
    hover(1);
    QTRY_VERIFY(!QToolTip::isVisible());
}

QTEST_MAIN(TstReadOnlyGrid)
#include "tst_readonly_grid.moc"
