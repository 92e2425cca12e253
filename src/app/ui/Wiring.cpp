#include "app/ui/Wiring.h"

#include "admin/AppSettings.h"
#include "app/AppState.h"
#include "app/ui/TForm1.h"
#include "app/ui/TForm3.h"
#include "backup/AutoBackup.h"
#include "backup/ui/TForm21.h"
#include "common/MachineStore.h"
#include "documents/Templates.h"

namespace vodra {

void WireStartup(TForm1& startup)
{
    StartupHooks& hooks = startup.hooks;
    // Templates the program does not carry are reported by the writer and skipped here:
    // the documents that need them say so when they are asked for.
    hooks.writeMissingTemplates = [] { WriteMissingTemplates(AppState::instance().ctx); };
    hooks.upgrade.refreshTemplate = [](const QString& file) { RefreshTemplate(AppState::instance().ctx, file); };
    hooks.upgrade.upgradeSewageMode = [] { admin::UpgradeSewageMode(AppState::instance().ctx); };
    hooks.loadSettings = [] {
        AppState& app = AppState::instance();
        AppSettings::instance().load(app.ctx);
        AppSettings::instance().loadAccounts(app.db, app.ctx);
    };
}

void WireMainWindow(TForm3& main)
{
    main.onClosing = [] {
        const AppContext& ctx = AppState::instance().ctx;
        return backup::AutoBackupAtClose(ctx, MachineStore::read("CALESALVARI")) ==
               backup::AutoBackupOutcome::EndProgram;
    };
    main.onButton = [&main](const QString& button) {
        AppState& app = AppState::instance();
        if (button == "MB6") {
            TForm21 window(app.ctx, &main);
            window.exec();
        }
    };
}

} // namespace vodra
