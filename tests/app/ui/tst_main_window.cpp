// The first start as the operator sees it: start-up window, then the main window.

#include "TestSupport.h"
#include "app/AppState.h"
#include "app/ui/TForm1.h"
#include "app/ui/TForm2.h"
#include "app/ui/TForm3.h"
#include "base/Clock.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "store/SqlText.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vodra;

// Works on the real windows and on the shared AppState, whose context is pointed at a new
// TempProgram before each test. Only the first test goes through the start-up window; the others
// create the tables themselves and show TForm3 directly.
class TstMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstStartShowsTheLockedMainWindow();
    void escapeAndF12CloseAndLog_data();
    void escapeAndF12CloseAndLog();
    void hiddenButtonsIgnoreTheirKeys();
    void closingCanBeRefused();

private:
    QStringList logActions();
    std::unique_ptr<test::TempProgram> m_program;
    RecordingUi m_ui;
};

void TstMainWindow::init()
{
    // The folder has to exist before AppState takes its context, and the clock is fixed before any
    // window is built because the date label and the log entries depend on it.
    m_program = std::make_unique<test::TempProgram>();
    m_ui.clear();
    Ui::setInstance(&m_ui);
    Clock::setFixed(QDateTime(QDate(2026, 12, 20), QTime(10, 30, 5)));
    AppState::instance().ctx = m_program->ctx();
}

void TstMainWindow::cleanup()
{
    Ui::setInstance(nullptr);
    Clock::setFixed({});
    m_program.reset();
}

QStringList TstMainWindow::logActions()
{
    AppState& app = AppState::instance();
    const QString log = tablePath(app.ctx, "Log");
    // The database object outlives a single test and the windows write to the log through the
    // program, so what it holds for this table is dropped to make the query read the current file.
    app.db.invalidate(log);
    QStringList out;
    // Ordering by IDLOG returns the actions in the order of their numbers, which lets the tests
    // compare whole lists rather than search for single entries.
    store::Query q = app.db.query("SELECT ACTIUNE FROM " + store::quoted(log) + " ORDER BY IDLOG");
    for (const QVariantList& row : q.rows())
        out << row.at(0).toString();
    return out;
}

void TstMainWindow::firstStartShowsTheLockedMainWindow()
{
    TForm3 main;
    // The start-up window is given the main window because it has to show it when the steps are
    // done; the test never calls main.show() itself.
    TForm1 startup(&main, m_program->ctx().programFolder);
    QCOMPARE(startup.StatusLabel->text(), QString("Incarcare date"));
    QCOMPARE(startup.ProgressBar->value(), 0);
    QCOMPARE(startup.Timer1->interval(), 1000);
    QVERIFY(startup.Timer1->isSingleShot());
    // The spy is connected before the window is shown, so the signal cannot be missed. Its wait
    // then runs the event loop, without which the timer would not fire.
    QSignalSpy done(&startup, &TForm1::finished);
    startup.show();
    QVERIFY(done.wait(5000)); // the timer fires after a second and runs the steps

    QVERIFY(!startup.isVisible());
    QVERIFY(main.isVisible());
    QCOMPARE(main.windowTitle(), QString("Vodra v.2.75"));
    QCOMPARE(main.StatusPanel1->text(), QString("Esc - Exit"));
    QCOMPARE(main.StatusPanel2->text(), QString(" * Lucru local *"));
    QCOMPARE(main.DateLabel->text(), QString("20.12.2026"));
    QCOMPARE(startup.ProgressBar->value(), 100); // the first start packs
    // The locked state leaves three of the nine buttons visible. Both groups are checked, so a
    // button that wrongly shows or wrongly hides is reported by its caption.
    for (QToolButton* b : {main.MB5, main.MB7, main.MB8})
        QVERIFY2(b->isVisible(), qPrintable(b->text()));
    for (QToolButton* b : {main.MB0, main.MB1, main.MB2, main.MB3, main.MB4, main.MB6})
        QVERIFY2(!b->isVisible(), qPrintable(b->text()));
    QCOMPARE(logActions(), QStringList{"Pornire program"});
    QVERIFY(m_ui.messages().isEmpty());

    // A second later the balloon points at "Administrare".
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.callsOf(UiCall::ShowInfo).size(), 1, 3000);
    const UiCall hint = m_ui.callsOf(UiCall::ShowInfo).first();
    QCOMPARE(hint.control, QString("MB5"));
    QCOMPARE(hint.text, QString("Apasati aici sa deblocati programul!"));
    QCOMPARE(main.About->windowTitle(), QString("Despre program"));
    main.onClosing = [] { return true; };
    main.close();
}

void TstMainWindow::escapeAndF12CloseAndLog_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("F12") << int(Qt::Key_F12);
}

void TstMainWindow::escapeAndF12CloseAndLog()
{
    QFETCH(int, key);
    AppState& app = AppState::instance();
    // The start-up steps do not run in this test, so the log table must be created before the
    // window writes its first entry.
    CreateMissingTables(app.db, app.ctx);
    TForm3 main;
    int closings = 0;
    // Counting the calls shows that one key press asks for permission exactly once, not once for
    // the key and again for the close.
    main.onClosing = [&closings] {
        ++closings;
        return true;
    };
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTest::keyClick(&main, Qt::Key(key));
    QVERIFY(!main.isVisible());
    QCOMPARE(closings, 1);
    // "Pornire program" is logged although TForm1 was never created, so the entry does not depend
    // on the start-up window. The closing entry must come after it.
    QCOMPARE(logActions(), QStringList({"Pornire program", "Inchidere Program."}));
}

void TstMainWindow::hiddenButtonsIgnoreTheirKeys()
{
    AppState& app = AppState::instance();
    CreateMissingTables(app.db, app.ctx);
    TForm3 main;
    QStringList pressed;
    main.onButton = [&pressed](const QString& b) { pressed << b; };
    main.onClosing = [] { return true; };
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // MB1 and MB2 are hidden until unlock, and their keys must be as dead as the buttons. The same
    // two keys are pressed again after unlock, which proves that the empty list came from the lock
    // and not from lost key events.
    QTest::keyClick(&main, Qt::Key_F1);
    QTest::keyClick(&main, Qt::Key_F2);
    QVERIFY(pressed.isEmpty());
    main.unlock();
    QTest::keyClick(&main, Qt::Key_F1);
    QTest::keyClick(&main, Qt::Key_F2);
    QCOMPARE(pressed, QStringList({"MB1", "MB2"}));
    main.close();
}

void TstMainWindow::closingCanBeRefused()
{
    AppState& app = AppState::instance();
    CreateMissingTables(app.db, app.ctx);
    TForm3 main;
    bool allow = false;
    // The flag is captured by reference, so changing it later alters the answer of the handler
    // already installed. The first close is refused and the second, on the same window, goes
    // through.
    main.onClosing = [&allow] { return allow; };
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.close();
    QVERIFY(main.isVisible()); // a failed backup keeps the program open
    allow = true;
    main.close();
    QVERIFY(!main.isVisible());
}

QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
