/*
 * Checks what Enter and Esc do in windows given installKeyboardConventions(), and that a window
 * without them keeps Qt's own behaviour. Most tests build a fresh Form, show and activate its
 * dialog, wait until the starting field really has the focus, and only then send the key to the
 * focused widget. The outcome is read from two sides: where the focus went or whether the window
 * closed, and signal spies that tell whether the key also reached the field or the default button.
 * One RecordingUi serves as the Ui for the whole run.
 */
#include "common/RecordingUi.h"
#include "common/ui/Keyboard.h"
#include "common/ui/TNumericF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

using namespace vodra;

namespace {

// A form of every kind of entry field, in this tab order, with a save button and a default
// button that Enter would press if the key got through to the dialog.
struct Form
{
    // Held by value, and the parent of every widget below once the layout has taken them, so the
    // plain pointers are freed with it and must not be deleted.
    QDialog dialog;
    QLineEdit* nume = nullptr;
    TNumericF* suma = nullptr;
    QComboBox* localitate = nullptr; // editable
    QComboBox* tip = nullptr;        // a plain drop-down
    QDateEdit* data = nullptr;
    QLineEdit* ascuns = nullptr;  // hidden
    QLineEdit* inactiv = nullptr; // disabled
    QSpinBox* luni = nullptr;
    QCheckBox* bifa = nullptr;
    QPushButton* salveaza = nullptr;
    QPushButton* ok = nullptr;
    // Kept so that a test can add its own Enter mapping with pressOnEnter().
    KeyboardConventions* keys = nullptr;

    Form()
    {
        auto* lay = new QVBoxLayout(&dialog);
        // Adding a widget to the layout makes it a child of the dialog, and the order of these
        // calls gives the tab order the tests expect. The object name is what field() looks up and
        // what the focus checks compare, so it must match the names in the data rows.
        auto add = [lay](auto* w, const char* name) {
            w->setObjectName(name);
            lay->addWidget(w);
            return w;
        };
        nume = add(new QLineEdit, "Nume");
        suma = add(new TNumericF(8, 2), "Suma");
        localitate = add(new QComboBox, "Localitate");
        localitate->setEditable(true);
        localitate->addItems({"Arad", "Brad"});
        tip = add(new QComboBox, "Tip");
        tip->addItems({"PAUSAL", "APOMETRU"});
        data = add(new QDateEdit(QDate(2024, 5, 31)), "Data");
        data->setDisplayFormat("dd.MM.yyyy");
        ascuns = add(new QLineEdit, "Ascuns");
        // An explicit hide() holds when the dialog is shown; without it the field would appear
        // with its parent and Enter on Data would have to stop here.
        ascuns->hide();
        inactiv = add(new QLineEdit, "Inactiv");
        inactiv->setEnabled(false);
        luni = add(new QSpinBox, "Luni");
        bifa = add(new QCheckBox("Bifa"), "Bifa");
        salveaza = add(new QPushButton("Salveaza"), "Salveaza");
        ok = add(new QPushButton("OK"), "OK");
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        keys = installKeyboardConventions(&dialog);
    }

    // Gives null for an unknown name, and the tests use the result unchecked, so a data row may
    // only hold names set in the constructor.
    QWidget* field(const QString& name) { return dialog.findChild<QWidget*>(name); }
};

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Ui::setInstance(&m_ui); }
    // Takes the pointer to m_ui back before the test object that owns it is destroyed.
    void cleanupTestCase() { Ui::setInstance(nullptr); }
    void enterMovesToTheNextField_data();
    void enterMovesToTheNextField();
    void enterOnMappedFieldPressesTheButton();
    void escapeRejectsDialog_data();
    void escapeRejectsDialog();
    void escapeClosesWindow();
    void otherWindowsAreLeftAlone();

private:
    RecordingUi m_ui;
};

void TestKeyboard::enterMovesToTheNextField_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("key");
    QTest::newRow("line edit") << "Nume"
                               << "Suma" << int(Qt::Key_Return);
    QTest::newRow("numeric field") << "Suma"
                                   << "Localitate" << int(Qt::Key_Return);
    QTest::newRow("editable combo box") << "Localitate"
                                        << "Tip" << int(Qt::Key_Return);
    QTest::newRow("drop-down") << "Tip"
                               << "Data" << int(Qt::Key_Return);
    // After Data come Ascuns, which is hidden, and Inactiv, which is disabled, so the first field
    // that can take the focus is Luni. The date shows day, month and year sections, and Enter must
    // leave the field whichever one is current.
    QTest::newRow("date edit, not its next section; hidden and disabled skipped")
        << "Data"
        << "Luni" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << "Nume"
                                  << "Suma" << int(Qt::Key_Enter);
    QTest::newRow("spin box") << "Luni"
                              << "Bifa" << int(Qt::Key_Return);
}

void TestKeyboard::enterMovesToTheNextField()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, key);
    Form f;
    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    // Watches Nume alone, so its count matters for the two rows that start there, one for each
    // Enter key.
    QSignalSpy returned(f.nume, &QLineEdit::returnPressed);
    f.dialog.show();
    f.dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    QWidget* start = f.field(from);
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // With no focused widget the name is an empty string, so the check keeps retrying instead of
    // using a null pointer.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), to);
    // The key went no further: the default button was not pressed, the field saw no Enter.
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(returned.count(), 0);
    QVERIFY(f.dialog.isVisible());
}

void TestKeyboard::enterOnMappedFieldPressesTheButton()
{
    Form f;
    QSignalSpy saved(f.salveaza, &QPushButton::clicked);
    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    // Replaces the usual move for this one field: without the mapping, Enter on Luni goes to Bifa,
    // as the spin box row shows.
    f.keys->pressOnEnter(f.luni, f.salveaza);
    f.dialog.show();
    f.dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    f.luni->setFocus();
    QTRY_VERIFY(f.luni->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(accepted.count(), 0);
    // A disabled save button is not pressed, and the key still goes no further.
    f.salveaza->setEnabled(false);
    // Both counts must stay as they were: saved at 1 from the first press, and accepted at 0,
    // which would become 1 if the key reached the default button OK.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(accepted.count(), 0);
}

void TestKeyboard::escapeRejectsDialog_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("from a line edit") << "Nume";
    QTest::newRow("from the numeric field") << "Suma";
    QTest::newRow("from a combo box") << "Localitate";
    QTest::newRow("from a button") << "Salveaza";
}

void TestKeyboard::escapeRejectsDialog()
{
    QFETCH(QString, focus);
    Form f;
    QSignalSpy rejected(&f.dialog, &QDialog::rejected);
    f.dialog.show();
    f.dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    f.field(focus)->setFocus();
    QTRY_VERIFY(f.field(focus)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Exactly one, because QDialog rejects on Esc by itself: a second signal would mean the key
    // was handled twice.
    QCOMPARE(rejected.count(), 1);
    // Rejected is also the result a new dialog starts with, so the signal count above is the
    // stronger evidence.
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
    QVERIFY(!f.dialog.isVisible());
}

void TestKeyboard::escapeClosesWindow()
{
    // A plain QWidget does not close on Esc, so the window can only disappear through the
    // conventions.
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    lay->addWidget(edit);
    installKeyboardConventions(&window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

void TestKeyboard::otherWindowsAreLeftAlone()
{
    // Esc and Enter in a window without the conventions are not taken by another window's.
    Form f;
    // This dialog has the conventions and stays open in the background while the keys go to the
    // other window.
    f.dialog.show();
    QWidget other;
    auto* lay = new QVBoxLayout(&other);
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    lay->addWidget(a);
    lay->addWidget(b);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    a->setFocus();
    QTRY_VERIFY(a->hasFocus());
    QSignalSpy returned(a, &QLineEdit::returnPressed);
    QTest::keyClick(a, Qt::Key_Return);
    // One returnPressed and an unmoved focus show that the key reached the line edit as usual.
    QCOMPARE(returned.count(), 1);
    QVERIFY(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Escape);
    QVERIFY(other.isVisible());
    QVERIFY(f.dialog.isVisible());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
