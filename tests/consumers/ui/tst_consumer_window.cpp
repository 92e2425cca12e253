// The consumer window: its defaults, the fields that follow the mode, the meter index filled
// from a known series, the save with its balloons, and the personal-code field's keys.

#include "../RecordsFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "common/ui/TBalloon.h"
#include "common/ui/TNumericF.h"
#include "consumers/ui/TAddConsumator.h"
#include "consumers/ui/TCNPEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vodra;
using vodra::test::ConsumerSpec;

// Drives the consumer window and its personal-code field through key presses, clicks and direct
// field changes, then reads back the fields, the saved form, the settings and the recorded
// balloons. init() puts a recorder behind Ui and fixes the clock, and cleanup() takes both away
// again. The window tests each build a fresh program folder, database and window, and call Reset()
// before they touch the fields. Where Show() is used it blocks until the window closes, so the
// steps to run inside it are queued on a timer beforehand.
class TestConsumerWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void codeKeys_data();
    void codeKeys();
    void codeResults();
    void resetDefaults();
    void modeFields();
    void knownSeriesFillsIndex();
    void saveRefusedShowsBalloon();
    void saveAccepted();
    void stopDateBalloonSparesTheButtons();

private:
    // Calls made through Ui land here while it is installed, which is how the save tests can count
    // balloons and read their control and text.
    RecordingUi m_ui;
};

void TestConsumerWindow::init()
{
    // One recorder serves all the tests of the class; without the clearing, the balloon counts
    // would include those of an earlier test.
    m_ui.clear();
    Ui::setInstance(&m_ui);
    // resetDefaults() expects this day, 15 April 2024, in the contract date, so it must not depend
    // on the day of the run.
    Clock::setFixed(QDateTime(QDate(2024, 4, 15), QTime(10, 0)));
}

void TestConsumerWindow::cleanup()
{
    Ui::setInstance(nullptr);
    Clock::setFixed(QDateTime());
}

void TestConsumerWindow::codeKeys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");

    // A lone 0 gives way to the first digit typed: the result is "5", not "05".
    QTest::newRow("5 over 0") << "0"
                              << "5"
                              << "5";
    // The field holds at most 13 digits. The extra 4 is dropped and does not push out a digit
    // already there.
    QTest::newRow("14th digit") << "1234567890123"
                                << "4"
                                << "1234567890123";
    // Of the eight keys typed, 1, 2 and 3 go in; the letters, the signs and the space leave no
    // trace.
    QTest::newRow("letters and signs insert nothing") << ""
                                                      << "12ab-+3 "
                                                      << "123";
    QTest::newRow("thirteen of fifteen") << ""
                                         << "123456789012345"
                                         << "1234567890123";
}

void TestConsumerWindow::codeKeys()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    TCNPEdit edit;
    edit.setText(start);
    edit.show();
    edit.setFocus();
    // The caret goes to the end so that the typed keys follow the start text.
    edit.setCursorPosition(int(start.size()));
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), result);
}

void TestConsumerWindow::codeResults()
{
    TCNPEdit edit;
    edit.show();
    edit.setFocus();
    // Keypad digits count as digits; Backspace and Delete edit around the caret.
    QTest::keyClick(&edit, Qt::Key_1, Qt::KeypadModifier, 0);
    // One keypad digit and these twelve make the full 13. The leading 1 stands for a man born in
    // the 1900s and 800101 for the birth date, hence 1 January 1980 and "masculin" below.
    QTest::keyClicks(&edit, "800101221144");
    QCOMPARE(edit.text(), QString("1800101221144"));
    QVERIFY(edit.GetCorect());
    QCOMPARE(edit.GetNascutLa(), QDate(1980, 1, 1));
    QCOMPARE(edit.GetSex(), QString("masculin"));
    // Delete at the start removes the leading 1, leaving 12 digits; Backspace at the end then
    // removes the final 4, leaving 11, too few for a correct code.
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(edit.text(), QString("800101221144"));
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QString("80010122114"));
    QVERIFY(!edit.GetCorect());
    // Pasting is no way around the key rules.
    QGuiApplication::clipboard()->setText("999");
    // With 11 digits in the field there is still room for two, so an unchanged text shows that the
    // paste itself is refused and not merely cut off at 13.
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.text(), QString("80010122114"));
    edit.clear();
    QVERIFY(!edit.GetCorect());
    // An empty code is incorrect until the field is told to accept emptiness, as the two checks
    // around this line show.
    edit.setAcceptGol(true);
    QVERIFY(edit.GetCorect());
}

void TestConsumerWindow::resetDefaults()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    // S2 goes in before S1, and the next consumer has no series, so the list check further down
    // proves both the ordering and the leaving out of blanks.
    test::insertConsumer(db, program.ctx(), ConsumerSpec(1, "B", 2, "S2", 7));
    test::insertConsumer(db, program.ctx(), ConsumerSpec(2, "A", 0, "", 0));
    test::insertConsumer(db, program.ctx(), ConsumerSpec(3, "C", 2, "S1", 3));
    WriteSetting(program.ctx(), "CONST", "TIPCADD", "2");

    TAddConsumator w(program.ctx(), db);
    // These three fields are changed before Reset() to tell what it clears (the name) from what it
    // keeps (the kind of person and the county).
    w.TipPFC->setCurrentIndex(1);
    w.JudC->setCurrentText("ILFOV");
    w.NumeE->setText("RAMAS DIN URMA");
    w.Reset();
    QCOMPARE(w.NumeE->text(), QString());
    QCOMPARE(w.RolE->text(), QString("0"));
    QCOMPARE(w.NrPersE->text(), QString("1"));
    QCOMPARE(w.IdxE->text(), QString("0"));
    QCOMPARE(w.CotaE->text(), QString("1"));
    QCOMPARE(w.RestE->text(), QString("0"));
    QVERIFY(w.CanalCB->isChecked());
    QVERIFY(!w.StopCB->isChecked());
    QVERIFY(!w.StopDataE->isEnabled());
    QCOMPARE(w.ConDataE->date(), QDate(2024, 4, 15));
    QCOMPARE(w.TipC->currentIndex(), 2);
    // The kind of person and the county keep what was shown last.
    QCOMPARE(w.TipPFC->currentText(), QString("JURIDICA"));
    QCOMPARE(w.JudC->currentText(), QString("ILFOV"));
    // The lists offer the values in use, in order; the fields start empty.
    QStringList series;
    for (int i = 0; i < w.SerieC->count(); ++i)
        series.append(w.SerieC->itemText(i));
    QCOMPARE(series, (QStringList{"S1", "S2"}));
    QCOMPARE(w.SerieC->currentText(), QString());
    // None of the three consumers was given a locality of its own, so they share one value and the
    // list offers it once.
    QCOMPARE(w.LocC->count(), 1);
    QCOMPARE(w.LocC->currentText(), QString());
    QVERIFY(!w.editing());

    w.StopCB->setChecked(true);
    QVERIFY(w.StopDataE->isEnabled());
}

void TestConsumerWindow::modeFields()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    TAddConsumator w(program.ctx(), db);
    w.Reset();
    w.TipC->setCurrentIndex(0);
    // The window is never shown here, so isVisible() would be false for all its fields.
    // isVisibleTo() asks whether the field would appear if the window did.
    QVERIFY(w.CotaE->isVisibleTo(&w));
    QVERIFY(!w.SerieC->isVisibleTo(&w));
    QVERIFY(!w.IdxE->isVisibleTo(&w));
    w.TipC->setCurrentIndex(2);
    QVERIFY(!w.CotaE->isVisibleTo(&w));
    QVERIFY(w.SerieC->isVisibleTo(&w));
    QVERIFY(w.IdxE->isVisibleTo(&w));
}

void TestConsumerWindow::knownSeriesFillsIndex()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    test::insertConsumer(db, program.ctx(), ConsumerSpec(1, "BLOC A", 2, "COM1", 40));
    TAddConsumator w(program.ctx(), db);
    w.Reset();
    w.TipC->setCurrentIndex(2);
    QString index;
    // Queued before Show(), because Show() does not return until the window closes; the timer
    // fires in the event loop that runs meanwhile.
    QTimer::singleShot(0, &w, [&] {
        w.SerieC->lineEdit()->setFocus();
        // Typed in lower case on purpose: the field must end as "COM1" and find the stored
        // consumer, whose index is 40.
        QTest::keyClicks(w.SerieC->lineEdit(), "com1");
        index = w.IdxE->text();
        w.RenuntB->click();
    });
    QVERIFY(!w.Show("Adaugare Consumator"));
    QCOMPARE(w.SerieC->currentText(), QString("COM1"));
    QCOMPARE(index, QString("40"));
}

void TestConsumerWindow::saveRefusedShowsBalloon()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    TAddConsumator w(program.ctx(), db);
    w.Reset();
    w.TipC->setCurrentIndex(0);
    bool stillOpen = false;
    QTimer::singleShot(0, &w, [&] {
        w.NumeE->setText("  POP   ION ");
        w.CotaE->setText("1");
        w.MemoreazaB->click(); // no locality
        // Taken before reject() closes the window, as proof that the refused save did not close it
        // by itself.
        stillOpen = w.isVisible();
        w.reject();
    });
    QVERIFY(!w.Show("Adaugare Consumator"));
    QVERIFY(stillOpen);
    const QList<UiCall> balloons = m_ui.callsOf(UiCall::ShowProblem);
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.first().control, QString("LocC"));
    QCOMPARE(balloons.first().text, QString("Lipseste localitatea!"));
    // What was cleaned stays cleaned in the field; the button works again.
    QCOMPARE(w.NumeE->text(), QString("POP ION"));
    QVERIFY(w.MemoreazaB->isEnabled());
    // A refused save must not store the mode for the next consumer; nothing else in this test
    // writes the setting.
    QCOMPARE(ReadSetting(program.ctx(), "CONST", "TIPCADD"), QString());
}

void TestConsumerWindow::saveAccepted()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    TAddConsumator w(program.ctx(), db);
    w.Reset();
    QTimer::singleShot(0, &w, [&] {
        w.NumeE->setText("pop ion");
        w.LocC->setEditText("SECTORUL 2");
        w.JudC->setCurrentText("MUNICIPIUL BUCURESTI");
        w.AdresaC->setEditText("STR. X 1");
        w.TipC->setCurrentIndex(1);
        w.SerieC->setEditText("AP1");
        // Enter in the opening balance saves.
        w.activateWindow();
        // A failure here leaves just the lambda, not the test, so the window would stay open until
        // the five-second timer below rejects it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.RestE->setFocus();
        QTest::keyClick(w.RestE, Qt::Key_Return);
    });
    // Should Enter not save, the window is closed unsaved and the test fails instead of waiting.
    QTimer::singleShot(5000, &w, [&w] { w.reject(); });
    QVERIFY(w.Show("Adaugare Consumator"));
    QVERIFY(m_ui.callsOf(UiCall::ShowProblem).isEmpty());
    const consumers::ConsumerForm f = w.form();
    QCOMPARE(f.NUMEP, QString("POP ION"));
    // "SECTORUL 2" typed with Bucharest as the county comes back from the form as "SECTOR2".
    QCOMPARE(f.LOC, QString("SECTOR2"));
    // An added consumer's mode is offered for the next one; a change does not touch it.
    QCOMPARE(ReadSetting(program.ctx(), "CONST", "TIPCADD"), QString("1"));

    w.Reset();
    QCOMPARE(w.TipC->currentIndex(), 1);
    w.setForm(f);
    w.TipC->setCurrentIndex(2);
    // Reset() leaves the window in adding mode, so this has to come after it. The save that
    // follows is then a change, and mode 2 must not replace the stored 1.
    w.setEditing(5);
    QTimer::singleShot(0, &w, [&] { w.MemoreazaB->click(); });
    QVERIFY(w.Show("Modificare Consumator"));
    QCOMPARE(ReadSetting(program.ctx(), "CONST", "TIPCADD"), QString("1"));
}

// The stop date sits just above "Memoreaza" and "Renunt": its balloon opens above it, so
// that the buttons stay in sight for the five seconds it shows.
void TestConsumerWindow::stopDateBalloonSparesTheButtons()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    TAddConsumator w(program.ctx(), db);
    w.Reset();
    w.show();
    // Positions on the screen can be relied on once the window is exposed; the comparison below
    // needs them.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TBalloon* b = TBalloon::showAt(w.StopDataE, "Data opririi penalitatilor lipseste!", TBalloon::Problem);
    for (QPushButton* button : {w.MemoreazaB, w.RenuntB}) {
        // The button's corner is mapped to screen coordinates because the balloon's geometry is
        // compared in them.
        const QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(!b->geometry().intersects(r), qPrintable(button->text()));
    }
    b->close();
    // The kind of person is found by its label, not by the item it shows.
    const auto labels = w.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [&w](QLabel* l) { return l->buddy() == w.TipPFC && l->text() == "Tip persoana"; }));
}

QTEST_MAIN(TestConsumerWindow)
#include "tst_consumer_window.moc"
