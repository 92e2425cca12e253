// Saving the data folder and putting it back: what goes into the archive, which scratch
// folder is used, what "DataBAK" holds afterwards, and that a failed restore never loses or
// mixes the previous data.

#include "ArchiveBuilder.h"
#include "FolderSnapshot.h"
#include "TestSupport.h"
#include "backup/Archive.h"
#include "backup/Backup.h"
#include "common/RecordingUi.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vodra;
using namespace vodra::backup;
using namespace vodra::test;

namespace {

// A table header with the production-index flag set, followed by one record.
QByteArray tableWithIndexFlag(const QByteArray& record)
{
    // The header is long enough for offset 28 to exist. A save has to clear that byte in its copy
    // and nothing else, so the tests build the expected content from the same bytes with offset 28
    // set to 0.
    QByteArray t(32, '\0');
    t[0] = 0x03;
    t[28] = 0x01;
    return t + record;
}

QMap<QString, QByteArray> unpack(const QString& archive)
{
    // The folder vanishes on return, after the snapshot has read the files into memory.
    QTemporaryDir dir;
    const ArchiveResult r = ReadArchive(archive, dir.path());
    // QVERIFY cannot be used in a function that returns a value. A failed read is therefore just
    // logged, and the caller's comparison has to catch the incomplete result.
    if (!r.ok)
        qWarning() << r.error;
    return snapshot(dir.path());
}

// Holds a number of the scratch rule in one of the ways a running program or another user
// would, all of which also work when the tests run as root.
enum class Hold
{
    Locked,   // a save or restore of another run is using it
    Link,     // a link someone else put there
    PlainFile // a file, not a folder
};

// The descriptors stay open until the object is destroyed, and with them the locks. A Holder must
// therefore outlive the calls that are to find the folders in use.
class Holder
{
public:
    ~Holder()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    // A failing QVERIFY in here returns from this method alone: the failure is recorded, but the
    // calling test runs on.
    void hold(const QString& path, Hold how)
    {
        switch (how) {
        case Hold::Locked: {
            QVERIFY(QDir().mkpath(path));
            // The file is a witness: a search that cleaned a locked folder before checking the
            // lock would delete it and change the later snapshot.
            writeBytes(path + "/in-use.dbf", "open elsewhere");
            // A flock belongs to the open file description, not to the process. Code under test
            // that opens the folder again gets a description of its own and meets a conflict, so
            // one process can play both runs.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(fd >= 0);
            // Without LOCK_NB a folder locked already would hang the test instead of failing it.
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
            m_fds << fd;
            break;
        }
        case Hold::Link:
            // The target is an existing folder, so a check that follows links would accept it as a
            // usable scratch folder and work in the file system's root.
            QVERIFY(QFile::link(QDir::rootPath(), path));
            break;
        case Hold::PlainFile:
            writeBytes(path, "not a folder");
            break;
        }
    }

private:
    QList<int> m_fds;
};

} // namespace

// QFETCH and addColumn carry the value in a QVariant, which needs the type declared. The macro has
// to stand at global scope, after the enum and before the first use as a column.
Q_DECLARE_METATYPE(Hold)

class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveStoresNonEmptyFilesWithoutIndexes();
    void saveReplacesWithoutAsking();
    void saveOfEmptyDataFolderFails();
    void scratchNumberSkipsHeldFolders_data();
    void scratchNumberSkipsHeldFolders();
    void saveFailsWhenEveryScratchIsHeld();
    void leftoverScratchIsCleanedAndReused();
    void restoreArchiveExchangesFiles();
    void restoreArchiveRefusesBadArchives_data();
    void restoreArchiveRefusesBadArchives();
    void restoreArchiveWithoutScratchFolder();
    void replaceDataFolderKeepsWholePreviousFolder();
    void failedExchangeBringsPreviousDataBack_data();
    void failedExchangeBringsPreviousDataBack();
    void detachLeavesShortFilesAlone();
};

// The data folder mixes what must be packed with what must be left out. Taking the expected map
// and the snapshot of the live folder together shows that the changes are made to copies.
void TestBackup::saveStoresNonEmptyFilesWithoutIndexes()
{
    TempProgram prog;
    AppContext& ctx = prog.ctx();
    ctx.windowsFolder = prog.root() + "/wintemp";
    const QString data = ctx.dataFolder;
    writeBytes(data + "/Oameni.dbf", tableWithIndexFlag("record of Oameni"));
    // The index differs from its table in the case of both name and extension, and the next pair
    // has it the other way round. Leaving out indexes must therefore not depend on case.
    writeBytes(data + "/OAMENI.MDX", "index of Oameni");
    writeBytes(data + "/FACTURI.DBF", tableWithIndexFlag("record of Facturi"));
    writeBytes(data + "/Facturi.mdx", "index of Facturi");
    writeBytes(data + "/Empty.dbf", "");
    writeBytes(data + "/.hidden", "hidden but kept");
    writeBytes(data + "/Vodra.i", "[CONST]\nX=1\n");
    writeBytes(data + "/sub/inner.dbf", "subfolders are not entered");
    const auto before = snapshot(data);

    UiScope ui;
    const QString archive = prog.root() + "/a.vodra";
    QString error;
    QVERIFY2(SaveArchive(ctx, archive, &error), qPrintable(error));

    QByteArray oameni = tableWithIndexFlag("record of Oameni");
    // The index is not in the archive, so a table restored with the flag still set would ask for a
    // file that is missing.
    oameni[28] = 0;
    QByteArray facturi = tableWithIndexFlag("record of Facturi");
    facturi[28] = 0;
    // Absent here are both index files, the empty table and the subfolder. The names keep the case
    // they have on disk.
    const QMap<QString, QByteArray> expected{{".hidden", "hidden but kept"},
                                             {"FACTURI.DBF", facturi},
                                             {"Oameni.dbf", oameni},
                                             {"Vodra.i", "[CONST]\nX=1\n"}};
    QCOMPARE(unpack(archive), expected);
    QCOMPARE(snapshot(data), before); // the live tables and indexes are untouched
    // The scratch folder used for the copies must be gone once the save has succeeded.
    QVERIFY(QDir(ctx.windowsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(ui.messages().isEmpty());
    QStringList texts;
    for (const UiCall& c : ui.callsOf(UiCall::SetProgressText))
        texts << c.text;
    // The two stages are reported in this order, preparing before saving, and the progress window
    // is closed afterwards.
    QCOMPARE(texts, QStringList({"Pregatesc datele...", "Salvez datele..."}));
    QVERIFY(!ui.progressShown());
}

void TestBackup::saveReplacesWithoutAsking()
{
    TempProgram prog;
    AppContext& ctx = prog.ctx();
    ctx.windowsFolder = prog.root() + "/wintemp";
    writeBytes(ctx.dataFolder + "/A.dbf", "new data");
    const QString archive = prog.root() + "/a.vodra";
    writeBytes(archive, "an older archive");
    UiScope ui;
    QVERIFY(SaveArchive(ctx, archive));
    QVERIFY(ui.messages().isEmpty());
    // The map holds one entry with the new content, so the older file was replaced as a whole and
    // not added to.
    QCOMPARE(unpack(archive), (QMap<QString, QByteArray>{{"A.dbf", "new data"}}));
}

void TestBackup::saveOfEmptyDataFolderFails()
{
    TempProgram prog;
    AppContext& ctx = prog.ctx();
    ctx.windowsFolder = prog.root() + "/wintemp";
    // The folder does hold a file, but one of zero bytes. Such files are skipped, which leaves
    // nothing to save and counts as a failure.
    writeBytes(ctx.dataFolder + "/Empty.dbf", "");
    const QString archive = prog.root() + "/a.vodra";
    writeBytes(archive, "an older archive");
    UiScope ui;
    QVERIFY(!SaveArchive(ctx, archive));
    QCOMPARE(ui.messages().size(), 1);
    const UiCall m = ui.messages().first();
    QCOMPARE(m.title, QString("Salvare"));
    QCOMPARE(m.text, QString("Nu pot scrie pe harddisk!!"));
    QCOMPARE(m.messageKind, int(MsgError));
    // A failed save must not cost the user the older archive at the same path, so the target may
    // not be emptied or removed before there is something to put there.
    QCOMPARE(fileBytesOrMissing(archive), QByteArray("an older archive"));
}

void TestBackup::scratchNumberSkipsHeldFolders_data()
{
    QTest::addColumn<Hold>("how");
    QTest::newRow("in use by another run") << Hold::Locked;
    QTest::newRow("links") << Hold::Link;
    QTest::newRow("plain files") << Hold::PlainFile;
}

void TestBackup::scratchNumberSkipsHeldFolders()
{
    QFETCH(Hold, how);
    QTemporaryDir dir;
    Holder holder;
    // Numbers 0 to 98 are taken, which leaves 99, the last one the save rule allows.
    for (int n = 0; n < 99; ++n)
        holder.hold(dir.filePath("Zelvik" + QString::number(n)), how);
    const auto before = snapshot(dir.path());
    {
        // The inner block ends the life of both scratch folders before the checks below. Their
        // removal there is the work of the destructors, since nothing calls release().
        ScratchFolder s = ScratchFolder::takeSave(dir.path());
        QCOMPARE(s.path(), dir.filePath("Zelvik99"));
        holder.hold(dir.filePath("BkRst99"), how); // outside the restore rule's numbers
        // For the restore rule 0 to 48 are taken and 49 remains. It has half the range of the save
        // rule, 50 numbers against 100.
        for (int n = 0; n < 49; ++n)
            holder.hold(dir.filePath("BkRst" + QString::number(n)), how);
        ScratchFolder r = ScratchFolder::takeRestore(dir.path());
        QCOMPARE(r.path(), dir.filePath("BkRst49"));
    }
    // The held numbers keep what they had; the folders taken are gone again.
    auto after = snapshot(dir.path());
    // The BkRst holds were made after the first snapshot, so they and whatever lies inside them
    // are dropped before comparing. erase() returns the next element, which is why the loop
    // advances by hand.
    for (auto it = after.begin(); it != after.end();) {
        if (it.key().startsWith("BkRst"))
            it = after.erase(it);
        else
            ++it;
    }
    QCOMPARE(after, before);
    QVERIFY(!QFileInfo::exists(dir.filePath("Zelvik99")));
    // This needs a check of its own: a BkRst49 left behind would have been filtered out of the
    // comparison above.
    QVERIFY(!QFileInfo::exists(dir.filePath("BkRst49")));
}

void TestBackup::saveFailsWhenEveryScratchIsHeld()
{
    TempProgram prog;
    AppContext& ctx = prog.ctx();
    ctx.windowsFolder = prog.root() + "/wintemp";
    writeBytes(ctx.dataFolder + "/A.dbf", "data");
    Holder holder;
    // This takes the whole range, 0 to 99.
    for (int n = 0; n < 100; ++n)
        holder.hold(ctx.windowsFolder + "/Zelvik" + QString::number(n), Hold::Locked);
    UiScope ui;
    const QString archive = prog.root() + "/a.vodra";
    QVERIFY(!SaveArchive(ctx, archive));
    // The message is the same as for a data folder with nothing to save, so callers cannot tell
    // the two causes apart by the text.
    QCOMPARE(ui.messageTexts(), QStringList{"Nu pot scrie pe harddisk!!"});
    QVERIFY(!QFileInfo::exists(archive));
    QVERIFY(!ui.progressShown());
    // The search has to stop at 99 and not go on to a number outside the rule.
    QVERIFY(!QFileInfo::exists(ctx.windowsFolder + "/Zelvik100"));
}

void TestBackup::leftoverScratchIsCleanedAndReused()
{
    QTemporaryDir dir;
    // Nothing locks this folder, and that is what marks it as abandoned: compare the locked
    // folders above, which are skipped with their files intact.
    writeBytes(dir.filePath("Zelvik0/old.dbf"), "left by an interrupted run");
    writeBytes(dir.filePath("Zelvik0/deep/er.txt"), "x");
    ScratchFolder s = ScratchFolder::takeSave(dir.path());
    QCOMPARE(s.path(), dir.filePath("Zelvik0"));
    // The folder must be emptied, nested folders included, before it is handed out, or old tables
    // could mix with those of the new run.
    QVERIFY(snapshot(s.path()).isEmpty());
    // An explicit release reports whether the removal worked, and the folder must be gone at once,
    // while `s` is still in scope.
    QVERIFY(s.release());
    QVERIFY(!QFileInfo::exists(dir.filePath("Zelvik0")));
}

// The four tables cover the cases of an exchange: present on both sides, just in the data folder,
// empty and not in the archive, and empty but in the archive.
void TestBackup::restoreArchiveExchangesFiles()
{
    TempProgram prog;
    const AppContext& ctx = prog.ctx();
    const QString data = ctx.dataFolder;
    writeBytes(data + "/Oameni.dbf", "previous Oameni");
    writeBytes(data + "/Plati.dbf", "previous Plati, not in the archive");
    writeBytes(data + "/Zero.dbf", "");
    writeBytes(data + "/Chitante.dbf", "");
    writeBytes(data + "/sub/kept.txt", "subfolder stays");
    const QString bak = ctx.programFolder + "/DataBAK";
    // DataBAK holds the files of one restore. Those of an earlier one have to go, or a later
    // recovery would mix two states.
    writeBytes(bak + "/Earlier.dbf", "from an earlier restore");
    writeBytes(bak + "/older/keep.txt", "subfolders of DataBAK stay");

    const QString archive = prog.root() + "/in.vodra";
    writeBytes(archive, rawArchive({RawEntry::of("Oameni.dbf", "restored Oameni"),
                                    RawEntry::of("Chitante.dbf", "restored Chitante")}));
    UiScope ui;
    QVERIFY(RestoreArchive(ctx, archive));

    // Plati is gone although the archive has no such table: files with content move out whether or
    // not they are replaced, so restored and previous tables do not mix. The empty Zero stays, and
    // the empty Chitante is overwritten.
    QCOMPARE(snapshot(data), (QMap<QString, QByteArray>{{"Chitante.dbf", "restored Chitante"},
                                                        {"Oameni.dbf", "restored Oameni"},
                                                        {"Zero.dbf", ""},
                                                        {"sub/", "<dir>"},
                                                        {"sub/kept.txt", "subfolder stays"}}));
    // The previous Zero and Chitante are missing here because empty files are not set aside.
    // Earlier.dbf has been cleared away, while the subfolder remains.
    QCOMPARE(snapshot(bak), (QMap<QString, QByteArray>{{"Oameni.dbf", "previous Oameni"},
                                                       {"Plati.dbf", "previous Plati, not in the archive"},
                                                       {"older/", "<dir>"},
                                                       {"older/keep.txt", "subfolders of DataBAK stay"}}));
    QCOMPARE(ui.messages().size(), 1);
    QCOMPARE(ui.messages().first().title, QString("Informatie"));
    QCOMPARE(ui.messages().first().text,
             QString("Restaurare incheiata cu succes !\r\nVa rog sa porniti programul din nou !"));
    QCOMPARE(ui.callsOf(UiCall::SetProgressText).first().text, QString("Desfac baza de date..."));
    QVERIFY(!ui.progressShown());
    // A restore unpacks below tempFolder, whereas a save works below windowsFolder, so this is the
    // place to look for leftovers.
    QVERIFY(QDir(ctx.tempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestBackup::restoreArchiveRefusesBadArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    const QByteArray body = "restored content";
    QTest::newRow("no entry") << le32(0);
    // The stream is cut after 8 bytes. The second entry is intact but must not be restored alone.
    QTest::newRow("damaged first entry") << rawArchive(
        {{"Oameni.dbf", qint32(body.size()), zlibStream(body).left(8)}, RawEntry::of("B.dbf", body)});
    // The entry announces 16 bytes, the length of "restored content", but its stream unpacks to
    // the 5 bytes of "other". The first entry is good, so this row shows that no data is exchanged
    // before the last entry has been checked.
    QTest::newRow("damaged last entry") << rawArchive(
        {RawEntry::of("Oameni.dbf", body), {"B.dbf", qint32(body.size()), zlibStream("other")}});
    // One forbidden name refuses the whole archive; the harmless first entry must not be restored
    // either.
    QTest::newRow("parent folder in a name")
        << rawArchive({RawEntry::of("Oameni.dbf", body), RawEntry::of("../Data/Plati.dbf", body)});
    // The format is valid, but there is no content to restore. Accepting it would move the
    // previous tables out and put nothing in their place.
    QTest::newRow("only an empty file") << rawArchive({RawEntry::of("Oameni.dbf", "")});
    QTest::newRow("not an archive") << QByteArray("PK\x03\x04 a zip file");
}

void TestBackup::restoreArchiveRefusesBadArchives()
{
    QFETCH(QByteArray, archive);
    TempProgram prog;
    const AppContext& ctx = prog.ctx();
    writeBytes(ctx.dataFolder + "/Oameni.dbf", "previous Oameni");
    writeBytes(ctx.dataFolder + "/Plati.dbf", "previous Plati");
    const auto before = snapshot(prog.root());
    // The archive lies outside the program's root, so that writing it does not disturb the
    // snapshot just taken of that root.
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath("in.vodra");
    writeBytes(path, archive);
    UiScope ui;
    QVERIFY(!RestoreArchive(ctx, path));
    QCOMPARE(ui.messages().size(), 1);
    QCOMPARE(ui.messages().first().title, QString("Restaurare date"));
    QCOMPARE(ui.messages().first().text, QString("Restaurare esuata!"));
    QCOMPARE(ui.messages().first().messageKind, int(MsgError));
    QCOMPARE(snapshot(prog.root()), before); // no DataBAK, no scratch left, data as they were
    QVERIFY(!ui.progressShown());
}

void TestBackup::restoreArchiveWithoutScratchFolder()
{
    TempProgram prog;
    const AppContext& ctx = prog.ctx();
    writeBytes(ctx.dataFolder + "/Oameni.dbf", "previous Oameni");
    Holder holder;
    // All 50 numbers of the restore rule, 0 to 49, are blocked by plain files.
    for (int n = 0; n < 50; ++n)
        holder.hold(ctx.tempFolder + "/BkRst" + QString::number(n), Hold::PlainFile);
    const QString archive = prog.root() + "/in.vodra";
    writeBytes(archive, rawArchive({RawEntry::of("Oameni.dbf", "restored")}));
    UiScope ui;
    QVERIFY(!RestoreArchive(ctx, archive));
    QCOMPARE(ui.messages().size(), 1);
    // Title and text differ from those for a bad archive, because here the archive is fine and it
    // is the disk that gives no room to unpack.
    QCOMPARE(ui.messages().first().title, QString("Incarcare date"));
    QCOMPARE(ui.messages().first().text, QString("\rNu pot scrie pe harddisk!"));
    QCOMPARE(fileBytesOrMissing(ctx.dataFolder + "/Oameni.dbf"), QByteArray("previous Oameni"));
}

// Unlike RestoreArchive, this path sets the previous folder aside as a whole: empty files, hidden
// files and subfolders go to DataBAK too, and the new data folder holds just the files passed in.
void TestBackup::replaceDataFolderKeepsWholePreviousFolder()
{
    TempProgram prog;
    const AppContext& ctx = prog.ctx();
    const QString data = ctx.dataFolder;
    writeBytes(data + "/Oameni.dbf", "previous Oameni");
    writeBytes(data + "/Zero.dbf", "");
    writeBytes(data + "/.hidden", "h");
    writeBytes(data + "/sub/inner.txt", "inner");
    const auto previous = snapshot(data);
    writeBytes(ctx.programFolder + "/DataBAK/Earlier.dbf", "gone after the restore");
    QTemporaryDir scratch;
    writeBytes(scratch.filePath("Oameni.dbf"), "restored Oameni");
    writeBytes(scratch.filePath("Facturi.dbf"), "restored Facturi");

    // The caller names the files to bring in and has already unpacked them; no archive is read
    // here.
    const RestoreOutcome o =
        ReplaceDataFolder(ctx, {scratch.filePath("Facturi.dbf"), scratch.filePath("Oameni.dbf")});
    QVERIFY2(o.ok(), qPrintable(o.error));
    // Equality with the full snapshot also proves that Earlier.dbf is gone, so the old DataBAK was
    // replaced and not merged.
    QCOMPARE(snapshot(ctx.programFolder + "/DataBAK"), previous);
    QCOMPARE(snapshot(data), (QMap<QString, QByteArray>{{"Facturi.dbf", "restored Facturi"},
                                                        {"Oameni.dbf", "restored Oameni"}}));
}

void TestBackup::failedExchangeBringsPreviousDataBack_data()
{
    QTest::addColumn<bool>("wholeFolder");
    QTest::newRow("interactive restore") << true;
    QTest::newRow("RestoreArchive") << false;
}

void TestBackup::failedExchangeBringsPreviousDataBack()
{
    QFETCH(bool, wholeFolder);
    TempProgram prog;
    const AppContext& ctx = prog.ctx();
    const QString data = ctx.dataFolder;
    writeBytes(data + "/Oameni.dbf", "previous Oameni");
    writeBytes(data + "/Facturi.dbf", "previous Facturi");
    writeBytes(data + "/Zero.dbf", "");
    writeBytes(data + "/sub/inner.txt", "inner");
    const auto previous = snapshot(data);
    QTemporaryDir scratch;
    writeBytes(scratch.filePath("Oameni.dbf"), "restored Oameni");
    // Zero.dbf is empty in the data folder, and the file-by-file exchange does not set empty files
    // aside. Going back must still end with an empty Zero.dbf, not with the restored content or no
    // file at all.
    writeBytes(scratch.filePath("Zero.dbf"), "restored Zero");
    // The third file of the scratch folder vanished before it could be moved.
    const QStringList files{scratch.filePath("Oameni.dbf"), scratch.filePath("Zero.dbf"),
                            scratch.filePath("Vanished.dbf")};

    // Both ways of restoring get the same list and must meet the same promise after a failure.
    const RestoreOutcome o = wholeFolder ? ReplaceDataFolder(ctx, files) : ExchangeDataFiles(ctx, files);
    // DataKept tells the caller that the restore failed but the previous data is in place; the
    // snapshot below checks that this is true.
    QCOMPARE(o.status, RestoreStatus::DataKept);
    QVERIFY(o.error.contains("Vanished.dbf"));
    QCOMPARE(snapshot(data), previous);
    QVERIFY(restoreFailureText(o, ctx).startsWith("Restaurare esuata!\r"));
}

void TestBackup::detachLeavesShortFilesAlone()
{
    QTemporaryDir dir;
    // Four bytes end well before offset 28, so there is no flag to clear. The file must not be
    // lengthened by a write there, and its index must stay.
    writeBytes(dir.filePath("SHORT.DBF"), "tiny");
    writeBytes(dir.filePath("SHORT.mdx"), "index");
    DetachProductionIndex(dir.filePath("SHORT.DBF"));
    QCOMPARE(fileBytesOrMissing(dir.filePath("SHORT.DBF")), QByteArray("tiny"));
    QCOMPARE(fileBytesOrMissing(dir.filePath("SHORT.mdx")), QByteArray("index"));
    // Opening a file for writing can create it, so a missing table must be noticed before that.
    DetachProductionIndex(dir.filePath("MISSING.DBF"));
    QVERIFY(!QFileInfo::exists(dir.filePath("MISSING.DBF")));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
