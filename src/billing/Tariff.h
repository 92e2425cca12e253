#pragma once

// Water, sewage and subscription amounts of one invoice.  The two tariff operations work in
// whole ten-thousandths (of a leu, of a cubic metre, of a month, of a person) so that the
// same inputs give the same amounts on every workstation.  They compute in exact decimals
// (base/Decimal.h) from the decimals of the settings' texts, so a half of a ten-thousandth
// truly goes to the even neighbour (2.8105 lei x 0.5 m3 is 14052, not 14053).  The money
// terms of an invoice are exact decimals too; only the common meter's shares of consumption
// and losses are floating point, as their rule says.

#include <QList>
#include <QString>

#include <optional>

namespace vodra::billing {

// Water tariff model, settings key MODTARIFAPA.
enum class TariffModel
{
    None,     // no model chosen yet
    Fix,      // "FIX": one price per cubic metre
    Variabil, // "VARIABIL": tiers of monthly consumption
    DupaOm,   // "DUPAOM": a monthly threshold per person
};

// Sewage mode: which of CANALMC, CANALFIX, CANALPERS, CANALPROC holds "DA".
enum class SewageMode
{
    None,      // only while nothing is chosen; priced as Fixed, which saving would choose
    PerMc,     // CANALMC: PRETUC per cubic metre of water billed
    Fixed,     // CANALFIX: PRETUC once per invoice
    PerPerson, // CANALPERS: PRETUC per person
    Percent,   // CANALPROC: PRETUC per cubic metre of PROCVAL percent of the consumption
};

// Distribution type TIP of a consumer.
enum DistributionType
{
    Pausal = 0,             // flat quota COTA per month
    ApometruIndividual = 1, // own meter
    ApometruComun = 2,      // meter shared by the consumers of one SERIEC
};

// The tariff settings a calculation reads (keys of section "CONST").  Each value is read as
// the decimal of the text it was parsed from (Decimal::fromDouble).
struct TariffSettings
{
    double PRETUA = 0;  // lei/m3, natural persons
    double PRETUAJ = 0; // lei/m3, legal persons
    TariffModel model = TariffModel::None;
    double PRAG1 = 0, PRAG2 = 0, PRAG3 = 0;            // tier limits, m3 per month
    double PRET1 = 0, PRET2 = 0, PRET3 = 0, PRET4 = 0; // tier prices, lei/m3
    double OM1 = 0;                                    // m3 per person per month
    double OM2 = 0, OM3 = 0;                           // price up to / above OM1, lei/m3
    double PRETUC = 0;                                 // sewage price; unit after the mode
    SewageMode sewage = SewageMode::PerMc;
    double PROCVAL = 100; // percent of the consumption under SewageMode::Percent
    bool ABDA = false;    // a monthly subscription is charged
    double ABVAL = 0;     // lei per month
};

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double rnd(double x);
// A value as whole ten-thousandths: rnd(x * 10000) on the decimal x stands for.
qint64 TenThousandths(double x);

// Value of a quantity of water in ten-thousandths of a leu.  Quantity, months and persons are
// whole ten-thousandths.  Empty when the value is not defined: persons 0 under the
// per-person threshold (or no model), where the threshold would be divided by 0.
std::optional<qint64> ValoareTarif(const TariffSettings& t, bool naturalPerson, qint64 quantity,
                                   qint64 months, qint64 persons);
// Unit price of a flat quota in ten-thousandths of a leu per m3 (arguments as above).  Empty
// when not defined: quota 0 (or months 0) under "VARIABIL" or "DUPAOM", which divide by it.
std::optional<qint64> PretUnitarPausal(const TariffSettings& t, bool naturalPerson, qint64 quantity,
                                       qint64 months, qint64 persons);

// Subscription A of every invoice of one action: ABVAL x months when ABDA, else 0.
double Subscription(const TariffSettings& t, double months);
// Weight sum S of a common meter: the sum of the quotas, 1 when that sum is 0.
double WeightSum(const QList<double>& quotas);

// What one invoice is computed from (the distribution's inputs for one consumer).
struct InvoiceInput
{
    int type = Pausal;         // DistributionType
    bool naturalPerson = true; // TIPPF == "F"
    double IDX = 0;            // consumer's last billed index
    double COTA = 0;           // quota, or weight on a common meter
    double NRPERS = 0;         // persons
    bool CANAL = false;        // connected to the sewage network
    double newIndex = 0;       // R, "Index nou"
    double losses = 0;         // L, "Pierderi (mc)"
    double months = 1;         // M, "Luni citite"
    double oldIndex = 0;       // I0, the index current when the action started
    double subscription = 0;   // A, see Subscription()
    double weightSum = 1;      // S, see WeightSum()
};

enum class TariffError
{
    None,
    ZeroQuota,   // flat quota 0 under a model that divides by the quota
    ZeroPersons, // no persons under the per-person threshold
};

struct InvoiceAmounts
{
    TariffError error = TariffError::None; // when set, the amounts are all 0 and must not be written
    double CONSUMA = 0;
    double PIERDERE = 0;
    double PRETUA = 0; // water unit price u
    double PRETUC = 0; // sewage price K of this consumer
    double TOTAL = 0;
    double NRLUNI = 1;
    double ABONAMENT = 0;
    double newIndex = 0; // becomes IDX1 of the invoice and IDX of the consumer

    bool ok() const { return error == TariffError::None; }
};

InvoiceAmounts ComputeInvoice(const TariffSettings& t, const InvoiceInput& in);

// Operator's text for an error of ComputeInvoice, naming the consumer.
QString TariffErrorText(TariffError error, const QString& consumer);

} // namespace vodra::billing
