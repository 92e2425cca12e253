/*
 * Checks the helpers for cleaning text, joining filters, rounding, spelling out amounts,
 * validating fiscal codes and picking file names. The text and number helpers are driven by
 * tables: Qt Test runs a slot once per row of the `_data` slot with the same name, and QFETCH
 * reads the columns, whose names and types must match on both sides. The file name tests work on a
 * real folder instead, each with its own TempProgram, and use folders with content as obstacles
 * that cannot be deleted as files. No state passes from one test to another.
 */
#include "TestSupport.h"

#include "common/Helpers.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>

using namespace vodra;

class TestHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanText_data();
    void cleanText();
    void joinFilters_data();
    void joinFilters();
    void roundHalfUp_data();
    void roundHalfUp();
    void roundAmount_data();
    void roundAmount();
    void amountInWords_data();
    void amountInWords();
    void checkFiscalCode_data();
    void checkFiscalCode();
    void tempFileName();
    void tempFileNameSkipsWhatCannotBeDeleted();
    void tempFileNameNoneFree();
    void reportFileName();
};

void TestHelpers::cleanText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks at the ends and inside") << "  Ion   Popescu  "
                                                   << "Ion Popescu";
    QTest::newRow("already clean") << "Ion Popescu"
                                   << "Ion Popescu";
    QTest::newRow("only blanks") << "    "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("several runs") << "a  b   c    d"
                                  << "a b c d";
    QTest::newRow("single blanks kept") << " a b "
                                        << "a b";
}

void TestHelpers::cleanText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CleanText(text), expected);
}

void TestHelpers::joinFilters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // A term is joined where a closing bracket directly touches an opening one, so the two
    // characters `)(` become `) AND (`.
    QTest::newRow("two terms") << "(LOC = ?)(TIP = 1)"
                               << "(LOC = ?) AND (TIP = 1)";
    QTest::newRow("three terms, trimmed") << "  (A)(B)(C)  "
                                          << "(A) AND (B) AND (C)";
    // Depth does not matter: the inner `)(` is joined, while the doubled brackets at the ends stay
    // as they are.
    QTest::newRow("nested") << "((A)(B))"
                            << "((A) AND (B))";
    // With a blank between the brackets nothing is inserted, so callers must write their terms
    // without a gap to have them joined.
    QTest::newRow("terms that do not touch") << "(A) (B)"
                                             << "(A) (B)";
    QTest::newRow("one term") << " (A) "
                              << "(A)";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks") << "   "
                            << "";
}

void TestHelpers::joinFilters()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(JoinFilters(text), expected);
}

void TestHelpers::roundHalfUp_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("2.5") << 2.5 << qint64(3);
    QTest::newRow("2.49") << 2.49 << qint64(2);
    QTest::newRow("2.51") << 2.51 << qint64(3);
    QTest::newRow("whole") << 7.0 << qint64(7);
    QTest::newRow("zero") << 0.0 << qint64(0);
    // This is the largest double below one half. Adding 0.5 to it gives exactly 1.0 in double
    // arithmetic, so a plain floor(x + 0.5) would return 1 here.
    QTest::newRow("just below a half") << 0.49999999999999994 << qint64(0);
    QTest::newRow("-2.3") << -2.3 << qint64(-2);
    QTest::newRow("-2.7") << -2.7 << qint64(-3);
    // Halves move away from zero on both sides. Adding a half and taking the floor would give -2
    // for this value, so negative input needs its own treatment.
    QTest::newRow("-2.5 away from zero") << -2.5 << qint64(-3);
    QTest::newRow("-0.5 away from zero") << -0.5 << qint64(-1);
    QTest::newRow("-0.4") << -0.4 << qint64(0);
    // The result does not fit in 32 bits, which is why the expected column is qint64. The half
    // itself is exact in a double of this size.
    QTest::newRow("large") << 123456789012.5 << qint64(123456789013);
}

void TestHelpers::roundHalfUp()
{
    QFETCH(double, x);
    QFETCH(qint64, expected);
    QCOMPARE(RoundHalfUp(x), expected);
}

void TestHelpers::roundAmount_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    // The nearest double to 1.005 is slightly smaller than 1.005, so rounding the stored binary
    // value strictly would give 1.00. The helper must round the decimal amount that was meant.
    QTest::newRow("1.005 (stored just below)") << 1.005 << 1.01;
    QTest::newRow("2.675 (stored just below)") << 2.675 << 2.68;
    QTest::newRow("-1.005") << -1.005 << -1.01;
    QTest::newRow("-2.675") << -2.675 << -2.68;
    QTest::newRow("1.004") << 1.004 << 1.0;
    // Unlike 1.005, this value is exact in binary, so it is a true half and goes up.
    QTest::newRow("0.125") << 0.125 << 0.13;
    QTest::newRow("0.005") << 0.005 << 0.01;
    QTest::newRow("0.0049") << 0.0049 << 0.0;
    QTest::newRow("two decimals already") << 12.34 << 12.34;
    QTest::newRow("whole") << 15.0 << 15.0;
    QTest::newRow("zero") << 0.0 << 0.0;
    // The sum is the double just above 0.3, and the result must be the same double as the literal
    // 0.3.
    QTest::newRow("sum with binary noise") << 0.1 + 0.2 << 0.3;
    // By hand 1.07 * 2.5 is 2.675, a half that goes up to 2.68; the error of the multiplication
    // must not turn it into 2.67.
    QTest::newRow("product landing below the half") << 1.07 * 2.5 << 2.68;
    QTest::newRow("large amount") << 12345678.905 << 12345678.91;
    // Near 1e15 neighbouring doubles are 0.125 apart, so there are no hundredths to round and the
    // value must come back unchanged.
    QTest::newRow("larger than hundredths can show") << 1e15 + 2 << 1e15 + 2;
}

void TestHelpers::roundAmount()
{
    QFETCH(double, x);
    QFETCH(double, expected);
    const double r = RoundAmount(x);
    // Exactly the double of the decimal amount, not merely close to it.
    QVERIFY2(r == expected, qPrintable(QString::number(r, 'g', 17)));
    // Negative zero compares equal to 0.0 and would pass the check above, so the sign bit is
    // tested separately. A set sign is accepted only where a negative amount is expected.
    QVERIFY(!std::signbit(r) || expected < 0); // no "-0.00" in a document
}

void TestHelpers::amountInWords_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("groupSeparator");
    QTest::addColumn<QString>("expected");
    // Worked examples of the rule.
    QTest::newRow("1.01") << "1.01"
                          << ","
                          << "unu lei si unu bani";
    // One and two change form with what they count: `unu` and `doi` before lei and bani, but `una`
    // and `doua` before hundreds, thousands and millions.
    QTest::newRow("2.00") << "2.00"
                          << ","
                          << "doi lei si zero bani";
    QTest::newRow("21.50") << "21.50"
                           << ","
                           << "douazecisiunu lei si cincizeci bani";
    // The words of the whole part run together without blanks: 112 is `unasuta` followed by
    // `doisprezece`.
    QTest::newRow("112.02") << "112.02"
                            << ","
                            << "unasutadoisprezece lei si doi bani";
    QTest::newRow("1000.00") << "1000.00"
                             << ","
                             << "unamii lei si zero bani";
    // The number is read in groups of three: 2 gives `douamilioane`, 345 gives
    // `treisutepatruzecisicinci` plus `mii`, and 678 closes the word. The decimals 10 are read as
    // one number, `zece`.
    QTest::newRow("2345678.10")
        << "2345678.10"
        << ","
        << "douamilioanetreisutepatruzecisicincimiisasesutesaptezecisiopt lei si zece bani";
    QTest::newRow("0.00") << "0.00"
                          << ","
                          << "zero lei si zero bani";
    QTest::newRow("15 without decimals") << "15"
                                         << ","
                                         << "cincisprezece lei si zero bani";
    // A single decimal counts tenths, so 0.5 is fifty bani and not five.
    QTest::newRow("0.5") << "0.5"
                         << ","
                         << "zero lei si cincizeci bani";
    // Further corners.
    QTest::newRow("empty") << ""
                           << ","
                           << "zero lei si zero bani";
    // An empty whole part is read as zero, and the leading zero of 07 is not spoken.
    QTest::newRow("starts with the point") << ".07"
                                           << ","
                                           << "zero lei si sapte bani";
    // The third decimal is dropped without rounding: 3.459 gives 45 bani, not 46. An amount that
    // needs rounding has to be rounded before it is put into words.
    QTest::newRow("more than two decimals are cut") << "3.459"
                                                    << ","
                                                    << "trei lei si patruzecisicinci bani";
    QTest::newRow("11 and 12") << "11.12"
                               << ","
                               << "unsprezece lei si doisprezece bani";
    QTest::newRow("16 and 60") << "16.60"
                               << ","
                               << "sasesprezece lei si sasezeci bani";
    // Both forms of two meet in one number: `doua` for the thousands and `doi` for the final unit.
    QTest::newRow("2002 ends in doi") << "2002"
                                      << ","
                                      << "douamiidoi lei si zero bani";
    QTest::newRow("1001 ends in unu") << "1001.00"
                                      << ","
                                      << "unamiiunu lei si zero bani";
    QTest::newRow("hundreds") << "200.00"
                              << ","
                              << "douasute lei si zero bani";
    QTest::newRow("one million") << "1000000.00"
                                 << ","
                                 << "unamilioane lei si zero bani";
    // The amount is beyond the signed 32-bit range, and its empty groups for millions and
    // thousands must add no words.
    QTest::newRow("thousands of millions") << "3000000005.00"
                                           << ","
                                           << "treimiliardecinci lei si zero bani";
    QTest::newRow("grouping symbol removed") << "1,234.56"
                                             << ","
                                             << "unamiidouasutetreizecisipatru lei si cincizecisisase bani";
    // Removing this separator would turn 12.50 into 1250, so a separator equal to the decimal
    // point is ignored.
    QTest::newRow("grouping symbol that is the point is kept") << "12.50"
                                                               << "."
                                                               << "doisprezece lei si cincizeci bani";
    QTest::newRow("negative amount") << "-12.50"
                                     << ","
                                     << "minus doisprezece lei si cincizeci bani";
}

void TestHelpers::amountInWords()
{
    QFETCH(QString, amount);
    QFETCH(QString, groupSeparator);
    QFETCH(QString, expected);
    QCOMPARE(AmountInWords(amount, groupSeparator), expected);
}

void TestHelpers::checkFiscalCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << "18547290" << true;
    QTest::newRow("valid with RO") << "RO18547290" << true;
    QTest::newRow("valid with RO and a blank") << "RO 18547290" << true;
    QTest::newRow("blanks around") << "  14399840 " << true;
    // The last digit is a control digit: the same code ending in 0 is accepted above, and ending
    // in 1 it no longer matches.
    QTest::newRow("last digit changed") << "18547291" << false;
    QTest::newRow("RO and last digit changed") << "RO18547291" << false;
    QTest::newRow("shortest valid") << "108" << true;
    QTest::newRow("leading zeros count in the length") << "00108" << true;
    QTest::newRow("two digits") << "19" << false;
    // The prefix does not count towards the length. RO19 has four characters but only two digits,
    // and the shortest accepted code has three.
    QTest::newRow("RO and two digits") << "RO19" << false;
    QTest::newRow("ten zeros") << "0000000000" << false;
    QTest::newRow("ten digits, valid") << "1234567897" << true;
    // The upper limit is 2147483647, the largest signed 32-bit value, so this code still fits
    // while 2147483648 in the next row does not.
    QTest::newRow("largest 32-bit range, valid digit") << "2147483605" << true;
    QTest::newRow("beyond 32 bits though the digit fits") << "2147483648" << false;
    // This is the valid 1234567897 with a zero in front. Leading zeros count in the length, so it
    // has eleven digits and passes the limit of ten.
    QTest::newRow("eleven digits") << "01234567897" << false;
    // The last character is the letter O, not a zero.
    QTest::newRow("letter inside") << "1854729O" << false;
    QTest::newRow("minus sign") << "-18547290" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("one character") << "1" << false;
    QTest::newRow("RO alone") << "RO" << false;
}

void TestHelpers::checkFiscalCode()
{
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QCOMPARE(CheckFiscalCode(code), valid);
}

void TestHelpers::tempFileName()
{
    test::TempProgram p;
    // The folder is removed so that the helper has to create it before it gives out a name.
    QDir(p.ctx().tempFolder).removeRecursively();
    const QString first = TempFileName(p.ctx(), "Fct", ".dbf");
    QCOMPARE(first, p.ctx().tempFolder + "/Fct1.dbf");
    QVERIFY(QDir(p.ctx().tempFolder).exists());

    // A leftover that can be deleted is deleted and its name reused.
    QFile f(first);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    QCOMPARE(TempFileName(p.ctx(), "Fct", ".dbf"), first);
    // The helper only gives out a free name; it leaves no file behind under it.
    QVERIFY(!QFile::exists(first));

    // A dangling link is not written through: it is removed like a file.
    QVERIFY(QFile::link(p.root() + "/elsewhere.dbf", first));
    // QFile::exists() follows links and answers false for a dangling one, so that test alone would
    // call the name free, and writing to it would create elsewhere.dbf. The link itself has to be
    // noticed and removed.
    QCOMPARE(TempFileName(p.ctx(), "Fct", ".dbf"), first);
    QVERIFY(!QFileInfo(first).isSymLink());
    QVERIFY(!QFile::exists(p.root() + "/elsewhere.dbf"));
}

void TestHelpers::tempFileNameSkipsWhatCannotBeDeleted()
{
    // Something named Fct1.dbf that cannot be removed as a file (even by root): a folder
    // with content in it.
    test::TempProgram p;
    QVERIFY(QDir().mkpath(p.ctx().tempFolder + "/Fct1.dbf/busy"));
    QCOMPARE(TempFileName(p.ctx(), "Fct", ".dbf"), p.ctx().tempFolder + "/Fct2.dbf");
    // The folder must survive with its content: the helper moves on to number 2 and does not
    // delete recursively.
    QVERIFY(QDir(p.ctx().tempFolder + "/Fct1.dbf/busy").exists());
}

void TestHelpers::tempFileNameNoneFree()
{
    test::TempProgram p;
    // Folders with content block all hundred numbers the helper tries, so the next call has
    // nothing to offer and returns an empty name.
    for (int n = 1; n <= 100; ++n)
        QVERIFY(QDir().mkpath(p.ctx().tempFolder + QString("/RC%1.dbf/x").arg(n)));
    QCOMPARE(TempFileName(p.ctx(), "RC", ".dbf"), QString());
    // Freeing only the last number shows that 100 itself is still tried. The inner folder goes
    // first because rmdir() removes only empty folders.
    QVERIFY(QDir().rmdir(p.ctx().tempFolder + "/RC100.dbf/x"));
    QVERIFY(QDir().rmdir(p.ctx().tempFolder + "/RC100.dbf"));
    QCOMPARE(TempFileName(p.ctx(), "RC", ".dbf"), p.ctx().tempFolder + "/RC100.dbf");
}

void TestHelpers::reportFileName()
{
    test::TempProgram p;
    QCOMPARE(ReportFileName(p.ctx()), p.ctx().programFolder + "/Rap1.xls");
    // Numbers 1 to 98 are blocked, which leaves 99 as the last name that can be given.
    for (int n = 1; n <= 98; ++n)
        QVERIFY(QDir().mkpath(p.ctx().programFolder + QString("/Rap%1.xls/x").arg(n)));
    QCOMPARE(ReportFileName(p.ctx()), p.ctx().programFolder + "/Rap99.xls");
    QVERIFY(QDir().mkpath(p.ctx().programFolder + "/Rap99.xls/x"));
    // Only 99 names: a free Rap100.xls does not count.
    QCOMPARE(ReportFileName(p.ctx()), QString());
}

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
