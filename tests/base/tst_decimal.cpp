// The exact decimal type: reading, arithmetic, the rounding rules and the range guard.

#include "base/Decimal.h"
#include "base/Error.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using vodra::Decimal;
using Rounding = Decimal::Rounding;

// Lets the rounding rule travel in a QVariant, which addColumn and QFETCH need for a column of
// this type. It has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Decimal::Rounding)

namespace {

// Turns a literal of the tests into a Decimal. A literal that cannot be read stops the whole
// program, since it is a mistake in the test and there would be no value to return.
Decimal dec(const char* text)
{
    const std::optional<Decimal> d = Decimal::parse(QString::fromLatin1(text));
    if (!d)
        qFatal("not a decimal in the test: %s", text);
    return *d;
}

} // namespace

class TestDecimal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Digits may be missing on one side of the point but not on both, and the decimals are kept as
    // written, so "12.3400" does not become "12.34".
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << "12" << true << "12";
        QTest::newRow("decimals kept") << "12.3400" << true << "12.3400";
        QTest::newRow("leading point") << ".5" << true << "0.5";
        QTest::newRow("negative") << "-0.033" << true << "-0.033";
        QTest::newRow("blanks around") << " 2.8105 " << true << "2.8105";
        QTest::newRow("trailing point") << "3." << true << "3";
        QTest::newRow("comma") << "2,5" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("bare minus") << "-" << false << "";
        QTest::newRow("two points") << "1.2.3" << false << "";
        QTest::newRow("exponent") << "1e5" << false << "";
        // The digits alone would fit easily, as the unscaled value is 1. It is the number of
        // decimals that is refused.
        QTest::newRow("too many decimals") << "0.0000000000000000000000000000001" << false << "";
        // A signed 128-bit integer ends near 1.7e38, and this number is above that. Parsing
        // answers with an empty optional here, where arithmetic out of range throws.
        QTest::newRow("beyond 128 bits") << "1000000000000000000000000000000000000000" << false << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        const std::optional<Decimal> d = Decimal::parse(text);
        QCOMPARE(d.has_value(), valid);
        if (valid)
            QCOMPARE(d->toString(), shown);
    }

    // A double is read as the short decimal it stands for, not as its exact binary value. 1.005 is
    // really held as 1.00499999999999989..., and 0.1 + 0.2 as 0.3000000000000000444, yet they must
    // give 1.005 and 0.3, or a later rounding of halves would go the wrong way. Not-a-number gives
    // 0 and does not throw.
    void fromDouble_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("shown");
        QTest::newRow("held below its decimal") << 1.005 << "1.005";
        QTest::newRow("price") << 2.8105 << "2.8105";
        QTest::newRow("sum with noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("index difference") << 130.1 - 120 << "10.1";
        QTest::newRow("negative") << -40.0 << "-40";
        QTest::newRow("small") << 0.0049999 << "0.0049999";
        QTest::newRow("large whole") << 1e20 << "100000000000000000000";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0";
    }
    void fromDouble()
    {
        QFETCH(double, x);
        QFETCH(QString, shown);
        QCOMPARE(Decimal::fromDouble(x).toString(), shown);
    }

    void rounding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<Rounding>("rule");
        QTest::addColumn<QString>("expected");
        const Rounding even = Rounding::HalfEven, away = Rounding::HalfAwayFromZero,
                       cut = Rounding::TowardZero;
        // 14052.5 lies exactly between two whole numbers and goes to the even one, 14052. In the
        // next row the even neighbour of 14053.5 is above it, 14054.
        QTest::newRow("even, half down to even") << "14052.5" << 0 << even << "14052";
        QTest::newRow("even, half up to even") << "14053.5" << 0 << even << "14054";
        QTest::newRow("even, negative half") << "-2.5" << 0 << even << "-2";
        QTest::newRow("even, negative half up") << "-3.5" << 0 << even << "-4";
        // Only an exact half looks for the even neighbour. This is slightly more than half, so it
        // goes up to 3 although 2 is even.
        QTest::newRow("even, above half") << "2.50001" << 0 << even << "3";
        QTest::newRow("away, half") << "2.345" << 2 << away << "2.35";
        QTest::newRow("away, negative half") << "-2.345" << 2 << away << "-2.35";
        // All the digits decide at once. Rounding in two steps would first make 0.005 and then
        // 0.01.
        QTest::newRow("away, just below half") << "0.0049999" << 2 << away << "0.00";
        QTest::newRow("away, exact product") << "0.2349996" << 2 << away << "0.23";
        QTest::newRow("away, no third decimal") << "-2.00" << 2 << away << "-2.00";
        QTest::newRow("cut, positive") << "2.99" << 0 << cut << "2";
        QTest::newRow("cut, negative") << "-2.99" << 0 << cut << "-2";
        // Rounding never adds decimals: 1.5 asked for two stays "1.5", while the "-2.00" above
        // keeps the zeros it already had.
        QTest::newRow("fewer decimals than asked") << "1.5" << 2 << away << "1.5";
    }
    void rounding()
    {
        QFETCH(QString, value);
        QFETCH(int, decimals);
        QFETCH(Rounding, rule);
        QFETCH(QString, expected);
        const Decimal d = dec(value.toLatin1().constData());
        QCOMPARE(d.rounded(decimals, rule).toString(), expected);
        // scaled() gives the rounded value as a whole number of the last decimal asked for: 2.345
        // to two decimals, halves away from zero, is 235. The expected text has no digits beyond
        // that decimal, so cutting it toward zero loses nothing and gives the same 235.
        QCOMPARE(d.scaled(decimals, rule),
                 dec(expected.toLatin1().constData()).scaled(decimals, Rounding::TowardZero));
    }

    void arithmeticIsExact()
    {
        // 2.8105 x 0.5 = 1.40525 exactly, where doubles give 1.4052500000000001.
        QCOMPARE((dec("2.8105") * dec("0.5")).toString(), QString("1.40525"));
        // fromScaled(71212, 4) is 7.1212, and 0.033 x 7.1212 = 0.2349996 with every decimal kept.
        QCOMPARE((dec("0.033") * Decimal::fromInt(1) * Decimal::fromScaled(71212, 4)).toString(),
                 QString("0.2349996"));
        QCOMPARE((dec("0.1") + dec("0.2")), dec("0.3"));
        QCOMPARE((dec("1.5") - dec("2.25")).toString(), QString("-0.75"));
        // Equality goes by value, not by the decimals written: -3.10 equals -3.1, though their
        // texts differ.
        QCOMPARE(-dec("3.10"), dec("-3.1"));
        QVERIFY(dec("1.50") == dec("1.5"));
        QVERIFY(dec("-0.01") < dec("0"));
        QVERIFY(dec("2.8105") > dec("2.81049999"));
        QCOMPARE(dec("-7").sign(), -1);
        QVERIFY((dec("5") - dec("5.0")).isZero());
    }

    void quotient_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<Rounding>("rule");
        QTest::addColumn<QString>("expected");
        QTest::newRow("32 / 14") << "32"
                                 << "14" << 4 << Rounding::HalfEven << "2.2857";
        // 1 / 8 = 0.125 is an exact half at two decimals: the even rule gives 0.12, the next row
        // 0.13. With the divisor negative, away from zero means -0.13.
        QTest::newRow("exact half to even") << "1"
                                            << "8" << 2 << Rounding::HalfEven << "0.12";
        QTest::newRow("exact half away") << "1"
                                         << "8" << 2 << Rounding::HalfAwayFromZero << "0.13";
        QTest::newRow("negative divisor") << "1"
                                          << "-8" << 2 << Rounding::HalfAwayFromZero << "-0.13";
        QTest::newRow("decimals in both") << "0.75"
                                          << "0.3" << 1 << Rounding::HalfEven << "2.5";
        QTest::newRow("whole") << "140000"
                               << "10000" << 0 << Rounding::HalfEven << "14";
    }
    // A quotient such as 32 / 14 has no finite decimal form, so the number of decimals and the
    // rule are part of the call, unlike in the other operations.
    void quotient()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, decimals);
        QFETCH(Rounding, rule);
        QFETCH(QString, expected);
        QCOMPARE(
            Decimal::quotient(dec(a.toLatin1().constData()), dec(b.toLatin1().constData()), decimals, rule)
                .toString(),
            expected);
    }

    void toDouble_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("two decimals") << "63.80" << 63.80;
        QTest::newRow("negative") << "-1.2" << -1.2;
        // These 20 digits are more than a double can hold, so the result must be the double
        // nearest to them, the same one the compiler picks for the literal.
        QTest::newRow("many digits") << "123456789012345678.25" << 123456789012345678.25;
        QTest::newRow("many decimals") << "0.00000000000000000000000123" << 1.23e-24;
    }
    void toDouble()
    {
        QFETCH(QString, value);
        QFETCH(double, expected);
        // The nearest double, exactly: no fuzzy comparison.
        QVERIFY(dec(value.toLatin1().constData()).toDouble() == expected);
    }

    // The quick reading of a double agrees with the reading through its decimal digits: near
    // halves of every kind (x.xx5 held above or below), whole values, noise of sums.
    void scaledFromDoubleAgrees()
    {
        // The fixed seed gives the same values in each run, so a failure can be repeated.
        QRandomGenerator rng(11);
        QList<double> values;
        // k / 200 moves in steps of 0.005 from -100 to 100 and so meets the halves at two
        // decimals. The third value adds 0.1 + 0.2 to bring in the noise of sums.
        for (int k = -20000; k <= 20000; ++k)
            values << k / 1000.0 << k / 200.0 << k * 0.001 + 0.1 + 0.2;
        // The upper bound of bounded() is excluded, so the powers run from -6 to 12 and the values
        // stay within 5e11. With four decimals that is 5e15, well inside a qint64.
        for (int i = 0; i < 20000; ++i)
            values << (rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(-6, 13));
        const Rounding rules[] = {Rounding::HalfEven, Rounding::HalfAwayFromZero, Rounding::TowardZero};
        for (const double x : values) {
            for (int decimals : {0, 2, 4}) {
                for (const Rounding rule : rules) {
                    const qint64 slow = Decimal::fromDouble(x).scaled(decimals, rule);
                    // The reading through Decimal is the reference for the quick one. This runs
                    // over a million times, so the message is built only on a difference, with 17
                    // digits to identify the double exactly.
                    if (Decimal::scaledFromDouble(x, decimals, rule) != slow)
                        QFAIL(qPrintable(QString("%1 to %2 decimals").arg(x, 0, 'g', 17).arg(decimals)));
                }
            }
        }
    }

    void outOfRangeThrows()
    {
        const Decimal big = dec("100000000000000000000"); // 1e20
        QVERIFY_THROWS_EXCEPTION(vodra::Error, big * big);
        // 1e20 fits in a Decimal but not in the qint64 that scaled() returns, which ends near
        // 9.2e18.
        QVERIFY_THROWS_EXCEPTION(vodra::Error, big.scaled(0, Rounding::HalfEven));
        // A zero divisor throws even when it is written with decimals.
        QVERIFY_THROWS_EXCEPTION(vodra::Error,
                                 Decimal::quotient(dec("1"), dec("0.00"), 2, Rounding::HalfEven));
        // 1e20 x 1e16 = 1e36 still fits, so the guard must not refuse large products too early.
        QCOMPARE((big * dec("10000000000000000")).toString(), QString("1" + QString(36, u'0')));
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
