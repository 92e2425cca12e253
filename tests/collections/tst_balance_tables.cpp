// The balance loaders over the tables and the unpaid-invoices scratch table, read back by an
// independent dBase reader.

#include "../consumers/RecordsFixture.h"
#include "TestSupport.h"
#include "collections/Balance.h"
#include "common/RecordingUi.h"

#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::collections;
using vodra::test::ConsumerSpec;

namespace {

// Penalties of 1 percent a month after 30 days of grace, so an invoice of 10 January falls due on
// 9 February. The tests copy these settings and change the copy when they need a variant.
PenaltySettings monthly()
{
    PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = 30;
    s.PENPROC = 1;
    return s;
}

// Creates the tables first and then fills them with three ledgers. Consumer 1 has an opening debt,
// three invoices and two receipts, consumer 2 starts with an advance, and consumer 3 has an
// opening debt and no invoices at all.
void fill(store::Database& db, const AppContext& ctx)
{
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx, ConsumerSpec(1, "ALFA").rest(50));
    test::insertConsumer(db, ctx, ConsumerSpec(2, "BETA").rest(-20));
    test::insertConsumer(db, ctx, ConsumerSpec(3, "GAMA").rest(80).stop(QDate(2024, 2, 15)));
    // The last argument is the invoice number, kept different from the row id so that the scratch
    // table test can tell NRF from IDFACT.
    test::insertInvoice(db, ctx, 1, 1, QDate(2024, 1, 10), 100, 11);
    test::insertInvoice(db, ctx, 2, 1, QDate(2024, 2, 10), 100, 21);
    test::insertInvoice(db, ctx, 3, 1, QDate(2024, 3, 10), 100, 31);
    test::insertInvoice(db, ctx, 4, 2, QDate(2024, 2, 10), 100, 22);
    // SUMA and RESTANTA pay the debt; PENAL does not.
    test::insertReceipt(db, ctx, 1, 1, QDate(2024, 2, 20), 100, 20, 7);
    // Dated after 1 March on purpose: a ledger as of that day collects 120, while one without a
    // date collects 120 + 500 = 620.
    test::insertReceipt(db, ctx, 2, 1, QDate(2024, 3, 5), 500);
    test::insertReceipt(db, ctx, 3, 2, QDate(2024, 2, 28), 50);
}

} // namespace

class TestBalanceTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ledger_data();
    void ledger();
    void outstandingFromTable();
    void unpaidTable();
};

// An invalid QDate stands for no cut-off.
void TestBalanceTables::ledger_data()
{
    QTest::addColumn<QDate>("asOf");
    QTest::addColumn<int>("invoices");
    QTest::addColumn<double>("collected");
    QTest::newRow("all rows") << QDate() << 3 << 620.0;
    QTest::newRow("as of 1 March") << QDate(2024, 3, 1) << 2 << 120.0;
    // The invoice is dated on the cut-off day itself and still counts, so the limit is inclusive.
    QTest::newRow("as of the first invoice day") << QDate(2024, 1, 10) << 1 << 0.0;
}

void TestBalanceTables::ledger()
{
    QFETCH(QDate, asOf);
    QFETCH(int, invoices);
    QFETCH(double, collected);
    test::TempProgram program;
    store::Database db;
    fill(db, program.ctx());
    const ConsumerLedger l = LoadConsumerLedger(db, program.ctx(), 1, asOf);
    QVERIFY(l.found);
    QCOMPARE(l.REST, 50.0);
    QCOMPARE(l.invoices.size(), invoices);
    QCOMPARE(l.invoices.first().DATAF, QDate(2024, 1, 10));
    QCOMPARE(l.collected, collected);

    // A consumer without invoices is still found, with an empty list and its stop date. Only an
    // unknown id leaves found false.
    const ConsumerLedger stopped = LoadConsumerLedger(db, program.ctx(), 3);
    QVERIFY(stopped.stop.stopped);
    QCOMPARE(stopped.stop.date, QDate(2024, 2, 15));
    QVERIFY(stopped.invoices.isEmpty());
    QVERIFY(!LoadConsumerLedger(db, program.ctx(), 99).found);
}

void TestBalanceTables::outstandingFromTable()
{
    test::TempProgram program;
    store::Database db;
    fill(db, program.ctx());
    // 150 lies on the March invoice (100, due 9 April) and 50 of February (due 11 March):
    // as of 15 April one month on 100 and two months on 50.
    QCOMPARE(OutstandingPenalty(db, program.ctx(), monthly(), 1, {}, 150, QDate(2024, 4, 15)), 2.0);
    // Same debt and same day as above, so only the switch can bring the penalty down to 0.
    PenaltySettings off = monthly();
    off.PENAL = false;
    QCOMPARE(OutstandingPenalty(db, program.ctx(), off, 1, {}, 150, QDate(2024, 4, 15)), 0.0);
}

// Checks the scratch table from the outside: its place, its field layout and its rows, along with
// the progress shown while it is built.
void TestBalanceTables::unpaidTable()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    fill(db, ctx);
    RecordingUi ui;
    Ui::setInstance(&ui);
    const QString path = UnpaidInvoicesTable(db, ctx, monthly(), QDate(2024, 3, 1));
    // The double is taken out before the first check, because a failing QVERIFY returns from the
    // function and would leave the instance pointing at a destroyed local.
    Ui::setInstance(nullptr);
    QVERIFY(!path.isEmpty());
    QVERIFY(path.startsWith(ctx.tempFolder + "/"));
    QCOMPARE(ui.callsOf(UiCall::BeginProgress).size(), 1);
    QCOMPARE(ui.progressText(), QString("Calculez..."));
    QVERIFY(!ui.progressShown());

    // Consumer 1 owes 50 + 200 - 120 = 130 on 1 March: 100 on the February invoice, not yet due,
    // and 30 on the January one, which counts February and March: 0.60. For consumer 3, January
    // and February on 80 give 1.60.
    const QString out = test::runPython(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1])
print(";".join("%s:%s:%d:%d" % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
for r in t:
    print("|".join(str(r[k]) for k in ("IDOM", "SERIEF", "NRF", "DATAF", "TOTAL", "PENAL", "NUMEP")))
)",
                                        {path});
    // Consumer 3 owes its opening balance, dated a month before the oldest invoice; its
    // penalties stop on 15 February.
    QCOMPARE(out, QString("IDOM:N:10:0;SERIEF:C:24:0;NRF:N:12:0;DATAF:D:8:0;TOTAL:N:10:2;PENAL:N:10:2;"
                          "ADRESA:C:120:0;NUMEP:C:40:0\n"
                          "1|VA|11|2024-01-10|30.0|0.6|ALFA\n"
                          "1|VA|21|2024-02-10|100.0|0.0|ALFA\n"
                          "2|VA|22|2024-02-10|50.0|0.0|BETA\n"
                          "3|L.R.|0|2023-12-10|80.0|1.6|GAMA\n"));
    // The remove must succeed, so the table has to exist as a file of its own under the returned
    // path.
    QVERIFY(QFile::remove(path));
}

QTEST_GUILESS_MAIN(TestBalanceTables)
#include "tst_balance_tables.moc"
