// The remote backup window: panels as the log-in advances, the password dialog, and closing
// the window in the middle of an exchange.

#include "../RemoteServer.h"
#include "TestSupport.h"
#include "backup/ui/TNetF.h"
#include "common/RecordingUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vodra;
using namespace vodra::backup;
using namespace vodra::test;

// One server and one recorder serve all the methods, so what one test leaves in them reaches the
// next. Tests that read the recorder clear it first, except panelsFollowTheLogin, which runs
// before the others and expects no message at all.
class TstTNetF : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void panelsFollowTheLogin();
    void loginChecksFields_data();
    void loginChecksFields();
    void closingDuringExchange_data();
    void closingDuringExchange();
    void passwordDialog();

private:
    RemoteServer m_server;
    RecordingUi m_ui;
};

void TstTNetF::initTestCase()
{
    // The account's password is in capitals because the window's password field turns what is
    // typed into capitals before it is used.
    QVERIFY(m_server.start({"casier@apa-sat.ro:P1"}));
    Ui::setInstance(&m_ui);
}

void TstTNetF::panelsFollowTheLogin()
{
    TempProgram prog;
    m_server.configure(prog.ctx());
    m_server.setMode("normal");
    TNetF w(prog.ctx(), nullptr);
    w.session().waitMs = 3000;
    w.Prepare(QString());
    w.show();
    QCOMPARE(w.windowTitle(), QString("Copie / Recupereaza date la Distanta"));
    QVERIFY(w.LoginP->isVisible() && !w.AccountP->isVisible() && !w.ActionsP->isVisible());
    QVERIFY(!w.SendPassB->isVisible());
    // The height is taken while only the log-in panel shows. The later check asks only that it
    // changed, since the exact size depends on fonts and style.
    const int loginHeight = w.height();
    w.Email->setText("casier@apa-sat.ro");
    w.Parola->setText("p1");
    QCOMPARE(w.Parola->text(), QString("P1"));
    QCOMPARE(w.Parola->echoMode(), QLineEdit::Password);
    w.LoginB->click();
    QVERIFY(!w.LoginP->isVisible());
    QVERIFY(w.AccountP->isVisible() && w.ActionsP->isVisible() && !w.ProgressP->isVisible());
    QVERIFY(w.height() != loginHeight);
    QCOMPARE(w.ContEmail->text(), QString("casier@apa-sat.ro"));
    QCOMPARE(w.DataExp->text(), QString("01.01.2027"));
    w.LoadBut->click();
    QVERIFY(w.ArchivesP->isVisible() && !w.ActionsP->isVisible());
    QVERIFY(!w.LoadSB->isEnabled() && !w.DelSB->isEnabled()); // nothing on the server yet
    // With VODRA_SHOT set, its value is the path where a picture of the window is saved, with the
    // archives panel open. Without it nothing is written.
    if (qEnvironmentVariableIsSet("VODRA_SHOT"))
        w.grab().save(qEnvironmentVariable("VODRA_SHOT"));
    w.BackBut->click();
    QVERIFY(w.ActionsP->isVisible() && !w.ArchivesP->isVisible());
    QVERIFY(m_ui.messages().isEmpty());
}

void TstTNetF::loginChecksFields_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("problem");
    QTest::newRow("bad e-mail") << "ab@abcd.ro"
                                << "P"
                                << "Email"
                                << "Email incorect!!";
    QTest::newRow("no password") << "abc@abcd.ro"
                                 << "   "
                                 << "Parola"
                                 << "Lipseste parola!!";
}

void TstTNetF::loginChecksFields()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, control);
    QFETCH(QString, problem);
    TempProgram prog;
    m_ui.clear();
    TNetF w(prog.ctx(), nullptr);
    w.Prepare(QString());
    w.Email->setText(email);
    w.Parola->setText(password);
    w.LoginB->click();
    const auto problems = m_ui.callsOf(UiCall::ShowProblem);
    // The size is checked first because a failed QCOMPARE leaves the method, so first() is never
    // called on an empty list.
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().text, problem);
    QCOMPARE(problems.first().control, control);
    QVERIFY(m_ui.messages().isEmpty());
}

void TstTNetF::closingDuringExchange_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("reply never comes") << "stall"
                                       << "\rOprire fortata.";
    QTest::newRow("server never accepts") << "timeout"
                                          << "\rTimp de asteptare prea mare!";
}

void TstTNetF::closingDuringExchange()
{
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    TempProgram prog;
    m_server.configure(prog.ctx());
    m_server.setMode("normal");
    TNetF w(prog.ctx(), nullptr);
    // The wait is far longer than the 800 ms after which the window is closed, so the close
    // arrives while the exchange is still waiting.
    w.session().waitMs = 20000;
    w.Prepare(QString());
    w.show();
    w.Email->setText("casier@apa-sat.ro");
    w.Parola->setText("P1");
    w.LoginB->click();
    QVERIFY(w.ActionsP->isVisible());
    // The mode changes only after a normal log-in, because the exchange to be interrupted is the
    // one started by LoadBut.
    m_server.setMode(mode);
    m_ui.clear();
    // The timer has to be set before the click: the click returns only when the exchange has
    // ended, and the timer fires inside that wait. Passing the window as context drops the timer
    // if the window is destroyed first.
    QTimer::singleShot(800, &w, [&] { w.close(); });
    w.LoadBut->click();
    QCOMPARE(m_ui.messageTexts(), QStringList{expected});
    QVERIFY(!w.isVisible());
    // An interrupted exchange must leave no file behind in the temporary folder.
    QVERIFY(QDir(prog.ctx().tempFolder).entryList(QDir::Files).isEmpty());
    m_server.setMode("normal");
}

void TstTNetF::passwordDialog()
{
    m_ui.clear();
    TEditPassF d;
    QCOMPARE(d.windowTitle(), QString("Schimbare parola"));
    d.Parola->setText("   ");
    d.Memoreaza->click();
    QCOMPARE(m_ui.callsOf(UiCall::ShowProblem).size(), 1);
    QCOMPARE(m_ui.callsOf(UiCall::ShowProblem).first().text, QString("Nu ati scris nicio parola!"));
    // The dialog is never run with exec(), so result() starts at 0 and stays there as long as the
    // save is refused. A click that accepts sets it even though the dialog is not shown.
    QCOMPARE(d.result(), 0);
    d.Parola->setText("  noua   parola ");
    d.Memoreaza->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The password is trimmed, each run of blanks inside becomes a single one, and the letters
    // become capitals.
    QCOMPARE(d.password(), QString("NOUA PAROLA"));
}

QTEST_MAIN(TstTNetF)
#include "tst_tnetf.moc"
