/*
 * Writes distributions through the billing code, deletes them again and checks what is left: the
 * consumers' indexes, the invoices, the distribution records, the counters and the log. Each test
 * method builds its own BillingFixture, so no table passes from one to another. A distribution is
 * known by the IDDIS that writing it returns, and that number is what the deletion takes. The last
 * tests cover the list of distributions, with its orders, and the texts of the types.
 */
#include "BillingFixture.h"
#include "billing/DeleteConsumption.h"

#include <QTest>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;
using vodra::test::Consumer;

namespace {

// The prices only have to be present: no test here compares an amount, just indexes, rows and
// texts.
TariffSettings fixTariff()
{
    TariffSettings t;
    t.model = TariffModel::Fix;
    t.PRETUA = 5;
    t.PRETUC = 3;
    return t;
}

} // namespace

class TestDeleteConsumption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(10, 0))); }
    // Runs after each test or data row, also when a check failed, so the fixed hour is not left
    // for the next one.
    void cleanup() { Clock::setFixed(QDateTime()); }

    // A flat rate moves the index by the quota, so those rows leave newIndex and losses at 0. With
    // a meter, newIndex replaces the index and the losses do not touch it.
    void restoresTheIndexes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<double>>("indexes"); // of the consumers before
        QTest::addColumn<QList<double>>("quotas");
        QTest::addColumn<double>("newIndex");
        QTest::addColumn<double>("losses");
        QTest::addColumn<QList<double>>("advanced"); // indexes after the distribution
        QTest::newRow("flat rate, quota 3")
            << int(Pausal) << QList<double>{100} << QList<double>{3} << 0.0 << 0.0 << QList<double>{103};
        // Only the whole part of the quota counts: 100 + 3 = 103, not 103.7. The deletion must
        // take back the same 3, or the index would end at 99.3.
        QTest::newRow("flat rate, quota with a fraction")
            << int(Pausal) << QList<double>{100} << QList<double>{3.7} << 0.0 << 0.0 << QList<double>{103};
        QTest::newRow("individual meter") << int(ApometruIndividual) << QList<double>{120} << QList<double>{1}
                                          << 130.0 << 2.0 << QList<double>{130};
        QTest::newRow("individual meter, index with a fraction")
            << int(ApometruIndividual) << QList<double>{120} << QList<double>{1} << 130.7 << 0.0
            << QList<double>{130};
        // The whole part of 0.5 is 0, so the index does not move in either direction.
        QTest::newRow("index 0 and a quota below 1")
            << int(Pausal) << QList<double>{0} << QList<double>{0.5} << 0.0 << 0.0 << QList<double>{0};
        // Every consumer of a common meter gets the meter's index; each returns to its own.
        QTest::newRow("common meter")
            << int(ApometruComun) << QList<double>{500, 480, 500} << QList<double>{1, 1, 2} << 600.0 << 10.0
            << QList<double>{600, 600, 600};
    }
    void restoresTheIndexes()
    {
        QFETCH(int, type);
        QFETCH(QList<double>, indexes);
        QFETCH(QList<double>, quotas);
        QFETCH(double, newIndex);
        QFETCH(double, losses);
        QFETCH(QList<double>, advanced);
        BillingFixture f;
        QList<qint64> ids;
        for (int i = 0; i < indexes.size(); ++i) {
            ids.append(i + 1);
            f.add({.IDOM = i + 1,
                   .NUMEP = QString("C%1").arg(i),
                   .TIP = type,
                   .SERIEC = "M",
                   .IDX = indexes.at(i),
                   .COTA = quotas.at(i)});
        }
        // A consumer of the same type who is not in the distribution. Its 77 must survive both the
        // writing and the deletion.
        f.add({.IDOM = 50, .NUMEP = "Altul", .TIP = type, .IDX = 77, .COTA = 1});
        DistributionInput in = f.input(type, ids);
        in.newIndex = newIndex;
        in.losses = losses;
        const DistributionResult r = f.write(in, fixTariff());
        // Checks that the indexes really moved. Without this, a deletion that did nothing could
        // pass the checks below.
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(f.index(ids.at(i)), advanced.at(i));

        // The returned number matches the consumers of the distribution, one for each.
        QCOMPARE(DeleteDistribution(*f.db, f.ctx(), r.IDDIS), qint64(ids.size()));

        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(f.index(ids.at(i)), indexes.at(i));
        QCOMPARE(f.index(50), 77.0);
        QCOMPARE(f.count("Facturi"), 0);
        QCOMPARE(f.count("Distrib"), 0);
        QCOMPARE(QDir(f.ctx().tempFolder).entryList(QDir::Files), QStringList());
    }

    void indexAtZeroStaysZero()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "A", .TIP = 0, .IDX = 100, .COTA = 3});
        const DistributionResult r = f.write(f.input(Pausal, {1}), fixTariff());
        // The index goes from 103 to 0 by hand. Taking the quota of 3 back from it would give -3,
        // but a zero index has to stay at zero.
        f.db->exec("UPDATE " + f.q("Oameni") + " SET IDX = 0");
        DeleteDistribution(*f.db, f.ctx(), r.IDDIS);
        QCOMPARE(f.index(1), 0.0);
    }

    // A later distribution moved the index on: deleting the earlier one takes back only what
    // that one added.
    void laterDistributionKeepsItsPart()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "A", .TIP = 0, .IDX = 100, .COTA = 3});
        const DistributionResult first = f.write(f.input(Pausal, {1}), fixTariff());
        DistributionInput next = f.input(Pausal, {1});
        next.firstNumber = 101;
        next.date = QDate(2024, 4, 20);
        f.write(next, fixTariff());
        QCOMPARE(f.index(1), 106.0);
        // The index went 100, 103, 106. Deleting the first distribution subtracts its 3 and leaves
        // 103; putting back the old value 100 would lose the part of the second.
        DeleteDistribution(*f.db, f.ctx(), first.IDDIS);
        QCOMPARE(f.index(1), 103.0);
        QCOMPARE(f.count("Facturi"), 1);
    }

    void removesOnlyItsOwnInvoices()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "A", .TIP = 0, .IDX = 10, .COTA = 1});
        f.add({.IDOM = 2, .NUMEP = "B", .TIP = 0, .IDX = 20, .COTA = 1});
        const DistributionResult a = f.write(f.input(Pausal, {1, 2}), fixTariff());
        const DistributionResult b = f.write(f.input(Pausal, {1, 2}), fixTariff()); // same series and numbers
        // Both distributions used numbers 100 and 101 of series AB, so number 100 is there twice.
        // Series and number cannot tell the invoices apart, only IDDIS can.
        QCOMPARE(f.count("Facturi", "SERIEF = 'AB' AND NRF = 100"), 2);

        DeleteDistribution(*f.db, f.ctx(), a.IDDIS);

        QCOMPARE(f.count("Facturi"), 2);
        QCOMPARE(f.count("Facturi", "IDDIS = ?", {b.IDDIS}), 2);
        QCOMPARE(f.count("Distrib"), 1);
        // 10 + 1 + 1 from the two distributions, less the 1 of the deleted one.
        QCOMPARE(f.index(1), 11.0);
        QCOMPARE(f.index(2), 21.0);
    }

    void nextDistributionOffersTheNextNumber()
    {
        BillingFixture f;
        for (int i = 1; i <= 3; ++i)
            f.add({.IDOM = i, .NUMEP = QString("C%1").arg(i), .TIP = 0, .COTA = 1});
        const DistributionResult r = f.write(f.input(Pausal, {1, 2, 3}), fixTariff());
        QCOMPARE(f.count("Facturi", "NRF >= 100 AND NRF <= 102"), 3);
        RemoveConsumption(*f.db, f.ctx(), r.IDDIS);
        QCOMPARE(f.count("Facturi"), 0);
        // The three invoices took 100 to 102. Deleting them does not turn the counters back, so
        // neither their numbers nor the IDDIS is offered again.
        QCOMPARE(ReadCounter(f.ctx(), "NRF"), QString("103"));
        QCOMPARE(ReadCounter(f.ctx(), "IDDIS"), QString::number(r.IDDIS + 1));
    }

    // An index the distribution never moved (the action was interrupted before it reached
    // the consumer, or a deletion is run again after an interruption) is left alone.
    void indexNeverAdvancedIsLeftAlone()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "A", .TIP = 0, .IDX = 100, .COTA = 3});
        f.add({.IDOM = 2, .NUMEP = "B", .TIP = 0, .IDX = 40, .COTA = 2});
        const DistributionResult r = f.write(f.input(Pausal, {1, 2}), fixTariff());
        // Writing took this index from 40 to 42, and here it is put back as if never moved. A
        // deletion that subtracted blindly would leave 38.
        f.db->exec("UPDATE " + f.q("Oameni") + " SET IDX = 40 WHERE IDOM = 2");

        DeleteDistribution(*f.db, f.ctx(), r.IDDIS);
        QCOMPARE(f.index(1), 100.0);
        QCOMPARE(f.index(2), 40.0);
    }

    void deletionRunAgainAfterAnInterruption()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "A", .TIP = 1, .IDX = 120, .COTA = 1});
        DistributionInput in = f.input(ApometruIndividual, {1});
        in.newIndex = 130;
        const DistributionResult r = f.write(in, fixTariff());
        // The first deletion stopped after the indexes were moved back.
        f.db->exec("UPDATE " + f.q("Oameni") + " SET IDX = 120");
        // The invoices and the record are still there, so this run has to remove them, but without
        // taking the 10 units off again, which would give 110.
        DeleteDistribution(*f.db, f.ctx(), r.IDDIS);
        QCOMPARE(f.index(1), 120.0);
        QCOMPARE(f.count("Facturi"), 0);
        QCOMPARE(f.count("Distrib"), 0);
    }

    void removeConsumptionReloadsLogsAndTells()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "A", .TIP = 0, .IDX = 1, .COTA = 1});
        const DistributionResult r = f.write(f.input(Pausal, {1}), fixTariff());
        // Starts at -1, a count the query cannot give, so the 0 expected below proves both that
        // the callback ran and that it ran before the log entry was written.
        int logsAtReload = -1;
        // The reply is queued beforehand because the message is shown inside RemoveConsumption.
        f.ui.queueReply(ResOk);
        RemoveConsumption(*f.db, f.ctx(), r.IDDIS,
                          [&] { logsAtReload = f.count("Log", "ACTIUNE = 'Stergere Consum'"); });
        QCOMPARE(logsAtReload, 0);
        QCOMPARE(f.count("Log", "ACTIUNE = 'Stergere Consum'"), 1);
        const UiCall m = f.ui.messages().constLast();
        QCOMPARE(m.title, QString("Stergere Consum"));
        QCOMPARE(m.text, QString("Consumul a fost sters!"));
        QCOMPARE(m.messageKind, int(MsgInfo));
        QCOMPARE(m.buttons, int(BtnOk));
    }

    void listOfDistributions_data()
    {
        QTest::addColumn<int>("order"); // -1: date, series, number
        QTest::addColumn<QList<qint64>>("ids");
        // Distribution 3 is the oldest, from February. The others share a date, so series AB comes
        // before CD, and within AB number 10 before 11.
        QTest::newRow("date, series, number") << -1 << QList<qint64>{3, 1, 2, 4};
        // Distributions 3 and 1 both have type 0, and the older one comes first. Then come type 1,
        // which is 4, and type 2, which is 2.
        QTest::newRow("type") << int(DistributionColumn::TIP) << QList<qint64>{3, 1, 4, 2};
        QTest::newRow("new index") << int(DistributionColumn::CONSUM) << QList<qint64>{2, 3, 1, 4};
    }
    void listOfDistributions()
    {
        QFETCH(int, order);
        QFETCH(QList<qint64>, ids);
        BillingFixture f;
        // The rows go straight into the table so that each column can be chosen freely. They are
        // inserted in the order 1, 2, 3, 4, which no data row expects, so an unsorted list would
        // fail.
        const QString sql = "INSERT INTO " + f.q("Distrib") +
                            " (IDDIS, TIP, DATAF, SERIEF, NRF, CONSUM, LOC) VALUES (?, ?, ?, ?, ?, ?, 'L')";
        f.db->exec(sql, {1, 0, QDate(2024, 3, 1), "AB", 10, 30});
        f.db->exec(sql, {2, 2, QDate(2024, 3, 1), "AB", 11, 10});
        f.db->exec(sql, {3, 0, QDate(2024, 2, 1), "ZZ", 99, 20});
        f.db->exec(sql, {4, 1, QDate(2024, 3, 1), "CD", 1, 40});
        const QList<DistributionRow> rows = ListDistributions(
            *f.db, f.ctx(),
            order < 0 ? std::nullopt : std::optional<DistributionColumn>(DistributionColumn(order)));
        QList<qint64> got;
        for (const DistributionRow& r : rows)
            got.append(r.IDDIS);
        QCOMPARE(got, ids);
    }

    void typeTexts()
    {
        QCOMPARE(DistributionTypeText(0), QString("Pausal"));
        QCOMPARE(DistributionTypeText(1), QString("Apometru individual"));
        QCOMPARE(DistributionTypeText(2), QString("Apometru comun"));
        // A number that is no known type gives an empty text, not an error.
        QCOMPARE(DistributionTypeText(7), QString());
    }
};

QTEST_GUILESS_MAIN(TestDeleteConsumption)
#include "tst_delete_consumption.moc"
