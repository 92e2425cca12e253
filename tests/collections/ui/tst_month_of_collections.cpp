// A month of collections entered through the windows, day by day, with scripted answers:
// receipts of every kind (one on a back date, one deleted and entered again), a
// miscellaneous collection and cash-register entries.  At the end every balance of the
// records window is the opening balance + the invoices - the receipts to the ban, and the
// register's final balance is the sum of the cash movements.

#include "../../consumers/RecordsFixture.h"
#include "CollectionsUi.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/Receipts.h"
#include "collections/ui/TRegCasa.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "documents/Templates.h"

#include <QLabel>
#include <QTest>

using namespace vodra;
using vodra::test::ConsumerSpec;
using vodra::test::WhenModalShown;

class TestMonthOfCollections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void march();
};

void TestMonthOfCollections::march()
{
    RecordingUi ui;
    Ui::setInstance(&ui);
    AppSettings& s = AppSettings::instance();
    s.PENAL = true;
    s.ZIPEN = 15;
    s.PENPROC = 1;
    s.PENPE = 1; // per day: every day of the month changes the penalties
    s.PENALROUND = false;
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    WriteMissingTemplates(ctx);
    WriteSetting(ctx, "CONST", "MODCHIT2", "DA");
    WriteSetting(ctx, "CONST", "SERIEC", "VA");
    // ANA: two invoices.  BOGDAN SRL: only an opening balance.  CRISTI: one invoice and an
    // earlier advance.
    test::insertConsumer(db, ctx, ConsumerSpec(1, "ANA").cnp("2800229123459"));
    test::insertConsumer(db, ctx, ConsumerSpec(2, "BOGDAN SRL").cnp("12345678").rest(80.33));
    test::insertConsumer(db, ctx, ConsumerSpec(3, "CRISTI").rest(-10));
    test::insertInvoice(db, ctx, 1, 1, QDate(2024, 1, 31), 120.17);
    test::insertInvoice(db, ctx, 2, 1, QDate(2024, 2, 29), 130.01);
    test::insertInvoice(db, ctx, 3, 3, QDate(2024, 2, 29), 50.5);

    TEvidente records(program.ctx(), db);
    TRegCasa cash(program.ctx(), db);
    const auto day = [](int d) { Clock::setFixed(QDateTime(QDate(2024, 3, d), QTime(10, 0))); };
    qint64 paidTotal[4] = {};
    const auto pay = [&](qint64 who, const QString& name, const test::Typed& t) {
        QVERIFY(records.OpenLists());
        test::select(records, name);
        WhenModalShown type(test::typeReceipt(t));
        records.AddChitB->click();
        QVERIFY(type.fired());
        paidTotal[who] += collections::BaniFromText(t.amount);
        records.CloseLists();
    };
    const auto cashEntry = [&](bool income, const test::Entry& e) {
        cash.OpenView();
        WhenModalShown type(test::typeEntry(e));
        (income ? cash.PlataBut1 : cash.PlataBut2)->click();
        QVERIFY(type.fired());
        cash.CloseView();
    };

    day(4);
    pay(1, "ANA", {0, QString(), QString(), QDate(), QString(), "100.07"});
    day(8);
    pay(2, "BOGDAN SRL", {1, "OP", "5521", QDate(), QString(), "50"});
    day(11);
    pay(3, "CRISTI", {2, QString(), QString(), QDate(), QString(), "33.33"});
    day(15);
    cashEntry(false, {"DISPOZITIE PLATA", "DP", "1", "Materiale", "25.40", QDate()});
    QVERIFY(records.OpenLists());
    test::select(records, "ANA");
    {
        WhenModalShown misc(test::typeEntry({"CHITANTA", QString(), QString(), "Taxa aviz", "40", QDate()}));
        records.AddChitDB->click();
        QVERIFY(misc.fired());
    }
    records.CloseLists();
    day(20);
    // Typed on the 20th for a payment taken on the 18th.
    pay(1, "ANA", {0, QString(), QString(), QDate(2024, 3, 18), "ANA POP", "60.5"});
    day(25);
    // CRISTI's card payment was entered wrongly: deleted and entered again.
    QVERIFY(records.OpenLists());
    test::select(records, "CRISTI");
    ui.queueReply(ResDa);
    records.DelChitB->click();
    records.CloseLists();
    paidTotal[3] = 0;
    pay(3, "CRISTI", {2, QString(), QString(), QDate(), QString(), "43.33"});
    day(28);
    pay(2, "BOGDAN SRL", {0, QString(), QString(), QDate(), QString(), "45.01"});
    cashEntry(true, {"DEPUNERE", "D", "3", "Numerar", "12", QDate()});
    QVERIFY2(ui.messages().size() == 1, qPrintable(ui.messageTexts().join('|'))); // the deletion's question

    // Every receipt's parts add up to what was paid; the balance leaves the penalty parts.
    day(31);
    const qint64 invoices[4] = {0, 12017 + 13001, 0, 5050};
    const qint64 rest[4] = {0, 0, 8033, -1000};
    QVERIFY(records.OpenLists());
    for (qint64 who = 1; who <= 3; ++who) {
        const store::Query q = db.query("SELECT SUM(PENAL) AS P, SUM(SUMA) AS S, SUM(RESTANTA) AS R FROM " +
                                            store::quoted(ctx.chitantePath()) + " WHERE IDOM = ?",
                                        {who});
        const qint64 penal = collections::toBani(q.decimal("P"));
        const qint64 parts =
            penal + collections::toBani(q.decimal("S")) + collections::toBani(q.decimal("R"));
        QCOMPARE(parts, paidTotal[who]);
        for (int r = 0; r < records.ConsumerModel->rowCount(); ++r) {
            if (records.ConsumerModel->consumerAt(r)->IDOM == who)
                records.SMDBGrid1->setCurrentIndex(records.ConsumerModel->index(r, 0));
        }
        const qint64 expected = rest[who] + invoices[who] - (paidTotal[who] - penal);
        QCOMPARE(collections::toBani(records.figures().balance), expected);
    }
    // ANA paid late: some of her payments went to penalties.
    QVERIFY(db.query("SELECT SUM(PENAL) AS P FROM " + store::quoted(ctx.chitantePath()) + " WHERE IDOM = 1")
                .decimal("P") > 0);
    records.CloseLists();

    // Cash: ANA's two receipts, BOGDAN's receipt of the 28th, the miscellaneous 40 and the
    // deposit of 12, less the payment of 25.40.  The order and the card payments are no cash.
    cash.OpenView();
    cash.DataInc->setDate(QDate(2024, 3, 1));
    cash.DataSf->setDate(QDate(2024, 3, 31));
    const qint64 expectedCash = 10007 + 6050 + 4501 + 4000 + 1200 - 2540;
    QCOMPARE(cash.SoldPL->text(), QString(" Sold precedent: 0.00"));
    QCOMPARE(cash.SoldFL->text(), " Sold final: " + collections::BaniText(expectedCash));
    QCOMPARE(cash.Model->rowCount(), 6);
    cash.CloseView();

    Ui::setInstance(nullptr);
    Clock::setFixed(QDateTime());
}

QTEST_MAIN(TestMonthOfCollections)
#include "tst_month_of_collections.moc"
