// Consumption distribution, timed: one "Adauga consum" action (the checks before writing,
// the numbering warnings included, and every write: counters, the distribution record, the
// invoices through the scratch table, the new indexes, the change log) to 10,000 flat-rate
// consumers:
//   1. with no invoices yet (budget: 2 s);
//   2. with 600,000 invoices already in Facturi, 60 per consumer in one series (budget: 3 s);
//   3. to 100,000 consumers with no invoices yet: the cost must grow linearly, at most 11
//      times that of case 1 (best run of each, measured in the same run).
// Loading the consumer list that the grid shows is timed beside it.  Each case runs three
// times in a row on the same folder (each run adds its 10,000 invoices).
// Exit status 1 when a budget is exceeded.
//
// With consumer counts as arguments (bench_distrib 10000 30000 100000) only the flat-rate
// case runs, once per count, and the best action is given per consumer as well: a cost that
// grows faster than the count shows there.

#include "billing/Distribution.h"
#include "common/AppContext.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "store/Database.h"
#include "store/DbfTable.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace vodra;
using namespace vodra::billing;

namespace {

constexpr int InvoicesPerConsumer = 60;

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

QVariantList rowFor(const QList<store::FieldDef>& fields, const QHash<QString, QVariant>& values)
{
    QVariantList row;
    row.reserve(fields.size());
    for (const store::FieldDef& f : fields)
        row.append(values.value(f.name));
    return row;
}

void addConsumers(const AppContext& ctx, int consumers)
{
    const auto& fields = store::schemaTable("Oameni").fields;
    QList<QVariantList> rows;
    rows.reserve(consumers);
    for (int i = 1; i <= consumers; ++i)
        rows.append(rowFor(fields, {{"IDOM", i},
                                    {"ROL", QString::number(i)},
                                    {"TIPPF", i % 10 == 0 ? "J" : "F"},
                                    {"LOC", QString("Localitatea %1").arg(i % 12)},
                                    {"ADRESA", QString("Strada %1 nr. %2").arg(i % 90).arg(i % 200)},
                                    {"NUMEP", QString("Consumator %1").arg(i, 5, 10, QChar('0'))},
                                    {"TIP", 0},
                                    {"IDX", 100 + i % 500},
                                    {"COTA", 1 + (i % 7) * 0.5},
                                    {"NRPERS", 1 + i % 5},
                                    {"CANAL", i % 3 == 0 ? "NU" : "DA"}}));
    auto t = store::DbfTable::open(ctx.oameniPath());
    t->appendMany(rows);
    WriteCounter(ctx, "IDOM", QString::number(consumers + 1));
}

// Five years of monthly invoices, numbered in date order in one series.
void addInvoices(const AppContext& ctx, int consumers)
{
    const auto& fields = store::schemaTable("Facturi").fields;
    auto t = store::DbfTable::open(ctx.facturiPath());
    qint64 id = 1;
    for (int month = 0; month < InvoicesPerConsumer; ++month) {
        const QDate date = QDate(2019, 2, 15).addMonths(month);
        QList<QVariantList> rows;
        rows.reserve(consumers);
        for (int i = 1; i <= consumers; ++i, ++id)
            rows.append(rowFor(fields, {{"IDOM", i},
                                        {"IDFACT", id},
                                        {"IDDIS", month + 1},
                                        {"CONSUMA", 2.5},
                                        {"PRETUA", 5.2},
                                        {"PRETUC", 3.1},
                                        {"TOTAL", 20.75},
                                        {"NRLUNI", 1},
                                        {"SERIEF", "AB"},
                                        {"NRF", id},
                                        {"DATAF", date},
                                        {"IDX0", 100},
                                        {"IDX1", 102}}));
        t->appendMany(rows);
    }
    WriteCounter(ctx, "IDFACT", QString::number(id));
    WriteCounter(ctx, "NRF", QString::number(id));
    WriteCounter(ctx, "IDDIS", QString::number(InvoicesPerConsumer + 1));
}

struct Timing
{
    double load = 0;
    double check = 0;
    double write = 0;
    double action() const { return check + write; }
};

Timing distribute(store::Database& db, const AppContext& ctx, const QDate& date, int consumers)
{
    TariffSettings tariff;
    tariff.model = TariffModel::Fix;
    tariff.PRETUA = 5.2;
    tariff.PRETUAJ = 6.4;
    tariff.PRETUC = 3.1;
    tariff.sewage = SewageMode::PerMc;
    tariff.ABDA = true;
    tariff.ABVAL = 2;

    Timing t;
    QElapsedTimer clock;
    clock.start();
    DistributionInput in;
    in.LOC = AnyEntry;
    in.NUMEP = AnyEntry;
    in.ROL = AnyEntry;
    in.SERIEC = AnyMeterEntry;
    in.type = Pausal;
    ConsumerFilter filter;
    filter.TIP = Pausal;
    in.consumers = ListConsumers(db, ctx, filter);
    t.load = seconds(clock);

    clock.restart();
    in.series = "AB";
    in.firstNumber = ReadCounter(ctx, "NRF").toDouble();
    in.date = date;
    const DistributionPlan plan = CheckDistribution(db, ctx, tariff, in);
    t.check = seconds(clock);
    if (plan.refused() || plan.invoices.size() != consumers) {
        std::fprintf(stderr, "the distribution was refused: %s\n",
                     qPrintable(plan.prompts.isEmpty() ? QString() : plan.prompts.constLast().text));
        std::exit(2);
    }
    clock.restart();
    WriteDistribution(db, ctx, plan);
    t.write = seconds(clock);
    return t;
}

// Returns the best action time of the three runs; sets *ok to false when one exceeds the
// budget (0: none).
double runCase(const char* name, int consumers, bool withInvoices, double budget, bool* ok)
{
    QTemporaryDir dir;
    const AppContext ctx = AppContext::forProgramFolder(dir.path() + "/Vodra");
    QDir().mkpath(ctx.localDataFolder);
    QDir().mkpath(ctx.tempFolder);
    store::setScratchFolder(ctx.tempFolder); // as the program's start-up does
    store::Database db;
    CreateMissingTables(db, ctx);
    addConsumers(ctx, consumers);
    if (withInvoices)
        addInvoices(ctx, consumers);

    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        const Timing t = distribute(db, ctx, QDate(2024, 3, 20).addMonths(run), consumers);
        std::printf("%-40s run %d: list %.3f s, checks %.3f s, writes %.3f s, action %.3f s", name, run + 1,
                    t.load, t.check, t.write, t.action());
        std::printf(budget > 0 ? " (budget %.1f s)\n" : "\n", budget);
        if (budget > 0 && t.action() > budget)
            *ok = false;
        best = std::min(best, t.action());
    }
    const qint64 invoices = db.query("SELECT COUNT(*) AS N FROM \"" + ctx.facturiPath() + "\"").integer("N");
    std::printf("%-40s invoices now %lld\n", name, qlonglong(invoices));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RecordingUi ui;
    ui.setCallLimit(1000);
    Ui::setInstance(&ui);
    bool ok = true;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            const int n = std::atoi(argv[i]);
            if (n <= 0)
                continue;
            const QString name = QString("%L1 flat-rate consumers").arg(n);
            const double best = runCase(qPrintable(name), n, false, 0, &ok);
            std::printf("%-40s best action %.3f s, %.2f us per consumer\n", qPrintable(name), best,
                        best / n * 1e6);
        }
        Ui::setInstance(nullptr);
        return 0;
    }
    const double small = runCase("10,000 flat-rate consumers", 10000, false, 2.0, &ok);
    runCase("the same with 600,000 invoices", 10000, true, 3.0, &ok);
    const double large = runCase("100,000 flat-rate consumers", 100000, false, 0, &ok);
    const double growth = large / small;
    std::printf(
        "100,000 against 10,000 consumers (best runs): %.3f s / %.3f s = %.1f times (at most 11) %s\n", large,
        small, growth, growth <= 11 ? "ok" : "MISSED");
    ok = ok && growth <= 11;
    Ui::setInstance(nullptr);
    std::printf(ok ? "within budget\n" : "OVER BUDGET\n");
    return ok ? 0 : 1;
}
