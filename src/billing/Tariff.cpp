#include "billing/Tariff.h"

#include <cmath>

namespace vodra::billing {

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
    return qint64(rnd(x * 10000.0));
}

namespace {

double waterPrice(const TariffSettings& t, bool naturalPerson)
{
    return naturalPerson ? t.PRETUA : t.PRETUAJ;
}

// Value of a monthly quantity m (ten-thousandths of m3) over the four tiers; a quantity equal
// to a limit stays in the lower tier.
double tierValue(const TariffSettings& t, double m)
{
    const double t1 = t.PRAG1 * 10000, t2 = t.PRAG2 * 10000, t3 = t.PRAG3 * 10000;
    if (m <= t1)
        return rnd(t.PRET1 * m);
    if (m <= t2)
        return rnd(t.PRAG1 * t.PRET1 * 10000 + (m - t1) * t.PRET2);
    if (m <= t3)
        return rnd((t.PRAG1 * t.PRET1 + (t.PRAG2 - t.PRAG1) * t.PRET2) * 10000 + (m - t2) * t.PRET3);
    return rnd((t.PRAG1 * t.PRET1 + (t.PRAG2 - t.PRAG1) * t.PRET2 + (t.PRAG3 - t.PRAG2) * t.PRET3) * 10000 +
               (m - t3) * t.PRET4);
}

} // namespace

std::optional<qint64> ValoareTarif(const TariffSettings& t, bool naturalPerson, qint64 quantity,
                                   qint64 months, qint64 persons)
{
    const double q = double(quantity), mo = double(months), n = double(persons);
    if (t.model == TariffModel::Fix || months == 0)
        return qint64(rnd(waterPrice(t, naturalPerson) * q));
    if (t.model == TariffModel::Variabil) {
        const double m = rnd(q / mo * 10000);
        return qint64(rnd(tierValue(t, m) * mo / 10000));
    }
    // Per-person threshold, also when no model is set.
    if (persons == 0)
        return std::nullopt;
    const double m = rnd(q / mo / n * 100000000.0);
    if (m <= t.OM1 * 10000)
        return qint64(rnd(t.OM2 * q));
    const double base = rnd(t.OM2 * t.OM1 * n * mo / 10000);
    const double excess = rnd((q * 10000 - t.OM1 * n * mo) / 10000);
    return qint64(rnd(t.OM3 * excess + base));
}

std::optional<qint64> PretUnitarPausal(const TariffSettings& t, bool naturalPerson, qint64 quantity,
                                       qint64 months, qint64 persons)
{
    const double q = double(quantity), mo = double(months), n = double(persons);
    switch (t.model) {
    case TariffModel::Fix:
        return qint64(rnd(waterPrice(t, naturalPerson) * 10000));
    case TariffModel::Variabil: {
        if (quantity == 0 || months == 0)
            return std::nullopt;
        const double m = rnd(q / mo * 10000);
        return qint64(rnd(tierValue(t, m) / q * 10000));
    }
    case TariffModel::DupaOm: {
        if (quantity == 0 || months == 0)
            return std::nullopt;
        const double m = rnd(q / mo * 10000);
        const double limit = t.OM1 * n;
        const double v = m > limit ? rnd(limit * t.OM2 + (m - limit) * t.OM3) : rnd(t.OM2 * m);
        return qint64(rnd(v / q * 10000));
    }
    case TariffModel::None:
        break;
    }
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
    const double K = in.CANAL ? t.PRETUC : 0.0;
    double waterTerm = 0; // u x q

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
        waterTerm = double(*pu) * (a.CONSUMA + a.PIERDERE) / 10000;
        break;
    }
    case ApometruIndividual: {
        a.CONSUMA = in.newIndex - in.oldIndex;
        a.PIERDERE = in.losses;
        const double q = a.CONSUMA + a.PIERDERE;
        const double persons = t.model == TariffModel::DupaOm ? in.NRPERS : rnd(in.COTA);
        if (q != 0) {
            const std::optional<qint64> v = ValoareTarif(t, in.naturalPerson, TenThousandths(q),
                                                         TenThousandths(in.months), TenThousandths(persons));
            if (!v) {
                a = InvoiceAmounts();
                a.error = TariffError::ZeroPersons;
                return a;
            }
            a.PRETUA = double(*v) / 10000 / q;
        }
        const bool monthly = t.model == TariffModel::Variabil || t.model == TariffModel::DupaOm;
        a.NRLUNI = monthly ? in.months : 1;
        a.newIndex = std::trunc(in.newIndex);
        waterTerm = a.PRETUA * q;
        break;
    }
    default: { // ApometruComun
        const double s = in.weightSum == 0 ? 1.0 : in.weightSum;
        a.CONSUMA = rnd((in.newIndex - in.oldIndex) * in.COTA / s * 100) / 100;
        a.PIERDERE = rnd(in.losses * in.COTA / s * 100) / 100;
        a.PRETUA = rnd(waterPrice(t, in.naturalPerson) * 10000) / 10000;
        a.NRLUNI = 1;
        a.newIndex = std::trunc(in.newIndex);
        waterTerm = a.PRETUA * (a.CONSUMA + a.PIERDERE);
        break;
    }
    }

    const double q = a.CONSUMA + a.PIERDERE;
    const double A = in.subscription;
    switch (t.sewage) {
    case SewageMode::PerMc:
        a.TOTAL = A + waterTerm + K * q;
        break;
    case SewageMode::PerPerson:
        a.TOTAL = A + waterTerm + K * in.NRPERS;
        break;
    case SewageMode::Percent:
        a.TOTAL = A + waterTerm + K * a.CONSUMA * t.PROCVAL / 100;
        break;
    case SewageMode::Fixed:
    case SewageMode::None:
        a.TOTAL = A + waterTerm + K;
        break;
    }
    a.PRETUC = K;
    a.ABONAMENT = A;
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
