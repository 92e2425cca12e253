/*
 * Prepares a run before the main window is used. PrepareFolders builds the context, with its
 * folders and the choice between local and network data, and RunDatabaseSteps takes that context
 * to bring the tables up to date. WeeklyPack is its last working step and keeps its own schedule
 * in the LASTPACKA counter. Progress and status go out through optional hooks, so no window is
 * needed here.
 */
#include "app/Startup.h"

#include "admin/Password.h"
#include "base/Clock.h"
#include "common/DataFolder.h"
#include "common/MachineStore.h"
#include "common/Settings.h"
#include "store/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSysInfo>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace vodra {

QString ReadUserIdentity()
{
    const QString computer = QSysInfo::machineHostName().left(15);
    QString user;
    // The account database comes first, then the USER variable, then a fixed word, so the name
    // part is never empty.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        user = QString::fromLocal8Bit(pw->pw_name);
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = "Unknown";
    return computer + " - " + user;
}

void FixFormats()
{
    // The C locale reads and writes numbers with the point and no grouping; dates are always
    // formatted explicitly as dd.MM.yyyy.
    QLocale locale(QLocale::C);
    // 1234.5 is written without a group separator, and "1,234" is refused as input rather than
    // read as 1234.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
}

FolderResult PrepareFolders(const QString& programFolder)
{
    FolderResult r;
    r.ctx = AppContext::forProgramFolder(programFolder);
    // mkpath also succeeds when the folder already exists, so only a real failure throws.
    if (!QDir().mkpath(r.ctx.localDataFolder))
        throw std::runtime_error(("Nu pot crea folderul " + r.ctx.localDataFolder).toStdString());
    if (!QDir().mkpath(r.ctx.tempFolder))
        throw std::runtime_error(("Nu pot crea folderul " + r.ctx.tempFolder).toStdString());

    const QString server = ReadLocalSetting(r.ctx, "SERVER", "Cale").trimmed();
    if (!server.isEmpty()) {
        const QString folder = QDir::cleanPath(server);
        // Distrib.dbf stands for the whole database here: without it the data folder stays as
        // forProgramFolder set it and only the message is filled in.
        if (QFile::exists(folder + "/Distrib.dbf")) {
            r.ctx.dataFolder = folder;
        } else {
            r.networkError = "Baza de date " + server + "\r" + "NU este accesibila sau este incompleta!" +
                             "\r" + "Verificati conexiunea si baza si reporniti programul!";
        }
    }
    return r;
}

QString WorkModeText(const AppContext& ctx)
{
    return ctx.networkWork() ? " * Lucru in retea : " + ctx.dataFolder : QString(" * Lucru local *");
}

bool WeeklyPack(store::Database& db, const AppContext& ctx, const std::function<void(int)>& progress,
                const std::function<void(const QString&)>& status)
{
    bool ok = false;
    // A missing or unreadable counter counts as day 1, which makes the pack due for any day number
    // above 8.
    qint64 last = ReadCounter(ctx, "LASTPACKA").trimmed().toLongLong(&ok);
    if (!ok)
        last = 1;
    const qint64 today = Clock::dayNumber(Clock::today());
    // With last = 100, day 107 is still too early and day 108 is due.
    if (today - last <= 7)
        return false;
    const auto step = [&progress](int p) {
        if (progress)
            progress(p);
    };
    step(10);
    const QList<QPair<QString, int>> tables = {
        {"Oameni", 40}, {"Facturi", 60}, {"Chitante", 80}, {"Plati", 100}};
    for (const auto& [name, percent] : tables) {
        const QString path = tablePath(ctx, name);
        // A table without deleted records would come out of a pack byte for byte the same.
        if (store::hasDeletedRecords(path)) {
            if (status)
                status(QStringLiteral("Impachetez tabela %1 ...").arg(name));
            // packTable works on the file by its path, not through db, so db is told to drop its
            // view of the table both before and after.
            db.invalidate(path);
            store::packTable(path);
            db.invalidate(path);
        }
        // The bar moves on for skipped tables too, so it always ends at 100.
        step(percent);
    }
    // Only after all four: a failed pack is tried again at the next start.
    WriteCounter(ctx, "LASTPACKA", QString::number(today));
    return true;
}

void RunDatabaseSteps(store::Database& db, const AppContext& ctx, const StartupHooks& hooks)
{
    MachineStore::write("CALE", ctx.programFolder);
    MachineStore::write("VER", VersionText);
    admin::UpgradeStoredPassword();
    store::setScratchFolder(ctx.tempFolder);
    if (hooks.status)
        hooks.status("Refac baza de date ...");
    CreateMissingTables(db, ctx);
    // The hooks are const, so a copy is completed: upgrade callbacks that the caller left empty
    // fall back to the general ones.
    UpgradeHooks upgrade = hooks.upgrade;
    if (!upgrade.status)
        upgrade.status = hooks.status;
    if (!upgrade.progress)
        upgrade.progress = hooks.progress;
    UpgradeSchema(db, ctx, upgrade);
    TrimChangeLog(db, ctx);
    SetCounters(db, ctx);
    // Settings are loaded only after the tables exist and the schema is upgraded.
    if (hooks.loadSettings)
        hooks.loadSettings();
    WeeklyPack(db, ctx, hooks.progress, hooks.status);
    QThread::msleep(30);
}

} // namespace vodra
