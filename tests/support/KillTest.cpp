/*
 * Runs the test program a second time as a child, lets it die at a chosen table write and reads
 * what is left. The child reports by lines on its standard output, which the parent polls with a
 * time limit. The tables are then turned into the same text rows by the store and by dbfread, so
 * the two readings can be compared.
 */
#include "KillTest.h"

#include "TestSupport.h"
#include "store/DbfFile.h"
#include "store/DbfTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>
#include <csignal>
#include <iostream>

namespace vodra::test {

// std::endl flushes; a line left in the buffer would be lost with SIGKILL.
void say(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

// The hook runs long after this returns, so it copies its values, and *writes must outlive it. An
// `at` past the last write kills nothing.
void killAtWrite(int at, bool half, int* writes)
{
    store::detail::setWriteHook([at, half, writes](int n) {
        if (writes)
            *writes = n;
        if (n == at) {
            if (half)
                return store::detail::kKillAfterHalf;
            ::raise(SIGKILL);
        }
        return 0;
    });
}

void startChild(QProcess& child, const QStringList& args)
{
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + args);
    // On failure this leaves the helper, not the calling test, which goes on with the failure
    // recorded.
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
}

QString waitLine(QProcess& child, int ms)
{
    QElapsedTimer t;
    t.start();
    // Stops at a full line, at the time limit or when the child has ended.
    while (!child.canReadLine() && t.elapsed() < ms && child.state() != QProcess::NotRunning)
        child.waitForReadyRead(20);
    return QString::fromUtf8(child.readLine()).trimmed();
}

void waitKilled(QProcess& child)
{
    // The result is ignored, since it is also false for a child that had already ended; the state
    // decides.
    child.waitForFinished(60000);
    QCOMPARE(child.state(), QProcess::NotRunning);
}

namespace {

QString text(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    return v.toString();
}

} // namespace

QStringList storeRows(const QString& path, int columns)
{
    auto t = store::DbfTable::open(path, store::OpenMode::Shared, true);
    const int n = columns < 0 ? int(t->fields().size()) : columns;
    QStringList out;
    for (qint64 r = 0; r < t->recordCount(); ++r) {
        // dbfread leaves deleted records out too.
        if (t->isDeleted(r))
            continue;
        QStringList fields;
        for (int i = 0; i < n; ++i)
            fields << text(t->value(r, i));
        out << fields.join(':');
    }
    return out;
}

QList<QStringList> dbfreadRows(const QStringList& paths, int columns)
{
    int exitCode = 0;
    // Prints "row ..." for a record and "end" after a table, even a failed one. The prefix keeps a
    // record of blanks from being skipped as an empty line.
    const QString out =
        runPython("import sys, dbfread\n"
                  "n = int(sys.argv[1])\n"
                  "def text(v):\n"
                  "    return '' if v is None else str(v)\n"
                  "for p in sys.argv[2:]:\n"
                  "    try:\n"
                  "        for r in dbfread.DBF(p):\n"
                  "            vals = list(r.values())\n"
                  "            print('row ' + ':'.join(text(v) for v in (vals if n < 0 else vals[:n])))\n"
                  "    except Exception as e:\n"
                  "        print('failed %s' % e)\n"
                  "    print('end')\n",
                  QStringList{QString::number(columns)} + paths, &exitCode);
    QList<QStringList> tables;
    QStringList rows;
    bool failed = false;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        if (line == "end") {
            // Rows read before a failure are dropped.
            tables << (failed ? QStringList{"dbfread failed"} : rows);
            rows.clear();
            failed = false;
        } else if (line.startsWith("row ")) {
            rows << line.mid(4);
        } else {
            failed = true;
        }
    }
    // If the reader stops early, the remaining paths still get an entry, so results match paths by
    // index.
    while (tables.size() < paths.size())
        tables << QStringList{"dbfread failed"};
    return tables;
}

} // namespace vodra::test
