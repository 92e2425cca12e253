// The split of a payment into penalties, arrears and current debt.

#include "collections/PaymentSplit.h"

#include <QRandomGenerator>
#include <QTest>

using namespace vodra::collections;

Q_DECLARE_METATYPE(PenaltyDetails)

class TestPaymentSplit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cases_data();
    void cases();
    void partsAlwaysAddUp();
};

void TestPaymentSplit::cases_data()
{
    QTest::addColumn<PenaltyDetails>("details"); // newest portion first
    QTest::addColumn<bool>("hasInvoices");
    QTest::addColumn<bool>("penalRound");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<qint64>("PENAL");
    QTest::addColumn<qint64>("SUMA");
    QTest::addColumn<qint64>("RESTANTA");

    const PenaltyDetails one{{100, 10}};
    const PenaltyDetails two{{50, 5}, {100, 10}};
    QTest::newRow("penalties off: all current")
        << PenaltyDetails() << true << false << 12345LL << 0LL << 12345LL << 0LL;
    QTest::newRow("no debt at all: an advance")
        << PenaltyDetails() << false << false << 5000LL << 0LL << 5000LL << 0LL;
    QTest::newRow("100 + 10 paid with 55") << one << true << false << 5500LL << 500LL << 5000LL << 0LL;
    QTest::newRow("two invoices paid with 200")
        << two << true << false << 20000LL << 1500LL << 8500LL << 10000LL;
    QTest::newRow("two invoices paid with 55") << two << true << false << 5500LL << 500LL << 0LL << 5000LL;
    QTest::newRow("newest portion and an advance")
        << PenaltyDetails{{50, 5}} << true << false << 10000LL << 500LL << 9500LL << 0LL;
    // Without invoices the only debt is the opening balance: its principal is arrears.
    QTest::newRow("opening balance only, paid over")
        << one << false << false << 20000LL << 1000LL << 9000LL << 10000LL;
    QTest::newRow("opening balance only, paid in part")
        << one << false << false << 5500LL << 500LL << 0LL << 5000LL;
    // 10 x 40 / 110 = 3.6363...: 3.64 to the ban, 4 to the leu; the current part takes the rest.
    QTest::newRow("proportional penalty to the ban")
        << one << true << false << 4000LL << 364LL << 3636LL << 0LL;
    QTest::newRow("PENALROUND, current") << one << true << true << 4000LL << 400LL << 3600LL << 0LL;
    // 10 x 80 / 110 = 7.2727...; the arrears take what is left of the 80.
    QTest::newRow("proportional arrears to the ban")
        << two << true << false << 8000LL << 727LL << 0LL << 7273LL;
    QTest::newRow("PENALROUND, arrears") << two << true << true << 8000LL << 700LL << 0LL << 7300LL;
    QTest::newRow("PENALROUND, paid in full")
        << PenaltyDetails{{50, 3}, {100, 7}} << true << true << 20000LL << 1000LL << 9000LL << 10000LL;
    // 10 x 0.60 / 11 = 0.545 would round up to 1 leu, more than was paid: cut down instead.
    // A credit invoice older than the debt: its negative share is netted, no part below 0.
    QTest::newRow("credit invoice") << PenaltyDetails{{100, 2}, {-30, -0.3}} << true << false << 5000LL
                                    << 127LL << 4873LL << 0LL;
    QTest::newRow("PENALROUND never above the payment")
        << PenaltyDetails{{1, 10}} << true << true << 60LL << 0LL << 60LL << 0LL;
}

void TestPaymentSplit::cases()
{
    QFETCH(PenaltyDetails, details);
    QFETCH(bool, hasInvoices);
    QFETCH(bool, penalRound);
    QFETCH(qint64, paid);
    const PaymentSplitResult r = SplitPayment(paid, details, hasInvoices, penalRound);
    QTEST(r.PENAL, "PENAL");
    QTEST(r.SUMA, "SUMA");
    QTEST(r.RESTANTA, "RESTANTA");
    if (penalRound)
        QCOMPARE(r.PENAL % 100, 0);
}

void TestPaymentSplit::partsAlwaysAddUp()
{
    QRandomGenerator rng(16);
    for (int round = 0; round < 5000; ++round) {
        PenaltyDetails details;
        const int pairs = int(rng.bounded(6));
        qint64 owed = 0;
        for (int i = 0; i < pairs; ++i) {
            // Now and then a credit invoice: a negative portion with a negative penalty.
            if (rng.bounded(8) == 0) {
                const qint64 m = 1 + rng.bounded(20000);
                details.append({-m / 100.0, -double(rng.bounded(m / 20 + 1)) / 100.0});
                continue;
            }
            const qint64 m = 1 + rng.bounded(200000);
            // Mostly a few percent; now and then a penalty larger than the debt (years late).
            const qint64 p = rng.bounded(10) == 0 ? rng.bounded(3 * m) : rng.bounded(m / 10 + 1);
            const bool whole = rng.bounded(2) == 0;
            const qint64 penalty = whole ? p / 100 * 100 : p;
            details.append({m / 100.0, penalty / 100.0});
            owed += m + penalty;
        }
        const qint64 paid = 1 + rng.bounded(owed + owed / 2 + 10000);
        const bool hasInvoices = rng.bounded(4) != 0;
        const bool penalRound = rng.bounded(2) == 0;
        const PaymentSplitResult r = SplitPayment(paid, details, hasInvoices, penalRound);
        QByteArray what = "round " + QByteArray::number(round) + ", paid " + QByteArray::number(paid) + ":";
        for (const PenaltyDetail& d : details)
            what += " (" + QByteArray::number(d.amount) + ", " + QByteArray::number(d.penalty) + ")";
        what += " -> " + QByteArray::number(r.PENAL) + " " + QByteArray::number(r.SUMA) + " " +
                QByteArray::number(r.RESTANTA) + (hasInvoices ? "" : " no invoices") +
                (penalRound ? " round" : "");
        QVERIFY2(r.PENAL + r.SUMA + r.RESTANTA == paid, what);
        QVERIFY2(r.PENAL >= 0 && r.SUMA >= 0 && r.RESTANTA >= 0, what);
        if (penalRound)
            QVERIFY2(r.PENAL % 100 == 0, what);
        // Oldest first: a newer portion gets something only when every older one is covered.
        QCOMPARE(r.covered.size(), details.size());
        bool olderOpen = false;
        bool credits = false;
        qint64 covered = 0;
        for (qsizetype i = details.size() - 1; i >= 0; --i) {
            const qint64 total = toBani(details.at(i).amount) + toBani(details.at(i).penalty);
            QVERIFY2(!olderOpen || r.covered.at(i) == 0, what);
            if (total < 0) {
                credits = true;
                QVERIFY2(r.covered.at(i) == 0 || r.covered.at(i) == total, what);
            } else {
                QVERIFY2(r.covered.at(i) >= 0 && r.covered.at(i) <= total, what);
                olderOpen = olderOpen || r.covered.at(i) < total;
            }
            covered += r.covered.at(i);
        }
        if (!credits)
            QCOMPARE(covered, std::min(paid, owed));
    }
}

QTEST_APPLESS_MAIN(TestPaymentSplit)
#include "tst_payment_split.moc"
