// bench_startup DATAFOLDER: the start-up steps between the start-up window's timer and the
// main window (templates, table creation and upgrade, log trimming, counters, settings),
// on an existing data folder: ordinary starts (the weekly pack not due), then a start with
// the weekly pack due, then the first start on a copy of the folder made to look written by
// an older version (Facturi without NRLUNI and ABONAMENT, Distrib without NRLUNI), the
// one-time upgrade.  Prints the time of each run and the messages of the start-up window.
// Targets: the pack-due start 1 s of work (2 s with the 1 s splash), the upgrade 3 s.

#include "admin/AppSettings.h"
#include "app/Startup.h"
#include "base/Clock.h"
#include "common/DataFolder.h"
#include "common/Settings.h"
#include "documents/Templates.h"
#include "store/DbfTable.h"

#include <QCoreApplication>
#include <QDir>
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

    const auto start = [&](const AppContext& c) {
        QElapsedTimer t;
        t.start();
        store::Database db; // a fresh connection, as a new start has
        WriteMissingTemplates(c);
        StartupHooks hooks;
        hooks.upgrade.refreshTemplate = [&c](const QString& f) { RefreshTemplate(c, f); };
        hooks.loadSettings = [&c, &db] {
            AppSettings::instance().load(c);
            AppSettings::instance().loadAccounts(db, c);
        };
        QStringList shown;
        hooks.status = [&shown](const QString& s) { shown << s; };
        RunDatabaseSteps(db, c, hooks);
        return std::make_pair(t.elapsed(), shown.join(" | "));
    };
    // Run 0 brings an unstamped folder up to date (the generator writes no settings file);
    // the runs after it are ordinary starts.
    for (int run = 0; run <= 3; ++run) {
        const auto [ms, shown] = start(ctx);
        out << (run == 0 ? "first start (schema upgrade of an unstamped folder): " : "start-up steps, run ")
            << (run == 0 ? QString() : QString::number(run) + ": ") << ms << " ms\n";
        out.flush();
    }
    {
        WriteCounter(ctx, "LASTPACKA", QString::number(Clock::dayNumber(Clock::today()) - 8));
        const auto [ms, shown] = start(ctx);
        out << "start with the weekly pack due: " << ms << " ms (target <= 1000 ms of work) "
            << (ms <= 1000 ? "ok" : "MISSED") << "; window: " << shown << "\n";
        out.flush();
    }
    {
        // An older folder: a copy without the columns a later version added.
        QTemporaryDir older;
        const QDir from(ctx.dataFolder);
        for (const QString& f : from.entryList(QDir::Files))
            QFile::copy(from.filePath(f), older.filePath(f));
        AppContext old = ctx;
        old.dataFolder = older.path();
        store::dropColumns(tablePath(old, "Facturi"), {"NRLUNI", "ABONAMENT"});
        store::dropColumns(tablePath(old, "Distrib"), {"NRLUNI"});
        WriteCounter(old, "LASTPACKA", QString::number(Clock::dayNumber(Clock::today())));
        const auto [ms, shown] = start(old);
        out << "first start on an older folder (upgrade of the invoices): " << ms
            << " ms (target <= 3000 ms) " << (ms <= 3000 ? "ok" : "MISSED") << "; window: " << shown << "\n";
        out.flush();
    }
    return 0;
}
