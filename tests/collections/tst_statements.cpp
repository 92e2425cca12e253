// The reports of what consumers owe at a date, over small data folders; the workbooks are read
// back by ssconvert (formulas recomputed), which shares no code with our writer.

#include "../documents/tst_exportxls_support.h"
#include "ReportsFixture.h"
#include "base/Clock.h"
#include "collections/Balance.h"
#include "collections/Statements.h"
#include "consumers/Records.h"

#include <QDir>
#include <QTest>

using namespace vodra;
using namespace vodra::collections;
using vodra::test::ConsumerSpec;

namespace {

// Checks what consumers owe at a date: balance lists, statements, the settling of debts by
// payments, and the situations with penalties. A test inserts a few consumers, invoices and
// receipts, compares computed rows in bani with hand-worked figures and, where a workbook exists,
// reads it back and looks for the same amounts in lei. Two rules run through the cases: payments
// settle the opening balance first and then the invoices from the oldest on, and a penalty is
// charged on what is left unpaid. The shared settings switch penalties on at 1 % a month after a
// grace of 30 days unless a test asks for another.
PenaltySettings penaltiesOn(int zipen = 30)
{
    PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = zipen;
    s.PENPROC = 1;
    return s;
}

// The row of the workbook whose cell in `col` reads `text`; empty when none does.
QStringList rowWith(const QList<QStringList>& rows, int col, const QString& text)
{
    // Columns count from 1 as in a spreadsheet. value() yields an empty string past the end of a
    // row, so rows of different lengths can be searched without a bounds check.
    for (const QStringList& r : rows)
        if (r.value(col - 1) == text)
            return r;
    // Callers take cells from the result with mid() or value(), which accept an empty list; a
    // missing row then shows up as a failed comparison and not as a crash.
    return {};
}

} // namespace

class TestStatements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Several reports below take Clock::today() as their date, and the penalties depend on the
    // months passed since the due date, so the expected figures hold only for this fixed day.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 30), QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void overdueSplit_data();
    void overdueSplit();
    void balanceListModes();
    void statementEndsOnRecordsBalance();
    void walkDebts_data();
    void walkDebts();
    void detailedSituationWorkbook();
    void detailedSituationWithoutAFreeName();
    void amountsToCollect();
    void summaryOrderAndPenalties();
    void unpaidWithPenaltiesWorkbook();
};

// The cases sit on both sides of each limit and show that it is inclusive: an invoice exactly as
// old as the grace is overdue, one a day younger is not.
void TestStatements::overdueSplit_data()
{
    QTest::addColumn<bool>("penalties");
    QTest::addColumn<int>("daysBefore");
    QTest::addColumn<bool>("overdue");
    // Without penalties the grace is 31 days whatever ZIPEN says; with them it is ZIPEN (20).
    QTest::newRow("off, 31 days") << false << 31 << true;
    QTest::newRow("off, 30 days") << false << 30 << false;
    QTest::newRow("off, 40 days") << false << 40 << true;
    // With penalties on, 20 days are enough. The 30-day case above is older and still not overdue,
    // which proves that the two settings use different limits.
    QTest::newRow("on, 20 days") << true << 20 << true;
    QTest::newRow("on, 19 days") << true << 19 << false;
    QTest::newRow("on, 25 days") << true << 25 << true;
}

// The balance is split into an overdue part FR and a current part FC. The single invoice of 40 lei
// lands whole in one of them, and SOLD must be 4000 either way.
void TestStatements::overdueSplit()
{
    QFETCH(bool, penalties);
    QFETCH(int, daysBefore);
    QFETCH(bool, overdue);
    test::ReportFolder f;
    const QDate D(2024, 5, 31);
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA"));
    test::insertInvoice(f.db, f.ctx(), 1, 1, D.addDays(-daysBefore), 40);
    test::insertInvoice(f.db, f.ctx(), 2, 1, D.addDays(1), 999); // after the date: not counted
    // The grace of 20 is kept even when penalties are switched off on the next line, so those rows
    // would fail if ZIPEN were still read.
    PenaltySettings s = penaltiesOn(20);
    s.PENAL = penalties;
    const QList<BalanceListRow> rows = ComputeBalanceList(f.db, f.ctx(), s, D, BalanceListMode::All);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].FR, overdue ? 4000 : 0);
    QCOMPARE(rows[0].FC, overdue ? 0 : 4000);
    QCOMPARE(rows[0].SOLD, 4000);
}

// One consumer for each sign of the balance: below zero, above zero and exactly zero. The settled
// one may appear only in the full list, since it is neither a debtor nor in advance. The lists
// come sorted by name, not in the order of insertion.
void TestStatements::balanceListModes()
{
    test::ReportFolder f;
    const QDate D(2024, 5, 31);
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "AVANS").rest(-12.5)); // only an advance
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "DATOR").rest(10));
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(3, "ACHITAT"));
    test::insertInvoice(f.db, f.ctx(), 1, 2, QDate(2024, 3, 31), 30.10);
    test::insertInvoice(f.db, f.ctx(), 2, 3, QDate(2024, 3, 31), 25);
    // DATOR owes 10 + 30.10 - 5 - 2.50 = 32.60. Both amounts of the receipt reduce the debt, while
    // the 1 leu of penalties paid does not.
    test::insertReceipt(f.db, f.ctx(), 1, 2, QDate(2024, 4, 10), 5, 2.5, 1);
    test::insertReceipt(f.db, f.ctx(), 2, 3, QDate(2024, 4, 10), 25);
    // Counting this receipt would turn the settled consumer into one with an advance of 25 lei and
    // put him into the wrong list.
    test::insertReceipt(f.db, f.ctx(), 3, 3, QDate(2024, 6, 10), 25); // after the date
    const PenaltySettings s = penaltiesOn();
    const auto names = [&](BalanceListMode mode) {
        QStringList out;
        for (const BalanceListRow& r : ComputeBalanceList(f.db, f.ctx(), s, D, mode))
            out << r.NUMEP + "=" + QString::number(r.SOLD);
        return out;
    };
    QCOMPARE(names(BalanceListMode::All), QStringList({"ACHITAT=0", "AVANS=-1250", "DATOR=3260"}));
    QCOMPARE(names(BalanceListMode::Debtors), QStringList({"DATOR=3260"}));
    QCOMPARE(names(BalanceListMode::Advances), QStringList({"AVANS=-1250"}));

    // The mode has to reach the workbook as well: it selects the rows and also the title, here the
    // one for advances.
    const QString path = ListaSolduri(f.db, f.ctx(), s, D, BalanceListMode::Advances);
    QVERIFY(!path.isEmpty());
    QCOMPARE(f.lastOpened(), path);
    const QList<QStringList> sheet = test::ssconvertRows(path);
    QVERIFY(test::sheetText(sheet).contains("AVANS"));
    QVERIFY(!test::sheetText(sheet).contains("DATOR"));
    QVERIFY(test::sheetText(sheet).contains("Lista plusurilor la data de 31.05.2024"));
    QCOMPARE(f.leftovers(), QStringList());
}

// The statement keeps a running balance over opening, invoices and receipts in date order, and its
// last line must meet the figure of the records window, which is calculated elsewhere. Without the
// 0.50 of penalties the amounts give 15.25 + 40.10 + 38.45 - 40.10 - 20 = 33.70.
void TestStatements::statementEndsOnRecordsBalance()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(7, "POPA ANA").rest(15.25));
    test::insertInvoice(f.db, f.ctx(), 1, 7, QDate(2024, 2, 29), 40.10);
    test::insertInvoice(f.db, f.ctx(), 2, 7, QDate(2024, 3, 31), 38.45);
    test::insertReceipt(f.db, f.ctx(), 1, 7, QDate(2024, 3, 31), 30, 10.10, 0.5);
    test::insertReceipt(f.db, f.ctx(), 2, 7, QDate(2024, 4, 15), 20, 0, 0, "B");

    StatementInput in;
    QVERIFY(LoadStatementInput(f.db, f.ctx(), 7, &in));
    const QList<StatementRow> rows = ComputeStatement(in);
    // Opening, two invoices and two receipts; the count is checked first because the lines below
    // index into the list.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.first().DOCJUS, QStringLiteral("L.R."));
    // The opening debt of 15.25 lei is entered in the CREDIT column.
    QCOMPARE(rows.first().CREDIT, 1525);
    // On 31 March the invoice comes before the receipt of that day.
    QCOMPARE(rows[2].DOCJUS, QStringLiteral("Fact.VA nr.2"));
    QCOMPARE(rows[3].DOCJUS, QStringLiteral("CHITANTA CH nr.1"));
    // A receipt of type B is worded as a payment followed by its series, where the plain type
    // reads CHITANTA.
    QCOMPARE(rows[4].DOCJUS, QStringLiteral("Plata cu CH nr.2"));

    consumers::RecordsData data;
    data.loadAll(f.db, f.ctx());
    const collections::BalanceFigures figures =
        data.balanceOf(&data.consumers().first(), penaltiesOn(), Clock::today(), Clock::today());
    // The statement counts in whole bani and the records window in lei, so the statement's figure
    // is converted before the comparison.
    QCOMPARE(fromBani(rows.last().SOLD), figures.balance);

    const QString path = SituatieFinanciara(f.db, f.ctx(), in, Clock::today());
    QVERIFY(!path.isEmpty());
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("POPA ANA"), qPrintable(all));
    QVERIFY(all.contains("la data de 30.06.2024"));
    QVERIFY(all.contains(QString::number(figures.balance, 'f', 2)));
    // The statement table stays in the temp folder; the entries are gone.
    QCOMPARE(QDir(f.ctx().tempFolder).entryList({"SitFin*.dbf"}).size(), 1);
    QCOMPARE(f.leftovers(), QStringList());
}

// Amounts are in bani. An expected text lists the invoices still open, then what is left of the
// opening balance, then the whole debt, which must equal opening plus invoices less payments in
// each case.
void TestStatements::walkDebts_data()
{
    QTest::addColumn<qint64>("rest");
    QTest::addColumn<qint64>("payments");
    QTest::addColumn<QList<qint64>>("totals"); // of invoices 1, 2, 3
    QTest::addColumn<QString>("expected");     // open invoices as NRF:unpaid, then |rest|owed
    const QList<qint64> hundreds{10000, 10000, 10000};
    QTest::newRow("nothing paid") << qint64(5000) << qint64(0) << hundreds
                                  << "1:10000 2:10000 3:10000|5000|35000";
    QTest::newRow("opening paid in part")
        << qint64(5000) << qint64(2000) << hundreds << "1:10000 2:10000 3:10000|3000|33000";
    // 17000 first clears the opening 5000, then invoice 1 with 10000; the remaining 2000 go to
    // invoice 2 and leave 8000 open.
    QTest::newRow("past opening and first invoice")
        << qint64(5000) << qint64(17000) << hundreds << "2:8000 3:10000|0|18000";
    // An invoice paid to the last ban disappears from the list and is not kept with a zero.
    QTest::newRow("exactly the first invoice")
        << qint64(0) << qint64(10000) << hundreds << "2:10000 3:10000|0|20000";
    // Paying more than the debt leaves no open lines, and the surplus of 5000 appears only as a
    // negative total.
    QTest::newRow("everything and more") << qint64(5000) << qint64(40000) << hundreds << "|0|-5000";
    // A negative opening balance works like a further payment: 5000 + 10000 cover invoice 1 and
    // half of invoice 2.
    QTest::newRow("advance as opening")
        << qint64(-5000) << qint64(10000) << hundreds << "2:5000 3:10000|0|15000";
    // The credit of 4000 lowers the total but neither opens a line nor reduces another one: the
    // open lines add up to 15000 while 11000 are owed.
    QTest::newRow("credit invoice") << qint64(0) << qint64(5000) << QList<qint64>{10000, -4000, 10000}
                                    << "1:5000 3:10000|0|11000";
}

void TestStatements::walkDebts()
{
    QFETCH(qint64, rest);
    QFETCH(qint64, payments);
    QFETCH(QList<qint64>, totals);
    QFETCH(QString, expected);
    const QList<WalkInvoice> invoices{{QDate(2024, 1, 31), "VA", 1, totals[0]},
                                      {QDate(2024, 2, 29), "VA", 2, totals[1]},
                                      {QDate(2024, 3, 31), "VA", 3, totals[2]}};
    // Default settings are used here, and the walk is expected to charge no penalties with them,
    // so the totals are pure principal.
    PenaltySettings off;
    const DebtWalk w = WalkDebts(off, PenaltyStop(), rest, payments, invoices, QDate(2024, 6, 30));
    QStringList open;
    // A line's text reads like VA nr.2 / 29.02.2024. The first section cuts off the date, the
    // second takes what follows nr., leaving the bare invoice number.
    for (const DebtLine& l : w.open)
        open << l.text.section(" / ", 0, 0).section("nr.", 1) + ":" + QString::number(l.unpaid);
    QCOMPARE(open.join(' ') + "|" + QString::number(w.restOpening) + "|" + QString::number(w.owed()),
             expected);
    // The opening balance has no document date of its own and is shown with the last day of the
    // month before the first invoice, even when nothing of it is left.
    QCOMPARE(w.opening.text, QStringLiteral("L.R. / 31.12.2023"));
    QCOMPARE(w.penalties, 0);
}

void TestStatements::detailedSituationWorkbook()
{
    test::ReportFolder f;
    // Paid beyond the opening balance and the first invoice: only the later invoices show.
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "IONESCU MARIA", 1, "AP1", 120).rest(20));
    test::insertInvoice(f.db, f.ctx(), 1, 1, QDate(2024, 3, 31), 50, 101);
    test::insertInvoice(f.db, f.ctx(), 2, 1, QDate(2024, 4, 30), 60, 102);
    test::insertInvoice(f.db, f.ctx(), 3, 1, QDate(2024, 5, 31), 70, 103);
    // The 90 lei go 20 to the opening balance, 50 to the first invoice and 20 to the second, which
    // leaves 40 of its 60.
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 5, 5), 90);
    const PenaltySettings s = penaltiesOn();
    const QString path = SituatieDetaliata(f.db, f.ctx(), s, 0, AnyLocality, Clock::today());
    QVERIFY(!path.isEmpty());
    QVERIFY(path.startsWith(f.ctx().programFolder + "/Rap"));
    const QList<QStringList> sheet = test::ssconvertRows(path);
    const QString all = test::sheetText(sheet);
    QVERIFY(all.contains("SITUATIE CONSUMATORI LA DATA DE 30.06.2024"));
    QVERIFY(!all.contains("VA nr.101"));
    // 60 of which 20 paid: due 30 May, penalty of May and June (2 months x 1 %) on 40 = 0.80.
    QCOMPARE(rowWith(sheet, 3, "VA nr.102 / 30.04.2024").mid(3, 3), QStringList({"60.00", "40.00", "0.80"}));
    // Due on 30 June, the very day of the report. The month of the due date already counts in
    // full, so 1 % of 70 is charged.
    QCOMPARE(rowWith(sheet, 3, "VA nr.103 / 31.05.2024").mid(3, 3), QStringList({"70.00", "70.00", "0.70"}));
    // Unlike a paid invoice, the opening balance keeps its line after it is settled, with nothing
    // left to pay.
    QCOMPARE(rowWith(sheet, 3, "L.R. / 29.02.2024").mid(3, 3), QStringList({"20.00", "0.00", "0.00"}));
    // 40 + 70 unpaid plus 0.80 + 0.70 of penalties.
    QCOMPARE(rowWith(sheet, 7, "Total de plata").value(7), QStringLiteral("111.50"));
}

// The inner folder matters: it makes each RapN.xls a directory with content, which can neither be
// written as a file nor removed by a simple delete. The report must then give up with an empty
// path and exactly one message, which callers can tell from success.
void TestStatements::detailedSituationWithoutAFreeName()
{
    test::ReportFolder f;
    // A folder in the way of every report name.
    for (int n = 1; n <= 99; ++n)
        QVERIFY(QDir().mkpath(f.ctx().programFolder + "/Rap" + QString::number(n) + ".xls/inside"));
    QCOMPARE(SituatieDetaliata(f.db, f.ctx(), penaltiesOn(), 0, AnyLocality, Clock::today()), QString());
    QCOMPARE(f.ui.messageTexts(), QStringList({"Nu pot scrie in " + f.ctx().programFolder + " !!"}));
    QCOMPARE(f.ui.messages().first().title, QStringLiteral("Situatie Consumatori"));
}

// This list works in whole lei, unlike the others in bani. The advance of 2.30 becomes -2, so
// rounding keeps the sign, and the consumer who paid within the grace gets no penalty.
void TestStatements::amountsToCollect()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ACHITAT"));
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "AVANS", 1, "AP2", 44).rest(-2.30));
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(3, "DATOR"));
    test::insertInvoice(f.db, f.ctx(), 1, 1, QDate(2024, 5, 31), 41.20);
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 6, 10), 41.20);
    test::insertInvoice(f.db, f.ctx(), 2, 3, QDate(2024, 3, 31), 12.50);
    // Loading and computing are separate steps here: the consumers are read first and the
    // calculation receives them with the date.
    const QList<CollectRow> rows =
        ComputeDeIncasat(penaltiesOn(), LoadSituationConsumers(f.db, f.ctx(), AnyLocality), Clock::today());
    QStringList got;
    for (const CollectRow& r : rows)
        got << r.NUMEP + "=" + QString::number(r.TOTAL) + "/" + QString::number(r.PENAL) + "/" +
                   QString::number(r.IDX1) + "/" + r.ADRESA;
    // DATOR: 12.50 due 30 April, April to June 3 % = 0.38, whole lei 0; owed 13 (12.5 up).
    QCOMPARE(got,
             QStringList({"ACHITAT=0/0/10/ALBA IULIA, STR. MARE 1", "AVANS=-2/0/44/ALBA IULIA, STR. MARE 2",
                          "DATOR=13/0/10/ALBA IULIA, STR. MARE 3"}));
    const QString path = ListaDeIncasat(f.db, f.ctx(), penaltiesOn(), AnyLocality, Clock::today());
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("ALBA IULIA, STR. MARE 2"), qPrintable(all));
    QVERIFY(all.contains("la data de 30.06.2024"));
    QCOMPARE(f.leftovers(), QStringList());
    // The text reading cannot tell a number from a string that looks like one. xlrd can, so the
    // cells are searched for -2 stored as a number; its position does not matter.
    const auto cells = test::xlrdCells(path);
    bool advance = false;
    for (const auto& row : cells)
        for (const test::XlrdCell& c : row)
            advance = advance || test::describe(c) == QStringLiteral("number:-2");
    QVERIFY(advance);
}

// The two orders must give opposite results. ZETA has rol 9 and ALFA rol 10, so the rol is
// compared by its numeric value; as plain text 10 would sort before 9.
void TestStatements::summaryOrderAndPenalties()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ZETA").rol("9"));
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "ALFA").rol("10"));
    test::insertInvoice(f.db, f.ctx(), 1, 1, QDate(2024, 1, 31), 100);
    test::insertInvoice(f.db, f.ctx(), 2, 2, QDate(2024, 4, 30), 10);
    test::insertReceipt(f.db, f.ctx(), 1, 2, QDate(2024, 5, 2), 4);
    const auto order = [&](SummaryOrder o) {
        QStringList out;
        for (const SummaryRow& r :
             ComputeSummary(f.db, f.ctx(), penaltiesOn(), AnyLocality, o, Clock::today()))
            out << r.NUMEP + "=" + QString::number(r.DATORIE) + "/" + QString::number(r.PENAL);
        return out;
    };
    // ZETA: 100 due 1 March, March to June 4 % = 4.00; ALFA: 6 due 30 May, 2 % = 0.12.
    QCOMPARE(order(SummaryOrder::Name), QStringList({"ALFA=600/12", "ZETA=10000/400"}));
    QCOMPARE(order(SummaryOrder::Rol), QStringList({"ZETA=10000/400", "ALFA=600/12"}));
    // The locality is the one the helper gives its consumers. Both remain after the filter, and
    // the heading names the chosen place.
    const QString path = SituatieSumara(f.db, f.ctx(), penaltiesOn(), QStringLiteral("ALBA IULIA"),
                                        SummaryOrder::Rol, Clock::today());
    const QString all = test::sheetText(test::ssconvertRows(path));
    QVERIFY2(all.contains("Localitatea: ALBA IULIA"), qPrintable(all));
    QVERIFY(all.contains("INDIVIDUAL") == false);
    QVERIFY(all.contains("PAUSAL"));
    QCOMPARE(f.leftovers(), QStringList());
}

// The 50 lei received clear the opening 30 and pay 20 of the invoice, so one line with 80 lei
// remains and the penalty is worked out on that remainder, not on the original 100.
void TestStatements::unpaidWithPenaltiesWorkbook()
{
    test::ReportFolder f;
    test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA").rest(30));
    test::insertInvoice(f.db, f.ctx(), 1, 1, QDate(2024, 4, 30), 100, 55);
    test::insertReceipt(f.db, f.ctx(), 1, 1, QDate(2024, 5, 10), 50);
    const QString path = ListaFacturiNeincasate(f.db, f.ctx(), penaltiesOn(), QDate(2024, 6, 30));
    const QList<QStringList> sheet = test::ssconvertRows(path);
    const QString all = test::sheetText(sheet);
    QVERIFY2(all.contains("la data de 30.06.2024"), qPrintable(all));
    QVERIFY(!all.contains("L.R.")); // the opening balance was paid first
    QVERIFY(all.contains("80.00")); // what is left of the invoice
    QVERIFY(all.contains("1.60"));  // due 30 May: May and June, 2 % of 80
    QCOMPARE(f.leftovers(), QStringList());
}

// The reports run against a recording user interface, so a core application without windows is
// enough.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
