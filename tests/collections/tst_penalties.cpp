// The penalty of one overdue portion and the penalty rounding.

#include "collections/Penalties.h"

#include <QTest>

using namespace vodra::collections;

// Each table row becomes one call of PortionPenalty or RoundPenalty, and the result is compared
// with a value worked out by hand. The portion rows pin when a penalty starts, how months or days
// are counted, where a stop ends the count and when an entry goes into the caller's list. The
// rounding rows pin how halves and signs are treated. Settings are built afresh for each row, so
// no state passes between rows and their order does not matter.
Q_DECLARE_METATYPE(PenaltyDetails)

class TestPenalties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portion_data();
    void portion();
    void rounding_data();
    void rounding();
};

void TestPenalties::portion_data()
{
    // These columns fill PenaltySettings, the stop pair and the arguments of one call; ZIPEN is
    // the same for all rows and is set in portion().
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("perDay");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QDate>("stopDate");
    QTest::addColumn<QDate>("invoiceDate");
    QTest::addColumn<QDate>("reference");
    QTest::addColumn<double>("rate"); // PENPROC
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("expected");
    // Kept apart from expected because a penalty of 0 has two forms: "off" leaves the list empty,
    // while "portion of 0" still records an entry.
    QTest::addColumn<bool>("appended");

    // ZIPEN 30: an invoice of 10 January falls due on 9 February.
    const QDate jan10(2024, 1, 10);
    QTest::newRow("off") << false << false << false << QDate() << jan10 << QDate(2024, 3, 1) << 1.0 << 100.0
                         << 0.0 << false;
    QTest::newRow("month, day before due")
        << true << false << false << QDate() << jan10 << QDate(2024, 2, 8) << 1.0 << 100.0 << 0.0 << false;
    // The due day itself already counts: one month x 1% x 100 = 1.00.
    QTest::newRow("month, due day") << true << false << false << QDate() << jan10 << QDate(2024, 2, 9) << 1.0
                                    << 100.0 << 1.0 << true;
    // Calendar months touched are counted, not full months elapsed: 9 February to 1 March is only
    // 21 days, yet February and March give 2.
    QTest::newRow("month, next month")
        << true << false << false << QDate() << jan10 << QDate(2024, 3, 1) << 1.0 << 100.0 << 2.0 << true;
    // Both ends count: 9, 10, 11 and 12 February are four days, so 4 x 1% x 100 = 4.00.
    QTest::newRow("day, four days") << true << true << false << QDate() << jan10 << QDate(2024, 2, 12) << 1.0
                                    << 100.0 << 4.0 << true;
    // The stop replaces the later reference of 1 April, so only February counts; without it
    // February to April would give 3.00.
    QTest::newRow("month, stopped 15 Feb") << true << false << true << QDate(2024, 2, 15) << jan10
                                           << QDate(2024, 4, 1) << 1.0 << 100.0 << 1.0 << true;
    // 9 to 15 February, both included, is 7 days.
    QTest::newRow("day, stopped 15 Feb") << true << true << true << QDate(2024, 2, 15) << jan10
                                         << QDate(2024, 4, 1) << 1.0 << 100.0 << 7.0 << true;
    // 1 February plus 30 days is 2 March, past the stop, so there is no penalty and no entry
    // either.
    QTest::newRow("due after the stop") << true << false << true << QDate(2024, 2, 15) << QDate(2024, 2, 1)
                                        << QDate(2024, 4, 1) << 1.0 << 100.0 << 0.0 << false;
    // A stop (contract expiry) still ahead does not make the penalty run ahead of the day.
    QTest::newRow("stop after reference") << true << false << true << QDate(2030, 12, 31) << jan10
                                          << QDate(2024, 3, 1) << 1.0 << 100.0 << 2.0 << true;
    // A stop flag with a null date must not end the count: it runs to the reference, as in "month,
    // next month".
    QTest::newRow("flag without stop date")
        << true << false << true << QDate() << jan10 << QDate(2024, 3, 1) << 1.0 << 100.0 << 2.0 << true;
    // Due on 20 December 2023; December, January and February are 3 months although the year
    // changes: 3 x 1% x 50 = 1.50.
    QTest::newRow("month across a year") << true << false << false << QDate() << QDate(2023, 11, 20)
                                         << QDate(2024, 2, 1) << 1.0 << 50.0 << 1.5 << true;
    // One rounding of the exact product: 0.033 x 1 / 100 x 712.12 = 0.2349996.
    QTest::newRow("day, rate 0.033, rounded once")
        << true << true << false << QDate() << jan10 << QDate(2024, 2, 9) << 0.033 << 712.12 << 0.23 << true;
    // 1.111 / 100 x 0.45 = 0.0049995: below half a ban.
    QTest::newRow("month, rate 1.111, below half a ban")
        << true << false << false << QDate() << jan10 << QDate(2024, 2, 9) << 1.111 << 0.45 << 0.0 << true;
    // 0.5 / 100 x 1.00 = 0.005, exactly half a ban, which goes up to 0.01.
    QTest::newRow("month, half a ban")
        << true << false << false << QDate() << jan10 << QDate(2024, 2, 9) << 0.5 << 1.0 << 0.01 << true;
    // A credit invoice's portion: -40 for April to June is -1.20, mirrored, not -1.19.
    QTest::newRow("credit portion") << true << false << false << QDate() << QDate(2024, 3, 10)
                                    << QDate(2024, 6, 1) << 1.0 << -40.0 << -1.2 << true;
    QTest::newRow("credit portion, half a ban")
        << true << false << false << QDate() << jan10 << QDate(2024, 2, 9) << 0.5 << -1.0 << -0.01 << true;
    QTest::newRow("portion of 0") << true << false << false << QDate() << jan10 << QDate(2024, 3, 1) << 1.0
                                  << 0.0 << 0.0 << true;
}

void TestPenalties::portion()
{
    QFETCH(bool, on);
    QFETCH(bool, perDay);
    QFETCH(bool, stopped);
    QFETCH(QDate, stopDate);
    QFETCH(QDate, invoiceDate);
    QFETCH(QDate, reference);
    QFETCH(double, rate);
    QFETCH(double, amount);
    QFETCH(double, expected);
    QFETCH(bool, appended);

    PenaltySettings s;
    s.PENAL = on;
    s.perDay = perDay;
    s.ZIPEN = 30;
    s.PENPROC = rate;
    PenaltyDetails details;
    const double p = PortionPenalty(s, {stopped, stopDate}, reference, invoiceDate, amount, &details);
    // QCOMPARE allows a tiny relative difference between doubles, but an expected 0 is matched
    // only by 0.
    QCOMPARE(p, expected);
    // The entry must pair the portion as passed in with the rounded penalty, and it must be the
    // only one.
    if (appended)
        QCOMPARE(details, (PenaltyDetails{{amount, expected}}));
    else
        QVERIFY(details.isEmpty());
}

void TestPenalties::rounding_data()
{
    QTest::addColumn<bool>("wholeLei");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("expected");

    QTest::newRow("lei, half up") << true << 2.5 << 3.0;
    QTest::newRow("lei, below half") << true << 2.49 << 2.0;
    // Negative penalties (of credit invoices) round as the mirror image of positive ones.
    QTest::newRow("lei, negative") << true << -2.7 << -3.0;
    // Halves move away from zero; adding 0.5 and taking the floor would give -2 here.
    QTest::newRow("lei, negative half") << true << -2.5 << -3.0;
    QTest::newRow("lei, negative below half") << true << -2.49 << -2.0;
    QTest::newRow("bani, half up") << false << 2.345 << 2.35;
    QTest::newRow("bani, below half") << false << 2.344 << 2.34;
    // Held in binary just below the half; the decimal value is what counts.
    QTest::newRow("bani, 1.005") << false << 1.005 << 1.01;
    QTest::newRow("bani, 2.675") << false << 2.675 << 2.68;
    // Rounded once from the value: no detour through millionths that lifts it to the half.
    QTest::newRow("bani, 0.0049999") << false << 0.0049999 << 0.0;
    // An amount with nothing to round must stay put, not slip to -2.01.
    QTest::newRow("bani, negative without a third decimal") << false << -2.0 << -2.0;
    QTest::newRow("bani, negative half") << false << -2.345 << -2.35;
    QTest::newRow("bani, negative below half") << false << -2.344 << -2.34;
}

void TestPenalties::rounding()
{
    QFETCH(bool, wholeLei);
    QFETCH(double, amount);
    QFETCH(double, expected);
    PenaltySettings s;
    s.PENALROUND = wholeLei;
    QCOMPARE(RoundPenalty(s, amount), expected);
}

QTEST_GUILESS_MAIN(TestPenalties)
#include "tst_penalties.moc"
