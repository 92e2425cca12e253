/*
 * Checks how the administration settings are loaded, saved and upgraded, how the guards judge
 * them, and how the network, backup and e-invoice folders are chosen or removed. A typical test
 * writes a small settings file into a TempProgram, lets load fill an AppSettings, runs one step
 * and then compares the object, the stored values and the recorded messages. Storage has more than
 * one place: most values are in settings files, the backup folder is in MachineStore. Loading can
 * itself write, so tests check what it left behind. Replies and folder picks have to be queued
 * before the step that asks for them.
 */
#include "admin/AppSettings.h"
#include "admin/Folders.h"
#include "admin/Guards.h"
#include "common/MachineStore.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::admin;
using namespace vodra::test;
using billing::SewageMode;
using billing::TariffModel;

namespace {

// The last digit is the check digit of a Romanian fiscal code: the digits 1 to 7 with the weights
// 3 2 1 7 5 3 2 add up to 95, and 950 modulo 11 is 4. Changing the final 4 to 5, as saveChecks
// does, therefore makes the code invalid.
const QString kValidCode = "12345674";

// Goes through ReadSetting and not through an AppSettings object, so a test sees what was stored
// and not what is in memory. Whether the key has a line at all is a question for hasKey.
QString constKey(const AppContext& ctx, const QString& key)
{
    return ReadSetting(ctx, "CONST", key);
}

// Looks at the raw lines of the settings file, without regard to sections or letter case. The "="
// and the match at the start of the line keep similar keys apart: "PRETUA" does not match
// "PRETUAJ=3", and "TVA" does not match "CUTVA=DA". A file that cannot be opened counts as having
// no key.
bool hasKey(const AppContext& ctx, const QString& key)
{
    QFile f(settingsFilePath(ctx.dataFolder));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Trimming also drops the carriage return that is left when a file with Windows line ends
        // is split at the line feed.
        if (line.trimmed().toUpper().startsWith(key.toUpper().toLatin1() + "="))
            return true;
    }
    return false;
}

// The settings of a complete utility identity, as a window would hand them over.
AppSettings complete()
{
    // Passes every check of SaveSettings as it stands, so a test that spoils one field knows which
    // check must answer. Fields not set here keep the defaults of AppSettings; that is where the
    // ZIPEN value 30 expected after a save comes from.
    AppSettings s;
    s.DENUMSOC = "Serviciul Apa Comuna";
    s.CODFISC = kValidCode;
    s.LOCALIT = "Comuna";
    s.ADRESA = "Str. Principala 1";
    s.JUDET = "CLUJ";
    s.PRETUA = 4.5;
    s.tariffModel = TariffModel::Fix;
    return s;
}

// A loaded value as text, for the table of load cases.
QString shown(const AppSettings& s, const QString& name)
{
    // Amounts go through FormatAmount, so a table row can expect "3.5" for a file that says
    // 3.50000.
    if (name == "PRETUA")
        return FormatAmount(s.PRETUA);
    if (name == "PRETUAJ")
        return FormatAmount(s.PRETUAJ);
    if (name == "PRETUC")
        return FormatAmount(s.PRETUC);
    if (name == "ABVAL")
        return FormatAmount(s.ABVAL);
    if (name == "PRAG1")
        return FormatAmount(s.PRAG1);
    if (name == "ZIPEN")
        return QString::number(s.ZIPEN);
    if (name == "PROCVAL")
        return QString::number(s.PROCVAL);
    if (name == "PENPROC")
        return FormatPlain(s.PENPROC);
    if (name == "PENPE")
        return QString::number(s.PENPE);
    if (name == "TVA")
        return s.TVA;
    if (name == "VatRate")
        return QString::number(s.VatRate());
    if (name == "JUDET")
        return s.JUDET;
    if (name == "DENUMIRE_APA")
        return s.DENUMIRE_APA;
    if (name == "model")
        return s.MODTARIFAPA();
    if (name == "sewage")
        return QString::number(int(s.sewageMode));
    if (name == "PENAL")
        return s.PENAL ? "on" : "off";
    // No row expects this text, so a mistyped name in the table fails the test instead of passing
    // unnoticed.
    return "?";
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    RecordingUi ui;

private Q_SLOTS:
    void init()
    {
        ui.clear();
        Ui::setInstance(&ui);
        // An empty list of volumes keeps load from looking at the drives of the machine that runs
        // the tests and from creating a backup folder there. A test that wants a volume sets its
        // own provider.
        AppSettings::setBackupVolumeProvider([] { return QStringList(); });
    }
    void cleanup()
    {
        Ui::setInstance(nullptr);
        // The provider is static and would otherwise carry over into later tests.
        AppSettings::setBackupVolumeProvider({});
    }

    void loadWithoutSectionConst()
    {
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        // The file exists and has another section, so this is the case of an older or foreign file
        // and not of a missing one; the INDEX value must survive the writes made by load.
        writeBytes(settingsFilePath(ctx.dataFolder), "[INDEX]\r\nIDOM=5\r\n");
        AppSettings s;
        s.load(ctx);

        QCOMPARE(s.tariffModel, TariffModel::None);
        QCOMPARE(s.sewageMode, SewageMode::PerMc);
        QCOMPARE(s.PRETUA, 0.0);
        QCOMPARE(s.PRETUAJ, 0.0);
        QCOMPARE(s.ZIPEN, 30);
        QCOMPARE(s.PENPROC, 1.0);
        QCOMPARE(s.PENPE, 0);
        QCOMPARE(s.PROCVAL, 100);
        QCOMPARE(s.TVA, QString("9"));
        // The rate is 0 although TVA holds "9": TVA is the choice in the list, and VatRate counts
        // it only when CUTVA is on.
        QCOMPARE(s.VatRate(), 0);
        QCOMPARE(s.DENUMIRE_APA, QString("Taxa apa potabila"));
        QCOMPARE(s.DENUMIRE_CANAL, QString("Taxa canal"));
        QCOMPARE(s.ABONAMENTNUME, QString("Abonament lunar"));
        QCOMPARE(s.JUDET, QString());
        QCOMPARE(s.CALEXML, QString("-"));
        QCOMPARE(s.CALESALVARI, QString("-"));
        QCOMPARE(NetworkFolderLabel(s), QString("-"));

        // Written back at load; nothing else.
        QCOMPARE(constKey(ctx, "CANALMC"), QString("DA"));
        QCOMPARE(constKey(ctx, "PRETUAJ"), QString("0"));
        QCOMPARE(constKey(ctx, "ABONAMENTNUME"), QString("Abonament lunar"));
        QVERIFY(!hasKey(ctx, "MODTARIFAPA"));
        QVERIFY(!hasKey(ctx, "CUTVA"));
        QVERIFY(!hasKey(ctx, "CANALFIX"));
        QCOMPARE(ReadSetting(ctx, "INDEX", "IDOM"), QString("5"));
        // The object shows "-", yet nothing is stored. The difference matters: a stored "-" means
        // switched off and would keep load from picking a folder later, when a volume is there.
        QVERIFY(MachineStore::read("CALESALVARI").isEmpty());
    }

    // Each row gives the lines below [CONST], the name that shown understands and the text
    // expected from it. Malformed input must end in a default or an empty value, not in an error.
    void loadReadsEachKey_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma decimal reads 0") << "PRETUA=3,5"
                                               << "PRETUA"
                                               << "0";
        QTest::newRow("amount normalised") << "PRETUA=3.50000"
                                           << "PRETUA"
                                           << "3.5";
        // Rounded to four decimals: 1.23456 becomes 1.2346. The same rounding appears for PRETUA
        // when it is saved.
        QTest::newRow("amount to four decimals") << "PRETUC=1.23456"
                                                 << "PRETUC"
                                                 << "1.2346";
        QTest::newRow("leading point") << "ABVAL=.5"
                                       << "ABVAL"
                                       << "0.5";
        QTest::newRow("exponent is not an amount") << "PRETUA=1e3"
                                                   << "PRETUA"
                                                   << "0";
        // A zero PRETUAJ means that there is no separate price, so the value of PRETUA is taken
        // over; the next row shows that a price other than zero is kept.
        QTest::newRow("PRETUAJ 0 takes PRETUA") << "PRETUA=2.5\nPRETUAJ=0"
                                                << "PRETUAJ"
                                                << "2.5";
        QTest::newRow("PRETUAJ kept") << "PRETUA=2.5\nPRETUAJ=3"
                                      << "PRETUAJ"
                                      << "3";
        QTest::newRow("tier value") << "PRAG1=5.50"
                                    << "PRAG1"
                                    << "5.5";
        QTest::newRow("ZIPEN malformed") << "ZIPEN=abc"
                                         << "ZIPEN"
                                         << "30";
        QTest::newRow("ZIPEN") << "ZIPEN=15"
                               << "ZIPEN"
                               << "15";
        QTest::newRow("PROCVAL malformed") << "PROCVAL=x"
                                           << "PROCVAL"
                                           << "100";
        QTest::newRow("PROCVAL") << "PROCVAL=50"
                                 << "PROCVAL"
                                 << "50";
        QTest::newRow("PENPROC") << "PENPROC=0.1"
                                 << "PENPROC"
                                 << "0.1";
        QTest::newRow("PENPE day") << "PENPE=1"
                                   << "PENPE"
                                   << "1";
        // The value 1 is kept and 2 falls back to 0, so an unknown choice does not reach the
        // calculations as a number of its own.
        QTest::newRow("PENPE other") << "PENPE=2"
                                     << "PENPE"
                                     << "0";
        // Flags are compared exactly: "da" in small letters is off, unlike the county below, which
        // is found in any case.
        QTest::newRow("flag needs DA") << "PENAL=da"
                                       << "PENAL"
                                       << "off";
        QTest::newRow("flag DA") << "PENAL=DA"
                                 << "PENAL"
                                 << "on";
        QTest::newRow("VAT 19") << "CUTVA=DA\nTVA=19"
                                << "VatRate"
                                << "19";
        QTest::newRow("VAT off") << "CUTVA=NU\nTVA=19"
                                 << "VatRate"
                                 << "0";
        QTest::newRow("VAT list keeps 19 while off") << "CUTVA=NU\nTVA=19"
                                                     << "TVA"
                                                     << "19";
        QTest::newRow("VAT 21") << "CUTVA=DA\nTVA=21"
                                << "VatRate"
                                << "21";
        QTest::newRow("VAT 11") << "CUTVA=DA\nTVA=11"
                                << "VatRate"
                                << "11";
        // A rate missing from the list leaves the choice empty, but VatRate still gives 9 while
        // CUTVA is on, as the following row shows. Code that needs to know whether a rate was
        // chosen must look at TVA, not at VatRate.
        QTest::newRow("VAT rate not in the list") << "CUTVA=DA\nTVA=24"
                                                  << "TVA"
                                                  << "";
        QTest::newRow("VAT rate not a number counts 9") << "CUTVA=DA\nTVA=24"
                                                        << "VatRate"
                                                        << "9";
        // The search ignores case and the result takes the spelling of the list, so "cluj" comes
        // back as "CLUJ". A text that is not in the list becomes empty, which a later save reports
        // as a missing county.
        QTest::newRow("county by its text") << "JUDET=cluj"
                                            << "JUDET"
                                            << "CLUJ";
        QTest::newRow("unknown county") << "JUDET=ATLANTIDA"
                                        << "JUDET"
                                        << "";
        // Blanks alone count as no name, so the default is used and a claim is not left without a
        // title.
        QTest::newRow("blank claim name") << "DENUMIRE_APA=   "
                                          << "DENUMIRE_APA"
                                          << "Taxa apa potabila";
        QTest::newRow("claim name") << "DENUMIRE_APA=Apa"
                                    << "DENUMIRE_APA"
                                    << "Apa";
        QTest::newRow("model") << "MODTARIFAPA=VARIABIL"
                               << "model"
                               << "VARIABIL";
        QTest::newRow("unknown model") << "MODTARIFAPA=ALTUL"
                                       << "model"
                                       << "";
        QTest::newRow("sewage fixed") << "CANALFIX=DA\nCANALMC=NU"
                                      << "sewage" << QString::number(int(SewageMode::Fixed));
        // Two modes are on in the file, and the one given second, Percent, wins over PerMc. A save
        // leaves a single DA among the four keys, so this state does not last.
        QTest::newRow("sewage, last of several") << "CANALMC=DA\nCANALPROC=DA"
                                                 << "sewage" << QString::number(int(SewageMode::Percent));
    }
    void loadReadsEachKey()
    {
        QFETCH(QString, lines);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        // These files use bare line feeds while the test above uses Windows line ends; load has to
        // read both.
        writeBytes(settingsFilePath(ctx.dataFolder), ("[CONST]\n" + lines + "\n").toLatin1());
        AppSettings s;
        s.load(ctx);
        QCOMPARE(shown(s, name), expected);
    }

    void loadWritesBackOnlyWhatItMust()
    {
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        writeBytes(settingsFilePath(ctx.dataFolder),
                   "[CONST]\nPRETUA=2.5\nPRETUAJ=0\nCANALPERS=DA\nABONAMENTNUME=Abon\nPRAG1=5.50\n");
        AppSettings s;
        s.load(ctx);
        QCOMPARE(constKey(ctx, "PRETUAJ"), QString("2.5"));
        // One of the sewage keys is already DA, so the default CANALMC is not added. In a file
        // without any of them it would be.
        QVERIFY(!hasKey(ctx, "CANALMC"));
        QCOMPARE(constKey(ctx, "ABONAMENTNUME"), QString("Abon"));
        // Tier values are shown as the file holds them.
        QCOMPARE(s.storedText("PRAG1"), QString("5.50"));
        QCOMPARE(s.PRAG1, 5.5);
    }

    void loadPicksTheBackupFolder()
    {
        test::TempProgram program;
        // This path is not created, so load must pass over it and go on to the second entry of the
        // list.
        const QString missing = program.root() + "/no-such-volume";
        const QString volume = program.root() + "/volume";
        QDir().mkpath(volume);
        // The strings are captured by value because the provider stays set until cleanup, when the
        // local variables of this test are gone.
        AppSettings::setBackupVolumeProvider([=] { return QStringList{missing, volume}; });
        AppSettings s;
        s.load(program.ctx());
        QCOMPARE(s.CALESALVARI, volume + "/Salvari_Vodra");
        // Picking includes creating the subfolder and storing its path, so the next start finds
        // the same folder without searching.
        QVERIFY(QDir(volume + "/Salvari_Vodra").exists());
        QCOMPARE(MachineStore::read("CALESALVARI"), s.CALESALVARI);

        // A folder set (or switched off) is never replaced.
        MachineStore::write("CALESALVARI", "-");
        // The same object is loaded again although it still holds the earlier path; the stored "-"
        // has to replace it, and the volume that is still on offer must not be picked.
        s.load(program.ctx());
        QCOMPARE(s.CALESALVARI, QString("-"));
    }

    // The last column shows how checks and writes alternate in SaveSettings: name checked and
    // written, fiscal code checked, then locality, address and county checked and written in turn,
    // and the code itself written after the county. The requirement of RO and the VAT rate follow.
    // A failure stops the save there and keeps what was written before, so moving a check changes
    // these lists.
    void saveChecks_data()
    {
        QTest::addColumn<QString>("field"); // emptied or broken in the complete identity
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("vat");
        QTest::addColumn<QString>("problemField");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("written"); // keys of the identity that were saved
        // Three blanks count as empty, since names are trimmed before the check.
        QTest::newRow("no name") << "DENUMSOC"
                                 << "   " << false << "DENUMSOC"
                                 << "Nu ati scris denumirea Unitatii!" << PageDateFacturare << QStringList();
        QTest::newRow("bad fiscal code")
            << "CODFISC"
            << "12345675" << false << "CODFISC"
            << "Cod fiscal incorect!" << PageDateFacturare << QStringList{"DENUMSOC"};
        // The digits are right and the prefix is allowed, but the letter at the end still makes
        // the code invalid.
        QTest::newRow("letters in fiscal code")
            << "CODFISC"
            << "RO12345674A" << false << "CODFISC"
            << "Cod fiscal incorect!" << PageDateFacturare << QStringList{"DENUMSOC"};
        QTest::newRow("no locality") << "LOCALIT"
                                     << "" << false << "LOCALIT"
                                     << "Nu ati scris Localitatea!" << PageDateFacturare
                                     << QStringList{"DENUMSOC"};
        QTest::newRow("no address") << "ADRESA"
                                    << " " << false << "ADRESA"
                                    << "Nu ati scris Adresa!" << PageDateFacturare
                                    << QStringList{"DENUMSOC", "LOCALIT"};
        QTest::newRow("no county") << "JUDET"
                                   << "" << false << "JUDET"
                                   << "Nu ati ales Judetul!" << PageDateFacturare
                                   << QStringList{"DENUMSOC", "LOCALIT", "ADRESA"};
        // Without its prefix the code is valid and has already been written when the VAT check
        // refuses it, which is why CODFISC is in the list of saved keys.
        QTest::newRow("VAT without RO") << "CODFISC" << kValidCode << true << "CODFISC"
                                        << "Codul fiscal trebuie sa inceapa cu RO!" << PageDateFacturare
                                        << QStringList{"DENUMSOC", "LOCALIT", "ADRESA", "JUDET", "CODFISC"};
        // The one row that points to PageSetari, because the rate is chosen on a different page
        // from the identity.
        QTest::newRow("VAT without rate") << "TVA"
                                          << "" << true << "TVA"
                                          << "Alegeti valoare TVA!" << PageSetari
                                          << QStringList{"DENUMSOC", "LOCALIT", "ADRESA", "JUDET", "CODFISC"};
    }
    void saveChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, vat);
        QFETCH(QString, problemField);
        QFETCH(QString, text);
        QFETCH(QString, page);
        QFETCH(QStringList, written);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        // The VAT values on file differ from those about to be saved, so an early write would show
        // in the last two comparisons.
        writeBytes(settingsFilePath(ctx.dataFolder), "[CONST]\nCUTVA=NU\nTVA=9\n");

        AppSettings s = complete();
        s.CUTVA = vat;
        s.TVA = "19";
        // With VAT on, the code gets its prefix first so that only the field named by the row is
        // wrong. The row "VAT without RO" then puts the bare code back in the lines below.
        if (vat)
            s.CODFISC = "RO" + kValidCode;
        if (field == "DENUMSOC")
            s.DENUMSOC = value;
        else if (field == "CODFISC")
            s.CODFISC = value;
        else if (field == "LOCALIT")
            s.LOCALIT = value;
        else if (field == "ADRESA")
            s.ADRESA = value;
        else if (field == "JUDET")
            s.JUDET = value;
        else if (field == "TVA")
            s.TVA = value;

        const std::optional<SaveProblem> p = SaveSettings(ctx, s);
        // QVERIFY leaves the function when it fails, so the optional is not read below when it is
        // empty.
        QVERIFY(p.has_value());
        QCOMPARE(p->field, problemField);
        QCOMPARE(p->text, text);
        QCOMPARE(p->page, page);

        // The tariff keys come before the checks and stay saved.
        QCOMPARE(constKey(ctx, "PRETUA"), QString("4.5"));
        QCOMPARE(constKey(ctx, "MODTARIFAPA"), QString("FIX"));
        QCOMPARE(constKey(ctx, "ZIPEN"), QString("30"));
        // Checked in both directions: keys in the list must be there and the others must be
        // missing. The starting file has none of them, so a line found here comes from this save.
        for (const QString key : {"DENUMSOC", "LOCALIT", "ADRESA", "JUDET", "CODFISC"})
            QCOMPARE(hasKey(ctx, key), written.contains(key));
        // VAT is written last, so it keeps its old value.
        QCOMPARE(constKey(ctx, "CUTVA"), QString("NU"));
        QCOMPARE(constKey(ctx, "TVA"), QString("9"));
    }

    // Follows one full save from untidy input to the file and back. Blanks are trimmed and inner
    // runs reduced to one, "RO 12345674" loses its space, PRETUA 3.14159 is rounded to 3.1416,
    // while ABVAL keeps all the digits of 2.123456.
    void saveWritesAndNormalises()
    {
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        AppSettings s = complete();
        s.DENUMSOC = "  Serviciul   Apa  ";
        s.LOCALIT = " Satu  Mare ";
        s.CODFISC = "RO " + kValidCode;
        s.CUTVA = true;
        s.TVA = "19";
        s.PRETUA = 3.14159;
        s.PENPROC = 0.05;
        s.ABVAL = 2.123456;
        s.PRAG3 = 12.5;
        s.sewageMode = SewageMode::None;
        s.PENAL = true;
        s.ZIPEN = 12;

        QVERIFY(!SaveSettings(ctx, s).has_value());
        // SaveSettings changes the object it is given, so after a save a window can show the same
        // tidied values that the file holds.
        QCOMPARE(s.DENUMSOC, QString("Serviciul Apa"));
        QCOMPARE(s.LOCALIT, QString("Satu Mare"));
        QCOMPARE(s.CODFISC, "RO" + kValidCode);
        // A save needs some mode, and None turns into Fixed, in the object as well as in the file.
        // UpgradeSewageMode decides differently and takes PerMc when no fixed price is set.
        QCOMPARE(s.sewageMode, SewageMode::Fixed);
        // The stored text follows the save, so the tier fields do not go on showing what an
        // earlier load found.
        QCOMPARE(s.storedText("PRAG3"), QString("12.5"));

        // All four sewage keys are listed because the save must write NU for the modes that are
        // off; a DA left from before would otherwise compete with the new one at the next load.
        const QList<QPair<QString, QString>> expected = {{"DENUMSOC", "Serviciul Apa"},
                                                         {"LOCALIT", "Satu Mare"},
                                                         {"CODFISC", "RO" + kValidCode},
                                                         {"CUTVA", "DA"},
                                                         {"TVA", "19"},
                                                         {"PRETUA", "3.1416"},
                                                         {"PENPROC", "0.05"},
                                                         {"ABVAL", "2.123456"},
                                                         {"PRAG3", "12.5"},
                                                         {"CANALFIX", "DA"},
                                                         {"CANALMC", "NU"},
                                                         {"CANALPERS", "NU"},
                                                         {"CANALPROC", "NU"},
                                                         {"PENAL", "DA"},
                                                         {"ZIPEN", "12"},
                                                         {"ABDA", "NU"},
                                                         {"JUDET", "CLUJ"},
                                                         {"ABONAMENTNUME", "Abonament lunar"}};
        for (const auto& [key, value] : expected)
            QCOMPARE(constKey(ctx, key), value);

        // What was saved loads back as it was.
        AppSettings again;
        // Loaded into a second object so that nothing left in memory can hide a value that was not
        // written.
        again.load(ctx);
        QCOMPARE(again.DENUMSOC, s.DENUMSOC);
        QCOMPARE(again.CODFISC, s.CODFISC);
        QCOMPARE(again.VatRate(), 19);
        QCOMPARE(again.sewageMode, SewageMode::Fixed);
        QCOMPARE(again.PRETUA, 3.1416);
        QCOMPARE(again.ZIPEN, 12);
        QCOMPARE(again.tariffModel, TariffModel::Fix);
    }

    void noModelWritesNoModelKey()
    {
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        writeBytes(settingsFilePath(ctx.dataFolder), "[CONST]\nMODTARIFAPA=DUPAOM\n");
        AppSettings s = complete();
        s.tariffModel = TariffModel::None;
        QVERIFY(!SaveSettings(ctx, s).has_value());
        // With no model chosen the key is skipped, not emptied, so the model already on file stays
        // and the save still counts as successful.
        QCOMPARE(constKey(ctx, "MODTARIFAPA"), QString("DUPAOM"));
    }

    // The upgrade ends in one of two modes: CANALFIX=DA stays fixed, and the other rows become per
    // m3. That holds for CANALPERS=DA too, which is deliberately set back to NU.
    void upgradeChoosesTheSewageMode_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("modeKeys"); // CANALFIX, CANALMC, CANALPERS, CANALPROC after
        QTest::newRow("fixed price") << "CANALFIX=DA" << QStringList{"DA", "NU", "NU", "NU"};
        QTest::newRow("fixed price off") << "CANALFIX=NU" << QStringList{"NU", "DA", "NU", "NU"};
        QTest::newRow("no key") << "" << QStringList{"NU", "DA", "NU", "NU"};
        QTest::newRow("per person kept as per m3")
            << "CANALFIX=NU\nCANALPERS=DA" << QStringList{"NU", "DA", "NU", "NU"};
    }
    void upgradeChoosesTheSewageMode()
    {
        QFETCH(QString, lines);
        QFETCH(QStringList, modeKeys);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        writeBytes(settingsFilePath(ctx.dataFolder), ("[CONST]\nPRETUA=2\n" + lines + "\n").toLatin1());
        // Takes no settings object: it loads, chooses the mode and saves by itself, leaving the
        // result in the shared instance that is checked at the end.
        UpgradeSewageMode(ctx);
        const QStringList keys{"CANALFIX", "CANALMC", "CANALPERS", "CANALPROC"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(constKey(ctx, keys[i]), modeKeys[i]);
        // The tariff keys are written with what was loaded, though the identity is incomplete.
        QCOMPARE(constKey(ctx, "PRETUA"), QString("2"));
        QCOMPARE(constKey(ctx, "ZIPEN"), QString("30"));
        QCOMPARE(constKey(ctx, "PROCVAL"), QString("100"));
        // The identity is empty, so the save stops before it reaches the VAT keys. The upgrade
        // must stay quiet about that, hence no call at all in the recorder.
        QVERIFY(!hasKey(ctx, "CUTVA"));
        QVERIFY(ui.calls().isEmpty());
        // The shared instance outlives a row. After "fixed price" has left it on, the next row
        // needs it off, so a missing reload would be noticed here.
        QCOMPARE(AppSettings::instance().CANALFIX(), modeKeys[0] == "DA");
    }

    // The guard opens when water price and sewage price together reach 1: 0.6 + 0.5 = 1.1 opens,
    // 0.99 + 0 does not.
    void tariffGuard_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("sewage");
        QTest::addColumn<bool>("opens");
        QTest::newRow("0.6 + 0.5") << int(TariffModel::Fix) << 0.6 << 0.5 << true;
        QTest::newRow("0.99 + 0") << int(TariffModel::Fix) << 0.99 << 0.0 << false;
        // The limit itself is enough, so the comparison must be "at least 1" and not "more than
        // 1".
        QTest::newRow("0.6 + 0.4 reaches 1 exactly") << int(TariffModel::Fix) << 0.6 << 0.4 << true;
        QTest::newRow("sewage alone") << int(TariffModel::Fix) << 0.0 << 1.0 << true;
        QTest::newRow("tiers, first price") << int(TariffModel::Variabil) << 1.0 << 0.0 << true;
        QTest::newRow("per person, price up to the limit") << int(TariffModel::DupaOm) << 1.0 << 0.0 << true;
        QTest::newRow("no model, no prices") << int(TariffModel::None) << 0.0 << 0.0 << false;
    }
    void tariffGuard()
    {
        QFETCH(int, model);
        QFETCH(double, price);
        QFETCH(double, sewage);
        QFETCH(bool, opens);
        AppSettings s;
        s.tariffModel = TariffModel(model);
        // Added for each model, while the water price is taken from a field that depends on the
        // model, as the branches below set up.
        s.PRETUC = sewage;
        if (s.tariffModel == TariffModel::Variabil) {
            s.PRAG1 = 5;
            s.PRET1 = price;
        } else if (s.tariffModel == TariffModel::DupaOm) {
            s.OM1 = 3;
            // For this model the price is in OM2 and OM1 holds the limit it applies up to;
            // swapped, the limit 3 would open the guard whatever the price.
            s.OM2 = price;
        } else {
            s.PRETUA = price;
            // A trap for the wrong field: in the row 0.99 + 0 the guard would open if it counted
            // this 9 instead of PRETUA.
            s.PRETUAJ = 9; // the guard prices a natural person
        }
        QCOMPARE(TariffGuard(s), opens);
        if (opens) {
            QVERIFY(ui.messages().isEmpty());
        } else {
            QCOMPARE(ui.messages().size(), 1);
            QCOMPARE(ui.messages().first().title, QString("Adauga distribuire"));
            QCOMPARE(ui.messages().first().text,
                     QString("\rNu ati trecut tarifele la apa la sectiunea Administrare!"));
            QCOMPARE(ui.messages().first().messageKind, int(MsgError));
        }
    }

    void vatGuard()
    {
        AppSettings s;
        s.CUTVA = true;
        QVERIFY(VatGuard(s));
        // The recorder has to be empty at this point, so that the text compared below belongs to
        // the refusal alone.
        QVERIFY(ui.messages().isEmpty());
        s.CUTVA = false;
        QVERIFY(!VatGuard(s));
        QCOMPARE(ui.messageTexts(),
                 QStringList{"\rNu sunteti platitor de TVA!,\rAsa este setat la Administrare."});
        QCOMPARE(ui.messages().first().title, QString("Declaratia 394"));
    }

    void networkFolderChange_data()
    {
        QTest::addColumn<QString>(
            "pick"); // relative to the program root; "" cancels; "@local" the local data folder
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("cancelled") << "" << int(FolderOutcome::Unchanged) << ""
                                   << "";
        QTest::newRow("the local data folder")
            << "@local" << int(FolderOutcome::Unchanged) << "Selectare Cale salvari"
            << "Baza de date este cea locala!";
        // Folders are compared without regard to case or a separator at the end, so another way of
        // writing the local folder is recognised as the local one.
        QTest::newRow("local data folder, other case, trailing separator")
            << "@LOCAL/" << int(FolderOutcome::Unchanged) << "Selectare Cale salvari"
            << "Baza de date este cea locala!";
        // The "@" in the expected text stands for the picked folder and is replaced in the test,
        // because the path of the temporary program is known only at run time.
        QTest::newRow("no database there") << "empty" << int(FolderOutcome::Unchanged) << "Conectare server"
                                           << "Baza de date @\rNU este corecta!\rVerificati ce-ati ales!";
        QTest::newRow("a database") << "server/" << int(FolderOutcome::EndProgram) << "Conectat la server"
                                    << "Conectarea la server a reusit!\rPorniti programul din nou !";
    }
    void networkFolderChange()
    {
        QFETCH(QString, pick);
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, text);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        QDir().mkpath(program.root() + "/empty");
        // A single byte is enough: the folder counts as a database because Distrib.dbf is there,
        // not because of its contents.
        writeBytes(program.root() + "/server/Distrib.dbf", "x");
        QString picked;
        if (pick == "@local")
            picked = ctx.localDataFolder;
        else if (pick == "@LOCAL/")
            picked = ctx.localDataFolder.toUpper() + "/";
        else if (!pick.isEmpty())
            picked = program.root() + "/" + pick;
        ui.queuePick(picked);
        AppSettings s;
        s.load(ctx);
        // Calls recorded while loading are dropped, so the counts below belong to the folder
        // change alone.
        ui.clear();
        ui.queuePick(picked);

        QCOMPARE(int(ChangeNetworkFolder(ctx, s)), outcome);
        const QList<UiCall> pickers = ui.callsOf(UiCall::BrowseForFolder);
        QCOMPARE(pickers.size(), 1);
        QCOMPARE(pickers.first().title, QString("Indicati baza de date din retea"));
        // The messages and the settings hold the cleaned path: "server/" is picked, and "/server"
        // without the final slash is stored.
        const QString folder = QDir::cleanPath(picked);
        if (title.isEmpty()) {
            QVERIFY(ui.messages().isEmpty());
        } else {
            QCOMPARE(ui.messages().size(), 1);
            QCOMPARE(ui.messages().first().title, title);
            QCOMPARE(ui.messages().first().text, QString(text).replace("@", folder));
        }
        // Success ends in EndProgram because the new data folder is used from the next start. The
        // path goes into the local settings, not into the shared file of the data folder, and in
        // the other outcomes it must stay unwritten.
        if (outcome == int(FolderOutcome::EndProgram)) {
            QCOMPARE(ReadLocalSetting(ctx, "SERVER", "Cale"), program.root() + "/server");
            QCOMPARE(NetworkFolderLabel(s), program.root() + "/server");
        } else {
            QVERIFY(ReadLocalSetting(ctx, "SERVER", "Cale").isEmpty());
        }
    }

    void networkFolderRemoval_data()
    {
        QTest::addColumn<QString>("cale");
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("outcome");
        // Reply 0 means that no question is expected, so nothing is queued for this row.
        QTest::newRow("nothing to remove") << "" << 0 << int(FolderOutcome::Unchanged);
        QTest::newRow("Nu") << "/srv/share/data" << int(ResNu) << int(FolderOutcome::Unchanged);
        QTest::newRow("Da") << "/srv/share/data" << int(ResDa) << int(FolderOutcome::EndProgram);
    }
    void networkFolderRemoval()
    {
        QFETCH(QString, cale);
        QFETCH(int, reply);
        QFETCH(int, outcome);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        WriteLocalSetting(ctx, "SERVER", "Cale", cale);
        AppSettings s;
        s.load(ctx);
        ui.clear();
        if (reply)
            ui.queueReply(reply);
        QObject label;
        // A plain QObject will do as the label, since the recorder notes the control of a problem
        // by its object name.
        label.setObjectName("LabelServer");

        QCOMPARE(int(RemoveNetworkFolder(ctx, s, &label)), outcome);
        if (cale.isEmpty()) {
            QCOMPARE(ui.callsOf(UiCall::ShowProblem).size(), 1);
            QCOMPARE(ui.callsOf(UiCall::ShowProblem).first().text, QString("Nu aveti ce sterge."));
            QCOMPARE(ui.callsOf(UiCall::ShowProblem).first().control, QString("LabelServer"));
            QVERIFY(ui.messages().isEmpty());
            // Has to return here: the message list is empty in this case, and first() on an empty
            // list is not allowed.
            return;
        }
        QCOMPARE(ui.messages().first().title, QString("Stergere cale server"));
        QCOMPARE(ui.messages().first().text, QString("Doriti sa va deconectati de la server?"));
        QCOMPARE(ui.messages().first().buttons, int(BtnDa | BtnNu));
        if (outcome == int(FolderOutcome::EndProgram)) {
            // Two messages after Da, the question and the confirmation; after Nu just the
            // question, with the path left in place.
            QCOMPARE(ui.messages().size(), 2);
            QCOMPARE(ui.messages().at(1).title, QString("Deconectat de la server"));
            QVERIFY(ReadLocalSetting(ctx, "SERVER", "Cale").isEmpty());
        } else {
            QCOMPARE(ui.messages().size(), 1);
            QCOMPARE(ReadLocalSetting(ctx, "SERVER", "Cale"), cale);
        }
    }

    // The backup and e-invoice folders follow the same steps with their own texts.
    void outputFolderChoice_data()
    {
        QTest::addColumn<bool>("xml");
        QTest::addColumn<QString>("pick"); // "@data" the data folder; "missing" a folder that is not there
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Gives eight rows, four cases for each kind of folder, so that both run through the same
        // checks with their own texts.
        for (bool xml : {false, true}) {
            const QString kind = xml ? "e-invoice: " : "backup: ";
            const QString errTitle = xml ? "Stabilire cale XML-uri ANAF" : "Stabilire cale salvari";
            QTest::newRow(qPrintable(kind + "data folder"))
                << xml << "@data" << false << errTitle
                << (xml ? "Calea nu poate fi in baza de date a programului !\rAlegeti alta cale!"
                        : "Nu puteti salva in baza de date a programului !\rAlegeti alta cale!");
            // The folder "missing" is not created by the test. The step must refuse it as not
            // writable and not create it on its own.
            QTest::newRow(qPrintable(kind + "not writable"))
                << xml << "missing" << false << errTitle
                << "Nu pot scrie in @ !\rAlegeti alta cale, unde sa pot scrie!";
            QTest::newRow(qPrintable(kind + "chosen"))
                << xml << "out/" << true << (xml ? "XML-uri ANAF" : "Salvari automate")
                << (xml ? "\rCalea pentru XML-uri ANAF este acum\r@."
                        : "Calea pentru Salvari Automate este acum\r@.");
            QTest::newRow(qPrintable(kind + "cancelled")) << xml << "" << false << ""
                                                          << "";
        }
    }
    void outputFolderChoice()
    {
        QFETCH(bool, xml);
        QFETCH(QString, pick);
        QFETCH(bool, changed);
        QFETCH(QString, title);
        QFETCH(QString, text);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        QDir().mkpath(program.root() + "/out");
        writeBytes(program.root() + "/out/test.txt", "the operator's own file");
        // Gives the backup folder a known starting value, which the rows without a change must
        // find again at the end.
        MachineStore::write("CALESALVARI", "-");
        AppSettings s;
        s.load(ctx);
        ui.clear();
        const QString picked = pick == "@data"  ? ctx.dataFolder
                               : pick.isEmpty() ? QString()
                                                : program.root() + "/" + pick;
        ui.queuePick(picked);

        const FolderOutcome r = xml ? ChangeXmlFolder(ctx, s) : ChooseBackupFolder(ctx, s);
        QCOMPARE(r == FolderOutcome::Changed, changed);
        QCOMPARE(ui.callsOf(UiCall::BrowseForFolder).first().title,
                 QString(xml ? "Indicati calea unde punem XML-urile pentru ANAF"
                             : "Indicati calea salvarilor automate"));
        const QString folder = QDir::cleanPath(picked);
        if (title.isEmpty()) {
            QVERIFY(ui.messages().isEmpty());
        } else {
            QCOMPARE(ui.messages().size(), 1);
            QCOMPARE(ui.messages().first().title, title);
            QCOMPARE(ui.messages().first().text, QString(text).replace("@", folder));
            QCOMPARE(ui.messages().first().messageKind, int(changed ? MsgInfo : MsgError));
        }
        const QString stored =
            xml ? ReadLocalSetting(ctx, "CONST", "CALEXML") : MachineStore::read("CALESALVARI");
        // The unchanged values differ by kind: the e-invoice path was not written in this test and
        // reads as empty, the backup path still has the "-" set above. The labels compared next
        // show "-" for both.
        QCOMPARE(stored, changed ? folder : QString(xml ? "" : "-"));
        QCOMPARE(xml ? XmlFolderLabel(s) : BackupFolderLabel(s), changed ? folder : QString("-"));
        // The write test never touches a file of the same name that was already there.
        QFile own(program.root() + "/out/test.txt");
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("the operator's own file"));
        // The listing must hold just the operator's file, so the trial file of the write test has
        // to be gone again, under whatever name it was made.
        QCOMPARE(QDir(program.root() + "/out").entryList(QDir::Files), QStringList{"test.txt"});
    }

    // The value "-" stands for no folder, and that is the case in which the step reports a problem
    // at the label and asks nothing.
    void outputFolderRemoval_data()
    {
        QTest::addColumn<bool>("xml");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("removed");
        for (bool xml : {false, true}) {
            const QString kind = xml ? "e-invoice: " : "backup: ";
            QTest::newRow(qPrintable(kind + "nothing to remove")) << xml << "-" << 0 << false;
            QTest::newRow(qPrintable(kind + "Nu")) << xml << "/srv/out" << int(ResNu) << false;
            QTest::newRow(qPrintable(kind + "Da")) << xml << "/srv/out" << int(ResDa) << true;
        }
    }
    void outputFolderRemoval()
    {
        QFETCH(bool, xml);
        QFETCH(QString, current);
        QFETCH(int, reply);
        QFETCH(bool, removed);
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        // The two kinds live in different places, the e-invoice path in the local settings and the
        // backup path in MachineStore, so each has its own way of being set up and read back.
        if (xml)
            WriteLocalSetting(ctx, "CONST", "CALEXML", current);
        else
            MachineStore::write("CALESALVARI", current);
        AppSettings s;
        s.load(ctx);
        ui.clear();
        if (reply)
            ui.queueReply(reply);
        QObject label;
        label.setObjectName("PathLabel");

        // Removing the backup folder takes no context, because its path is not in a settings file.
        const FolderOutcome r = xml ? RemoveXmlFolder(ctx, s, &label) : RemoveBackupFolder(s, &label);
        QCOMPARE(r == FolderOutcome::Changed, removed);
        if (current == "-") {
            QCOMPARE(ui.callsOf(UiCall::ShowProblem).size(), 1);
            QCOMPARE(ui.callsOf(UiCall::ShowProblem).first().text, QString("Nu aveti ce sterge."));
            QVERIFY(ui.messages().isEmpty());
            // No question was asked in this case, so the comparisons of the first message below
            // must not be reached.
            return;
        }
        QCOMPARE(ui.messages().first().title,
                 QString(xml ? "Stergere cale XML-uri ANAF" : "Stergere cale salvari"));
        QCOMPARE(ui.messages().first().text, QString(xml ? "Doriti sa stergeti calea XML-urilor ANAF?"
                                                         : "Doriti sa dezactivati salvarea automata?"));
        const QString stored =
            xml ? ReadLocalSetting(ctx, "CONST", "CALEXML") : MachineStore::read("CALESALVARI");
        // Removal stores "-" and not an empty text. For backups this is essential: with an empty
        // value the next load could pick a volume again and undo the operator's choice.
        QCOMPARE(stored, removed ? QString("-") : current);
        if (removed) {
            QCOMPARE(ui.messages().size(), 2);
            QCOMPARE(ui.messages().at(1).text, QString(xml ? "Calea XML-urilor ANAF a fost stearsa!"
                                                           : "Salvarea automata a fost dezactivata!"));
        }
    }
};

// Starts the tests with a QCoreApplication and no graphical part, so the steps must reach the
// operator through Ui and real widgets cannot be created here.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
