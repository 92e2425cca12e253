/*
 * Tests which keys a TNumericF accepts, what number it reads from its text, and how it behaves on
 * focus, window keys and paste. One window with a plain field and the numeric field is built once
 * and reused by every test, while init() empties the field and the recorded calls before each test
 * and data row. Refusals are counted as beeps through the RecordingUi, so the checks on keys cover
 * both the text left in the field and the number of refusals.
 */
#include "common/RecordingUi.h"
#include "common/ui/TNumericF.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace vodra;

// In the key strings of the table, '\b' stands for Backspace and '\x7f' for Delete.
class TestNumericF : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase() { Ui::setInstance(nullptr); }
    void typing_data();
    void typing();
    void value_data();
    void value();
    void focusSelectsAll();
    void windowKeysPassThrough();
    void paste_data();
    void paste();

private:
    // Counts since the last init(), which clears the recorder, so a row's number covers that row
    // alone.
    int beeps() const { return int(m_ui.callsOf(UiCall::Beep).size()); }
    void type(const QString& keys);

    RecordingUi m_ui;
    QWidget m_window;
    // Both fields are children of m_window, which destroys them; nothing here deletes them.
    TNumericF* m_field = nullptr;
    QLineEdit* m_other = nullptr;
};

void TestNumericF::initTestCase()
{
    Ui::setInstance(&m_ui);
    auto* lay = new QVBoxLayout(&m_window);
    m_other = new QLineEdit(&m_window);
    m_field = new TNumericF(&m_window);
    m_field->setObjectName("Suma");
    lay->addWidget(m_other);
    lay->addWidget(m_field);
    m_window.show();
    m_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
}

// The limits are not reset here: they stay as the previous test left them, so a test that depends
// on them calls setLimits() itself.
void TestNumericF::init()
{
    m_ui.clear();
    m_field->clear();
    m_field->setFocus();
    QTRY_VERIFY(m_field->hasFocus());
}

// Sends one key at a time, so each character is accepted or refused against the text as it stands
// after the one before.
void TestNumericF::type(const QString& keys)
{
    for (const QChar c : keys) {
        if (c == '\b')
            QTest::keyClick(m_field, Qt::Key_Backspace);
        else if (c == QChar(0x7f))
            QTest::keyClick(m_field, Qt::Key_Delete);
        else
            QTest::keyClicks(m_field, QString(c));
    }
}

void TestNumericF::typing_data()
{
    QTest::addColumn<int>("integerDigits"); // 0: no limit
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("start"); // text before typing
    QTest::addColumn<int>("cursor");    // cursor in start, -1 at its end
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("refused"); // keys refused with a beep

    QTest::newRow("digits") << 0 << 0 << "" << -1 << "123"
                            << "123" << 0;
    // The letter and the blank are refused one by one, which makes two beeps, and the digits
    // around them still go in.
    QTest::newRow("letters and blanks refused") << 0 << 2 << "" << -1 << "1a 2"
                                                << "12" << 2;
    QTest::newRow("comma is no decimal separator") << 8 << 2 << "" << -1 << "1,5"
                                                   << "15" << 1;
    QTest::newRow("decimal point") << 8 << 2 << "" << -1 << "12.34"
                                   << "12.34" << 0;
    QTest::newRow("second point refused") << 8 << 2 << "" << -1 << "1.2.3"
                                          << "1.23" << 1;
    QTest::newRow("decimals limited") << 8 << 2 << "" << -1 << "1.234"
                                      << "1.23" << 1;
    QTest::newRow("no point without decimals") << 12 << 0 << "" << -1 << "1.5"
                                               << "15" << 1;
    QTest::newRow("integer digits limited") << 3 << 2 << "" << -1 << "12345"
                                            << "123" << 2;
    // The 4 is refused because 123 already has three integer digits, but the point and the 5 pass:
    // the limit counts only the digits before the point.
    QTest::newRow("integer limit, then decimals") << 3 << 2 << "" << -1 << "1234.5"
                                                  << "123.5" << 1;
    // A point after the second digit would give 12.345, three decimals where two are allowed, so
    // the text stays whole. In the next row the cursor is one place further and 123.45 fits.
    QTest::newRow("point that would leave too many decimals") << 8 << 2 << "12345" << 2 << "."
                                                              << "12345" << 1;
    QTest::newRow("point leaving two decimals") << 8 << 2 << "12345" << 3 << "."
                                                << "123.45" << 0;
    QTest::newRow("leading point") << 8 << 2 << "" << -1 << ".5"
                                   << ".5" << 0;
    QTest::newRow("minus without a digit limit") << 0 << 2 << "" << -1 << "-12.5"
                                                 << "-12.5" << 0;
    // Whether a minus is allowed hangs on the digit limit: with 0, no limit, the row above takes
    // it, and with 8 it is refused.
    QTest::newRow("minus refused with a digit limit") << 8 << 2 << "" << -1 << "-12"
                                                      << "12" << 1;
    QTest::newRow("minus only in front") << 0 << 0 << "" << -1 << "1-2"
                                         << "12" << 1;
    QTest::newRow("second minus") << 0 << 0 << "" << -1 << "--1"
                                  << "-1" << 1;
    QTest::newRow("minus typed at the front later") << 0 << 0 << "12" << 0 << "-"
                                                    << "-12" << 0;
    // The cursor is in front of the minus, where a 5 would give 5-12.
    QTest::newRow("digit before the minus refused") << 0 << 0 << "-12" << 0 << "5"
                                                    << "-12" << 1;
    QTest::newRow("second leading zero refused") << 0 << 0 << "" << -1 << "00"
                                                 << "0" << 1;
    // The 5 takes the place of the zero instead of following it, and this counts as accepted, with
    // no beep. A second zero, in the row before, is refused instead.
    QTest::newRow("lone zero replaced") << 0 << 0 << "" << -1 << "05"
                                        << "5" << 0;
    QTest::newRow("lone zero after minus replaced") << 0 << 0 << "" << -1 << "-07"
                                                    << "-7" << 0;
    QTest::newRow("zero point") << 8 << 2 << "" << -1 << "0.05"
                                << "0.05" << 0;
    QTest::newRow("zeros after a digit") << 0 << 0 << "" << -1 << "100"
                                         << "100" << 0;
    QTest::newRow("zero in front of a number refused") << 0 << 0 << "25" << 0 << "0"
                                                       << "25" << 1;
    // The cursor is between the zero and the point, so the 3 replaces the zero and gives 3.5, not
    // 03.5.
    QTest::newRow("zero before the point replaced") << 8 << 2 << "0.5" << 1 << "3"
                                                    << "3.5" << 0;
    // The field is already at its limit of one digit, but replacing the zero leaves the count at
    // one, so the limit must not refuse the 7.
    QTest::newRow("lone zero replaced within the limit") << 1 << 0 << "0" << -1 << "7"
                                                         << "7" << 0;
    QTest::newRow("backspace") << 8 << 2 << "12.5" << -1 << "\b\b"
                               << "12" << 0;
    // The field is full at three digits; Backspace makes room for the 9.
    QTest::newRow("backspace then retype") << 3 << 2 << "123" << -1 << "\b9"
                                           << "129" << 0;
    // With the cursor at the front, Delete would normally remove the 1 and then the 2. Here it
    // changes nothing and, unlike a refused character, makes no beep.
    QTest::newRow("delete ignored") << 8 << 2 << "12.5" << 0 << QString(QChar(0x7f)) + QChar(0x7f) << "12.5"
                                    << 0;
    QTest::newRow("digit inside the decimals") << 8 << 2 << "1.5" << 2 << "2"
                                               << "1.25" << 0;
    // Both decimals are taken, but the cursor is before the point, so the 3 counts as an integer
    // digit.
    QTest::newRow("decimals full, digit in the integer part") << 8 << 2 << "1.25" << 1 << "3"
                                                              << "13.25" << 0;
}

void TestNumericF::typing()
{
    QFETCH(int, integerDigits);
    QFETCH(int, decimals);
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(int, refused);
    m_field->setLimits(integerDigits, decimals);
    m_field->setText(start);
    // init() gives the field the focus, and a focused field may have its text selected. A
    // selection would be replaced by the first key, so it is dropped before the cursor is placed.
    m_field->deselect();
    m_field->setCursorPosition(cursor < 0 ? int(start.size()) : cursor);
    type(keys);
    QCOMPARE(m_field->text(), expected);
    QCOMPARE(beeps(), refused);
}

void TestNumericF::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("decimal") << "12.5" << 12.5;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("minus and leading point") << "-.25" << -0.25;
    QTest::newRow("negative") << "-3" << -3.0;
    QTest::newRow("trailing point") << "12." << 12.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("minus alone") << "-" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("not a number") << "abc" << 0.0;
    // Qt's own conversion reads this text as infinity, so it needs the result 0 as much as a text
    // that is no number does.
    QTest::newRow("not finite") << "inf" << 0.0;
}

void TestNumericF::value()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // setText() puts in texts that typing would refuse, such as letters, so value() is tried on
    // them too.
    m_field->setText(text);
    QCOMPARE(m_field->value(), expected);
}

void TestNumericF::focusSelectsAll()
{
    m_field->setLimits(8, 2);
    m_field->setValue(123.4);
    // setValue() writes as many decimals as the limits allow: with two, 123.4 becomes 123.40.
    QCOMPARE(m_field->text(), QString("123.40"));
    m_other->setFocus();
    QTRY_VERIFY(m_other->hasFocus());
    QTest::keyClick(m_other, Qt::Key_Tab);
    QTRY_VERIFY(m_field->hasFocus());
    QCOMPARE(m_field->selectedText(), QString("123.40"));
    QTest::keyClicks(m_field, "7");
    // The whole text was selected, so a single digit replaces it.
    QCOMPARE(m_field->text(), QString("7"));

    // Entered with the mouse: still all selected after the click.
    m_other->setFocus();
    QTRY_VERIFY(m_other->hasFocus());
    // A click normally puts the cursor where it lands and drops the selection, so the check after
    // it waits for the text to be selected again.
    QTest::mouseClick(m_field, Qt::LeftButton, {}, QPoint(5, m_field->height() / 2));
    QTRY_COMPARE(m_field->selectedText(), QString("7"));
}

void TestNumericF::windowKeysPassThrough()
{
    // Enter, Esc and function keys are not refused: the window acts on them.
    m_field->setLimits(8, 2);
    bool returned = false;
    connect(m_field, &QLineEdit::returnPressed, this, [&] { returned = true; });
    QTest::keyClick(m_field, Qt::Key_Return);
    QTest::keyClick(m_field, Qt::Key_Escape);
    QTest::keyClick(m_field, Qt::Key_F2);
    QVERIFY(returned);
    QCOMPARE(beeps(), 0);
    // The lambda refers to a local variable while m_field lives on for later tests, so the
    // connection is cut here.
    disconnect(m_field, &QLineEdit::returnPressed, this, nullptr);
}

void TestNumericF::paste_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("refused");
    QTest::newRow("a number") << "12.34"
                              << "12.34" << 0;
    QTest::newRow("blanks around") << " 7.5 "
                                   << "7.5" << 0;
    // A paste is taken or refused as a whole, with one beep: 12a leaves the field empty, whereas
    // typing it would leave 12.
    QTest::newRow("letters: nothing pasted") << "12a"
                                             << "" << 1;
    QTest::newRow("too many decimals: nothing pasted") << "1.234"
                                                       << "" << 1;
}

void TestNumericF::paste()
{
    QFETCH(QString, clip);
    QFETCH(QString, expected);
    QFETCH(int, refused);
    m_field->setLimits(8, 2);
    QGuiApplication::clipboard()->setText(clip);
    // Reading the text back shows whether the platform has a working clipboard; without one the
    // row is skipped, not failed.
    if (QGuiApplication::clipboard()->text() != clip)
        QSKIP("no clipboard on this platform");
    QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_field->text(), expected);
    QCOMPARE(beeps(), refused);
}

QTEST_MAIN(TestNumericF)
#include "tst_numericf.moc"
