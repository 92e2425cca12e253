// The personal numeric code with its birth date and sex, and the editing rule of the
// personal-code field.

#include "consumers/PersonalCode.h"

#include <QTest>

using namespace vodra::consumers;

// Feeds tables of codes and key presses to the personal-code functions and compares the results;
// no database or program folder is involved. CnpValid judges a whole code, while CnpBirthDate and
// CnpSex also answer for partial or wrong ones, so their cases are kept apart. CodeKeyPress takes
// the state of the field and one key and returns the new text and caret. CodeKey has to be
// declared as a metatype before its first use, because test data columns travel in QVariant.
Q_DECLARE_METATYPE(CodeKey)

class TestPersonalCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cnp_data();
    void cnp();
    void birthDateAndSex_data();
    void birthDateAndSex();
    void keys_data();
    void keys();
};

void TestPersonalCode::cnp_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("acceptEmpty");
    QTest::addColumn<bool>("valid");

    // The control digit comes from the first twelve digits weighted by 2 7 9 1 4 6 3 5 8 2 7 9:
    // the sum is 136, and 136 modulo 11 is 4, the last digit. The next-but-three row ends in 5
    // instead and is refused.
    QTest::newRow("valid, 1980") << "1800101221144" << false << true;
    QTest::newRow("valid, 29 Feb of a leap year") << "2800229123459" << false << true;
    QTest::newRow("valid, born 2000s") << "5001014123458" << false << true;
    QTest::newRow("valid, resident") << "7800101221145" << false << true;
    QTest::newRow("control digit wrong") << "1800101221145" << false << false;
    // The control digit is right; 3 (born in the 1800s) is not accepted.
    QTest::newRow("first digit 3") << "3800101221148" << false << false;
    QTest::newRow("first digit 0") << "0800101221140" << false << false;
    // The control digit is right here (184 modulo 11 is 8), so it is the date that makes the code
    // invalid.
    QTest::newRow("30 February") << "1800230123458" << false << false;
    QTest::newRow("12 digits") << "180010122114" << false << false;
    QTest::newRow("14 digits") << "18001012211440" << false << false;
    QTest::newRow("letter inside") << "18001012211A4" << false << false;
    QTest::newRow("empty, not accepted") << "" << false << false;
    // The same empty text as above: acceptEmpty alone decides.
    QTest::newRow("empty, accepted") << "" << true << true;
}

void TestPersonalCode::cnp()
{
    QFETCH(QString, code);
    QFETCH(bool, acceptEmpty);
    QFETCH(bool, valid);
    QCOMPARE(CnpValid(code, acceptEmpty), valid);
}

// Neither function asks for a valid code. Odd first digits give a man and even ones a woman in
// these rows, and "masculin" is also the answer when there is nothing to go by.
void TestPersonalCode::birthDateAndSex_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDate>("born");
    QTest::addColumn<QString>("sex");

    QTest::newRow("man, 1980") << "1800101221144" << QDate(1980, 1, 1) << "masculin";
    // The first digit picks the century: 6 puts year 19 in 2019, where 1 or 2 would mean 1919.
    QTest::newRow("woman, 2019") << "6191231123451" << QDate(2019, 12, 31) << "feminin";
    QTest::newRow("seven digits are enough") << "2800229" << QDate(1980, 2, 29) << "feminin";
    // An impossible day gives 1 January 1900, not an invalid date. The invalid QDate is kept for
    // codes whose first seven characters are missing or not digits.
    QTest::newRow("no such day") << "1800230123458" << QDate(1900, 1, 1) << "masculin";
    QTest::newRow("six characters") << "180010" << QDate() << "masculin";
    QTest::newRow("not digits") << "1AB0101221144" << QDate() << "masculin";
    QTest::newRow("empty") << "" << QDate() << "masculin";
    QTest::newRow("resident woman") << "8800101221147" << QDate(1980, 1, 1) << "feminin";
}

void TestPersonalCode::birthDateAndSex()
{
    QFETCH(QString, code);
    QFETCH(QDate, born);
    QFETCH(QString, sex);
    QCOMPARE(CnpBirthDate(code), born);
    QCOMPARE(CnpSex(code), sex);
}

// A selStart of -1 means that nothing is selected. The caret is the number of characters before
// it, so it runs from 0 to the length of the text.
void TestPersonalCode::keys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<CodeKey>("key");
    QTest::addColumn<QString>("digit");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("newCursor");

    // The 0 is replaced, not followed: the result is "5" and not "05".
    QTest::newRow("5 over a lone 0") << "0" << -1 << 0 << 1 << CodeKey::Digit << "5"
                                     << "5" << 1;
    QTest::newRow("14th digit ignored") << "1234567890123" << -1 << 0 << 13 << CodeKey::Digit << "4"
                                        << "1234567890123" << 13;
    QTest::newRow("insert at the caret") << "1290" << -1 << 0 << 2 << CodeKey::Digit << "8"
                                         << "12890" << 3;
    // The selection "234" is removed first, leaving "156"; then 9 goes in at position 1 and the
    // caret moves behind it.
    QTest::newRow("digit replaces the selection") << "123456" << 1 << 3 << 4 << CodeKey::Digit << "9"
                                                  << "1956" << 2;
    // Removing two of thirteen digits makes room, so the length limit has to be checked after the
    // removal: eleven are left and 7 makes twelve.
    QTest::newRow("full field, selection still removed")
        << "1234567890123" << 0 << 2 << 2 << CodeKey::Digit << "7"
        << "734567890123" << 1;
    // A digit typed directly in front of a dash is refused, and the caret stays.
    QTest::newRow("before a dash") << "12-34" << -1 << 0 << 2 << CodeKey::Digit << "5"
                                   << "12-34" << 2;
    QTest::newRow("backspace") << "1234" << -1 << 0 << 2 << CodeKey::Backspace << ""
                               << "134" << 1;
    QTest::newRow("backspace at the start") << "1234" << -1 << 0 << 0 << CodeKey::Backspace << ""
                                            << "1234" << 0;
    // The selection "34" goes and nothing more: the 2 before it stays, and the caret moves to
    // where the selection began.
    QTest::newRow("backspace on a selection") << "123456" << 2 << 2 << 4 << CodeKey::Backspace << ""
                                              << "1256" << 2;
    QTest::newRow("delete keeps the caret") << "1234" << -1 << 0 << 1 << CodeKey::Delete << ""
                                            << "134" << 1;
    QTest::newRow("delete at the end") << "1234" << -1 << 0 << 4 << CodeKey::Delete << ""
                                       << "1234" << 4;
    QTest::newRow("delete on a selection") << "123456" << 0 << 3 << 3 << CodeKey::Delete << ""
                                           << "456" << 0;
    QTest::newRow("other key") << "12" << -1 << 0 << 1 << CodeKey::Other << ""
                               << "12" << 1;
}

void TestPersonalCode::keys()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, cursor);
    QFETCH(CodeKey, key);
    QFETCH(QString, digit);
    QFETCH(QString, newText);
    QFETCH(int, newCursor);
    // An empty digit is passed as a null QChar, because at(0) must not be called on an empty
    // string.
    const CodeEdit e =
        CodeKeyPress(text, selStart, selLength, cursor, key, digit.isEmpty() ? QChar() : digit.at(0));
    QCOMPARE(e.text, newText);
    QCOMPARE(e.cursor, newCursor);
}

QTEST_GUILESS_MAIN(TestPersonalCode)
#include "tst_personal_code.moc"
