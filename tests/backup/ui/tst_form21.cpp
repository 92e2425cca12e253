// The backup window: interactive save and restore driven through the recording dialogs.

#include "../ArchiveBuilder.h"
#include "../FolderSnapshot.h"
#include "TestSupport.h"
#include "backup/Archive.h"
#include "backup/ui/TForm21.h"
#include "common/RecordingUi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTest>

using namespace vodra;
using namespace vodra::backup;
using namespace vodra::test;

namespace {

struct Fixture
{
    TempProgram prog;
    UiScope ui;
    TForm21 form;
    int ended = 0;
    Fixture() : form(prog.ctx())
    {
        prog.ctx().windowsFolder = prog.root() + "/wintemp";
        QDir().mkpath(prog.ctx().windowsFolder);
        writeBytes(prog.ctx().dataFolder + "/Oameni.dbf", "current Oameni");
        writeBytes(prog.ctx().dataFolder + "/Zero.dbf", "");
        form.endProgram = [this] { ++ended; };
        form.show();
    }
    QString path(const QString& rel) const { return prog.root() + "/" + rel; }
};

} // namespace

class TestForm21 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowLayout();
    void saveToChosenFile();
    void saveOverExistingAsksFirst_data();
    void saveOverExistingAsksFirst();
    void saveCancelledDoesNothing();
    void saveOffersUploadWithRemoteClient();
    void restoreReplacesDataFolder();
    void restoreRefusals_data();
    void restoreRefusals();
};

void TestForm21::windowLayout()
{
    Fixture fx;
    QCOMPARE(fx.form.windowTitle(), QString("Salvare - Restaurare"));
    QCOMPARE(fx.form.BitBtn1->text(), QString("Salveaza baza de date"));
    QCOMPARE(fx.form.BitBtn2->text(), QString("Restaureaza baza de date"));
    QCOMPARE(fx.form.ServBut->text(), QString("Copie / Recupereaza date la Distanta"));
    QVERIFY(fx.form.BitBtn1->isVisible());
    QVERIFY(!fx.form.ServBut->isVisible()); // no remote client yet
    fx.form.setRemoteClient([](const QString&) {});
    QVERIFY(fx.form.ServBut->isVisible());
    QTest::keyClick(&fx.form, Qt::Key_Escape);
    QVERIFY(!fx.form.isVisible());
}

void TestForm21::saveToChosenFile()
{
    Fixture fx;
    fx.ui.queuePick(fx.path("copie")); // no extension typed
    QTest::mouseClick(fx.form.BitBtn1, Qt::LeftButton);
    const UiCall picker = fx.ui.callsOf(UiCall::SaveFileName).first();
    QCOMPARE(picker.title, QString("Unde salvam arhiva ?"));
    QCOMPARE(picker.filter, QString("Arhiva Vodra|*.vodra"));
    QCOMPARE(ListArchive(fx.path("copie.vodra")).entries, (QList<ArchiveEntry>{{"Oameni.dbf", 14}}));
    QCOMPARE(fx.ui.messages().size(), 1);
    QCOMPARE(fx.ui.messages().first().title, QString("Informatie"));
    QCOMPARE(fx.ui.messages().first().text, QString("\rSalvare incheiata cu succes !"));
    QVERIFY(!fx.form.isVisible());
}

void TestForm21::saveOverExistingAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("Da") << int(ResDa) << true;
    QTest::newRow("Nu") << int(ResNu) << false;
    QTest::newRow("Esc") << int(ResCancel) << false;
}

void TestForm21::saveOverExistingAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    Fixture fx;
    const QString target = fx.path("old.vodra");
    writeBytes(target, "previous archive");
    fx.ui.queuePick(target);
    fx.ui.queueReply(answer);
    fx.form.BitBtn1Click();
    const UiCall q = fx.ui.messages().first();
    QCOMPARE(q.title, QString("Atentionare"));
    QCOMPARE(q.text, "Vreti sa inlocuiti salvarea " + target + "?");
    QCOMPARE(q.messageKind, int(MsgWarning));
    QCOMPARE(q.buttons, BtnDa | BtnNu);
    if (replaced)
        QCOMPARE(ListArchive(target).entries.size(), 1);
    else
        QCOMPARE(fileBytesOrMissing(target), QByteArray("previous archive"));
    QCOMPARE(fx.form.isVisible(), !replaced);
}

void TestForm21::saveCancelledDoesNothing()
{
    Fixture fx;
    fx.form.BitBtn1Click(); // no pick queued: the dialog is cancelled
    QVERIFY(fx.ui.messages().isEmpty());
    QVERIFY(fx.ui.callsOf(UiCall::BeginProgress).isEmpty());
    QVERIFY(fx.form.isVisible());
}

void TestForm21::saveOffersUploadWithRemoteClient()
{
    Fixture fx;
    QStringList opened;
    fx.form.setRemoteClient([&opened](const QString& p) { opened << p; });
    fx.ui.queuePick(fx.path("up.vodra"));
    fx.ui.queueReplies({ResOk, ResDa});
    fx.form.BitBtn1Click();
    QCOMPARE(fx.ui.messageTexts(), QStringList({"\rSalvare incheiata cu succes !",
                                                "\rDoriti sa transmiteti salvarea si pe Server?"}));
    QCOMPARE(opened, QStringList{fx.path("up.vodra")});

    fx.form.ServButClick();
    QCOMPARE(opened, QStringList({fx.path("up.vodra"), QString()}));
}

void TestForm21::restoreReplacesDataFolder()
{
    Fixture fx;
    const AppContext& ctx = fx.prog.ctx();
    writeBytes(ctx.dataFolder + "/sub/inner.txt", "inner");
    writeBytes(ctx.programFolder + "/DataBAK/Earlier.dbf", "an earlier DataBAK");
    const auto previous = snapshot(ctx.dataFolder);
    const QString archive = fx.path("saved.vodra");
    writeBytes(archive, rawArchive({RawEntry::of("Oameni.dbf", "saved Oameni"),
                                    RawEntry::of("Plati.dbf", "saved Plati")}));
    fx.ui.queuePick(archive);
    fx.form.BitBtn2Click();

    const UiCall picker = fx.ui.callsOf(UiCall::OpenFileName).first();
    QCOMPARE(picker.title, QString("Indicati salvarea precedenta Vodra."));
    QCOMPARE(picker.filter, QString("Arhiva Vodra|*.vodra"));
    QCOMPARE(snapshot(ctx.dataFolder),
             (QMap<QString, QByteArray>{{"Oameni.dbf", "saved Oameni"}, {"Plati.dbf", "saved Plati"}}));
    QCOMPARE(snapshot(ctx.programFolder + "/DataBAK"), previous);
    QCOMPARE(fx.ui.messages().size(), 1);
    QCOMPARE(fx.ui.messages().first().title, QString("Informatie"));
    QCOMPARE(fx.ui.messages().first().text,
             QString("Restaurare incheiata cu succes !\r\nVa rog sa porniti programul din nou !"));
    QCOMPARE(fx.ended, 1);
    QVERIFY(QDir(ctx.windowsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(fx.form.scratchFolder().isEmpty());
}

void TestForm21::restoreRefusals_data()
{
    QTest::addColumn<QByteArray>("archive"); // "<none>": the chosen file does not exist
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // "<path>" stands for the chosen file

    QTest::newRow("missing file") << QByteArray("<none>") << "Eroare"
                                  << "Salvarea <path> nu exista !";
    QTest::newRow("empty archive") << le32(0) << "Restaurare date"
                                   << "Restaurare esuata!";
    QTest::newRow("damaged first entry")
        << rawArchive({{"Oameni.dbf", 5, zlibStream("abcdx").left(4)}, RawEntry::of("B.dbf", "b")})
        << "Restaurare date"
        << "Restaurare esuata!";
    QTest::newRow("drive in a name") << rawArchive({RawEntry::of("C:Oameni.dbf", "x")}) << "Restaurare date"
                                     << "Restaurare esuata!";
}

void TestForm21::restoreRefusals()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Fixture fx;
    const auto before = snapshot(fx.prog.root());
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath("chosen.vodra");
    if (archive != "<none>")
        writeBytes(path, archive);
    fx.ui.queuePick(path);
    fx.form.BitBtn2Click();
    QCOMPARE(fx.ui.messages().size(), 1);
    QCOMPARE(fx.ui.messages().first().title, title);
    QCOMPARE(fx.ui.messages().first().text, text.replace("<path>", path));
    QCOMPARE(snapshot(fx.prog.root()), before);
    QCOMPARE(fx.ended, 0);
    QVERIFY(fx.form.isVisible());
}

QTEST_MAIN(TestForm21)
#include "tst_form21.moc"
