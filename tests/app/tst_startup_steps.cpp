// The start-up steps without windows: folders and network work, the weekly pack.

#include "TestSupport.h"
#include "app/Startup.h"
#include "base/Clock.h"
#include "common/DataFolder.h"
#include "common/MachineStore.h"
#include "common/Settings.h"
#include "store/Schema.h"
#include "store/SqlText.h"
#include <sys/stat.h>

#include <QDir>
#include <QTest>
#include <sys/stat.h>

using namespace vodra;

// Each test works in its own TempProgram, so folders, settings and counters from one case cannot
// influence the next. Tests that depend on the date fix the clock before doing any work and
// release it at the end.
class TstStartupSteps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstStartCreatesFoldersAndWorksLocally();
    void networkFolderWithoutDatabaseFallsBackToLocal();
    void networkFolderWithDatabaseIsUsed();
    void weeklyPack_data();
    void weeklyPack();
    void databaseStepsOnAnEmptyFolder();
};

void TstStartupSteps::firstStartCreatesFoldersAndWorksLocally()
{
    test::TempProgram p;
    // Neither "fresh" nor "Vodra" is created here, so PrepareFolders has to make the parent
    // folders as well as Data and Temp.
    const QString program = p.root() + "/fresh/Vodra";
    const FolderResult r = PrepareFolders(program);
    QVERIFY(QDir(program + "/Data").exists());
    QVERIFY(QDir(program + "/Temp").exists());
    QCOMPARE(r.ctx.dataFolder, program + "/Data");
    QVERIFY(!r.ctx.networkWork());
    QVERIFY(r.networkError.isEmpty());
    QCOMPARE(WorkModeText(r.ctx), QString(" * Lucru local *"));
}

void TstStartupSteps::networkFolderWithoutDatabaseFallsBackToLocal()
{
    test::TempProgram p;
    const QString server = p.root() + "/server";
    QDir().mkpath(server);
    // PrepareFolders receives only the program folder, so the server path has to be in the local
    // settings before the call.
    WriteLocalSetting(p.ctx(), "SERVER", "Cale", server);
    const FolderResult r = PrepareFolders(p.ctx().programFolder);
    QCOMPARE(r.ctx.dataFolder, p.ctx().localDataFolder);
    // The server folder exists but holds no database, which is enough for the fallback: work goes
    // on in the local data folder and the reason comes back as text instead of stopping the start.
    QCOMPARE(r.networkError, "Baza de date " + server + "\rNU este accesibila sau este incompleta!\r" +
                                 "Verificati conexiunea si baza si reporniti programul!");
}

void TstStartupSteps::networkFolderWithDatabaseIsUsed()
{
    test::TempProgram p;
    const QString server = p.root() + "/server";
    QDir().mkpath(server);
    // An empty Distrib.dbf is enough for the folder to count as a database: its presence decides,
    // not its contents. The previous test differs only in lacking this file.
    QFile distrib(server + "/Distrib.dbf");
    QVERIFY(distrib.open(QIODevice::WriteOnly));
    distrib.close();
    WriteLocalSetting(p.ctx(), "SERVER", "Cale", server);
    const FolderResult r = PrepareFolders(p.ctx().programFolder);
    QCOMPARE(r.ctx.dataFolder, server);
    QVERIFY(r.ctx.networkWork());
    QVERIFY(r.networkError.isEmpty());
    QCOMPARE(WorkModeText(r.ctx), " * Lucru in retea : " + server);
    // Only the folder key stays local; everything else is read from the shared folder.
    QCOMPARE(settingsFilePath(r.ctx.dataFolder), server + "/Vodra.i");
}

void TstStartupSteps::weeklyPack_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("packs");
    // The two rows sit on either side of the limit: a pack made 7 days ago is still recent enough,
    // one made 8 days ago is not.
    QTest::newRow("today-7: not due") << 7 << false;
    QTest::newRow("today-8: due") << 8 << true;
}

void TstStartupSteps::weeklyPack()
{
    QFETCH(int, daysAgo);
    QFETCH(bool, packs);
    test::TempProgram p;
    Clock::setFixed(QDateTime(QDate(2026, 12, 20), QTime(9, 0)));
    store::Database db;
    CreateMissingTables(db, p.ctx());
    const QString oameni = tablePath(p.ctx(), "Oameni");
    db.exec("INSERT INTO " + store::quoted(oameni) + " (IDOM) VALUES (1), (2)");
    // Deleting only marks the record; it stays in the file until a pack. Oameni therefore starts
    // with two stored records, one of them deleted.
    db.exec("DELETE FROM " + store::quoted(oameni) + " WHERE IDOM = 1");
    const qint64 today = Clock::dayNumber(QDate(2026, 12, 20));
    WriteCounter(p.ctx(), "LASTPACKA", QString::number(today - daysAgo));
    const QString facturi = tablePath(p.ctx(), "Facturi");
    // Facturi gets a record but no deletion, so it serves as the table that a pack must leave
    // alone.
    db.exec("INSERT INTO " + store::quoted(facturi) + " (IDOM) VALUES (1)");
    // A table rewritten into a new file that replaces the old one gets another inode number, which
    // shows a replacement even when the contents are equal. A failed stat gives -1.
    const auto inode = [](const QString& path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
    };
    const qint64 facturiBefore = inode(facturi);
    QList<int> steps;
    QStringList statuses;
    QCOMPARE(
        WeeklyPack(
            db, p.ctx(), [&steps](int s) { steps << s; }, [&statuses](const QString& s) { statuses << s; }),
        packs);
    auto table = store::DbfTable::open(oameni);
    // recordCount includes records marked as deleted: 2 without a pack although one row is live, 1
    // once the pack has dropped the marked one.
    QCOMPARE(table->recordCount(), packs ? 1 : 2);
    // Only the table with a deleted record is rewritten, and the window says so.
    QCOMPARE(statuses, packs ? QStringList{"Impachetez tabela Oameni ..."} : QStringList());
    QCOMPARE(inode(facturi), facturiBefore);
    // The counter moves to today only when the pack ran; otherwise it keeps its old day, so the
    // wait is not restarted by a mere start of the program.
    QCOMPARE(ReadCounter(p.ctx(), "LASTPACKA"), QString::number(packs ? today : today - daysAgo));
    QCOMPARE(steps, packs ? QList<int>({10, 40, 60, 80, 100}) : QList<int>());
    Clock::setFixed({});
}

void TstStartupSteps::databaseStepsOnAnEmptyFolder()
{
    test::TempProgram p;
    Clock::setFixed(QDateTime(QDate(2026, 12, 20), QTime(9, 0)));
    store::Database db;
    QStringList statuses;
    StartupHooks hooks;
    // Only the status hook is filled in; RunDatabaseSteps has to cope with the others left as they
    // are by default.
    hooks.status = [&statuses](const QString& s) { statuses << s; };
    RunDatabaseSteps(db, p.ctx(), hooks);
    // The pack runs here too, yet adds no status line, because freshly created tables hold no
    // deleted records to remove.
    QCOMPARE(statuses, QStringList{"Refac baza de date ..."});
    // The expected files are taken from the schema list itself, so a table added there is checked
    // here without changing the test.
    for (const store::TableDef& t : store::schemaTables())
        QVERIFY2(QFile::exists(p.ctx().dataPath(t.fileName)), qPrintable(t.fileName));
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "UPGRADEV"), QString("275"));
    // LASTPACKA missing counts as day 1, so the first start packs.
    QCOMPARE(ReadCounter(p.ctx(), "LASTPACKA"), QString::number(Clock::dayNumber(QDate(2026, 12, 20))));
    QCOMPARE(MachineStore::read("CALE"), p.ctx().programFolder);
    QCOMPARE(MachineStore::read("VER"), QString("Vodra v.2.75"));
    Clock::setFixed({});
}

QTEST_GUILESS_MAIN(TstStartupSteps)
#include "tst_startup_steps.moc"
