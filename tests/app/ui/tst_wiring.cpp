// The main window as wired to the rest of the program: unlocking, the guards, the report menu.

#include "../../admin/ui/ModalDriver.h"
#include "../../consumers/RecordsFixture.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "app/AppState.h"
#include "app/ui/TForm3.h"
#include "app/ui/Wiring.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "consumers/ui/TEvidente.h"
#include "followup/ui/TUrmarireF.h"
#include "store/Schema.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vodra;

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

private:
    std::unique_ptr<test::TempProgram> m_program;
    RecordingUi m_ui;
};

void TstWiring::init()
{
    m_program = std::make_unique<test::TempProgram>();
    m_ui.clear();
    Ui::setInstance(&m_ui);
    AppState& app = AppState::instance();
    app.ctx = m_program->ctx();
    app.adminLoggedIn = false;
    store::CreateMissingTables(app.db, app.ctx);
}

void TstWiring::cleanup()
{
    Ui::setInstance(nullptr);
    m_program.reset();
}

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
    QVERIFY(!main.reportAction("-------------------------------------")->isEnabled());
    QVERIFY(main.reportAction("Lista consumatorilor cu canalizare")->isEnabled());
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
        QVERIFY2(!entries.contains(a.entry), qPrintable("twice: " + a.entry));
        entries << a.entry;
        QToolButton* button = main.findChild<QToolButton*>(a.entry);
        QAction* report = main.reportAction(a.entry);
        QVERIFY2(button || report, qPrintable("no button or report item: " + a.entry));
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
    m_ui.queueReply(ResOk);
    main.MB5->click();
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().first().messageKind, int(MsgWarning));
    QVERIFY(main.isUnlocked());
    QVERIFY(main.MB1->isVisible());
    QVERIFY(AppState::instance().adminLoggedIn);
    main.onClosing = [] { return true; };
    main.close();
}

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
    AppSettings::instance().load(m_program->ctx());
    TForm3 main;
    WireMainWindow(main);
    main.unlock();
    bool shown = false;
    // The distribution window is modal: close it as soon as it appears.  The timer goes with
    // the main window, so when no window appears it never fires into a later test.
    QTimer::singleShot(0, &main, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = d->objectName() == "TAddConsum";
            d->reject();
        }
    });
    main.MB1->click();
    if (opens) {
        QVERIFY(m_ui.messages().isEmpty());
        QVERIFY(shown);
    } else {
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
    main.reportAction("Declaratia 394")->trigger();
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
    test::whenModal([&](QWidget* records) {
        QVERIFY(qobject_cast<TEvidente*>(records));
        test::whenModal([&](QWidget* followUp) {
            auto* w = qobject_cast<TUrmarireF*>(followUp);
            QVERIFY(w);
            shown = w->NumeV->text();
            aboveRecords = w->parentWidget() == records;
        });
        records->findChild<QPushButton*>("ExecSilitaB")->click();
    });
    main.MB0->click();
    QCOMPARE(shown, QString("ION POPESCU"));
    QVERIFY(aboveRecords);
}

QTEST_MAIN(TstWiring)
#include "tst_wiring.moc"
