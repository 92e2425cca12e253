// The cash register window: the period, the balances and totals, the entry dialog with its
// drop-downs and checks, deletion, the printed register and its scratch table.

#include "../../consumers/RecordsFixture.h"
#include "../../documents/tst_exportxls_support.h"
#include "CollectionsUi.h"
#include "FolderFixture.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "collections/ui/TAddPlata.h"
#include "collections/ui/TRegCasa.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "common/ui/TNumericF.h"
#include "documents/Templates.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vodra;
using vodra::test::typeEntry;
using vodra::test::WhenModalShown;

namespace {

// Adds one cash-register entry straight to the table, past the dialog. The id serves as both IDRC
// and NR, and the series is the constant X, so entry 3 is printed as X 3. One of in and out is
// passed as 0, and that decides whether the row is an income or a payment.
void insertPlati(store::Database& db, const AppContext& ctx, qint64 id, const QDate& d, const QString& doc,
                 const QString& reprez, double in, double out)
{
    db.exec(
        "INSERT INTO " + store::quoted(ctx.platiPath()) +
            " (IDRC, DATAR, DOCJUS, SERIE, NR, REPREZ, INCASAT, PLATIT) VALUES (?, ?, ?, 'X', ?, ?, ?, ?)",
        {id, d, doc, id, reprez, in, out});
}

// 1 April: a payment of 30.00.  2 April (incomes first, then by document, series and
// number): a cash receipt of 50 + 20 + 1.50 by POP ION, a
// payment order (no cash), a payment of 5.50 and a miscellaneous income of 10.00.
// 3 April: an income of 100.00.
void fill(store::Database& db, const AppContext& ctx)
{
    // The tables must exist before the inserts below, because init() opens the folder with
    // Tables::None.
    test::createTables(db, ctx);
    // The receipt of type O has an amount of 99, unlike any other figure here, so a total that
    // wrongly counted it as cash would be visibly off. The C receipt counts with its penalty: 50 +
    // 20 + 1.50 = 71.50.
    db.exec("INSERT INTO " + store::quoted(ctx.chitantePath()) +
            " (IDOM, IDCHIT, TIP, NRC, SERIEC, DATAC, PLATITOR, PENAL, SUMA, RESTANTA) VALUES"
            " (1, 1, 'C', 17, 'VA', '2024-04-02', 'POP ION', 1.5, 50, 20),"
            " (1, 2, 'O', 18, 'OP', '2024-04-02', 'POP ION', 0, 99, 0)");
    // Balances that the tests rely on: -30.00 after 1 April, then -30.00 + 71.50 + 10.00 - 5.50 =
    // 46.00 after 2 April, and 146.00 after 3 April. Changing an amount here changes the expected
    // texts in most tests below.
    insertPlati(db, ctx, 1, QDate(2024, 4, 1), "DISPOZITIE PLATA", "Materiale - magazin", 0, 30);
    insertPlati(db, ctx, 2, QDate(2024, 4, 2), "DISPOZITIE PLATA", "Transport", 0, 5.5);
    insertPlati(db, ctx, 3, QDate(2024, 4, 2), "CHITANTA", "Taxa aviz - POPESCU ION", 10, 0);
    insertPlati(db, ctx, 4, QDate(2024, 4, 3), "DEPUNERE", "Numerar", 100, 0);
}

// Reads the display text of one column from top to bottom through the model, so a comparison
// covers the row order and the formatting (two decimals, dd.MM.yyyy) as well as the values.
QStringList gridColumn(const TRegCasa& w, int column)
{
    QStringList out;
    for (int r = 0; r < w.Model->rowCount(); ++r)
        out << w.Model->index(r, column).data().toString();
    return out;
}

} // namespace

// The database, the program folder and the recording user interface come from FolderFixture. Qt
// Test calls init() and cleanup() around each test function and each data row, so rows, settings
// and counters changed by one test do not reach the next.
class TestCashRegisterWindow : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void opensOnTheDay();
    void oneDay();
    void periodKeptBetweenOpenings();
    void changeDuringComputationNotLost();
    void addIncome();
    void addAndDeletePayment();
    void receiptRowsRefused();
    void entryChecks_data();
    void entryChecks();
    void dropDowns();
    void printed();
};

void TestCashRegisterWindow::init()
{
    // The day is fixed at 2 April 2024, the middle one of the three days filled, so a window
    // opened on the day has one earlier entry to carry in and one later entry to leave out.
    openFolder(QDateTime(QDate(2024, 4, 2), QTime(9, 0)), Tables::None);
    fill(*m_db, m_program->ctx());
}

void TestCashRegisterWindow::cleanup()
{
    closeFolder();
}

void TestCashRegisterWindow::opensOnTheDay()
{
    TRegCasa w(m_program->ctx(), *m_db);
    QCOMPARE(w.windowTitle(), QString("Vodra"));
    QCOMPARE(w.Header->text(), QString("Registru de casa"));
    w.OpenView();
    // The recorded calls outlast the progress display, so its first text and its maximum can still
    // be checked after OpenView() has returned and hidden it.
    QCOMPARE(m_ui.callsOf(UiCall::SetProgressText).at(0).text, QString("Pregatire..."));
    QCOMPARE(m_ui.progressMaximum(), 4);
    QVERIFY(!m_ui.progressShown());
    QCOMPARE(w.DataInc->date(), QDate(2024, 4, 2));
    QCOMPARE(w.DataSf->date(), QDate(2024, 4, 2));
    // The path is taken while the view is open, since the check after CloseView() needs the name
    // of a file that should be gone by then.
    const QString scratch = w.view().path();
    QVERIFY(QFile::exists(scratch));
    w.CloseView();
    QVERIFY(!QFile::exists(scratch));
}

void TestCashRegisterWindow::oneDay()
{
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    // From = to = 2 April: the payment of 1 April is carried in; incomes before payments.
    QCOMPARE(w.SoldPL->text(), QString(" Sold precedent: -30.00"));
    // The payment has a lower IDRC than the income of 10.00 (2 against 3) and still comes after
    // it, so the order is not that of insertion. The payment order of 99 has no row.
    QCOMPARE(gridColumn(w, collections::ColDOCJUS),
             (QStringList{"CHITANTA", "CHITANTA", "DISPOZITIE PLATA"}));
    QCOMPARE(gridColumn(w, collections::ColINCASAT), (QStringList{"71.50", "10.00", "0.00"}));
    QCOMPARE(gridColumn(w, collections::ColREPREZ),
             (QStringList{"incasare POP ION", "Taxa aviz - POPESCU ION", "Transport"}));
    QCOMPARE(gridColumn(w, collections::ColDATAR).constFirst(), QString("02.04.2024"));
    // 71.50 + 10.00 = 81.50 came in and 5.50 went out. With -30.00 carried in, the final balance
    // is -30.00 + 81.50 - 5.50 = 46.00.
    QCOMPARE(w.TotalIncV->text(), QString("81.50"));
    QCOMPARE(w.TotalPlaV->text(), QString("5.50"));
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 46.00"));
    // The view is left on its last row.
    QCOMPARE(w.Grid->currentIndex().row(), 2);
    QVERIFY(w.DelChitB->isEnabled());

    // Setting a date is enough to recompute the view; no other call is made. The later end adds
    // the 100.00 of 3 April to both the incomes and the final balance.
    w.DataSf->setDate(QDate(2024, 4, 30));
    QCOMPARE(w.TotalIncV->text(), QString("181.50"));
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 146.00"));
    // The start now lies after the end of 30 April. The period is empty, but the balance carried
    // in still covers every entry before 1 May: 46.00 + 100.00 = 146.00.
    w.DataInc->setDate(QDate(2024, 5, 1));
    QCOMPARE(w.SoldPL->text(), QString(" Sold precedent: 146.00"));
    QCOMPARE(w.Model->rowCount(), 0);
    QVERIFY(!w.DelChitB->isEnabled());
    w.CloseView();
}

void TestCashRegisterWindow::periodKeptBetweenOpenings()
{
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    // With 1 April inside the period, the payment of 30.00 is listed instead of carried in, which
    // is why the previous balance is 0.00 after the reopening below.
    w.DataInc->setDate(QDate(2024, 4, 1));
    w.CloseView();
    // A receipt changed elsewhere meanwhile appears at the next opening.
    test::insertReceipt(*m_db, m_program->ctx(), 9, 1, QDate(2024, 4, 1), 3);
    w.OpenView();
    // The chosen start survives CloseView(); a window that fell back to the current day would show
    // 2 April. The incomes are 81.50 + 3.00 = 84.50, so the rows were read afresh and not kept
    // from the first opening.
    QCOMPARE(w.DataInc->date(), QDate(2024, 4, 1));
    QCOMPARE(w.SoldPL->text(), QString(" Sold precedent: 0.00"));
    QCOMPARE(w.TotalIncV->text(), QString("84.50"));
    w.CloseView();
}

void TestCashRegisterWindow::changeDuringComputationNotLost()
{
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    // The end of the period moves while the grid is being refilled for the first change.
    bool moved = false;
    // modelReset is emitted in the middle of the refill, so the handler changes the date while the
    // first computation is still running. The flag limits this to one change, because the second
    // refill resets the model again.
    const auto connection = connect(w.Model, &QAbstractItemModel::modelReset, this, [&] {
        if (!moved) {
            moved = true;
            w.DataSf->setDate(QDate(2024, 4, 3));
        }
    });
    w.DataInc->setDate(QDate(2024, 4, 1));
    // The handler refers to the local flag, which is declared after the window and so destroyed
    // before it. Disconnecting here keeps a later reset from reaching it.
    disconnect(connection);
    QVERIFY(moved);
    QCOMPARE(w.SoldPL->text(), QString(" Sold precedent: 0.00"));
    // Five rows are the payment of 1 April, three entries of 2 April and the income of 3 April.
    // Had the second change been dropped, the view would stop at 2 April with four rows and a
    // final balance of 46.00.
    QCOMPARE(w.Model->rowCount(), 5);
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 146.00"));
    w.CloseView();
}

void TestCashRegisterWindow::addIncome()
{
    const AppContext& ctx = m_program->ctx();
    // The last series used and the next number are what the dialog offers for an income. IDRC is
    // set to 50 so that the new row can be found by a known id.
    WriteSetting(ctx, "CONST", "SERIEC", "VA");
    WriteCounter(ctx, "NRC", "30");
    WriteCounter(ctx, "IDRC", "50");
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    // The handler has to be in place before the click, because the click returns only after the
    // dialog has closed. The presets are checked first, since typeEntry() then overwrites them and
    // presses the button.
    WhenModalShown type([](QWidget* d) {
        auto* p = qobject_cast<TAddPlata*>(d);
        QCOMPARE(p->Header->text(), QString("Adaugare Incasare"));
        QCOMPARE(p->SerieE->text(), QString("VA"));
        QCOMPARE(p->NrE->text(), QString("30"));
        typeEntry({"chitanta", "VB", "41", "Taxa", "12.34", QDate()})(d);
    });
    w.PlataBut1->click();
    QVERIFY(type.fired());
    // The counter follows the number typed, not the one offered: 41 + 1 = 42, where counting on
    // from the preset would give 31. The typed series likewise becomes the next preset.
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("42"));
    QCOMPARE(ReadSetting(ctx, "CONST", "SERIEC"), QString("VB"));
    QCOMPARE(ReadCounter(ctx, "IDRC"), QString("51"));
    // 46.00 + 12.34 = 58.34.
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 58.34"));
    // The new row is selected.
    QCOMPARE(w.selectedEntry()->IDTMP, 50);
    QCOMPARE(w.selectedEntry()->SERIE, QString("VB"));
    const store::Query q =
        m_db->query("SELECT * FROM " + store::quoted(ctx.platiPath()) + " WHERE IDRC = 50");
    // The document was typed in small letters and is stored in capitals.
    QCOMPARE(q.text("DOCJUS"), QString("CHITANTA"));
    QCOMPARE(q.decimal("INCASAT"), 12.34);
    // The entry is in the view's scratch table too, where IDTMP holds the IDRC of the
    // cash-register row.
    QCOMPARE(test::countRows(*m_db, w.view().path(), "IDTMP = 50"), 1);
    // Cash-register entries are not written to the change log.
    QCOMPARE(test::countRows(*m_db, ctx.tablePath("Log")), 0);
    w.CloseView();
}

void TestCashRegisterWindow::addAndDeletePayment()
{
    const AppContext& ctx = m_program->ctx();
    WriteCounter(ctx, "NRC", "30");
    WriteCounter(ctx, "IDRC", "60");
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    WhenModalShown type([](QWidget* d) {
        auto* p = qobject_cast<TAddPlata*>(d);
        QCOMPARE(p->Header->text(), QString("Adaugare Plata"));
        // A payment gets no series preset, and NRC stays at 30 after it is saved: the receipt
        // numbering belongs to incomes only.
        QCOMPARE(p->SerieE->text(), QString());
        typeEntry({"DISPOZITIE PLATA", "P", "7", "Benzina", "20", QDate()})(d);
    });
    w.PlataBut2->click();
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 26.00"));
    QCOMPARE(ReadCounter(ctx, "NRC"), QString("30"));
    QCOMPARE(w.selectedEntry()->IDTMP, 60);

    // The answer is queued before the call because the question is asked and answered inside it.
    // After a No, the balance must still be 46.00 - 20.00 = 26.00.
    m_ui.queueReply(ResNu);
    w.DelChitBClick();
    QCOMPARE(m_ui.messages().constLast().title, QString("Stergere Operatiune"));
    QCOMPARE(m_ui.messages().constLast().text,
             QString("Doriti sa stergeti DISPOZITIE PLATA seria P nr.7\r reprezentand Benzina ?"));
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 26.00"));
    m_ui.queueReply(ResDa);
    w.DelChitBClick();
    QCOMPARE(w.SoldFL->text(), QString(" Sold final: 46.00"));
    // The row has to leave both the register table and the scratch table; one left in the latter
    // would still be listed.
    QCOMPARE(test::countRows(*m_db, ctx.platiPath(), "IDRC = 60"), 0);
    QCOMPARE(test::countRows(*m_db, w.view().path(), "IDTMP = 60"), 0);
    // The counters stay.
    QCOMPARE(ReadCounter(ctx, "IDRC"), QString("61"));
    w.CloseView();
}

void TestCashRegisterWindow::receiptRowsRefused()
{
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    // Row 0 is the receipt of POP ION, as incomes come first. OpenView() leaves the selection on
    // the last row, a payment, so it has to be moved.
    w.Grid->setCurrentIndex(w.Model->index(0, 0));
    QVERIFY(w.selectedEntry()->isReceipt());
    w.DelChitB->click();
    // No answer is queued: the single message is the refusal, and no deletion question comes with
    // it. Both receipts are still in the table, the O one included.
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().at(0).title, QString("Sterge Operatiune"));
    QCOMPARE(m_ui.messages().at(0).text,
             QString("Aceasta este o incasare la o factura!\rStergeti-o de la butonul Incasari!"));
    QCOMPARE(test::countRows(*m_db, m_program->ctx().chitantePath()), 2);
    QCOMPARE(w.Model->rowCount(), 3);
    w.CloseView();
}

void TestCashRegisterWindow::entryChecks_data()
{
    QTest::addColumn<QString>("doc");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("field");
    // Blanks alone count as no document. The last column is the control that the balloon must
    // point to; an empty problem means that the entry is expected to be saved.
    QTest::newRow("no document") << "   "
                                 << "10"
                                 << "Lipseste Documentul justificativ!"
                                 << "DocJusCB";
    QTest::newRow("amount 0") << "CHITANTA"
                              << "0"
                              << "Lipseste Suma!"
                              << "SumaE";
    // Blanks at the ends are removed and inner runs become one blank, so this is kept as CHITANTA
    // NOUA.
    QTest::newRow("saved") << "  CHITANTA  NOUA "
                           << "10"
                           << ""
                           << "";
}

void TestCashRegisterWindow::entryChecks()
{
    QFETCH(QString, doc);
    QFETCH(QString, amount);
    QFETCH(QString, problem);
    QFETCH(QString, field);
    TAddPlata d(m_program->ctx(), *m_db);
    WhenModalShown type(typeEntry({doc, "S", "3", "  Taxa   aviz ", amount, QDate()}));
    const bool saved = d.Show(true);
    const QList<UiCall> balloons = m_ui.callsOf(UiCall::ShowProblem);
    if (problem.isEmpty()) {
        QVERIFY(saved);
        QVERIFY(balloons.isEmpty());
        QCOMPARE(d.input().DOCJUS, QString("CHITANTA NOUA"));
        QCOMPARE(d.input().REPREZ, QString("Taxa aviz"));
        // The dialog gives the amount in bani, so 10 lei become 1000.
        QCOMPARE(d.input().amount, 1000);
    } else {
        QVERIFY(!saved);
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.at(0).text, problem);
        QCOMPARE(balloons.at(0).control, field);
    }
}

void TestCashRegisterWindow::dropDowns()
{
    TAddPlata d(m_program->ctx(), *m_db);
    // Copies the texts out while the dialog is shown, so the lists of the two openings can be
    // compared afterwards.
    const auto items = [](QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    };
    QStringList docsIn, docsOut, reprez;
    WhenModalShown in([&](QWidget*) {
        docsIn = items(d.DocJusCB);
        reprez = items(d.ReprezCB);
        QCOMPARE(d.DocJusCB->currentText(), QString());
    });
    d.Show(true);
    WhenModalShown out([&](QWidget*) { docsOut = items(d.DocJusCB); });
    d.Show(false);
    // The documents depend on the direction: incomes offer those of earlier incomes, payments
    // those of earlier payments. Two payments share DISPOZITIE PLATA, which is offered once. The
    // second Show() on the same dialog must therefore refill the list.
    QCOMPARE(docsIn, (QStringList{"CHITANTA", "DEPUNERE"}));
    QCOMPARE(docsOut, (QStringList{"DISPOZITIE PLATA"}));
    // Texts are offered up to their first " - ".
    QCOMPARE(reprez, (QStringList{"Materiale", "Numerar", "Taxa aviz", "Transport"}));
}

void TestCashRegisterWindow::printed()
{
    const AppContext& ctx = m_program->ctx();
    // The printed register is made from a template, so the templates have to be in the folder
    // before the button is pressed.
    WriteMissingTemplates(ctx);
    TRegCasa w(m_program->ctx(), *m_db);
    w.OpenView();
    w.ListB->click();
    QVERIFY2(m_ui.messages().isEmpty(), qPrintable(m_ui.messageTexts().join('|')));
    const QList<UiCall> opened = m_ui.callsOf(UiCall::OpenResult);
    QCOMPARE(opened.size(), 1);
    const QList<QStringList> rows = test::ssconvertRows(opened.at(0).path);
    QCOMPARE(test::csvCell(rows, 1, 1), QString("REGISTRU DE CASA"));
    QCOMPARE(test::csvCell(rows, 2, 1), QString("perioada 02.04.2024 - 02.04.2024"));
    QCOMPARE(test::csvCell(rows, 4, 6), QString("-30.00"));
    // Rows 7 to 11 over 8 columns: three numbered entries, the totals and the final balance. A
    // zero amount is left blank in print, whereas the grid shows 0.00.
    QCOMPARE(test::rowsText(rows, 7, 11, 8),
             QString("1|02.04.2024|CHITANTA|VA|17|71.50||incasare POP ION\n"
                     "2|02.04.2024|CHITANTA|X|3|10.00||Taxa aviz - POPESCU ION\n"
                     "3|02.04.2024|DISPOZITIE PLATA|X|2||5.50|Transport\n"
                     "TOTAL|||||81.50|5.50|\n"
                     "SOLD FINAL|||||46.00||"));
    // Printing must not move the selection from the last row.
    QCOMPARE(w.Grid->currentIndex().row(), 2);
    w.CloseView();
}

QTEST_MAIN(TestCashRegisterWindow)
#include "tst_cash_register_window.moc"
