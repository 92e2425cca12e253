#pragma once

// The two callers of the e-invoice writer: "Ro eFactura" of the records window (one invoice,
// to a file the operator chooses) and the bulk run "XML-uri ROFactura" of the distribution
// window (every invoice of a period, one file each in the e-invoice folder).  Both ask
// through the dialog service, so they run in tests and in vodractl without a person.

#include "common/AppContext.h"
#include "einvoice/UblInvoice.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vodra {

class AppSettings;

namespace store {
class Database;
class Query;
} // namespace store

namespace einvoice {

// The lines of one invoice, as the printed invoice shows them.
using LineBuilder = std::function<QList<Line>(const Record&)>;

// The lines of the printed spreadsheet invoice, at the tariff and VAT settings given (the
// settings in force when the file is written, as for the printed invoice).
LineBuilder PrintedLines(const AppSettings& settings);

inline const QString AnyLocality = QStringLiteral("* indiferent *");

// What the period dialog gives: both dates inclusive, and a locality or AnyLocality.
struct Period
{
    QDate first;
    QDate last;
    QString locality = AnyLocality;
};

// The invoices with DATAF in the period (and of consumers of the locality unless it is the
// "any" entry), each joined with its consumer (a left join: an invoice whose consumer is
// gone still comes, with blank consumer columns), ordered by DATAF, SERIEF, NRF.
store::Query BulkQuery(store::Database& db, const AppContext& ctx, const Period& period);
// One invoice joined with its consumer; empty when there is no such invoice.
std::optional<Record> InvoiceRecord(store::Database& db, const AppContext& ctx, qint64 IDFACT);

struct Refused
{
    QString invoiceId;
    QString reason;
};

struct BulkResult
{
    int invoices = 0;       // in the query
    QStringList written;    // paths, in the query's order
    QList<Refused> refused; // invoices no valid file could be written for
    QString error;          // a file that could not be written stopped the run (its message)
};

// Writes one file per record of the query, from its current position on, into folder: the
// name is the series and number + ".xml", an earlier file of that name is replaced.  An
// invoice that cannot be written validly is listed in refused and leaves no file of its name
// (an earlier one is deleted, so it is not uploaded by mistake).  A file system failure stops
// the run with error set; the files written stay.  afterEach is called after every invoice
// with the count done so far.
BulkResult WriteInvoices(store::Query& query, const Supplier& supplier, const LineBuilder& lines,
                         const QString& folder, const std::function<void(int done)>& afterEach = {});

// The final text of the bulk run: the plain success when every invoice was written, else
// how many were written and the list of those that were not, each with its reason.
QString BulkSummary(const BulkResult& result);

// "XML-uri ROFactura": the three checks of the settings, the period dialog, the change-log
// entry, the progress window, the files in CALEXML, the final information and the folder
// opened.  choosePeriod is the period dialog (empty result: cancelled).  Returns the result
// (empty when it stopped before the query).
std::optional<BulkResult> XMLBulk(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                  const std::function<std::optional<Period>()>& choosePeriod,
                                  const LineBuilder& lines);

// "Ro eFactura": the three checks, the save dialog, the replace question, the writer and the
// final message.  True when the file was written.
bool RoEFactura(const AppSettings& settings, const Record& record, const LineBuilder& lines);

} // namespace einvoice
} // namespace vodra
