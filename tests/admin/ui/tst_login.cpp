/*
 * Drives the password dialog through real key presses and clicks, then checks what AskPassword and
 * AdminLogin return and which messages were recorded. The modal calls do not return until the
 * dialog closes, so the answering code is handed to whenModal before the call that opens it. One
 * RecordingUi serves the whole class: it is emptied and installed before each test and uninstalled
 * afterwards. Tests that store a password create their TempProgram first.
 */
#include "admin/Password.h"
#include "admin/ui/TForm5.h"
#include "common/RecordingUi.h"

#include "TestSupport.h"

#include "ModalDriver.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace vodra;

class TestLogin : public QObject
{
    Q_OBJECT

    RecordingUi ui;

private Q_SLOTS:
    void init()
    {
        ui.clear();
        Ui::setInstance(&ui);
    }
    void cleanup() { Ui::setInstance(nullptr); }

    void askPasswordShowsTitleAndPrompt()
    {
        TForm5 dialog;
        test::whenModal([&](QWidget*) {
            QCOMPARE(dialog.windowTitle(), QString("IDENTIFICARE ADMIN"));
            QCOMPARE(dialog.Label1->text(), QString("PAROLA :"));
            QCOMPARE(dialog.Edit1->echoMode(), QLineEdit::Password);
            QVERIFY(dialog.Edit1->text().isEmpty());
            QTest::keyClicks(dialog.Edit1, "abc");
            QTest::keyClick(dialog.Edit1, Qt::Key_Return); // presses "Verifica"
        });
        QString typed;
        QVERIFY(dialog.AskPassword("IDENTIFICARE ADMIN", "PAROLA :", &typed));
        QCOMPARE(typed, QString("abc"));
        // The text went out through the pointer, and the edit must be blank again so that a dialog
        // shown twice does not offer the earlier password.
        QVERIFY(dialog.Edit1->text().isEmpty());
    }

    void adminLogin_data()
    {
        QTest::addColumn<QString>("typed"); // "<esc>" cancels
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("right") << "Apa 2024" << true << QStringList();
        // Differs from the stored password only in the case of its first letter, so the comparison
        // has to be case-sensitive.
        QTest::newRow("wrong") << "apa 2024" << false << QStringList{"PAROLA INCORECTA !"};
        QTest::newRow("cancelled") << "<esc>" << false << QStringList();
        QTest::newRow("Renunt") << "<renunt>" << false << QStringList();
    }
    void adminLogin()
    {
        QFETCH(QString, typed);
        QFETCH(bool, unlocked);
        QFETCH(QStringList, messages);
        test::TempProgram program;
        admin::StorePassword(admin::HashPassword("Apa 2024"));
        TForm5 dialog;
        test::whenModal([&](QWidget*) {
            if (typed == "<esc>") {
                QTest::keyClick(dialog.Edit1, Qt::Key_Escape);
            } else if (typed == "<renunt>") {
                // The right password is typed before cancelling, so a false result can only come
                // from the button and not from the text.
                QTest::keyClicks(dialog.Edit1, "Apa 2024");
                dialog.BRenunt->click();
            } else {
                QTest::keyClicks(dialog.Edit1, typed);
                dialog.BVerifica->click();
            }
        });
        QCOMPARE(AdminLogin(&dialog), unlocked);
        QCOMPARE(ui.messageTexts(), messages);
    }

    void noPasswordNeedsNoDialog()
    {
        test::TempProgram program;
        // An empty stored value means no password is set. No whenModal handler is registered here
        // because AdminLogin must return true with a warning and without opening the dialog.
        admin::StorePassword(QString());
        TForm5 dialog;
        QVERIFY(AdminLogin(&dialog));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(ui.messageTexts(), QStringList{"        ATENTIE!\r\nNu aveti nici o parola!"});
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
