#include "app/ui/Wiring.h"

#include "admin/AppSettings.h"
#include "admin/Guards.h"
#include "admin/ui/TForm4.h"
#include "admin/ui/TForm5.h"
#include "admin/ui/TLogView.h"
#include "app/AppState.h"
#include "app/SewageList.h"
#include "app/ui/TForm1.h"
#include "app/ui/TForm3.h"
#include "backup/AutoBackup.h"
#include "backup/ui/TForm21.h"
#include "billing/InvoiceDocuments.h"
#include "billing/ui/TAddConsum.h"
#include "common/MachineStore.h"
#include "common/Ui.h"
#include "consumers/ui/TEvidente.h"
#include "documents/Templates.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <memory>

namespace vodra {

namespace {

const QString NotYet = QStringLiteral("\rFunctia nu este inca disponibila in aceasta versiune.");

// Runs a function of the main window; an unexpected error ends it and is shown as it is.
template <typename F> void guarded(F&& f)
{
    try {
        f();
    } catch (const std::exception& ex) {
        ShowAppError(QString::fromStdString(ex.what()));
    }
}

// The functions of other subsystems behind the records window's buttons.
void ConnectRecordsWindow(TEvidente& records)
{
    records.actions.printInvoice = [&records](qint64 IDFACT) {
        AppState& app = AppState::instance();
        // The penalties printed are those the window shows for its consumer.
        const std::optional<double> shown =
            records.isVisible() ? std::optional<double>(records.figures().penalitati) : std::nullopt;
        return billing::PrintInvoice(app.db, app.ctx,
                                     billing::InvoiceDocumentSettings::from(app.ctx, AppSettings::instance()),
                                     IDFACT, shown)
            .has_value();
    };
}

} // namespace

void WireStartup(TForm1& startup)
{
    StartupHooks& hooks = startup.hooks;
    // Templates the program does not carry are reported by the writer and skipped here:
    // the documents that need them say so when they are asked for.
    hooks.writeMissingTemplates = [] { WriteMissingTemplates(AppState::instance().ctx); };
    hooks.upgrade.refreshTemplate = [](const QString& file) {
        RefreshTemplate(AppState::instance().ctx, file);
    };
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

    // Each window is created once, at its first use, and kept for the run: their
    // constructors read the tables, which exist only after the start-up steps.
    struct Windows
    {
        QPointer<TForm4> administration;
        QPointer<TEvidente> records;
        QPointer<TAddConsum> distribution;
    };
    auto windows = std::make_shared<Windows>();
    main.onButton = [&main, windows](const QString& button) {
        QPointer<TForm4>& administration = windows->administration;
        QPointer<TEvidente>& records = windows->records;
        QPointer<TAddConsum>& distribution = windows->distribution;
        guarded([&] {
            AppState& app = AppState::instance();
            if (button == "MB5") {
                if (!app.adminLoggedIn) {
                    if (AdminLogin(&main)) {
                        app.adminLoggedIn = true;
                        main.unlock();
                    }
                } else {
                    if (!administration)
                        administration = new TForm4(app.db, app.ctx, &main);
                    if (!administration->Open())
                        return;
                    // A new network folder takes effect at the next start only.
                    QCoreApplication::quit();
                }
            } else if (button == "MB6") {
                TForm21 window(app.ctx, &main);
                window.exec();
            } else if (button == "MB0") {
                if (!records) {
                    records = new TEvidente(app.ctx, app.db, &main);
                    ConnectRecordsWindow(*records);
                }
                records->Open();
            } else if (button == "MB1") {
                if (!admin::TariffGuard(AppSettings::instance()))
                    return;
                if (!distribution)
                    distribution = new TAddConsum(app.ctx, app.db, &main);
                distribution->Open();
            } else {
                Mesaj("Vodra", NotYet, MsgInfo, BtnOk);
            }
        });
    };

    for (QAction* a : main.ReportMenu->findChildren<QAction*>())
        a->setEnabled(false);
    for (const char* item :
         {"Lista consumatorilor cu canalizare", "Declaratia 394", "Istoricul modificarilor datelor"})
        main.setReportAvailable(item, true);
    main.onReport = [&main](const QString& item) {
        guarded([&] {
            AppState& app = AppState::instance();
            if (item == "Lista consumatorilor cu canalizare") {
                ListaConsumatoriCanal(app.ctx, app.db);
            } else if (item == "Declaratia 394") {
                if (admin::VatGuard(AppSettings::instance()))
                    Mesaj("Declaratia 394", NotYet, MsgInfo, BtnOk);
            } else if (item == "Istoricul modificarilor datelor") {
                TLogView view(app.db, app.ctx, &main);
                view.Open();
            }
        });
    };
}

} // namespace vodra
