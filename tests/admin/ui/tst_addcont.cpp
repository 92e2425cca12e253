/*
 * Drives the IBAN entry dialog with real key presses, first as a plain window and then as a modal
 * dialog. The table-driven case types into Edit1 and compares the cleaned text, the bank label and
 * the save button. The modal cases hand their keystrokes to whenModal beforehand, because
 * ShowAccountDialog blocks while the dialog is up.
 */
#include "admin/ui/TAddCont.h"

#include "ModalDriver.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace vodra;

class TestAddCont : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void liveCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("blanks and lower case") << "ro28 rncb 0082 0045 2914 0001"
                                               << "RO28 RNCB 0082 0045 2914 0001"
                                               << "BANCA COMERCIALA ROMANA SA (BCR)" << true;
        QTest::newRow("wrong check digit") << "RO29RNCB0082004529140001"
                                           << "RO29RNCB0082004529140001"
                                           << "Cont incorect !" << false;
        // A bank without a known name does not block saving; the label just stays empty.
        QTest::newRow("unknown bank") << "RO49AAAA1B31007593840000"
                                      << "RO49AAAA1B31007593840000"
                                      << "" << true;
        QTest::newRow("incomplete") << "RO28RNCB"
                                    << "RO28RNCB"
                                    << "Cont incorect !" << false;
        QTest::newRow("signs are not typed") << "RO28-RNCB"
                                             << "RO28RNCB"
                                             << "Cont incorect !" << false;
        // 25 characters are typed and the final 9 is dropped, which leaves the valid IBAN of the
        // first row.
        QTest::newRow("at most 24 characters") << "RO28RNCB00820045291400019"
                                               << "RO28RNCB0082004529140001"
                                               << "BANCA COMERCIALA ROMANA SA (BCR)" << true;
    }
    void liveCheck()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        QFETCH(bool, canSave);
        TAddCont dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.Edit1->setFocus();
        QTest::keyClicks(dialog.Edit1, typed);
        QCOMPARE(dialog.Edit1->text(), shown);
        QCOMPARE(dialog.LabelBanca->text(), label);
        QCOMPARE(dialog.BMemoreaza->isEnabled(), canSave);
        // The colour goes with the save button: white when the account can be saved, yellow when
        // it cannot.
        QCOMPARE(dialog.LabelBanca->palette().color(QPalette::WindowText),
                 canSave ? QColor(Qt::white) : QColor(Qt::yellow));
    }

    void confirmedIbanHasNoBlanks()
    {
        TAddCont dialog;
        test::whenModal([&](QWidget*) {
            // The dialog opens with 20 of the 24 characters. Moving to the end without selecting
            // makes the last group append instead of replacing text.
            dialog.Edit1->end(false);
            QTest::keyClicks(dialog.Edit1, " 0001");
            dialog.BMemoreaza->click();
        });
        QString iban;
        QString bank;
        QVERIFY(dialog.ShowAccountDialog("ro28 rncb 0082 0045 2914", &iban, &bank));
        QCOMPARE(iban, QString("RO28RNCB0082004529140001"));
        QCOMPARE(bank, QString("BANCA COMERCIALA ROMANA SA (BCR)"));
    }

    void escapeCancels()
    {
        TAddCont dialog;
        test::whenModal([&](QWidget*) { QTest::keyClick(dialog.Edit1, Qt::Key_Escape); });
        // A marker value, so that a cancelled dialog writing to its output would show.
        QString iban = "unchanged";
        QVERIFY(!dialog.ShowAccountDialog("RO28RNCB0082004529140001", &iban, nullptr));
        QCOMPARE(iban, QString("unchanged"));
    }
};

QTEST_MAIN(TestAddCont)
#include "tst_addcont.moc"
