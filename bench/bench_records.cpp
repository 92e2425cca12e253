// bench_records [FOLDER]: the records window's work over a large data folder, without its
// widgets: opening (reading the three lists and the first balance), changing the selected
// consumer (filtering both lists and the five figures with penalties) and one keystroke of
// the search by name.  When FOLDER (default: a temporary folder) holds no Facturi.dbf, a
// folder of 5,000 consumers and 100 months (500,000 invoices, about 400,000 receipts) is
// generated there first.
//
// Budgets: opening 0.7 s (1 M invoices, 800 k receipts), a change of consumer 10 ms, a keystroke 30 ms.  Use
// a build without sanitizers for meaningful figures.

#include "GenData.h"

#include "collections/Balance.h"
#include "common/AppContext.h"
#include "consumers/Records.h"
#include "store/Database.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

struct Window
{
    vodra::consumers::RecordsData data;
    vodra::consumers::ConsumerTableModel consumers;
    vodra::consumers::InvoiceTableModel invoices;
    vodra::consumers::ReceiptTableModel receipts;
    vodra::collections::BalanceFigures figures;
    vodra::collections::PenaltySettings settings;

    // What the window does when the selected consumer changes.
    void select(int row)
    {
        const vodra::consumers::ConsumerRow* c = consumers.consumerAt(row);
        const qint64 id = c ? c->IDOM : -1;
        invoices.setRows(&data.invoices(), data.invoicesOf(id));
        receipts.setRows(&data.receipts(), data.receiptsOf(id));
        figures = data.balanceOf(c, settings, QDate(2024, 6, 30), QDate(2024, 6, 30));
    }
};

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size())));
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
    if (!QFile::exists(folder + "/Facturi.dbf"))
        gen::generate(folder, 5000, 100, &out);
    vodra::AppContext ctx = vodra::AppContext::forProgramFolder(folder);
    ctx.dataFolder = folder;
    vodra::store::Database db;

    Window w;
    w.settings.PENAL = true;
    w.settings.ZIPEN = 30;
    w.settings.PENPROC = 0.1;
    w.settings.perDay = true;

    // Opening reads the three lists as the window does; the two large tables are then read
    // once more, each alone, to show what each costs.
    QElapsedTimer t;
    t.start();
    w.data.loadAll(db, ctx);
    w.consumers.reset(&w.data.consumers());
    w.select(0);
    const qint64 openMs = t.elapsed();
    t.restart();
    w.data.loadInvoices(db, ctx);
    const qint64 invoicesMs = t.elapsed();
    t.restart();
    w.data.loadReceipts(db, ctx);
    const qint64 receiptsMs = t.elapsed();
    w.select(0);
    out << "opening: " << openMs << " ms (alone: invoices " << invoicesMs << " ms, receipts " << receiptsMs
        << " ms; " << w.data.consumers().size() << " consumers, " << w.data.invoices().size() << " invoices, "
        << w.data.receipts().size() << " receipts)  target 700 ms" << Qt::endl;

    QList<double> change;
    const int rows = w.consumers.rowCount();
    QRandomGenerator rng(7);
    for (int i = 0; i < 2000; ++i) {
        const int row = int(rng.bounded(rows));
        t.restart();
        w.select(row);
        change.append(t.nsecsElapsed() / 1e6);
    }
    out << "change of consumer: median " << percentile(change, 0.5) << " ms, 99% " << percentile(change, 0.99)
        << " ms, max " << percentile(change, 1.0) << " ms  budget 10 ms (last: " << w.figures.details.size()
        << " overdue portions, penalties " << w.figures.penalitati << ")" << Qt::endl;

    // Typing a name letter by letter and deleting it again: a filter and a new selection each.
    const QString name = w.data.consumers().at(w.data.consumers().size() / 2).NUMEP;
    QList<double> keys;
    for (int round = 0; round < 20; ++round) {
        QStringList texts;
        for (int n = 1; n <= name.size(); ++n)
            texts.append(name.left(n));
        for (int n = name.size() - 1; n >= 0; --n)
            texts.append(name.left(n));
        for (const QString& text : std::as_const(texts)) {
            t.restart();
            w.consumers.setFilter(text);
            w.select(0);
            keys.append(t.nsecsElapsed() / 1e6);
        }
    }
    out << "keystroke in the search: median " << percentile(keys, 0.5) << " ms, 99% "
        << percentile(keys, 0.99) << " ms, max " << percentile(keys, 1.0) << " ms  budget 30 ms" << Qt::endl;

    t.restart();
    w.consumers.sortByColumn(vodra::consumers::ConsumerTableModel::ColROL);
    out << "sorting by roll: " << t.nsecsElapsed() / 1e6 << " ms" << Qt::endl;
    return 0;
}
