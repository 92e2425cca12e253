// The main window as wired to the rest of the program: unlocking, the guards, the report menu.

#include "../../consumers/RecordsFixture.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "app/AppState.h"
#include "app/ui/TForm3.h"
#include "app/ui/Wiring.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "consumers/ui/TEvidente.h"
#include "documents/Templates.h"
#include "followup/ui/TUrmarireF.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vodra;

// Drives a real TForm3 after WireMainWindow has attached its actions, and watches the outcome
// through RecordingUi, installed as the program's Ui so that messages and opened results can be
// read back. A modal window blocks the click or trigger that opens it, so a test registers its
// handler first, lets it act inside the window, and checks the captured values once the call
// returns. Settings that a guard depends on are written and loaded before the window is built.
// AppState and AppSettings are single shared instances, so what one test leaves in them is still
// there for the next.
class TstWiring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void reportMenuHoldsItsItemsInOrder();
    void everyActionNamesAButtonOrAReport();
    void administrareWithoutPasswordWarnsAndUnlocks();
    void tariffGuard_data();
    void tariffGuard();
    void vatGuard();
    void followUpFromTheRecordsWindow();
    void collectionReports_data();
    void collectionReports();
    void financialSituationFromTheRecordsWindow();

private:
    std::unique_ptr<test::TempProgram> m_program;
    RecordingUi m_ui;
};

// QTest runs this before each test function and, for data-driven tests, before each row, so a row
// starts with its own folder and no earlier messages. The admin flag must be cleared because
// AppState outlives the test: the unlocking test leaves it set.
void TstWiring::init()
{
    m_program = std::make_unique<test::TempProgram>();
    m_ui.clear();
    Ui::setInstance(&m_ui);
    AppState& app = AppState::instance();
    app.ctx = m_program->ctx();
    app.adminLoggedIn = false;
    // Needs the context assigned above, since the tables are created in that program's folder.
    CreateMissingTables(app.db, app.ctx);
}

void TstWiring::cleanup()
{
    // QTest calls cleanup() also after a failed check has returned early from a test, so the
    // recorder is always detached and the folder released.
    Ui::setInstance(nullptr);
    m_program.reset();
}

// Compares the complete caption list, so a missing, extra or moved item fails as well as a
// misspelt one.
void TstWiring::reportMenuHoldsItsItemsInOrder()
{
    TForm3 main;
    WireMainWindow(main);
    QStringList captions;
    for (QAction* a : main.ReportMenu->actions())
        captions << a->text();
    QCOMPARE(captions,
             QStringList({"Lista Solduri (Restante si Avansuri)", "Lista Restante - Beneficiar",
                          "Lista Avansuri", "Jurnal de vanzari", "Lista Facturi neincasate - Penalitati",
                          "Lista Incasarilor", "Situatii Consumatori", "Balanta Sintetica",
                          "Borderou Consumuri Apa facturate", "Lista consumatorilor cu canalizare",
                          "Centralizator Urmariri", "Instiintari pentru toti datornicii", "Declaratia 394",
                          "-------------------------------------", "Istoricul modificarilor datelor"}));
    QStringList sub;
    for (QAction* a : main.reportAction("Lista Incasarilor")->menu()->actions())
        sub << a->text();
    QCOMPARE(sub, QStringList({"Cu chitanta", "Prin virament (OP, Card bancar)", "Cumulate"}));
    QVERIFY(main.reportAction("Istoricul modificarilor datelor")->isEnabled());
    // The dashes are the caption of an ordinary action, not a QMenu separator, so they appear in
    // the list above and must be disabled to keep them from being chosen.
    QVERIFY(!main.reportAction("-------------------------------------")->isEnabled());
    QVERIFY(main.reportAction("Lista consumatorilor cu canalizare")->isEnabled());
    // A submenu item is addressed by its parent's caption, a slash and its own caption. The item
    // is passed to QVERIFY2 so that a failure names the one that is disabled.
    for (const char* item :
         {"Centralizator Urmariri", "Centralizator Urmariri/Centralizator Instiintari de plata",
          "Centralizator Urmariri/Centralizator Somatii/Titluri executorii",
          "Instiintari pentru toti datornicii"})
        QVERIFY2(main.reportAction(item)->isEnabled(), item);
}

// A mistyped entry of the action table would leave its report disabled or its button
// saying "not available" without any other sign.
void TstWiring::everyActionNamesAButtonOrAReport()
{
    TForm3 main;
    WireMainWindow(main);
    QStringList entries;
    for (const MainAction& a : MainActions()) {
        // The entry is the key by which the button or report item is found, so two rows with one
        // entry would compete for the same control.
        QVERIFY2(!entries.contains(a.entry), qPrintable("twice: " + a.entry));
        entries << a.entry;
        // One key serves two lookups: the object name of a tool button, or a path in the report
        // menu. Either match is enough.
        QToolButton* button = main.findChild<QToolButton*>(a.entry);
        QAction* report = main.reportAction(a.entry);
        QVERIFY2(button || report, qPrintable("no button or report item: " + a.entry));
        // An action with an empty predicate counts as enabled: !a.enabled is then true, and the
        // short circuit keeps the empty function from being called. Otherwise the item must agree
        // with what the predicate returns now.
        if (report)
            QCOMPARE(report->isEnabled(), !a.enabled || a.enabled());
    }
}

void TstWiring::administrareWithoutPasswordWarnsAndUnlocks()
{
    TForm3 main;
    WireMainWindow(main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The reply has to be queued before the click, because the message is raised and answered
    // inside click().
    m_ui.queueReply(ResOk);
    main.MB5->click();
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().first().messageKind, int(MsgWarning));
    QVERIFY(main.isUnlocked());
    // isVisible() is true only when the parents are shown too, which is why the window was shown
    // and its exposure awaited first.
    QVERIFY(main.MB1->isVisible());
    QVERIFY(AppState::instance().adminLoggedIn);
    // Replaces the closing hook before close(), so that ending the test does not run one set by
    // the wiring.
    main.onClosing = [] { return true; };
    main.close();
}

// The sums are 1.1 and 0.99, on either side of 1, while neither 0.5 nor 0.6 reaches 1 alone. A
// guard that compared each tariff with 1 separately would fail the first row.
void TstWiring::tariffGuard_data()
{
    QTest::addColumn<QString>("pretuc");
    QTest::addColumn<QString>("pretua");
    QTest::addColumn<bool>("opens");
    QTest::newRow("0.5 + 0.6 opens") << "0.5"
                                     << "0.6" << true;
    QTest::newRow("0 + 0.99 refuses") << "0"
                                      << "0.99" << false;
}

void TstWiring::tariffGuard()
{
    QFETCH(QString, pretuc);
    QFETCH(QString, pretua);
    QFETCH(bool, opens);
    WriteSetting(m_program->ctx(), "CONST", "PRETUC", pretuc);
    WriteSetting(m_program->ctx(), "CONST", "PRETUA", pretua);
    WriteSetting(m_program->ctx(), "CONST", "MODTARIFAPA", "FIX");
    // Loaded after the writes, since the shared instance still holds what the previous row or test
    // put there.
    AppSettings::instance().load(m_program->ctx());
    TForm3 main;
    WireMainWindow(main);
    // Unlocks directly instead of through MB5, whose warning would otherwise be among the messages
    // checked below.
    main.unlock();
    bool shown = false;
    // The distribution window is modal: close it as soon as it appears.  The watch ends with
    // this test, so when no window appears it never fires into a later one.
    test::WhenModalShown watch([&](QWidget* d) { shown = d->objectName() == "TAddConsum"; });
    main.MB1->click();
    if (opens) {
        QVERIFY(m_ui.messages().isEmpty());
        QVERIFY(shown);
    } else {
        // Comparing the whole list proves that the refusal speaks exactly once. A failed
        // comparison returns here, so first() below is not reached with an empty list.
        QCOMPARE(m_ui.messageTexts(),
                 QStringList{"\rNu ati trecut tarifele la apa la sectiunea Administrare!"});
        QCOMPARE(m_ui.messages().first().title, QString("Adauga distribuire"));
    }
}

void TstWiring::vatGuard()
{
    WriteSetting(m_program->ctx(), "CONST", "CUTVA", "NU");
    AppSettings::instance().load(m_program->ctx());
    TForm3 main;
    WireMainWindow(main);
    // No modal handler is registered, because the item should answer with a message alone; a modal
    // dialog would hold up trigger().
    main.reportAction("Declaratia 394")->trigger();
    // The comma and the second \r lie inside one literal, so one message is expected, not two.
    QCOMPARE(m_ui.messageTexts(),
             QStringList{"\rNu sunteti platitor de TVA!,\rAsa este setat la Administrare."});
}

void TstWiring::followUpFromTheRecordsWindow()
{
    AppState& app = AppState::instance();
    test::insertConsumer(app.db, app.ctx, test::ConsumerSpec(1, "ION POPESCU"));
    test::insertInvoice(app.db, app.ctx, 1, 1, QDate(2024, 1, 10), 100);
    TForm3 main;
    WireMainWindow(main);
    main.unlock();
    QString shown;
    bool aboveRecords = false;
    // The handlers nest as the windows do: MB0 opens the records window, whose handler registers
    // the next one before clicking ExecSilitaB, since that click blocks in turn. A failed QVERIFY
    // in a handler returns only from the lambda; the test function goes on to its own checks.
    test::whenModal([&](QWidget* records) {
        QVERIFY(qobject_cast<TEvidente*>(records));
        test::whenModal([&](QWidget* followUp) {
            auto* w = qobject_cast<TUrmarireF*>(followUp);
            QVERIFY(w);
            // Copied out while the window exists; after the click on MB0 returns it can no longer
            // be relied on.
            shown = w->NumeV->text();
            // The follow-up window must be a child of the records window, so that it stays above
            // it.
            aboveRecords = w->parentWidget() == records;
        });
        records->findChild<QPushButton*>("ExecSilitaB")->click();
    });
    main.MB0->click();
    QCOMPARE(shown, QString("ION POPESCU"));
    QVERIFY(aboveRecords);
}

void TstWiring::collectionReports_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("caption");
    // Three dialogs cover all the rows. Several items share one, so its title is compared too:
    // TSelectPer asks as "Jurnal Vanzari" for one item and as "Lista Chitante" for the three kinds
    // of collection.
    const QString date = "TSelectDataF", locality = "TSelLocalit", period = "TSelectPer";
    QTest::newRow("solduri") << "Lista Solduri (Restante si Avansuri)" << date << "Alegeti data";
    QTest::newRow("restante") << "Lista Restante - Beneficiar" << date << "Alegeti data";
    QTest::newRow("avansuri") << "Lista Avansuri" << date << "Alegeti data";
    QTest::newRow("neincasate") << "Lista Facturi neincasate - Penalitati" << date << "Alegeti data";
    QTest::newRow("de incasat") << "Situatii Consumatori/Lista De incasat" << locality << "Situatii";
    QTest::newRow("detaliata") << "Situatii Consumatori/Situatie Detaliata" << locality << "Situatii";
    QTest::newRow("sumara") << "Situatii Consumatori/Situatie Sumara" << locality << "Situatii";
    QTest::newRow("analitica") << "Situatii Consumatori/Balanta analitica" << period << "Balanta analitica";
    QTest::newRow("jurnal") << "Jurnal de vanzari" << period << "Jurnal Vanzari";
    QTest::newRow("cu chitanta") << "Lista Incasarilor/Cu chitanta" << period << "Lista Chitante";
    QTest::newRow("virament") << "Lista Incasarilor/Prin virament (OP, Card bancar)" << period
                              << "Lista Chitante";
    QTest::newRow("cumulate") << "Lista Incasarilor/Cumulate" << period << "Lista Chitante";
    QTest::newRow("sintetica") << "Balanta Sintetica" << period << "Balanta Sintetica";
    QTest::newRow("borderou") << "Borderou Consumuri Apa facturate" << period << "Perioada facturarii";
}

// Each item asks its own question; cancelled, it produces nothing; confirmed, the report is
// shown and nothing says "not available".
void TstWiring::collectionReports()
{
    QFETCH(QString, item);
    QFETCH(QString, dialog);
    QFETCH(QString, caption);
    WriteMissingTemplates(m_program->ctx());
    TForm3 main;
    WireMainWindow(main);
    QAction* action = main.reportAction(item);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    // The same window and action serve both passes, cancel first, so a cancelled question must
    // leave the item usable. Clearing the recorder keeps the count below to the current pass.
    for (const bool confirm : {false, true}) {
        m_ui.clear();
        QString seen;
        test::whenModal([&](QWidget* d) {
            seen = d->objectName() + "|" + d->windowTitle();
            if (!confirm) {
                // Escape rejects a QDialog, as a user's cancel would.
                QTest::keyClick(d, Qt::Key_Escape);
                return;
            }
            // The confirming button has a different caption from dialog to dialog. The handler
            // stops at the first match, since that click may already have ended the dialog.
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                if (b->text() == "Am ales" || b->text() == "Listeaza") {
                    b->click();
                    return;
                }
        });
        action->trigger();
        // Filled in by the handler during trigger(); it stays empty when no dialog appeared.
        QCOMPARE(seen, dialog + "|" + caption);
        QVERIFY2(m_ui.messages().isEmpty(), qPrintable(m_ui.messageTexts().join(';')));
        // Counts only OpenResult calls, adding 1 or 0 for each recorded call, so other kinds do
        // not disturb the result.
        int opened = 0;
        for (const UiCall& c : m_ui.calls())
            opened += c.kind == UiCall::OpenResult;
        QCOMPARE(opened, confirm ? 1 : 0);
    }
}

// "Situatie financiara" of the records window shows the statement of the selected consumer.
void TstWiring::financialSituationFromTheRecordsWindow()
{
    AppState& app = AppState::instance();
    test::insertConsumer(app.db, app.ctx, test::ConsumerSpec(1, "POPA ANA").rest(12.5));
    test::insertInvoice(app.db, app.ctx, 1, 1, QDate(2024, 5, 31), 30);
    TForm3 main;
    WireMainWindow(main);
    main.unlock();
    QString button;
    test::whenModal([&](QWidget* records) {
        QVERIFY(qobject_cast<TEvidente*>(records));
        auto* b = records->findChild<QPushButton*>("SitFinB");
        QVERIFY(b);
        // The button belongs to the records window, so its caption is kept here and compared after
        // the window is done.
        button = b->text();
        b->click();
    });
    main.MB0->click();
    QCOMPARE(button, QStringLiteral("Situatie financiara"));
    QVERIFY2(m_ui.messages().isEmpty(), qPrintable(m_ui.messageTexts().join(';')));
    QStringList opened;
    for (const UiCall& c : m_ui.calls())
        if (c.kind == UiCall::OpenResult)
            opened << QFileInfo(c.path).fileName();
    // Exactly one result must be opened. This check also guards first() below against an empty
    // list; of the file name only the prefix is compared.
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.first().startsWith("XLSTmp"));
}

// The windows need a QApplication, which QTEST_MAIN creates before running the slots. The moc
// include follows because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstWiring)
#include "tst_wiring.moc"
