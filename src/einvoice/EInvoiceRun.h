#pragma once

// The two callers of the e-invoice writer: "Ro eFactura" of the records window (one invoice,
// to a file the operator chooses) and the bulk run "XML-uri ROFactura" of the distribution
// window (every invoice of a period, one file each in the e-invoice folder).  Both ask
// through the dialog service, so they run in tests and in vodractl without a person.

#include "common/AppContext.h"
#include "common/Period.h"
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
} // namespace store

namespace einvoice {

// The lines of one invoice, as the printed invoice shows them.
using LineBuilder = std::function<QList<Line>(const Record&)>;

// The lines of the printed spreadsheet invoice, at the tariff and VAT settings given (the
// settings in force when the file is written, as for the printed invoice).
LineBuilder PrintedLines(const AppSettings& settings);

struct Refused
{
    QString invoiceId;
    QString reason;
};

struct BulkResult
{
    int invoices = 0;       // in the period
    QStringList written;    // paths, in the order of the invoices
    QList<Refused> refused; // invoices no valid file could be written for
    QString error;          // a file that could not be written stopped the run (its message)
};

// Writes one file per invoice (in the order of ReadInvoices) into folder: the
// name is the series and number + ".xml", an earlier file of that name is replaced.  An
// invoice that cannot be written validly is listed in refused and leaves no file of its name
// (an earlier one is deleted, so it is not uploaded by mistake).  A file system failure stops
// the run with error set; the files written stay.  The folder is synced to the disk once, at
// the end, before the run reports its files as written.  afterEach is called after every
// invoice with the count done so far.
BulkResult WriteInvoices(const QList<Record>& invoices, const Supplier& supplier, const LineBuilder& lines,
                         const QString& folder, const std::function<void(int done)>& afterEach = {});

// The final text of the bulk run: the plain success when every invoice was written, else
// how many were written and the list of those that were not, each with its reason.
QString BulkSummary(const BulkResult& result);

// "XML-uri ROFactura": the three checks of the settings, the period dialog, the change-log
// entry, the progress window, the files in CALEXML, the final information and the folder
// opened.  choosePeriod is the period dialog (empty result: cancelled).  Returns the result
// (empty when it stopped before the query).
std::optional<BulkResult> XMLBulk(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                  const std::function<std::optional<PeriodChoice>()>& choosePeriod,
                                  const LineBuilder& lines);

// "Ro eFactura": the three checks, the save dialog, the replace question, the writer and the
// final message.  True when the file was written.
bool RoEFactura(const AppSettings& settings, const Record& record, const LineBuilder& lines);

} // namespace einvoice
} // namespace vodra
