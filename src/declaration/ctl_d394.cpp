// vodractl d394: the VAT declaration 394 from the declarant's data stored in section "D394"
// of the data folder's settings, with the dialog's checks, into OUTDIR/Decl394ANAF.
//   d394 DATAFOLDER OUTDIR

#include "admin/AppSettings.h"
#include "app/CtlCommand.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "common/ScratchProgram.h"
#include "declaration/D394.h"
#include "store/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

using namespace vodra;

// A carriage return would send a terminal back to the start of its line, so each one becomes a
// newline. A message of several lines still prints as several.
QString line(const QString& message)
{
    QString s = message;
    s.replace('\r', '\n');
    return s.trimmed();
}

// The exit status is 2 for a wrong number of arguments, 1 when a folder, a check or the run fails,
// and 0 once the declaration is written. Only success prints to stdout.
int runD394(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: vodractl d394 DATAFOLDER OUTDIR\n";
        return 2;
    }
    const QString dataFolder = QDir(args.at(0)).absolutePath();
    const QString outDir = QDir(args.at(1)).absolutePath();
    if (!QFileInfo(dataFolder + "/Furniz.dbf").isFile() || !QFileInfo(dataFolder + "/Facturi.dbf").isFile()) {
        err << "vodractl d394: " << dataFolder << " holds no Facturi.dbf and Furniz.dbf\n";
        return 1;
    }
    if (!QFileInfo(outDir).isDir()) {
        err << "vodractl d394: " << outDir << " is no folder\n";
        return 1;
    }
    ScratchProgram program(dataFolder);
    if (!program.isValid()) {
        err << "vodractl d394: no temporary folder\n";
        return 1;
    }
    // The reference points into program, so program has to outlive each use of ctx below.
    const AppContext& ctx = program.ctx;
    int status = 0;
    try {
        store::Database db;
        AppSettings& settings = AppSettings::instance();
        settings.load(ctx);
        if (!settings.CUTVA)
            throw Error("Nu sunteti platitor de TVA! (CUTVA este oprit in Administrare)");
        // One date serves both the check and the writing, because An is an offset from the current
        // year: An = 1 with a date in 2025 means 2024 in both.
        const QDate today = Clock::today();
        declaration::D394Data data = declaration::LoadD394(ctx);
        // The check tidies data in place, so the writing below gets the tidied fields; this
        // command does not call SaveD394 with them.
        if (const auto problem = declaration::CheckD394(data, today)) {
            err << "vodractl d394: " << problem->field << ": " << line(problem->message) << "\n";
            status = 1;
        } else {
            out << declaration::WriteD394Into(db, ctx, settings, data, today, outDir) << "/D394.xml\n";
        }
    } catch (const std::exception& e) {
        err << "vodractl d394: " << line(ErrorText(e)) << "\n";
        status = 1;
    }
    return status;
}

} // namespace

VODRA_CTL_COMMAND(d394, "d394 DATAFOLDER OUTDIR", runD394)
