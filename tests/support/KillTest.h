#pragma once

// Tests that start their own program again as a child ("<program> --child ARGS") to kill it
// with SIGKILL at a chosen write or moment, then read the tables it leaves as this store and
// dbfread see them.

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vodra::test {

// --- in the child ---

// A line to the parent, flushed at once: the parent waits for it.
void say(const QString& line);
// Kills this process at write number `at` of the table store (journal and table writes are
// counted together): before that write, or after half of its bytes with `half`.  *writes,
// when given, counts the writes done, so a child that was not killed can tell how many there were.
void killAtWrite(int at, bool half = false, int* writes = nullptr);

// --- in the parent ---

void startChild(QProcess& child, const QStringList& args);
// The next line the child says, trimmed; empty when none came within `ms`.
QString waitLine(QProcess& child, int ms = 60000);
// The child killed by SIGKILL (by its own hook or by the parent) has ended; fails the test when
// it still runs after a minute.
void waitKilled(QProcess& child);

// Every live record as its first `columns` fields joined by ':' (all fields when -1), read
// through this store (opening a table puts it back from a journal).  Numbers without decimals
// print as integers, blanks as nothing.
QStringList storeRows(const QString& path, int columns = -1);
// The same records as dbfread reads them, for each table in one run of the reader; a table
// it cannot read gives {"dbfread failed"}.
QList<QStringList> dbfreadRows(const QStringList& paths, int columns = -1);

} // namespace vodra::test

// main() of such a test program: with "--child ARGS" it runs childMain(ARGS), else the tests.
#define VODRA_TEST_MAIN_WITH_CHILD(TestObject, childMain)                                                    \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QCoreApplication app(argc, argv);                                                                    \
        if (argc > 1 && qstrcmp(argv[1], "--child") == 0)                                                    \
            return childMain(app.arguments().mid(2));                                                        \
        TestObject tests;                                                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tests, argc, argv);                                                             \
    }
