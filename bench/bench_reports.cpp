// bench_reports [FOLDER [REPORT]]: every report of what consumers owe and of the period
// registers over a large data folder, each timed from the choice confirmed to the workbook
// saved, in a process of its own so that its peak memory is its own.  When FOLDER (default: a
// temporary folder) holds no Facturi.dbf, a folder of 5,000 consumers and 120 months (600,000
// invoices, about 300,000 receipts) is generated there first.
//
// Budgets: 3 s a report (5 s the detailed situation), peak memory below 500 MB.  Use a build
// without sanitizers for meaningful figures.

#include "GenData.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/Registers.h"
#include "collections/Statements.h"
#include "common/AppContext.h"
#include "common/RecordingUi.h"
#include "documents/Templates.h"
#include "store/Database.h"

#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <sys/resource.h>

namespace {

using namespace vodra;
using namespace vodra::collections;

// Times a fixed table of report functions, one child process at a time. Without a report number,
// main prepares the data folder and the templates, then starts its own executable once per entry
// of benches(), passing the folder and the entry's index. The child goes to runOne, which fixes
// the clock and settings, calls the entry's run and prints one line of figures. run returns the
// path of the saved workbook; an empty path means failure and travels back to main as exit code 1.
struct Bench
{
    const char* name;
    double budget; // seconds
    std::function<QString(store::Database&, const AppContext&)> run;
};

// The last month of the generated books, and a date after them.
const QDate From(2018, 12, 1);
const QDate To(2018, 12, 31);
// Also the child's fixed clock, so the figures do not depend on the day the bench is run.
const QDate Today(2019, 1, 20);

// Filled by hand because runOne loads no settings file. The first seven reports of the list take
// it as an argument.
PenaltySettings penalties()
{
    PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = 30;
    s.PENPROC = 0.1;
    s.perDay = true;
    return s;
}

// The position in this list is the REPORT argument: 0 is Lista Solduri, 14 is Balanta analitica.
// Parent and child are the same executable, so they agree on the order.
const QList<Bench>& benches()
{
    static const QList<Bench> list = {
        {"Lista Solduri", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaSolduri(db, ctx, penalties(), Today, BalanceListMode::All);
         }},
        {"Lista Restante", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaSolduri(db, ctx, penalties(), Today, BalanceListMode::Debtors);
         }},
        {"Lista Avansuri", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaSolduri(db, ctx, penalties(), Today, BalanceListMode::Advances);
         }},
        {"Facturi neincasate", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaFacturiNeincasate(db, ctx, penalties(), Today);
         }},
        {"Situatie Detaliata", 5,
         [](store::Database& db, const AppContext& ctx) {
             return SituatieDetaliata(db, ctx, penalties(), 2.1, AnyLocality, Today);
         }},
        {"Situatie Sumara", 3,
         [](store::Database& db, const AppContext& ctx) {
             return SituatieSumara(db, ctx, penalties(), AnyLocality, SummaryOrder::Rol, Today);
         }},
        {"Lista De incasat", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaDeIncasat(db, ctx, penalties(), AnyLocality, Today);
         }},
        {"Situatie financiara", 3,
         [](store::Database& db, const AppContext& ctx) {
             // The input is loaded inside the timed call, so its cost counts against the 3 s too.
             StatementInput in;
             LoadStatementInput(db, ctx, 2500, &in);
             return SituatieFinanciara(db, ctx, in, Today);
         }},
        {"Incasari cu chitanta", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaIncasari(db, ctx, AppSettings::instance(), CollectionKind::Receipts, From, To);
         }},
        {"Incasari prin virament", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaIncasari(db, ctx, AppSettings::instance(), CollectionKind::Transfers, From, To);
         }},
        {"Incasari cumulate", 3,
         [](store::Database& db, const AppContext& ctx) {
             return ListaIncasari(db, ctx, AppSettings::instance(), CollectionKind::All, From, To);
         }},
        {"Jurnal de vanzari", 3,
         [](store::Database& db, const AppContext& ctx) {
             return JurnalVanzari(db, ctx, AppSettings::instance(), From, To);
         }},
        {"Borderou apa", 3,
         [](store::Database& db, const AppContext& ctx) {
             return BorderouApa(db, ctx, From, To, AnyLocality);
         }},
        {"Balanta Sintetica", 3,
         [](store::Database& db, const AppContext& ctx) { return BalantaSintetica(db, ctx, From, To); }},
        {"Balanta analitica", 3,
         [](store::Database& db, const AppContext& ctx) { return BalantaAnalitica(db, ctx, From, To); }},
    };
    return list;
}

int runOne(const QString& folder, int index)
{
    QTemporaryDir program;
    AppContext ctx = AppContext::forProgramFolder(program.path());
    ctx.dataFolder = ctx.localDataFolder = folder;
    // The program folder is new and empty on each run, so the temporary folder has to be created
    // before a report needs it.
    QDir().mkpath(ctx.tempFolder);
    RecordingUi ui;
    Ui::setInstance(&ui);
    Clock::setFixed(QDateTime(Today, QTime(9, 0)));
    // This is the shared instance that the collection lists and the sales journal receive, so it
    // must be filled before run is called.
    AppSettings& s = AppSettings::instance();
    s.CUTVA = true;
    s.TVA = "19";
    s.tariffModel = billing::TariffModel::Variabil;
    s.PRAG1 = 5, s.PRAG2 = 10, s.PRAG3 = 20;
    s.PRET1 = 4.1, s.PRET2 = 5.2, s.PRET3 = 6.3, s.PRET4 = 7.4;
    s.PRETUC = 2.1;
    store::Database db;
    // The index must lie within the list, 0 to 14. A REPORT that is not a number has become 0
    // through toInt and runs the first entry.
    const Bench& b = benches().at(index);
    QElapsedTimer t;
    t.start();
    const QString path = b.run(db, ctx);
    const double seconds = t.nsecsElapsed() / 1e9;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so 512000 prints as 500 MB. It is the highest value
    // since the process began and never falls, so a second report in the same process would
    // inherit the first one's peak.
    const double mb = usage.ru_maxrss / 1024.0;
    QTextStream(stdout) << QString("%1  %2 s (budget %3 s)  peak %4 MB  %5 KB written\n")
                               .arg(QString(b.name), -24)
                               .arg(seconds, 0, 'f', 2)
                               .arg(b.budget, 0, 'f', 0)
                               .arg(mb, 0, 'f', 0)
                               .arg(QFileInfo(path).size() / 1024);
    // The exit code depends on the path alone; time and memory are printed beside the budget
    // without affecting it.
    return path.isEmpty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir tmp;
    QString folder = app.arguments().value(1);
    if (folder.isEmpty())
        folder = tmp.path();
    // This branch comes before generation and templates, so a run with REPORT expects a folder
    // already prepared by a run without it.
    if (app.arguments().size() > 2)
        return runOne(folder, app.arguments().at(2).toInt());
    if (!QFile::exists(folder + "/Facturi.dbf")) {
        gen::Options options;
        options.reports = true;
        gen::generate(folder, 5000, 120, &out, options);
    }
    {
        AppContext ctx = AppContext::forProgramFolder(tmp.path() + "/p");
        ctx.dataFolder = ctx.localDataFolder = folder;
        WriteMissingTemplates(ctx);
    }
    int failures = 0;
    for (int i = 0; i < benches().size(); ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.applicationFilePath(), {folder, QString::number(i)});
        // -1 lifts the default limit of 30 seconds. Waiting here also keeps two reports from
        // competing for processor and disk.
        p.waitForFinished(-1);
        failures += p.exitCode() != 0;
    }
    return failures == 0 ? 0 : 1;
}
