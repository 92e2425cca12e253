// bench_startup DATAFOLDER: the start-up steps between the start-up window's timer and the
// main window (templates, table creation and upgrade, log trimming, counters, settings),
// on an existing data folder with the weekly pack not due.  Prints the time of each run.

#include "admin/AppSettings.h"
#include "app/Startup.h"
#include "base/Clock.h"
#include "common/Settings.h"
#include "documents/Templates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using namespace vodra;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 2) {
        QTextStream(stderr) << "usage: bench_startup DATAFOLDER\n";
        return 2;
    }
    QTemporaryDir program;
    qputenv("XDG_CONFIG_HOME", (program.path() + "/config").toUtf8());
    FolderResult folders = PrepareFolders(program.path() + "/Vodra");
    AppContext ctx = folders.ctx;
    ctx.dataFolder = QString::fromLocal8Bit(argv[1]);
    ctx.userIdentity = ReadUserIdentity();
    WriteCounter(ctx, "LASTPACKA", QString::number(Clock::dayNumber(Clock::today())));

    // Run 0 brings an unstamped folder up to date (the generator writes no settings file);
    // the runs after it are ordinary starts.
    for (int run = 0; run <= 3; ++run) {
        QElapsedTimer t;
        t.start();
        store::Database db; // a fresh connection, as a new start has
        WriteMissingTemplates(ctx);
        StartupHooks hooks;
        hooks.upgrade.refreshTemplate = [&ctx](const QString& f) { RefreshTemplate(ctx, f); };
        hooks.loadSettings = [&ctx, &db] {
            AppSettings::instance().load(ctx);
            AppSettings::instance().loadAccounts(db, ctx);
        };
        RunDatabaseSteps(db, ctx, hooks);
        out << (run == 0 ? "first start (schema upgrade of an unstamped folder): " : "start-up steps, run ")
            << (run == 0 ? QString() : QString::number(run) + ": ") << t.elapsed() << " ms\n";
        out.flush();
    }
    return 0;
}
