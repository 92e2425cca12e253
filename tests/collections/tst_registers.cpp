// The registers of a period over small data folders: which collections each list holds, the
// sales journal's VAT, the water register's value and the two balances; the workbooks are
// read back by ssconvert (formulas recomputed) and xlrd.

#include "../documents/tst_exportxls_support.h"
#include "ReportsFixture.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/Balance.h"
#include "collections/Registers.h"
#include "collections/Statements.h"
#include "common/Period.h"

#include <QDir>
#include <QTest>

using namespace vodra;
using namespace vodra::collections;
using vodra::test::ConsumerSpec;

// Checks the period registers against amounts worked out by hand. A test fills a new data folder
// with a few rows, calls a Compute function and compares the integer bani it returns; most tests
// then have the matching report written and read the workbook back. The folder object f supplies
// the database, the context and the recorded user interface, so rows do not pass from one test to
// the next. AppSettings::instance() is different: it is one object for the whole process, and
// tests write settings into it before the call. f.leftovers() at the end must be empty, which
// shows that the report removed its scratch files.
class TestRegisters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each data row, also when the row failed, so the
    // fixed moment is set anew each time and replaced by an invalid one afterwards.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 30), QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void collectionKinds_data();
    void collectionKinds();
    void collectionsWorkbook();
    void journalVat_data();
    void journalVat();
    void journalTableForDeclaration();
    void waterValue();
    void synthetic();
    void analyticEndsOnBalance();
    void emptyBooks_data();
    void emptyBooks();
};

// An expected entry reads series and number, then the collected amount and the other income in
// bani. CH1=10000/0 is receipt 1 with 80 + 20 lei; its 3 lei of penalties are not in the figure.
// RC7=0/4500 is the cash entry of 45 lei, which fills only the second amount. The entries stand in
// date order, so the cumulated list mixes the other two kinds instead of appending one to the
// other.
void TestRegisters::collectionKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("cu chitanta") << 1 << QStringList({"CH1=10000/0", "RC7=0/4500", "CH3=2000/0"});
    QTest::newRow("prin virament") << 2 << QStringList({"OP2=3000/0", "CARD BANCAR4=500/0"});
    QTest::newRow("cumulate") << 3
                              << QStringList({"CH1=10000/0", "OP2=3000/0", "RC7=0/4500", "CH3=2000/0",
                                              "CARD BANCAR4=500/0"});
}

// One set of rows serves the three kinds, so a row that moves to the wrong list fails two cases at
// once. The rows just outside May must be absent from each kind.
void TestRegisters::collectionKinds()
{
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA"));
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 5, 2), 80, 20, 3);
    // Receipts 2 and 4 differ from the plain ones by their type letter here and by their series
    // below; these two make up the second kind.
    test::insertReceipt(f.db, f.ctx(), 2, 1, QDate(2024, 5, 2), 30, 0, 0, "O");
    test::insertReceipt(f.db, f.ctx(), 3, 1, QDate(2024, 5, 20), 20);
    // This falls on the closing day of the period and is expected in the list, so the upper bound
    // is inclusive.
    test::insertReceipt(f.db, f.ctx(), 4, 1, QDate(2024, 5, 31), 5, 0, 0, "B");
    test::insertReceipt(f.db, f.ctx(), 5, 1, QDate(2024, 6, 1), 99); // after the period
    f.cash(7, QDate(2024, 5, 10), 45, 0);
    f.cash(8, QDate(2024, 5, 11), 0, 60); // a payment is no collection
    f.cash(9, QDate(2024, 4, 30), 12, 0); // before the period
    // The helper gives a receipt the series CH, as CH1 and CH3 show, so other series have to be
    // written afterwards, while the rows are still found by IDCHIT.
    f.db.exec("UPDATE " + store::quoted(f.ctx().chitantePath()) + " SET SERIEC = ? WHERE IDCHIT = 2", {"OP"});
    f.db.exec("UPDATE " + store::quoted(f.ctx().chitantePath()) + " SET SERIEC = ? WHERE IDCHIT = 4",
              {"CARD BANCAR"});
    QStringList got;
    for (const CollectionRow& r :
         ComputeCollections(f.db, f.ctx(), CollectionKind(kind), QDate(2024, 5, 1), QDate(2024, 5, 31)))
        got << r.SERIEC + QString::number(r.NRC) + "=" + QString::number(r.SUMA + r.RESTANTA) + "/" +
                   QString::number(r.ALTEINC);
    QCOMPARE(got, expected);
}

// Only the printed side is checked here: title, period and the cash entry's amount, which the
// sheet shows in lei with two decimals where the computed row holds 4500 bani.
void TestRegisters::collectionsWorkbook()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA"));
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 5, 2), 80, 20, 3);
    f.cash(7, QDate(2024, 5, 10), 45, 0);
    AppSettings::instance().PRETUA = 5.5;
    const QString path = ListaIncasari(f.db, f.ctx(), AppSettings::instance(), CollectionKind::Receipts,
                                       QDate(2024, 5, 1), QDate(2024, 5, 31));
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("Lista chitantelor incasate"), qPrintable(all));
    QVERIFY(all.contains("01.05.2024 - 31.05.2024"));
    QVERIFY(all.contains("45.00"));
    QCOMPARE(f.leftovers(), QStringList());
}

// The invoice total already contains the VAT. At 9 % the 109.00 lei split into 109.00 / 1.09 =
// 100.00 base and 9.00 VAT; without VAT the whole total is the base. In both cases BAZA + TVA must
// give TOTAL.
void TestRegisters::journalVat_data()
{
    QTest::addColumn<bool>("cutva");
    QTest::addColumn<QString>("rateText");
    QTest::addColumn<QString>("expected"); // TOTAL/BAZA/TVA in bani
    QTest::newRow("no VAT") << false << "0"
                            << "10900/10900/0";
    QTest::newRow("VAT 9") << true << "9"
                           << "10900/10000/900";
}

void TestRegisters::journalVat()
{
    QFETCH(bool, cutva);
    QFETCH(QString, rateText);
    QFETCH(QString, expected);
    test::ReportFolder f;
    AppSettings& s = AppSettings::instance();
    // The rate stays 9 in both rows and only CUTVA changes, so the first row also shows that a
    // stored rate is ignored while VAT is off: the amounts carry no VAT and the heading prints 0.
    s.CUTVA = cutva;
    s.TVA = "9";
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA").cnp("1800101000011"));
    f.invoice(1, 1, QDate(2024, 5, 31), 10, 0, 10.90, 109.00);
    const QList<JournalRow> rows =
        ComputeSalesJournal(f.db, f.ctx(), s, QDate(2024, 5, 1), QDate(2024, 5, 31));
    // QCOMPARE leaves the test function on failure, so rows[0] below is reached only when the row
    // exists.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QString("%1/%2/%3").arg(rows[0].TOTAL).arg(rows[0].BAZA).arg(rows[0].TVA), expected);

    const QString path = JurnalVanzari(f.db, f.ctx(), s, QDate(2024, 5, 1), QDate(2024, 5, 31));
    const auto cells = test::xlrdCells(path);
    // xlrd reports the type of a cell along with its value, so this also requires the rate to be
    // stored as text and not as a number.
    QCOMPARE(test::describe(test::xlrdCell(cells, 3, 8)), "text:" + rateText);
    QCOMPARE(test::describe(test::xlrdCell(cells, 2, 1)),
             QStringLiteral("text:in perioada 01.05.2024 - 31.05.2024"));
    QCOMPARE(f.leftovers(), QStringList());
}

// The three invoices go in with the latest first and must come out as VA3, VB1, VB2. Date order
// and order by series and number agree on these rows, so the test does not tell the two apart.
void TestRegisters::journalTableForDeclaration()
{
    test::ReportFolder f;
    AppSettings::instance().CUTVA = true;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA"));
    f.invoice(2, 1, QDate(2024, 5, 31), 10, 0, 10.90, 109.00, "VB");
    f.invoice(1, 1, QDate(2024, 5, 30), 10, 0, 10.90, 109.00, "VB");
    f.invoice(3, 1, QDate(2024, 5, 1), 10, 0, 10.90, 109.00, "VA");
    const QString table =
        SalesJournalTable(f.db, f.ctx(), AppSettings::instance(), QDate(2024, 5, 1), QDate(2024, 5, 31));
    QVERIFY(QFileInfo::exists(table));
    // The table is an intermediate result for another step, so nothing may be opened for the user;
    // the recorded calls are searched for an OpenResult.
    QVERIFY(f.ui.calls().isEmpty() ||
            std::none_of(f.ui.calls().begin(), f.ui.calls().end(),
                         [](const UiCall& c) { return c.kind == UiCall::OpenResult; }));
    // The function returns the path of the table, which is quoted and used directly as the table
    // name in the query.
    const store::Query q = f.db.query("SELECT SERIEF, NRF, TVA FROM " + store::quoted(table));
    QStringList got;
    for (const QVariantList& r : q.rows())
        got << r.at(0).toString() + r.at(1).toString() + "=" + QString::number(r.at(2).toDouble(), 'f', 2);
    QCOMPARE(got, QStringList({"VA3=9.00", "VB1=9.00", "VB2=9.00"}));
    // The table outlives the call and belongs to the caller, who has to delete it.
    QFile::remove(table);
}

// Two consumers in different localities make the filter visible: with DEALU one row must remain,
// with AnyLocality both.
void TestRegisters::waterValue()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA"));
    f.db.exec("UPDATE " + store::quoted(f.ctx().oameniPath()) + " SET LOC = 'DEALU' WHERE IDOM = 1");
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "BETA"));
    f.invoice(1, 1, QDate(2024, 5, 31), 10.5, 0.25, 5.67, 70);
    f.invoice(2, 2, QDate(2024, 5, 31), 3, 0, 5.67, 20);
    // The losses are billed at the water price: 5.67 x 10.75 = 60.9525.
    const QList<WaterRow> dealu =
        ComputeWaterRegister(f.db, f.ctx(), QDate(2024, 5, 1), QDate(2024, 5, 31), "DEALU");
    QCOMPARE(dealu.size(), 1);
    // PRET is the value of the row in bani, neither the price per unit nor the invoice total of 70
    // lei. The product is rounded to whole bani, giving 6095.
    QCOMPARE(dealu[0].PRET, 6095);
    QCOMPARE(ComputeWaterRegister(f.db, f.ctx(), QDate(2024, 5, 1), QDate(2024, 5, 31), AnyLocality).size(),
             2);
    const QString path = BorderouApa(f.db, f.ctx(), QDate(2024, 5, 1), QDate(2024, 5, 31), "DEALU");
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("Localitatea : DEALU"), qPrintable(all));
    QVERIFY(all.contains("60.95"));
    QVERIFY(!all.contains("BETA"));
    QCOMPARE(f.leftovers(), QStringList());
}

// The carried-in balance is the opening balances plus what was invoiced less what was collected
// before the period. For the first quarter that is 10.10 - 3.05 = 7.05; for April the March
// invoice of 40 joins it, giving 47.05. An advance therefore lowers the sum over the consumers.
void TestRegisters::synthetic()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA").rest(10.10));
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "BETA").rest(-3.05));
    test::insertInvoice(f.db, f.ctx(), 1, 1, QDate(2024, 3, 31), 40);
    test::insertInvoice(f.db, f.ctx(), 2, 2, QDate(2024, 4, 30), 25.5);
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 4, 5), 30, 5, 1.25);
    f.cash(1, QDate(2024, 4, 9), 17, 0);
    // Before the first invoice the carried-in balance is the opening balances alone.
    const SyntheticBalance early =
        ComputeSyntheticBalance(f.db, f.ctx(), QDate(2024, 1, 1), QDate(2024, 3, 31));
    QCOMPARE(early.SOLD0, 705);
    // The invoice is dated 31 March, the last day of this period, so it counts here and moves into
    // the carried-in balance of April.
    QCOMPARE(early.TFACT, 4000);
    QCOMPARE(early.TCHIT, 0);
    const SyntheticBalance april =
        ComputeSyntheticBalance(f.db, f.ctx(), QDate(2024, 4, 1), QDate(2024, 4, 30));
    QCOMPARE(april.SOLD0, 4705);
    QCOMPARE(april.TFACT, 2550);
    // The two amounts of the receipt, 30 + 5, are collected against the debt. Its penalties and
    // the cash register's 17 lei are kept in PENI and TALTE and do not touch the balance.
    QCOMPARE(april.TCHIT, 3500);
    QCOMPARE(april.PENI, 125);
    QCOMPARE(april.TALTE, 1700);
    const QString path = BalantaSintetica(f.db, f.ctx(), QDate(2024, 4, 1), QDate(2024, 4, 30));
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("perioada 01.04.2024 - 30.04.2024"), qPrintable(all));
    QVERIFY(all.contains("47.05"));
    // 47.05 + 25.50 - 35.00 = 37.55; adding the penalties or the other collections to the
    // subtraction would give a different figure.
    QVERIFY(all.contains("37.55")); // closing, computed by the template
}

// Compares two separate routes to the same balance: opening plus movements of the period, and the
// consumer's ledger up to the closing day. For ALFA 15.10 + 41 - 20 equals 10.10 + 81 - 55, both
// 36.10. BETA moves only in May, so both routes must stay at -3.05.
void TestRegisters::analyticEndsOnBalance()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA").rest(10.10));
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "BETA").rest(-3.05));
    test::insertInvoice(f.db, f.ctx(), 1, 1, QDate(2024, 3, 31), 40);
    test::insertInvoice(f.db, f.ctx(), 2, 1, QDate(2024, 4, 30), 41);
    test::insertInvoice(f.db, f.ctx(), 3, 2, QDate(2024, 5, 31), 25.5);
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 3, 5), 30, 5, 1.25);
    test::insertReceipt(f.db, f.ctx(), 2, 1, QDate(2024, 4, 30), 20);
    test::insertReceipt(f.db, f.ctx(), 3, 2, QDate(2024, 5, 2), 20);
    const QDate from(2024, 4, 1), to(2024, 4, 30);
    for (const AnalyticRow& r : ComputeAnalyticBalance(f.db, f.ctx(), from, to)) {
        const ConsumerLedger ledger = LoadConsumerLedger(f.db, f.ctx(), r.IDOM, to);
        qint64 invoiced = 0;
        // Each total is turned into bani before it is added, so the sum is exact integer
        // arithmetic and no rounding of doubles builds up.
        for (const LedgerInvoice& i : ledger.invoices)
            invoiced += toBani(i.TOTAL);
        QCOMPARE(r.SOLDI + r.FACT1 - r.CHIT1, toBani(ledger.REST) + invoiced - toBani(ledger.collected));
    }
    const QString path = BalantaAnalitica(f.db, f.ctx(), from, to);
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("perioada 01.04.2024 - 30.04.2024"), qPrintable(all));
    QVERIFY(all.contains("15.10")); // ALFA carried in: 10.10 + 40 - 35
    QCOMPARE(f.leftovers(), QStringList());
}

using Report = std::function<QString(store::Database&, const AppContext&)>;
// QTest stores column values by meta-type, so the function type is declared as one before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Report)

void TestRegisters::emptyBooks_data()
{
    QTest::addColumn<Report>("report");
    // A data function runs before init, when the clock is not yet fixed, so the dates are written
    // out; today matches the moment init sets later.
    const QDate from(2024, 5, 1), to(2024, 5, 31), today(2024, 6, 30);
    const PenaltySettings s;
    // The reports run after this function has returned. Dates and penalty settings are therefore
    // captured by copy, while a is captured by reference and still names the process-wide settings
    // object, so a call sees the settings as they are at that time.
    const AppSettings& a = AppSettings::instance();
    QTest::newRow("solduri") << Report([=](store::Database& db, const AppContext& ctx) {
        return ListaSolduri(db, ctx, s, to, BalanceListMode::All);
    });
    QTest::newRow("neincasate") << Report(
        [=](store::Database& db, const AppContext& ctx) { return ListaFacturiNeincasate(db, ctx, s, to); });
    QTest::newRow("detaliata") << Report([=](store::Database& db, const AppContext& ctx) {
        return SituatieDetaliata(db, ctx, s, 0, AnyLocality, today);
    });
    QTest::newRow("sumara") << Report([=](store::Database& db, const AppContext& ctx) {
        return SituatieSumara(db, ctx, s, AnyLocality, SummaryOrder::Name, today);
    });
    QTest::newRow("de incasat") << Report([=](store::Database& db, const AppContext& ctx) {
        return ListaDeIncasat(db, ctx, s, AnyLocality, today);
    });
    QTest::newRow("incasari") << Report([&a, from, to](store::Database& db, const AppContext& ctx) {
        return ListaIncasari(db, ctx, a, CollectionKind::All, from, to);
    });
    QTest::newRow("jurnal") << Report([&a, from, to](store::Database& db, const AppContext& ctx) {
        return JurnalVanzari(db, ctx, a, from, to);
    });
    QTest::newRow("borderou") << Report([=](store::Database& db, const AppContext& ctx) {
        return BorderouApa(db, ctx, from, to, AnyLocality);
    });
    QTest::newRow("sintetica") << Report(
        [=](store::Database& db, const AppContext& ctx) { return BalantaSintetica(db, ctx, from, to); });
    QTest::newRow("analitica") << Report(
        [=](store::Database& db, const AppContext& ctx) { return BalantaAnalitica(db, ctx, from, to); });
}

// Empty tables give every report, with no rows and zero totals, and leave no scratch table.
void TestRegisters::emptyBooks()
{
    QFETCH(Report, report);
    test::ReportFolder f;
    const QString path = report(f.db, f.ctx());
    QVERIFY(QFileInfo(path).isFile());
    // The report opens the file it returns, and an empty result is no reason for a message to the
    // user.
    QCOMPARE(f.lastOpened(), path);
    QCOMPARE(f.ui.messageTexts(), QStringList());
    QVERIFY(!test::ssconvertRows(path).isEmpty());
    QCOMPARE(f.leftovers(), QStringList());
}

// The tests need an event-capable application object but no display, hence the main without GUI.
// The moc file is included below because a Q_OBJECT class defined in a source file needs its
// generated code in the same unit.
QTEST_GUILESS_MAIN(TestRegisters)
#include "tst_registers.moc"
