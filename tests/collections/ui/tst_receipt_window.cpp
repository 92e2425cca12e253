// Receipts through the windows: the dialog's kinds, checks and memory, and the records
// window's "Adauga Incasare", "Sterge incasarea", "Listeaza chitanta" and "Incasari diverse".

#include "../../consumers/RecordsFixture.h"
#include "CollectionsUi.h"
#include "FolderFixture.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/Receipts.h"
#include "collections/ui/TAddChit.h"
#include "collections/ui/TAddPlata.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "common/ui/TNumericF.h"
#include "consumers/ui/TEvidente.h"
#include "documents/Templates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vodra;
using vodra::test::ConsumerSpec;
using vodra::test::select;
using vodra::test::typeReceipt;
using vodra::test::WhenModalShown;

namespace {

// ION POPESCU: invoices of 100 on 10 January and 10 February, a receipt of 40 + 10 + 5 on
// 20 February (balance 150).  MARIN DAN: nothing.
void fill(store::Database& db, const AppContext& ctx)
{
    test::createTables(db, ctx);
    // The ids 1 and 3 are used directly in the queries and expected values below. MARIN DAN has no
    // invoices, so whatever he pays is an advance.
    test::insertConsumer(db, ctx, ConsumerSpec(1, "ION POPESCU").rol("10").cnp("1800101221144"));
    test::insertConsumer(db, ctx, ConsumerSpec(3, "MARIN DAN").rol("100"));
    test::insertInvoice(db, ctx, 1, 1, QDate(2024, 1, 10), 100);
    test::insertInvoice(db, ctx, 2, 1, QDate(2024, 2, 10), 100);
    // The last part, 5, is penalty and does not reduce the debt: 200 - (40 + 10) = 150. This is
    // why the window shows 50.00 received while the printed receipt and the log give 55.
    test::insertReceipt(db, ctx, 1, 1, QDate(2024, 2, 20), 40, 10, 5);
}

// The least that the dialog tests need: the name, which is offered as the payer. The consumer's id
// is passed to Show() separately.
collections::ReceiptConsumer someone()
{
    collections::ReceiptConsumer c;
    c.NUMEP = "ION POPESCU";
    return c;
}

} // namespace

// Some tests run TAddChit alone, to check its presets and refusals; the others go through the
// buttons of TEvidente and then check the stored rows, the counters and the log. Qt Test runs
// init() before each data row too, so the rows of one table do not affect each other.
class TestReceiptWindow : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void kindsFillSeriesAndNumber();
    void checks_data();
    void checks();
    void duplicateRefusedBeforeWriting();
    void cancelChangesNothing();
    void addReceipt_data();
    void addReceipt();
    void cardPaymentPrinted();
    void deleteReceipt();
    void printSelected();
    void miscCollection();
};

void TestReceiptWindow::init()
{
    // The penalty figures expected in addReceipt_data() hold only with these settings.
    test::usePenaltiesOfOnePercent();
    // The fixed day is the preset receipt date, the date in the log texts and the day for which
    // the window's figures are computed.
    openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0)), Tables::None);
    fill(*m_db, m_program->ctx());
    // Receipts are printed from templates, so the printing tests need them in the folder.
    WriteMissingTemplates(m_program->ctx());
    WriteSetting(m_program->ctx(), "CONST", "MODCHIT2", "DA");
}

void TestReceiptWindow::cleanup()
{
    closeFolder();
}

void TestReceiptWindow::kindsFillSeriesAndNumber()
{
    const AppContext& ctx = m_program->ctx();
    // Each kind has its own source of presets: CHITANTA takes SERIEC and NRC, the card takes a
    // fixed series and NRB. The counters differ, 41 and 7, so a mix-up would show.
    WriteSetting(ctx, "CONST", "SERIEC", "VA");
    WriteCounter(ctx, "NRC", "41");
    WriteCounter(ctx, "NRB", "7");
    WriteSetting(ctx, "CONST", "AUTOLIST", "DA");
    TAddChit d(m_program->ctx(), *m_db);
    QCOMPARE(d.windowTitle(), QString("Chitanta"));
    QCOMPARE(d.Header->text(), QString("Incasare noua"));
    bool seen = false;
    WhenModalShown check([&](QWidget*) {
        QCOMPARE(d.ModIncCB->currentText(), QString("CHITANTA"));
        QCOMPARE(d.SerieE->text(), QString("VA"));
        QCOMPARE(d.NrE->text(), QString("41"));
        QCOMPARE(d.DataE->date(), QDate(2024, 4, 15));
        QCOMPARE(d.PlatitorE->text(), QString("ION POPESCU"));
        QVERIFY(d.ListCB->isVisible());
        QVERIFY(d.ListCB->isChecked());
        // Changing the kind replaces the series and the number at once. The second kind has no
        // counter of its own here: the series is emptied, the number is 0 and the print box
        // disappears.
        d.ModIncCB->setCurrentIndex(1);
        QCOMPARE(d.SerieE->text(), QString());
        QCOMPARE(d.NrE->text(), QString("0"));
        QVERIFY(!d.ListCB->isVisible());
        d.ModIncCB->setCurrentIndex(2);
        QCOMPARE(d.SerieE->text(), QString("CARD BANCAR"));
        // The card series is fixed text. typeReceipt() leaves a read-only series alone for this
        // reason.
        QVERIFY(d.SerieE->isReadOnly());
        QCOMPARE(d.NrE->text(), QString("7"));
        // A failed QCOMPARE returns only from the lambda, so this flag, set last, shows that every
        // check above was reached and passed.
        seen = true;
    });
    // Nothing presses the save button, so Show() must report that there is no receipt.
    QVERIFY(!d.Show(1, someone()));
    QVERIFY(seen);
    // The kind list stays on the last kind used.
    WhenModalShown again([&](QWidget*) { QCOMPARE(d.ModIncCB->currentText(), QString("CARD BANCAR")); });
    d.Show(1, someone());
    QVERIFY(again.fired());
}

void TestReceiptWindow::checks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("payer");
    QTest::addColumn<QString>("amount");
    // An empty problem means that the input is accepted; otherwise the balloon must have this text
    // and point to the control named in the last column.
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("field");

    // Blanks alone count as a missing series. In the refused rows for a receipt only one field is
    // wrong, so the message can come from that check alone.
    QTest::newRow("no series") << 0 << "  "
                               << "5"
                               << "ION"
                               << "10"
                               << "Nu ati scris Seria chitantei!"
                               << "SerieE";
    QTest::newRow("number 0") << 0 << "A"
                              << "0"
                              << "ION"
                              << "10"
                              << "Nu ati scris Numarul chitantei!"
                              << "NrE";
    QTest::newRow("no payer") << 0 << "A"
                              << "5"
                              << "   "
                              << "10"
                              << "Nu ati scris Platitorul!"
                              << "PlatitorE";
    QTest::newRow("no amount") << 0 << "A"
                               << "5"
                               << "ION"
                               << "0"
                               << "Suma incorecta!"
                               << "SumaE";
    // The series is empty but not null, so typeReceipt() does write it into the field. The
    // complaint is about the amount, which shows that neither the series nor the number 0 was
    // objected to. 0.009 is above zero but less than one ban, so it is refused.
    QTest::newRow("order: series and number free") << 1 << ""
                                                   << "0"
                                                   << "ION"
                                                   << "0.009"
                                                   << "Suma incorecta!"
                                                   << "SumaE";
    QTest::newRow("order accepted") << 1 << ""
                                    << "0"
                                    << "ION"
                                    << "10"
                                    << ""
                                    << "";
    // Outer blanks are dropped and inner runs shrink to one: the series is kept as A B.
    QTest::newRow("series cleaned") << 0 << "  A   B "
                                    << "5"
                                    << "ION"
                                    << "10"
                                    << ""
                                    << "";
}

void TestReceiptWindow::checks()
{
    QFETCH(int, kind);
    QFETCH(QString, series);
    QFETCH(QString, number);
    QFETCH(QString, payer);
    QFETCH(QString, amount);
    QFETCH(QString, problem);
    QFETCH(QString, field);
    TAddChit d(m_program->ctx(), *m_db);
    // The invalid date leaves the preset day in place.
    WhenModalShown type(typeReceipt({kind, series, number, QDate(), payer, amount}));
    const bool saved = d.Show(1, someone());
    const QList<UiCall> balloons = m_ui.callsOf(UiCall::ShowProblem);
    if (problem.isEmpty()) {
        QVERIFY(saved);
        QVERIFY(balloons.isEmpty());
        // Only the plain receipt rows have a series to compare; the accepted order has none.
        if (kind == 0)
            QCOMPARE(d.input().SERIEC, QString("A B"));
    } else {
        QVERIFY(!saved);
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.at(0).text, problem);
        QCOMPARE(balloons.at(0).control, field);
    }
}

void TestReceiptWindow::duplicateRefusedBeforeWriting()
{
    const AppContext& ctx = m_program->ctx();
    // Receipt 1 of series CH was paid on 20 February 2024 by PLATITOR.
    TAddChit d(m_program->ctx(), *m_db);
    // 31 December 2024 is months away from the stored receipt but in the same calendar year, so
    // series CH number 1 is still taken.
    WhenModalShown type(typeReceipt({0, "CH", "1", QDate(2024, 12, 31), "ION", "10"}));
    QVERIFY(!d.Show(1, someone()));
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().at(0).title, QString("Incasare noua"));
    QCOMPARE(m_ui.messages().at(0).messageKind, int(MsgError));
    // The message names the payer of the stored receipt, not ION, who was typed now.
    QCOMPARE(m_ui.messages().at(0).text, QString("Chitanta cu seria CH Nr.1 exista si la PLATITOR!"));
    // A refused receipt must not become the next preset: the series is still unset and NRC still
    // reads 1.
    QCOMPARE(ReadSetting(ctx, "CONST", "SERIEC"), QString());
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("1"));

    // The same number a year later is free.
    m_ui.clear();
    // 2 January 2025 is less than twelve months after 20 February 2024, so it is the calendar year
    // that makes a number free again, not the time passed.
    WhenModalShown next(typeReceipt({0, "CH", "1", QDate(2025, 1, 2), "ION", "10"}));
    QVERIFY(d.Show(1, someone()));
    QVERIFY(m_ui.messages().isEmpty());
    QCOMPARE(ReadSetting(ctx, "CONST", "SERIEC"), QString("CH"));
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("2"));
}

void TestReceiptWindow::cancelChangesNothing()
{
    const AppContext& ctx = m_program->ctx();
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // Leaves through the cancel button without typing anything.
    WhenModalShown cancel([](QWidget* d) { qobject_cast<TAddChit*>(d)->RenuntB->click(); });
    w.AddChitB->click();
    QVERIFY(cancel.fired());
    QCOMPARE(test::countRows(*m_db, ctx.chitantePath()), 1);
    // The state of the print box is stored only with a saved receipt, and a cancelled one uses up
    // no IDCHIT.
    QCOMPARE(ReadSetting(ctx, "CONST", "AUTOLIST"), QString());
    QCOMPARE(ReadCounter(ctx, "IDCHIT"), QString("1"));
}

void TestReceiptWindow::addReceipt_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("amount");
    // The three parts are in bani and must add up to the amount paid: 50 + 5950 + 0 and 167 + 833
    // + 5000 are both 6000.
    QTest::addColumn<qint64>("PENAL");
    QTest::addColumn<qint64>("SUMA");
    QTest::addColumn<qint64>("RESTANTA");

    // On 20 February only the January invoice is overdue, with 50 of the balance and a
    // penalty of 0.50: it is the newest overdue portion, so current.
    QTest::newRow("paid on 20 February") << QDate(2024, 2, 20) << "60" << 50LL << 5950LL << 0LL;
    // On 15 April both are overdue: January (50 + 1.50) is arrears, February (100 + 2.00)
    // current, paid in proportion with 8.50.
    QTest::newRow("paid today") << QDate(2024, 4, 15) << "60" << 167LL << 833LL << 5000LL;
}

void TestReceiptWindow::addReceipt()
{
    QFETCH(QDate, date);
    QFETCH(QString, amount);
    const AppContext& ctx = m_program->ctx();
    // Gives the new receipt a known id, by which it is looked up below.
    WriteCounter(ctx, "IDCHIT", "20");
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // The print box is not touched. AUTOLIST has no value in this test, so the box starts off.
    WhenModalShown type(typeReceipt({0, "VA", "41", date, "POP ANA", amount}));
    w.AddChitB->click();
    QVERIFY(type.fired());
    QVERIFY2(m_ui.messages().isEmpty(), qPrintable(m_ui.messageTexts().join('|')));

    const store::Query q =
        m_db->query("SELECT * FROM " + store::quoted(ctx.chitantePath()) + " WHERE IDCHIT = 20");
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.text("TIP"), QString("C"));
    QCOMPARE(q.text("SERIEC"), QString("VA"));
    QCOMPARE(q.integer("NRC"), 41);
    QCOMPARE(q.date("DATAC"), date);
    QCOMPARE(q.text("PLATITOR"), QString("POP ANA"));
    // For 15 April: the arrears of January take 50.00 + 1.50, leaving 60.00 - 51.50 = 8.50 for
    // February. Of that, 8.50 x 2 / 102 = 0.17 is penalty and 8.33 goes to the invoice. PENAL is
    // then 1.50 + 0.17 = 1.67, SUMA 8.33 and RESTANTA 50.00. QTEST compares with the column of the
    // current data row.
    QTEST(collections::toBani(q.decimal("PENAL")), "PENAL");
    QTEST(collections::toBani(q.decimal("SUMA")), "SUMA");
    QTEST(collections::toBani(q.decimal("RESTANTA")), "RESTANTA");

    // The list is read again on the new receipt and the figures are those of today.
    QCOMPARE(w.selectedReceipt()->IDCHIT, 20);
    // The total received leaves penalties out: the earlier 40 + 10 plus the new SUMA and RESTANTA.
    // That is 109.50 for the first data row and 108.33 for the second.
    QCOMPARE(w.TotalIncasatV->text(), consumers::Money(50 + (collections::toBani(q.decimal("SUMA")) +
                                                             collections::toBani(q.decimal("RESTANTA"))) /
                                                                100.0));
    // Not printed: the print box was off.
    QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());
    // The typed number 41 plus one.
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("42"));
    // The box was off when the receipt was saved, and this is stored as NU for the next opening.
    QCOMPARE(ReadSetting(ctx, "CONST", "AUTOLIST"), QString("NU"));
    const store::Query log = m_db->query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")));
    // The log gives the whole amount paid, penalty included, next to the date of the receipt and
    // not the current day.
    QCOMPARE(log.text("ACTIUNE"),
             "Adaugare CHITANTA: 41/" + date.toString("dd.MM.yyyy") + " - ION POPESCU = 60 lei.");
}

void TestReceiptWindow::cardPaymentPrinted()
{
    const AppContext& ctx = m_program->ctx();
    // Turns the print box on from the stored setting, so saving also prints.
    WriteSetting(ctx, "CONST", "AUTOLIST", "DA");
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "MARIN DAN");
    // Only the number and the amount are typed. The null series and payer leave the presets, which
    // are checked below as CARD BANCAR and MARIN DAN.
    WhenModalShown type(typeReceipt({2, QString(), "9", QDate(), QString(), "12.5"}));
    w.AddChitB->click();
    const store::Query q =
        m_db->query("SELECT * FROM " + store::quoted(ctx.chitantePath()) + " WHERE IDOM = 3");
    QCOMPARE(q.text("TIP"), QString("B"));
    QCOMPARE(q.text("SERIEC"), QString("CARD BANCAR"));
    QCOMPARE(q.text("PLATITOR"), QString("MARIN DAN"));
    // No debt: all of it is an advance.
    QCOMPARE(collections::toBani(q.decimal("SUMA")), 1250);
    // The card numbering moves on from the typed 9. The receipt counter NRC is not involved.
    QCOMPARE(ReadCounter(ctx, "NRB"), QString("10"));
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).size(), 1);
    // An advance shows as a negative balance.
    QCOMPARE(w.RestPlataV->text(), QString("-12.50"));
    const store::Query log =
        m_db->query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")) + " ORDER BY IDLOG");
    // Printing writes its own log row, and it comes before that of the added receipt. The query
    // sorts by IDLOG because the order of the two rows is part of the check.
    QCOMPARE(log.rows().size(), 2);
    QCOMPARE(log.rows().at(0).at(0).toString(), QString("Listare Chitanta: 9/15.04.2024 - MARIN DAN"));
    QCOMPARE(log.rows().at(1).at(0).toString(),
             QString("Adaugare CARD BANCAR: 9/15.04.2024 - MARIN DAN = 12.5 lei."));
}

void TestReceiptWindow::deleteReceipt()
{
    const AppContext& ctx = m_program->ctx();
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // 40 + 10; the penalty of 5 is left out, though the log row of the deletion below gives all 55
    // lei.
    QCOMPARE(w.TotalIncasatV->text(), QString("50.00"));
    // Each answer is queued before its click, as the question is asked during the click. After the
    // No the receipt must still be there.
    m_ui.queueReply(ResNu);
    w.DelChitB->click();
    QCOMPARE(m_ui.messages().at(0).title, QString("Stergere Chitanta"));
    QCOMPARE(m_ui.messages().at(0).text, QString("\rDoriti sa stergeti chitanta seria CH nr.1?"));
    QCOMPARE(test::countRows(*m_db, ctx.chitantePath()), 1);
    m_ui.queueReply(ResDa);
    w.DelChitB->click();
    QCOMPARE(test::countRows(*m_db, ctx.chitantePath()), 0);
    QCOMPARE(w.TotalIncasatV->text(), QString("0.00"));
    // The only receipt is gone, so there is nothing left to select and the button goes off.
    QVERIFY(!w.DelChitB->isEnabled());
    const store::Query log = m_db->query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")));
    QCOMPARE(log.text("ACTIUNE"), QString("Stergere Chitanta: 1/20.02.2024 - ION POPESCU = 55 lei."));
}

void TestReceiptWindow::printSelected()
{
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // Prints the selected receipt without a dialog. No row is chosen by the test, so it relies on
    // the window having one selected after the consumer is.
    w.ListChitB->click();
    QVERIFY2(m_ui.messages().isEmpty(), qPrintable(m_ui.messageTexts().join('|')));
    const QList<UiCall> opened = m_ui.callsOf(UiCall::OpenResult);
    QCOMPARE(opened.size(), 1);
    // The names and figures sought are plain ASCII, which stands unencoded in RTF, so a search in
    // the raw bytes is enough. 55.00 is the full amount, 40 + 10 + 5.
    const QByteArray rtf = test::fileBytes(opened.at(0).path);
    QVERIFY(rtf.contains("ION POPESCU"));
    QVERIFY(rtf.contains("55.00"));
}

void TestReceiptWindow::miscCollection()
{
    const AppContext& ctx = m_program->ctx();
    WriteSetting(ctx, "CONST", "SERIEC", "VB");
    WriteCounter(ctx, "NRC", "41");
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // The dialog is filled by hand instead of through typeEntry(), so that its presets can be
    // checked first. The series and the number are then left as offered.
    WhenModalShown type([](QWidget* d) {
        auto* p = qobject_cast<TAddPlata*>(d);
        QVERIFY(p);
        QCOMPARE(p->Header->text(), QString("Adaugare Incasare"));
        QCOMPARE(p->SerieE->text(), QString("VB"));
        QCOMPARE(p->NrE->text(), QString("41"));
        p->DocJusCB->setEditText("chitanta");
        p->ReprezCB->setEditText("Taxa aviz");
        p->SumaE->setText("20");
        p->MBut1->click();
    });
    w.AddChitDB->click();
    QVERIFY(type.fired());
    const store::Query q = m_db->query("SELECT * FROM " + store::quoted(ctx.platiPath()));
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.text("DOCJUS"), QString("CHITANTA"));
    QCOMPARE(q.text("SERIE"), QString("VB"));
    QCOMPARE(q.integer("NR"), 41);
    // The records window adds the consumer's name after " - ". The drop-down of the entry dialog
    // cuts the texts at that same mark, so it offers Taxa aviz without the name.
    QCOMPARE(q.text("REPREZ"), QString("Taxa aviz - ION POPESCU"));
    QCOMPARE(q.decimal("INCASAT"), 20.0);
    QCOMPARE(q.decimal("PLATIT"), 0.0);
    // Miscellaneous incomes share the counter NRC with the receipts of consumers, so the next
    // receipt starts at 42.
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("42"));
    // The consumer's receipts and balance are untouched.
    QCOMPARE(test::countRows(*m_db, ctx.chitantePath()), 1);
    // A printed receipt is opened after saving, although nothing in this test asks for it.
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).size(), 1);
    const store::Query log = m_db->query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")));
    // Unlike an entry made in the cash register window, one made from the records window is
    // written to the change log.
    QCOMPARE(log.text("ACTIUNE"),
             QString("Adaugare Incasari diverse: ION POPESCU: CHITANTA nr.41/15.04.2024=20 lei."));
}

QTEST_MAIN(TestReceiptWindow)
#include "tst_receipt_window.moc"
