// vodractl invoices: the invoice documents without the window.
//   invoices print DATAFOLDER FIRST LAST [LOCALITY] OUT
//       every invoice dated FIRST to LAST (dd.MM.yyyy or yyyy-MM-dd), of the consumers of
//       LOCALITY when given, into OUT: the RTF list without VAT, the spreadsheet list with VAT
//       (a list longer than one sheet goes on in OUT_2.xls, OUT_3.xls, ...).  The paths
//       written are printed, one a line.

#include "admin/AppSettings.h"
#include "app/CtlCommand.h"
#include "base/Error.h"
#include "billing/InvoiceDocuments.h"
#include "common/ConsoleUi.h"
#include "store/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

using namespace vodra;

int fail(const QString& text)
{
    QTextStream(stderr) << "vodractl invoices: " << text << "\n";
    return 1;
}

QDate parseDate(const QString& text)
{
    QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(text, Qt::ISODate);
    return d;
}

int runInvoices(const QStringList& args)
{
    if (args.value(0) != QLatin1String("print") || (args.size() != 5 && args.size() != 6))
        return fail(QStringLiteral("usage: invoices print DATAFOLDER FIRST LAST [LOCALITY] OUT"));
    const QString data = QDir::cleanPath(QFileInfo(args[1]).absoluteFilePath());
    if (!QFileInfo(data).isDir())
        return fail(QStringLiteral("%1 nu este un dosar.").arg(data));
    PeriodChoice period;
    period.first = parseDate(args[2]);
    period.last = parseDate(args[3]);
    if (!period.first.isValid() || !period.last.isValid())
        return fail(QStringLiteral("datele se scriu zz.ll.aaaa: %1 %2").arg(args[2], args[3]));
    if (const QString problem = PeriodProblem(period.first, period.last); !problem.isEmpty())
        return fail(problem);
    if (args.size() == 6)
        period.locality = args[4];
    const QString out = QFileInfo(args.last()).absoluteFilePath();

    AppContext ctx = AppContext::forProgramFolder(QFileInfo(data).absolutePath());
    ctx.localDataFolder = data;
    ctx.dataFolder = data;
    ctx.userIdentity = QStringLiteral("vodractl");
    ConsoleUiScope ui;
    try {
        AppSettings& settings = AppSettings::instance();
        settings.load(ctx);
        store::Database db;
        const std::optional<billing::InvoiceDocumentResult> r = billing::PrintInvoiceList(
            db, ctx, billing::InvoiceDocumentSettings::from(ctx, settings), period, {out, /*open=*/false});
        if (!r)
            return 1;
        QTextStream o(stdout);
        for (const QString& f : r->files)
            o << f << "\n";
        QTextStream(stderr) << r->invoices << " facturi\n";
        return 0;
    } catch (const std::exception& e) {
        return fail(ErrorText(e));
    }
}

} // namespace

VODRA_CTL_COMMAND(invoices, "invoices print DATAFOLDER FIRST LAST [LOCALITY] OUT", runInvoices)
