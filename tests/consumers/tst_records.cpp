// The records window's lists as read from the tables: their order, the rows of one consumer,
// and the consumer list's filter and sort orders.

#include "RecordsFixture.h"
#include "TestSupport.h"
#include "consumers/Records.h"

#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::consumers;
using vodra::test::ConsumerSpec;

// Writes rows in a chosen order, loads them through RecordsData and checks the sorted lists and
// the rows found for one consumer. invoicesOf and receiptsOf give positions in the loaded lists,
// not identifiers, so they belong to the lists as last loaded and have to be asked for again after
// another load. The large-table test takes the expected order from a query on the same table
// instead of writing it out. consumerOrders needs no tables: it drives ConsumerTableModel over
// four rows in memory.
class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsInOrder();
    void largeListsInOrder_data();
    void largeListsInOrder();
    void newReceiptsInTheirPlaces();
    void unreadableTable();
    void consumerOrders_data();
    void consumerOrders();
};

void TestRecords::newReceiptsInTheirPlaces()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    test::insertReceipt(db, ctx, 1, 1, QDate(2024, 2, 1), 5);
    test::insertReceipt(db, ctx, 2, 2, QDate(2024, 3, 1), 6);
    RecordsData data;
    data.loadReceipts(db, ctx);
    // Captures data by reference, so each call reads the list as it stands at that moment.
    const auto ids = [&data] {
        QList<qint64> out;
        for (const ReceiptRow& r : data.receipts())
            out.append(r.IDCHIT);
        return out;
    };
    // A receipt dated back and one of today, written after the list was read.
    test::insertReceipt(db, ctx, 3, 1, QDate(2024, 1, 15), 7);
    test::insertReceipt(db, ctx, 4, 1, QDate(2024, 3, 1), 8);
    data.loadNewReceipts(db, ctx);
    // By date: 3 is from 15 January, 1 from 1 February, and 2 and 4 are both from 1 March and go
    // by identifier. A new receipt can therefore land before those already read.
    QCOMPARE(ids(), (QList<qint64>{3, 1, 2, 4}));
    // Positions, not identifiers: receipt 3 went in at the front and moved the others, so consumer
    // 1 now has places 0, 1 and 3. An index kept from the first load would point at the wrong
    // receipts.
    QCOMPARE(data.receiptsOf(1), (QVector<int>{0, 1, 3}));
    QCOMPARE(data.receiptsOf(2), (QVector<int>{2}));
    // With nothing written since, a second call must not add the same receipts again.
    data.loadNewReceipts(db, ctx);
    QCOMPARE(ids().size(), 4);
    // Packed after a deletion: the table is shorter than what was read, so it is read whole.
    db.exec("DELETE FROM " + store::quoted(ctx.chitantePath()) + " WHERE IDCHIT = 1");
    store::packTable(ctx.chitantePath());
    // packTable is given a path and not the database, so the database has to be told that the file
    // has changed before it is read again.
    db.invalidate(ctx.chitantePath());
    data.loadNewReceipts(db, ctx);
    QCOMPARE(ids(), (QList<qint64>{3, 2, 4}));
}

void TestRecords::listsInOrder()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx, ConsumerSpec(1, "B"));
    test::insertConsumer(db, ctx, ConsumerSpec(2, "A"));
    // Written out of order, with one invoice deleted afterwards.
    test::insertInvoice(db, ctx, 5, 1, QDate(2024, 3, 10), 30);
    test::insertInvoice(db, ctx, 4, 1, QDate(2024, 1, 10), 10);
    test::insertInvoice(db, ctx, 3, 2, QDate(2024, 1, 10), 99);
    test::insertInvoice(db, ctx, 2, 1, QDate(2024, 1, 10), 20);
    test::insertInvoice(db, ctx, 6, 1, QDate(2024, 2, 10), 40);
    // Invoice 6 must be missing from the list and also from the total checked at the end.
    db.exec("DELETE FROM " + store::quoted(ctx.facturiPath()) + " WHERE IDFACT = 6");
    test::insertReceipt(db, ctx, 9, 1, QDate(2024, 2, 1), 5);
    test::insertReceipt(db, ctx, 8, 1, QDate(2024, 2, 1), 6);
    test::insertReceipt(db, ctx, 7, 1, QDate(2024, 3, 1), 7);

    RecordsData data;
    data.loadAll(db, ctx);
    QCOMPARE(data.consumers().size(), 2);
    // Consumers come by name, so A is first although B was inserted before it.
    QCOMPARE(data.consumers().first().NUMEP, QString("A"));
    QList<qint64> ids;
    for (const InvoiceRow& r : data.invoices())
        ids.append(r.IDFACT);
    // By date, then identifier.
    QCOMPARE(ids, (QList<qint64>{2, 3, 4, 5}));
    QList<qint64> mine;
    for (const int i : data.invoicesOf(1))
        mine.append(data.invoices().at(i).IDFACT);
    // Invoice 3 has the same date but belongs to consumer 2, so it is in the full list and not
    // here.
    QCOMPARE(mine, (QList<qint64>{2, 4, 5}));
    QList<qint64> receipts;
    for (const int i : data.receiptsOf(1))
        receipts.append(data.receipts().at(i).IDCHIT);
    // 8 and 9 share a date and go by identifier; 7 has the lowest identifier but the latest date,
    // so it comes last.
    QCOMPARE(receipts, (QList<qint64>{8, 9, 7}));
    // An identifier that no consumer has gives an empty list.
    QVERIFY(data.invoicesOf(-1).isEmpty());

    collections::PenaltySettings off;
    // Place 1 is consumer B, with identifier 1, because the list is sorted by name.
    const collections::BalanceFigures f =
        data.balanceOf(&data.consumers().at(1), off, QDate(2024, 4, 1), QDate(2024, 4, 1));
    // Invoices 30 + 10 + 20 make 60, without the deleted 40. Receipts 5 + 6 + 7 make 18, which
    // leaves 42 to pay.
    QCOMPARE(f.totalFacturat, 60.0);
    QCOMPARE(f.totalIncasat, 18.0);
    QCOMPARE(f.restDePlata, 42.0);
}

// Tables large enough to be read in parts on several threads: the lists must be the ones the
// query with ORDER BY gives, equal keys in table order even when they lie in different parts.
void TestRecords::largeListsInOrder_data()
{
    // Both columns hold pieces of SQL, not values. They are pasted into the INSERT of the test,
    // where n is the row number from the recursive query.
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("id");
    // n is 1..120000; rows n, n + 40000 and n + 80000 share their key in the shuffled cases.
    QTest::newRow("in table order") << "date('2020-01-01', '+' || (n / 100) || ' days')"
                                    << "n";
    // Read in three parts (on three cores or more), each part in order but not the whole.
    QTest::newRow("parts in order, not the whole")
        << "date('2020-01-01', '+' || ((n - 1) % 40000 / 100) || ' days')"
        << "n";
    // Rows 1, 40001 and 80001, for example, all get 7919 % 997 = 940 days and identifier 1 / 3 =
    // 0. The same two keys thus lie far apart in the table, and table order has to settle which
    // comes first.
    QTest::newRow("shuffled, equal keys across parts")
        << "date('2020-01-01', '+' || ((n % 40000) * 7919 % 997) || ' days')"
        << "n % 40000 / 3";
    // Every seventh row has no date. The place of these rows among the dated ones has to be the
    // one ORDER BY gives them.
    QTest::newRow("blank dates")
        << "CASE WHEN n % 7 = 0 THEN NULL ELSE date('2021-05-01', '-' || (n % 13) || ' days') END"
        << "n % 40000";
}

void TestRecords::largeListsInOrder()
{
    QFETCH(QString, date);
    QFETCH(QString, id);
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx, ConsumerSpec(1, "A"));
    // SUMA tells the rows apart; the texts repeat, as series and payers do.
    db.exec("INSERT INTO " + store::quoted(ctx.chitantePath()) +
            " (IDOM, IDCHIT, TIP, NRC, SERIEC, DATAC, PLATITOR, PENAL, SUMA, RESTANTA)"
            " WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 120000)"
            " SELECT n % 97, " +
            id + ", substr('COB', n % 3 + 1, 1), n, 'S' || (n % 5), " + date +
            ", 'PLĂTITOR ' || (n % 13), 0, n, n % 2 FROM s");
    // Leaves holes all through the table, so the position of a row in the file no longer matches
    // its place among the rows that count.
    db.exec("DELETE FROM " + store::quoted(ctx.chitantePath()) + " WHERE SUMA % 11 = 0");
    // rowid as the last key makes the expected order definite: rows with the same date and
    // identifier come in table order.
    store::Query q = db.query("SELECT IDOM, SUMA, TIP, SERIEC, DATAC, PLATITOR FROM " +
                              store::quoted(ctx.chitantePath()) + " ORDER BY DATAC, IDCHIT, rowid");
    RecordsData data;
    data.loadAll(db, ctx);
    const QList<ReceiptRow>& rows = data.receipts();
    int i = 0;
    QVector<int> ofConsumer5;
    for (; !q.eof(); q.next()) {
        // Checked before rows.at(i), which must not be called with a position past the end.
        QVERIFY2(i < rows.size(), "fewer rows than the query gives");
        const ReceiptRow& r = rows.at(i);
        // SUMA is n, different in each row, so it shows a swap of two rows whose sort keys are
        // equal. The other fields then show that the whole row belongs together.
        if (r.SUMA != q.value("SUMA").toDouble())
            QFAIL(qPrintable(QString("row %1: receipt %2 where the query gives %3")
                                 .arg(i)
                                 .arg(r.SUMA)
                                 .arg(q.value("SUMA").toDouble())));
        QCOMPARE(r.TIP, q.value("TIP").toString());
        QCOMPARE(r.SERIEC, q.value("SERIEC").toString());
        QCOMPARE(r.PLATITOR, q.value("PLATITOR").toString());
        QCOMPARE(r.DATAC, q.value("DATAC").toDate());
        // Collects the expected positions of consumer 5 along the way, for the comparison with
        // receiptsOf at the end.
        if (q.value("IDOM").toLongLong() == 5)
            ofConsumer5.append(i);
        ++i;
    }
    // The loop ends with the query, so this is what catches a list that has more rows than the
    // query.
    QCOMPARE(i, rows.size());
    // 120000 / 11 is 10909 in whole numbers, which leaves 109091 rows. It also guards against the
    // query and the list both coming out short.
    QCOMPARE(i, 120000 - 120000 / 11);
    QCOMPARE(data.receiptsOf(5), ofConsumer5);
}

void TestRecords::unreadableTable()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx, ConsumerSpec(1, "A"));
    test::insertReceipt(db, ctx, 1, 1, QDate(2024, 2, 1), 5);
    RecordsData data;
    // The first load succeeds and fills the lists that the failed one must leave alone.
    data.loadAll(db, ctx);
    // The invoice table is replaced by a file that is not a table, while the consumers and
    // receipts stay readable. The second load therefore fails on one table out of several.
    QVERIFY(QFile::remove(ctx.facturiPath()));
    QFile bad(ctx.facturiPath());
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a table");
    bad.close();
    // The error of the reading reaches the caller, and the lists read before stay whole.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, data.loadAll(db, ctx));
    QCOMPARE(data.consumers().size(), 1);
    QCOMPARE(data.receipts().size(), 1);
    // The positions by consumer must survive along with the lists; one without the other would
    // point at the wrong rows.
    QCOMPARE(data.receiptsOf(1).size(), 1);
}

void TestRecords::consumerOrders_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QStringList>("shown");

    // Makes the test skip sortByColumn, so the rows stay in the order in which they were handed
    // over.
    const int none = -1;
    QTest::newRow("by name") << "" << none << true << QStringList{"ANA", "ion rusu", "IONESCU", "ZAHARIA"};
    // By value the rolls run 9, 10, 100, 200. As texts, "9" would come last and IONESCU with it.
    QTest::newRow("roll by value") << "" << int(ConsumerTableModel::ColROL) << true
                                   << QStringList{"IONESCU", "ion rusu", "ANA", "ZAHARIA"};
    QTest::newRow("persons") << "" << int(ConsumerTableModel::ColNRPERS) << true
                             << QStringList{"ANA", "ZAHARIA", "ion rusu", "IONESCU"};
    QTest::newRow("locality as text") << "" << int(ConsumerTableModel::ColLOC) << true
                                      << QStringList{"ion rusu", "IONESCU", "ANA", "ZAHARIA"};
    // This column cannot be sorted by: the call returns false and the order stays by name.
    QTest::newRow("computed column") << "" << int(ConsumerTableModel::ColCDATASTOPS) << false
                                     << QStringList{"ANA", "ion rusu", "IONESCU", "ZAHARIA"};
    QTest::newRow("prefix, any case") << "ION" << none << true << QStringList{"ion rusu", "IONESCU"};
    // By roll IONESCU (9) comes before ion rusu (10), the reverse of their order by name, so the
    // sort has to work on the filtered rows.
    QTest::newRow("filtered and sorted")
        << "ION" << int(ConsumerTableModel::ColROL) << true << QStringList{"IONESCU", "ion rusu"};
    // The same column sorts in the cases above; here the call returns false because the filter
    // leaves no rows.
    QTest::newRow("nothing shown, no sort")
        << "X" << int(ConsumerTableModel::ColROL) << false << QStringList{};
}

void TestRecords::consumerOrders()
{
    QFETCH(QString, filter);
    QFETCH(int, column);
    QFETCH(bool, sorted);
    QFETCH(QStringList, shown);

    // Builds a row without a table, so ROLN has to be worked out here from the roll text.
    const auto row = [](const QString& name, const QString& rol, qint64 persons, const QString& loc) {
        ConsumerRow r;
        r.NUMEP = name;
        r.ROL = rol;
        r.ROLN = RollNumber(rol);
        r.NRPERS = persons;
        r.LOC = loc;
        return r;
    };
    // In the order they are read: by name.
    const QList<ConsumerRow> rows{row("ANA", "100", 1, "C"), row("ion rusu", "10", 3, "A"),
                                  row("IONESCU", "9", 4, "B"), row("ZAHARIA", "200", 2, "D")};
    ConsumerTableModel model;
    model.reset(&rows);
    // The filter is set before the sort, which is what the last two data rows rely on.
    model.setFilter(filter);
    if (column >= 0)
        QCOMPARE(model.sortByColumn(column), sorted);
    QStringList names;
    // consumerAt counts the rows shown, not those in the list: with the filter "ION", row 0 is ion
    // rusu, who is second in rows.
    for (int r = 0; r < model.rowCount(); ++r)
        names.append(model.consumerAt(r)->NUMEP);
    QCOMPARE(names, shown);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
