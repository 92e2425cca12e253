// bench_collections [FOLDER]: receipts and the cash register over a large data folder,
// without their widgets.  Saving a receipt: the dialog's duplicate check and memory, the
// split, the insert, the receipt list read again and the balance of today; opening the cash
// register: its scratch table of every cash receipt and Plati row, sorted, and the figures
// of a day; a change of period.  When FOLDER (default: a temporary folder) holds no
// Facturi.dbf, a folder of 5,000 consumers and 120 months (600,000 invoices, about 300,000
// receipts) with 50,000 Plati rows is generated there first.
//
// Budgets: saving a receipt 100 ms, opening the register 1 s, a period change 200 ms.  Use
// a build without sanitizers for meaningful figures.

#include "GenData.h"

#include "collections/CashRegister.h"
#include "collections/PaymentSplit.h"
#include "collections/Receipts.h"
#include "common/AppContext.h"
#include "common/Settings.h"
#include "consumers/Records.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size())));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vodra;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir tmp;
    QString folder = app.arguments().value(1);
    if (folder.isEmpty())
        folder = tmp.path();
    if (!QFile::exists(folder + "/Facturi.dbf")) {
        gen::Options options;
        options.receiptPercent = 50;
        options.platiRows = 50000;
        gen::generate(folder, 5000, 120, &out, options);
    }
    AppContext ctx = AppContext::forProgramFolder(folder);
    ctx.dataFolder = folder;
    ctx.tempFolder = folder + "/Temp";
    QDir().mkpath(ctx.tempFolder);
    store::Database db;

    collections::PenaltySettings settings;
    settings.PENAL = true;
    settings.ZIPEN = 30;
    settings.PENPROC = 0.1;
    settings.perDay = true;
    const QDate today(2019, 1, 15);

    consumers::RecordsData data;
    QElapsedTimer t;
    t.start();
    data.loadAll(db, ctx);
    out << "records window lists: " << data.invoices().size() << " invoices, " << data.receipts().size()
        << " receipts in " << t.elapsed() << " ms" << Qt::endl;

    const qint64 top =
        db.query("SELECT MAX(NRC) AS N FROM " + store::quoted(ctx.chitantePath())).integer("N");
    WriteCounter(
        ctx, "IDCHIT",
        QString::number(
            db.query("SELECT MAX(IDCHIT) AS N FROM " + store::quoted(ctx.chitantePath())).integer("N") + 1));
    // The receipt dialog looks up its offered number as it opens (the first look-up of a run
    // builds the store's index of receipt numbers).
    t.restart();
    collections::FindReceiptDuplicate(db, ctx, "CH", top + 1, today);
    out << "receipt dialog's first look-up: " << t.elapsed() << " ms" << Qt::endl;
    QList<double> saves;
    double parts[5] = {};
    QElapsedTimer part;
    for (int i = 0; i < 20; ++i) {
        const consumers::ConsumerRow& c = data.consumers().at((i * 241) % data.consumers().size());
        t.restart();
        collections::ReceiptInput in;
        in.IDOM = c.IDOM;
        in.kind = collections::ReceiptKind::Chitanta;
        in.SERIEC = "CH";
        in.NRC = top + 1 + i;
        in.DATAC = today;
        in.PLATITOR = c.NUMEP.left(24);
        in.paid = 5000 + i;
        part.start();
        if (collections::FindReceiptDuplicate(db, ctx, in.SERIEC, in.NRC, in.DATAC)) {
            out << "unexpected duplicate" << Qt::endl;
            return 1;
        }
        parts[0] += part.nsecsElapsed() / 1e6;
        part.restart();
        collections::RememberReceiptDialog(ctx, in, false);
        parts[1] += part.nsecsElapsed() / 1e6;
        part.restart();
        const collections::BalanceFigures f = data.balanceOf(&c, settings, today, today);
        const collections::PaymentSplitResult split =
            collections::SplitPayment(in.paid, f.details, !data.invoicesOf(c.IDOM).isEmpty(), false);
        const collections::Receipt r = collections::InsertReceipt(db, ctx, in, split);
        parts[2] += part.nsecsElapsed() / 1e6;
        part.restart();
        data.loadNewReceipts(db, ctx);
        parts[3] += part.nsecsElapsed() / 1e6;
        part.restart();
        const collections::BalanceFigures after = data.balanceOf(&c, settings, today, today);
        parts[4] += part.nsecsElapsed() / 1e6;
        saves.append(t.nsecsElapsed() / 1e6);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            out << "  save " << i << ": " << saves.constLast() << " ms (so far: " << parts[0] << " "
                << parts[1] << " " << parts[2] << " " << parts[3] << ")" << Qt::endl;
        if (r.total() != in.paid || after.totalIncasat <= f.totalIncasat - 1e-9) {
            out << "wrong receipt" << Qt::endl;
            return 1;
        }
    }
    out << "saving a receipt: median " << percentile(saves, 0.5) << " ms, worst " << percentile(saves, 1.0)
        << " ms (budget 100 ms)" << Qt::endl;
    out << "  of which on average: duplicate check " << parts[0] / 20 << " ms, dialog memory "
        << parts[1] / 20 << " ms, split and insert " << parts[2] / 20 << " ms, receipts read again "
        << parts[3] / 20 << " ms, balance " << parts[4] / 20 << " ms" << Qt::endl;

    QList<double> opens;
    collections::CashRegisterView view;
    for (int i = 0; i < 3; ++i) {
        t.restart();
        QList<double> steps;
        QElapsedTimer st;
        st.start();
        view.open(db, ctx, [&] {
            steps.append(st.nsecsElapsed() / 1e6);
            st.restart();
        });
        if (i == 0) {
            out << "  opening steps (table, rows read, rows written, sorted):";
            for (const double ms : steps)
                out << " " << ms;
            out << " ms" << Qt::endl;
        }
        const collections::CashPeriod p = collections::ComputeCashPeriod(view.rows(), today, today);
        opens.append(t.nsecsElapsed() / 1e6);
        Q_UNUSED(p);
        view.ready();
        if (i == 0)
            out << "  its scratch table, written meanwhile, complete after " << t.elapsed() << " ms"
                << Qt::endl;
        if (i < 2)
            view.close();
    }
    out << "opening the cash register (" << view.rows().size() << " rows): median " << percentile(opens, 0.5)
        << " ms, worst " << percentile(opens, 1.0) << " ms (budget 1000 ms)" << Qt::endl;

    QList<double> changes;
    qint64 check = 0;
    for (int i = 0; i < 50; ++i) {
        const QDate from = QDate(2009, 1, 1).addDays(i * 73);
        const QDate to = from.addDays(i % 2 ? 30 : 3650);
        t.restart();
        const collections::CashPeriod p = collections::ComputeCashPeriod(view.rows(), from, to);
        changes.append(t.nsecsElapsed() / 1e6);
        check += p.finalBalance();
    }
    out << "a period change: median " << percentile(changes, 0.5) << " ms, worst " << percentile(changes, 1.0)
        << " ms (budget 200 ms)  [" << check << "]" << Qt::endl;
    view.close();
    return 0;
}
