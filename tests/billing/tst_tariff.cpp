/*
 * Checks the tariff arithmetic from the rounding up to a whole invoice: the value of a quantity,
 * the unit price of the flat rate, sewage, losses, subscription, and the inputs that have no
 * defined price. The helpers build the settings of each pricing model and the tables vary one
 * condition at a time around them. ValoareTarif and PretUnitarPausal work on whole
 * ten-thousandths, while ComputeInvoice takes and gives doubles. A case without a defined price
 * comes back as an empty optional from the first two and as an error code from the last. The tests
 * share no state, so a row can be added or changed alone.
 */
#include "billing/Tariff.h"

#include <QTest>

using namespace vodra::billing;

// The three types travel through the data columns as QVariant, which needs this declaration
// outside any namespace and before the first column that uses them.
Q_DECLARE_METATYPE(vodra::billing::TariffSettings)
Q_DECLARE_METATYPE(vodra::billing::InvoiceInput)
Q_DECLARE_METATYPE(vodra::billing::TariffError)

namespace {

// The second price, pj, is the one applied when the call says the consumer is not a natural
// person; left at 0 it plays no part in the other rows.
TariffSettings fix(double p, double pj = 0)
{
    TariffSettings t;
    t.model = TariffModel::Fix;
    t.PRETUA = p;
    t.PRETUAJ = pj;
    return t;
}

// Each slice of the monthly quantity has its own price: 5 at 2, the next 5 at 3, the next 10 at 4,
// the rest at 5. So 12 gives 10 + 15 + 8 = 33 lei.
TariffSettings tiers()
{
    TariffSettings t;
    t.model = TariffModel::Variabil;
    t.PRAG1 = 5;
    t.PRET1 = 2;
    t.PRAG2 = 10;
    t.PRET2 = 3;
    t.PRAG3 = 20;
    t.PRET3 = 4;
    t.PRET4 = 5;
    t.PRETUA = 7; // never used by the tiers, only by the common meter
    return t;
}

// OM1 is the monthly limit for one person, OM2 the price up to the limit and OM3 the price above
// it. For 8 mc and 2 persons the limit is 6, and 6 x 4 + 2 x 6 = 36 lei.
TariffSettings perPerson(TariffModel model = TariffModel::DupaOm)
{
    TariffSettings t;
    t.model = model;
    t.OM1 = 3;
    t.OM2 = 4;
    t.OM3 = 6;
    return t;
}

// Quantities, months and persons all go in at this scale: 2 persons are 20000, and one month is
// the 10000 written out in some calls below.
qint64 w(double x)
{
    return TenThousandths(x);
}

} // namespace

class TestTariff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Halves are exact in binary, so these rows test the rule itself and not the error of a
    // decimal fraction.
    void roundsHalfToEven_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("1.5") << 1.5 << 2.0;
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("2.49") << 2.49 << 2.0;
        QTest::newRow("2.51") << 2.51 << 3.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("-3.5") << -3.5 << -4.0;
        // A result of negative zero passes as well, since it compares equal to 0.0.
        QTest::newRow("-0.4") << -0.4 << 0.0;
    }
    void roundsHalfToEven()
    {
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(rnd(x), expected);
    }

    void valoareTarif_data()
    {
        QTest::addColumn<TariffSettings>("t");
        QTest::addColumn<bool>("natural");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("months");
        QTest::addColumn<double>("persons");
        QTest::addColumn<qint64>("expected");

        QTest::newRow("fix 1 mc at 4.5") << fix(4.5) << true << 1.0 << 1.0 << 1.0 << qint64(45000);
        // Not a natural person, so the second price counts: 2 x 6.25 = 12.5 lei.
        QTest::newRow("fix legal person price")
            << fix(4.5, 6.25) << false << 2.0 << 1.0 << 1.0 << qint64(125000);
        // The value stays 3 x 2 = 6 lei although 5 months and 0 persons are given.
        QTest::newRow("fix ignores months and persons")
            << fix(2) << true << 3.0 << 5.0 << 0.0 << qint64(60000);
        // With 0 months there is no monthly quantity to place in a tier, so the single price
        // PRETUA applies: 3 x 7 = 21 lei.
        QTest::newRow("months 0 prices at P under tiers")
            << tiers() << true << 3.0 << 0.0 << 1.0 << qint64(210000);
        // The tiers apply to the monthly average: 14 / 2 = 7 gives 5 x 2 + 2 x 3 = 16 lei, times 2
        // months = 32. Placing all 14 mc in the tiers at once would give 41.
        QTest::newRow("tiers 14 mc over 2 months") << tiers() << true << 14.0 << 2.0 << 1.0 << qint64(320000);
        QTest::newRow("tiers monthly equal to PRAG1")
            << tiers() << true << 5.0 << 1.0 << 1.0 << qint64(100000);
        QTest::newRow("tiers equal to PRAG2") << tiers() << true << 10.0 << 1.0 << 1.0 << qint64(250000);
        QTest::newRow("tiers third tier") << tiers() << true << 12.0 << 1.0 << 1.0 << qint64(330000);
        // All four prices take part: 5 x 2 + 5 x 3 + 10 x 4 + 2 x 5 = 75 lei.
        QTest::newRow("tiers above PRAG3") << tiers() << true << 22.0 << 1.0 << 1.0 << qint64(750000);
        QTest::newRow("per person above limit") << perPerson() << true << 8.0 << 1.0 << 2.0 << qint64(360000);
        QTest::newRow("per person below limit") << perPerson() << true << 5.0 << 1.0 << 2.0 << qint64(200000);
        QTest::newRow("per person exactly at limit")
            << perPerson() << true << 6.0 << 1.0 << 2.0 << qint64(240000);
        // The limit grows with both persons and months, 3 x 2 x 2 = 12, so the value is 12 x 4 + 4
        // x 6 = 72 lei.
        QTest::newRow("per person over 2 months")
            << perPerson() << true << 16.0 << 2.0 << 2.0 << qint64(720000);
        QTest::newRow("no model uses the per-person rule")
            << perPerson(TariffModel::None) << true << 8.0 << 1.0 << 2.0 << qint64(360000);
        // 2.8105 x 5000 is 14052.5 exactly: the half goes to the even neighbour, whatever the
        // nearest doubles of the price would make of it.
        QTest::newRow("fix half to even, down") << fix(2.8105) << true << 0.5 << 1.0 << 1.0 << qint64(14052);
        // 2.8115 x 5000 is 14057.5, whose even neighbour is the one above, 14058.
        QTest::newRow("fix half to even, up") << fix(2.8115) << true << 0.5 << 1.0 << 1.0 << qint64(14058);
        {
            TariffSettings t = tiers();
            t.PRET1 = 2.8105;
            QTest::newRow("tiers half to even") << t << true << 0.5 << 1.0 << 1.0 << qint64(14052);
            // 7.5 mc a month: 5 x 2.8105 + 2.5 x 3.00005 = 21.552625 lei, 215526.25
            // ten-thousandths -> 215526.
            t.PRET2 = 3.00005;
            QTest::newRow("tiers second tier exact") << t << true << 7.5 << 1.0 << 1.0 << qint64(215526);
        }
        {
            TariffSettings t = perPerson();
            t.OM2 = 2.8105;
            // Half a cubic metre is below the limit of 6 for 2 persons, so it is priced at OM2 and
            // meets the same exact half, 14052.5.
            QTest::newRow("per person half to even") << t << true << 0.5 << 1.0 << 2.0 << qint64(14052);
        }
    }
    void valoareTarif()
    {
        QFETCH(TariffSettings, t);
        QFETCH(bool, natural);
        QFETCH(double, quantity);
        QFETCH(double, months);
        QFETCH(double, persons);
        QFETCH(qint64, expected);
        const std::optional<qint64> v = ValoareTarif(t, natural, w(quantity), w(months), w(persons));
        QVERIFY(v.has_value());
        QCOMPARE(*v, expected);
    }

    // The per-person rule needs the quantity of one person, which 0 persons leave undefined; the
    // answer is then an empty optional and not some number. The value_or(-1) below makes an
    // unexpected empty result fail the comparison.
    void valoareTarifWithoutPersonsIsUndefined()
    {
        QVERIFY(!ValoareTarif(perPerson(), true, w(8), w(1), 0).has_value());
        QVERIFY(!ValoareTarif(perPerson(TariffModel::None), true, w(8), w(1), 0).has_value());
        // The other models never divide by the persons.
        QCOMPARE(ValoareTarif(fix(2), true, w(8), w(1), 0).value_or(-1), qint64(160000));
        QCOMPARE(ValoareTarif(tiers(), true, w(5), w(1), 0).value_or(-1), qint64(100000));
    }

    // The unit price is the value of the quota divided by the quota: for 8 mc and 2 persons 36 / 8
    // = 4.5 lei.
    void pretUnitarPausal_data()
    {
        QTest::addColumn<TariffSettings>("t");
        QTest::addColumn<double>("quota");
        QTest::addColumn<double>("persons");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("fix") << fix(3.25) << 2.0 << 1.0 << qint64(32500);
        // The single price is known without dividing by the quota, so a quota of 0 is accepted
        // here.
        QTest::newRow("fix quota 0") << fix(3.25) << 0.0 << 1.0 << qint64(32500);
        QTest::newRow("per person quota 8, 2 persons") << perPerson() << 8.0 << 2.0 << qint64(45000);
        QTest::newRow("per person under limit") << perPerson() << 5.0 << 2.0 << qint64(40000);
        // With 0 persons the whole quota counts as above the limit and the price is OM3, whereas
        // ValoareTarif gives no value for 0 persons.
        QTest::newRow("per person, no persons") << perPerson() << 2.0 << 0.0 << qint64(60000);
        // 5 x 2 + 2 x 3 = 16 lei, and 16 / 7 = 2.28571, rounded to 22857 ten-thousandths.
        QTest::newRow("tiers 7 mc") << tiers() << 7.0 << 1.0 << qint64(22857);
        // Without a model the flat price is 0, although ValoareTarif follows the per-person rule
        // in that case.
        QTest::newRow("no model") << perPerson(TariffModel::None) << 8.0 << 2.0 << qint64(0);
        // 2.80345 x 10000 is 28034.5 exactly: to the even 28034 (its double gives 28034.50000000004).
        QTest::newRow("fix half to even") << fix(2.80345) << 1.0 << 1.0 << qint64(28034);
        {
            // Per person, quota 0.5, 1 person: v = 2.8105 x 5000 = 14052.5 -> 14052; 14052 / 5000
            // x 10000 = 28104.
            TariffSettings t = perPerson();
            t.OM2 = 2.8105;
            QTest::newRow("per person half to even") << t << 0.5 << 1.0 << qint64(28104);
        }
    }
    void pretUnitarPausal()
    {
        QFETCH(TariffSettings, t);
        QFETCH(double, quota);
        QFETCH(double, persons);
        QFETCH(qint64, expected);
        const std::optional<qint64> v = PretUnitarPausal(t, true, w(quota), 10000, w(persons));
        QVERIFY(v.has_value());
        QCOMPARE(*v, expected);
    }

    // Every price of four decimals for half a cubic metre: an odd number of ten-thousandths
    // gives an exact half, which must go to the even neighbour.
    void everyHalfGoesToEven()
    {
        // A loop covers 30000 prices, up to 3 lei, without a data row for each; the failure text
        // names the price because no row tag would.
        for (qint64 k = 1; k <= 30000; ++k) {
            const qint64 half = k / 2;
            // k = 4 gives the whole 2; k = 5 gives 2.5 and stays at the even 2; k = 3 gives 1.5
            // and goes up to 2.
            const qint64 expected = k % 2 == 0 || half % 2 == 0 ? half : half + 1;
            const std::optional<qint64> v = ValoareTarif(fix(double(k) / 10000), true, 5000, 10000, 10000);
            if (v != expected)
                QFAIL(qPrintable(
                    QString("price %1: %2, expected %3").arg(double(k) / 10000).arg(*v).arg(expected)));
        }
    }

    // The value of the quota is divided by the quota, so 0 has no unit price under these two
    // models.
    void pretUnitarPausalWithoutQuotaIsUndefined()
    {
        QVERIFY(!PretUnitarPausal(tiers(), true, 0, 10000, 10000).has_value());
        QVERIFY(!PretUnitarPausal(perPerson(), true, 0, 10000, 10000).has_value());
    }

    // TOTAL is water plus sewage plus subscription, and water is priced on CONSUMA and PIERDERE
    // together. The expected figures are in lei and cubic metres, not in ten-thousandths.
    void invoice_data()
    {
        QTest::addColumn<TariffSettings>("t");
        QTest::addColumn<InvoiceInput>("in");
        QTest::addColumn<double>("consuma");
        QTest::addColumn<double>("pierdere");
        QTest::addColumn<double>("pretua");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("nrluni");
        QTest::addColumn<double>("newIndex");

        {
            TariffSettings t = fix(2);
            t.sewage = SewageMode::Fixed;
            InvoiceInput in;
            in.type = Pausal;
            in.COTA = 3.5;
            in.IDX = 100;
            in.NRPERS = 1;
            // A flat consumer has no reading, so the index advances by the quota and loses its
            // decimals: 100 + 3.5 is kept as 103.
            QTest::newRow("flat quota 3.5") << t << in << 3.5 << 0.0 << 2.0 << 7.0 << 1.0 << 103.0;
        }
        {
            TariffSettings t = fix(5);
            t.PRETUC = 3;
            t.sewage = SewageMode::PerMc;
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.oldIndex = 120;
            in.newIndex = 130;
            in.losses = 2;
            in.CANAL = true;
            in.COTA = 1;
            // Sewage per mc is charged on the losses too: 12 x 5 + 12 x 3 = 96 lei.
            QTest::newRow("meter, fix, sewage per mc")
                << t << in << 10.0 << 2.0 << 5.0 << 96.0 << 1.0 << 130.0;
        }
        {
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.oldIndex = 0;
            in.newIndex = 14;
            in.months = 2;
            in.COTA = 1;
            // The unit price is derived back from the value, 32 / 14, so it matches none of the
            // tier prices.
            QTest::newRow("meter, tiers, 2 months")
                << tiers() << in << 14.0 << 0.0 << 32.0 / 14 << 32.0 << 2.0 << 14.0;
        }
        {
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.newIndex = 8;
            in.NRPERS = 2;
            in.COTA = 5; // not the persons under the per-person model
            QTest::newRow("meter, per person 8 mc")
                << perPerson() << in << 8.0 << 0.0 << 4.5 << 36.0 << 1.0 << 8.0;
            // The row above has already copied the input, so changing it here affects the rows
            // that follow and not that one.
            in.newIndex = 5;
            QTest::newRow("meter, per person 5 mc")
                << perPerson() << in << 5.0 << 0.0 << 4.0 << 20.0 << 1.0 << 5.0;
        }
        {
            InvoiceInput in;
            in.type = Pausal;
            in.COTA = 8;
            in.NRPERS = 2;
            in.IDX = 10;
            QTest::newRow("flat, per person")
                << perPerson() << in << 8.0 << 0.0 << 4.5 << 36.0 << 1.0 << 18.0;
        }
        {
            TariffSettings t = tiers();
            InvoiceInput in;
            in.type = ApometruComun;
            in.oldIndex = 400;
            in.newIndex = 501.2;
            in.losses = 10;
            // The weights add up to 4 and this consumer has COTA 1, so a quarter of the meter is
            // billed: 101.2 / 4 = 25.3 mc and 10 / 4 = 2.5 of losses.
            in.weightSum = WeightSum({1, 1, 2});
            in.COTA = 1;
            // the price is P whatever the model; the index moves to the typed one, truncated
            QTest::newRow("common meter, index truncated")
                << t << in << 25.3 << 2.5 << 7.0 << 7.0 * 27.8 << 1.0 << 501.0;
            in.newIndex = 500;
            QTest::newRow("common meter, 100 mc, weight 1 of 4")
                << t << in << 25.0 << 2.5 << 7.0 << 192.5 << 1.0 << 500.0;
            in.COTA = 2;
            QTest::newRow("common meter, weight 2 of 4")
                << t << in << 50.0 << 5.0 << 7.0 << 385.0 << 1.0 << 500.0;
            in.COTA = 1;
            in.losses = 1;
            in.weightSum = WeightSum({1, 1, 1});
            // The shares are rounded to two decimals before they are priced: 100 / 3 becomes
            // 33.33, 1 / 3 becomes 0.33, and the total is taken on 33.66.
            QTest::newRow("common meter, thirds")
                << t << in << 33.33 << 0.33 << 7.0 << 7.0 * 33.66 << 1.0 << 500.0;
            in.COTA = 0;
            in.weightSum = WeightSum({0, 0});
            // A weight sum of 0 must give a share of 0 and not a division by zero, while the index
            // still moves on.
            QTest::newRow("common meter, all weights 0")
                << t << in << 0.0 << 0.0 << 7.0 << 0.0 << 1.0 << 500.0;
        }
        {
            TariffSettings t = fix(5);
            t.PRETUC = 3;
            t.sewage = SewageMode::Fixed;
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.oldIndex = 120;
            in.newIndex = 120;
            in.CANAL = true;
            in.subscription = 15;
            // Nothing was used, so the unit price is 0, but the fixed sewage charge and the
            // subscription are still due: 3 + 15 = 18 lei.
            QTest::newRow("meter unchanged, no losses")
                << t << in << 0.0 << 0.0 << 0.0 << 18.0 << 1.0 << 120.0;
        }
        {
            TariffSettings t = fix(2);
            t.PRETUC = 4;
            t.sewage = SewageMode::Percent;
            t.PROCVAL = 50;
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.newIndex = 10;
            in.losses = 2;
            in.CANAL = true;
            // water 2 x 12; sewage 4 x 10 / 2, the losses excluded
            QTest::newRow("sewage percent 50") << t << in << 10.0 << 2.0 << 2.0 << 44.0 << 1.0 << 10.0;
            t.sewage = SewageMode::PerPerson;
            in.NRPERS = 3;
            // Sewage is 4 lei for each of 3 persons, whatever the consumption: 24 + 12 = 36.
            QTest::newRow("sewage per person") << t << in << 10.0 << 2.0 << 2.0 << 36.0 << 1.0 << 10.0;
            in.CANAL = false;
            QTest::newRow("not connected to sewage") << t << in << 10.0 << 2.0 << 2.0 << 24.0 << 1.0 << 10.0;
        }
        {
            // The value 14052.5 ten-thousandths goes to the even 14052: TOTAL 1.4052, not 1.4053.
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.newIndex = 0.5;
            in.COTA = 1;
            // The unit price follows from the rounded value, 1.4052 / 0.5 = 2.8104, and so differs
            // from the tariff's 2.8105. The stored index drops the half and stays 0.
            QTest::newRow("meter, fix, half a ten-thousandth")
                << fix(2.8105) << in << 0.5 << 0.0 << 2.8104 << 1.4052 << 1.0 << 0.0;
        }
        {
            TariffSettings t = fix(2);
            InvoiceInput in;
            in.type = ApometruIndividual;
            in.oldIndex = 3;
            in.newIndex = 9.8;
            in.months = 4;
            // The 4 months typed are replaced by 1. Consumption keeps its decimals, 6.8 mc, while
            // the index to be stored becomes 9.
            QTest::newRow("fix model bills one month, index truncated")
                << t << in << 9.8 - 3 << 0.0 << 2.0 << 2 * (9.8 - 3) << 1.0 << 9.0;
        }
    }
    void invoice()
    {
        QFETCH(TariffSettings, t);
        QFETCH(InvoiceInput, in);
        const InvoiceAmounts a = ComputeInvoice(t, in);
        // Checked first, because the amounts below mean something only when the invoice was not
        // refused.
        QVERIFY(a.ok());
        QFETCH(double, consuma);
        QFETCH(double, pierdere);
        QFETCH(double, pretua);
        QFETCH(double, total);
        QFETCH(double, nrluni);
        QFETCH(double, newIndex);
        QCOMPARE(a.CONSUMA, consuma);
        QCOMPARE(a.PIERDERE, pierdere);
        QCOMPARE(a.PRETUA, pretua);
        QCOMPARE(a.TOTAL, total);
        QCOMPARE(a.NRLUNI, nrluni);
        QCOMPARE(a.newIndex, newIndex);
        QCOMPARE(a.ABONAMENT, in.subscription);
        // The sewage price on the invoice is the full tariff price, also under the percent mode,
        // and 0 for a consumer who is not connected.
        QCOMPARE(a.PRETUC, in.CANAL ? t.PRETUC : 0.0);
    }

    void subscriptionForTheAction()
    {
        TariffSettings t;
        t.ABDA = true;
        t.ABVAL = 5;
        QCOMPARE(Subscription(t, 3), 15.0);
        t.ABDA = false;
        QCOMPARE(Subscription(t, 3), 0.0);

        t = fix(1);
        t.ABDA = true;
        t.ABVAL = 5;
        InvoiceInput in;
        in.type = Pausal;
        in.COTA = 2;
        // The months are already in the subscription, 3 x 5 = 15, and ComputeInvoice adds it once:
        // 2 x 1 + 15 = 17 lei.
        in.subscription = Subscription(t, 3);
        const InvoiceAmounts a = ComputeInvoice(t, in);
        QCOMPARE(a.ABONAMENT, 15.0);
        QCOMPARE(a.TOTAL, 17.0);
    }

    void undefinedCasesAreRefused_data()
    {
        QTest::addColumn<TariffSettings>("t");
        QTest::addColumn<InvoiceInput>("in");
        QTest::addColumn<TariffError>("error");
        InvoiceInput flat;
        flat.type = Pausal;
        flat.COTA = 0;
        // The persons are set so that the quota is the one missing value and ZeroQuota is the
        // expected reason.
        flat.NRPERS = 2;
        QTest::newRow("flat quota 0, tiers") << tiers() << flat << TariffError::ZeroQuota;
        QTest::newRow("flat quota 0, per person") << perPerson() << flat << TariffError::ZeroQuota;
        InvoiceInput meter;
        meter.type = ApometruIndividual;
        // The reading makes the consumption differ from 0; without consumption the persons would
        // not be needed and the meter would be accepted.
        meter.newIndex = 5;
        meter.NRPERS = 0;
        QTest::newRow("meter, per person, no persons") << perPerson() << meter << TariffError::ZeroPersons;
        meter.COTA = 0.4; // rounds to 0 persons when no model is set
        QTest::newRow("meter, no model, quota rounds to 0")
            << perPerson(TariffModel::None) << meter << TariffError::ZeroPersons;
    }
    void undefinedCasesAreRefused()
    {
        QFETCH(TariffSettings, t);
        QFETCH(InvoiceInput, in);
        QFETCH(TariffError, error);
        const InvoiceAmounts a = ComputeInvoice(t, in);
        QCOMPARE(a.error, error);
        QVERIFY(!a.ok());
        QCOMPARE(a.TOTAL, 0.0);
        QVERIFY(!TariffErrorText(error, "POPESCU ION").isEmpty());
        // The text must name the consumer, since a distribution bills many at once and the user
        // has to find the one that stops it.
        QVERIFY(TariffErrorText(error, "POPESCU ION").contains("POPESCU ION"));
    }

    void definedEdgesAreNotRefused()
    {
        // A flat quota 0 has a price under the fixed model, and a meter without consumption
        // never asks for the value, so neither stops a distribution.
        InvoiceInput flat;
        flat.type = Pausal;
        QVERIFY(ComputeInvoice(fix(3), flat).ok());
        InvoiceInput meter;
        meter.type = ApometruIndividual;
        meter.oldIndex = meter.newIndex = 7;
        QVERIFY(ComputeInvoice(perPerson(), meter).ok());
    }
};

QTEST_GUILESS_MAIN(TestTariff)
#include "tst_tariff.moc"
