/*
 * Checks how the program writes, refreshes, edits and resets its document templates in the data
 * folder. Before each run init makes a fresh temporary program, overrides the spreadsheet
 * templates with known bytes and installs a recording Ui, so the tests can compare file contents,
 * settings and shown messages. Many tests first fill files with marker bytes such as "edited" or
 * "old" and then call the template functions: a marker still in place means that the file was left
 * alone. The overrides and the Ui instance are global state, so cleanup takes them back after each
 * run.
 */
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "documents/Templates.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::test;

namespace {

// Stand-in bytes for the spreadsheet templates, which come from another build step.
QByteArray standIn(const QString& name)
{
    // The name is part of the bytes, "XLS:RC" for RC, so a spreadsheet written under another one's
    // file name is noticed.
    return "XLS:" + name.toLatin1();
}

// init looks up each of these 14 names with FindTemplate and fails on one that is not known, so
// the list has to follow the program's template table.
const QStringList kSpreadsheets = {"BordApaF",     "BordAnalitic", "FacturaTVA", "RC",           "JurnalV",
                                   "ListaChit",    "SitFin",       "Solduri",    "ListaFactPen", "Sit2",
                                   "BordSintetic", "DeIncasat",    "ConCan",     "CenIns"};

// What each data-folder file holds when the program wrote it.
QByteArray builtIn(const QString& fileName)
{
    // The file name leads to the template's name and type, and these to its bytes, with overrides
    // counted in. The two marker texts stand for a failed lookup and keep it from comparing equal
    // to an empty file.
    const TemplateInfo* t = FindTemplateByFile(fileName);
    if (!t)
        return "<unknown>";
    QByteArray b;
    return BuiltinTemplateBytes(t->name, t->type, &b) ? b : "<absent>";
}

} // namespace

class TestTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and again for each data row.
    void init()
    {
        m_prog.reset(new test::TempProgram);
        // Starts from no overrides, then gives every listed spreadsheet its bytes. A test that
        // needs a template to be absent overrides it again with std::nullopt.
        ClearBuiltinTemplateOverrides();
        for (const QString& name : kSpreadsheets) {
            const TemplateInfo* t = FindTemplate(name);
            QVERIFY2(t, qPrintable(name));
            SetBuiltinTemplateOverride(t->name, t->type, standIn(name));
        }
        Ui::setInstance(&m_ui);
        m_ui.clear();
    }
    void cleanup()
    {
        // m_ui is a member, so the global pointer to it is dropped before the test object goes
        // away.
        Ui::setInstance(nullptr);
        ClearBuiltinTemplateOverrides();
    }

    // Stands among the private slots, but Qt Test runs only slots without parameters, so this
    // helper is not taken for a test.
    QString data(const QString& file) const { return m_prog->ctx().dataPath(file); }

    void builtInTextTemplatesAreCarried_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("Instiintare") << "Instiintare"
                                     << "MODEL" << QByteArray("{\\rtf1");
        QTest::newRow("Somatie") << "Somatie"
                                 << "MODEL" << QByteArray("{\\rtf1");
        QTest::newRow("Mod1") << "Mod1"
                              << "Incluse" << QByteArray("{\\rtf1");
        QTest::newRow("Mod1D") << "Mod1D"
                               << "Incluse" << QByteArray("{\\rtf1");
        QTest::newRow("Mod2") << "Mod2"
                              << "Incluse" << QByteArray("{\\rtf1");
        QTest::newRow("XMLANAF") << "XMLANAF"
                                 << "MODEL" << QByteArray("<?xml");
    }
    void builtInTextTemplatesAreCarried()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QByteArray, start);
        // The overrides from init are removed so that the program's own data is read.
        ClearBuiltinTemplateOverrides();
        QByteArray bytes;
        QString message;
        QVERIFY2(BuiltinTemplateBytes(name, type, &bytes, &message), qPrintable(message));
        QVERIFY(bytes.startsWith(start));
        // Name and type belong together: Mod1 is found under Incluse and must not be found under
        // MODEL.
        QVERIFY(!BuiltinTemplateBytes(name, type == "MODEL" ? "Incluse" : "MODEL", &bytes, &message));
    }

    void emptyDataFolderGetsEveryTemplate()
    {
        // ListaFact.xls is not in the expected list, so the call has to delete this leftover.
        writeBytes(data("ListaFact.xls"), "no longer used");
        QCOMPARE(WriteMissingTemplates(m_prog->ctx()), QStringList());
        const QStringList expected = {"Instiintare.rtf",    "Somatie.rtf",     "ModelChitanta2.rtf",
                                      "ModelChitantaD.rtf", "BordApaF2.xls",   "BordAnalitic.xls",
                                      "ModelFact4.rtf",     "FacturaTVA4.xls", "RC.xls",
                                      "JurnalV.xls",        "ListaChit.xls"};
        // The whole folder listing is compared, so an extra file fails as well as a missing one.
        // Only 11 files belong there; SitFin and Solduri, for example, are built in but get no
        // file.
        QStringList present = QDir(m_prog->ctx().dataFolder).entryList(QDir::Files, QDir::Name);
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(present, sorted);
        for (const QString& f : expected)
            QCOMPARE(fileBytesOrMissing(data(f)), builtIn(f));
        // builtIn relies on the program's own template lookup, so one spreadsheet and one RTF file
        // are also checked against fixed bytes.
        QCOMPARE(fileBytesOrMissing(data("RC.xls")), standIn("RC"));
        QVERIFY(fileBytesOrMissing(data("ModelFact4.rtf")).startsWith("{\\rtf1"));
    }

    void existingTemplatesStayExceptTheAnalyticBalance()
    {
        for (const char* f : {"RC.xls", "ModelFact4.rtf", "Instiintare.rtf", "BordAnalitic.xls"})
            writeBytes(data(f), "edited");
        WriteMissingTemplates(m_prog->ctx());
        QCOMPARE(fileBytesOrMissing(data("RC.xls")), QByteArray("edited"));
        QCOMPARE(fileBytesOrMissing(data("ModelFact4.rtf")), QByteArray("edited"));
        QCOMPARE(fileBytesOrMissing(data("Instiintare.rtf")), QByteArray("edited"));
        // BordAnalitic.xls is the exception: it is written anew even when it exists, so edits to
        // it do not last.
        QCOMPARE(fileBytesOrMissing(data("BordAnalitic.xls")), standIn("BordAnalitic"));
        // Deleted by hand: the next start brings the built-in one back.
        QVERIFY(QFile::remove(data("RC.xls")));
        WriteMissingTemplates(m_prog->ctx());
        QCOMPARE(fileBytesOrMissing(data("RC.xls")), standIn("RC"));
    }

    void olderVersionsGo_data()
    {
        // before lists the files to create, gone those that must disappear and kept those that
        // must still hold "old". A trailing ! asks for the file to be held open during the call.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("only an old invoice model")
            << QStringList{"ModelFact3.rtf"} << QStringList{"ModelFact3.rtf"} << QStringList{};
        QTest::newRow("all old invoice models")
            << QStringList{"ModelFact.rtf", "ModelFact2.rtf", "ModelFact3.rtf", "FacturaTVA.xls",
                           "FacturaTVA2.xls"}
            << QStringList{"ModelFact.rtf", "ModelFact2.rtf", "ModelFact3.rtf", "FacturaTVA.xls",
                           "FacturaTVA2.xls"}
            << QStringList{};
        QTest::newRow("old receipt and register")
            << QStringList{"ModelChitanta.rtf", "BordApaF.xls"}
            << QStringList{"ModelChitanta.rtf", "BordApaF.xls"} << QStringList{};
        // An older version goes only when its successor is written. ModelFact4.rtf exists here, so
        // nothing is written for it and ModelFact2.rtf stays.
        QTest::newRow("current version already there keeps the old file")
            << QStringList{"ModelFact4.rtf", "ModelFact2.rtf", "ModelChitanta2.rtf", "ModelChitanta.rtf"}
            << QStringList{} << QStringList{"ModelFact4.rtf", "ModelFact2.rtf", "ModelChitanta.rtf"};
        // A held old file neither blocks the new version nor counts as a problem: ModelFact4.rtf
        // is still written beside it.
        QTest::newRow("held old file stays")
            << QStringList{"ModelFact3.rtf!"} << QStringList{} << QStringList{"ModelFact3.rtf"};
    }
    void olderVersionsGo()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        for (QString f : before) {
            const bool held = f.endsWith('!');
            f.remove('!');
            writeBytes(data(f), "old");
            if (held)
                holdOpen(data(f));
        }
        QCOMPARE(WriteMissingTemplates(m_prog->ctx()), QStringList());
        for (const QString& f : gone)
            QVERIFY2(!QFile::exists(data(f)), qPrintable(f));
        for (const QString& f : kept)
            QCOMPARE(fileBytesOrMissing(data(f)), QByteArray("old"));
        QCOMPARE(fileBytesOrMissing(data("ModelFact4.rtf")),
                 kept.contains("ModelFact4.rtf") ? "old" : builtIn("ModelFact4.rtf"));
    }

    void heldAnalyticBalanceIsSkippedSilently()
    {
        // Held is not the same as missing data: a held BordAnalitic.xls keeps its bytes and adds
        // nothing to the returned list, while a template without built-in data adds an entry.
        writeBytes(data("BordAnalitic.xls"), "open elsewhere");
        holdOpen(data("BordAnalitic.xls"));
        QCOMPARE(WriteMissingTemplates(m_prog->ctx()), QStringList());
        QCOMPARE(fileBytesOrMissing(data("BordAnalitic.xls")), QByteArray("open elsewhere"));
    }

    void missingBuiltInIsReportedAndTakesNothingAway()
    {
        SetBuiltinTemplateOverride("BordAnalitic", "Incluse", std::nullopt);
        SetBuiltinTemplateOverride("FacturaTVA", "Incluse", std::nullopt);
        SetBuiltinTemplateOverride("BordApaF", "Incluse", std::nullopt);
        // BordAnalitic.xls is a current file, the other two are older versions. All three must
        // survive, because a template that cannot be written must not cost the user the file
        // already there.
        for (const char* f : {"BordAnalitic.xls", "FacturaTVA2.xls", "BordApaF.xls"})
            writeBytes(data(f), "old");
        const QStringList problems = WriteMissingTemplates(m_prog->ctx());
        QCOMPARE(problems.size(), 3);
        QVERIFY(problems.join("\n").contains("BordAnalitic"));
        QVERIFY(problems.join("\n").contains("FacturaTVA"));
        QVERIFY(problems.join("\n").contains("BordApaF"));
        for (const char* f : {"BordAnalitic.xls", "FacturaTVA2.xls", "BordApaF.xls"})
            QCOMPARE(fileBytesOrMissing(data(f)), QByteArray("old"));
        QVERIFY(!QFile::exists(data("FacturaTVA4.xls")));
        QVERIFY(QFile::exists(data("ModelFact4.rtf"))); // the other steps still ran
        QVERIFY(QFile::exists(data("ListaChit.xls")));
    }

    void writeTemplate_data()
    {
        // Except for "none", the destination holds "mine" beforehand, so the after column shows
        // whether it was replaced.
        QTest::addColumn<QString>("setup"); // "none", "file", "held", "absent"
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << "none" << int(TemplateWrite::Written) << standIn("RC");
        QTest::newRow("replaces a deletable file") << "file" << int(TemplateWrite::Written) << standIn("RC");
        QTest::newRow("held file is left alone") << "held" << int(TemplateWrite::Held) << QByteArray("mine");
        QTest::newRow("no built-in data") << "absent" << int(TemplateWrite::NoBuiltin) << QByteArray("mine");
    }
    void writeTemplate()
    {
        QFETCH(QString, setup);
        QFETCH(int, result);
        QFETCH(QByteArray, after);
        const QString dest = m_prog->ctx().programFolder + "/Out.xls";
        if (setup != "none")
            writeBytes(dest, "mine");
        if (setup == "held")
            holdOpen(dest);
        // The file is already in place here and has to survive, so missing data must be noticed
        // before the destination is given up.
        if (setup == "absent")
            SetBuiltinTemplateOverride("RC", "Incluse", std::nullopt);
        QString message;
        QCOMPARE(int(WriteTemplateFile("RC", "Incluse", dest, &message)), result);
        QCOMPARE(fileBytesOrMissing(dest), after);
        QCOMPARE(message.isEmpty(), result == int(TemplateWrite::Written));
        // WriteTemplate repeats the write and reduces the result to true or false; a held file and
        // missing data both give false without an exception.
        QCOMPARE(WriteTemplate("RC", "Incluse", dest),
                 result == int(TemplateWrite::Written) && setup != "held");
    }

    void unwritableFolderRaises()
    {
        // The folder No does not exist, so the file cannot be created. That raises TemplateError,
        // where a held file or missing data only returns false.
        QVERIFY_THROWS_EXCEPTION(
            TemplateError,
            WriteTemplate("Mod2", "Incluse", m_prog->ctx().programFolder + "/No/ModelFact4.rtf"));
    }

    void schemaUpgradeRefreshes_data()
    {
        // Each file has its own limit: in these rows JurnalV.xls is refreshed for stamps below
        // 200, BordApaF2.xls below 211 and ListaChit.xls below 238. The rows stand on both sides
        // of each limit, such as 210 and 211.
        QTest::addColumn<int>("stamp");
        QTest::addColumn<QStringList>("refreshed");
        const QStringList all = {"JurnalV.xls", "BordApaF2.xls", "ListaChit.xls"};
        QTest::newRow("0") << 0 << all;
        QTest::newRow("199") << 199 << all;
        QTest::newRow("200") << 200 << QStringList{"BordApaF2.xls", "ListaChit.xls"};
        QTest::newRow("210") << 210 << QStringList{"BordApaF2.xls", "ListaChit.xls"};
        QTest::newRow("211") << 211 << QStringList{"ListaChit.xls"};
        QTest::newRow("237") << 237 << QStringList{"ListaChit.xls"};
        QTest::newRow("238") << 238 << QStringList{};
        QTest::newRow("275") << 275 << QStringList{};
    }
    void schemaUpgradeRefreshes()
    {
        QFETCH(int, stamp);
        QFETCH(QStringList, refreshed);
        for (const char* f : {"JurnalV.xls", "BordApaF2.xls", "ListaChit.xls", "RC.xls"})
            writeBytes(data(f), "edited");
        // Through the schema upgrade, which refreshes them at its own steps as start-up does.
        WriteSetting(m_prog->ctx(), "CONST", "UPGRADEV", QString::number(stamp));
        QStringList problems;
        UpgradeHooks hooks;
        // UpgradeSchema asks for a refresh by calling this hook with a file name, and the lambda
        // collects what RefreshTemplate reports. It captures by reference, so it must not outlive
        // this function.
        hooks.refreshTemplate = [&](const QString& file) {
            problems += RefreshTemplate(m_prog->ctx(), file);
        };
        store::Database db;
        CreateMissingTables(db, m_prog->ctx());
        UpgradeSchema(db, m_prog->ctx(), hooks);
        QCOMPARE(problems, QStringList());
        for (const char* f : {"JurnalV.xls", "BordApaF2.xls", "ListaChit.xls", "RC.xls"})
            QCOMPARE(fileBytesOrMissing(data(f)), refreshed.contains(f) ? builtIn(f) : QByteArray("edited"));
    }

    void scratchTemplates()
    {
        QString message;
        const QString first = WriteScratchTemplate(m_prog->ctx(), "CenIns", &message);
        QCOMPARE(first, m_prog->ctx().tempFolder + "/CenIns1.xls");
        QCOMPARE(fileBytesOrMissing(first), standIn("CenIns"));
        // A name that cannot be freed is passed over.
        QVERIFY(QFile::remove(first));
        // A folder with something inside now takes the name CenIns1.xls. It cannot be removed like
        // a file, so the next number is used.
        QVERIFY(QDir().mkpath(first + "/in-the-way"));
        // The lookup ignores case, yet the file gets the template's own spelling, CenIns.
        QCOMPARE(WriteScratchTemplate(m_prog->ctx(), "cenins"), m_prog->ctx().tempFolder + "/CenIns2.xls");
        // The scratch name need not equal the template name: Solduri becomes Soldt and
        // ListaFactPen becomes ListaFactP.
        QCOMPARE(WriteScratchTemplate(m_prog->ctx(), "Solduri"), m_prog->ctx().tempFolder + "/Soldt1.xls");
        QCOMPARE(WriteScratchTemplate(m_prog->ctx(), "ListaFactPen"),
                 m_prog->ctx().tempFolder + "/ListaFactP1.xls");

        SetBuiltinTemplateOverride("SitFin", "MODEL", std::nullopt);
        // Without built-in data the result is an empty path, and no FisSit1.xls may be left
        // behind.
        QCOMPARE(WriteScratchTemplate(m_prog->ctx(), "SitFin", &message), QString());
        QVERIFY(message.contains("SitFin"));
        QVERIFY(!QFile::exists(m_prog->ctx().tempFolder + "/FisSit1.xls"));
        // Emptied so that the text checked next comes from the Mod2 call. Mod2 is a built-in
        // template, yet it cannot be written as a scratch file.
        message.clear();
        QCOMPARE(WriteScratchTemplate(m_prog->ctx(), "Mod2", &message), QString());
        QVERIFY(!message.isEmpty());
    }

    // --- the administration window's template menu ---

    void editTemplate_data()
    {
        // vat chooses between the two invoice files; the receipt row passes true and still expects
        // the one receipt file. An empty flag means that no setting is written.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("vat");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("flag");
        QTest::newRow("invoice without VAT") << "Model Factura" << false << "ModelFact4.rtf"
                                             << "MODFACT4";
        QTest::newRow("invoice with VAT") << "Model Factura" << true << "FacturaTVA4.xls"
                                          << "MODFACTTVA4";
        QTest::newRow("receipt") << "Model Chitanta" << true << "ModelChitanta2.rtf"
                                 << "MODCHIT2";
        QTest::newRow("other collections") << "Model Chitanta alte incasari" << false << "ModelChitantaD.rtf"
                                           << "";
        QTest::newRow("cash register") << "Model Registru de casa" << false << "RC.xls"
                                       << "";
        QTest::newRow("notice") << "Model Instiintare" << false << "Instiintare.rtf"
                                << "MODINS";
        QTest::newRow("summons") << "Model Somatie/Titlu executoriu" << false << "Somatie.rtf"
                                 << "MODSOM";
        QTest::newRow("sales journal") << "Model Lista facturilor eliberate" << false << "JurnalV.xls"
                                       << "";
        QTest::newRow("collections") << "Model Lista Incasarilor" << false << "ListaChit.xls"
                                     << "";
    }
    void editTemplate()
    {
        QFETCH(QString, caption);
        QFETCH(bool, vat);
        QFETCH(QString, file);
        QFETCH(QString, flag);
        const TemplateMenuEntry* entry = nullptr;
        for (const auto& e : TemplateMenuEntries())
            if (e.caption == caption)
                entry = &e;
        QVERIFY(entry);
        // Missing at first (deleted by hand): written, then opened.
        QVERIFY(EditTemplate(m_prog->ctx(), *entry, vat));
        const auto opened = m_ui.callsOf(UiCall::OpenResult);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].path, data(file));
        QCOMPARE(fileBytesOrMissing(data(file)), builtIn(file));
        QVERIFY(m_ui.messages().isEmpty());
        // All five flags are read, so a flag set for the wrong template fails too. In rows with an
        // empty flag each one must read as empty.
        for (const char* key : {"MODFACT4", "MODFACTTVA4", "MODCHIT2", "MODINS", "MODSOM"})
            QCOMPARE(ReadSetting(m_prog->ctx(), "CONST", key), QString(key == flag ? "DA" : ""));
    }

    void editTemplateFailures()
    {
        // Entry 3 is the cash register. Without built-in data there is one error message and
        // nothing is opened.
        const TemplateMenuEntry& rc = TemplateMenuEntries().at(3);
        SetBuiltinTemplateOverride("RC", "Incluse", std::nullopt);
        QVERIFY(!EditTemplate(m_prog->ctx(), rc, false));
        QCOMPARE(m_ui.messages().size(), 1);
        QCOMPARE(m_ui.messages()[0].messageKind, int(MsgError));
        QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());

        m_ui.clear();
        const TemplateMenuEntry& notice = TemplateMenuEntries().at(4);
        m_ui.setOpenResultSucceeds(false);
        QVERIFY(!EditTemplate(m_prog->ctx(), notice, false));
        m_ui.setOpenResultSucceeds(true);
        QCOMPARE(m_ui.messages().size(), 1);
        QVERIFY(m_ui.messages()[0].text.contains("Instiintare.rtf"));
    }

    void resetTemplate_data()
    {
        // An index into TemplateMenuEntries: 0 is the invoice, 3 the cash register, 4 the notice
        // and 5 the summons.
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("vat");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("file");  // rewritten when answered Da
        QTest::addColumn<QString>("flag");  // set to DA
        QTest::addColumn<QString>("other"); // a template that must stay as edited
        QTest::newRow("invoice with VAT") << 0 << true << int(ResDa) << "FacturaTVA4.xls"
                                          << "MODFACTTVA4"
                                          << "ModelFact4.rtf";
        QTest::newRow("invoice without VAT") << 0 << false << int(ResDa) << "ModelFact4.rtf"
                                             << "MODFACT4"
                                             << "FacturaTVA4.xls";
        QTest::newRow("summons") << 5 << false << int(ResDa) << "Somatie.rtf"
                                 << "MODSOM"
                                 << "Instiintare.rtf";
        QTest::newRow("cash register, no flag") << 3 << false << int(ResDa) << "RC.xls"
                                                << ""
                                                << "JurnalV.xls";
        // In this row and the next, file and flag name what must stay unchanged.
        QTest::newRow("answered Nu") << 4 << false << int(ResNu) << "Instiintare.rtf"
                                     << "MODINS"
                                     << "RC.xls";
        QTest::newRow("closed with Esc") << 4 << false << int(ResCancel) << "Instiintare.rtf"
                                         << "MODINS"
                                         << "RC.xls";
    }
    void resetTemplate()
    {
        QFETCH(int, entry);
        QFETCH(bool, vat);
        QFETCH(int, answer);
        QFETCH(QString, file);
        QFETCH(QString, flag);
        QFETCH(QString, other);
        WriteMissingTemplates(m_prog->ctx());
        for (const TemplateInfo& t : DataFolderTemplates())
            writeBytes(data(t.fileName), "edited");
        // The reply is queued first because ResetTemplate asks its question during the call.
        m_ui.queueReply(answer);
        const bool done = answer == ResDa;
        QCOMPARE(ResetTemplate(m_prog->ctx(), TemplateMenuEntries().at(entry), vat), done);

        const auto msgs = m_ui.messages();
        QCOMPARE(msgs.size(), done ? 2 : 1);
        QCOMPARE(msgs[0].title, QString("Initializare Model de listare"));
        QCOMPARE(msgs[0].text, QString("\rDoriti sa initializam modelul de listare?"));
        QCOMPARE(msgs[0].messageKind, int(MsgWarning));
        QCOMPARE(msgs[0].buttons, int(BtnDa | BtnNu));
        if (done) {
            QCOMPARE(msgs[1].title, QString("Initializare Model de listare"));
            QCOMPARE(msgs[1].text, QString("\rModelul a fost initializat."));
            QCOMPARE(msgs[1].messageKind, int(MsgInfo));
        }
        QCOMPARE(fileBytesOrMissing(data(file)), done ? builtIn(file) : QByteArray("edited"));
        QCOMPARE(fileBytesOrMissing(data(other)), QByteArray("edited"));
        if (!flag.isEmpty())
            QCOMPARE(ReadSetting(m_prog->ctx(), "CONST", flag), QString(done ? "DA" : ""));
        // A finished reset also brings back BordAnalitic.xls, though it was not the entry chosen;
        // a refused one leaves even that file as edited.
        QCOMPARE(fileBytesOrMissing(data("BordAnalitic.xls")),
                 done ? standIn("BordAnalitic") : QByteArray("edited"));
    }

    void resetOfAHeldTemplateStillReportsSuccess()
    {
        WriteMissingTemplates(m_prog->ctx());
        writeBytes(data("ModelChitanta2.rtf"), "edited");
        holdOpen(data("ModelChitanta2.rtf"));
        m_ui.queueReply(ResDa);
        // The held file keeps its edits, but the return value, the closing message and the
        // MODCHIT2 flag are the same as for a reset that replaced it.
        QVERIFY(ResetTemplate(m_prog->ctx(), TemplateMenuEntries().at(1), false));
        QCOMPARE(fileBytesOrMissing(data("ModelChitanta2.rtf")), QByteArray("edited"));
        QCOMPARE(m_ui.messageTexts().last(), QString("\rModelul a fost initializat."));
        QCOMPARE(ReadSetting(m_prog->ctx(), "CONST", "MODCHIT2"), QString("DA"));
    }

    void resetWithoutBuiltInKeepsTheFile()
    {
        writeBytes(data("JurnalV.xls"), "edited");
        SetBuiltinTemplateOverride("JurnalV", "Incluse", std::nullopt);
        m_ui.queueReply(ResDa);
        // Missing built-in data, unlike a held file, makes the reset fail: the question is
        // followed by an error that names the template, and the edited file stays.
        QVERIFY(!ResetTemplate(m_prog->ctx(), TemplateMenuEntries().at(6), false));
        QCOMPARE(fileBytesOrMissing(data("JurnalV.xls")), QByteArray("edited"));
        QCOMPARE(m_ui.messages().size(), 2);
        QCOMPARE(m_ui.messages()[1].messageKind, int(MsgError));
        QVERIFY(m_ui.messages()[1].text.contains("JurnalV"));
    }

private:
    std::unique_ptr<test::TempProgram> m_prog;
    // Lives as long as the test object and is cleared by init for each run. Ui gets its address,
    // so it must stay in place while installed.
    RecordingUi m_ui;
};

// No GUI is needed because messages and requests to open a file end up in m_ui.
QTEST_GUILESS_MAIN(TestTemplates)
#include "tst_templates.moc"
