// A distribution, or the deletion of one, killed at any moment: a helper process (this test
// run with --child) distributes consumption or deletes a distribution and is killed just
// before one of its writes to a table, for every write in turn, or at random moments.
// Afterwards every table must read back, with our store and with an independent dBase
// reader, and deleting the distribution (when its record was written) must bring every
// meter index back, so that the distribution can simply be run again.

#include "BillingFixture.h"
#include "billing/DeleteConsumption.h"
#include "store/DbfFile.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;
using vodra::test::Consumer;

namespace {

// Used by the helper process and by the runs in this process, so that a repeated distribution can
// be compared with an uninterrupted one.
TariffSettings tariff()
{
    TariffSettings t;
    t.model = TariffModel::Fix;
    t.PRETUA = 5;
    t.PRETUAJ = 6;
    t.PRETUC = 3;
    t.ABDA = true;
    t.ABVAL = 2;
    return t;
}

// The helper gets only a scenario's name and rebuilds its type, new index and losses from it,
// while this process uses the same scenario to fill the tables. Both sides therefore work from one
// definition.
struct Scenario
{
    int type = Pausal;
    QList<Consumer> consumers;
    double newIndex = 0;
    double losses = 0;
};

// An unknown name gives a scenario without consumers, so a new name must be added here before a
// test uses it.
Scenario scenario(const QString& name)
{
    Scenario s;
    if (name == "flat") {
        // Pairs of index and quota. Some quotas are fractional, as in 0 with 2.5 and 7 with 0.5,
        // so bringing an index back cannot rely on whole numbers.
        const QList<QPair<double, double>> rows = {{100, 3}, {0, 2.5}, {7, 0.5}, {50, 1}, {10, 4}, {20, 2}};
        for (int i = 0; i < rows.size(); ++i)
            s.consumers.append({.IDOM = i + 1,
                                .NUMEP = QString("Pausal %1").arg(i),
                                .TIP = 0,
                                .IDX = rows.at(i).first,
                                .COTA = rows.at(i).second});
    } else if (name == "individual") {
        s.type = ApometruIndividual;
        s.consumers.append({.IDOM = 1, .NUMEP = "Contor", .TIP = 1, .SERIEC = "M1", .IDX = 120, .COTA = 1});
        s.newIndex = 130;
        s.losses = 2;
    } else if (name == "common") {
        s.type = ApometruComun;
        // One consumer starts at 480 and the others at 500, though they share a meter. Deleting
        // the distribution must therefore restore each consumer's own old index and not one value
        // for the whole meter.
        const QList<QPair<double, double>> rows = {{500, 1}, {500, 1}, {480, 2}, {500, 1}};
        for (int i = 0; i < rows.size(); ++i)
            s.consumers.append({.IDOM = i + 1,
                                .NUMEP = QString("Bloc %1").arg(i),
                                .TIP = 2,
                                .SERIEC = "BLOC",
                                .IDX = rows.at(i).first,
                                .COTA = rows.at(i).second});
        s.newIndex = 600;
        s.losses = 8;
    } else if (name == "large") {
        // Large enough for a kill by time to land in the middle of the work. The indexes repeat
        // every 300 consumers and the quotas run through 1, 1.5, 2 and 2.5.
        for (int i = 0; i < 1500; ++i)
            s.consumers.append({.IDOM = i + 1,
                                .NUMEP = QString("Consumator %1").arg(i, 4, 10, QChar('0')),
                                .TIP = 0,
                                .IDX = double(i % 300),
                                .COTA = 1 + (i % 4) * 0.5});
    }
    return s;
}

// Gives the rerun in this process the same type, consumers, new index and losses as the helper
// had.
DistributionInput inputFor(BillingFixture& f, const Scenario& s)
{
    QList<qint64> ids;
    for (const Consumer& c : s.consumers)
        ids.append(c.IDOM);
    DistributionInput in = f.input(s.type, ids);
    in.newIndex = s.newIndex;
    in.losses = s.losses;
    return in;
}

// The helper process: distributes (or deletes) in the program folder given, killing itself
// just before table write number killAt (0: never), and prints how many writes it made.
int runChild(const QStringList& args)
{
    // --child FOLDER distribute SCENARIO KILLAT | --child FOLDER delete IDDIS KILLAT
    if (args.size() < 6)
        return 3;
    AppContext ctx = AppContext::forProgramFolder(args.at(2));
    ctx.userIdentity = "CHILD - tester";
    const int killAt = args.at(5).toInt();
    int writes = 0;
    // The hook gets the running number of each table write before it happens. SIGKILL cannot be
    // caught, so no destructor or cleanup runs and the files stay as they were just before write
    // n. The hook refers to a local variable, so it must not be called after runChild returns.
    store::detail::setWriteHook([killAt, &writes](int n) {
        writes = n;
        if (n == killAt)
            ::kill(::getpid(), SIGKILL);
        return 0;
    });
    store::Database db;
    if (args.at(3) == "distribute") {
        const Scenario s = scenario(args.at(4));
        QList<qint64> ids;
        for (const Consumer& c : s.consumers)
            ids.append(c.IDOM);
        // Lists the consumers of the scenario's type from the tables that the parent has already
        // filled, so the fixture has to be complete before the helper starts.
        ConsumerFilter filter;
        filter.TIP = s.type;
        DistributionInput in;
        in.type = s.type;
        in.series = "AB";
        in.firstNumber = 100;
        in.date = QDate(2024, 3, 20);
        in.newIndex = s.newIndex;
        in.losses = s.losses;
        in.consumers = ListConsumers(db, ctx, filter);
        const DistributionPlan plan = CheckDistribution(db, ctx, tariff(), in);
        // A refusal ends with a nonzero code, which the parent treats as a fatal error. It cannot
        // be mistaken for a run that happened to make no writes.
        if (plan.refused())
            return 4;
        WriteDistribution(db, ctx, plan);
    } else {
        DeleteDistribution(db, ctx, args.at(4).toLongLong());
    }
    // The parent parses this exact form, "writes N". A killed process never gets here, so its
    // count stays 0.
    std::printf("writes %d\n", writes);
    return 0;
}

struct ChildRun
{
    bool killed = false;
    int writes = 0;
};

// Starts this same executable as the helper and waits for it to end. killAt stops it before a
// numbered write, with 0 for never; killAfterMs stops it from outside after that time, with -1 for
// not at all. An end that is neither a kill nor exit code 0 aborts the whole test run.
ChildRun child(const BillingFixture& f, const QStringList& what, int killAt, int killAfterMs = -1)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    // With the program name at 0, these land where runChild reads them: folder at 2, the two
    // entries of what at 3 and 4, killAt at 5. Hence what must have exactly two entries.
    p.setArguments(QStringList{"--child", f.ctx().programFolder} + what +
                   QStringList{QString::number(killAt)});
    QElapsedTimer t;
    p.start();
    t.start();
    if (!p.waitForStarted(60000))
        qFatal("the helper process did not start");
    if (killAfterMs >= 0) {
        while (t.elapsed() < killAfterMs && p.state() == QProcess::Running)
            QThread::usleep(200);
        p.kill();
    }
    p.waitForFinished(300000);
    ChildRun r;
    // QProcess reports a process ended by a signal as CrashExit, which covers both the helper
    // killing itself and the kill from here.
    r.killed = p.exitStatus() == QProcess::CrashExit;
    if (!r.killed && p.exitCode() != 0)
        qFatal("the helper process failed (%d): %s", p.exitCode(), p.readAllStandardError().constData());
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (out.startsWith("writes "))
        r.writes = out.mid(7).toInt();
    return r;
}

// Every table of the data folder and every scratch table reads back in full, with our store
// and with an independent dBase reader.
void checkReadable(BillingFixture& f)
{
    // A new Database, so that the tables are opened afresh from disk and nothing the fixture's own
    // connection holds can hide damage.
    store::Database fresh;
    QStringList tables;
    for (const store::TableDef& t : store::schemaTables())
        tables.append(f.path(t.name));
    for (const QString& name : QDir(f.ctx().tempFolder).entryList({"*.dbf"}, QDir::Files))
        tables.append(f.ctx().tempFolder + "/" + name);
    for (const QString& path : tables) {
        // QFAIL leaves only this helper function, not the test that called it. That is why callers
        // ask currentTestFailed before they go on.
        try {
            fresh.query("SELECT * FROM " + store::quoted(path));
        } catch (const Error& e) {
            QFAIL(qPrintable(path + ": " + e.message()));
        }
    }
    // Runs after our store has opened the tables, because the outside reader knows nothing of the
    // journals and would otherwise see a half-finished statement. Going through the records makes
    // it decode each one, and an exception gives a nonzero exit code.
    const QString script = R"(
import glob, os, sys
from dbfread import DBF
for folder in sys.argv[1:]:
    for path in sorted(glob.glob(os.path.join(folder, '*.dbf')) + glob.glob(os.path.join(folder, '*.DBF'))):
        n = sum(1 for _ in DBF(path, encoding='cp1250'))
        print(os.path.basename(path), n)
)";
    int exitCode = -1;
    const QString out = test::runPython(script, {f.ctx().dataFolder, f.ctx().tempFolder}, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(out));
    // Without this, a folder in which the script found no tables would pass as readable.
    QVERIFY(out.contains("Facturi.dbf"));
    // Opening the tables put back whatever statement the kill cut short: no journal is left.
    for (const QString& folder : {f.ctx().dataFolder, f.ctx().tempFolder})
        QCOMPARE(QDir(folder).entryList({"*-journal"}, QDir::Files | QDir::Hidden).join(" "), QString());
}

// Keyed by consumer, so two states compare equal whatever the order of the rows in the table.
QMap<qint64, double> indexes(BillingFixture& f)
{
    QMap<qint64, double> out;
    const store::Query q = f.db->query("SELECT IDOM, IDX FROM " + f.q("Oameni"));
    for (const QVariantList& r : q.rows())
        out.insert(r.at(0).toLongLong(), r.at(1).toDouble());
    return out;
}

// After the interruption: the invoices, written by one statement, are all there or none;
// delete the distribution when its record exists; then nothing of it is left and every
// index is the one before.
void repairAndCheck(BillingFixture& f, const QMap<qint64, double>& before, int invoices)
{
    const int found = f.count("Facturi");
    QVERIFY2(found == 0 || found == invoices,
             qPrintable(QStringLiteral("%1 of %2 invoices").arg(found).arg(invoices)));
    const store::Query d = f.db->query("SELECT IDDIS FROM " + f.q("Distrib"));
    // With no record there is nothing to delete, and the checks below then demand that no invoice
    // was written and no index moved. So a distribution has to write its record before both, and a
    // deletion has to remove it after both.
    QVERIFY(d.recordCount() <= 1);
    if (d.recordCount() == 1)
        DeleteDistribution(*f.db, f.ctx(), d.integer("IDDIS"));
    QCOMPARE(f.count("Facturi"), 0);
    QCOMPARE(f.count("Distrib"), 0);
    QCOMPARE(indexes(f), before);
}

} // namespace

class TestInterruptedDistribution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void distributionKilledBeforeEachWrite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("flat rate") << "flat";
        QTest::newRow("individual meter") << "individual";
        QTest::newRow("common meter") << "common";
    }
    // One uninterrupted run counts the writes and notes the final indexes. Then, for k from 1 to
    // that count, a fresh fixture is filled, the helper is killed before write k, the tables are
    // checked and repaired, and the distribution is run again. The count from the first run holds
    // for the others because each starts from the same consumers.
    void distributionKilledBeforeEachWrite()
    {
        QFETCH(QString, name);
        const Scenario s = scenario(name);
        QMap<qint64, double> advanced;
        int writes = 0;
        {
            BillingFixture f;
            for (const Consumer& c : s.consumers)
                f.add(c);
            const ChildRun whole = child(f, {"distribute", name}, 0);
            QVERIFY(!whole.killed);
            writes = whole.writes;
            advanced = indexes(f);
        }
        // A count of 0, for instance from a hook that is no longer called, would skip the loop and
        // let the test pass without a single kill.
        QVERIFY(writes > 5);
        for (int k = 1; k <= writes; ++k) {
            BillingFixture f;
            for (const Consumer& c : s.consumers)
                f.add(c);
            const QMap<qint64, double> before = indexes(f);
            // A helper that made fewer than k writes would end normally, so this also confirms
            // that the kill took place.
            QVERIFY(child(f, {"distribute", name}, k).killed);
            checkReadable(f);
            // Stops at the first damaged state and names the write, since repairing unreadable
            // tables would only bury the first failure under others.
            if (QTest::currentTestFailed()) {
                qWarning("killed before write %d of %d", k, writes);
                return;
            }
            repairAndCheck(f, before, int(s.consumers.size()));
            // Run again, it gives what an uninterrupted run gives and leaves no scratch table.
            f.write(inputFor(f, s), tariff());
            QCOMPARE(indexes(f), advanced);
            QCOMPARE(f.count("Facturi"), int(s.consumers.size()));
            // Covers the scratch tables the killed run left behind as well as those of the rerun.
            QCOMPARE(QDir(f.ctx().tempFolder).entryList(QDir::Files), QStringList());
            if (QTest::currentTestFailed())
                qWarning("killed before write %d of %d", k, writes);
        }
    }

    void deletionKilledBeforeEachWrite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("flat rate") << "flat";
        QTest::newRow("common meter") << "common";
    }
    // The distribution is made here without interruption, and only its deletion runs in the
    // helper. After a kill the deletion is simply started again, when the record is still there,
    // and must finish what the first one began.
    void deletionKilledBeforeEachWrite()
    {
        QFETCH(QString, name);
        const Scenario s = scenario(name);
        int writes = 0;
        {
            BillingFixture f;
            for (const Consumer& c : s.consumers)
                f.add(c);
            const DistributionResult r = f.write(inputFor(f, s), tariff());
            const ChildRun whole = child(f, {"delete", QString::number(r.IDDIS)}, 0);
            QVERIFY(!whole.killed);
            writes = whole.writes;
        }
        QVERIFY(writes > 3);
        for (int k = 1; k <= writes; ++k) {
            BillingFixture f;
            for (const Consumer& c : s.consumers)
                f.add(c);
            // Taken before the distribution, because these are the indexes that deleting it has to
            // bring back.
            const QMap<qint64, double> before = indexes(f);
            const DistributionResult r = f.write(inputFor(f, s), tariff());
            QVERIFY(child(f, {"delete", QString::number(r.IDDIS)}, k).killed);
            checkReadable(f);
            if (QTest::currentTestFailed()) {
                qWarning("deletion killed before write %d of %d", k, writes);
                return;
            }
            repairAndCheck(f, before, int(s.consumers.size()));
            if (QTest::currentTestFailed())
                qWarning("deletion killed before write %d of %d", k, writes);
        }
    }

    // Kills from outside at any instant, so it also hits moments between the numbered writes. The
    // time of a whole run, process start included, sets the range to draw from.
    void killedAtRandomMoments()
    {
        const Scenario s = scenario("large");
        qint64 wholeMs = 0;
        {
            BillingFixture f;
            for (const Consumer& c : s.consumers)
                f.add(c);
            QElapsedTimer t;
            t.start();
            QVERIFY(!child(f, {"distribute", "large"}, 0).killed);
            wholeMs = t.elapsed();
        }
        // The fixed seed repeats the same sequence of draws, but the delays still vary with
        // wholeMs, which is measured anew in each run.
        QRandomGenerator random(20240320);
        for (int i = 0; i < 8; ++i) {
            BillingFixture f;
            for (const Consumer& c : s.consumers)
                f.add(c);
            const QMap<qint64, double> before = indexes(f);
            // The upper bound is exclusive, so adding 1 makes the full duration possible.
            const int after = int(random.bounded(qint64(wholeMs) + 1));
            // The result is not checked: the helper may have finished before the kill, and a
            // complete distribution must pass the same checks.
            child(f, {"distribute", "large"}, 0, after);
            checkReadable(f);
            if (QTest::currentTestFailed()) {
                qWarning("killed after %d ms of %lld", after, qlonglong(wholeMs));
                return;
            }
            repairAndCheck(f, before, int(s.consumers.size()));
            if (QTest::currentTestFailed())
                qWarning("killed after %d ms of %lld", after, qlonglong(wholeMs));
        }
    }
};

// Written by hand because the executable has two roles. The helper's arguments must be caught
// before QTest sees them, as it would reject --child as an unknown option.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A kill loses nothing that a sync would keep; hundreds of runs need not wait for the disk.
    store::detail::setSyncForTests(false);
    if (args.size() > 1 && args.at(1) == "--child")
        return runChild(args);
    TestInterruptedDistribution test;
    // Records the source location that QTest uses to find test data, which its own main macros
    // would otherwise do.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interrupted_distribution.moc"
