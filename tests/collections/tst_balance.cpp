// The balance of a consumer with its penalty detail list, the penalty of an outstanding
// amount and the unpaid invoice portions as of a date.

#include "collections/Balance.h"

#include <QTest>

using namespace vodra::collections;

Q_DECLARE_METATYPE(PenaltyDetails)
Q_DECLARE_METATYPE(QList<LedgerInvoice>)

namespace {

PenaltySettings monthly(bool on = true)
{
    PenaltySettings s;
    s.PENAL = on;
    s.ZIPEN = 30;
    s.PENPROC = 1;
    return s;
}

// Two invoices of 100: 10 January (due 9 February) and 10 February (due 11 March).
const QList<LedgerInvoice> TwoInvoices{{QDate(2024, 1, 10), 100}, {QDate(2024, 2, 10), 100}};
const QDate April15(2024, 4, 15);

} // namespace

class TestBalance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void balance_data();
    void balance();
    void outstanding_data();
    void outstanding();
    void unpaidPortions();
    void unpaidWithoutInvoices();
};

void TestBalance::balance_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("rest");
    QTest::addColumn<QList<LedgerInvoice>>("invoices"); // oldest first
    QTest::addColumn<double>("collected");
    QTest::addColumn<QDate>("reference");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("penalties");
    QTest::addColumn<PenaltyDetails>("details");

    // On 15 April the February invoice counts March and April, the January one February to April.
    QTest::newRow("150 on the newest invoices") << true << 0.0 << TwoInvoices << 50.0 << April15 << 150.0
                                                << 3.5 << PenaltyDetails{{100, 2.0}, {50, 1.5}};
    // 50 older than both falls due on 9 January: January to April.
    QTest::newRow("250 reaches older debt") << true << 50.0 << TwoInvoices << 0.0 << April15 << 250.0 << 7.0
                                            << PenaltyDetails{{100, 2.0}, {100, 3.0}, {50, 2.0}};
    QTest::newRow("advance") << true << 0.0 << TwoInvoices << 300.0 << April15 << -100.0 << 0.0
                             << PenaltyDetails{};
    QTest::newRow("penalties off") << false << 0.0 << TwoInvoices << 50.0 << April15 << 150.0 << 0.0
                                   << PenaltyDetails{};
    QTest::newRow("nothing owed") << true << 0.0 << TwoInvoices << 200.0 << April15 << 0.0 << 0.0
                                  << PenaltyDetails{};
    // Without invoices the opening balance falls due the day before today: one month.
    QTest::newRow("opening balance only") << true << 100.0 << QList<LedgerInvoice>{} << 0.0 << April15
                                          << 100.0 << 1.0 << PenaltyDetails{{100, 1.0}};
    // 1.5 + 0.7 + 0.7 - 2.9 is not 0 in binary; nothing is owed all the same.
    QTest::newRow("cents add up") << true << 1.5
                                  << QList<LedgerInvoice>{{QDate(2024, 1, 10), 0.7},
                                                          {QDate(2024, 2, 10), 0.7}}
                                  << 2.9 << April15 << 0.0 << 0.0 << PenaltyDetails{};
    // A credit invoice is walked like any other: -40 for April to June is -1.20, which leaves
    // 100 on the January invoice, February to June.
    const QList<LedgerInvoice> withCredit{{QDate(2024, 1, 10), 100}, {QDate(2024, 3, 10), -40}};
    QTest::newRow("credit invoice") << true << 0.0 << withCredit << 0.0 << QDate(2024, 6, 1) << 60.0 << 3.8
                                    << PenaltyDetails{{-40, -1.2}, {100, 5.0}};
    // An invoice of 0 gives its own (0, 0) entry.
    QTest::newRow("invoice of 0") << true << 0.0
                                  << QList<LedgerInvoice>{{QDate(2024, 1, 10), 100}, {QDate(2024, 2, 10), 0}}
                                  << 0.0 << April15 << 100.0 << 3.0 << PenaltyDetails{{0, 0}, {100, 3.0}};
    // A credit larger than the debt on the newest invoice pushes the rest onto older debt:
    // -150 for March and April, the January invoice, and 100 of opening balance due 9 January.
    QTest::newRow("credit beyond the balance")
        << true << 100.0 << QList<LedgerInvoice>{{QDate(2024, 1, 10), 100}, {QDate(2024, 2, 10), -150}} << 0.0
        << April15 << 50.0 << 4.0 << PenaltyDetails{{-150, -3.0}, {100, 3.0}, {100, 4.0}};
    // A credit invoice not yet due adds nothing to the list and still moves the walk on.
    QTest::newRow("credit invoice not due")
        << true << 0.0 << QList<LedgerInvoice>{{QDate(2024, 1, 10), 100}, {QDate(2024, 4, 1), -40}} << 0.0
        << April15 << 60.0 << 3.0 << PenaltyDetails{{100, 3.0}};
}

void TestBalance::balance()
{
    QFETCH(bool, on);
    QFETCH(double, rest);
    QFETCH(QList<LedgerInvoice>, invoices);
    QFETCH(double, collected);
    QFETCH(QDate, reference);
    QFETCH(double, balance);
    QFETCH(double, penalties);
    QFETCH(PenaltyDetails, details);

    double invoiced = 0;
    for (const LedgerInvoice& inv : invoices)
        invoiced += inv.TOTAL;
    const BalanceFigures f = ComputeBalance(monthly(on), {}, rest, invoices, collected, reference, reference);
    QCOMPARE(f.soldInitial, rest);
    QCOMPARE(f.totalFacturat, invoiced);
    QCOMPARE(f.totalIncasat, collected);
    QCOMPARE(f.balance, balance);
    QCOMPARE(f.penalitati, penalties);
    QCOMPARE(f.restDePlata, balance + penalties);
    QCOMPARE(f.details, details);
}

void TestBalance::outstanding_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QList<LedgerInvoice>>("invoices"); // oldest first
    QTest::addColumn<QDate>("today");
    QTest::addColumn<double>("expected");

    QTest::newRow("150") << 150.0 << false << TwoInvoices << April15 << 3.5;
    // The 50 beyond both invoices falls due the day before the oldest one.
    QTest::newRow("250") << 250.0 << false << TwoInvoices << April15 << 7.0;
    // Stopped on 15 February: only the January invoice is due by then, for one month.
    QTest::newRow("150 stopped") << 150.0 << true << TwoInvoices << April15 << 0.5;
    QTest::newRow("nothing") << 0.0 << false << TwoInvoices << April15 << 0.0;
    // -40 gives -1.20 and leaves 140: 100 on January (5.00) and 40 due 9 January (2.40).
    QTest::newRow("credit invoice") << 100.0 << false
                                    << QList<LedgerInvoice>{{QDate(2024, 1, 10), 100},
                                                            {QDate(2024, 3, 10), -40}}
                                    << QDate(2024, 6, 1) << 6.2;
}

void TestBalance::outstanding()
{
    QFETCH(double, amount);
    QFETCH(bool, stopped);
    QFETCH(QList<LedgerInvoice>, invoices);
    QFETCH(QDate, today);
    QFETCH(double, expected);
    const PenaltyStop stop{stopped, QDate(2024, 2, 15)};
    QCOMPARE(OutstandingPenalty(monthly(), stop, amount, invoices, today), expected);
    QCOMPARE(OutstandingPenalty(monthly(false), stop, amount, invoices, today), 0.0);
}

void TestBalance::unpaidPortions()
{
    const QList<DebtorInfo> consumers{
        {1, 50, "STR. A 1", "ALFA", {}},
        {2, -20, "STR. B 2", "BETA", {}},
        {3, 80, "STR. C 3", "GAMA", {}},
    };
    const QList<DatedInvoice> invoices{
        {1, "AB", 11, QDate(2024, 1, 10), 100},
        {1, "AB", 21, QDate(2024, 2, 10), 100},
        {1, "AB", 31, QDate(2024, 3, 10), 100}, // after the date asked
        {2, "AB", 22, QDate(2024, 2, 10), 100},
    };
    const QList<DatedPayment> payments{
        {1, QDate(2024, 2, 20), 120},
        {1, QDate(2024, 3, 5), 500}, // after the date asked
        {2, QDate(2024, 2, 28), 50},
    };
    const QDate asOf(2024, 3, 1);
    // Opening balances are dated a month before the oldest invoice: 10 December 2023.
    const QDate opening(2023, 12, 10);
    const QList<UnpaidPortion> rows =
        ComputeUnpaidPortions(monthly(), consumers, invoices, payments, asOf, QDate(2024, 6, 1));
    const QList<UnpaidPortion> expected{
        // 120 pays the opening 50 and 70 of January.
        {1, "AB", 11, QDate(2024, 1, 10), 30, 0.6, "STR. A 1", "ALFA"},
        {1, "AB", 21, QDate(2024, 2, 10), 100, 0, "STR. A 1", "ALFA"},
        // The advance of consumer 2 is not a debt; its receipt pays half the invoice.
        {2, "AB", 22, QDate(2024, 2, 10), 50, 0, "STR. B 2", "BETA"},
        // Due 9 January: January to March.
        {3, "L.R.", 0, opening, 80, 2.4, "STR. C 3", "GAMA"},
    };
    QCOMPARE(rows, expected);
}

void TestBalance::unpaidWithoutInvoices()
{
    const QList<DebtorInfo> consumers{{7, 10, "", "DELTA", {}}};
    const QDate today(2024, 5, 31);
    const QList<UnpaidPortion> rows = ComputeUnpaidPortions(monthly(false), consumers, {}, {}, today, today);
    QCOMPARE(rows.size(), 1);
    // A month back from today (the shorter April keeps its last day).
    QCOMPARE(rows.first().DATAF, QDate(2024, 4, 30));
    QCOMPARE(rows.first().TOTAL, 10.0);
    QCOMPARE(rows.first().PENAL, 0.0);
}

QTEST_GUILESS_MAIN(TestBalance)
#include "tst_balance.moc"
