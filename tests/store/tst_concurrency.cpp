// Several processes on one table: concurrent appends lose nothing, a writer killed at any
// point leaves a table both this store and an independent reader read, exclusive work is
// refused while another process has the table open, and readers never wait for writers.
// The child processes are this test program started again with "--child".

#include "KillTest.h"
#include "TestSupport.h"
#include "store/Database.h"
#include "store/DbfFile.h"
#include "store/SqlText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <iostream>
#include <thread>

using namespace vodra::store;
using namespace vodra::test;

namespace {

const QList<FieldDef> kFields{FieldDef::Char("TAG", 2), FieldDef::Decimal("I", 6, 0),
                              FieldDef::Char("PAYLOAD", 60)};

// The payload is padded with dots to the full column width, so a torn or shifted record would show
// in real text and not hide among blanks.
QVariantList row(const QString& tag, int i)
{
    return {tag, i, QStringLiteral("payload %1 %2").arg(tag).arg(i).leftJustified(60, '.')};
}

// Runs one role in the child process and returns its exit code: 0 when done, 1 for a store error,
// 2 for an unknown mode and 3 when an expected kill did not happen. Arguments are read with
// value(), so an absent one is an empty string.
int childMain(const QStringList& args)
{
    const QString mode = args.value(0);
    const QString path = args.value(1);
    try {
        if (mode == "append") {
            const QString tag = args.value(2);
            const int count = args.value(3).toInt();
            // The same rows go in either through SQL or straight through the table, so both ways
            // of writing can be set against each other.
            if (args.value(4) == "sql") {
                Database db;
                for (int i = 0; i < count; ++i)
                    db.exec("INSERT INTO " + quoted(path) + " VALUES (?, ?, ?)", row(tag, i));
            } else {
                auto t = DbfTable::open(path);
                for (int i = 0; i < count; ++i)
                    t->append(row(tag, i));
            }
            return 0;
        }
        if (mode == "forever") {
            auto t = DbfTable::open(path);
            // Numbering goes on from the rows already in the table, so a child started after a
            // kill continues the sequence without a gap.
            for (int i = int(t->refresh());; ++i) {
                t->append(row("K", i));
                // The number is reported only after append() has returned. The parent may
                // therefore treat each line it reads as a row that must survive the kill.
                say(QString::number(i));
            }
        }
        if (mode == "crashat") {
            const int write = args.value(2).toInt();
            Database db;
            auto t = DbfTable::open(path);
            const int first = int(t->refresh());
            // Set after the table is open and its row count known, so that the counted writes
            // begin with the append under test.
            killAtWrite(write);
            if (args.value(3) == "sql")
                db.exec("INSERT INTO " + quoted(path) + " VALUES (?, ?, ?)", row("K", first));
            else
                t->append(row("K", first));
            return 3; // the hook should have ended the process
        }
        if (mode == "hold") {
            auto t =
                DbfTable::open(path, args.value(2) == "exclusive" ? OpenMode::Exclusive : OpenMode::Shared);
            // Tells the parent that the table is open; until then its attempts would prove
            // nothing. The table stays open until a line arrives on standard input.
            say("ready");
            std::string line;
            std::getline(std::cin, line);
            return 0;
        }
        if (mode == "slowwriter") {
            // Holds the write lock at its first write until told to go on.
            auto t = DbfTable::open(path);
            // The hook is given the number of the write. Pausing inside the first one keeps the
            // append half done, with the lock held, for as long as the parent wants.
            detail::setWriteHook([](int n) {
                if (n == 1) {
                    say("locked");
                    std::string line;
                    std::getline(std::cin, line);
                }
                return 0;
            });
            t->append(row("S", 0));
            return 0;
        }
    } catch (const StoreError& e) {
        // The parent shows this text as the failure message when the exit code is not 0.
        std::cerr << e.message().toStdString() << std::endl;
        return 1;
    }
    return 2;
}

// "TAG:I" of every live record, as this store and as dbfread read it.
QStringList rowsOf(const QString& path)
{
    return storeRows(path, 2);
}

QStringList pythonRows(const QString& path)
{
    // The reader takes a list of files and gives one list of rows for each. value(0) yields an
    // empty list if nothing came back, so the comparison fails instead of the access.
    return dbfreadRows({path}, 2).value(0);
}

} // namespace

class TstConcurrency : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Raised for each new table, so every test and every data row works on a file of its own in
    // the shared directory.
    int m_n = 0;

    QString freshTable()
    {
        const QString p = m_dir.filePath(QStringLiteral("T%1.dbf").arg(++m_n));
        DbfTable::create(p, kFields);
        return p;
    }

private Q_SLOTS:
    void twoProcessesAppend()
    {
        const QString p = freshTable();
        QProcess a, b;
        // One child writes through the table and the other through SQL, so the two paths must
        // respect each other's locks.
        startChild(a, {"append", p, "A", "1000", "table"});
        startChild(b, {"append", p, "B", "1000", "sql"});
        QVERIFY(a.waitForFinished(300000));
        QVERIFY(b.waitForFinished(300000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());

        QStringList rows = rowsOf(p);
        QCOMPARE(rows.size(), 2000);
        QStringList expected;
        for (int i = 0; i < 1000; ++i)
            expected << QStringLiteral("A:%1").arg(i) << QStringLiteral("B:%1").arg(i);
        // How the two writers interleave differs from run to run, so the sets are compared sorted;
        // the order within one writer is checked separately.
        expected.sort();
        QStringList sorted = rows;
        sorted.sort();
        QCOMPARE(sorted, expected);
        // Each writer's rows keep their order.
        QStringList aRows = rows.filter("A:");
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(aRows[i], QStringLiteral("A:%1").arg(i));
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The header is 32 bytes, 32 for each of three fields and a closing byte: 129. With 2000
        // records of 69 bytes and the end mark the file has 138130 bytes, so any gap, overlap or
        // partial record would change the size.
        const int hl = 32 + 3 * 32 + 1, rl = 1 + 2 + 6 + 60;
        QCOMPARE(f.size(), qint64(hl + 2000 * rl + 1));
        QCOMPARE(pythonRows(p), rows);
    }

    void killedAtEachWrite_data()
    {
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("via");
        QTest::addColumn<int>("extra"); // rows of the killed append that survive
        // Write 1 is the journal; the killed append is taken back from it in every case.
        for (const QString via : {"table", "sql"}) {
            // The number is the write at which the process is killed, before that write is made.
            // At 4 the record and its flag are already in the file, yet the append still does not
            // count.
            QTest::newRow(qPrintable(via + ": before the journal")) << 1 << via << 0;
            QTest::newRow(qPrintable(via + ": before the record")) << 2 << via << 0;
            QTest::newRow(qPrintable(via + ": record written, flag not")) << 3 << via << 0;
            QTest::newRow(qPrintable(via + ": flag written, count not")) << 4 << via << 0;
        }
    }
    void killedAtEachWrite()
    {
        QFETCH(int, write);
        QFETCH(QString, via);
        QFETCH(int, extra);
        const QString p = freshTable();
        {
            // The inner block releases the table before the child is started.
            auto t = DbfTable::open(p);
            for (int i = 0; i < 5; ++i)
                t->append(row("K", i));
        }
        QProcess c;
        startChild(c, {"crashat", p, QString::number(write), via});
        QVERIFY(c.waitForFinished(60000));
        // A crash exit proves that the kill took place; a child that ran on would have ended
        // normally with code 3.
        QCOMPARE(c.exitStatus(), QProcess::CrashExit);

        QStringList expected;
        for (int i = 0; i < 5 + extra; ++i)
            expected << QStringLiteral("K:%1").arg(i);
        QCOMPARE(rowsOf(p), expected);
        QCOMPARE(pythonRows(p), expected);
        // The table takes the next append in the right place.
        DbfTable::open(p)->append(row("K", 5 + extra));
        expected << QStringLiteral("K:%1").arg(5 + extra);
        QCOMPARE(rowsOf(p), expected);
        QCOMPARE(pythonRows(p), expected);
    }

    void killedAtRandomMoments()
    {
        const QString p = freshTable();
        // The fixed seed repeats the same targets and delays in every run, though the exact moment
        // of each kill still depends on the machine.
        QRandomGenerator rng(7);
        int confirmed = -1; // last row whose append returned in the child
        for (int round = 0; round < 5; ++round) {
            QProcess c;
            startChild(c, {"forever", p});
            // Each round asks for 20 to 319 further rows. In the first, with confirmed at -1, the
            // target lies between row 19 and row 318.
            const int until = confirmed + 20 + int(rng.bounded(300));
            QElapsedTimer timer;
            timer.start();
            int last = confirmed;
            while (last < until && timer.elapsed() < 60000) {
                // An empty line means that nothing arrived within the second; the last number
                // stands and the loop goes on until its 60 second limit.
                const QString line = waitLine(c, 1000);
                if (!line.isEmpty())
                    last = line.toInt();
            }
            // A delay of under 2 ms moves the kill to different points within an append.
            std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(2000)));
            c.kill();
            waitKilled(c);
            // Lines written before the kill may still be waiting in the pipe. Without them the
            // confirmed count would be too low and the row check would fail for no reason.
            while (c.canReadLine()) {
                const QString line = QString::fromUtf8(c.readLine()).trimmed();
                if (!line.isEmpty())
                    last = line.toInt();
            }
            QVERIFY(last > confirmed);
            confirmed = last;
            const QStringList rows = rowsOf(p);
            // Every confirmed row is there, and at most the one in flight besides.
            QVERIFY2(rows.size() == confirmed + 1 || rows.size() == confirmed + 2,
                     qPrintable(QStringLiteral("%1 rows, %2 confirmed").arg(rows.size()).arg(confirmed + 1)));
            for (int i = 0; i < rows.size(); ++i)
                QCOMPARE(rows[i], QStringLiteral("K:%1").arg(i));
            QCOMPARE(pythonRows(p), rows);
            // A row in flight that did survive counts from now on. With row 120 confirmed and 122
            // rows found, this becomes 121, and the next child starts by reporting 122.
            confirmed = int(rows.size()) - 1;
        }
    }

    void exclusiveRefusedWhileAnotherProcessHasTheTable()
    {
        const QString p = freshTable();
        DbfTable::open(p)->append(row("K", 0));
        {
            QProcess c;
            startChild(c, {"hold", p, "shared"});
            QCOMPARE(waitLine(c), QString("ready"));
            // Packing, widening and adding columns all rewrite the table, so each must be refused
            // while even a shared user has it open.
            QVERIFY_THROWS_EXCEPTION(StoreError, packTable(p));
            QVERIFY_THROWS_EXCEPTION(StoreError, widenCharColumn(p, "PAYLOAD", 80));
            QVERIFY_THROWS_EXCEPTION(StoreError, addColumns(p, {FieldDef::Char("X", 1)}));
            QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::open(p, OpenMode::Exclusive));
            DbfTable::open(p)->append(row("K", 1)); // sharing is fine
            // The line ends the child's wait, and with it its hold on the table.
            c.write("\n");
            QVERIFY(c.waitForFinished(10000));
        }
        // The same call that was refused above succeeds once the other process has gone.
        widenCharColumn(p, "PAYLOAD", 80);
        {
            QProcess c;
            startChild(c, {"hold", p, "exclusive"});
            QCOMPARE(waitLine(c), QString("ready"));
            // Caught by hand, because the text of the error is checked as well as its type.
            try {
                DbfTable::open(p, OpenMode::Shared, true);
                QFAIL("opened a table another process holds exclusively");
            } catch (const StoreError& e) {
                QVERIFY2(e.message().contains("exclusiv"), qPrintable(e.message()));
            }
            Database db;
            QVERIFY_THROWS_EXCEPTION(StoreError, db.query("SELECT * FROM " + quoted(p)));
            c.write("\n");
            QVERIFY(c.waitForFinished(10000));
        }
        // The refused operations and the widening in between have left both rows as they were.
        QCOMPARE(rowsOf(p), (QStringList{"K:0", "K:1"}));
    }

    void readersDoNotWaitForWriters()
    {
        const QString p = freshTable();
        DbfTable::open(p)->append(row("K", 0));
        QProcess c;
        startChild(c, {"slowwriter", p});
        QCOMPARE(waitLine(c), QString("locked"));
        QElapsedTimer t;
        t.start();
        // The waiting writer's row must not be visible yet: a reader sees the table as it was
        // before the append.
        QCOMPARE(rowsOf(p), QStringList{"K:0"});
        Database db;
        QCOMPARE(db.query("SELECT COUNT(*) N FROM " + quoted(p)).integer("N"), 1);
        // The writer holds its lock until told; well under the 30 s a writer would wait for it.
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        c.write("\n");
        QVERIFY(c.waitForFinished(10000));
        QCOMPARE(c.exitCode(), 0);
        // Once released, the writer completes its append, so reading in the meantime has not
        // disturbed it.
        QCOMPARE(rowsOf(p), (QStringList{"K:0", "S:0"}));
    }
};

VODRA_TEST_MAIN_WITH_CHILD(TstConcurrency, childMain)

#include "tst_concurrency.moc"
