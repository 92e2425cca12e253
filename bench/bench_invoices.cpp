// bench_invoices FOLDER [rtf|xls]: the invoice list of the last month of a large data folder,
// from the period dialog's confirmation to the saved document: reading the invoices of the
// period, the balance over every invoice and receipt, the penalties per consumer, the lines
// and the filled document.  When FOLDER holds no Facturi.dbf, a folder of 5,000 consumers
// and 120 months (600,000 invoices, about 300,000 receipts) is generated there first.
// Without a format both are timed, each in a process of its own so that the peak memory
// reported is that of one list.
//
// Budgets: RTF 3 s, spreadsheet 5 s, peak memory under 500 MB.  Use a build without
// sanitizers for meaningful figures.

#include "GenData.h"

#include "admin/AppSettings.h"
#include "billing/InvoiceDocuments.h"
#include "common/DataFolder.h"
#include "common/LineAmounts.h"
#include "documents/Templates.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/SqlText.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

using namespace vodra;

int runList(const QString& folder, bool vat)
{
    QTemporaryDir program;
    AppContext ctx = AppContext::forProgramFolder(program.path());
    ctx.localDataFolder = folder;
    ctx.dataFolder = folder;
    WriteMissingTemplates(ctx);
    AppSettings::instance().load(ctx);
    store::Database db;
    CreateMissingTables(db, ctx); // the change log
    const store::Query last = db.query("SELECT MAX(DATAF) AS D FROM " + store::quoted(ctx.facturiPath()));
    const QDate end = last.date("D");
    const PeriodChoice period{QDate(end.year(), end.month(), 1), end, std::nullopt};

    QElapsedTimer timer;
    timer.start();
    billing::InvoiceDocumentSettings s = billing::InvoiceDocumentSettings::from(ctx, AppSettings::instance());
    s.CUTVA = vat;
    s.vatRate = VatRateFromPercent(vat ? 11 : 0);
    s.penalties.PENAL = true;
    const auto result = billing::PrintInvoiceList(db, ctx, s, period, {});
    const double seconds = timer.elapsed() / 1000.0;
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    QTextStream out(stdout);
    if (!result) {
        out << "the list was refused\n";
        return 1;
    }
    qint64 bytes = 0;
    for (const QString& f : result->files)
        bytes += QFileInfo(f).size();
    const double budget = vat ? 5.0 : 3.0;
    const double peakMb = double(usage.ru_maxrss) / 1024.0;
    out << (vat ? "spreadsheet" : "RTF") << " list of " << result->invoices << " invoices: " << seconds
        << " s (budget " << budget << " s), " << result->files.size() << " file(s), " << bytes / 1024
        << " KB, peak memory " << peakMb << " MB (budget 500 MB)\n";
    return seconds <= budget && peakMb < 500 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir scratch;
    const QString folder = args.size() > 1 ? args[1] : scratch.path();
    if (!QFileInfo::exists(folder + "/Facturi.dbf")) {
        QTextStream out(stdout);
        gen::Options options;
        options.receiptPercent = 50;
        gen::generate(folder, 5000, 120, &out, options);
    }
    if (args.size() > 2)
        return runList(folder, args[2] == QLatin1String("xls"));
    // One process per format.
    int failed = 0;
    for (const char* format : {"rtf", "xls"}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(args[0], {folder, QString::fromLatin1(format)});
        p.waitForFinished(-1);
        failed += p.exitCode() != 0;
    }
    return failed ? 1 : 0;
}
