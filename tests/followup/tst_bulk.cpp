// Acts for every debtor at once: who qualifies, the numbering and the counter, the amounts
// against what a single act freezes, the second run of a day, the document, and a run that
// fails leaving no act behind.

#include "../../bench/GenData.h"

#include "../consumers/RecordsFixture.h"
#include "FolderFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "documents/Templates.h"
#include "followup/BulkNotices.h"
#include "store/StoreError.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace vodra;
using followup::BulkCandidate;
using followup::BulkCriteria;
using test::ConsumerSpec;

namespace {

// Both the fixture's clock and the date of the acts. Counted to this day, the invoices of fill are
// 96 days old (10 January), 36 (10 March) and 14 (1 April), and the expected names depend on those
// ages.
const QDate Today(2024, 4, 15);

// ZIPEN serves twice: it goes into the balance with the other penalty settings, and singleAct
// passes it to FreezeDebt as the number of days until an invoice is due.
collections::PenaltySettings penalties()
{
    collections::PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = 30;
    s.PENPROC = 1;
    return s;
}

// One consumer per way of falling inside or outside the thresholds of the main case
// (at least 50 lei owed, the oldest unpaid invoice at least 60 days old).
void fill(store::Database& db, const AppContext& ctx)
{
    test::createTables(db, ctx);
    const QDate jan(2024, 1, 10), mar(2024, 3, 10), apr(2024, 4, 1);
    test::insertConsumer(db, ctx, ConsumerSpec(1, "PAID UP"));
    // The two numbers are the invoice's own and then the consumer's, which part from each other
    // from invoice 5 on; receipts take them in the same order.
    test::insertInvoice(db, ctx, 1, 1, jan, 100);
    test::insertReceipt(db, ctx, 1, 1, QDate(2024, 1, 20), 100);
    test::insertConsumer(db, ctx, ConsumerSpec(2, "SMALL DEBT"));
    test::insertInvoice(db, ctx, 2, 2, jan, 30);
    test::insertConsumer(db, ctx, ConsumerSpec(3, "RECENT DEBT"));
    test::insertInvoice(db, ctx, 3, 3, apr, 200);
    test::insertConsumer(db, ctx, ConsumerSpec(4, "OLD DEBT").contract("C4"));
    test::insertInvoice(db, ctx, 4, 4, jan, 100);
    test::insertInvoice(db, ctx, 5, 4, mar, 100);
    // Of 200 invoiced, 100 is paid, and the rest is laid to the newest invoice. The oldest unpaid
    // one is therefore March, 36 days old, and the 60-day threshold leaves this consumer out
    // although the debt is above 50.
    test::insertConsumer(db, ctx, ConsumerSpec(5, "OLD PAID NEW UNPAID"));
    test::insertInvoice(db, ctx, 6, 5, jan, 100);
    test::insertInvoice(db, ctx, 7, 5, mar, 100);
    test::insertReceipt(db, ctx, 2, 5, QDate(2024, 2, 1), 100);
    // Owes 500 without any invoice, so there is no date to measure an age from; such a debt passes
    // every age threshold.
    test::insertConsumer(db, ctx, ConsumerSpec(6, "OPENING BALANCE").rest(500));
    // A negative balance is credit, so this consumer stays out even when both thresholds are zero.
    test::insertConsumer(db, ctx, ConsumerSpec(7, "ADVANCE").rest(-50));
    test::insertConsumer(db, ctx, ConsumerSpec(8, "OTHER PLACE").loc("SEBES"));
    test::insertInvoice(db, ctx, 8, 8, jan, 300);
}

// Keeps the order of the list, so comparing the names also checks the sorting.
QStringList namesOf(const QList<BulkCandidate>& list)
{
    QStringList out;
    for (const BulkCandidate& c : list)
        out.append(c.consumer.NUMEP);
    return out;
}

// TIPACT is left at the struct's default, which the issuing test shows to be the notice; summons
// runs have to set it themselves.
BulkCriteria criteria(const QString& loc = {}, double minDebt = 50, int minAge = 60)
{
    BulkCriteria c;
    c.UDATA = Today;
    c.LOC = loc;
    c.minDebt = minDebt;
    c.minAgeDays = minAge;
    return c;
}

// Goes through LoadActs, so the acts are read as the program reads them. DISTINCT matters because
// LoadActs returns all acts of a consumer: without it, someone with two acts would be listed twice
// over. The result is ordered by consumer id, not by name or number.
QList<followup::ActRow> allActs(store::Database& db, const AppContext& ctx)
{
    QList<followup::ActRow> out;
    const store::Query q =
        db.query("SELECT DISTINCT IDOM FROM " + store::quoted(ctx.tablePath("Urmarire")) + " ORDER BY IDOM");
    for (const QVariantList& r : q.rows())
        out += followup::LoadActs(db, ctx, r.at(0).toLongLong());
    return out;
}

// What one act added for this consumer would freeze today, through the table loaders
// rather than the records window's lists.
followup::FrozenDebt singleAct(store::Database& db, const AppContext& ctx,
                               const collections::PenaltySettings& s, qint64 IDOM, const QDate& today)
{
    // An independent route to the same figures: ledger, balance and freeze for one consumer at a
    // time. The bulk run has to agree with it to the ban, so the tests need no table of expected
    // amounts.
    const collections::ConsumerLedger l = collections::LoadConsumerLedger(db, ctx, IDOM);
    const collections::BalanceFigures f =
        collections::ComputeBalance(s, l.stop, l.REST, l.invoices, l.collected, today, today);
    return followup::FreezeDebt(f.restDePlata, f.penalitati, l.invoices, s.ZIPEN);
}

} // namespace

// Each test fills its own folder, because init opens one without tables. The tests then follow the
// same path: ProposeBulk yields the candidates, the chosen flags may be changed, and IssueBulk
// turns the list into acts, counters, one log entry and one document.
class TestBulk : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void qualifying_data();
    void qualifying();
    void issueAndSecondRun();
    void generatedFolder();
    void failedRunLeavesNothing();
};

void TestBulk::init()
{
    // Tables::None leaves the creation of the tables to fill and to generatedFolder, which makes
    // its tables only after the generator has written its data.
    openFolder(QDateTime(Today, QTime(9, 0)), Tables::None);
}

void TestBulk::cleanup()
{
    closeFolder();
}

void TestBulk::qualifying_data()
{
    QTest::addColumn<QString>("loc");
    QTest::addColumn<double>("minDebt");
    QTest::addColumn<int>("minAge");
    QTest::addColumn<QStringList>("names");
    // The ids behind these names are 4, 6 and 8. Paid up, small, recent and advance fail on the
    // amount or the age, and consumer 5 on the age of its March invoice.
    QTest::newRow("50 lei, 60 days, every locality")
        << "" << 50.0 << 60 << QStringList{"OLD DEBT", "OPENING BALANCE", "OTHER PLACE"};
    QTest::newRow("one locality") << "alba iulia" << 50.0 << 60 << QStringList{"OLD DEBT", "OPENING BALANCE"};
    // Six of the eight consumers remain. A minimum of 0 still requires a debt above zero, so the
    // paid-up consumer and the one with an advance are missing.
    QTest::newRow("no thresholds: every debtor")
        << "" << 0.0 << 0 << QStringList{"OLD DEBT",    "OLD PAID NEW UNPAID", "OPENING BALANCE",
                                         "OTHER PLACE", "RECENT DEBT",         "SMALL DEBT"};
    // OLD DEBT has 200 in invoices and 4 in penalties. The limit is inclusive, so 204.00 keeps it
    // and the next row's 204.01 drops it; RECENT DEBT, at 200 and not yet due, is below both.
    QTest::newRow("minimum debt counts the penalties")
        << "" << 204.0 << 0 << QStringList{"OLD DEBT", "OPENING BALANCE", "OTHER PLACE"};
    QTest::newRow("minimum debt above the total")
        << "" << 204.01 << 0 << QStringList{"OPENING BALANCE", "OTHER PLACE"};
    // From 10 January to 15 April is 96 days, and the age limit is inclusive too. At 97 in the
    // next row only the debt without an invoice is left.
    QTest::newRow("age of exactly the oldest unpaid invoice")
        << "" << 0.0 << 96 << QStringList{"OLD DEBT", "OPENING BALANCE", "OTHER PLACE", "SMALL DEBT"};
    QTest::newRow("older than every invoice") << "" << 0.0 << 97 << QStringList{"OPENING BALANCE"};
}

void TestBulk::qualifying()
{
    QFETCH(QString, loc);
    QFETCH(double, minDebt);
    QFETCH(int, minAge);
    QFETCH(QStringList, names);
    fill(*m_db, m_program->ctx());
    const QList<BulkCandidate> list =
        followup::ProposeBulk(*m_db, m_program->ctx(), penalties(), criteria(loc, minDebt, minAge), Today);
    QCOMPARE(namesOf(list), names);
}

void TestBulk::issueAndSecondRun()
{
    const AppContext& ctx = m_program->ctx();
    fill(*m_db, ctx);
    QCOMPARE(WriteMissingTemplates(ctx), QStringList());
    // Known starting values, different for the two counters, so that a mix-up between act number
    // and row id would show.
    WriteCounter(ctx, followup::NoticeType(), "41");
    WriteCounter(ctx, "IDURM", "7");
    const collections::PenaltySettings s = penalties();

    QList<BulkCandidate> list = followup::ProposeBulk(*m_db, ctx, s, criteria({}, 0, 0), Today);
    QCOMPARE(list.size(), 6);
    // The operator unticks two.
    for (BulkCandidate& c : list)
        if (c.consumer.NUMEP == "SMALL DEBT" || c.consumer.NUMEP == "RECENT DEBT")
            c.chosen = false;
    // The whole list is passed, unticked entries included; IssueBulk skips those itself, and they
    // use up no number.
    const followup::BulkResult r = followup::IssueBulk(*m_db, ctx, list, criteria({}, 0, 0), Today);
    QCOMPARE(r.count, 4);
    QCOMPARE(r.firstNumber, qint64(41));
    QCOMPARE(r.lastNumber, qint64(44));
    // Both counters end one past the last value used: 44 + 1 and 10 + 1.
    QCOMPARE(ReadCounter(ctx, followup::NoticeType()), QString("45"));
    QCOMPARE(ReadCounter(ctx, "IDURM"), QString("11"));

    // These come back by consumer id, while numbers were given by name. The comparisons below line
    // up only because the four ids, 4, 5, 6 and 8, rise in the same order as the names.
    const QList<followup::ActRow> acts = allActs(*m_db, ctx);
    QStringList names, numbers;
    QList<qint64> ids;
    for (const followup::ActRow& a : acts) {
        names << a.NUMEP;
        numbers << a.UNR;
        ids << a.IDURM;
        QCOMPARE(a.TIPACT, followup::NoticeType());
        QCOMPARE(a.UDATA, Today);
        // Recomputed after the run, which is sound because issuing acts leaves invoices and
        // receipts as they were.
        const followup::FrozenDebt single = singleAct(*m_db, ctx, s, a.IDOM, Today);
        QCOMPARE((QList<qint64>{a.REST, a.DEBIT, a.PENAL, a.TOTAL}),
                 (QList<qint64>{single.REST, single.DEBIT, single.PENAL, single.TOTAL}));
        QCOMPARE(a.TERMEN, single.TERMEN);
    }
    // In the order of the list: by name.
    QCOMPARE(names, (QStringList{"OLD DEBT", "OLD PAID NEW UNPAID", "OPENING BALANCE", "OTHER PLACE"}));
    QCOMPARE(numbers, (QStringList{"41", "42", "43", "44"}));
    QCOMPARE(ids, (QList<qint64>{7, 8, 9, 10}));
    QCOMPARE(acts.at(0).CONNR, QString("C4"));
    QCOMPARE(acts.at(3).LOC, QString("SEBES"));

    qint64 total = 0;
    for (const followup::ActRow& a : acts)
        total += a.TOTAL;
    // The run leaves a single log entry with the count, the number range and the sum of the
    // totals, not one entry per act.
    QCOMPARE(test::logTexts(*m_db, ctx),
             QStringList{followup::BulkLogText(followup::NoticeType(), 4, 41, 44, total)});

    // One document, one act per page, every placeholder filled, opened once.
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).size(), 1);
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).first().path, r.document);
    const QByteArray rtf = test::fileBytes(r.document);
    // Page breaks stand between acts, so four acts have three. The blank after the word keeps
    // longer control words that begin the same way out of the count, and a single paper width
    // shows that the document header was not repeated for each act.
    QCOMPARE(rtf.count("\\page "), 3);
    QCOMPARE(rtf.count("\\paperw"), 1);
    static const QRegularExpression placeholder("\\[[A-Za-z0-9]+\\]");
    QVERIFY(!QString::fromLatin1(rtf).contains(placeholder));
    int rc = 0;
    const QString text = test::unrtfText(r.document, &rc).simplified();
    QCOMPARE(rc, 0);
    QCOMPARE(text.count("INSTIINTARE DE PLATA"), 4);
    for (const followup::ActRow& a : acts) {
        // A heading count alone would also pass if one act were printed four times, so each name
        // and total is looked for.
        QVERIFY2(text.contains(a.NUMEP), qPrintable(a.NUMEP));
        QVERIFY2(text.contains(followup::MoneyText(a.TOTAL) + " lei"), qPrintable(a.NUMEP));
    }

    // The same day again: only those without a notice in the last 30 days.
    QCOMPARE(namesOf(followup::ProposeBulk(*m_db, ctx, s, criteria({}, 0, 0), Today)),
             (QStringList{"RECENT DEBT", "SMALL DEBT"}));
    // includeRecent lifts the 30-day rule, and the four consumers who already have a notice from
    // today return to the list.
    BulkCriteria all = criteria({}, 0, 0);
    all.includeRecent = true;
    QCOMPARE(followup::ProposeBulk(*m_db, ctx, s, all, Today).size(), 6);
    // A summons run is not held back by notices.
    BulkCriteria summons = criteria({}, 0, 0);
    summons.TIPACT = followup::SummonsType();
    QCOMPARE(followup::ProposeBulk(*m_db, ctx, s, summons, Today).size(), 6);
    // A notice dated 31 days before no longer counts; one of 30 days still does.
    m_db->exec("UPDATE " + store::quoted(ctx.tablePath("Urmarire")) + " SET UDATA = ? WHERE IDOM = 4",
               {Today.addDays(-31)});
    m_db->exec("UPDATE " + store::quoted(ctx.tablePath("Urmarire")) + " SET UDATA = ? WHERE IDOM = 5",
               {Today.addDays(-30)});
    // Consumers 6 and 8 still have notices dated today and stay out along with consumer 5; only
    // consumer 4 comes back.
    QCOMPARE(namesOf(followup::ProposeBulk(*m_db, ctx, s, criteria({}, 0, 0), Today)),
             (QStringList{"OLD DEBT", "RECENT DEBT", "SMALL DEBT"}));
}

void TestBulk::generatedFolder()
{
    const AppContext& ctx = m_program->ctx();
    gen::generate(ctx.dataFolder, 240, 24);
    test::createTables(*m_db, ctx);
    QCOMPARE(WriteMissingTemplates(ctx), QStringList());
    const QDate today(2011, 2, 15);
    // init fixed the clock in 2024; it has to be moved to the period of the generated data before
    // anything is proposed or issued.
    Clock::setFixed(QDateTime(today, QTime(9, 0)));
    const collections::PenaltySettings s = penalties();
    BulkCriteria c;
    c.TIPACT = followup::SummonsType();
    c.UDATA = today;
    c.minDebt = 150;
    c.minAgeDays = 120;

    // Who should get an act, judged consumer by consumer as a single act would be.
    QList<qint64> expected;
    for (int id = 1; id <= 240; ++id) {
        const followup::FrozenDebt d = singleAct(*m_db, ctx, s, id, today);
        // The same rule as the criteria above, written out by hand: 15000 bani is the 150 lei of
        // minDebt, so the two have to be changed together. A debt without an unpaid invoice has no
        // valid date and counts as old enough.
        if (d.TOTAL > 0 && d.TOTAL >= 15000 &&
            (!d.oldestUnpaid.isValid() || d.oldestUnpaid.daysTo(today) >= c.minAgeDays))
            expected.append(id);
    }
    // The thresholds leave some consumers out and take many.
    QVERIFY2(expected.size() > 10 && expected.size() < 240, qPrintable(QString::number(expected.size())));

    const QList<BulkCandidate> list = followup::ProposeBulk(*m_db, ctx, s, c, today);
    QList<qint64> proposed;
    for (const BulkCandidate& b : list)
        proposed.append(b.consumer.IDOM);
    // The proposal is sorted by name, while expected was built in rising id order, so the ids are
    // sorted before the two are compared.
    std::sort(proposed.begin(), proposed.end());
    QCOMPARE(proposed, expected);

    const followup::BulkResult r = followup::IssueBulk(*m_db, ctx, list, c, today);
    QCOMPARE(r.count, int(expected.size()));
    // No counter is written in this test, and numbering starts at 1; after N acts the counter
    // therefore reads N + 1.
    QCOMPARE(r.firstNumber, qint64(1));
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString::number(expected.size() + 1));
    // allActs goes by id and the list by name, so the numbers are looked up per consumer to
    // compare them in list order.
    QHash<qint64, QString> numberOf;
    for (const followup::ActRow& a : allActs(*m_db, ctx)) {
        numberOf.insert(a.IDOM, a.UNR);
        const followup::FrozenDebt single = singleAct(*m_db, ctx, s, a.IDOM, today);
        QCOMPARE((QList<qint64>{a.REST, a.DEBIT, a.PENAL, a.TOTAL}),
                 (QList<qint64>{single.REST, single.DEBIT, single.PENAL, single.TOTAL}));
        QCOMPARE(a.TERMEN, single.TERMEN);
    }
    QCOMPARE(numberOf.size(), expected.size());
    // Numbers follow the list's order without a gap.
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(numberOf.value(list.at(i).consumer.IDOM), QString::number(i + 1));
    // Everyone who met the criteria now has a summons dated today, so the recent-act rule empties
    // the list; it holds for summonses as it does for notices.
    QVERIFY(followup::ProposeBulk(*m_db, ctx, s, c, today).isEmpty());
}

void TestBulk::failedRunLeavesNothing()
{
    const AppContext& ctx = m_program->ctx();
    fill(*m_db, ctx);
    // Owed with its penalties, this debt no longer fits the act's amount column.
    test::insertConsumer(*m_db, ctx, ConsumerSpec(9, "TOO MUCH").rest(9999999.99));
    QCOMPARE(WriteMissingTemplates(ctx), QStringList());
    WriteCounter(ctx, followup::NoticeType(), "41");
    WriteCounter(ctx, "IDURM", "7");
    // The oversized debt sorts last by name, so three acts that would fit come before the one that
    // fails, and the checks below show that none of them is kept.
    const QList<BulkCandidate> list = followup::ProposeBulk(*m_db, ctx, penalties(), criteria(), Today);
    QCOMPARE(namesOf(list), (QStringList{"OLD DEBT", "OPENING BALANCE", "OTHER PLACE", "TOO MUCH"}));

    // The failure has to reach the caller as a StoreError; a run that swallowed it and returned a
    // smaller count would fail here.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, followup::IssueBulk(*m_db, ctx, list, criteria(), Today));
    QCOMPARE(test::countRows(*m_db, ctx.tablePath("Urmarire")), qint64(0));
    QCOMPARE(test::logTexts(*m_db, ctx), QStringList());
    // The counters have to go back together with the acts, or the next run would leave a gap in
    // the numbers.
    QCOMPARE(ReadCounter(ctx, followup::NoticeType()), QString("41"));
    QCOMPARE(ReadCounter(ctx, "IDURM"), QString("7"));
    QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());
    // No half-made document may be left in the temporary folder, and none may have been opened.
    QCOMPARE(QDir(ctx.tempFolder).entryList(QDir::Files), QStringList());
    // The progress display has to be closed on the way out of the exception as well, not only
    // after a successful run.
    QVERIFY(!m_ui.progressShown());
}

QTEST_MAIN(TestBulk)
#include "tst_bulk.moc"
