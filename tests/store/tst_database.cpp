// SQL over dBase files: the features other subsystems rely on, writes and their
// conversions, statements that fail part-way, and the equality indexes.

#include "TestSupport.h"
#include "base/Clock.h"
#include "store/Database.h"
#include "store/DbfFile.h"
#include "store/SqlText.h"
#include "store/VirtualTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

using namespace vodra::store;
using namespace vodra::test;

namespace {

// Removes what an earlier test left at the path, since the same file names are built again for
// each test. The numbers in deleted are record numbers from 0, so {3} marks the fourth row; the
// mark is set after the append because the record must exist first.
void makeTable(const QString& path, const QList<FieldDef>& fields, const QList<QVariantList>& rows,
               const QList<int>& deleted = {})
{
    QFile::remove(path);
    auto t = DbfTable::create(path, fields);
    if (!rows.isEmpty())
        t->appendMany(rows);
    for (int r : deleted)
        t->setDeleted(r, true);
}

// Gives a value one spelling, so that expected rows can be written as plain strings. An invalid or
// null value becomes NULL, which keeps it apart from an empty string. Doubles get six decimals and
// lose the trailing zeros, which also hides binary noise: 110.25 is first 110.250000 and ends as
// 110.25.
QString shown(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::Double) {
        QString s = QString::number(v.toDouble(), 'f', 6);
        // The loop stops at the decimal point, so zeros of the whole part stay: 120.000000 becomes
        // "120." and then 120.
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
        return s;
    }
    return v.toString();
}

// One string per row with the cells joined by a bar, so a row of 3 and null reads 3|NULL.
QStringList shownRows(const Query& q)
{
    QStringList out;
    for (const auto& row : q.rows()) {
        QStringList cells;
        for (const auto& v : row)
            cells << shown(v);
        out << cells.join('|');
    }
    return out;
}

// The write hook is global state. Clearing it in a destructor keeps a test that returns early or
// throws from making the writes of the next test fail.
struct HookReset
{
    ~HookReset() { detail::setWriteHook({}); }
};

// Reads a table of any size the way a large one is read: in parts on threads, in reads of
// a few records each.
struct ReadInParts
{
    // With on false nothing is changed, so a loop over {false, true} can run the same body in both
    // modes. The settings are global and last until the destructor puts them back, so the object
    // must outlive the queries it is meant for.
    explicit ReadInParts(bool on, qint64 blockBytes = 4096)
    {
        if (on)
            detail::setColumnReadForTests(1, blockBytes);
    }
    ~ReadInParts() { detail::setColumnReadForTests(0, 0); }
};

} // namespace

// Runs SQL through Database and checks the outcome at three levels: the rows a query gives, the
// records DbfTable sees and the raw bytes of the file. Before each test and each data row, init()
// writes three small tables afresh, and sql() puts their quoted paths into statements written with
// {O}, {F} and {C}. Tests that need more records build a table of their own with makeTable(). The
// later tests change a file through a second handle, cut it short or make a write fail, then check
// that indexes, counts and bytes still agree.
class TstDatabase : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Full paths of the three tables, set again by init(); the folder itself is shared by the
    // whole run and is not emptied between tests.
    QString m_o, m_f, m_c;

    // Replaces the three marks and leaves other text alone, so a statement may carry a mark of its
    // own, such as {B}, that the test fills in itself.
    QString sql(QString text) const
    {
        text.replace("{O}", quoted(m_o));
        text.replace("{F}", quoted(m_f));
        text.replace("{C}", quoted(m_c));
        return text;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each of its data rows, so a test may change
    // these tables freely.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_o = m_dir.filePath("Oameni.dbf");
        m_f = m_dir.filePath("Facturi.dbf");
        m_c = m_dir.filePath("Chitante.dbf");
        // The blanks are deliberate: person 2 has no date and person 3 no REST, which the null and
        // COUNT(column) cases need. Person 4 is record 3 and is marked deleted, so three people
        // are visible to SQL.
        makeTable(m_o,
                  {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUMEP", 40), FieldDef::Char("LOC", 32),
                   FieldDef::Decimal("REST", 10, 2), FieldDef::Date("CONDATA")},
                  {{1, "Popescu Ion", "Arad", 10.5, QDate(2020, 1, 15)},
                   {2, "Ionescu Ana", "Arad", -5, QVariant()},
                   {3, QString::fromUtf8("Marin Şerban"), "Deva", QVariant(), QDate(2021, 6, 1)},
                   {4, "Sters", "Deva", 0, QVariant()}},
                  {3});
        // Person 3 has no invoice and invoice 103 belongs to a person 9 who does not exist, which
        // gives the outer joins an unmatched row on both sides. The dates span two years and
        // include a 29 February.
        makeTable(m_f,
                  {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Decimal("NRF", 12, 0), FieldDef::Date("DATAF"),
                   FieldDef::Decimal("TOTAL", 10, 2), FieldDef::Char("SERIEF", 24)},
                  {{1, 100, QDate(2023, 12, 31), 50.25, "AB"},
                   {1, 101, QDate(2024, 1, 31), 60, "AB"},
                   {2, 102, QDate(2024, 1, 31), 15.1, "CD"},
                   {9, 103, QDate(2024, 2, 29), 7, "AB"}});
        makeTable(
            m_c,
            {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Decimal("SUMA", 10, 2), FieldDef::Date("DATAC")},
            {{1, 50.25, QDate(2024, 1, 10)}});
    }

    // Each row holds a statement, its parameters and the rows expected in shownRows() form. Where
    // more than one row can come back the statement orders them, as the comparison depends on the
    // order.
    void features_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("comma join")
            << "SELECT O.NUMEP, F.NRF FROM {O} O, {F} F WHERE O.IDOM = F.IDOM ORDER BY F.NRF"
            << QVariantList{} << QStringList{"Popescu Ion|100", "Popescu Ion|101", "Ionescu Ana|102"};
        QTest::newRow("join on")
            << "SELECT F.NRF, O.LOC FROM {F} F JOIN {O} O ON O.IDOM = F.IDOM WHERE F.TOTAL > 20 "
               "ORDER BY 1"
            << QVariantList{} << QStringList{"100|Arad", "101|Arad"};
        // Person 1 sums to 50.25 + 60 = 110.25. Person 3 has no invoices, and SUM over nothing but
        // nulls is NULL, not 0.
        QTest::newRow("left join gives null sums")
            << "SELECT O.IDOM, SUM(F.TOTAL) S FROM {O} O LEFT JOIN {F} F ON F.IDOM = O.IDOM GROUP BY O.IDOM "
               "ORDER BY O.IDOM"
            << QVariantList{} << QStringList{"1|110.25", "2|15.1", "3|NULL"};
        // SQLite sorts NULL before numbers, so the person without an invoice comes first, while
        // the invoice without a person comes last by its number 103.
        QTest::newRow("full join") << "SELECT O.IDOM, F.NRF FROM {O} O FULL JOIN {F} F ON F.IDOM = O.IDOM "
                                      "ORDER BY F.NRF, O.IDOM"
                                   << QVariantList{}
                                   << QStringList{"3|NULL", "1|100", "1|101", "2|102", "NULL|103"};
        // The AB invoices of 2024 are 101 and 103: 60 + 7 = 67, smallest 7, highest number 103,
        // two rows.
        QTest::newRow("group by two columns")
            << "SELECT SERIEF, YEAR(DATAF) Y, SUM(TOTAL), MIN(TOTAL), MAX(NRF), COUNT(*) FROM {F} "
               "GROUP BY SERIEF, YEAR(DATAF) ORDER BY SERIEF, Y"
            << QVariantList{}
            << QStringList{"AB|2023|50.25|50.25|100|1", "AB|2024|67|7|103|2", "CD|2024|15.1|15.1|102|1"};
        // COUNT(*) counts rows and COUNT(column) skips nulls: the one live Deva record has a date
        // but no REST, hence 1|0|1. A deleted record let through would raise the first number to
        // 2.
        QTest::newRow("count star and count column")
            << "SELECT LOC, COUNT(*), COUNT(REST), COUNT(CONDATA) FROM {O} GROUP BY LOC ORDER BY LOC"
            << QVariantList{} << QStringList{"Arad|2|2|1", "Deva|1|0|1"};
        QTest::newRow("distinct, descending") << "SELECT DISTINCT SERIEF FROM {F} ORDER BY SERIEF DESC"
                                              << QVariantList{} << QStringList{"CD", "AB"};
        QTest::newRow("order by several")
            << "SELECT IDOM, NRF FROM {F} ORDER BY IDOM DESC, NRF DESC" << QVariantList{}
            << QStringList{"9|103", "2|102", "1|101", "1|100"};
        // The cast to INTEGER cuts 50.25 to 50. CHAR(10) does not pad the text, and the REAL 1.0
        // shows as 1 because shown() drops the zeros.
        QTest::newRow("casts") << "SELECT CAST(TOTAL AS INTEGER), CAST(NRF AS TEXT) || '/' || SERIEF, "
                                  "CAST(IDOM AS REAL), CAST(NRF AS CHAR(10)), CAST('2.5' AS FLOAT) FROM {F} "
                                  "WHERE NRF = 100"
                               << QVariantList{} << QStringList{"50|100/AB|1|100|2.5"};
        // A numeric field without decimals reads as integer and one with decimals as real; dates
        // reach SQL as text, which is why strftime works on them.
        QTest::newRow("column types")
            << "SELECT typeof(IDOM), typeof(TOTAL), typeof(SERIEF), typeof(DATAF) FROM {F} "
               "WHERE NRF = 100"
            << QVariantList{} << QStringList{"integer|real|text|text"};
        // YEAR takes a stored date as well as day.month.year text, and gives NULL for NULL.
        QTest::newRow("year of a date")
            << "SELECT YEAR(DATAF), strftime('%Y', DATAF), YEAR(NULL), YEAR('01.02.2019') "
               "FROM {F} WHERE NRF = 103"
            << QVariantList{} << QStringList{"2024|2024|NULL|2019"};
        // Both ends of BETWEEN count, so the two invoices dated on the upper limit, 31 January,
        // are found.
        QTest::newRow("date parameters")
            << "SELECT NRF, DATAF FROM {F} WHERE DATAF BETWEEN ? AND ? ORDER BY NRF"
            << QVariantList{QDate(2024, 1, 1), QDate(2024, 1, 31)}
            << QStringList{"101|2024-01-31", "102|2024-01-31"};
        QTest::newRow("is null on blank number and date")
            << "SELECT IDOM FROM {O} WHERE REST IS NULL OR CONDATA IS NULL ORDER BY IDOM" << QVariantList{}
            << QStringList{"2", "3"};
        QTest::newRow("deleted records unseen")
            << "SELECT COUNT(*), MAX(IDOM) FROM {O}" << QVariantList{} << QStringList{"3|3"};
        // An invalid QVariant must bind as NULL and true as 1 for the last two conditions to hold.
        // Of the AB invoices of person 1, one has a total above 55.5, the 60.
        QTest::newRow("parameters of each type")
            << "SELECT COUNT(*) FROM {F} WHERE SERIEF = ? AND IDOM = ? AND TOTAL > ? AND ? IS NULL AND ? = 1"
            << QVariantList{"AB", 1, 55.5, QVariant(), true} << QStringList{"1"};
        // The column's numeric affinity turns the text '1' into a number before the comparison.
        QTest::newRow("text parameter against a number column")
            << "SELECT NRF FROM {F} WHERE IDOM = ? ORDER BY NRF" << QVariantList{"1"}
            << QStringList{"100", "101"};
        QTest::newRow("constants and arithmetic")
            << "SELECT 'x' K, 2 * TOTAL + 1, TOTAL - TOTAL, -NRF FROM {F} "
               "WHERE NRF = 102"
            << QVariantList{} << QStringList{"x|31.2|0|-102"};
        // LENGTH counts characters: "Marin Şerban" has 12, though it takes 13 bytes as UTF-8. A
        // count of 13 would mean the text was converted twice or measured in bytes.
        QTest::newRow("code page text")
            << "SELECT NUMEP, LENGTH(NUMEP) FROM {O} WHERE LOC = ?" << QVariantList{"Deva"}
            << QStringList{QString::fromUtf8("Marin Şerban|12")};
        QTest::newRow("like") << "SELECT IDOM FROM {O} WHERE NUMEP LIKE 'pop%'" << QVariantList{}
                              << QStringList{"1"};
        QTest::newRow("subquery") << "SELECT NUMEP FROM {O} WHERE IDOM IN (SELECT IDOM FROM {C})"
                                  << QVariantList{} << QStringList{"Popescu Ion"};
        QTest::newRow("where with not and comparisons")
            << "SELECT NRF FROM {F} WHERE NOT (TOTAL < 10) AND TOTAL <= 60 AND NRF >= 100 ORDER BY NRF"
            << QVariantList{} << QStringList{"100", "101", "102"};
    }
    void features()
    {
        QFETCH(QString, text);
        QFETCH(QVariantList, params);
        QFETCH(QStringList, expected);
        Database db;
        QCOMPARE(shownRows(db.query(sql(text), params)), expected);
    }

    // A query starts on its first row, and next() past the last row moves to an end position of
    // its own. From there prior() returns to the last row, which is why 103 is read both before
    // and after the step. A saved position can be restored after moving elsewhere.
    void queryNavigation()
    {
        Database db;
        Query q = db.query(sql("SELECT NRF, TOTAL, DATAF, SERIEF, NULL AS NIMIC FROM {F} ORDER BY NRF"));
        QCOMPARE(q.recordCount(), 4);
        QVERIFY(!q.isEmpty());
        QVERIFY(q.hasColumn("nrf"));
        // The table has this column but the statement did not select it; names are looked up among
        // the result's columns, and without regard to case.
        QVERIFY(!q.hasColumn("IDOM"));
        QCOMPARE(q.integer("NRF"), 100);
        QCOMPARE(q.decimal("TOTAL"), 50.25);
        QCOMPARE(q.date("DATAF"), QDate(2023, 12, 31));
        QCOMPARE(q.text("TOTAL"), QString("50.25"));
        QVERIFY(q.isNull("NIMIC"));
        QCOMPARE(q.text("NIMIC"), QString());
        // On the first row prior() reports false and stays put, as the next step must land on 101.
        QVERIFY(!q.prior());
        QVERIFY(q.next());
        QCOMPARE(q.integer("NRF"), 101);
        const int mark = q.position();
        q.last();
        QCOMPARE(q.integer("NRF"), 103);
        QVERIFY(!q.next());
        QVERIFY(q.eof());
        QVERIFY(q.prior());
        QCOMPARE(q.integer("NRF"), 103);
        q.setPosition(mark);
        QCOMPARE(q.integer("NRF"), 101);
        q.first();
        QCOMPARE(q.text("SERIEF"), QString("AB"));
        // A column name that is not in the result throws, unlike reading a known column of an
        // empty result, which gives an empty value below.
        QVERIFY_THROWS_EXCEPTION(StoreError, q.value("NOPE"));

        Query empty = db.query(sql("SELECT NRF FROM {F} WHERE NRF < 0"));
        QVERIFY(empty.isEmpty());
        QVERIFY(empty.eof());
        QCOMPARE(empty.integer("NRF"), 0); // reading an empty result gives empty values
        Query sums = db.query(sql("SELECT SUM(TOTAL) * 100 S FROM {F} WHERE NRF = 102"));
        QCOMPARE(sums.integer("S"), 1510); // 1509.9999999999998 is meant as 1510
    }

    // Rows walked once come one by one, the same as a held result; a caller that stops
    // part-way leaves no lock behind and no half-written table.
    void streamedRows_data()
    {
        // The statements cover a sorted join, a result without rows, for which the columns must
        // still be reported, and an equality that can be served by the index.
        QTest::addColumn<QString>("text");
        QTest::newRow("join, ordered")
            << "SELECT F.NRF, O.NUMEP, F.DATAF FROM {F} F LEFT JOIN {O} O ON O.IDOM = "
               "F.IDOM ORDER BY F.NRF";
        QTest::newRow("no rows") << "SELECT NRF FROM {F} WHERE NRF < 0";
        QTest::newRow("lookup") << "SELECT * FROM {F} WHERE IDOM = 1";
    }
    // The held result of query() is the reference. The columns must arrive before the first row,
    // since a caller may need them to handle the rows, and they must equal both the returned list
    // and the held columns.
    void streamedRows()
    {
        QFETCH(QString, text);
        Database db;
        const Query held = db.query(sql(text));
        QStringList seenColumns;
        QVector<QVariantList> rows;
        const QStringList columns = db.forEachRow(
            sql(text), {}, [&](const QStringList& c) { seenColumns = c; },
            [&](const QVariantList& row) {
                QVERIFY(!seenColumns.isEmpty());
                rows.append(row);
            });
        QCOMPARE(columns, held.columns());
        QCOMPARE(seenColumns, held.columns());
        QCOMPARE(rows, held.rows());
    }

    // The exception thrown in the row callback must travel out of forEachRow() after the second
    // row, and the read must be closed on the way. If it stayed open, the updates below, from this
    // connection and from a second one, could meet its lock.
    void streamStoppedByCaller()
    {
        Database db;
        int seen = 0;
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 db.forEachRow(sql("SELECT NRF FROM {F}"), {}, [&](const QVariantList&) {
                                     if (++seen == 2)
                                         throw StoreError("stop");
                                 }));
        QCOMPARE(seen, 2);
        // The same connection and another one still write the table.
        QCOMPARE(db.exec(sql("UPDATE {F} SET TOTAL = 1 WHERE NRF = 100")), 1);
        Database other;
        QCOMPARE(other.exec(sql("UPDATE {F} SET TOTAL = 2 WHERE NRF = 100")), 1);
        // The first connection must see the 2 written by the other one, not the 1 it wrote itself.
        QCOMPARE(db.query(sql("SELECT TOTAL FROM {F} WHERE NRF = 100")).decimal("TOTAL"), 2.0);
    }

    // Fills a new table first from parameters and then from a grouped join, as a report would, and
    // reads it back. The counts returned by exec() are checked at each step: one row, then one for
    // each of the three live people, then the single row whose sum was NULL.
    void insertIntoScratchTables()
    {
        Database db;
        const QString scratch = m_dir.filePath("Temp/SitC1.dbf");
        QDir().mkpath(m_dir.filePath("Temp"));
        db.createTable(scratch, {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUMEP", 20),
                                 FieldDef::Decimal("FACT", 10, 2), FieldDef::Date("DATAP")});
        // The date is given as day.month.year text and must come back below as 2024-02-01.
        QCOMPARE(db.exec("INSERT INTO " + quoted(scratch) + " VALUES (?, ?, ?, ?)",
                         {99, "Manual", 1.5, "01.02.2024"}),
                 1);
        QCOMPARE(db.exec(sql("INSERT INTO " + quoted(scratch) +
                             " (IDOM, NUMEP, FACT, DATAP) SELECT O.IDOM, O.NUMEP, SUM(F.TOTAL), MIN(F.DATAF) "
                             "FROM {O} O LEFT JOIN {F} F ON F.IDOM = O.IDOM GROUP BY O.IDOM, O.NUMEP")),
                 3);
        // Person 3 has no invoices, so the LEFT JOIN stored a blank in FACT; that is the one row
        // this changes.
        QCOMPARE(db.exec("UPDATE " + quoted(scratch) + " SET FACT = 0 WHERE FACT IS NULL"), 1);
        QCOMPARE(db.lastChanges(), 1);
        QCOMPARE(
            shownRows(db.query("SELECT IDOM, NUMEP, FACT, DATAP FROM " + quoted(scratch) + " ORDER BY IDOM")),
            (QStringList{"1|Popescu Ion|110.25|2023-12-31", "2|Ionescu Ana|15.1|2024-01-31",
                         QString::fromUtf8("3|Marin Şerban|0|NULL"), "99|Manual|1.5|2024-02-01"}));
        // Creating a table over an existing file must fail and leave it alone, so its four columns
        // are read again afterwards.
        QVERIFY_THROWS_EXCEPTION(StoreError, db.createTable(scratch, {FieldDef::Char("A", 1)}));
        QCOMPARE(db.columns(scratch).size(), 4);
        QCOMPARE(db.columns(scratch)[2], FieldDef::Decimal("FACT", 10, 2));
    }

    // Three AB invoices are doubled, 50.25 to 100.5, 60 to 120 and 7 to 14, and the last of them
    // is then deleted.
    void updateAndDelete()
    {
        Database db;
        QCOMPARE(db.exec(sql("UPDATE {F} SET TOTAL = TOTAL * 2 WHERE SERIEF = ?"), {"AB"}), 3);
        QCOMPARE(db.exec(sql("DELETE FROM {F} WHERE IDOM = ?"), {9}), 1);
        QCOMPARE(shownRows(db.query(sql("SELECT NRF, TOTAL FROM {F} ORDER BY NRF"))),
                 (QStringList{"100|100.5", "101|120", "102|15.1"}));
        // Deleting marks the record; it stays in the file until a pack.
        auto t = DbfTable::open(m_f);
        QCOMPARE(t->recordCount(), 4);
        QVERIFY(t->isDeleted(3));
        // The record keeps its number and its contents after the deletion; just its flag changed.
        QCOMPARE(t->value(3, 1), QVariant(qlonglong(103)));
        // A marked record is out of reach for an UPDATE too, so the count of changed rows is 0.
        QCOMPARE(db.exec(sql("UPDATE {F} SET TOTAL = 1 WHERE NRF = 103")), 0);
    }

    // Compares the whole file before and after an update of NRF, byte by byte. A change is allowed
    // in that field and in the date kept in the header, so rewriting the neighbouring fields with
    // different bytes would show.
    void updateWritesOnlyItsColumns()
    {
        Database db;
        const QByteArray before = fileBytes(m_f);
        db.exec(sql("UPDATE {F} SET NRF = NRF + 1000 WHERE IDOM = 1"));
        const QByteArray after = fileBytes(m_f);
        QCOMPARE(after.size(), before.size());
        // Header length: 32 bytes, 32 for each of the five fields and one end byte, 193 in all.
        // Record length: the deletion flag and the field widths, 65 in all. Both must follow the
        // field list in init().
        const int hl = 32 + 5 * 32 + 1, rl = 1 + 10 + 12 + 8 + 10 + 24;
        for (int i = 0; i < before.size(); ++i) {
            if (before[i] == after[i])
                continue;
            // Place of the byte within its record. NRF follows the flag and the 10 bytes of IDOM,
            // so it takes the places 11 to 22. For header bytes the number means nothing, and the
            // test on i below keeps it out.
            const int inRecord = (i - hl) % rl;
            const bool headerDate = i >= 1 && i <= 3;
            QVERIFY2(headerDate || (i >= hl && inRecord >= 11 && inRecord < 23),
                     qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
    }

    // The stored column holds the ten bytes expected in the file, right aligned; an empty value
    // means that the statement must be refused. A NULL is ten blanks, which is not the same as
    // empty here.
    void numbersRoundedOnWrite_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QByteArray>("stored");
        // As a double 2.675 lies slightly below its decimal value, so plain rounding of the binary
        // number would give 2.67. The write must round the decimal the user sees, whether it comes
        // as a literal, a double or text.
        QTest::newRow("literal 2.675") << "2.675" << QVariantList{} << QByteArray("      2.68");
        QTest::newRow("double parameter") << "?" << QVariantList{2.675} << QByteArray("      2.68");
        QTest::newRow("text parameter") << "?" << QVariantList{"2.675"} << QByteArray("      2.68");
        QTest::newRow("computed 1.005") << "1.005 * 1" << QVariantList{} << QByteArray("      1.01");
        QTest::newRow("binary noise") << "0.1 + 0.2" << QVariantList{} << QByteArray("      0.30");
        QTest::newRow("negative") << "-2.675" << QVariantList{} << QByteArray("     -2.68");
        QTest::newRow("integer") << "7" << QVariantList{} << QByteArray("      7.00");
        QTest::newRow("null") << "NULL" << QVariantList{} << QByteArray("          ");
        // Two decimals make this 12345678.90, eleven characters for a field of ten. It must be
        // refused, not cut.
        QTest::newRow("too wide") << "12345678.9" << QVariantList{} << QByteArray();
        QTest::newRow("text that is no number") << "'zece'" << QVariantList{} << QByteArray();
    }
    void numbersRoundedOnWrite()
    {
        QFETCH(QString, value);
        QFETCH(QVariantList, params);
        QFETCH(QByteArray, stored);
        Database db;
        const QByteArray before = fileBytes(m_f);
        const QString text = sql("INSERT INTO {F} (IDOM, TOTAL) VALUES (5, " + value + ")");
        // The refusal must name both the column and the file, and the file must stay the same to
        // the last byte.
        if (stored.isEmpty()) {
            try {
                db.exec(text, params);
                QFAIL("the value was accepted");
            } catch (const StoreError& e) {
                QVERIFY2(e.message().contains("TOTAL") && e.message().contains("Facturi.dbf"),
                         qPrintable(e.message()));
            }
            QCOMPARE(fileBytes(m_f), before);
            return;
        }
        QCOMPARE(db.exec(text, params), 1);
        const int hl = 32 + 5 * 32 + 1, rl = 1 + 10 + 12 + 8 + 10 + 24;
        // Reads the TOTAL of the fifth record straight from the file: 193 for the header, 4 * 65
        // for the records before it and 31 for the flag, IDOM, NRF and DATAF, so from byte 484.
        QCOMPARE(fileBytes(m_f).mid(hl + 4 * rl + 1 + 10 + 12 + 8, 10), stored);
    }

    // The bad value is put behind good ones where possible, in the fourth row or in the second set
    // of values, so that a write made row by row would already have touched the file when the
    // error comes.
    void failingRowChangesNothing_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("insert select, fourth row too wide")
            << "INSERT INTO {F} (IDOM, NRF, TOTAL) SELECT IDOM, NRF, CASE WHEN NRF = 103 THEN 1e12 ELSE "
               "TOTAL END "
               "FROM {F}";
        QTest::newRow("update, one row too wide") << "UPDATE {F} SET TOTAL = TOTAL * 1e8";
        QTest::newRow("update, bad date on the last row")
            << "UPDATE {F} SET DATAF = CASE WHEN NRF = 103 THEN 'never' ELSE DATAF END";
        QTest::newRow("insert values, second row bad")
            << "INSERT INTO {F} (IDOM, DATAF) VALUES (1, '2024-01-01'), "
               "(2, '2024-13-01')";
    }
    // The bytes are compared before the count, so a leftover record, a changed header date or an
    // altered count in the header would show even if SQL could not see it. The connection must
    // remain usable after the error.
    void failingRowChangesNothing()
    {
        QFETCH(QString, statement);
        Database db;
        const QByteArray before = fileBytes(m_f);
        QVERIFY_THROWS_EXCEPTION(StoreError, db.exec(sql(statement)));
        QCOMPARE(fileBytes(m_f), before);
        QCOMPARE(db.query(sql("SELECT COUNT(*) N FROM {F}")).integer("N"), 4);
    }

    // Text longer than its field is cut, 30 letters to 24, while a date may come as day.month.year
    // text, as a QDate or as ISO text. Empty date text is stored as a blank and reads as NULL.
    void textAndDatesOnWrite()
    {
        Database db;
        db.exec(sql("INSERT INTO {F} (IDOM, SERIEF, DATAF) VALUES (?, ?, ?)"),
                {7, QString("X").repeated(30), "28.02.2023"});
        db.exec(sql("INSERT INTO {F} (IDOM, DATAF) VALUES (?, ?)"), {8, QDate(2022, 5, 6)});
        db.exec(sql("INSERT INTO {F} (IDOM, DATAF) VALUES (?, ?)"), {9, "2021-07-08"});
        db.exec(sql("INSERT INTO {F} (IDOM, DATAF) VALUES (?, ?)"), {10, ""});
        // The condition on NRF leaves out invoice 103, which init() also gave to person 9.
        QCOMPARE(shownRows(db.query(sql("SELECT IDOM, SERIEF, DATAF FROM {F} WHERE IDOM >= 7 AND NRF IS NULL "
                                        "ORDER BY IDOM"))),
                 (QStringList{"7|" + QString("X").repeated(24) + "|2023-02-28", "8||2022-05-06",
                              "9||2021-07-08", "10||NULL"}));
    }

    // Folder names that would end the quoted name early or be read as SQL if quoted() did not
    // treat them properly.
    void quotedPathsStaySafe_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("double quote") << "a\"b";
        QTest::newRow("single quote, comma, brackets") << "it's, (x) [y]";
        QTest::newRow("sql in the name") << "x\"; DROP TABLE t; --";
        QTest::newRow("non-ascii") << QString::fromUtf8("Șantier ăî");
    }
    // Uses the odd path for an insert, a select and a join, since each places the table name at a
    // different point of the statement.
    void quotedPathsStaySafe()
    {
        QFETCH(QString, folder);
        const QString dir = m_dir.filePath(folder);
        QVERIFY(QDir().mkpath(dir));
        const QString p = dir + "/Plati.DBF";
        makeTable(p, {FieldDef::Decimal("IDRC", 10, 0), FieldDef::Char("REPREZ", 20)}, {{1, "unu"}});
        Database db;
        QCOMPARE(db.exec("INSERT INTO " + quoted(p) + " VALUES (?, ?)", {2, "doi"}), 1);
        QCOMPARE(shownRows(db.query("SELECT IDRC, REPREZ FROM " + quoted(p) + " ORDER BY IDRC")),
                 (QStringList{"1|unu", "2|doi"}));
        // Plati holds the persons 1 and 2, who have two invoices and one, so the join gives 3
        // rows.
        QCOMPARE(
            shownRows(db.query(sql("SELECT COUNT(*) FROM " + quoted(p) + " P, {F} F WHERE F.IDOM = P.IDRC"))),
            QStringList{"3"});
    }

    // A bare file name is looked up in the base folder without regard to case. A missing file must
    // give a message that names it.
    void relativeNamesAndMissingTables()
    {
        Database db;
        db.setBaseFolder(m_dir.path());
        QCOMPARE(shownRows(db.query("SELECT COUNT(*) FROM \"Facturi.dbf\"")), QStringList{"4"});
        QCOMPARE(shownRows(db.query("SELECT COUNT(*) FROM \"FACTURI.DBF\"")), QStringList{"4"});
        try {
            db.query("SELECT * FROM \"Lipsa.dbf\"");
            QFAIL("a missing table was accepted");
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains("Lipsa.dbf") && e.message().contains("nu exista"),
                     qPrintable(e.message()));
        }
        // The name in the statement follows the file, even after another file used it.
        const QString other = m_dir.filePath("sub");
        QDir().mkpath(other);
        makeTable(other + "/Facturi.dbf", {FieldDef::Char("X", 1)}, {{"a"}, {"b"}});
        // The same name now means another file. A table remembered by its name alone would still
        // answer 4 instead of 2.
        db.setBaseFolder(other);
        QCOMPARE(shownRows(db.query("SELECT COUNT(*) FROM \"Facturi.dbf\"")), QStringList{"2"});
    }

    void statementErrors()
    {
        Database db;
        // True when exec() throws a StoreError whose message starts with the SQL prefix. A
        // statement that succeeds gives false, and so does an error with another text, so both
        // make the QVERIFY fail.
        auto fails = [&](const QString& text, const QVariantList& params = {}) {
            try {
                db.exec(sql(text), params);
            } catch (const StoreError& e) {
                return e.message().startsWith("Eroare SQL");
            }
            return false;
        };
        QVERIFY(fails("SELEC * FROM {F}"));
        // One call takes one statement; a second after the semicolon is an error, not silently
        // dropped.
        QVERIFY(fails("SELECT 1; SELECT 2"));
        // Too few parameters are an error as well as too many, so a missing value is not taken for
        // NULL.
        QVERIFY(fails("SELECT * FROM {F} WHERE IDOM = ?"));
        QVERIFY(fails("SELECT * FROM {F} WHERE IDOM = ?", {1, 2}));
        QVERIFY(fails("SELECT \"NOCOL\" FROM {F}")); // never read as the string 'NOCOL'
        // A transaction opened by hand is refused.
        QVERIFY(fails("BEGIN"));
        QVERIFY(fails("INSERT INTO {F} (NOCOL) VALUES (1)"));
        QCOMPARE(db.exec(sql("UPDATE {F} SET TOTAL = 1 WHERE NRF = 100")), 1); // the connection still works
        // Text that holds a comment and no statement is accepted and changes nothing.
        QCOMPARE(db.exec("-- nothing"), 0);
    }

    // The first query makes the connection know the table with three columns. The columns are then
    // added and dropped by functions that do not go through this Database, so the next statement
    // must notice by itself; invalidate() is called just at the end, and the table must still open
    // after it.
    void schemaChangesSeenByNextStatement()
    {
        Database db;
        QCOMPARE(db.query(sql("SELECT * FROM {C}")).columns().size(), 3);
        addColumns(m_c, {FieldDef::Char("TIP", 1)});
        db.exec(sql("UPDATE {C} SET TIP = 'C'"));
        QCOMPARE(shownRows(db.query(sql("SELECT IDOM, TIP FROM {C}"))), QStringList{"1|C"});
        dropColumns(m_c, {"SUMA"});
        QCOMPARE(db.query(sql("SELECT * FROM {C}")).columns(), (QStringList{"IDOM", "DATAC", "TIP"}));
        db.invalidate(m_c);
        QCOMPARE(db.query(sql("SELECT * FROM {C}")).recordCount(), 1);
    }

    // The equality index must give exactly what SQLite's own comparison gives: the same
    // conditions over a native copy of the table are the reference.
    void indexMatchesSqlite_data()
    {
        // Each condition compares a column with a value of the same or of another type, because
        // SQLite converts before it compares and an index lookup must arrive at the same answer.
        // No expected rows are given: the native copy supplies them.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("params");
        QTest::newRow("integer") << "IDOM = ?" << QVariantList{7};
        QTest::newRow("integer as text") << "IDOM = ?" << QVariantList{"7"};
        // Numeric affinity accepts spaces around a number, so this finds the same records as 7.
        QTest::newRow("integer as spaced text") << "IDOM = ?" << QVariantList{" 7 "};
        QTest::newRow("integer as real") << "IDOM = ?" << QVariantList{7.0};
        QTest::newRow("fraction never equals") << "IDOM = ?" << QVariantList{7.5};
        // This text cannot become a number and stays text, so it equals no integer; taking its
        // leading 7 would be wrong.
        QTest::newRow("text that is no number") << "IDOM = ?" << QVariantList{"7abc"};
        QTest::newRow("null never equals") << "IDOM = ?" << QVariantList{QVariant()};
        QTest::newRow("literal") << "IDOM = 12" << QVariantList{};
        QTest::newRow("decimal column") << "SUMA = ?" << QVariantList{2.5};
        QTest::newRow("decimal column, text") << "SUMA = ?" << QVariantList{"2.50"};
        QTest::newRow("text column") << "COD = ?" << QVariantList{"05"};
        // The number becomes the text '5' for a text column, so it matches neither '05' nor ' 5'.
        QTest::newRow("text column, number") << "COD = ?" << QVariantList{5};
        QTest::newRow("text column, other case") << "NUME = ?" << QVariantList{"abc"};
        // An index that tells upper from lower case would miss ABC and Abc here, so the collation
        // has to be honoured.
        QTest::newRow("text column, nocase") << "NUME = ? COLLATE NOCASE" << QVariantList{"abc"};
        // Between a text and a number column SQLite compares as numbers, so '05' equals 5 here
        // although it did not equal the parameter 5 above.
        QTest::newRow("text vs number column") << "COD = IDOM" << QVariantList{};
        QTest::newRow("date text") << "DATAF = ?" << QVariantList{"2024-01-31"};
        QTest::newRow("date parameter") << "DATAF = ?" << QVariantList{QDate(2024, 1, 31)};
        QTest::newRow("in list") << "IDOM IN (3, '4', 5.0, NULL)" << QVariantList{};
        QTest::newRow("two equalities") << "IDOM = ? AND COD = ?" << QVariantList{5, "5"};
        QTest::newRow("code page text") << "NUME = ?" << QVariantList{QString::fromUtf8("Ţară")};
    }
    void indexMatchesSqlite()
    {
        QFETCH(QString, where);
        QFETCH(QVariantList, params);
        const QString p = m_dir.filePath("Idx.dbf");
        QList<QVariantList> rows;
        const QStringList names{"abc", "ABC", "Abc", QString::fromUtf8("Ţară"), "x"};
        // The remainders make each value repeat many times and in different rhythms, so a key has
        // several records and two conditions together select a part of them. COD mixes '5', '05'
        // and ' 5', which are equal as numbers and different as text.
        for (int i = 0; i < 300; ++i)
            rows.append({i % 25, QStringList{"5", "05", "7", " 5"}[i % 4], names[i % 5], (i % 6) * 0.5,
                         QDate(2024, 1, 1 + i % 31)});
        // A record of blanks, which no equality may find, not even one with NULL.
        rows.append({QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
        makeTable(p,
                  {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("COD", 4), FieldDef::Char("NUME", 10),
                   FieldDef::Decimal("SUMA", 6, 2), FieldDef::Date("DATAF")},
                  rows, {7, 8});
        Database db;
        // The declared types give the copy the affinities that decide the comparisons. The rid
        // column keeps the record number, since the copy's own rowid would differ once deleted
        // records are skipped.
        sqlite3_exec(
            db.handle(),
            "CREATE TABLE copy(rid INTEGER, IDOM INTEGER, COD TEXT, NUME TEXT, SUMA REAL, DATAF TEXT)",
            nullptr, nullptr, nullptr);
        db.exec("INSERT INTO copy SELECT rowid, IDOM, COD, NUME, SUMA, DATAF FROM " + quoted(p));
        // 300 records and the blank one, less the deleted 7 and 8. A copy that is short would make
        // the comparison below worthless.
        QCOMPARE(db.query("SELECT COUNT(*) N FROM copy").integer("N"), 299);
        const QStringList reference =
            shownRows(db.query("SELECT rid FROM copy WHERE " + where + " ORDER BY rid", params));
        // Twice: the first builds the index, the second uses the cached one; built in one
        // pass and in parts read side by side.
        for (const bool inParts : {false, true}) {
            const ReadInParts mode(inParts);
            // Drops what the earlier mode cached; otherwise the second mode would be answered from
            // the first one's index and never build its own.
            db.invalidate(p);
            for (int round = 0; round < 2; ++round)
                QCOMPARE(
                    shownRows(db.query(
                        "SELECT rowid FROM " + quoted(p) + " WHERE " + where + " ORDER BY rowid", params)),
                    reference);
        }
        // Through a join, where the index serves the inner loop.
        const QString joinRef =
            shownRows(db.query("SELECT COUNT(*) FROM copy A JOIN copy B ON B.IDOM = A.IDOM")).join(',');
        QCOMPARE(shownRows(db.query("SELECT COUNT(*) FROM " + quoted(p) + " A JOIN " + quoted(p) +
                                    " B ON B.IDOM = A.IDOM"))
                     .join(','),
                 joinRef);
    }

    // Whole number keys below a million take their slot from an array while they are dense;
    // the others, and a key that came too far ahead of the array, are hashed.  A key must be
    // found wherever it went, also once the array has grown past a hashed one, and a record
    // appended with such a key must join its slot rather than open a second one.
    void numberKeysFoundWhereverTheyWent()
    {
        // Record 0 holds 5000, and 5000 comes again as record 1007, after 5001 made the array grow
        // past it. A probe for 5000 must find both. The check compares each lookup with a plain
        // search through the list of keys, so no expected numbers are written by hand.
        QList<double> first{5000}; // first, far ahead of an empty array: hashed
        for (int i = 0; i < 1000; ++i)
            first.append(i);
        // 1048575 and 1048576 lie on either side of the limit for the array; -3, 2.5 and 1e11
        // cannot be array places at all. The field of 14 characters with one decimal just holds
        // 1e11, as 100000000000.0.
        first += {5001, 1048575, 1048576, -3, 2.5, 1e11, 5000}; // 5001 grows the array past 5000
        const QList<double> more{5000, 5002, 1048575, 7.5, -3};
        // 5002 and 7.5 are missing at the first check and present at the second, and 1000 is
        // missing at both, so finding nothing is tested too.
        const QList<double> probes{5000, 5001, 0, 999, 1000, 1048575, 1048576, -3, 2.5, 1e11, 5002, 7.5};
        const QString p = m_dir.filePath("Keys.dbf");
        for (const bool inParts : {false, true}) {
            const ReadInParts mode(inParts, 64);
            QList<QVariantList> rows;
            for (const double k : first)
                rows.append(QVariantList{k});
            makeTable(p, {FieldDef::Decimal("K", 14, 1)}, rows);
            // Follows the file: the place in the list is the record number, so each insert below
            // must also be appended here.
            QList<double> keys = first; // by record number
            Database db;
            // A failed QVERIFY2 leaves this lambda and not the test, but the failure is still
            // recorded.
            const auto check = [&] {
                for (const double k : probes) {
                    QStringList expected;
                    for (int i = 0; i < keys.size(); ++i)
                        if (keys[i] == k)
                            expected << QString::number(i);
                    const QStringList got = shownRows(
                        db.query("SELECT rowid FROM " + quoted(p) + " WHERE K = ? ORDER BY rowid", {k}));
                    QVERIFY2(got == expected, qPrintable(QString::number(k, 'g', 15)));
                }
            };
            check();
            // Appended after the index was built: into the slots it has, or new ones.
            for (const double k : more) {
                // Existing keys such as 5000 must join their slot, while 5002 and 7.5 need new
                // ones. A second slot for 5000 would hide either the old records or the new one.
                db.exec("INSERT INTO " + quoted(p) + " (K) VALUES (?)", {k});
                keys.append(k);
            }
            check();
        }
    }

    // COUNT(*) without a column counts the deletion flags alone: every way a flag changes
    // must show in the next count.
    void countHonoursDeletedRecords_data()
    {
        QTest::addColumn<QList<int>>("deleted");
        QTest::addColumn<bool>("inParts");
        // The numbers sit on both sides of multiples of eight, the number of records in a block
        // when the test reads in parts, so a flag credited to the wrong block would show.
        const QList<std::pair<const char*, QList<int>>> cases{
            {"none", {}},
            {"first", {0}},
            {"last", {999}},
            {"scattered", {1, 2, 3, 250, 251, 499, 500, 998}},
            {"block edges", {0, 7, 8, 15, 16, 511, 512}}};
        for (const auto& [name, deleted] : cases) {
            QTest::addRow("%s, one pass", name) << deleted << false;
            QTest::addRow("%s, in parts", name) << deleted << true;
        }
        QList<int> all;
        for (int i = 0; i < 1000; ++i)
            all.append(i);
        // With each record deleted the count must be 0, and the steps below have nothing left to
        // delete until the insert.
        QTest::addRow("all, in parts") << all << true;
    }
    void countHonoursDeletedRecords()
    {
        QFETCH(QList<int>, deleted);
        QFETCH(bool, inParts);
        // Blocks of eight records: the flags of a part's edges and of its blocks' edges.
        const ReadInParts mode(inParts, 8 * 41);
        const QString p = m_dir.filePath("Count.dbf");
        QList<QVariantList> rows;
        for (int i = 0; i < 1000; ++i)
            rows.append({i % 7, QString::number(i)});
        makeTable(p, {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUME", 30)}, rows, deleted);
        // Model of the deletion flags, kept in step with the file by the test. As a set it takes a
        // record twice without harm, for instance one that was deleted from the start and has IDOM
        // 2.
        std::set<int> gone(deleted.begin(), deleted.end());
        // Counts the live records among the first 1000, with a negative key for any IDOM. The
        // record inserted later is outside this range, which is why 1 is added to the result after
        // the insert.
        const auto expected = [&](int key) {
            qint64 n = 0;
            for (int i = 0; i < 1000; ++i)
                n += !gone.count(i) && (key < 0 || i % 7 == key);
            return n;
        };
        Database db;
        const QString t = quoted(p);
        const auto count = [&] { return db.query("SELECT COUNT(*) N FROM " + t).integer("N"); };
        QCOMPARE(count(), expected(-1));
        QCOMPARE(count(), expected(-1)); // from the cached flags
        // Forgets the cached flags, so the next query has to read the file again.
        db.invalidate(p);
        // The flags an index pass saw serve the next count.
        QCOMPARE(db.query("SELECT COUNT(*) N FROM " + t + " WHERE IDOM = 3").integer("N"), expected(3));
        QCOMPARE(count(), expected(-1));
        // A column asked for beside the count reads the records as before.
        QCOMPARE(db.query("SELECT COUNT(*) N, COUNT(NUME) M FROM " + t).integer("M"), expected(-1));

        db.exec("DELETE FROM " + t + " WHERE IDOM = 2");
        for (int i = 2; i < 1000; i += 7)
            gone.insert(i);
        QCOMPARE(count(), expected(-1));
        // The change goes through a separate handle, so the cached flags are out of date without
        // this connection having written anything.
        DbfTable::open(p)->setDeleted(1, true); // another writer
        gone.insert(1);
        QCOMPARE(count(), expected(-1));
        db.exec("INSERT INTO " + t + " (IDOM, NUME) VALUES (5, 'nou')");
        QCOMPARE(count(), expected(-1) + 1);

        // A DELETE of every row takes the flags-only way as well.
        QCOMPARE(db.exec("DELETE FROM " + t), expected(-1) + 1);
        QCOMPARE(count(), qint64(0));
        auto table = DbfTable::open(p);
        // SQL can no longer see the records, so the flags are read from the table itself,
        // including that of the inserted record.
        for (qint64 r = 0; r < table->recordCount(); ++r)
            QVERIFY(table->isDeleted(r));
    }

    // rowid is the record number; a lookup by it reads that record alone and honours the
    // deletion flag and SQLite's own comparison rules.
    void rowidLookup_data()
    {
        // Record numbers start at 0, so with five records 4 is the last and 5 is past the end.
        // Record 2 is deleted.
        QTest::addColumn<QVariant>("rowid");
        QTest::addColumn<QString>("expected"); // empty: no row
        QTest::newRow("first") << QVariant(0) << "r0";
        QTest::newRow("last") << QVariant(4) << "r4";
        QTest::newRow("deleted") << QVariant(2) << "";
        QTest::newRow("past the end") << QVariant(5) << "";
        QTest::newRow("negative") << QVariant(-1) << "";
        // 2 to the power 40 fits the 64 bits of a rowid but not 32 bits; cut to 32 it would become
        // 0 and find the first record.
        QTest::newRow("huge") << QVariant(qint64(1) << 40) << "";
        // A real equals a record number when it has no fraction, so 1.0 finds r1, while 1.5 must
        // not be rounded to a neighbour.
        QTest::newRow("whole real") << QVariant(1.0) << "r1";
        QTest::newRow("fraction") << QVariant(1.5) << "";
        // Too large for a 64-bit integer, so it has to be ruled out before any conversion.
        QTest::newRow("huge real") << QVariant(1e300) << "";
        QTest::newRow("numeric text") << QVariant("3") << "r3";
        QTest::newRow("other text") << QVariant("x") << "";
    }
    void rowidLookup()
    {
        QFETCH(QVariant, rowid);
        QFETCH(QString, expected);
        const QString p = m_dir.filePath("Rowid.dbf");
        QList<QVariantList> rows;
        for (int i = 0; i < 5; ++i)
            rows.append({i, QStringLiteral("r%1").arg(i)});
        makeTable(p, {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUME", 30)}, rows, {2});
        Database db;
        const Query q = db.query("SELECT NUME FROM " + quoted(p) + " WHERE rowid = ?", {rowid});
        // An empty string stands for no row, so the number of rows is checked separately just
        // after.
        QCOMPARE(q.isEmpty() ? QString() : q.text("NUME"), expected);
        QCOMPARE(q.recordCount(), expected.isEmpty() ? 0 : 1);
        // A join on rowid pairs each live record with itself.
        QCOMPARE(db.query("SELECT COUNT(*) N FROM " + quoted(p) + " A JOIN " + quoted(p) +
                          " B ON A.rowid = B.rowid AND A.NUME = B.NUME")
                     .integer("N"),
                 qint64(4));
    }

    // A file cut short while it is read in parts (another process rolled its appends back)
    // ends the pass with what could be read, and nothing from beyond the new end.
    void columnReadSurvivesTruncation()
    {
        // The file is opened and its records counted before it is cut, so the reader sets out to
        // read 2000 records of which 10 remain.
        const QString p = m_dir.filePath("Cut.dbf");
        QList<QVariantList> rows;
        for (int i = 0; i < 2000; ++i)
            rows.append(QVariantList{i});
        makeTable(p, {FieldDef::Decimal("IDOM", 10, 0)}, rows);
        auto file = detail::DbfFile::open(p, OpenMode::Shared, detail::Access::ReadOnly);
        const qint64 keep = file->recordOffset(10);
        // Sixteen records to a block, so that a part has many blocks left to read when the cut
        // comes.
        const ReadInParts mode(true, 16 * file->layout().recordLength);
        // The callback runs on several threads at once, so the flag and the counter shared between
        // them are atomic.
        std::atomic<bool> cut{false};
        std::atomic<int> afterCut{0};
        // One element per part, written by the thread that reads it. These are char because
        // vector<bool> packs neighbours into one byte, which threads could not write
        // independently. Part numbers must stay below 8.
        std::vector<char> started(8, 0);
        // The arguments 1 and 10 are the place and the width of IDOM, just after the deletion
        // flag.
        const bool whole = detail::readColumn(
            *file, file->recordCount(), 1, 10, [&](int part, const char*, qint64 first, qint64 n) {
                // The first block of a part may have been read before the cut, so it is left out
                // of the count. Part 0 uses its first block to cut the file and the other parts
                // wait in theirs, which puts each later block after the cut. The wait is limited,
                // so a failed resize cannot hang the test.
                if (!started[size_t(part)]) {
                    started[size_t(part)] = 1;
                    if (part == 0) {
                        QVERIFY(QFile::resize(p, keep));
                        cut = true;
                    }
                    // The other parts wait for the cut after their first block.
                    for (int spin = 0; !cut && spin < 5000; ++spin)
                        QThread::usleep(100);
                    return;
                }
                // Ten records remain, so a block that ends beyond record 10 contains something
                // that is no longer in the file.
                if (first + n > 10)
                    ++afterCut; // read after the cut from beyond the new end
            });
        QVERIFY(!whole);
        QVERIFY(cut);
        QCOMPARE(afterCut.load(), 0);
    }

    // The flags read ahead for a COUNT(*) of a file cut short meanwhile: the blocks up to the
    // cut hold its deleted records, the block the cut falls in is not whole, and no block
    // names a record beyond the cut.
    void flagScanOfShrunkFile_data()
    {
        // Blocks hold 16 records. A cut at 64 falls exactly between the blocks 3 and 4, while 1500
        // falls in block 93, which covers the records 1488 to 1503.
        QTest::addColumn<int>("cut"); // records left; -1: not cut
        QTest::newRow("not cut") << -1;
        QTest::newRow("inside the first block") << 10;
        QTest::newRow("at a block edge") << 64;
        QTest::newRow("inside a later block") << 1500;
    }
    void flagScanOfShrunkFile()
    {
        QFETCH(int, cut);
        const QString p = m_dir.filePath("Flags.dbf");
        QList<QVariantList> rows;
        QList<int> deleted;
        for (int i = 0; i < 2000; ++i) {
            rows.append(QVariantList{i});
            // Records 63 and 64 are the last of one block and the first of the next, on either
            // side of the cut at 64.
            if (i % 13 == 0 || i == 63 || i == 64)
                deleted.append(i);
        }
        makeTable(p, {FieldDef::Decimal("IDOM", 10, 0)}, rows, deleted);
        auto file = detail::DbfFile::open(p, OpenMode::Shared, detail::Access::ReadOnly);
        const ReadInParts mode(true, 16 * file->layout().recordLength);
        const qint64 count = file->recordCount();
        // The cut comes after the count was taken and before the scan starts, so the scan is asked
        // for records that are gone.
        if (cut >= 0)
            QVERIFY(QFile::resize(p, file->recordOffset(cut)));
        detail::FlagScan scan(*file, count);
        QCOMPARE(scan.blockRecords(), qint64(16));
        const qint64 left = cut < 0 ? count : cut;
        for (qint64 k = 0; k * 16 < count; ++k) {
            const detail::FlagScan::Block& b = scan.block(k);
            std::vector<std::uint32_t> expected;
            for (const int d : deleted) {
                // A block should name its own deleted records that lie before the cut. With 10
                // records left, block 0 names record 0 but not 13, although both were marked.
                if (d >= k * 16 && d < std::min(left, (k + 1) * 16))
                    expected.push_back(std::uint32_t(d));
            }
            QCOMPARE(b.deleted, expected);
            // With 1500 records left block 92 ends at 1488 and is whole, block 93 would end at
            // 1504 and is not.
            QCOMPARE(b.whole, (k + 1) * 16 <= left);
        }
        const auto all = scan.all();
        // The combined list exists just when nothing was cut; a cut at a block edge also leaves it
        // null, as the blocks behind it are missing.
        QCOMPARE(all != nullptr, cut < 0);
        if (all)
            QCOMPARE(all->size(), size_t(deleted.size()));
    }

    // The first lookup builds the index on IDOM, and each later step changes the table in another
    // way: by SQL, by a second handle, by a change of the key itself, by deletion and by a pack.
    // The same query must give the current records after each.
    void indexFollowsChanges()
    {
        Database db;
        const QString q = sql("SELECT NRF FROM {F} WHERE IDOM = ? ORDER BY NRF");
        auto nrfs = [&](int idom) { return shownRows(db.query(q, {idom})).join(','); };
        QCOMPARE(nrfs(1), QString("100,101"));
        db.exec(sql("INSERT INTO {F} (IDOM, NRF) VALUES (1, 104)"));
        QCOMPARE(nrfs(1), QString("100,101,104"));
        db.exec(sql("INSERT INTO {F} (IDOM, NRF) VALUES (8, 106), (1, 107)"));
        QCOMPARE(nrfs(8), QString("106")); // a key the index did not have
        db.exec(sql("DELETE FROM {F} WHERE NRF IN (106, 107)"));
        QCOMPARE(nrfs(8), QString());
        QCOMPARE(nrfs(1), QString("100,101,104"));
        // This append bypasses the connection, which has to discover the new record by itself.
        DbfTable::open(m_f)->append({1, 105});
        QCOMPARE(nrfs(1), QString("100,101,104,105"));
        {
            auto t = DbfTable::open(m_f);
            // Record 0 moves between the persons 2 and 1, starting with 2. Both are asked, since
            // the index must lose the old key as well as gain the new one. Round 19 is odd, so
            // invoice 100 ends with person 1, as the checks below expect.
            for (int round = 0; round < 20; ++round) {
                // Changes quicker than the file system's clock still show.
                t->update(0, 0, round % 2 ? 1 : 2);
                QCOMPARE(nrfs(2).contains("100"), round % 2 == 0);
                QCOMPARE(nrfs(1).contains("100"), round % 2 == 1);
            }
        }
        db.exec(sql("UPDATE {F} SET IDOM = 3 WHERE NRF = 101"));
        QCOMPARE(nrfs(1), QString("100,104,105"));
        QCOMPARE(nrfs(3), QString("101"));
        db.exec(sql("DELETE FROM {F} WHERE NRF = 104"));
        QCOMPARE(nrfs(1), QString("100,105"));
        // Packing removes the marked records and moves the later ones up: invoice 105 goes from
        // record 7 to record 4. An index with the old record numbers would now point at the wrong
        // place.
        packTable(m_f);
        QCOMPARE(nrfs(1), QString("100,105"));
        QCOMPARE(nrfs(9), QString("103"));
    }

    // Each row names a statement and the number of the write that is to fail, so the failure falls
    // at each stage of the work in turn.
    void failedWriteRestoresBytes_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("failingWrite");
        QTest::addColumn<bool>("newDay"); // the header's date changes too
        // {B}: 20,000 records of 65 bytes, 1.3 MB.
        const QString ins = "INSERT INTO {B} (ID, X) SELECT ID + 100000, X FROM {B} WHERE ID < 3000";
        const QString spread = "UPDATE {B} SET X = 'nou' WHERE ID % 5000 = 0"; // four writes far apart
        const QString all = "UPDATE {B} SET X = X || '+'";                     // two blocks of a megabyte
        const QString del = "DELETE FROM {B} WHERE ID % 2 = 0";
        // Journal, records, end mark, first deletion flag (the header comes after the flag).
        for (int k = 1; k <= 4; ++k)
            QTest::newRow(qPrintable(QStringLiteral("insert, write %1").arg(k))) << ins << k << false;
        for (int k = 1; k <= 4; ++k)
            QTest::newRow(qPrintable(QStringLiteral("update far apart, write %1").arg(k)))
                << spread << k << false;
        // The four changed records take the writes 1 to 4, and the fifth is the header, which has
        // to be written because the date differs.
        QTest::newRow("update far apart, header date") << spread << 5 << true;
        for (int k = 1; k <= 2; ++k)
            QTest::newRow(qPrintable(QStringLiteral("update all, write %1").arg(k))) << all << k << false;
        QTest::newRow("delete half") << del << 1 << false;
    }
    // Lets one chosen write fail and then asks for three things: the file has its former bytes, a
    // lookup by index gives the former value, and the same statement succeeds when repeated. The
    // last shows that no lock or half-finished state was left behind.
    void failedWriteRestoresBytes()
    {
        QFETCH(QString, statement);
        QFETCH(int, failingWrite);
        QFETCH(bool, newDay);
        // Declared first, so the hook is cleared however the test ends.
        HookReset reset;
        const QString b = m_dir.filePath("Big.dbf");
        QList<QVariantList> rows;
        for (int i = 0; i < 20000; ++i)
            rows.append({i, QStringLiteral("rand %1").arg(i)});
        makeTable(b, {FieldDef::Decimal("ID", 6, 0), FieldDef::Char("X", 58)}, rows);
        statement.replace("{B}", quoted(b));
        Database db;
        db.query("SELECT X FROM " + quoted(b) + " WHERE ID = 5000"); // an index that must not go stale
        const QByteArray before = fileBytes(b);
        // Moves the clock to tomorrow after the table was made, so the date in its header is no
        // longer the current one.
        if (newDay)
            vodra::Clock::setFixed(QDateTime(vodra::Clock::today().addDays(1), QTime(8, 0)));
        int writes = 0;
        // The hook gets the running number of the write and returns an error code, with 0 to let
        // the write go on. The number is kept for the message in case the statement never reaches
        // the failing write.
        detail::setWriteHook([failingWrite, &writes](int n) {
            writes = n;
            return n == failingWrite ? ENOSPC : 0;
        });
        try {
            db.exec(statement);
            QFAIL(qPrintable(QStringLiteral("the statement succeeded after %1 writes").arg(writes)));
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains("Big.dbf"), qPrintable(e.message()));
        }
        // The hook and the fixed time are removed before the checks, as the repeated statement
        // below must run without them.
        detail::setWriteHook({});
        vodra::Clock::setFixed(QDateTime());
        QCOMPARE(fileBytes(b), before);
        // The index was built before the failure, and the update far apart touches this very
        // record, so a stale or half-changed entry would show here.
        QCOMPARE(shownRows(db.query("SELECT X FROM " + quoted(b) + " WHERE ID = 5000")),
                 QStringList{"rand 5000"});
        QVERIFY(db.exec(statement) > 0);
        // The insert adds 3000 records. Updates leave the number alone, and so does the delete,
        // which marks records without removing them.
        QCOMPARE(DbfTable::open(b)->recordCount(), statement.startsWith("INSERT") ? 23000 : 20000);
    }

    // Does with a real full disk what the test above does with the hook: the table grows until an
    // insert fails, and that insert must leave the bytes as they were.
    void diskFullLeavesTableAsItWas()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QString mnt = m_dir.filePath("small");
        QDir().mkpath(mnt);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", mnt}) != 0)
            QSKIP("cannot mount a small file system here");
        // Unmounts when the test ends, also when it ends early. It is declared before the Database
        // because locals are destroyed in reverse order: the connection goes first and does not
        // keep the file system busy.
        struct Unmount
        {
            QString m;
            ~Unmount() { QProcess::execute("umount", {m}); }
        } unmount{mnt};
        const QString p = mnt + "/Facturi.dbf";
        makeTable(p, {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("OBS", 200)}, {{1, "x"}});
        Database db;
        bool full = false;
        // Each round doubles the table. A record takes 211 bytes, so 1024 of them need about 216
        // KB and 2048 would need about 432 KB, more than the 256 KB there are; 20 rounds are
        // therefore more than enough to fill it.
        for (int round = 0; round < 20 && !full; ++round) {
            const QByteArray before = fileBytes(p);
            try {
                db.exec("INSERT INTO " + quoted(p) + " SELECT IDOM + 1, OBS FROM " + quoted(p));
            } catch (const StoreError& e) {
                full = true;
                QVERIFY2(e.message().contains("Facturi.dbf"), qPrintable(e.message()));
                QCOMPARE(fileBytes(p), before);
            }
        }
        QVERIFY(full);
        // The visible records must match the number in the file, so no record of the failed insert
        // remains. More than one shows that some rounds succeeded before the disk was full.
        const qint64 n = db.query("SELECT COUNT(*) N FROM " + quoted(p)).integer("N");
        QVERIFY(n > 1);
        QCOMPARE(DbfTable::open(p)->recordCount(), n);
    }
};

QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
