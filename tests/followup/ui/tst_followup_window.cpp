// The follow-up window and its act dialog over a small data folder, opened from the records
// window's figures: the list and its buttons, adding (with the type change and a cancel),
// the consumer without debt, modifying, deleting and printing; and the window for every
// debtor at once.

#include "../../consumers/RecordsFixture.h"
#include "../../consumers/ui/RecordsUi.h"
#include "FolderFixture.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "common/ui/TNumericF.h"
#include "common/ui/TSelectPer.h"
#include "consumers/ui/TEvidente.h"
#include "documents/Templates.h"
#include "documents/xls/Workbook.h"
#include "followup/Centralizer.h"
#include "followup/ui/Centralizers.h"
#include "followup/ui/TAddExecF.h"
#include "followup/ui/TInstiintariToti.h"
#include "followup/ui/TUrmarireF.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vodra;
using test::ConsumerSpec;
using test::select;

namespace {

// ION POPESCU owes 200 on two invoices; MARIN DAN owes nothing.
void fill(store::Database& db, const AppContext& ctx)
{
    // The tables must exist before the rows go in. Nothing here adds an act, so each test starts
    // with an empty follow-up list.
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx,
                         ConsumerSpec(1, "ION POPESCU").rol("10").cnp("1800101221144").contract("C1"));
    test::insertConsumer(db, ctx, ConsumerSpec(3, "MARIN DAN").rol("100"));
    // The two numbers are the invoice and the consumer it belongs to, so invoices 1 and 2 are both
    // owed by consumer 1.
    test::insertInvoice(db, ctx, 1, 1, QDate(2024, 1, 10), 100);
    test::insertInvoice(db, ctx, 2, 1, QDate(2024, 2, 10), 100);
}

// Joins nothing and trims nothing: the texts come back in column order, as the model gives them
// for display, so a test can compare a whole row in one step.
QStringList row(const TUrmarireF& w, int r)
{
    QStringList out;
    for (int c = 0; c < w.Model->columnCount(); ++c)
        out << w.Model->data(w.Model->index(r, c)).toString();
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around each test slot, so every test has its own folder and
// none sees acts, counters or messages left by another. The database, the program context and the
// recording user interface come from the fixture.
class TestFollowUpWindow : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void addModifyDelete();
    void noDebtNoDialog();
    void cancelStoresNothing();
    void bulkWindow();
    void centralizer();

private:
    followup::DebtSnapshot snapshotOf(const QString& name);
};

// The clock is set to 15 April 2024 because penalties grow with time: the expected 5.00 holds for
// this day and the one percent rule only. The folder is opened without tables, and fill() then
// creates them through the open database.
void TestFollowUpWindow::init()
{
    test::usePenaltiesOfOnePercent();
    openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0)), Tables::None);
    fill(*m_db, m_program->ctx());
}

void TestFollowUpWindow::cleanup()
{
    closeFolder();
}

// Takes the debt by way of the records window, as a user would, so the figures tested are the ones
// that window works out. If the lists cannot be opened the result is an empty snapshot, and the
// caller's comparisons have to catch it.
followup::DebtSnapshot TestFollowUpWindow::snapshotOf(const QString& name)
{
    TEvidente records(m_program->ctx(), *m_db);
    if (!records.OpenLists())
        return {};
    select(records, name);
    // The snapshot is taken while the lists are still open and is kept by value, so it can be
    // returned after they are closed.
    const followup::DebtSnapshot s = TUrmarireF::SnapshotOf(records);
    records.CloseLists();
    return s;
}

void TestFollowUpWindow::addModifyDelete()
{
    const AppContext& ctx = m_program->ctx();
    // Two different counters, 12 and 7, make it visible which type a proposed number came from.
    WriteCounter(ctx, followup::NoticeType(), "12");
    WriteCounter(ctx, followup::SummonsType(), "7");
    const followup::DebtSnapshot debt = snapshotOf("ION POPESCU");
    // 200 owed with 3.00 + 2.00 of penalties (January and February invoices, as of 15 April).
    QCOMPARE(debt.total, 205.0);
    QCOMPARE(debt.penalties, 5.0);
    QCOMPARE(debt.invoices.size(), 2);

    TUrmarireF w(m_program->ctx(), *m_db);
    QCOMPARE(w.windowTitle(), QString("Urmariri"));
    w.OpenList(debt);
    w.show();
    QCOMPARE(w.NumeV->text(), QString("ION POPESCU"));
    QCOMPARE(w.Model->rowCount(), 0);
    QVERIFY(w.AddBut->isEnabled());
    // With no act in the list there is nothing to edit, delete or print; adding is the only action
    // offered.
    for (QPushButton* b : {w.EditBut, w.DelBut, w.ListBut})
        QVERIFY(!b->isEnabled());

    QStringList shown;
    // The handler has to be in place before the click, because the click returns only after the
    // dialog is closed. It fills the outer list by reference, and the comparison is made after the
    // click.
    test::whenModal([&](QWidget* m) {
        auto* d = qobject_cast<TAddExecF*>(m);
        QVERIFY(d);
        // The texts are collected in the order of the expected list below. The amounts add up:
        // 100.00 + 100.00 + 5.00 = 205.00.
        shown << d->HeaderL->text() << d->NumeV->text() << d->RestV->text() << d->DebitV->text()
              << d->PenalV->text() << d->TotalV->text() << d->TipActCB->currentText() << d->NrE->text();
        // Another type proposes its own counter, and back again.
        d->TipActCB->setCurrentIndex(1);
        shown << d->NrE->text();
        d->TipActCB->setCurrentIndex(0);
        shown << d->NrE->text();
        d->NrE->clear();
        // Real key presses pass through the field's own input handling, which setText() would
        // partly bypass. The typed " 12a " is stored as "12A": without the spaces and in capitals.
        QTest::keyClicks(d->NrE, " 12a ");
        d->DataE->setDate(QDate(2024, 4, 12));
        d->MemoreazaB->click();
    });
    w.AddBut->click();
    QCOMPARE(shown, (QStringList{"Adaugare Urmarire", "ION POPESCU", "100.00", "100.00", "5.00", "205.00",
                                 "Instiintare de plata", "12", "7", "12"}));
    QCOMPARE(w.Model->rowCount(), 1);
    // The amounts are those of the snapshot. The last column, 09.02.2024, lies 30 days after the
    // first invoice's date, 10.01.2024.
    QCOMPARE(row(w, 0), (QStringList{"Instiintare de plata", "12A", "12.04.2024", "100.00", "100.00", "5.00",
                                     "205.00", "09.02.2024"}));
    QCOMPARE(w.Grid->currentIndex().row(), 0);
    // Saving "12A" leaves the notice counter at 0, not at 13. A plain number behaves differently:
    // the 7 saved further down moves the summons counter to 8.
    QCOMPARE(ReadCounter(ctx, followup::NoticeType()), QString("0"));
    for (QPushButton* b : {w.EditBut, w.DelBut, w.ListBut})
        QVERIFY(b->isEnabled());

    // A second act, earlier: the list stays in date order and the new act is selected.
    test::whenModal([&](QWidget* m) {
        auto* d = qobject_cast<TAddExecF*>(m);
        QCOMPARE(d->DataE->date(), QDate(2024, 4, 12)); // the last date chosen
        d->TipActCB->setCurrentIndex(1);
        // 1 March comes before the first act's 12 April, so the new act must land in row 0
        // although it was added last.
        d->DataE->setDate(QDate(2024, 3, 1));
        d->MemoreazaB->click();
    });
    w.AddBut->click();
    QCOMPARE(w.Model->rowCount(), 2);
    // The number 7 was never typed in this dialog: it is the one proposed when the type was
    // switched to the summons.
    QCOMPARE(w.Model->rowAt(0)->UNR, QString("7"));
    QCOMPARE(w.Grid->currentIndex().row(), 0);
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString("8"));

    // Modifying (a double click) changes the number, date and type only.
    w.Grid->setCurrentIndex(w.Model->index(1, 0));
    QStringList edit;
    test::whenModal([&](QWidget* m) {
        auto* d = qobject_cast<TAddExecF*>(m);
        edit << d->HeaderL->text() << d->TipActCB->currentText() << d->NrE->text()
             << d->DataE->date().toString("dd.MM.yyyy") << d->TotalV->text();
        d->TipActCB->setCurrentIndex(1); // the type change proposes the summons counter
        edit << d->NrE->text();
        // The proposed 8 is replaced by hand, which lets the counter check below tell a used
        // proposal from an edited act.
        d->NrE->setText("20");
        d->DataE->setDate(QDate(2024, 4, 14));
        d->MemoreazaB->click();
    });
    // The signal is emitted directly, so the test does not depend on where the row is drawn on the
    // screen.
    Q_EMIT w.Grid->doubleClicked(w.Model->index(1, 0));
    QCOMPARE(edit, (QStringList{"Modificare Urmarire", "Instiintare de plata", "12A", "12.04.2024", "205.00",
                                "8"}));
    // The amounts and the last date are the same as when the act was added; only the type, number
    // and date differ.
    QCOMPARE(row(w, 1), (QStringList{"Somatie/Titlu executoriu", "20", "14.04.2024", "100.00", "100.00",
                                     "5.00", "205.00", "09.02.2024"}));
    QCOMPARE(w.Grid->currentIndex().row(), 1);
    // Saving 20 in an existing act moves neither counter. Only adding does, so the next summons is
    // still offered 8.
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString("8"));
    QCOMPARE(ReadCounter(ctx, followup::NoticeType()), QString("0"));

    // Printing goes through the summons template, after the warning of the template.
    QCOMPARE(WriteMissingTemplates(ctx), QStringList());
    // Earlier calls are dropped so that the counts of one below belong to this print alone.
    m_ui.clear();
    w.ListBut->click();
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().first().title, QString("Somatie"));
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).size(), 1);
    // The produced document is read back from disk and stripped to plain text, which shows that
    // the summons template was used and not the notice one.
    QVERIFY(test::unrtfText(m_ui.callsOf(UiCall::OpenResult).first().path).contains("SOMATIE"));

    // Deleting asks first; "Nu" keeps the act.
    m_ui.clear();
    // Replies are queued before the click, since the question is asked and answered while the
    // click is being handled.
    m_ui.queueReply(ResNu);
    w.Grid->setCurrentIndex(w.Model->index(0, 0));
    w.DelBut->click();
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rDoriti sa stergeti Actul selectat?"});
    QCOMPARE(m_ui.messages().first().title, QString("Stergere Act"));
    QCOMPARE(w.Model->rowCount(), 2);
    m_ui.queueReply(ResDa);
    w.DelBut->click();
    QCOMPARE(w.Model->rowCount(), 1);
    QCOMPARE(w.Grid->currentIndex().row(), 0);
    // The act numbered 7 was in row 0 and is gone; the one numbered 20 moves up and becomes the
    // selected row.
    QCOMPARE(w.Model->rowAt(0)->UNR, QString("20"));
    m_ui.queueReply(ResDa);
    w.DelBut->click();
    QCOMPARE(w.Model->rowCount(), 0);
    for (QPushButton* b : {w.EditBut, w.DelBut, w.ListBut})
        QVERIFY(!b->isEnabled());
    // Deleting does not give numbers back: both acts are gone and the counter still stands at 8.
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString("8"));

    const store::Query log =
        m_db->query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")) + " ORDER BY IDLOG");
    QStringList texts;
    for (const QVariantList& r : log.rows())
        texts << r.at(0).toString();
    // Five entries for two additions, one change and two deletions. The deletion answered with
    // "Nu" and the printing leave no entry, and the change is logged under the new type.
    QCOMPARE(texts, (QStringList{"Adaugare Instiintare de plata: ION POPESCU=205.00 lei.",
                                 "Adaugare Somatie/Titlu executoriu: ION POPESCU=205.00 lei.",
                                 "Modificare Somatie/Titlu executoriu: ION POPESCU=205.00 lei.",
                                 "Stergere Somatie/Titlu executoriu: ION POPESCU=205.00 lei.",
                                 "Stergere Somatie/Titlu executoriu: ION POPESCU=205.00 lei."}));
    w.CloseList();
}

void TestFollowUpWindow::noDebtNoDialog()
{
    TUrmarireF w(m_program->ctx(), *m_db);
    w.OpenList(snapshotOf("MARIN DAN"));
    w.show();
    bool dialog = false;
    test::whenModal([&](QWidget* m) { dialog = qobject_cast<TAddExecF*>(m) != nullptr; }, 300);
    w.AddBut->click();
    // The wait is longer than the 300 given to whenModal(), so a dialog that opened late would
    // still have set the flag before it is checked.
    QTest::qWait(400);
    QVERIFY(!dialog);
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rAcest Abonat NU are datorii!"});
    QCOMPARE(m_ui.messages().first().title, QString("Adaugare Act"));
    QCOMPARE(m_ui.messages().first().messageKind, int(MsgError));
}

// A cancelled dialog must leave no trace at all: no row in the window or the table, and no number
// used up.
void TestFollowUpWindow::cancelStoresNothing()
{
    const AppContext& ctx = m_program->ctx();
    TUrmarireF w(ctx, *m_db);
    w.OpenList(snapshotOf("ION POPESCU"));
    w.show();
    test::whenModal([&](QWidget* m) {
        auto* d = qobject_cast<TAddExecF*>(m);
        // A number is entered first, so that Escape has something to discard.
        d->NrE->setText("5");
        QTest::keyClick(d->NrE, Qt::Key_Escape);
    });
    w.AddBut->click();
    QCOMPARE(w.Model->rowCount(), 0);
    QCOMPARE(test::countRows(*m_db, ctx.tablePath("Urmarire")), qint64(0));
    // Neither the act id nor the notice counter has been written, so the next act added starts as
    // if the dialog had never been opened.
    QCOMPARE(ReadSetting(ctx, "INDEX", "IDURM"), QString());
    QCOMPARE(ReadSetting(ctx, "INDEX", followup::NoticeType()), QString());
}

void TestFollowUpWindow::bulkWindow()
{
    const AppContext& ctx = m_program->ctx();
    test::insertConsumer(*m_db, ctx, ConsumerSpec(4, "ANA POP").loc("SEBES"));
    // 80 owed since the same January day as the first invoice brings 2.40 of penalties, in
    // proportion to the 3.00 on 100, hence 82.40 for this consumer.
    test::insertInvoice(*m_db, ctx, 3, 4, QDate(2024, 1, 10), 80);
    QCOMPARE(WriteMissingTemplates(ctx), QStringList());
    WriteSetting(ctx, "CONST", "MODINS", "DA");

    TInstiintariToti w(m_program->ctx(), *m_db);
    w.fillLocalities();
    // The entry for all localities comes first, followed by two localities.
    QCOMPARE(w.LocCB->count(), 3);
    QCOMPARE(w.LocCB->itemText(0), TInstiintariToti::AllLocalities());
    w.show();
    // Both debtors are above the minimum of 50, with 82.40 and 205.00; MARIN DAN owes nothing and
    // stays out.
    w.MinDatE->setText("50");
    w.CautaB->click();
    QCOMPARE(w.Model->rowCount(), 2);
    QCOMPARE(w.Model->data(w.Model->index(0, 0)).toString(), QString("ANA POP"));
    // Found rows start ticked, so the total covers both: 82.40 + 205.00 = 287.40.
    QCOMPARE(w.SumarL->text(), QString("Abonati: 2, bifati: 2, total: 287.40 lei"));
    // Unticking leaves out ANA POP.
    QVERIFY(w.Model->setData(w.Model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(w.SumarL->text(), QString("Abonati: 2, bifati: 1, total: 205.00 lei"));

    // The replies are used in order: the first answers the question, the second closes the report.
    m_ui.queueReplies({ResDa, ResOk});
    w.EmiteB->click();
    // No counter was set in this test, so numbering starts at 1. The date proposed is the
    // fixture's day.
    QCOMPARE(m_ui.messageTexts(),
             (QStringList{"\rEmitem 1 acte \"Instiintare de plata\" din data 15.04.2024?",
                          "\rAu fost emise 1 acte, cu numerele 1 - 1."}));
    QCOMPARE(w.Model->rowCount(), 0);
    QVERIFY(!w.EmiteB->isEnabled());
    const QList<followup::ActRow> acts = followup::LoadActs(*m_db, ctx, 1);
    QCOMPARE(acts.size(), 1);
    // Stored amounts are whole hundredths, so 205.00 is kept as 20500.
    QCOMPARE(acts.first().TOTAL, qint64(20500));
    QCOMPARE(followup::LoadActs(*m_db, ctx, 4).size(), 0);

    // A changed criterion empties the list, so what is issued is always what is shown.
    w.CautaB->click();
    // The same search gives one debtor instead of two, now that an act has been issued to one of
    // them.
    QCOMPARE(w.Model->rowCount(), 1);
    w.LocCB->setCurrentIndex(1);
    QCOMPARE(w.Model->rowCount(), 0);
}

void TestFollowUpWindow::centralizer()
{
    const AppContext& ctx = m_program->ctx();
    // This name is expected in the first row of the workbook.
    AppSettings::instance().DENUMSOC = "APA DEAL";
    consumers::ConsumerRow c;
    c.IDOM = 1;
    c.ROL = "10";
    c.CNP = "1800101221144";
    c.LOC = "DEAL";
    c.ADRESA = "STR. MARE 1";
    followup::FrozenDebt d;
    // Only the total changes from act to act; the debt record is shared by all the calls. Totals
    // are in hundredths, so 2550 shows as 25.5 in the sheet.
    const auto add = [&](const QString& type, const QString& unr, const QDate& date, qint64 total) {
        d.TOTAL = total;
        followup::AddAct(*m_db, ctx, c, "ION POPESCU", d, {type, unr, date});
    };
    // The acts are added out of date order to prove the sorting. Two lie exactly on the first and
    // last day of March and must be included; 29 February and 1 April are one day outside and must
    // not be.
    add(followup::SummonsType(), "8", QDate(2024, 3, 31), 1000);
    add(followup::SummonsType(), "7", QDate(2024, 3, 1), 2550);
    add(followup::NoticeType(), "5", QDate(2024, 3, 10), 999);
    add(followup::SummonsType(), "9", QDate(2024, 4, 1), 777);
    add(followup::SummonsType(), "6", QDate(2024, 2, 29), 111);

    const auto choose = [](const QDate& first, const QDate& last, QString* caption) {
        // Captured by value, because the handler runs after choose() has returned. The caption is
        // passed as a pointer and must therefore outlive the dialog.
        test::whenModal([=](QWidget* m) {
            auto* dialog = qobject_cast<TSelectPer*>(m);
            QVERIFY(dialog);
            *caption = dialog->windowTitle();
            dialog->DataI->setDate(first);
            dialog->DataF->setDate(last);
            dialog->ListeazaB->click();
        });
    };
    QString caption;
    choose(QDate(2024, 3, 1), QDate(2024, 3, 31), &caption);
    // Here the item comes with its menu group in front, while the call for the notices below
    // passes the bare item; both forms are accepted.
    const QString path =
        RunCentralizer("Centralizator Urmariri/" + followup::SummonsCentralizerItem(), ctx, *m_db);
    QCOMPARE(caption, QString("Centralizator Somatii/Titluri"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).size(), 1);
    const xls::Workbook book = xls::Workbook::load(path);
    const xls::Sheet& sheet = book.sheet(0);
    QCOMPARE(sheet.cellText(1, 1), QString("APA DEAL"));
    QCOMPARE(sheet.cellText(2, 1), QString("Centralizator Somatii/Titluri"));
    QCOMPARE(sheet.cellText(3, 1), QString("eliberate in perioada 01.03.2024 - 31.03.2024"));
    // The two summons of March by date; the notice and the acts outside the period are left out.
    QStringList rows;
    for (int r = 6; r <= 7; ++r) {
        QStringList cells;
        for (int col = 1; col <= 9; ++col)
            cells << sheet.cellText(r, col);
        rows << cells.join('|');
    }
    // The third cell is a spreadsheet day number: 45352 is 1 March 2024, and 45382, thirty days
    // later, is 31 March. The second cell shows act 7 ahead of act 8, although 8 was added first.
    QCOMPARE(rows, (QStringList{"1|7|45352|ION POPESCU|10|1800101221144|DEAL|STR. MARE 1|25.5",
                                "2|8|45382|ION POPESCU|10|1800101221144|DEAL|STR. MARE 1|10"}));
    QCOMPARE(sheet.cellText(8, 1), QString("TOTAL"));
    // The sum starts at row 5, one row above the first act, and ends at the last act in row 7.
    QCOMPARE(sheet.cellFormula(8, 9), QString("=SUM(I5:I7)"));

    // No notice in April: the error under the report's title, no document.
    m_ui.clear();
    // April does hold an act, the summons of the 1st, so an empty result also proves that the type
    // is filtered and not just the period.
    choose(QDate(2024, 4, 1), QDate(2024, 4, 30), &caption);
    QVERIFY(RunCentralizer(followup::NoticeCentralizerItem(), ctx, *m_db).isEmpty());
    QCOMPARE(caption, QString("Centralizator Instiintari"));
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rNu exista niciun act in perioada selectata!"});
    QCOMPARE(m_ui.messages().first().title, QString("Centralizator Instiintari"));
    QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());
}

QTEST_MAIN(TestFollowUpWindow)
#include "tst_followup_window.moc"
