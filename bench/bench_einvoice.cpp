// The bulk e-invoice run "XML-uri ROFactura", timed: a generated data folder of 5,000
// consumers with twelve months of invoices (60,000 in Facturi), and the run over the last
// month, 5,000 invoices: the query, the lines of every invoice, the checks and every file
// written (budget: 2 s).  Three runs in a row into the same folder, so the later runs also
// replace the files of the earlier ones.  Exit status 1 when a run exceeds the budget.
//   bench_einvoice [FOLDER]   works in FOLDER (default: a temporary folder), so the disk can
//                             be chosen (a RAM disk such as /dev/shm shows the program's own
//                             share of the time, apart from the disk's).

#include "admin/AppSettings.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "einvoice/EInvoiceRun.h"
#include "store/Database.h"
#include "store/Schema.h"

#include "GenData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace vodra;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir program(base + "/bench_einvoice-XXXXXX");
    qputenv("XDG_CONFIG_HOME", (program.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (program.path() + "/data").toUtf8());
    AppContext ctx = AppContext::forProgramFolder(program.path() + "/Vodra");
    QDir().mkpath(ctx.dataFolder);
    QDir().mkpath(ctx.tempFolder);
    gen::generate(ctx.dataFolder, 5000, 12);
    const QString xml = program.path() + "/xml";
    QDir().mkpath(xml);

    RecordingUi ui;
    ui.setCallLimit(100);
    Ui::setInstance(&ui);
    store::Database db;
    CreateMissingTables(db, ctx); // the change log
    AppSettings settings;
    settings.load(ctx);
    settings.loadAccounts(db, ctx);
    settings.CALEXML = xml;
    // The last generated month: invoices dated on its last day.
    const QDate last = QDate(2009, 12, 31);
    const PeriodChoice period{QDate(2009, 12, 1), last, std::nullopt};

    bool ok = true;
    for (int run = 1; run <= 3; ++run) {
        QElapsedTimer t;
        t.start();
        const auto result = einvoice::XMLBulk(
            db, ctx, settings, [&period] { return std::optional<PeriodChoice>(period); },
            einvoice::PrintedLines(settings));
        const double s = double(t.nsecsElapsed()) / 1e9;
        const int written = result ? int(result->written.size()) : 0;
        std::printf("bulk e-invoices, run %d: %d of %d files in %.3f s (budget 2 s)\n", run, written,
                    result ? result->invoices : 0, s);
        if (!result || written != 5000 || s > 2.0)
            ok = false;
    }
    Ui::setInstance(nullptr);
    return ok ? 0 : 1;
}
