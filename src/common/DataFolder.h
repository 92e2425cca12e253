#pragma once

// The tables of a data folder: their creation, the upgrades of data folders written by older
// versions, the trimming of the change log and the identifier counters.  The table
// definitions themselves are store/Schema.h.

#include "common/AppContext.h"
#include "store/Database.h"

#include <functional>

namespace vodra {

QString tablePath(const AppContext& ctx, const QString& name);

// The version stamp written by this program into UPGRADEV: version times 100.
constexpr int CurrentSchemaStamp = 275;

void CreateMissingTables(store::Database& db, const AppContext& ctx);

// Upgrade steps that belong to other subsystems: the document templates whose built-in
// version changed, and the sewage-mode settings.  Empty functions are skipped.
struct UpgradeHooks
{
    // Deletes the named template file of the data folder and writes the missing templates.
    std::function<void(const QString& templateFile)> refreshTemplate;
    // Loads the settings, chooses the sewage mode from the older key CANALFIX and saves them.
    std::function<void()> upgradeSewageMode;
    // Told the name of each step that rewrites tables, as it starts, and the table it is at.
    std::function<void(const QString& status)> status;
    // How far the pass over the current table is, 0 to 100.
    std::function<void(int percent)> progress;
};

// Returns the stamp found before the upgrade (0 when missing or unreadable).
int UpgradeSchema(store::Database& db, const AppContext& ctx, const UpgradeHooks& hooks = {});
void TrimChangeLog(store::Database& db, const AppContext& ctx);
// The table a counter of section INDEX numbers ("IDOM": "Oameni"); "" for counters of
// other kinds (invoice and receipt numbers).
QString identifierTable(const QString& counter);
// The largest value of the counter's identifier column; 0 for an empty or missing table and
// for counters that number no table.
qint64 LargestIdentifier(store::Database& db, const AppContext& ctx, const QString& counter);
void SetCounters(store::Database& db, const AppContext& ctx);

} // namespace vodra
