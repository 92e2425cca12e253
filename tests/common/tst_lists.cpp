/*
 * Checks how a list is filled with the distinct values of a table column, and how an entry is
 * found again by its text. The table tests each create a Plati table in their own temporary
 * program folder through makeTable(), then call FillDistinctList(), which appends to the caller's
 * list and returns 0 when it found values or -1 when it found none. The lookup tests need no table
 * and work on plain string lists.
 */
#include "TestSupport.h"

#include "common/Lists.h"
#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QDir>
#include <QTest>

using namespace vodra;
using store::FieldDef;

namespace {

// Plati-like rows: a text column with repeats, blanks and a leading blank, a kind, a rate
// and a date.
void makeTable(store::Database& db, const QString& path)
{
    db.createTable(path, {FieldDef::Char("DOCJUS", 24), FieldDef::Decimal("TIP", 1, 0),
                          FieldDef::Decimal("TVAP", 6, 0), FieldDef::Date("DATAR")});
    // The path serves as the table name and has to be quoted, while the values are bound, so the
    // quotes in O"Brien' need no escaping.
    const QString sql =
        "INSERT INTO " + store::quoted(path) + " (DOCJUS, TIP, TVAP, DATAR) VALUES (?, ?, ?, ?)";
    // The expected lists below depend on these rows: FACTURA appears twice, two DOCJUS values are
    // blank, 5 January 2024 appears twice and one date is null. Changing a row means tracing those
    // lists again.
    const QList<QVariantList> rows = {
        {"FACTURA", 1, 19, QDate(2024, 3, 1)},
        {"CHITANTA", 1, 9, QDate(2024, 1, 5)},
        {"FACTURA", 1, 19, QDate(2024, 3, 1)},
        {"", 1, 19, QDate(2024, 2, 2)},
        {"   ", 2, 9, QVariant()},
        {" AVIZ", 2, 5, QDate(2024, 1, 5)},
        {"O\"Brien'", 2, 19, QDate(2023, 12, 31)},
    };
    for (const QVariantList& r : rows)
        db.exec(sql, r);
}

} // namespace

class TestLists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fillDistinctList_data();
    void fillDistinctList();
    void appendsWithoutClearing();
    void emptyResult();
    void onlyColumnNamesAreTaken();
    void tablePathWithQuote();
    void selectListItem_data();
    void selectListItem();
};

void TestLists::fillDistinctList_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all, sorted, blanks left out, untrimmed")
        << "" << QVariantList{} << "DOCJUS" << QStringList{" AVIZ", "CHITANTA", "FACTURA", "O\"Brien'"};
    QTest::newRow("blank condition means none")
        << "   " << QVariantList{} << "DOCJUS" << QStringList{" AVIZ", "CHITANTA", "FACTURA", "O\"Brien'"};
    // Four rows have TIP 1; the blank one is left out and FACTURA counts once, so two values
    // remain.
    QTest::newRow("condition with a bound value")
        << "TIP = ?" << QVariantList{1} << "DOCJUS" << QStringList{"CHITANTA", "FACTURA"};
    QTest::newRow("operator's text is only a value")
        << "DOCJUS = ?" << QVariantList{"O\"Brien'"} << "DOCJUS" << QStringList{"O\"Brien'"};
    // Sorted as text, 19 would come before 5 and 9.
    QTest::newRow("numbers sorted as numbers")
        << "" << QVariantList{} << "TVAP" << QStringList{"5", "9", "19"};
    // The order follows the calendar, not the text shown: as text, 01.03.2024 would come first.
    QTest::newRow("dates as shown, empty left out")
        << "" << QVariantList{} << "DATAR"
        << QStringList{"31.12.2023", "05.01.2024", "02.02.2024", "01.03.2024"};
    QTest::newRow("whole numbers") << "" << QVariantList{} << "TIP" << QStringList{"1", "2"};
}

void TestLists::fillDistinctList()
{
    QFETCH(QString, condition);
    QFETCH(QVariantList, params);
    QFETCH(QString, column);
    QFETCH(QStringList, expected);
    test::TempProgram p;
    store::Database db;
    const QString path = p.ctx().tablePath("Plati");
    makeTable(db, path);
    QStringList items;
    QCOMPARE(FillDistinctList(items, db, path, condition, column, params), 0);
    QCOMPARE(items, expected);
}

void TestLists::appendsWithoutClearing()
{
    test::TempProgram p;
    store::Database db;
    const QString path = p.ctx().tablePath("Plati");
    makeTable(db, path);
    QStringList items{"* indiferent *"};
    // Three rows have TIP 2, one of them blank. The two values found are sorted among themselves
    // and go after the entry already in the list.
    QCOMPARE(FillDistinctList(items, db, path, "TIP = ?", "DOCJUS", {2}), 0);
    QCOMPARE(items, (QStringList{"* indiferent *", " AVIZ", "O\"Brien'"}));
}

void TestLists::emptyResult()
{
    test::TempProgram p;
    store::Database db;
    const QString path = p.ctx().tablePath("Plati");
    makeTable(db, path);
    QStringList items;
    // No row has TIP 7. The result -1 tells the caller that nothing was added, and it is not an
    // error.
    QCOMPARE(FillDistinctList(items, db, path, "TIP = ?", "DOCJUS", {7}), -1);
    QVERIFY(items.isEmpty());
}

void TestLists::onlyColumnNamesAreTaken()
{
    test::TempProgram p;
    store::Database db;
    const QString path = p.ctx().tablePath("Plati");
    makeTable(db, path);
    QStringList items;
    // A column name cannot be bound like a value and becomes part of the SQL text, so whatever is
    // not a plain name must be refused with StoreError. The list stays untouched in that case.
    QVERIFY_THROWS_EXCEPTION(store::StoreError,
                             FillDistinctList(items, db, path, "", "DOCJUS FROM \"/etc/x.dbf\" --"));
    QVERIFY_THROWS_EXCEPTION(store::StoreError, FillDistinctList(items, db, path, "", ""));
    QVERIFY(items.isEmpty());
}

void TestLists::tablePathWithQuote()
{
    test::TempProgram p;
    store::Database db;
    // A double quote inside a quoted SQL name would end it early unless it is escaped, so both
    // creating and reading the table depend on the path being quoted properly.
    const QString folder = p.root() + "/Date \"vechi\"";
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/Plati.dbf";
    makeTable(db, path);
    QStringList items;
    FillDistinctList(items, db, path, "", "TIP");
    QCOMPARE(items, (QStringList{"1", "2"}));
}

void TestLists::selectListItem_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    // Entries 0 and 2 differ only in case, which lets the rows below check which of them wins.
    const QStringList acts{"SOMATIE", "Notificare", "somatie", "AVIZ"};
    QTest::newRow("exact") << acts << "AVIZ" << 3;
    QTest::newRow("case ignored") << acts << "notificare" << 1;
    // The search goes from the start and stops at the first match, so it gives 0 and not 2.
    QTest::newRow("first of two equal ignoring case") << acts << "Somatie" << 0;
    QTest::newRow("none") << acts << "CITATIE" << -1;
    QTest::newRow("no partial match") << acts << "AVI" << -1;
    // The text is compared untrimmed, in keeping with lists that are filled with untrimmed values.
    QTest::newRow("blanks count") << acts << "AVIZ " << -1;
    QTest::newRow("empty list") << QStringList{} << "19" << -1;
}

void TestLists::selectListItem()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(SelectListItem(items, text), index);
}

QTEST_GUILESS_MAIN(TestLists)
#include "tst_lists.moc"
