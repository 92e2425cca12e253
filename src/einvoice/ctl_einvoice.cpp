// vodractl einvoice: the bulk run "XML-uri ROFactura" without the window, for scripts that
// upload the files and for support staff.

#include "admin/AppSettings.h"
#include "app/CtlCommand.h"
#include "base/Error.h"
#include "einvoice/EInvoiceRun.h"
#include "store/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Tries the day-first form, then the ISO form. Text that fits neither comes back as an invalid
// date, which the caller tests before using the period.
QDate parseDate(const QString& text)
{
    QDate d = QDate::fromString(text, "dd.MM.yyyy");
    if (!d.isValid())
        d = QDate::fromString(text, Qt::ISODate);
    return d;
}

int runEInvoice(const QStringList& args)
{
    using namespace vodra;
    QTextStream out(stdout);
    QTextStream err(stderr);
    // OUTDIR is the last argument, so LOCALITY is recognised by the count alone: with four
    // arguments the period keeps its default locality, with five the fourth one fills it.
    if (args.size() != 4 && args.size() != 5) {
        err << "usage: vodractl einvoice DATAFOLDER FIRST LAST [LOCALITY] OUTDIR\n";
        return 2;
    }
    PeriodChoice period;
    period.first = parseDate(args.at(1));
    period.last = parseDate(args.at(2));
    if (args.size() == 5)
        period.locality = args.at(3);
    const QString outDir = args.constLast();
    // FIRST and LAST may be the same day. Errors in the arguments end with code 2, while problems
    // met during the run end with 1, so a script can tell them apart.
    if (!period.first.isValid() || !period.last.isValid() || period.last < period.first) {
        err << "vodractl einvoice: FIRST and LAST are dates (dd.mm.yyyy or yyyy-mm-dd), LAST not before "
               "FIRST\n";
        return 2;
    }
    if (!QFileInfo(args.at(0)).isDir() || !QFileInfo(outDir).isDir()) {
        err << "vodractl einvoice: DATAFOLDER and OUTDIR must be existing folders\n";
        return 2;
    }
    AppContext ctx;
    ctx.dataFolder = QDir(args.at(0)).absolutePath();
    ctx.localDataFolder = ctx.dataFolder;
    try {
        store::Database db;
        AppSettings settings;
        settings.load(ctx);
        settings.loadAccounts(db, ctx);
        const einvoice::Supplier supplier = einvoice::Supplier::fromSettings(settings);
        const QString problem = einvoice::SupplierProblem(supplier);
        if (!problem.isEmpty()) {
            err << problem << "\n";
            return 1;
        }
        const QList<einvoice::Record> invoices =
            billing::ReadInvoices(db, ctx, period.first, period.last, period.locality);
        const einvoice::BulkResult result =
            einvoice::WriteInvoices(invoices, supplier, einvoice::PrintedLines(settings), outDir);
        for (const QString& path : result.written)
            out << path << "\n";
        for (const einvoice::Refused& r : result.refused)
            out << "NOT WRITTEN " << r.invoiceId << ": " << r.reason << "\n";
        // Standard output is flushed before the summary goes to standard error, so the list of
        // paths comes first when both streams end in one place.
        out.flush();
        if (!result.error.isEmpty())
            err << result.error << "\n";
        err << result.written.size() << " of " << result.invoices << " invoices written\n";
        // Success means that the written count equals the invoice count: 9 written of 10 gives 1,
        // even if the tenth was only refused.
        return result.written.size() == result.invoices ? 0 : 1;
    } catch (const Error& e) {
        out.flush();
        err << e.message() << "\n";
        return 1;
    }
}

} // namespace

VODRA_CTL_COMMAND(einvoice, "einvoice DATAFOLDER FIRST LAST [LOCALITY] OUTDIR", runEInvoice)
