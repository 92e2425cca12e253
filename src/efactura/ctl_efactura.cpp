// vodractl efactura send|status|fetch: the e-invoice service runs without the window, for a
// nightly send and poll.  Same rules as the windows; the tokens come from the desktop's
// secret store of the user running it (authorise once in the administration window).

#include "admin/AppSettings.h"
#include "app/CtlCommand.h"
#include "base/Error.h"
#include "common/ChangeLog.h"
#include "common/Period.h"
#include "efactura/Sending.h"
#include "store/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

using namespace vodra;

// Tries dd.MM.yyyy first and then ISO, so 05.03.2024 and 2024-03-05 give the same day. Text that
// fits neither comes back as an invalid QDate, which the caller must test.
QDate parseDate(const QString& text)
{
    QDate d = QDate::fromString(text, "dd.MM.yyyy");
    if (!d.isValid())
        d = QDate::fromString(text, Qt::ISODate);
    return d;
}

// Returns the exit code for wrong arguments, so a caller can print the help and leave in one
// statement.
int usage(QTextStream& err)
{
    err << "usage: vodractl efactura send DATAFOLDER FIRST LAST [--resend-changed]\n"
           "       vodractl efactura status DATAFOLDER [FIRST LAST]\n"
           "       vodractl efactura fetch DATAFOLDER [FIRST LAST]\n";
    return 2;
}

// Checks the arguments, builds the service from the folder's settings and the secret store, then
// runs one verb. The exit code is 0 for a run without trouble, 1 for a failure or unusable
// supplier data, and 2 for wrong arguments, which are found before the database is opened.
int runEFactura(const QStringList& argsIn)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = argsIn;
    // The flag is taken out first, so it may stand anywhere and the counts and positions below see
    // only the other arguments.
    const bool resend = args.removeAll("--resend-changed") > 0;
    if (args.size() < 2)
        return usage(err);
    const QString verb = args.at(0);
    if ((verb != "send" && verb != "status" && verb != "fetch") || (args.size() != 2 && args.size() != 4) ||
        (verb == "send" && args.size() != 4) || (resend && verb != "send"))
        return usage(err);
    // Both stay invalid when no period is given, and status and fetch pass them on like that.
    QDate first, last;
    if (args.size() == 4) {
        first = parseDate(args.at(2));
        last = parseDate(args.at(3));
        if (!first.isValid() || !last.isValid() || last < first) {
            err << "vodractl efactura: FIRST and LAST are dates (dd.mm.yyyy or yyyy-mm-dd), LAST not before "
                   "FIRST\n";
            return 2;
        }
    }
    if (!QFileInfo(args.at(1)).isDir()) {
        err << "vodractl efactura: DATAFOLDER must be an existing folder\n";
        return 2;
    }
    AppContext ctx;
    ctx.dataFolder = QDir(args.at(1)).absolutePath();
    ctx.localDataFolder = ctx.dataFolder;
    try {
        store::Database db;
        AppSettings settings;
        settings.load(ctx);
        settings.loadAccounts(db, ctx);
        KeychainSecretStore secrets(efactura::KeychainService);
        efactura::Client client(efactura::ServiceSettings::load(ctx), secrets);
        efactura::Service service(client, db, ctx, settings.CODFISC);
        if (verb == "send") {
            const einvoice::Supplier supplier = einvoice::Supplier::fromSettings(settings);
            const QString problem = einvoice::SupplierProblem(supplier);
            if (!problem.isEmpty()) {
                err << problem << "\n";
                return 1;
            }
            const QList<einvoice::Record> invoices = billing::ReadInvoices(db, ctx, first, last);
            efactura::SendOptions options;
            options.resendChanged = resend;
            const efactura::SendResult r =
                service.send(invoices, supplier, einvoice::PrintedLines(settings), options);
            // Logged whatever the result says, so a run that stopped or had failures leaves its
            // trace too.
            efactura::LogSending(db, ctx, PeriodChoice{first, last, std::nullopt}.text(), r);
            // The summary breaks its lines with \r, as the texts for the message windows do; a
            // terminal needs \n.
            out << QString(efactura::SendSummary(r)).replace('\r', '\n').trimmed() << "\n";
            return r.stopped.isEmpty() && r.failures.isEmpty() ? 0 : 1;
        }
        if (verb == "status") {
            // Polling comes first, so the rows read next can show what it changed.
            const efactura::PollResult r = service.poll(first, last);
            const QList<efactura::Upload> rows =
                first.isValid() ? service.table().ofPeriod(first, last) : service.table().all();
            for (const efactura::Upload& u : rows)
                out << u.invoiceId() << "\t" << u.IDINC << "\t" << u.STARE << "\t" << u.EROARE << "\n";
            out << QString(efactura::PollSummary(r)).replace('\r', '\n').trimmed() << "\n";
            // Only a stopped poll counts as a failure: an invoice the service rejected is listed
            // with its state and leaves the exit code at 0.
            return r.stopped.isEmpty() ? 0 : 1;
        }
        const efactura::FetchResult r = service.fetch(first, last);
        for (const efactura::Failure& f : r.failures)
            out << "NOT FETCHED " << f.invoiceId << ": " << f.reason << "\n";
        out << r.downloaded << " files downloaded\n";
        if (!r.stopped.isEmpty())
            err << r.stopped << "\n";
        return r.stopped.isEmpty() && r.failures.isEmpty() ? 0 : 1;
    } catch (const Error& e) {
        // Flushed first, so buffered output comes before the error text when both go to one
        // terminal.
        out.flush();
        err << e.message() << "\n";
        return 1;
    }
}

} // namespace

VODRA_CTL_COMMAND(efactura, "efactura send|status|fetch DATAFOLDER [FIRST LAST]", runEFactura)
