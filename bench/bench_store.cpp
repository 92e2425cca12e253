// bench_store [FOLDER [CONSUMERS MONTHS]]: the table store against its targets, on a data
// folder built by GenData.h (default: a temporary one of 5,000 consumers and 200 months,
// 1,000,000 invoices).
//   full scan   SUM(TOTAL) GROUP BY IDOM over Facturi   at most 3x the same query on a
//               native SQLite table of the same rows (measured in this run)
//   COUNT(*)    over Facturi, both warm in this process (reported; the target, at most 1.3x
//               the sqlite3 command on the native copy, is measured by store_bench.sh)
//   lookups     WHERE IDOM = ? for 1,000 random consumers   at most 2 ms each after the first
//   appends     100,000 invoice rows in one INSERT ... SELECT   at most 2 s
//   update      one UPDATE of every invoice (SET TOTAL = TOTAL + 1) on a copy (no target;
//               compared between builds)
// Prints the figures; exits 1 when a target is missed.

#include "GenData.h"

#include "store/Database.h"
#include "store/SqlText.h"

#include <QTemporaryDir>
#include <algorithm>
#include <sqlite3.h>

using namespace vodra::store;

namespace {

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTemporaryDir tmp;
    const QString folder = args.size() > 1 ? args[1] : tmp.path();
    const int consumers = args.size() > 3 ? args[2].toInt() : 5000;
    const int months = args.size() > 3 ? args[3].toInt() : 200;
    bool ok = true;
    try {
        const QString facturi = gen::tableFile(folder, "Facturi");
        if (!QFile::exists(facturi)) {
            out << "building " << folder << " (" << consumers << " consumers, " << months << " months)"
                << Qt::endl;
            gen::generate(folder, consumers, months, &out);
        }
        const QString F = quoted(facturi);
        Database db;
        QElapsedTimer t;

        t.start();
        db.exec("CREATE TABLE nat AS SELECT * FROM " + F);
        const qint64 rowsInTable = db.query("SELECT COUNT(*) N FROM nat").integer("N");
        out << "native copy of " << rowsInTable << " invoices: " << msSince(t) << " ms" << Qt::endl;

        // A native file of the same rows, for the command-line reference of store_bench.sh.
        const QString nativeFile = folder + "/native.sqlite";
        if (!QFile::exists(nativeFile)) {
            const QByteArray attach = ("ATTACH '" + nativeFile + "' AS nf").toUtf8();
            sqlite3_exec(db.handle(), attach.constData(), nullptr, nullptr, nullptr);
            sqlite3_exec(db.handle(), "CREATE TABLE nf.Facturi AS SELECT * FROM main.nat", nullptr, nullptr,
                         nullptr);
            sqlite3_exec(db.handle(), "DETACH nf", nullptr, nullptr, nullptr);
        }

        // COUNT(*), both sides warm, alternating, best of five.
        {
            double bestStoreCount = 1e18, bestNativeCount = 1e18;
            qint64 storeN = -1, nativeN = -2;
            for (int round = 0; round < 5; ++round) {
                t.start();
                storeN = db.query("SELECT COUNT(*) N FROM " + F).integer("N");
                bestStoreCount = std::min(bestStoreCount, msSince(t));
                t.start();
                nativeN = db.query("SELECT COUNT(*) N FROM nat").integer("N");
                bestNativeCount = std::min(bestNativeCount, msSince(t));
            }
            const double r = bestStoreCount / bestNativeCount;
            // The native table counts its pages from SQLite's own cache; the store walks its
            // rows.  What a user waits for is the whole command: see store_bench.sh.
            out << QStringLiteral("COUNT(*) in this process, both warm: store %1 ms, native %2 ms, ratio %3 "
                                  "(no target here; vodractl against sqlite3 below)")
                       .arg(bestStoreCount, 0, 'f', 1)
                       .arg(bestNativeCount, 0, 'f', 1)
                       .arg(r, 0, 'f', 2)
                << Qt::endl;
            if (storeN != nativeN) {
                out << "FAIL: the two counts disagree" << Qt::endl;
                ok = false;
            }
        }

        // Full scan, both sides warm, alternating, best of three.
        const QString onStore = "SELECT IDOM, SUM(TOTAL) S FROM " + F + " GROUP BY IDOM";
        const QString onNative = "SELECT IDOM, SUM(TOTAL) S FROM nat GROUP BY IDOM";
        double bestStore = 1e18, bestNative = 1e18;
        Query a, b;
        for (int round = 0; round < 3; ++round) {
            t.start();
            a = db.query(onStore);
            bestStore = std::min(bestStore, msSince(t));
            t.start();
            b = db.query(onNative);
            bestNative = std::min(bestNative, msSince(t));
        }
        if (a.rows() != b.rows()) {
            out << "FAIL: the two full scans disagree" << Qt::endl;
            ok = false;
        }
        const double ratio = bestStore / bestNative;
        out << QStringLiteral("full scan GROUP BY IDOM: store %1 ms, native %2 ms, ratio %3 (target <= 3) %4")
                   .arg(bestStore, 0, 'f', 1)
                   .arg(bestNative, 0, 'f', 1)
                   .arg(ratio, 0, 'f', 2)
                   .arg(ratio <= 3 ? "ok" : "MISSED")
            << Qt::endl;
        ok = ok && ratio <= 3;

        // Equality lookups.
        QRandomGenerator rng(42);
        const QString lookup = "SELECT * FROM " + F + " WHERE IDOM = ?";
        t.start();
        const int firstRows = db.query(lookup, {1 + int(rng.bounded(consumers))}).recordCount();
        const double first = msSince(t);
        QList<double> times;
        qint64 rowsSeen = 0;
        for (int i = 0; i < 1000; ++i) {
            t.start();
            rowsSeen += db.query(lookup, {1 + int(rng.bounded(consumers))}).recordCount();
            times.append(msSince(t));
        }
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double x : times)
            sum += x;
        out << QStringLiteral(
                   "lookup WHERE IDOM = ?: first %1 ms (%2 rows, builds the index); next 1000: mean %3 ms, "
                   "p99 %4 ms, max %5 ms, %6 rows each (targets: first <= 50 ms, mean <= 1 ms, max <= 2 ms) "
                   "%7")
                   .arg(first, 0, 'f', 1)
                   .arg(firstRows)
                   .arg(sum / times.size(), 0, 'f', 3)
                   .arg(times[989], 0, 'f', 3)
                   .arg(times.last(), 0, 'f', 3)
                   .arg(rowsSeen / 1000)
                   .arg(first <= 50 && sum / times.size() <= 1 && times.last() <= 2 ? "ok" : "MISSED")
            << Qt::endl;
        ok = ok && first <= 50 && sum / times.size() <= 1 && times.last() <= 2;

        // A report-style join of the large table with the small one (no target).
        const QString O = quoted(gen::tableFile(folder, "Oameni"));
        for (const QString& join :
             {"SELECT O.LOC, SUM(F.TOTAL) FROM " + F + " F, " + O + " O WHERE O.IDOM = F.IDOM GROUP BY O.LOC",
              "SELECT O.LOC, SUM(F.TOTAL) FROM " + F + " F LEFT JOIN " + O +
                  " O ON O.IDOM = F.IDOM GROUP BY O.LOC"}) {
            t.start();
            db.query(join);
            out << QStringLiteral("join %1: %2 ms")
                       .arg(join.contains("LEFT") ? "Facturi LEFT JOIN Oameni" : "Facturi, Oameni WHERE")
                       .arg(msSince(t), 0, 'f', 1)
                << Qt::endl;
        }

        // Appends to a copy, so the folder stays as generated.
        const QString copy = folder + "/FacturiBench.dbf";
        QFile::remove(copy);
        QFile::copy(facturi, copy);
        t.start();
        const qint64 added = db.exec("INSERT INTO " + quoted(copy) + " SELECT * FROM nat LIMIT 100000");
        const double insertMs = msSince(t);
        out << QStringLiteral("append %1 invoices, one INSERT ... SELECT: %2 ms (target <= 2000 ms) %3")
                   .arg(added)
                   .arg(insertMs, 0, 'f', 1)
                   .arg(insertMs <= 2000 ? "ok" : "MISSED")
            << Qt::endl;
        ok = ok && insertMs <= 2000 && added == 100000;

        {
            auto table = DbfTable::open(copy);
            QList<QVariantList> batch;
            Query src = db.query("SELECT * FROM nat LIMIT 100000");
            for (const QVariantList& r : src.rows())
                batch.append(r);
            t.start();
            table->appendMany(batch);
            out << QStringLiteral("append 100000 invoices, DbfTable::appendMany: %1 ms")
                       .arg(msSince(t), 0, 'f', 1)
                << Qt::endl;
            batch = batch.mid(0, 10000);
            t.start();
            for (const QVariantList& r : batch)
                table->append(r);
            out << QStringLiteral("append 10000 invoices one by one, DbfTable::append: %1 ms")
                       .arg(msSince(t), 0, 'f', 1)
                << Qt::endl;
        }
        t.start();
        for (int i = 0; i < 1000; ++i)
            db.exec("INSERT INTO " + quoted(copy) + " (IDOM, IDFACT, TOTAL, DATAF) VALUES (?, ?, ?, ?)",
                    {i, i, 12.34, QDate(2024, 1, 31)});
        out << QStringLiteral("append 1000 invoices, one INSERT ... VALUES each: %1 ms")
                   .arg(msSince(t), 0, 'f', 1)
            << Qt::endl;
        QFile::remove(copy);

        // A full-table UPDATE of every invoice, on a fresh copy, best of two.
        double bestUpdate = 1e18;
        qint64 updated = 0;
        for (int round = 0; round < 2; ++round) {
            QFile::remove(copy);
            QFile::copy(facturi, copy);
            t.start();
            updated = db.exec("UPDATE " + quoted(copy) + " SET TOTAL = TOTAL + 1");
            bestUpdate = std::min(bestUpdate, msSince(t));
        }
        out << QStringLiteral("update %1 invoices, one UPDATE SET TOTAL = TOTAL + 1: %2 ms")
                   .arg(updated)
                   .arg(bestUpdate, 0, 'f', 1)
            << Qt::endl;
        QFile::remove(copy);
    } catch (const StoreError& e) {
        out << "FAIL: " << e.message() << Qt::endl;
        return 1;
    }
    out << (ok ? "all targets met" : "some targets MISSED") << Qt::endl;
    return ok ? 0 : 1;
}
