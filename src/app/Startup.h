#pragma once

// The start-up steps that run before the main window appears: user identity, formats,
// folders, network work, machine-wide values, database preparation and the weekly pack.
// Windows only show their progress; every step lives here.

#include "common/AppContext.h"
#include "common/DataFolder.h"
#include "store/Database.h"

#include <functional>

namespace vodra {

inline const QString VersionText = QStringLiteral("Vodra v.2.75");

// Computer name (at most 15 characters) + " - " + user name ("Unknown" when unreadable).
QString ReadUserIdentity();

// Decimal point and "dd.MM.yyyy" for the whole process, whatever the system's locale says.
void FixFormats();

// Steps 4 and 5: the folders (created when missing) and the data folder of network work.
// When the network folder named in the local settings is unusable, `networkError` receives
// the message to show and work goes on with the local data folder.
struct FolderResult
{
    AppContext ctx;
    QString networkError; // empty when there is nothing to report
};
FolderResult PrepareFolders(const QString& programFolder);

QString WorkModeText(const AppContext& ctx);

struct StartupHooks
{
    std::function<void()> writeMissingTemplates;
    UpgradeHooks upgrade;
    std::function<void()> loadSettings;
    std::function<void(int percent)> progress; // the start-up window's bar
    std::function<void(const QString& status)> status;
};

// Steps 9 to 14, in order.  Errors propagate (as store::StoreError or std::exception) after
// the steps already done; the caller still shows the main window and then reports them.
void RunDatabaseSteps(store::Database& db, const AppContext& ctx, const StartupHooks& hooks);

// The weekly pack: when today's day number is more than 7 past LASTPACKA, pack the four main
// tables and then store today's number.  Returns true when it was due.  Only tables with
// deleted records are rewritten; status names each one as its pack starts.
bool WeeklyPack(store::Database& db, const AppContext& ctx, const std::function<void(int)>& progress = {},
                const std::function<void(const QString&)>& status = {});

} // namespace vodra
