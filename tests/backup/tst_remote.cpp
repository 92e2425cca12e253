// The remote backup client against the reference server, end to end over TLS: log-in,
// confirmation, password change, upload, list, delete, download and restore, and what a
// failing or hostile server leaves behind (nothing outside the temp folder, no partial file,
// the data folder untouched).

#include "FolderSnapshot.h"
#include "MemorySecretStore.h"
#include "RemoteServer.h"
#include "TestSupport.h"
#include "backup/RemoteSession.h"
#include "common/RecordingUi.h"
#include "store/DbfTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

using namespace vodra;
using namespace vodra::backup;
using namespace vodra::test;

namespace {

// These are the log-in details of the account that exists from the start. The password is in
// capitals because the client turns typed letters into capitals before sending.
const QString kUser = "casier@apa-sat.ro";
const QString kPass = "PAROLA1";

void makeData(const AppContext& ctx)
{
    using store::DbfTable;
    using store::FieldDef;
    auto t = DbfTable::create(ctx.tablePath("Oameni"),
                              {FieldDef::Char("NUMEP", 30), FieldDef::Decimal("COTA", 10, 2)});
    t->append({QString("POPESCU ION"), 12.5});
    t->append({QString("IONESCU ANA"), 3.0});
    // Letting go of the table closes it, so that later snapshots and archives read a finished
    // file.
    t.reset();
    auto f =
        DbfTable::create(ctx.tablePath("Facturi"), {FieldDef::Char("NRFACT", 10), FieldDef::Date("DATA")});
    f->append({QString("F1"), QDate(2026, 11, 30)});
    f.reset();
    writeBytes(ctx.dataPath("Note.txt"), "note");
}

// Bytes that do not compress, so that an archive spans many packets.
QByteArray noise(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    // Seeding with the size makes the bytes the same in each run, so a failure can be repeated.
    QRandomGenerator gen(size);
    for (char& c : b)
        c = char(gen.generate());
    return b;
}

// The files of the temp folder, without the scratch folders a save or a restore may leave empty.
QStringList tempFiles(const AppContext& ctx)
{
    // Subfolders are left out by the filter, while hidden files are included so that a concealed
    // leftover still shows.
    return QDir(ctx.tempFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// The server, the recorder and the secret store live as long as the test object, while the program
// folder is made anew for each test and data row. Accounts and archives on the server therefore
// carry over from one test to the next.
class TstRemote : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loginRefusedThenAccepted();
    void unconfirmedAccountConfirmedWithCode();
    void passwordByEmail();
    void passwordChange();
    // This has to run before the other tests that upload for the same account: it expects exactly
    // two archives in the list, and they leave more behind.
    void uploadListDeleteDownloadRestore();
    void uploadOfGivenArchiveClosesWindow();
    void failures_data();
    void failures();
    void stopDuringExchange_data();
    void stopDuringExchange();
    void noAddress_data();
    void noAddress();
    void rememberedLogin();
    void noSecretStoreToldOnce();

private:
    std::unique_ptr<RemoteSession> newSession(MemorySecretStore* secrets = nullptr);
    bool login(RemoteSession& s, const QString& email = kUser, const QString& pass = kPass);

    RemoteServer m_server;
    // A pointer is used so that the program can be replaced between tests while the server stays
    // up.
    std::unique_ptr<TempProgram> m_program;
    RecordingUi m_ui;
    MemorySecretStore m_secrets;
};

void TstRemote::initTestCase()
{
    // An account given with two parts is confirmed. A third part is the code it still waits for,
    // which unconfirmedAccountConfirmedWithCode() types in.
    QVERIFY(m_server.start({kUser + ":" + kPass, "nou@apa-sat.ro:PN:012345"}));
    Ui::setInstance(&m_ui);
}

void TstRemote::init()
{
    m_program = std::make_unique<TempProgram>();
    // The context belongs to the new program, so the server has to be configured into it again
    // each time.
    m_server.configure(m_program->ctx());
    // With NU, opening a session fills in no remembered log-in. The tests start from empty fields
    // although m_secrets is shared.
    WriteLocalSetting(m_program->ctx(), "CONST", "MEMOPASS", "NU");
    makeData(m_program->ctx());
    // A failure row leaves the server in its faulty mode, and the next test needs a working one.
    m_server.setMode("normal");
    m_ui.clear();
}

void TstRemote::cleanup()
{
    m_program.reset();
}

std::unique_ptr<RemoteSession> TstRemote::newSession(MemorySecretStore* secrets)
{
    // Without a store of its own a session uses the shared one; the tests about remembering pass a
    // separate store to count exactly what was kept.
    auto s = std::make_unique<RemoteSession>(m_program->ctx(), secrets ? secrets : &m_secrets);
    // Three seconds keep the rows with a silent server short. The value must be set before the
    // first exchange.
    s->waitMs = 3000;
    // An empty path means no archive is waiting to be sent, so a log-in leads to the panels and
    // not straight to an upload.
    s->open(QString());
    return s;
}

// True means logged in and confirmed. An account still waiting for its code shows PanelCode in
// place of PanelActions and gives false, as does a refused password, which stays at PanelLogin.
bool TstRemote::login(RemoteSession& s, const QString& email, const QString& pass)
{
    s.email = email;
    s.password = pass;
    s.login();
    return s.panels == (PanelAccount | PanelActions);
}

void TstRemote::loginRefusedThenAccepted()
{
    auto s = newSession();
    s->email = kUser;
    // The address is known, so the password is refused. An unknown address would instead open a
    // new account, as passwordChange() shows.
    s->password = "GRESIT";
    s->login();
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rParola este incorecta!"});
    QCOMPARE(m_ui.messages().first().title, QString("Conectare la server"));
    QVERIFY(s->sendPassVisible);
    // The cast gives both sides the same type, which QCOMPARE requires; two enumerators joined
    // with | are an int already.
    QCOMPARE(s->panels, int(PanelLogin));
    m_ui.clear();
    // Lower-case letters are taken as capitals, as the field shows them.
    QVERIFY(login(*s, "  " + kUser + " ", kPass.toLower()));
    QVERIFY(m_ui.messages().isEmpty());
    QVERIFY(!s->sendPassVisible);
    // The address was typed with spaces around it and must be kept without them.
    QCOMPARE(s->accountEmail, kUser);
    QCOMPARE(s->dataIn, QString("01.01.2026"));
    QCOMPARE(s->dataExp, QString("01.01.2027"));
    QVERIFY(s->nowServer > 46000);
    // The request and reply files of the exchanges must not remain after either outcome.
    QCOMPARE(tempFiles(m_program->ctx()), QStringList());
}

void TstRemote::unconfirmedAccountConfirmedWithCode()
{
    auto s = newSession();
    s->email = "nou@apa-sat.ro";
    s->password = "PN";
    s->login();
    QCOMPARE(s->panels, PanelCode | PanelAccount);
    QCOMPARE(s->code, QString("0"));
    // A code of five digits is well formed, so it is checked and refused with a message, and the
    // code panel stays for another try.
    s->code = "54321";
    s->checkCode();
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rCodul introdus este incorect!"});
    QCOMPARE(s->panels, PanelCode | PanelAccount);
    m_ui.clear();
    // Seven digits cannot be a code. The client reports that through ShowProblem instead of a
    // message box, which is why another kind of call is looked for.
    s->code = "1234567";
    s->checkCode();
    QCOMPARE(m_ui.callsOf(UiCall::ShowProblem).size(), 1);
    QCOMPARE(m_ui.callsOf(UiCall::ShowProblem).first().text, QString("Cod incorect!"));
    // The server keeps 012345: the code typed without its leading zero is padded.
    s->code = "12345";
    s->checkCode();
    QCOMPARE(s->panels, PanelAccount | PanelActions);
    // A fresh log-in now finds the account confirmed.
    auto again = newSession();
    // A new session holds no state from the first, so reaching the actions here proves that the
    // confirmation was stored on the server.
    QVERIFY(login(*again, "nou@apa-sat.ro", "PN"));
}

void TstRemote::passwordByEmail()
{
    auto s = newSession();
    s->email = kUser;
    // The wrong password is needed first, because a refusal is what brings up the offer to send
    // the password.
    s->password = "GRESIT";
    s->login();
    QVERIFY(s->sendPassVisible);
    m_ui.clear();
    s->sendPassword();
    // The offer is withdrawn once used; another refusal has to bring it back.
    QVERIFY(!s->sendPassVisible);
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rParola a fost trimisa pe adresa de e-mail."});
    QCOMPARE(m_ui.messages().first().title, QString("Mesaj de la Server"));
    // Reading the mail at the server shows that the request had its effect there, and not just
    // that the client displayed a message.
    QCOMPARE(m_server.lastMail(kUser), "PAROLA " + kPass);
}

void TstRemote::passwordChange()
{
    // The test uses an account of its own: changing the password of kUser would make the later
    // log-ins with kPass fail.
    const QString email = "schimb@apa-sat.ro";
    auto s = newSession();
    s->email = email;
    s->password = "VECHE";
    s->login(); // a new account, not confirmed yet
    // The first four characters of the mail are skipped; what follows is the code.
    s->code = m_server.lastMail(email).mid(4);
    s->checkCode();
    QCOMPARE(s->panels, PanelAccount | PanelActions);
    // The callback stands in for the dialog: it writes the new password through the pointer, and
    // true means that the user accepted.
    s->askNewPassword = [](QString* p) {
        *p = "NOUA";
        return true;
    };
    m_ui.clear();
    s->changePassword();
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rParola a fost schimbata."});
    auto old = newSession();
    old->email = email;
    old->password = "VECHE";
    old->login();
    // Both halves are needed: the old password must now be refused and the new one accepted, or
    // the server might be taking both.
    QVERIFY(old->sendPassVisible);
    auto fresh = newSession();
    QVERIFY(login(*fresh, email, "NOUA"));
}

void TstRemote::uploadListDeleteDownloadRestore()
{
    const AppContext& ctx = m_program->ctx();
    auto s = newSession();
    QVERIFY(login(*s));
    // Both archives are made from this state, so either could serve for the restore at the end.
    const auto uploaded = snapshot(ctx.dataFolder);
    // The remark is longer than the server list allows: of 150 characters 120 remain in the
    // comparison below.
    s->askRemark = [&](QString* r) {
        *r = QString(150, 'x');
        return true;
    };
    QVERIFY(s->upload());
    // A remark left empty but accepted is still an upload, and the list shows three asterisks for
    // it.
    s->askRemark = [](QString* r) {
        r->clear();
        return true;
    };
    QVERIFY(s->upload());
    QVERIFY(!QFileInfo::exists(ctx.tempFolder + "/Srv"));
    // The server stored the archives as they arrived and kept no other copy.
    QTRY_VERIFY(QDir(m_server.statePath() + "/incoming").isEmpty());
    s->loadList();
    QCOMPARE(s->panels, PanelAccount | PanelArchives);
    QCOMPARE(s->archives.size(), 2);
    QCOMPARE(s->archives[0].obs, QString(120, 'x'));
    QCOMPARE(s->archives[1].obs, QString("***"));
    // Two minutes of tolerance cover the time for the uploads, so the check is on the date and
    // time as read, not on the exact second.
    QVERIFY(qAbs(s->archives[1].when().secsTo(QDateTime::currentDateTime())) < 120);

    // Delete the second one, on the server and in the local list.
    m_ui.queueReply(ResDa);
    // Index 1 is the upload with the empty remark. The queued answer confirms the question asked
    // before deleting.
    s->deleteArchive(1);
    QCOMPARE(s->archives.size(), 1);
    QCOMPARE(ReadStockTable(s->stockPath()).size(), 1);
    // Going back removes the local list, so the one loaded next comes from the server and proves
    // that the archive was deleted there too.
    s->back();
    QVERIFY(!QFileInfo::exists(s->stockPath()));
    s->loadList();
    QCOMPARE(s->archives.size(), 1);

    // Change the data, then bring back the archive.
    {
        // The block closes the table before the restore, which has to move this file away.
        auto t = store::DbfTable::open(ctx.tablePath("Oameni"));
        t->append({QString("NOU VENIT"), 1.0});
        t->update(0, 0, QString("SCHIMBAT"));
    }
    // With the changed table, a deleted file and an added one, the restore has to overwrite, bring
    // back and remove.
    QFile::remove(ctx.dataPath("Note.txt"));
    writeBytes(ctx.dataPath("Nou.txt"), "nou");
    bool ended = false;
    // A successful restore ends by closing the program. The flag therefore stands for success, and
    // the recorded messages explain a failure.
    s->endProgram = [&] { ended = true; };
    m_ui.clear();
    m_ui.queueReply(ResDa);
    s->loadArchive(0);
    QVERIFY2(ended, qPrintable(m_ui.messageTexts().join(" | ")));
    const auto restored = snapshot(ctx.dataFolder);
    // Names are compared first, which catches an extra or missing file and makes the lookups below
    // valid. Then each file is checked by itself, so that a failure names it.
    QCOMPARE(restored.keys(), uploaded.keys());
    for (const QString& name : uploaded.keys())
        QVERIFY2(restored[name] == uploaded[name], qPrintable(name));
    QVERIFY(!QFileInfo::exists(s->stockPath()));
    QCOMPARE(tempFiles(ctx), QStringList());
}

void TstRemote::uploadOfGivenArchiveClosesWindow()
{
    const AppContext& ctx = m_program->ctx();
    const QString archive = m_program->root() + "/auto.vodra";
    // The content is no real archive: a given file has to be sent as it stands, without being
    // opened or packed again.
    writeBytes(archive, QByteArray(200000, 'a'));
    // newSession() is not used because it opens with an empty path.
    auto s = std::make_unique<RemoteSession>(ctx, &m_secrets);
    s->waitMs = 3000;
    s->open(archive);
    bool closed = false;
    // The callback must be set before the log-in, since with an archive waiting, login() goes on
    // to upload it and close the window in the same call.
    s->closeWindow = [&] { closed = true; };
    s->email = kUser;
    s->password = kPass;
    s->login();
    QVERIFY(closed);
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rSalvarea a fost primita."});
    // The file belongs to the caller; sending it must not move or delete it.
    QVERIFY(QFileInfo::exists(archive));
    s->loadList();
    // last() is used because archives of earlier tests may come before it. Nobody is asked for a
    // remark on this path, so a fixed text is stored.
    QCOMPARE(s->archives.last().obs, QString("Salvare la inchiderea programului."));
    QVERIFY(QFileInfo::exists(ctx.tempFolder + "/Srv")); // kept until the next upload
}

// Messages are listed in the order they appear. The download rows leave out the question about
// replacing the data, which the test puts in front.
void TstRemote::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("messages");
    const QString t = "\rEroare la transmisie.";
    QTest::newRow("refused") << "refuse"
                             << "login" << QStringList{"\rServerul nu raspunde!"};
    QTest::newRow("no acceptance") << "timeout"
                                   << "login" << QStringList{"\rTimp de asteptare prea mare!"};
    QTest::newRow("unknown frame") << "badframe"
                                   << "login" << QStringList{"\rServerul nu raspunde!"};
    // When the wait runs out after the request was sent, the text is the same as when the user
    // stops the exchange.
    QTest::newRow("no reply") << "stall"
                              << "list" << QStringList{"\rOprire fortata."};
    // Two layers report here: the transfer names the broken line, then the upload says that
    // nothing was stored.
    QTest::newRow("dropped mid-upload") << "drop-upload"
                                        << "upload" << QStringList{t, "\rSalvarea nu s-a facut!"};
    QTest::newRow("dropped mid-download") << "drop-download"
                                          << "download" << QStringList{t};
    // The client has to give up on a reply without end by itself and treats it as a broken
    // transfer.
    QTest::newRow("endless reply") << "bigstream"
                                   << "download" << QStringList{t};
    QTest::newRow("parent folder name")
        << "traversal"
        << "download" << QStringList{"\rServerul a trimis un nume de fisier nepermis."};
    QTest::newRow("oversize announcement")
        << "oversize"
        << "list" << QStringList{"\rServerul a anuntat fisiere mai mari decat raspunsul."};
    QTest::newRow("garbage") << "garbage"
                             << "download" << QStringList{"\rServerul nu a trimis salvarea ceruta!"};
}

void TstRemote::failures()
{
    QFETCH(QString, mode);
    QFETCH(QString, action);
    QFETCH(QStringList, messages);
    const AppContext& ctx = m_program->ctx();
    auto s = newSession();
    // Log-in, upload and list are done while the server still works normally, so that the fault
    // strikes just the action under test. The log-in rows skip this.
    if (action != "login") {
        QVERIFY(login(*s));
        // The comma operator assigns the remark first and then yields true, which accepts it.
        s->askRemark = [](QString* r) { return (*r = "x"), true; };
        if (action == "download") {
            // A large archive, so that the reply spans many packets.
            writeBytes(ctx.dataPath("Mare.bin"), noise(1 << 20));
            QVERIFY(s->upload());
            s->loadList();
            QVERIFY(!s->archives.isEmpty());
        }
    }
    // For a download row this includes Mare.bin. For the upload row the file is added later and
    // must be removed again before the comparison.
    const auto data = snapshot(ctx.dataFolder);
    m_server.setMode(mode);
    m_ui.clear();
    if (action == "login") {
        s->email = kUser;
        s->password = kPass;
        s->login();
        // A failed log-in leaves the user where another try is possible.
        QCOMPARE(s->panels, int(PanelLogin));
    } else if (action == "upload") {
        writeBytes(ctx.dataPath("Mare.bin"), noise(1 << 20));
        QVERIFY(!s->upload());
        QFile::remove(ctx.dataPath("Mare.bin"));
    } else if (action == "list") {
        s->loadList();
    } else {
        // The question comes before the download starts, so the answer has to be queued for each
        // of these rows, whatever fault follows.
        m_ui.queueReply(ResDa);
        // The last archive is the large one just uploaded; the account also holds those of earlier
        // tests and rows.
        s->loadArchive(int(s->archives.size()) - 1);
        messages.prepend("\rDoriti sa inlocuim datele cu cele din Salvarea selectata?");
    }
    QCOMPARE(m_ui.messageTexts(), messages);
    QCOMPARE(snapshot(ctx.dataFolder), data);
    // No request, reply or partial attachment is left; nothing went beside the temp folder.
    // "Srv" stays until the next upload, "Stoc.dbf" while the list is shown.
    QStringList left = tempFiles(ctx);
    left.removeAll("Srv");
    left.removeAll("Stoc.dbf");
    QCOMPARE(left, QStringList());
    // The server's forbidden name could lead to the program folder or to the parent of the temp
    // folder, so both places are checked.
    QVERIFY(!QFileInfo::exists(ctx.programFolder + "/evil.txt"));
    QVERIFY(!QFileInfo::exists(ctx.tempFolder + "/../evil.txt"));
    // Nor does the server keep any part of a request that broke off.
    QTRY_VERIFY(QDir(m_server.statePath() + "/incoming").isEmpty());
}

void TstRemote::stopDuringExchange_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("while connecting") << "timeout"
                                      << "\rTimp de asteptare prea mare!";
    QTest::newRow("waiting for the reply") << "stall"
                                           << "\rOprire fortata.";
}

void TstRemote::stopDuringExchange()
{
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    auto s = newSession();
    // The wait is far longer than the 10 seconds allowed below, so an exchange that ends in time
    // was ended by stop() and not by the timeout. It replaces the 3 seconds from newSession().
    s->waitMs = 20000;
    QVERIFY(login(*s));
    m_server.setMode(mode);
    m_ui.clear();
    // The timer fires in the same thread while loadList() is still running. This works because the
    // exchange keeps the event loop turning; a blocking wait would hold back the stop until the
    // end.
    QTimer::singleShot(700, [&] { s->stop(); });
    QElapsedTimer clock;
    clock.start();
    s->loadList();
    QVERIFY(clock.elapsed() < 10000);
    // A stop while connecting gives the same text as a connection that timed out; after connecting
    // it has a text of its own.
    QCOMPARE(m_ui.messageTexts(), QStringList{expected});
    QCOMPARE(tempFiles(m_program->ctx()), QStringList());
}

// The rows are named by the length of the address. None of these values ends with the line break
// that the working one, put back after the log-in, carries.
void TstRemote::noAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("19 characters") << QByteArray("backup1.example.net");
    QTest::newRow("4 characters") << QByteArray("a.ro");
    QTest::newRow("empty") << QByteArray();
}

void TstRemote::noAddress()
{
    QFETCH(QByteArray, address);
    m_server.setAddress(address);
    auto s = newSession();
    s->email = kUser;
    s->password = kPass;
    s->login();
    // The working address returns before the checks, because a failing QCOMPARE leaves the
    // function at once and the tests after this one would find no server.
    m_server.setAddress("localhost\r\n");
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rNu aveti internet!"});
    QCOMPARE(m_ui.messages().first().title, QString("Transmitere date"));
    QCOMPARE(tempFiles(m_program->ctx()), QStringList());
}

void TstRemote::rememberedLogin()
{
    const AppContext& ctx = m_program->ctx();
    // A store of its own starts empty, so what it holds later comes from these log-ins alone.
    MemorySecretStore secrets;
    auto s = newSession(&secrets);
    // The choice must be made before the log-in, which is the step that writes the settings and
    // the secret.
    s->remember = true;
    QVERIFY(login(*s));
    QCOMPARE(ReadSetting(ctx, "CONST", "MEMOPASS"), QString("DA"));
    QCOMPARE(readIniValue(LocalSetPath(ctx), "CONST", "EM"), kUser);
    // The settings file holds the address and the switch, while the password must be in the secret
    // store alone.
    QVERIFY(!fileBytes(LocalSetPath(ctx)).contains(kPass.toUtf8()));
    QCOMPARE(secrets.kept.values(), QStringList{kPass});
    // Opening is enough to fill the fields; no log-in has taken place in this session yet.
    auto again = newSession(&secrets);
    QCOMPARE(again->email, kUser);
    QCOMPARE(again->password, kPass);
    QVERIFY(again->remember);

    // Not ticked: nothing is filled at the next opening.
    again->remember = false;
    // A log-in with the box cleared also turns off what an earlier one had stored, so the third
    // session starts empty.
    QVERIFY(login(*again));
    QCOMPARE(ReadSetting(ctx, "CONST", "MEMOPASS"), QString("NU"));
    auto third = newSession(&secrets);
    QVERIFY(third->email.isEmpty() && third->password.isEmpty() && !third->remember);

    // Values of earlier versions, three digits a character; the password moves to the store.
    MemorySecretStore fresh;
    // In this coding 080 stands for P and 049 for 1, which gives the password P1 expected below.
    writeIniValue(LocalSetPath(ctx), "CONST", "EM", "097098099064100046114111");
    writeIniValue(LocalSetPath(ctx), "CONST", "PS", "080049");
    WriteLocalSetting(ctx, "CONST", "MEMOPASS", "DA");
    // The store passed here is empty, so the password can come from nowhere but the old setting,
    // and reading it must also move it.
    auto old = newSession(&fresh);
    QCOMPARE(old->email, QString("abc@d.ro"));
    QCOMPARE(old->password, QString("P1"));
    QCOMPARE(fresh.kept.values(), QStringList{"P1"});
    // Once the password is in the store, the readable copy in the settings file has to go.
    QCOMPARE(readIniValue(LocalSetPath(ctx), "CONST", "PS"), QString());
}

void TstRemote::noSecretStoreToldOnce()
{
    MemorySecretStore none;
    none.available = false;
    // Both sessions are new and the recorder is not cleared between them, so the fact that the
    // user was told must be remembered outside the session.
    for (int i = 0; i < 2; ++i) {
        auto s = newSession(&none);
        s->remember = true;
        QVERIFY(login(*s));
    }
    QCOMPARE(m_ui.messages().size(), 1);
    QVERIFY(m_ui.messages().first().text.contains("Parola nu poate fi memorata"));
    QVERIFY(!fileBytes(LocalSetPath(m_program->ctx())).contains(kPass.toUtf8()));
    // Without a store the address is still remembered, and the password has to be typed again.
    auto s = newSession(&none);
    QCOMPARE(s->email, kUser);
    QVERIFY(s->password.isEmpty());
}

QTEST_GUILESS_MAIN(TstRemote)
#include "tst_remote.moc"
