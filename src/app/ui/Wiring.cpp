/*
 * Connects the start-up and main windows to the subsystems. WireStartup() fills the start-up hooks
 * and must run before that window's timer fires; WireMainWindow() sets the main window's
 * callbacks. Button clicks and report choices are both looked up by name in the table of
 * MainActions(), and the matching function runs with a shared MainActionContext that gives it the
 * main window and AppState. The same table decides which report items are enabled, so adding an
 * entry both offers a report and makes it work.
 */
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
#include "backup/ui/TNetF.h"
#include "base/Clock.h"
#include "billing/Distribution.h"
#include "billing/InvoiceDocuments.h"
#include "billing/InvoiceLines.h"
#include "billing/ui/TAddConsum.h"
#include "collections/Statements.h"
#include "collections/ui/ReportActions.h"
#include "collections/ui/TRegCasa.h"
#include "common/MachineStore.h"
#include "common/Ui.h"
#include "common/ui/RunAction.h"
#include "common/ui/TSelectPer.h"
#include "consumers/ui/TEvidente.h"
#include "declaration/ui/TD394.h"
#include "documents/Templates.h"
#include "efactura/Actions.h"
#include "efactura/ui/TStareEFactura.h"
#include "einvoice/EInvoiceRun.h"
#include "followup/BulkNotices.h"
#include "followup/Centralizer.h"
#include "followup/ui/Centralizers.h"
#include "followup/ui/TInstiintariToti.h"
#include "followup/ui/TUrmarireF.h"
#include "suppliers/ui/TFurniz.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <memory>

namespace vodra {

namespace {

const QString NotYet = QStringLiteral("\rFunctia nu este inca disponibila in aceasta versiune.");

// The first successful click only logs in and unlocks the buttons; the administration window needs
// another click. A refused login changes nothing. When Open() returns true the program ends,
// otherwise it carries on.
void Administrare(MainActionContext& c)
{
    if (!c.app.adminLoggedIn) {
        if (AdminLogin(&c.main)) {
            c.app.adminLoggedIn = true;
            c.main.unlock();
        }
        return;
    }
    if (!c.window<TForm4>(c.app.db, c.app.ctx).Open())
        return;
    // A new network folder takes effect at the next start only.
    QCoreApplication::quit();
}

// "Ro eFactura" of the records window: the selected invoice with its consumer.
void WriteEInvoice(AppState& app, qint64 IDFACT)
{
    // The result is empty when no invoice could be read for this id, and then nothing is written.
    const std::optional<einvoice::Record> invoice = billing::ReadInvoice(app.db, app.ctx, IDFACT);
    if (invoice)
        einvoice::RoEFactura(AppSettings::instance(), *invoice,
                             einvoice::PrintedLines(AppSettings::instance()));
}

// "XML-uri ROFactura" of the distribution window, with the period dialog over it.
void XmlBulk(AppState& app, QWidget* over)
{
    const AppSettings& settings = AppSettings::instance();
    // The period is passed as a function, so XMLBulk() decides when to ask for it. An empty result
    // tells it that the user cancelled.
    const auto choosePeriod = [&app, over]() -> std::optional<PeriodChoice> {
        TSelectPer& dialog = TSelectPer::instance();
        // The first entry of the list is left out: from {A, B, C} the dialog is given {B, C}. The
        // list is itself wrapped in a function, so it is read when the dialog calls for it.
        const auto localities = [&app] { return billing::LocalityList(app.db, app.ctx).mid(1); };
        if (!dialog.Select("XML-uri ANAF", localities, over))
            return std::nullopt;
        return dialog.period();
    };
    einvoice::XMLBulk(app.db, app.ctx, settings, choosePeriod, einvoice::PrintedLines(settings));
}

// The period dialog over a window; empty when cancelled.
std::optional<PeriodChoice> choosePeriodOver(AppState& app, QWidget* over, const QString& title)
{
    TSelectPer& dialog = TSelectPer::instance();
    const auto localities = [&app] { return billing::LocalityList(app.db, app.ctx).mid(1); };
    if (!dialog.Select(title, localities, over))
        return std::nullopt;
    return dialog.period();
}

// "Trimite la ANAF" of the distribution window: the invoices of a period.
void SendPeriod(AppState& app, QWidget* over)
{
    // Asked first, so that a cancelled dialog ends the action before any invoice is read or
    // anything is sent.
    const std::optional<PeriodChoice> period = choosePeriodOver(app, over, efactura::SendTitle);
    if (!period)
        return;
    efactura::SendToAnaf(
        app.db, app.ctx, AppSettings::instance(), efactura::DesktopSecrets(),
        billing::ReadInvoices(app.db, app.ctx, period->first, period->last, period->locality), period->text(),
        einvoice::PrintedLines(AppSettings::instance()));
}

// "Trimite la ANAF" of the records window: the selected invoice.
void SendOne(AppState& app, qint64 IDFACT)
{
    const std::optional<einvoice::Record> invoice = billing::ReadInvoice(app.db, app.ctx, IDFACT);
    if (!invoice)
        return;
    // One invoice takes the same route as a whole period: a list with a single element, and a
    // period text made of the invoice's own date on both sides of the dash.
    efactura::SendToAnaf(app.db, app.ctx, AppSettings::instance(), efactura::DesktopSecrets(), {*invoice},
                         invoice->DATAF.toString("dd.MM.yyyy") + " - " +
                             invoice->DATAF.toString("dd.MM.yyyy"),
                         einvoice::PrintedLines(AppSettings::instance()));
}

// "Stare e-Factura": the uploads of a period, their states asked at opening.
void EFacturaStatus(AppState& app, QWidget* over)
{
    const std::optional<PeriodChoice> period = choosePeriodOver(app, over, "Stare e-Factura");
    if (!period)
        return;
    auto* window = new TStareEFactura(app.db, app.ctx, efactura::DesktopSecrets(), over);
    // Each call creates a new window, so it has to delete itself on closing; otherwise closed ones
    // would pile up under their parent until that is destroyed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Open(period->first, period->last, true);
}

// "Situatie financiara" of the records window: the statement of the selected consumer from the
// window's own lists, so that its last balance is the one the window shows.
void FinancialSituation(TEvidente& records)
{
    // Null when no consumer is selected; there is then no statement to build.
    const consumers::ConsumerRow* c = records.selectedConsumer();
    if (!c)
        return;
    collections::StatementInput in;
    in.NUMEP = c->NUMEP;
    in.ADRESA = c->ADRESA;
    in.REST = c->REST;
    const consumers::RecordsData& data = records.data();
    // invoicesOf() gives positions in data.invoices(), not invoice ids, and receiptsOf() does the
    // same for data.receipts(). They are only meaningful against this same data object.
    for (int i : data.invoicesOf(c->IDOM)) {
        const consumers::InvoiceRow& f = data.invoices().at(i);
        // The values are matched to the fields by position, here and for the receipts below, so
        // their order must follow the declaration of the target structure.
        in.invoices.append({f.DATAF, f.SERIEF, f.NRF, f.TOTAL});
    }
    for (int i : data.receiptsOf(c->IDOM)) {
        const consumers::ReceiptRow& r = data.receipts().at(i);
        in.receipts.append({r.DATAC, r.TIP.trimmed(), r.SERIEC, r.NRC, r.SUMA, r.RESTANTA});
    }
    collections::SituatieFinanciara(records.database(), records.context(), in, Clock::today());
}

// The records window, with its "Executare silita" opening the follow-up window of the
// consumer selected there (a child of the records window, so it stands above it) and its
// "Situatie financiara" showing that consumer's statement and "Ro eFactura" writing the
// selected invoice's e-invoice file.
void Incasari(MainActionContext& c)
{
    TEvidente& records = c.window<TEvidente>(c.app.ctx, c.app.db);
    // Installed only once, because the function keeps the follow-up window it created. Replacing
    // it at every click would forget that window and open another beside it.
    if (!records.actions.followUp) {
        // The lambda owns the QPointer and is mutable so that it can fill it on first use. The
        // pointer turns null if the window is destroyed, and the next call then creates a new one.
        // The context is captured by reference, which relies on WireMainWindow() keeping one
        // context alive inside the main window's callbacks; a context made for a single click
        // would dangle.
        records.actions.followUp = [&c, &records, followUp = QPointer<TUrmarireF>()](qint64,
                                                                                     const QString&) mutable {
            if (!followUp)
                followUp = new TUrmarireF(c.app.ctx, c.app.db, &records);
            // The snapshot is taken at each call, so a reused window follows the consumer selected
            // now and not the one it was created for.
            followUp->Open(TUrmarireF::SnapshotOf(records));
        };
    }
    if (!records.actions.printInvoice) {
        // Tells the caller whether PrintInvoice() gave a result. When the records window is not
        // visible, no penalty figure is passed on, since there is none on show to agree with.
        records.actions.printInvoice = [&c, &records](qint64 IDFACT) {
            // The penalties printed are those the window shows for its consumer.
            const std::optional<double> shown =
                records.isVisible() ? std::optional<double>(records.figures().penalitati) : std::nullopt;
            return billing::PrintInvoice(
                       c.app.db, c.app.ctx,
                       billing::InvoiceDocumentSettings::from(c.app.ctx, AppSettings::instance()), IDFACT,
                       shown)
                .has_value();
        };
    }
    // This and the two actions below keep no state of their own, so setting them again at each
    // opening changes nothing.
    records.actions.financialSituation = FinancialSituation;
    AppState* app = &c.app;
    records.actions.writeEInvoice = [app](qint64 IDFACT) { WriteEInvoice(*app, IDFACT); };
    records.actions.sendEInvoice = [app](qint64 IDFACT) { SendOne(*app, IDFACT); };
    records.Open();
}

void Centralizer(MainActionContext& c, const QString& item)
{
    RunCentralizer(item, c.app.ctx, c.app.db, &c.main);
}

} // namespace

MainActionContext::MainActionContext(TForm3& mainWindow, AppState& state) : main(mainWindow), app(state) {}

QWidget* MainActionContext::mainWidget() const
{
    return &main;
}

// Built once, on the first call. Each key must match, character for character, a button's object
// name or a path made by TForm3::buildReportMenu(). A report key that matches nothing raises no
// error: the menu item simply stays disabled.
const QList<MainAction>& MainActions()
{
    static const QList<MainAction> actions = {
        // Buttons
        {"MB0", Incasari},
        {"MB1",
         [](MainActionContext& c) {
             // The guard comes first, so a refusal ends the action before the distribution window
             // is requested.
             if (!admin::TariffGuard(AppSettings::instance()))
                 return;
             TAddConsum& distribution = c.window<TAddConsum>(c.app.ctx, c.app.db);
             AppState* app = &c.app;
             // The window is held through a QPointer by functions stored in the window itself. If
             // it is gone when one of them runs, the dialogs get a null parent and not a dangling
             // one.
             QPointer<TAddConsum> over = &distribution;
             distribution.setXmlBulkAction([app, over] { XmlBulk(*app, over); });
             distribution.setEFacturaActions([app, over] { SendPeriod(*app, over); },
                                             [app, over] { EFacturaStatus(*app, over); });
             distribution.Open();
         }},
        {"MB2", [](MainActionContext& c) { c.window<TFurniz>(c.app.ctx, c.app.db).Open(); }},
        {"MB3", [](MainActionContext& c) { c.window<TRegCasa>(c.app.ctx, c.app.db).Open(); }},
        {"MB5", Administrare},
        {"MB6",
         [](MainActionContext& c) {
             // A local window is enough because exec() returns only when the dialog is finished;
             // the reference to the context captured below is needed no longer than that.
             TForm21 window(c.app.ctx, &c.main);
             window.setRemoteClient(
                 [&c](const QString& archive) { OpenRemote(c.app.ctx, archive, &c.main); });
             window.exec();
         }},
        // Report menu
        {"Lista Solduri (Restante si Avansuri)",
         [](MainActionContext& c) {
             MenuBalanceList(c.app.db, c.app.ctx, &c.main, collections::BalanceListMode::All);
         }},
        {"Lista Restante - Beneficiar",
         [](MainActionContext& c) {
             MenuBalanceList(c.app.db, c.app.ctx, &c.main, collections::BalanceListMode::Debtors);
         }},
        {"Lista Avansuri",
         [](MainActionContext& c) {
             MenuBalanceList(c.app.db, c.app.ctx, &c.main, collections::BalanceListMode::Advances);
         }},
        {"Jurnal de vanzari", [](MainActionContext& c) { MenuSalesJournal(c.app.db, c.app.ctx, &c.main); }},
        {"Lista Facturi neincasate - Penalitati",
         [](MainActionContext& c) { MenuUnpaidInvoices(c.app.db, c.app.ctx, &c.main); }},
        {"Lista Incasarilor/Cu chitanta",
         [](MainActionContext& c) {
             MenuCollections(c.app.db, c.app.ctx, &c.main, collections::CollectionKind::Receipts);
         }},
        {"Lista Incasarilor/Prin virament (OP, Card bancar)",
         [](MainActionContext& c) {
             MenuCollections(c.app.db, c.app.ctx, &c.main, collections::CollectionKind::Transfers);
         }},
        {"Lista Incasarilor/Cumulate",
         [](MainActionContext& c) {
             MenuCollections(c.app.db, c.app.ctx, &c.main, collections::CollectionKind::All);
         }},
        {"Situatii Consumatori/Lista De incasat",
         [](MainActionContext& c) { MenuAmountsToCollect(c.app.db, c.app.ctx, &c.main); }},
        {"Situatii Consumatori/Situatie Detaliata",
         [](MainActionContext& c) { MenuDetailedSituation(c.app.db, c.app.ctx, &c.main); }},
        {"Situatii Consumatori/Situatie Sumara",
         [](MainActionContext& c) { MenuSummarySituation(c.app.db, c.app.ctx, &c.main); }},
        {"Situatii Consumatori/Balanta analitica",
         [](MainActionContext& c) { MenuAnalyticBalance(c.app.db, c.app.ctx, &c.main); }},
        {"Balanta Sintetica",
         [](MainActionContext& c) { MenuSyntheticBalance(c.app.db, c.app.ctx, &c.main); }},
        {"Borderou Consumuri Apa facturate",
         [](MainActionContext& c) { MenuWaterRegister(c.app.db, c.app.ctx, &c.main); }},
        {"Lista consumatorilor cu canalizare",
         [](MainActionContext& c) { ListaConsumatoriCanal(c.app.ctx, c.app.db); }},
        {"Centralizator Urmariri/Centralizator Instiintari de plata",
         [](MainActionContext& c) { Centralizer(c, followup::NoticeCentralizerItem()); }},
        {"Centralizator Urmariri/Centralizator Somatii/Titluri executorii",
         [](MainActionContext& c) { Centralizer(c, followup::SummonsCentralizerItem()); }},
        {"Instiintari pentru toti datornicii",
         [](MainActionContext& c) { c.window<TInstiintariToti>(c.app.ctx, c.app.db).Open(); }},
        {"Declaratia 394",
         [](MainActionContext& c) {
             // The action already runs inside the RunAction() of WireMainWindow(); this inner call
             // exists to pass the declaration's own title. The TD394 window is requested only
             // after the guard has agreed.
             if (admin::VatGuard(AppSettings::instance()))
                 RunAction([&] { RunDeclaration394(c.app.db, c.app.ctx, c.window<TD394>(c.app.ctx)); },
                           declaration::D394Title);
         }},
        {"Istoricul modificarilor datelor",
         [](MainActionContext& c) {
             TLogView view(c.app.db, c.app.ctx, &c.main);
             view.Open();
         }},
    };
    return actions;
}

// The hooks fetch the context from AppState when they are called, not here. TForm1::Timer1Timer()
// stores the prepared context later, just before it runs them, so a copy taken at wiring time
// would miss the folders found at start-up.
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
    // Only EndProgram lets the window close; every other outcome returns false and keeps it open.
    // The CALESALVARI value is read at each close, so a change made during the run is taken into
    // account.
    main.onClosing = [] {
        const AppContext& ctx = AppState::instance().ctx;
        return backup::AutoBackupAtClose(ctx, MachineStore::read("CALESALVARI"),
                                         [&ctx](const QString& archive) { OpenRemote(ctx, archive); }) ==
               backup::AutoBackupOutcome::EndProgram;
    };

    // The uploads still in processing are asked once the main window is up.
    QTimer::singleShot(0, &main, [] {
        AppState& app = AppState::instance();
        efactura::PollAtStart(app.db, app.ctx, AppSettings::instance(), efactura::DesktopSecrets());
    });

    // Shared by the copies of the lookup below, which are stored in the main window's callbacks.
    // That keeps one context for the whole run, as the actions that hold a reference to it
    // require.
    auto context = std::make_shared<MainActionContext>(main, AppState::instance());
    // Returns true once a matching entry has been run, whatever the action itself came to; false
    // means only that the table has no such entry. The first match wins, so a duplicate key
    // further down would never run.
    const auto run = [context](const QString& entry) {
        for (const MainAction& a : MainActions()) {
            if (a.entry == entry) {
                RunAction([&] { a.run(*context); });
                return true;
            }
        }
        return false;
    };
    // "MB5" is found and runs Administrare(); a name without an entry gets the notice.
    main.onButton = [run](const QString& button) {
        if (!run(button))
            Mesaj("Vodra", NotYet, MsgInfo, BtnOk);
    };

    // Everything is disabled first, the actions that open submenus included, and the loop below
    // enables what the table offers. In the reverse order this would undo it. A submenu with no
    // offered item stays disabled as a whole.
    for (QAction* a : main.ReportMenu->findChildren<QAction*>())
        a->setEnabled(false);
    for (const MainAction& a : MainActions()) {
        // Button entries such as "MB0" have no action in the menu and are passed over. An entry
        // without an enabled function counts as available; one that has it is asked once, here,
        // and not each time the menu opens.
        if (main.reportAction(a.entry))
            main.setReportAvailable(a.entry, !a.enabled || a.enabled());
    }
    // The result can be ignored: an item without an entry was left disabled above, so the user
    // cannot choose it.
    main.onReport = [run](const QString& item) { run(item); };
}

} // namespace vodra
