// The cash register's rows, their order, the figures of a period, the entries and the
// scratch table.

#include "../consumers/RecordsFixture.h"
#include "FolderFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "collections/CashRegister.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"

#include <QDir>
#include <QTest>

using namespace vodra;
using namespace vodra::collections;

Q_DECLARE_METATYPE(QList<vodra::collections::CashEntry>)

namespace {

// Builds an entry in memory with amounts in bani, so 10000 is 100.00. Series and text are the same
// for each entry, which leaves date, amounts, document and number to tell rows apart.
CashEntry entry(qint64 id, const QDate& d, qint64 in, qint64 out, const QString& doc = "DISPOZITIE",
                qint64 nr = 1)
{
    CashEntry e;
    e.IDTMP = id;
    e.DATAR = d;
    e.DOCJUS = doc;
    e.SERIE = "S";
    e.NR = nr;
    e.REPREZ = "r";
    e.INCASAT = in;
    e.PLATIT = out;
    return e;
}

// Writes a row straight into the table, past AddCashEntry and its counter. Amounts here are in
// lei, not bani, and the id is also used as the document number.
void insertPlati(store::Database& db, const AppContext& ctx, qint64 id, const QDate& d, const QString& doc,
                 const QString& reprez, double in, double out)
{
    db.exec(
        "INSERT INTO " + store::quoted(ctx.platiPath()) +
            " (IDRC, DATAR, DOCJUS, SERIE, NR, REPREZ, INCASAT, PLATIT) VALUES (?, ?, ?, 'X', ?, ?, ?, ?)",
        {id, d, doc, id, reprez, in, out});
}

} // namespace

// The fixture supplies m_db and m_program, which are used only between openFolder and closeFolder.
class TestCashRegister : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void period_data();
    void period();
    void registerOrder();
    void rowsOfTheTables();
    void entries();
    void reprezChoices();
    void scratchTable();
};

// Qt Test calls this before each test function and each data row, so no test sees the rows or
// counters of another.
void TestCashRegister::init()
{
    openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0)));
}

void TestCashRegister::cleanup()
{
    closeFolder();
}

// The columns from carriedIn to paid are in bani; rows is the number of entries inside the period.
void TestCashRegister::period_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<qint64>("carriedIn");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<int>("rows");

    // 1 Apr: +100.00, -30.00; 2 Apr: +50.25, +10.00, -5.50; 5 Apr: +1.01.
    QTest::newRow("one day in the middle")
        << QDate(2024, 4, 2) << QDate(2024, 4, 2) << 7000LL << 6025LL << 550LL << 3;
    QTest::newRow("everything") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << 0LL << 16126LL << 3550LL << 6;
    QTest::newRow("before everything") << QDate(2023, 1, 1) << QDate(2023, 12, 31) << 0LL << 0LL << 0LL << 0;
    // All movements lie before the period, so their net goes into the carried amount: 16126 - 3550
    // = 12576.
    QTest::newRow("after everything")
        << QDate(2024, 5, 1) << QDate(2024, 5, 31) << 12576LL << 0LL << 0LL << 0;
    // Carried in is the closing balance of 2 April: 7000 + 6025 - 550 = 12475.
    QTest::newRow("a day without movements")
        << QDate(2024, 4, 3) << QDate(2024, 4, 4) << 12475LL << 0LL << 0LL << 0;
    // A reversed period is empty, not an error. What is carried in still follows the from date, so
    // the +1.01 of 5 April is left out.
    QTest::newRow("to before from") << QDate(2024, 4, 5) << QDate(2024, 4, 1) << 12475LL << 0LL << 0LL << 0;
}

void TestCashRegister::period()
{
    QList<CashEntry> rows{entry(1, QDate(2024, 4, 1), 10000, 0), entry(2, QDate(2024, 4, 1), 0, 3000),
                          entry(3, QDate(2024, 4, 2), 5025, 0),  entry(-1, QDate(2024, 4, 2), 1000, 0),
                          entry(4, QDate(2024, 4, 2), 0, 550),   entry(5, QDate(2024, 4, 5), 101, 0)};
    // The period comes back as one run of positions in the list, so the rows have to be in date
    // order before it is computed.
    SortCashMovements(rows);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    const CashPeriod p = ComputeCashPeriod(rows, from, to);
    QTEST(p.carriedIn, "carriedIn");
    QTEST(p.received, "received");
    QTEST(p.paid, "paid");
    QTEST(int(p.last - p.first), "rows");
    QCOMPARE(p.finalBalance(), p.carriedIn + p.received - p.paid);
    // The range is half open: first belongs to the period and last is one past its end. An empty
    // period has both equal and skips the loop.
    for (qsizetype i = p.first; i < p.last; ++i)
        QVERIFY(rows.at(i).DATAR >= from && rows.at(i).DATAR <= to);
}

// Row 3 leads by its date. Rows 5 and 4 share amount and document, so number 2 goes before 9.
// Between the payments, the 2.00 on document B goes before the 5.00 on document A: the smaller
// amount comes first although its document sorts later.
void TestCashRegister::registerOrder()
{
    // On one day incomes come before payments, then by document, series and number.
    QList<CashEntry> rows{
        entry(1, QDate(2024, 4, 2), 0, 500, "A"),    entry(2, QDate(2024, 4, 2), 700, 0, "Z"),
        entry(3, QDate(2024, 4, 1), 0, 100, "B"),    entry(4, QDate(2024, 4, 2), 300, 0, "A", 9),
        entry(5, QDate(2024, 4, 2), 300, 0, "A", 2), entry(6, QDate(2024, 4, 2), 0, 200, "B")};
    SortCashMovements(rows);
    QList<qint64> ids;
    for (const CashEntry& e : rows)
        ids.append(e.IDTMP);
    QCOMPARE(ids, (QList<qint64>{3, 5, 4, 2, 6, 1}));
}

void TestCashRegister::rowsOfTheTables()
{
    const AppContext& ctx = m_program->ctx();
    // A cash receipt of 50.00 with arrears 20.00 and penalties 1.50; a payment order and a
    // card payment, which are no cash.
    m_db->exec("INSERT INTO " + store::quoted(ctx.chitantePath()) +
               " (IDOM, IDCHIT, TIP, NRC, SERIEC, DATAC, PLATITOR, PENAL, SUMA, RESTANTA) VALUES"
               " (1, 1, 'C', 17, 'VA', '2024-04-02', 'POP ION', 1.5, 50, 20),"
               " (1, 2, 'O', 18, 'OP', '2024-04-02', 'POP ION', 0, 10, 0),"
               " (1, 3, 'B', 19, 'CARD BANCAR', '2024-04-02', 'POP ION', 0, 10, 0)");
    insertPlati(*m_db, ctx, 8, QDate(2024, 4, 3), "FACTURA", "Materiale - magazin", 0, 12.3);
    const QList<CashEntry> rows = LoadCashMovements(*m_db, ctx);
    // Four rows were inserted, three receipts and one payment; the types O and B drop out.
    QCOMPARE(rows.size(), 2);
    const CashEntry receipt = rows.at(0);
    QVERIFY(receipt.isReceipt());
    QCOMPARE(receipt.DATAR, QDate(2024, 4, 2));
    QCOMPARE(receipt.DOCJUS, QString("CHITANTA"));
    QCOMPARE(receipt.SERIE, QString("VA"));
    QCOMPARE(receipt.NR, 17);
    QCOMPARE(receipt.REPREZ, QString("incasare POP ION"));
    // The whole sum taken in counts as cash, penalties included: 50 + 20 + 1.50 = 71.50. The
    // balance of a consumer, by contrast, leaves penalties out of what is collected.
    QCOMPARE(receipt.INCASAT, 7150);
    QCOMPARE(receipt.PLATIT, 0);
    // The helper fills in its own series and text, so both are replaced before the whole entry is
    // compared.
    CashEntry payment = entry(8, QDate(2024, 4, 3), 0, 1230, "FACTURA", 8);
    payment.SERIE = "X";
    payment.REPREZ = "Materiale - magazin";
    QCOMPARE(rows.at(1), payment);
}

// Follows an income and a payment through the counters, the table and the choice lists, then
// deletes one of them.
void TestCashRegister::entries()
{
    const AppContext& ctx = m_program->ctx();
    // IDRC holds the next free id: the first entry takes 5, the second 6, and 7 is left for the
    // one after.
    WriteCounter(ctx, "IDRC", "5");
    CashEntryInput in;
    in.income = true;
    in.DOCJUS = "CHITANTA";
    in.SERIE = "VB";
    in.NR = 41;
    in.DATAR = QDate(2024, 4, 3);
    in.REPREZ = "Taxa";
    in.amount = 2550;
    // Stores the number after the one used, 41 + 1 = 42, and the series as it is. The call is
    // separate from AddCashEntry, which is given the same input.
    RememberIncomeCounters(ctx, in.SERIE, in.NR);
    const CashEntry income = AddCashEntry(*m_db, ctx, in);
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("42"));
    QCOMPARE(ReadSetting(ctx, "CONST", "SERIEC"), QString("VB"));
    QCOMPARE(income.IDTMP, 5);
    // The input is reused with its series, number, date and text; the income flag alone decides
    // which column gets the amount.
    in.income = false;
    in.DOCJUS = "DISPOZITIE PLATA";
    in.amount = 1000;
    const CashEntry payment = AddCashEntry(*m_db, ctx, in);
    QCOMPARE(payment.IDTMP, 6);
    QCOMPARE(ReadCounter(ctx, "IDRC"), QString("7"));

    const store::Query q =
        m_db->query("SELECT IDRC, INCASAT, PLATIT FROM " + store::quoted(ctx.platiPath()) + " ORDER BY IDRC");
    QCOMPARE(q.recordCount(), 2);
    // Amounts go in as bani and are stored in lei: 2550 becomes 25.5, with 0 in the opposite
    // column.
    QCOMPARE(q.rows().at(0), (QVariantList{5LL, 25.5, 0.0}));
    QCOMPARE(q.rows().at(1), (QVariantList{6LL, 0.0, 10.0}));
    // Each direction offers only the documents used by its own kind of entry.
    QCOMPARE(DocjusChoices(*m_db, ctx, true), QStringList{"CHITANTA"});
    QCOMPARE(DocjusChoices(*m_db, ctx, false), QStringList{"DISPOZITIE PLATA"});

    DeleteCashEntry(*m_db, ctx, 6);
    QCOMPARE(test::countRows(*m_db, ctx.platiPath()), 1);
}

void TestCashRegister::reprezChoices()
{
    const AppContext& ctx = m_program->ctx();
    insertPlati(*m_db, ctx, 1, QDate(2024, 4, 1), "C", "Taxa bransament - POPESCU ION", 10, 0);
    insertPlati(*m_db, ctx, 2, QDate(2024, 4, 1), "C", "Taxa bransament - IONESCU ANA", 10, 0);
    insertPlati(*m_db, ctx, 3, QDate(2024, 4, 1), "C", "Taxa-aviz", 10, 0);
    insertPlati(*m_db, ctx, 4, QDate(2024, 4, 1), "D", "Materiale", 0, 10);
    // Texts are cut at " - " with its spaces, so the two names after "Taxa bransament" collapse
    // into one choice while the bare hyphen of "Taxa-aviz" survives. The list comes back sorted.
    QCOMPARE(ReprezChoices(*m_db, ctx), (QStringList{"Materiale", "Taxa bransament", "Taxa-aviz"}));
    // With several separators the cut is at the first.
    QCOMPARE(CutReprez("A - B - C"), QString("A"));
}

// Follows the scratch table through opening, adding, removing and the final clean-up. The view
// keeps rows in memory and in the file, so the test counts both.
void TestCashRegister::scratchTable()
{
    const AppContext& ctx = m_program->ctx();
    test::insertReceipt(*m_db, ctx, 1, 1, QDate(2024, 4, 2), 50, 20, 1.5);
    insertPlati(*m_db, ctx, 9, QDate(2024, 4, 1), "D", "Materiale", 0, 10);
    // A table left by a run that ended before its window closed.
    test::writeBytes(ctx.tempFolder + "/RC7.dbf", "old");
    int steps = 0;
    {
        // The inner block destroys the view before the scratch files are removed below.
        CashRegisterView view;
        view.open(*m_db, ctx, [&steps] { ++steps; });
        QCOMPARE(steps, 4);
        QVERIFY(view.path().startsWith(ctx.tempFolder + "/RC"));
        QCOMPARE(test::countRows(*m_db, view.path()), 2);
        // The payment of 1 April precedes the receipt of 2 April, though it was inserted later.
        QCOMPARE(view.rows().at(0).IDTMP, 9);

        CashEntry e = entry(10, QDate(2024, 4, 2), 0, 300);
        // The result is the position of the new row: after entry 9 and after the receipt of the
        // same day, since incomes precede payments.
        QCOMPARE(view.add(e), 2);
        QCOMPARE(test::countRows(*m_db, view.path()), 3);
        view.remove(9);
        view.remove(-1); // receipts stay
        QCOMPARE(test::countRows(*m_db, view.path()), 2);
        QCOMPARE(view.rows().size(), 2);
        // With entry 9 gone nothing is carried in, which leaves the receipt of 71.50 less the new
        // 3.00.
        const CashPeriod p = ComputeCashPeriod(view.rows(), QDate(2024, 4, 2), QDate(2024, 4, 2));
        QCOMPARE(p.finalBalance(), 7150 - 300);
    }
    // No RC file may remain, neither the table of this view nor the RC7.dbf left over from before.
    RemoveCashRegisterScratch(ctx);
    QCOMPARE(QDir(ctx.tempFolder).entryList({"RC*"}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestCashRegister)
#include "tst_cash_register.moc"
