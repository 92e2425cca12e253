#pragma once

// The priced lines of one invoice: the one place that turns an invoice row of Facturi (with
// its consumer) into the lines every document shows, so that the printed invoice, the
// electronic invoice, the sales journal and the VAT declaration give one invoice one amount.
//
//   InvoiceRecord  the Facturi row joined with its consumer's Oameni row (ReadInvoice,
//                  ReadInvoices read it from the tables)
//   LineSettings   the tariff and naming settings the lines follow: those in force when the
//                  document is produced (LineSettings::from(AppSettings::instance()))
//   BuildInvoiceLines(record, settings, form, vatRate) -> InvoiceLines
//
// Line rules (n = NRLUNI, q = CONSUMA + PIERDERE):
//   water     tiers of the monthly quantity q / n under "VARIABIL" (tier 1 always, the others
//             while something remains, a fourth above PRAG3), the per-person threshold
//             NRPERS x OM1 under "DUPAOM", one line of q at PRETUA otherwise (n 0, the "FIX"
//             model, and the common meter, which is always billed at the single price)
//   sewage    when PRETUC is above 0 (RTF) or above 0.10 (spreadsheet), by the sewage mode
//   subscription  when ABONAMENT is not 0 (RTF) or ABONAMENT x n is not 0 (spreadsheet)
// The two forms differ in the line names (" pana la " / " pana in "), in the sewage and
// subscription lines (see LineForm) and in the VAT: the RTF form is printed without VAT.
//
// The amounts add up to TOTAL: the lines are priced at the settings in force, while TOTAL
// was computed once, at the distribution, and rounded once; what the lines' own rounding (or
// a tariff changed since) leaves between their sum and TOTAL is carried by the last water
// line, whose amount then differs from quantity x price by that much (`adjustment`).
//
// Units: quantities and prices are whole ten-thousandths (value x 10000), amounts whole bani,
// VAT rates ten-thousandths of a percent (common/LineAmounts.h).

#include "billing/Tariff.h"
#include "common/AppContext.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace vodra {

class AppSettings;

namespace store {
class Database;
}

namespace billing {

// One invoice with its consumer, the columns every invoice document reads.  The consumer
// fields are empty (0) when the consumer row is missing.
struct InvoiceRecord
{
    // Facturi
    qint64 IDFACT = 0;
    qint64 IDOM = 0;
    double CONSUMA = 0;
    double PIERDERE = 0;
    double PRETUA = 0;
    double PRETUC = 0;
    double TOTAL = 0;
    double NRLUNI = 0;
    double ABONAMENT = 0;
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    double IDX0 = 0;
    double IDX1 = 0;
    QString OBS1;
    QString OBS2;

    // Oameni
    bool hasConsumer = false;
    QString LOC;
    QString JUD;
    QString ROL;
    QString ADRESA;
    QString NUMEP;
    QString CNP;
    QString CISERIA;
    QString CINR;
    QString TIPPF;
    QString CSTOP;
    QDate CDATASTOP;
    int TIP = 0; // DistributionType
    QString SERIEC;
    double NRPERS = 0;
    double COTA = 0;
    double IDX = 0;
    double REST = 0;
    QString CANAL; // "DA" when connected to the sewage network

    // The billed water quantity, CONSUMA + PIERDERE.
    double billedQuantity() const { return CONSUMA + PIERDERE; }
};

// The invoice IDFACT with its consumer (a left join); nothing when there is no such invoice.
std::optional<InvoiceRecord> ReadInvoice(store::Database& db, const AppContext& ctx, qint64 IDFACT);

// The invoices dated from `first` to `last` inclusive whose consumer's LOC is `locality`
// (every invoice when it is not given), ordered by DATAF, SERIEF, NRF.
QList<InvoiceRecord> ReadInvoices(store::Database& db, const AppContext& ctx, const QDate& first,
                                  const QDate& last, const std::optional<QString>& locality = std::nullopt);

// The settings the lines follow.  Thresholds and prices in ten-thousandths; the thresholds
// are also kept as the administrator typed them, since the line names print them so.
struct LineSettings
{
    TariffModel model = TariffModel::None;
    qint64 PRAG1 = 0, PRAG2 = 0, PRAG3 = 0; // m3 per month
    QString PRAG1Text, PRAG2Text, PRAG3Text;
    qint64 PRET1 = 0, PRET2 = 0, PRET3 = 0, PRET4 = 0; // lei per m3
    qint64 OM1 = 0;                                    // m3 per person per month
    QString OM1Text;
    qint64 OM2 = 0, OM3 = 0; // lei per m3 up to / above the threshold
    SewageMode sewage = SewageMode::PerMc;
    qint64 PROCVAL = 100; // whole percent
    qint64 ABVAL = 0;     // lei per month, the subscription price the RTF form shows
    QString waterName = QStringLiteral("Taxa apa potabila");      // DENUMIRE_APA
    QString sewageName = QStringLiteral("Taxa canal");            // DENUMIRE_CANAL
    QString subscriptionName = QStringLiteral("Abonament lunar"); // ABONAMENTNUME

    // The settings as AppSettings holds them (empty line names fall back to the defaults).
    static LineSettings from(const AppSettings& s);
};

enum class LineForm
{
    // "ModelFact4.rtf", without VAT: names " pana la "; tier 3 " peste " PRAG2 when PRAG3 is
    // 9000 or more; fixed sewage "-", "1", PRETUC; subscription priced at ABVAL, valued at
    // ABONAMENT.
    Rtf,
    // "FacturaTVA4.xls" and the other documents that split VAT: names " pana in "; prices
    // include VAT; fixed sewage "luna", n, PRETUC / n; subscription ABONAMENT / n.
    Spreadsheet,
};

enum class ChargeKind
{
    Water,
    Sewage,
    Subscription,
};

// One priced line.
struct ChargeLine
{
    ChargeKind kind = ChargeKind::Water;
    QString name;
    QString unit;            // "mc", "-", "luna", "pers"
    qint64 quantity = 0;     // ten-thousandths
    QString quantityText;    // as printed: "0.00", or as stored for the fixed sewage "1",
                             // the persons and the months of the subscription
    qint64 price = 0;        // ten-thousandths; with VAT in the spreadsheet form
    qint64 vatRate = 0;      // ten-thousandths of a percent; 0 in the RTF form
    qint64 unitPriceNet = 0; // bani: price without VAT
    qint64 value = 0;        // bani: without VAT
    qint64 vat = 0;          // bani
    qint64 amount = 0;       // bani: value + vat, the line's amount to pay
    qint64 adjustment = 0;   // bani: amount - price x quantity (the rounding carried)

    bool operator==(const ChargeLine&) const = default;
};

struct InvoiceLines
{
    QList<ChargeLine> lines; // in the order printed, line number = index + 1
    qint64 value = 0;        // bani: sum of the values without VAT
    qint64 vat = 0;          // bani: sum of the VAT
    qint64 amount = 0;       // bani: value + vat = TOTAL of the invoice
};

// At most this many lines come out (four water lines, sewage, subscription).
inline constexpr int MaxInvoiceLines = 6;

// The lines of one invoice.  vatRate applies to every line of the spreadsheet form (the
// rate in force, AppSettings::VatRate() as VatRateFromPercent); the RTF form ignores it.
InvoiceLines BuildInvoiceLines(const InvoiceRecord& invoice, const LineSettings& settings, LineForm form,
                               qint64 vatRate);

// Amounts as documents print them: two decimals, point, halves up ("12.30", "-0.50").
QString FormatBani(qint64 bani);
QString FormatTenThousandths(qint64 x); // rounded to two decimals first

} // namespace billing
} // namespace vodra
