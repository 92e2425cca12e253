// The automatic backup when the program closes.

#include "TestSupport.h"
#include "backup/Archive.h"
#include "backup/AutoBackup.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::backup;
using namespace vodra::test;

namespace {

// Hidden entries and subfolders are listed too, so a probe file or scratch folder left behind
// breaks the exact comparisons. A missing folder also gives an empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Fixture
{
    TempProgram prog;
    RecordingUi ui;
    QString backups;
    Fixture()
    {
        // Scratch work of the save is kept inside the test's own root, which belongs to this
        // fixture.
        prog.ctx().windowsFolder = prog.root() + "/wintemp";
        backups = prog.root() + "/Salvari_Vodra";
        QDir().mkpath(backups);
        writeBytes(prog.ctx().dataFolder + "/Oameni.dbf", "the day's data");
        Ui::setInstance(&ui);
        // The archive names come from this date: 5 March 2024 gives "05.03.2024_" and then a
        // running number from 0.
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(17, 30)));
    }
    ~Fixture()
    {
        // The UI pointer and the clock are global. This body runs before the members are
        // destroyed, so the pointer is dropped while `ui` still exists.
        Ui::setInstance(nullptr);
        Clock::setFixed(QDateTime());
    }
};

const QString kQuestion = "\rDoriti sa facem o copie la datele de azi?";

} // namespace

class TestAutoBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsWithoutAsking_data();
    void endsWithoutAsking();
    void answerNuEndsWithoutBackup();
    void twoBackupsOnOneDay();
    void failedBackupKeepsProgramOpen();
    void existingTestFileIsKept();
    void serverQuestionOnlyWithRemoteClient();
};

// In the network row the backup folder itself is usable, so the moved data folder is what has to
// prevent the question.
void TestAutoBackup::endsWithoutAsking_data()
{
    QTest::addColumn<QString>("folderValue"); // "<backups>" stands for the writable folder
    QTest::addColumn<bool>("network");

    QTest::newRow("switched off") << "-" << false;
    QTest::newRow("never chosen") << "" << false;
    QTest::newRow("network work") << "<backups>" << true;
    QTest::newRow("folder missing") << "<backups>/gone" << false;
    QTest::newRow("a file, not a folder") << "<backups>/file.txt" << false;
}

void TestAutoBackup::endsWithoutAsking()
{
    QFETCH(QString, folderValue);
    QFETCH(bool, network);
    Fixture fx;
    // This file is the target of the last row and a witness in the others: the folder must hold
    // exactly it at the end, with no archive and no probe file added.
    writeBytes(fx.backups + "/file.txt", "x");
    if (network)
        fx.prog.ctx().dataFolder = fx.prog.root() + "/share";
    // "-" and "" hold no placeholder and pass through unchanged; "<backups>/gone" becomes a path
    // below the real folder that nothing creates.
    const QString folder = folderValue.replace("<backups>", fx.backups);
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), folder), AutoBackupOutcome::EndProgram);
    QVERIFY(fx.ui.calls().isEmpty());
    QCOMPARE(entriesOf(fx.backups), QStringList{"file.txt"});
}

void TestAutoBackup::answerNuEndsWithoutBackup()
{
    Fixture fx;
    fx.ui.queueReply(ResNu);
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), fx.backups), AutoBackupOutcome::EndProgram);
    QCOMPARE(fx.ui.messages().size(), 1);
    const UiCall q = fx.ui.messages().first();
    QCOMPARE(q.title, QString("Salvare Automata"));
    QCOMPARE(q.text, kQuestion);
    QCOMPARE(q.messageKind, int(MsgConfirm));
    QCOMPARE(q.buttons, BtnDa | BtnNu);
    QVERIFY(entriesOf(fx.backups).isEmpty()); // the probe file is gone too
}

void TestAutoBackup::twoBackupsOnOneDay()
{
    Fixture fx;
    fx.ui.queueReplies({ResDa, ResDa});
    // A trailing slash is given here and none in the second call. Both must reach the same folder,
    // or the second archive would not get number 1.
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), fx.backups + "/"), AutoBackupOutcome::EndProgram);
    writeBytes(fx.prog.ctx().dataFolder + "/Facturi.dbf", "later that day");
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), fx.backups), AutoBackupOutcome::EndProgram);
    QCOMPARE(entriesOf(fx.backups), QStringList({"05.03.2024_0.vodra", "05.03.2024_1.vodra"}));
    // The number in an entry is the file's own length: "the day's data" has 14 bytes.
    QCOMPARE(ListArchive(fx.backups + "/05.03.2024_0.vodra").entries,
             (QList<ArchiveEntry>{{"Oameni.dbf", 14}}));
    // The second archive is complete, not just what changed since the first. Facturi comes before
    // Oameni although it was written later.
    QCOMPARE(ListArchive(fx.backups + "/05.03.2024_1.vodra").entries,
             (QList<ArchiveEntry>{{"Facturi.dbf", 14}, {"Oameni.dbf", 14}}));
    QCOMPARE(fx.ui.messageTexts(), QStringList({kQuestion, kQuestion}));
}

void TestAutoBackup::failedBackupKeepsProgramOpen()
{
    Fixture fx;
    QFile::remove(fx.prog.ctx().dataFolder + "/Oameni.dbf"); // nothing to save
    fx.ui.queueReply(ResDa);
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), fx.backups), AutoBackupOutcome::StayOpen);
    // The save reports its own failure first, then the closing step adds its message; the program
    // stays open after both.
    QCOMPARE(fx.ui.messageTexts(),
             QStringList({kQuestion, "Nu pot scrie pe harddisk!!", "\rEroare la salvare!"}));
    const UiCall err = fx.ui.messages().last();
    QCOMPARE(err.title, QString("Salvare automata"));
    QCOMPARE(err.messageKind, int(MsgError));
    QVERIFY(entriesOf(fx.backups).isEmpty());
}

void TestAutoBackup::existingTestFileIsKept()
{
    Fixture fx;
    writeBytes(fx.backups + "/Test.txt", "the operator's own notes");
    fx.ui.queueReply(ResDa);
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), fx.backups), AutoBackupOutcome::EndProgram);
    // The name alone would not prove that the file survived, since a probe could have rewritten
    // it, so the bytes are compared as well.
    QCOMPARE(entriesOf(fx.backups), QStringList({"05.03.2024_0.vodra", "Test.txt"}));
    QFile f(fx.backups + "/Test.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("the operator's own notes"));
}

void TestAutoBackup::serverQuestionOnlyWithRemoteClient()
{
    Fixture fx;
    QStringList sent;
    // The second reply answers the server question. The other tests pass no callback and must see
    // the first question alone.
    fx.ui.queueReplies({ResDa, ResDa});
    QCOMPARE(AutoBackupAtClose(fx.prog.ctx(), fx.backups, [&sent](const QString& p) { sent << p; }),
             AutoBackupOutcome::EndProgram);
    QCOMPARE(fx.ui.messageTexts(),
             QStringList({kQuestion, "\rDoriti sa transmiteti salvarea si pe Server?"}));
    QCOMPARE(fx.ui.messages().last().title, QString("Copie la Distanta"));
    // The callback gets the finished archive's full path, exactly once.
    QCOMPARE(sent, QStringList{fx.backups + "/05.03.2024_0.vodra"});
}

// The guiless main creates a core application without a window system, which is enough because the
// UI is a recorder.
QTEST_GUILESS_MAIN(TestAutoBackup)
#include "tst_autobackup.moc"
