#pragma once

// The printed invoice: one invoice from the records window ("Listeaza Factura") or every
// invoice of a period in one document ("Listeaza facturi").  Without VAT the RTF template
// "ModelFact4.rtf" is filled, with VAT the spreadsheet template "FacturaTVA4.xls"; both take
// their lines from the invoice-line builder (billing/InvoiceLines.h), the arrears from the
// balance of invoices and receipts and the penalties from the collections rules.
//
// Both producers check the template first: a missing template file is refused with a message
// before anything is written; a template the administrator never opened only warns.  The
// list writes one change-log entry and shows the progress window.
//
// A spreadsheet list longer than one sheet can hold (65,536 rows, 1,026 page breaks) goes on
// in further workbooks, each filled from the template the same way and saved under its own
// name; all of them are opened.

#include "billing/InvoiceLines.h"
#include "collections/Balance.h"
#include "common/AppContext.h"
#include "common/Period.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace vodra {

class AppSettings;

namespace store {
class Database;
}

namespace billing {

inline const QString InvoiceListTitle = QStringLiteral("Listare facturi");
inline const QString RtfInvoiceTemplate = QStringLiteral("ModelFact4.rtf");
inline const QString XlsInvoiceTemplate = QStringLiteral("FacturaTVA4.xls");

// What the documents read of the settings in force.
struct InvoiceDocumentSettings
{
    bool CUTVA = false;
    qint64 vatRate = 0; // ten-thousandths of a percent; used when CUTVA
    collections::PenaltySettings penalties;
    LineSettings lines;
    bool templateEdited = false; // MODFACTTVA4 (with VAT) or MODFACT4 (without) is set

    LineForm form() const { return CUTVA ? LineForm::Spreadsheet : LineForm::Rtf; }
    QString templateFile() const { return CUTVA ? XlsInvoiceTemplate : RtfInvoiceTemplate; }

    // The settings as AppSettings holds them, the template flags from the data folder.
    static InvoiceDocumentSettings from(const AppContext& ctx, const AppSettings& s);
};

// ---- Values printed with an invoice -------------------------------------------------------

// PIERDERE x 100 / CONSUMA with two decimals ("20.00"); "0.00" when nothing was consumed.
QString LossesPercent(const InvoiceRecord& r);
// "[DETALII]" of the RTF invoice and "#DETALII" of the spreadsheet, by consumer type.
QString RtfDetails(const InvoiceRecord& r);
QString SpreadsheetDetails(const InvoiceRecord& r);
// "#INDEX": the meter and the new index (the invoice's IDX1, or the consumer's IDX in the list).
QString SpreadsheetIndex(const InvoiceRecord& r, bool list);

// What is owed with an invoice besides its own TOTAL, in bani.
struct InvoiceDebt
{
    qint64 rest = 0;      // the consumer's balance without this invoice; below 0 an advance
    qint64 penalties = 0; // as printed
};
// "RESTANTA : -15.00 lei; " and, owing with penalties, " MAJORARI : ..."; the grand total
// never goes below 0.
QString SingleArrearsText(const InvoiceDebt& d);
qint64 SingleGrandTotal(const InvoiceRecord& r, const InvoiceDebt& d);
// "RESTANTA:12.00 lei; " or "AVANS: 15.00 lei; ", then "PENALITATI:..." when penalties are on.
QString ListArrearsText(const InvoiceDebt& d, bool penaltiesOn);
qint64 ListGrandTotal(const InvoiceRecord& r, const InvoiceDebt& d);

// The debt of the single invoice: invoices and receipts dated up to the invoice's date; the
// penalties are those the records window shows for its consumer (when it shows them) while
// the rest is above 0.
InvoiceDebt SingleInvoiceDebt(store::Database& db, const AppContext& ctx, const InvoiceRecord& r,
                              std::optional<double> shownPenalty);

// Invoices and receipts of the consumers of a list, read once for all of them.
class ListLedger
{
public:
    // Every invoice and receipt of the consumers given.
    static ListLedger load(const AppContext& ctx, const QSet<qint64>& consumers);
    // The debt printed with an invoice of the list: all invoices and receipts count; the
    // penalties of TOTAL + rest are computed as of `today` (collections::OutstandingPenalty).
    InvoiceDebt debtOf(const InvoiceRecord& r, const collections::PenaltySettings& s,
                       const QDate& today) const;

private:
    struct Account
    {
        qint64 invoiced = 0;  // bani
        qint64 collected = 0; // bani
        QList<collections::LedgerInvoice> invoices;
    };
    QHash<qint64, Account> m_accounts;
};

// ---- The documents -----------------------------------------------------------------------

// Where a list goes: by default the program folder ("Fact<n>.rtf", "Rap<n>.xls") and the
// desktop opens it; with a path, that file (further workbooks of a long spreadsheet list
// beside it as "<name>_2.xls", ...), not opened.
struct InvoiceOutput
{
    QString path;
    bool open = true;
};

struct InvoiceDocumentResult
{
    QStringList files; // in order; more than one only for a long spreadsheet list
    int invoices = 0;
};

// "Listeaza Factura": the invoice IDFACT into a numbered file of the temp folder ("Fact<n>.rtf")
// or the program folder ("Rap<n>.xls"), then opened.  Nothing when it was refused (the
// operator was told why).
std::optional<InvoiceDocumentResult> PrintInvoice(store::Database& db, const AppContext& ctx,
                                                  const InvoiceDocumentSettings& s, qint64 IDFACT,
                                                  std::optional<double> shownPenalty,
                                                  const InvoiceOutput& output = {});

// "Listeaza facturi" after the period dialog: every invoice of the period (and locality) in
// one document.  Nothing when it was refused.
std::optional<InvoiceDocumentResult> PrintInvoiceList(store::Database& db, const AppContext& ctx,
                                                      const InvoiceDocumentSettings& s,
                                                      const PeriodChoice& period,
                                                      const InvoiceOutput& output = {});

} // namespace billing
} // namespace vodra
