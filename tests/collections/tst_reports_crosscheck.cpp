// One generated data folder (a few hundred consumers, two years of invoices and receipts) and
// every report that states a balance: for each consumer the balance list, the analytic
// balance, the summary situation, the financial statement and the records window must agree
// to the ban; the synthetic balance must close on the sum of the analytic rows; the sales
// journal's VAT must be the VAT of the invoices' lines under every tariff model.  Workbooks
// are read back by ssconvert with the formulas recomputed, or by xlrd; vodractl report must
// write what the program writes.

#include "../../bench/GenData.h"
#include "../documents/tst_exportxls_support.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "billing/InvoiceLines.h"
#include "collections/Registers.h"
#include "collections/Statements.h"
#include "common/LineAmounts.h"
#include "common/RecordingUi.h"
#include "consumers/Records.h"
#include "documents/Templates.h"

#include <QProcess>
#include <QTest>

using namespace vodra;
using namespace vodra::collections;

namespace {

const int Consumers = 240;
const int Months = 24;
// The generator's invoices fall on the last day of each month from January 2009.
const QDate First(2009, 1, 1);
const QDate Last(2010, 12, 31);
const QDate Today(2011, 2, 15);

qint64 bani(const QString& cell)
{
    return cell.isEmpty() ? 0 : toBani(cell.toDouble());
}

// NUMEP -> the bani of the given columns, from the data rows of an ssconvert reading (rows
// whose name column holds a consumer's name, so titles and the total row are left out).
QHash<QString, QList<qint64>> byName(const QList<QStringList>& rows, int nameCol, const QList<int>& cols)
{
    QHash<QString, QList<qint64>> out;
    for (const QStringList& r : rows) {
        const QString name = r.value(nameCol - 1);
        if (name.isEmpty() || !name.at(name.size() - 1).isDigit())
            continue;
        QList<qint64> values;
        for (int c : cols)
            values << bani(r.value(c - 1));
        out.insert(name, values);
    }
    return out;
}

} // namespace

class TestReportsCrossCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void balancesAgree();
    void syntheticClosesOnAnalytic();
    void journalVatIsLineVat_data();
    void journalVatIsLineVat();
    void commandLineWritesTheSameReport();

private:
    test::TempProgram m_program;
    store::Database m_db;
    RecordingUi m_ui;
    PenaltySettings m_penalties;
};

void TestReportsCrossCheck::initTestCase()
{
    Ui::setInstance(&m_ui);
    Clock::setFixed(QDateTime(Today, QTime(9, 0)));
    gen::Options options;
    options.reports = true;
    gen::generate(m_program.ctx().dataFolder, Consumers, Months, nullptr, options);
    WriteMissingTemplates(m_program.ctx());
    m_penalties.PENAL = true;
    m_penalties.ZIPEN = 30;
    m_penalties.PENPROC = 1;
}

void TestReportsCrossCheck::cleanupTestCase()
{
    Clock::setFixed(QDateTime());
    Ui::setInstance(nullptr);
    AppSettings::instance() = AppSettings();
}

void TestReportsCrossCheck::balancesAgree()
{
    const AppContext& ctx = m_program.ctx();
    consumers::RecordsData records;
    records.loadAll(m_db, ctx);
    QCOMPARE(records.consumers().size(), Consumers);

    // After the last invoice and receipt every report covers all rows, as the records window does.
    const QDate after(2011, 2, 1);
    const auto list = byName(
        test::ssconvertRows(ListaSolduri(m_db, ctx, m_penalties, after, BalanceListMode::All)), 3, {10});
    const auto analytic =
        byName(test::ssconvertRows(BalantaAnalitica(m_db, ctx, First.addYears(-1), after)), 2, {4, 5, 6, 7});
    const auto summary = byName(
        test::ssconvertRows(SituatieSumara(m_db, ctx, m_penalties, AnyLocality, SummaryOrder::Name, Today)),
        2, {12});
    QCOMPARE(list.size(), Consumers);
    QCOMPARE(analytic.size(), Consumers);
    QCOMPARE(summary.size(), Consumers);

    int advances = 0, debtors = 0, statementsRead = 0;
    for (const consumers::ConsumerRow& c : records.consumers()) {
        const qint64 window = toBani(records.balanceOf(&c, m_penalties, Today, Today).balance);
        advances += window < 0;
        debtors += window > 0;
        QCOMPARE(list.value(c.NUMEP).value(0), window);
        const QList<qint64> a = analytic.value(c.NUMEP);
        QCOMPARE(a.value(3), window); // the template's per-row closing
        QCOMPARE(a.value(0) + a.value(1) - a.value(2), window);
        QCOMPARE(summary.value(c.NUMEP).value(0), window);

        StatementInput in;
        QVERIFY(LoadStatementInput(m_db, ctx, c.IDOM, &in));
        const QList<StatementRow> rows = ComputeStatement(in);
        QCOMPARE(rows.isEmpty() ? 0 : rows.last().SOLD, window);
        // A few statements through the workbook: the last running balance as shown.
        if (c.IDOM % 97 == 1) {
            const QString path = SituatieFinanciara(m_db, ctx, in, Today);
            qint64 last = 0;
            for (const QStringList& r : test::ssconvertRows(path))
                if (r.size() >= 6 && !r.value(2).isEmpty() && !r.value(5).isEmpty())
                    last = bani(r.value(5));
            QCOMPARE(last, window);
            ++statementsRead;
        }
    }
    // The folder holds both kinds, so both signs were compared.
    QVERIFY(advances > 0);
    QVERIFY(debtors > 0);
    QVERIFY(statementsRead >= 2);
}

void TestReportsCrossCheck::syntheticClosesOnAnalytic()
{
    const AppContext& ctx = m_program.ctx();
    const QDate from(2010, 3, 1), to(2010, 8, 31);
    const auto analytic = byName(test::ssconvertRows(BalantaAnalitica(m_db, ctx, from, to)), 2, {4, 5, 6, 7});
    qint64 opening = 0, closing = 0, invoiced = 0, collected = 0;
    for (const QList<qint64>& a : analytic) {
        opening += a.value(0);
        invoiced += a.value(1);
        collected += a.value(2);
        closing += a.value(3);
    }
    const QList<QStringList> synthetic = test::ssconvertRows(BalantaSintetica(m_db, ctx, from, to));
    QCOMPARE(bani(test::csvCell(synthetic, 5, 3)), opening);
    QCOMPARE(bani(test::csvCell(synthetic, 6, 3)), invoiced);
    QCOMPARE(bani(test::csvCell(synthetic, 7, 3)), collected);
    QCOMPARE(bani(test::csvCell(synthetic, 10, 3)), closing);
    QVERIFY(bani(test::csvCell(synthetic, 9, 3)) > 0); // the cash register's other collections
}

void TestReportsCrossCheck::journalVatIsLineVat_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("sewage");
    QTest::newRow("FIX, per m3") << int(billing::TariffModel::Fix) << int(billing::SewageMode::PerMc);
    QTest::newRow("VARIABIL, fixed sewage")
        << int(billing::TariffModel::Variabil) << int(billing::SewageMode::Fixed);
    QTest::newRow("DUPAOM, per person")
        << int(billing::TariffModel::DupaOm) << int(billing::SewageMode::PerPerson);
    QTest::newRow("FIX, percent") << int(billing::TariffModel::Fix) << int(billing::SewageMode::Percent);
}

void TestReportsCrossCheck::journalVatIsLineVat()
{
    QFETCH(int, model);
    QFETCH(int, sewage);
    const AppContext& ctx = m_program.ctx();
    AppSettings& s = AppSettings::instance();
    s = AppSettings();
    s.CUTVA = true;
    s.TVA = "19";
    s.tariffModel = billing::TariffModel(model);
    s.sewageMode = billing::SewageMode(sewage);
    s.PROCVAL = 80;
    s.PRETUA = s.PRETUAJ = 5.67;
    s.PRAG1 = 5, s.PRAG2 = 10, s.PRAG3 = 20;
    s.PRET1 = 4.1, s.PRET2 = 5.2, s.PRET3 = 6.3, s.PRET4 = 7.4;
    s.OM1 = 3, s.OM2 = 4.5, s.OM3 = 6.75;
    s.PRETUC = 2.1;
    const QDate from(2010, 1, 1), to(2010, 6, 30);

    const auto cells = test::xlrdCells(JurnalVanzari(m_db, ctx, s, from, to));
    qint64 journalVat = 0, journalTotal = 0;
    int rows = 0;
    for (const auto& row : cells) {
        // Data rows carry the invoice number in C and the amounts in G, H, I.
        if (row.size() < 9 || row.at(2).type != QLatin1String("number") ||
            row.at(0).type != QLatin1String("number"))
            continue;
        ++rows;
        journalTotal += toBani(row.at(6).number);
        journalVat += toBani(row.at(8).number);
        QCOMPARE(toBani(row.at(6).number), toBani(row.at(7).number) + toBani(row.at(8).number));
    }
    const QList<billing::InvoiceRecord> invoices = billing::ReadInvoices(m_db, ctx, from, to);
    QCOMPARE(rows, int(invoices.size()));
    qint64 lineVat = 0, total = 0;
    const billing::LineSettings lines = billing::LineSettings::from(s);
    for (const billing::InvoiceRecord& inv : invoices) {
        lineVat +=
            billing::BuildInvoiceLines(inv, lines, billing::LineForm::Spreadsheet, VatRateFromPercent(19))
                .vat;
        total += toBani(inv.TOTAL);
    }
    QVERIFY(lineVat > 0);
    QCOMPARE(journalVat, lineVat);
    QCOMPARE(journalTotal, total);
}

void TestReportsCrossCheck::commandLineWritesTheSameReport()
{
    const AppContext& ctx = m_program.ctx();
    const QString out = m_program.root() + "/analitica.xls";
    QProcess p;
    p.start(VODRACTL, {"report", "analitica", ctx.dataFolder, "01.03.2010", "2010-08-31", out});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    const auto fromCtl = byName(test::ssconvertRows(out), 2, {4, 5, 6, 7});
    const auto inProcess =
        byName(test::ssconvertRows(BalantaAnalitica(m_db, ctx, QDate(2010, 3, 1), QDate(2010, 8, 31))), 2,
               {4, 5, 6, 7});
    QCOMPARE(fromCtl, inProcess);

    // Wrong use says so and writes nothing.
    const QList<QStringList> bad{{"report", "analitica", ctx.dataFolder, "01.03.2010", out + ".2"},
                                 {"report", "nosuch", ctx.dataFolder, out + ".3"},
                                 {"report", "solduri", ctx.dataFolder, "31.02.2010", out + ".4"},
                                 {"report", "solduri", m_program.root(), out + ".5"}};
    for (const QStringList& args : bad) {
        QProcess q;
        q.start(VODRACTL, args);
        QVERIFY(q.waitForFinished(60000));
        QVERIFY2(q.exitCode() != 0, qPrintable(args.join(' ')));
        QVERIFY(!QFileInfo::exists(args.last()));
    }
}

QTEST_GUILESS_MAIN(TestReportsCrossCheck)
#include "tst_reports_crosscheck.moc"
