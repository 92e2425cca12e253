// Statements that survive a kill and writers that serialise: a statement killed before any
// of its writes, or in the middle of one, reads afterwards (in this store and in dbfread) as
// before or after it, never in between, and leaves no journal once the table was opened
// again; read-modify-write statements of several processes lose nothing; a damaged or
// foreign journal never makes the recovery write outside the table.
// The child processes are this test program started again with "--child".

#include "KillTest.h"
#include "TestSupport.h"
#include "store/Database.h"
#include "store/DbfFile.h"
#include "store/SqlText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <iostream>
#include <thread>

using namespace vodra::store;
using namespace vodra::test;

namespace {

const QList<FieldDef> kFields{FieldDef::Char("TAG", 2), FieldDef::Decimal("I", 6, 0),
                              FieldDef::Decimal("N", 6, 0), FieldDef::Char("PAYLOAD", 250)};

// Large enough that a full-table statement writes the table in more than one block.
constexpr int kRows = 6000;

QString statementFor(const QString& kind, const QString& path)
{
    const QString t = quoted(path);
    if (kind == "update")
        return "UPDATE " + t + " SET N = N + 1, PAYLOAD = 'changed ' || I";
    if (kind == "delete")
        return "DELETE FROM " + t + " WHERE I % 3 = 0";
    return "INSERT INTO " + t + " SELECT 'C', I + 100000, N, PAYLOAD FROM " + t + " WHERE I < 3000";
}

int childMain(const QStringList& args)
{
    const QString mode = args.value(0);
    const QString path = args.value(1);
    try {
        Database db;
        if (mode == "killat") {
            // killat PATH KIND WRITE HOW: kill before write WRITE of the statement, or half way
            // through it; prints the number of writes when it was not reached.
            int writes = 0;
            killAtWrite(args.value(3).toInt(), args.value(4) == "half", &writes);
            db.exec(statementFor(args.value(2), path));
            say(QStringLiteral("writes %1").arg(writes));
            return 0;
        }
        if (mode == "run") {
            // run PATH KIND: says "go" just before the statement, "took US" after it, then
            // waits to be killed (or told to end), so a kill after the statement is one too.
            say("go");
            QElapsedTimer t;
            t.start();
            db.exec(statementFor(args.value(2), path));
            say(QStringLiteral("took %1").arg(t.nsecsElapsed() / 1000));
            std::string line;
            std::getline(std::cin, line);
            return 0;
        }
        if (mode == "increment") {
            detail::setSyncForTests(false); // the lock is under test here, not the disk
            for (int i = 0; i < args.value(2).toInt(); ++i)
                db.exec("UPDATE " + quoted(path) + " SET N = N + 1");
            return 0;
        }
        if (mode == "nextid") {
            // The next number read from the table and written back, as a distribution takes
            // the next invoice number from the rows already there.
            detail::setSyncForTests(false);
            for (int i = 0; i < args.value(2).toInt(); ++i)
                db.exec("INSERT INTO " + quoted(path) +
                            " (TAG, I, N) SELECT ?, COALESCE(MAX(I), 0) + 1, ? FROM " + quoted(path),
                        {args.value(3), i});
            return 0;
        }
        if (mode == "holdjournal") {
            // Stops at its first write to the table, its journal written, until told to go on.
            detail::setWriteHook([](int n) {
                if (n == 2) {
                    say("journal");
                    std::string line;
                    std::getline(std::cin, line);
                }
                return 0;
            });
            db.exec(statementFor("update", path));
            return 0;
        }
    } catch (const StoreError& e) {
        std::cerr << e.message().toStdString() << std::endl;
        return 1;
    }
    return 2;
}

QByteArray journalOf(const QByteArray& body)
{
    QByteArray j = body;
    const quint64 sum = detail::journalChecksum(j.constData(), j.size());
    char b[8];
    qToLittleEndian(sum, b);
    j.append(b, 8);
    return j;
}

template <typename T> void put(QByteArray& out, T v)
{
    char b[sizeof(T)];
    qToLittleEndian(v, b);
    out.append(b, sizeof(T));
}

} // namespace

class TstJournal : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_pristine;
    int m_n = 0;

    QString freshTable()
    {
        const QString p = m_dir.filePath(QStringLiteral("T%1.dbf").arg(++m_n));
        writeBytes(p, m_pristine);
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString p = m_dir.filePath("pristine.dbf");
        auto t = DbfTable::create(p, kFields);
        QList<QVariantList> rows;
        for (int i = 0; i < kRows; ++i)
            rows.append({"A", i, 0, QStringLiteral("row %1").arg(i)});
        t->appendMany(rows);
        t.reset();
        m_pristine = fileBytes(p);
    }

    void killedStatementIsBeforeOrAfter_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"update", "delete", "insertselect"})
            QTest::newRow(kind) << QString(kind);
    }
    void killedStatementIsBeforeOrAfter()
    {
        QFETCH(QString, kind);
        const QString before = freshTable();
        const QString after = freshTable();
        {
            Database db;
            db.exec(statementFor(kind, after));
        }
        const QStringList beforeRows = storeRows(before);
        const QStringList afterRows = storeRows(after);
        QVERIFY(beforeRows != afterRows);

        QStringList snapshots;
        int befores = 0, afters = 0;
        const auto killedAndCheck = [&](QProcess& c, const QString& p) {
            waitKilled(c);
            const QStringList rows = storeRows(p);
            QVERIFY2(rows == beforeRows || rows == afterRows,
                     qPrintable(QStringLiteral("%1 rows: neither before (%2) nor after (%3)")
                                    .arg(rows.size())
                                    .arg(beforeRows.size())
                                    .arg(afterRows.size())));
            (rows == beforeRows ? befores : afters)++;
            QVERIFY2(!QFileInfo::exists(detail::journalPathFor(p)), qPrintable(p));
            snapshots << p;
        };

        // At each write of the statement (the journal's and the table's), before it and half
        // way through it, until the statement gets through.
        int kills = 0;
        for (const QString how : {"before", "half"}) {
            for (int at = 1;; ++at) {
                QVERIFY(at < 50);
                const QString p = freshTable();
                QProcess c;
                startChild(c, {"killat", p, kind, QString::number(at), how});
                QVERIFY(c.waitForFinished(60000));
                if (c.exitStatus() == QProcess::NormalExit) {
                    QVERIFY2(c.exitCode() == 0, c.readAllStandardError().constData());
                    QVERIFY(at > 3);
                    QCOMPARE(storeRows(p), afterRows);
                    break;
                }
                killedAndCheck(c, p);
                ++kills;
            }
        }

        // Just after the statement: it stays done.  This also times the statement for the
        // random kills below.
        QString took;
        {
            const QString p = freshTable();
            QProcess c;
            startChild(c, {"run", p, kind});
            QCOMPARE(waitLine(c), QString("go"));
            took = waitLine(c);
            ::kill(pid_t(c.processId()), SIGKILL);
            killedAndCheck(c, p);
            QCOMPARE(storeRows(p), afterRows);
            ++kills;
        }
        QVERIFY2(took.startsWith("took "), qPrintable(took));

        // At random moments while the statement runs, up to 50 kills in all.  Where they fall
        // depends on the machine's load; every one must find the table before or after.
        const int span = std::max(1, int(took.mid(5).toInt() * 1.3));
        QRandomGenerator rng(13);
        for (; kills < 50; ++kills) {
            const QString p = freshTable();
            QProcess c;
            startChild(c, {"run", p, kind});
            QCOMPARE(waitLine(c), QString("go"));
            std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(span)));
            ::kill(pid_t(c.processId()), SIGKILL);
            killedAndCheck(c, p);
        }
        QVERIFY2(befores > 0, qPrintable(QStringLiteral("%1 before, %2 after").arg(befores).arg(afters)));

        // dbfread agrees with this store on every table the kills left.
        const QList<QStringList> dbfread = dbfreadRows(QStringList{before, after} + snapshots);
        QCOMPARE(dbfread.size(), snapshots.size() + 2);
        QVERIFY(dbfread[0] != dbfread[1]);
        for (int i = 2; i < dbfread.size(); ++i)
            QVERIFY2(dbfread[i] == dbfread[0] || dbfread[i] == dbfread[1], qPrintable(snapshots[i - 2]));
    }

    void concurrentIncrementsLoseNothing()
    {
        const QString p = m_dir.filePath("counter.dbf");
        DbfTable::create(p, kFields)->append({"K", 1, 0, QString()});
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 4; ++i) {
            children.push_back(std::make_unique<QProcess>());
            startChild(*children.back(), {"increment", p, "250"});
        }
        for (auto& c : children) {
            QVERIFY(c->waitForFinished(300000));
            QVERIFY2(c->exitCode() == 0, c->readAllStandardError().constData());
        }
        QCOMPARE(storeRows(p), QStringList{"K:1:1000:"});
    }

    void twoReadModifyWritersKeepBothChanges()
    {
        const QString p = m_dir.filePath("numbers.dbf");
        DbfTable::create(p, kFields);
        QProcess a, b;
        startChild(a, {"nextid", p, "150", "A"});
        startChild(b, {"nextid", p, "150", "B"});
        QVERIFY(a.waitForFinished(300000));
        QVERIFY(b.waitForFinished(300000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        const QStringList rows = storeRows(p);
        QCOMPARE(rows.size(), 300);
        // Every number once, in order, and each writer's 150 rows among them.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].section(':', 1, 1), QString::number(i + 1));
        QCOMPARE(rows.filter(QRegularExpression("^A:")).size(), 150);
        QCOMPARE(rows.filter(QRegularExpression("^B:")).size(), 150);
    }

    void liveJournalOfAnotherProcessIsLeftAlone()
    {
        const QString p = freshTable();
        const QStringList beforeRows = storeRows(p);
        QProcess c;
        startChild(c, {"holdjournal", p});
        QCOMPARE(waitLine(c), QString("journal"));
        const QString journal = detail::journalPathFor(p);
        const QByteArray held = fileBytes(journal);
        QVERIFY(!held.isEmpty());
        // Readers neither wait nor touch it; another writer waits for the lock.
        QElapsedTimer t;
        t.start();
        QCOMPARE(storeRows(p), beforeRows);
        QVERIFY(recoverTable(p) == false);
        // Well under the 30 s a writer would wait for the lock, however loaded the machine.
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(fileBytes(journal), held);
        c.write("\n");
        QVERIFY(c.waitForFinished(60000));
        QCOMPARE(c.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(journal));
        QVERIFY(recoverTable(p));
        QCOMPARE(storeRows(p).first(), QString("A:0:1:changed 0"));
    }

    void hostileJournals_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<bool>("refused");  // the open fails and both files stay
        QTest::addColumn<bool>("restored"); // the first record's tag reads "Z"

        const qint64 size = m_pristine.size();
        const quint32 hl = quint8(m_pristine.at(8)) | quint32(quint8(m_pristine.at(9))) << 8;
        const quint32 rl = quint8(m_pristine.at(10)) | quint32(quint8(m_pristine.at(11))) << 8;
        const auto body = [&](quint32 headerLength, quint32 recordLength, qint64 sizeBefore,
                              const QList<QPair<qint64, QByteArray>>& entries) {
            QByteArray j("VDRJRNL1");
            put<quint32>(j, headerLength);
            put<quint32>(j, recordLength);
            put<qint64>(j, sizeBefore);
            put<qint64>(j, entries.size());
            for (const auto& [offset, bytes] : entries) {
                put<qint64>(j, offset);
                put<quint32>(j, quint32(bytes.size()));
                j.append(bytes);
            }
            return j;
        };
        const QList<QPair<qint64, QByteArray>> tagZ{{hl + 1, "Z"}};
        QTest::newRow("complete: puts the table back")
            << journalOf(body(hl, rl, size, tagZ)) << false << true;
        QTest::newRow("never completed: removed, table untouched")
            << body(hl, rl, size, tagZ) + QByteArray(8, '\0') << false << false;
        QTest::newRow("cut short") << journalOf(body(hl, rl, size, tagZ)).left(30) << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("write past the old end")
            << journalOf(body(hl, rl, size, {{size - 1, "ZZ"}})) << true << false;
        QTest::newRow("write at a negative offset")
            << journalOf(body(hl, rl, size, {{-1, "Z"}})) << true << false;
        QTest::newRow("huge length")
            << journalOf(body(hl, rl, size, {{hl + 1, "Z"}}).replace(40, 4, "\xff\xff\xff\x7f")) << true
            << false;
        QTest::newRow("more entries than bytes")
            << journalOf(body(hl, rl, size, tagZ).replace(24, 1, "\x09")) << true << false;
        QTest::newRow("old size beyond the file")
            << journalOf(body(hl, rl, size + 4096, tagZ)) << true << false;
        QTest::newRow("another table's layout") << journalOf(body(hl + 32, rl, size, tagZ)) << true << false;
    }
    void hostileJournals()
    {
        QFETCH(QByteArray, journal);
        QFETCH(bool, refused);
        QFETCH(bool, restored);
        const QString p = freshTable();
        const QString j = detail::journalPathFor(p);
        writeBytes(j, journal);
        const QStringList names = QDir(m_dir.path()).entryList(QDir::Files);
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::open(p));
            QCOMPARE(fileBytes(p), m_pristine);
            QCOMPARE(fileBytes(j), journal);
            QFile::remove(j);
        } else {
            const QStringList rows = storeRows(p);
            QCOMPARE(rows.first().section(':', 0, 0), QString(restored ? "Z" : "A"));
            QCOMPARE(fileBytes(p).size(), m_pristine.size());
            QVERIFY(!QFileInfo::exists(j));
        }
        QStringList now = QDir(m_dir.path()).entryList(QDir::Files);
        now << QFileInfo(j).fileName();
        now.removeDuplicates();
        QStringList was = names;
        was << QFileInfo(j).fileName();
        was.removeDuplicates();
        now.sort();
        was.sort();
        QCOMPARE(now, was); // nothing written beside the table
    }

    void failedStatementLeavesNoJournal()
    {
        const QString p = freshTable();
        struct Reset
        {
            ~Reset() { detail::setWriteHook({}); }
        } reset;
        for (int failing = 1; failing <= 3; ++failing) {
            detail::setWriteHook([failing](int n) { return n == failing ? ENOSPC : 0; });
            Database db;
            QVERIFY_THROWS_EXCEPTION(StoreError, db.exec(statementFor("update", p)));
            detail::setWriteHook({});
            QCOMPARE(fileBytes(p), m_pristine);
            QVERIFY(!QFileInfo::exists(detail::journalPathFor(p)));
        }
    }
};

VODRA_TEST_MAIN_WITH_CHILD(TstJournal, childMain)

#include "tst_journal.moc"
