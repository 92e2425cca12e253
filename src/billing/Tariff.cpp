/*
 * Computes what an invoice costs: the water value by flat price, by monthly tiers or by a
 * per-person threshold, plus sewage and subscription. ComputeInvoice drives it, choosing by the
 * consumer's type between PretUnitarPausal, ValoareTarif and a weighted share of the common meter,
 * then adding the other charges into TOTAL. Quantities, months and persons reach the tariff
 * functions as integers in ten-thousandths. Callers must look at error before they use the
 * amounts.
 */
#include "billing/Tariff.h"

#include "base/Decimal.h"

#include <cmath>

namespace vodra::billing {

using Rounding = Decimal::Rounding;

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Working from floor
// keeps diff between 0 and 1 for negative values too. Infinities and NaN come back unchanged.
double rnd(double x)
{
    if (!std::isfinite(x))
        return x;
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

qint64 TenThousandths(double x)
{
    if (!std::isfinite(x))
        return 0;
    return Decimal::scaledFromDouble(x, 4, Rounding::HalfEven);
}

namespace {

// The tariff settings as exact decimals: each setting is the decimal of its text.
struct Rates
{
    Decimal P;
    Decimal T1, T2, T3;
    Decimal R1, R2, R3, R4;
    Decimal OM1, OM2, OM3;

    Rates(const TariffSettings& t, bool naturalPerson)
        : P(Decimal::fromDouble(naturalPerson ? t.PRETUA : t.PRETUAJ)), T1(Decimal::fromDouble(t.PRAG1)),
          T2(Decimal::fromDouble(t.PRAG2)), T3(Decimal::fromDouble(t.PRAG3)),
          R1(Decimal::fromDouble(t.PRET1)), R2(Decimal::fromDouble(t.PRET2)),
          R3(Decimal::fromDouble(t.PRET3)), R4(Decimal::fromDouble(t.PRET4)), OM1(Decimal::fromDouble(t.OM1)),
          OM2(Decimal::fromDouble(t.OM2)), OM3(Decimal::fromDouble(t.OM3))
    {
    }
};

const Decimal TenK = Decimal::fromInt(10000);

Decimal whole(qint64 x)
{
    return Decimal::fromInt(x);
}

// rnd of an exact value: the nearest whole number, halves to the even neighbour.
qint64 rndExact(const Decimal& x)
{
    return x.scaled(0, Rounding::HalfEven);
}

// rnd(a / b).
qint64 rndQuotient(const Decimal& a, const Decimal& b)
{
    // The division does the one rounding; the second step only reads off a number that is already
    // whole.
    return Decimal::quotient(a, b, 0, Rounding::HalfEven).scaled(0, Rounding::TowardZero);
}

// Value of a monthly quantity m (ten-thousandths of m3) over the four tiers; a quantity equal
// to a limit stays in the lower tier.
qint64 tierValue(const Rates& r, qint64 monthly)
{
    // With limits 5, 10, 20 and prices 2, 3, 4, a monthly 12 m3 is 120000: the full tiers give (5
    // x 2 + 5 x 3) x 10000 = 250000, the 20000 above t2 gives 80000, in all 330000, or 33.00.
    // Rounding happens once, on the finished sum.
    const Decimal m = whole(monthly);
    const Decimal t1 = r.T1 * TenK, t2 = r.T2 * TenK, t3 = r.T3 * TenK;
    if (m <= t1)
        return rndExact(r.R1 * m);
    if (m <= t2)
        return rndExact(r.T1 * r.R1 * TenK + (m - t1) * r.R2);
    if (m <= t3)
        return rndExact((r.T1 * r.R1 + (r.T2 - r.T1) * r.R2) * TenK + (m - t2) * r.R3);
    return rndExact((r.T1 * r.R1 + (r.T2 - r.T1) * r.R2 + (r.T3 - r.T2) * r.R3) * TenK + (m - t3) * r.R4);
}

} // namespace

std::optional<qint64> ValoareTarif(const TariffSettings& t, bool naturalPerson, qint64 quantity,
                                   qint64 months, qint64 persons)
{
    const Rates r(t, naturalPerson);
    const Decimal q = whole(quantity), mo = whole(months), n = whole(persons);
    if (t.model == TariffModel::Fix || months == 0)
        return rndExact(r.P * q);
    if (t.model == TariffModel::Variabil) {
        // The tiers apply to the monthly average: 24 m3 in 2 months is 12 m3, worth 33.00 with the
        // figures in tierValue(), so 66.00 for the period.
        const qint64 m = rndQuotient(q * TenK, mo);
        return rndQuotient(whole(tierValue(r, m)) * mo, TenK);
    }
    // Per-person threshold, also when no model is set.
    if (persons == 0)
        return std::nullopt;
    // mo and n each carry a factor of 10000, hence 100000000. For 30 m3, 2 months and 3 persons m
    // is 50000, or 5 m3 per person and month. With OM1 = 4, OM2 = 2 and OM3 = 3, base is 48.00 for
    // 24 m3, excess is 6 m3 and the result 66.00.
    const qint64 m = rndQuotient(q * whole(100000000), mo * n);
    if (whole(m) <= r.OM1 * TenK)
        return rndExact(r.OM2 * q);
    const qint64 base = rndQuotient(r.OM2 * r.OM1 * n * mo, TenK);
    const qint64 excess = rndQuotient(q * TenK - r.OM1 * n * mo, TenK);
    return rndExact(r.OM3 * whole(excess) + whole(base));
}

std::optional<qint64> PretUnitarPausal(const TariffSettings& t, bool naturalPerson, qint64 quantity,
                                       qint64 months, qint64 persons)
{
    const Rates r(t, naturalPerson);
    const Decimal q = whole(quantity), mo = whole(months), n = whole(persons);
    switch (t.model) {
    case TariffModel::Fix:
        return rndExact(r.P * TenK);
    case TariffModel::Variabil: {
        if (quantity == 0 || months == 0)
            return std::nullopt;
        const qint64 m = rndQuotient(q * TenK, mo);
        // ComputeInvoice passes one month (10000), so m equals q and this is the average price per
        // m3: 33.00 for 12 m3 gives 2.7500.
        return rndQuotient(whole(tierValue(r, m)) * TenK, q);
    }
    case TariffModel::DupaOm: {
        if (quantity == 0 || months == 0)
            return std::nullopt;
        const Decimal m = whole(rndQuotient(q * TenK, mo));
        const Decimal limit = r.OM1 * n;
        const qint64 v = m > limit ? rndExact(limit * r.OM2 + (m - limit) * r.OM3) : rndExact(r.OM2 * m);
        return rndQuotient(whole(v) * TenK, q);
    }
    case TariffModel::None:
        break;
    }
    // Without a model the price is 0 and no error is raised, since only nullopt is turned into
    // ZeroQuota.
    return 0;
}

double Subscription(const TariffSettings& t, double months)
{
    return t.ABDA ? t.ABVAL * months : 0.0;
}

double WeightSum(const QList<double>& quotas)
{
    double s = 0;
    for (double q : quotas)
        s += q;
    return s == 0 ? 1.0 : s;
}

InvoiceAmounts ComputeInvoice(const TariffSettings& t, const InvoiceInput& in)
{
    InvoiceAmounts a;
    // Without a sewage connection K is 0, so each mode below gives a sewage charge of 0 and PRETUC
    // is stored as 0.
    const double K = in.CANAL ? t.PRETUC : 0.0;
    // The money terms are exact decimals, so TOTAL is the amount its rule gives, not that
    // amount plus the noise of binary products; only the common-meter share is floating point.
    Decimal waterTerm; // u x q

    switch (in.type) {
    case Pausal: {
        const std::optional<qint64> pu =
            PretUnitarPausal(t, in.naturalPerson, TenThousandths(in.COTA), 10000, TenThousandths(in.NRPERS));
        if (!pu) {
            a.error = TariffError::ZeroQuota;
            return a;
        }
        a.CONSUMA = in.COTA;
        a.PIERDERE = 0;
        a.PRETUA = double(*pu) / 10000;
        a.NRLUNI = 1;
        a.newIndex = in.IDX + std::trunc(in.COTA);
        // The amount comes from the price in ten-thousandths before it is divided.
        waterTerm = Decimal::fromScaled(*pu, 4) * Decimal::fromDouble(a.CONSUMA);
        break;
    }
    case ApometruIndividual: {
        a.CONSUMA = in.newIndex - in.oldIndex;
        a.PIERDERE = in.losses;
        const double q = a.CONSUMA + a.PIERDERE;
        const double persons = t.model == TariffModel::DupaOm ? in.NRPERS : rnd(in.COTA);
        // A zero quantity skips the division by q, and with it the refusal for 0 persons.
        if (q != 0) {
            const std::optional<qint64> v = ValoareTarif(t, in.naturalPerson, TenThousandths(q),
                                                         TenThousandths(in.months), TenThousandths(persons));
            if (!v) {
                // Clears the consumption already filled in, so that a refused invoice returns
                // nothing but the error.
                a = InvoiceAmounts();
                a.error = TariffError::ZeroPersons;
                return a;
            }
            a.PRETUA = double(*v) / 10000 / q;
            // u x q is the value itself.
            waterTerm = Decimal::fromScaled(*v, 4);
        }
        const bool monthly = t.model == TariffModel::Variabil || t.model == TariffModel::DupaOm;
        a.NRLUNI = monthly ? in.months : 1;
        a.newIndex = std::trunc(in.newIndex);
        break;
    }
    default: { // ApometruComun
        const double s = in.weightSum == 0 ? 1.0 : in.weightSum;
        // The share is kept to two decimals: 10 m3 with quota 1 of 3 is rnd(333.33) / 100 = 3.33.
        a.CONSUMA = rnd((in.newIndex - in.oldIndex) * in.COTA / s * 100) / 100;
        a.PIERDERE = rnd(in.losses * in.COTA / s * 100) / 100;
        const Decimal price =
            Decimal::fromDouble(in.naturalPerson ? t.PRETUA : t.PRETUAJ).rounded(4, Rounding::HalfEven);
        a.PRETUA = price.toDouble();
        a.NRLUNI = 1;
        a.newIndex = std::trunc(in.newIndex);
        waterTerm = price * (Decimal::fromDouble(a.CONSUMA) + Decimal::fromDouble(a.PIERDERE));
        break;
    }
    }

    const Decimal consumption = Decimal::fromDouble(a.CONSUMA);
    const Decimal q = consumption + Decimal::fromDouble(a.PIERDERE);
    const Decimal A = Decimal::fromDouble(in.subscription);
    const Decimal k = Decimal::fromDouble(K);
    Decimal sewage;
    switch (t.sewage) {
    case SewageMode::PerMc:
        sewage = k * q;
        break;
    case SewageMode::PerPerson:
        sewage = k * Decimal::fromDouble(in.NRPERS);
        break;
    case SewageMode::Percent:
        // PROCVAL is a whole percent, and fromScaled(1, 2) is the 0.01 that turns it into a
        // fraction; losses are left out.
        sewage = k * consumption * Decimal::fromDouble(t.PROCVAL) * Decimal::fromScaled(1, 2);
        break;
    case SewageMode::Fixed:
    case SewageMode::None:
        sewage = k;
        break;
    }
    // Becomes a double only after the exact sum and is not rounded to bani here; BuildInvoiceLines
    // does that.
    a.TOTAL = (A + waterTerm + sewage).toDouble();
    a.PRETUC = K;
    a.ABONAMENT = in.subscription;
    return a;
}

QString TariffErrorText(TariffError error, const QString& consumer)
{
    switch (error) {
    case TariffError::ZeroQuota:
        return "Consumatorul " + consumer + " are cota 0!\rPretul pausal nu se poate calcula.";
    case TariffError::ZeroPersons:
        return "Consumatorul " + consumer + " are 0 persoane!\rTariful pe persoana nu se poate calcula.";
    case TariffError::None:
        break;
    }
    return QString();
}

} // namespace vodra::billing
