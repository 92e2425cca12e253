/*
 * Drives the conversation with the backup server. An action checks its input, sends its commands
 * through exchange() and turns the reply into the fields and panels the window shows. exchange()
 * fetches the host, connects with the e-mail and password held here, streams the request and has
 * the reply's files written to the temp folder, while a local event loop waits for the reply, a
 * failure, a timeout or stop(). Downloaded files are then found in the temp folder by name, so an
 * old file of the same name is deleted before the request. stop() reaches a running exchange
 * through m_current.
 */
#include "backup/RemoteSession.h"

#include "backup/Backup.h"
#include "backup/RemoteTransport.h"
#include "common/Helpers.h"
#include "common/MachineStore.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "store/DbfTable.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QStorageInfo>
#include <QTimer>

namespace vodra::backup {

namespace {

const QString kTitle = QStringLiteral("Transmitere date");
// The service and key the remembered password is filed under. Changing either one leaves passwords
// already saved where they can no longer be found.
const QString kKeychainService = QStringLiteral("Vodra - copie la distanta");
const QString kSecretKey = QStringLiteral("parola");

// -1 stands for "not known", the same value ReplyReceiver takes to skip its space check.
qint64 freeSpace(const QString& folder)
{
    QStorageInfo info(folder);
    return info.isValid() ? info.bytesAvailable() : -1;
}

} // namespace

std::unique_ptr<SecretStore> DesktopSecretStore()
{
    return std::make_unique<KeychainSecretStore>(kKeychainService);
}

QDateTime StoredArchive::when() const
{
    // The fraction of the day becomes milliseconds: 0.25 gives 21600000, six hours. Adding 0.5
    // before the cast rounds to the nearest millisecond, where the cast alone would cut a product
    // such as 21599999.9999 down to 21599999.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(qint64(dataOra * 86400000.0 + 0.5));
}

// All or nothing: a file that cannot be opened, a missing column or a failed read gives an empty
// list and the reason in *error, never the rows read so far. *error is left alone on success, so
// the caller starts with an empty string.
QList<StoredArchive> ReadStockTable(const QString& path, QString* error)
{
    QList<StoredArchive> rows;
    try {
        auto t = store::DbfTable::open(path, store::OpenMode::Shared, true);
        const int id = t->fieldIndex("IDSTOC"), when = t->fieldIndex("DATAORA"), obs = t->fieldIndex("OBS");
        // A missing column is thrown rather than returned, so it reaches the caller by the same
        // path as a table that cannot be opened.
        if (id < 0 || when < 0 || obs < 0)
            throw std::runtime_error("Lista salvarilor nu are coloanele asteptate.");
        for (qint64 r = 0; r < t->recordCount(); ++r) {
            if (t->isDeleted(r))
                continue;
            rows << StoredArchive{t->value(r, id).toLongLong(), t->value(r, when).toDouble(),
                                  t->value(r, obs).toString()};
        }
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return {};
    }
    return rows;
}

// One running exchange: the transport and the state it moves through.
struct RemoteSession::Exchange
{
    // The usual path runs from top to bottom. The state tells a failure after sending began, which
    // breaks an exchange, from one while still connecting, which only ends the wait for
    // acceptance.
    enum State
    {
        Connecting,
        Sending,
        Waiting,
        Receiving,
        Done,
    } state = Connecting;
    bool accepted = false, refused = false, stopped = false, timedOut = false, broken = false;
    // Set when the whole reply has arrived. Done alone says only that the exchange is over, so
    // success needs both.
    bool finished = false;
    QEventLoop loop;
    QTimer wait;
};

// The context is held by reference and the secret store by plain pointer: both belong to the
// caller and must outlive the session. The store may be null, in which case no password is
// remembered.
RemoteSession::RemoteSession(const AppContext& ctx, SecretStore* secrets, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_secrets(secrets)
{
}

RemoteSession::~RemoteSession()
{
    stop();
}

QString RemoteSession::stockPath() const
{
    return m_ctx.tempFolder + "/Stoc.dbf";
}

void RemoteSession::notify()
{
    // The window may not have set its callback, so the session also works without one.
    if (changed)
        changed();
}

void RemoteSession::setPanels(int p)
{
    panels = p;
    notify();
}

void RemoteSession::open(const QString& archivePath)
{
    m_archivePath = archivePath;
    panels = PanelLogin;
    sendPassVisible = false;
    email.clear();
    password.clear();
    // The setting is trimmed and compared without case, so " da " also turns remembering on.
    remember = ReadSetting(m_ctx, "CONST", "MEMOPASS").trimmed().compare("DA", Qt::CaseInsensitive) == 0;
    if (remember)
        loadRemembered();
    notify();
}

// Reads the log-in from "Local.set" and the secret store. The e-mail may be stored plain or as
// digit triples: a plain address is not such a code and decodes to "", so it is then kept as read.
void RemoteSession::loadRemembered()
{
    const QString file = LocalSetPath(m_ctx);
    QString em = readIniValue(file, "CONST", "EM").trimmed();
    const QString decoded = DecodeDigitTriples(em);
    if (!decoded.isEmpty())
        em = decoded;
    email = em;
    // A password kept by earlier versions moves to the secret store.
    const QString old = DecodeDigitTriples(readIniValue(file, "CONST", "PS"));
    try {
        if (!old.isEmpty()) {
            password = old;
            if (m_secrets) {
                // The secret store is written before the old value is blanked. If the write
                // throws, the blanking is skipped and the old value can still be read next time.
                m_secrets->write(kSecretKey, old);
                writeIniValue(file, "CONST", "PS", "");
            }
            return;
        }
        password = m_secrets ? m_secrets->read(kSecretKey) : QString();
    } catch (const SecretError&) {
        // No store: the old value stays where it was, or the password is typed.
    }
}

// The e-mail goes to "Local.set" and the password only to the secret store; any old "PS" value is
// blanked in either case. A null store and one that throws both fall through to the notice below.
void RemoteSession::rememberLogin()
{
    const QString file = LocalSetPath(m_ctx);
    writeIniValue(file, "CONST", "EM", email);
    writeIniValue(file, "CONST", "PS", "");
    try {
        if (m_secrets) {
            m_secrets->write(kSecretKey, password);
            return;
        }
    } catch (const SecretError&) {
    }
    // Without a secret store the password is not kept anywhere; the operator hears it once.
    if (ReadLocalSetting(m_ctx, "CONST", "PSNESALVAT") != "DA") {
        // The flag is set before the message is shown and is kept in the local settings, so later
        // log-ins skip the notice too.
        WriteLocalSetting(m_ctx, "CONST", "PSNESALVAT", "DA");
        Mesaj("Memorare parola",
              "\rParola nu poate fi memorata: nu este disponibil un depozit securizat de parole.\r"
              "Adresa de e-mail a fost memorata; parola se scrie la fiecare conectare.",
              MsgInfo, BtnOk);
    }
}

// Downloads the small address file through a temp file and takes the host from it. A missing
// setting, a network error, a timeout or an oversized answer all end as "", which exchange()
// reports as no internet.
QString RemoteSession::fetchAddress()
{
    const QString url = ReadSetting(m_ctx, "CONST", kAddressUrlKey).trimmed();
    if (url.isEmpty())
        return QString();
    const QString down = TempFileName(m_ctx, "Down", ".txt");
    if (down.isEmpty())
        return QString();
    QFile file(down);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::UserAgentHeader, "Sugestii");
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed, but not from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const QString certFile = ReadSetting(m_ctx, "CONST", kTrustedCertKey).trimmed();
    if (!certFile.isEmpty()) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // The configured certificates are added to the default ones, so an address file behind an
        // ordinary public certificate still loads.
        QList<QSslCertificate> cas = conf.caCertificates();
        cas += QSslCertificate::fromPath(certFile);
        conf.setCaCertificates(cas);
        req.setSslConfiguration(conf);
    }
    QNetworkReply* reply = nam.get(req);
    QEventLoop loop;
    bool tooLong = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        while (reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(1024);
            // The size is checked after each block of at most 1024 bytes: four full blocks make
            // 4096 and pass, a fifth makes 5120 and aborts the download.
            file.write(block);
            // An address file is a line; anything long is not one.
            if (file.size() > 4096) {
                tooLong = true;
                reply->abort();
                return;
            }
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // abort() makes the reply finish with an error, which ends the loop below. The loop is the
    // timer's context, so once fetchAddress() returns a timer still pending can no longer touch
    // the reply.
    QTimer::singleShot(waitMs, &loop, [&] { reply->abort(); });
    if (!reply->isFinished())
        loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError && !tooLong;
    // Takes whatever arrived with the end of the reply and was not read by the handler above.
    if (ok)
        file.write(reply->readAll());
    reply->deleteLater();
    file.close();
    QByteArray text;
    if (ok && file.open(QIODevice::ReadOnly))
        text = file.readAll();
    file.close();
    QFile::remove(down);
    return ok ? HostFromAddressText(text) : QString();
}

bool RemoteSession::exchange(const QStringList& commands, const QString& attachment, RemoteReply* reply,
                             QString* error)
{
    // The common way out on failure: sets the error, hides the progress panel and returns false,
    // so a caller can write "return failWith(...)".
    auto failWith = [&](const QString& text) {
        if (error)
            *error = text;
        progressText.clear();
        setPanels(panels & ~PanelProgress);
        return false;
    };
    progressText = "Verific conexiunea...";
    progressMax = progressPos = 0;
    // Panels are bits, so progress is added to what is shown and later taken off again: 1 (log-in)
    // becomes 33 and goes back to 1.
    setPanels(panels | PanelProgress);
    // Lets the window draw the progress panel before the address is fetched.
    QCoreApplication::processEvents();

    const QString host = fetchAddress();
    if (host.isEmpty())
        return failWith("Nu aveti internet!");

    RemoteRequest request{commands, attachment.isEmpty() ? QStringList() : QStringList{attachment}};
    QString writeError;
    // The request goes to the socket straight from its attachment, with no copy on the disk.
    RequestStream requestStream;
    // The attachment is opened before connecting, so an unreadable file fails without the backup
    // server being contacted.
    if (!requestStream.start(request, &writeError))
        return failWith(writeError);

    // Declared after requestStream and therefore destroyed before it: the stream handed to
    // sendStream() outlives the transport.
    RemoteTransport transport;
    transport.setHost(host);
    bool portOk = false;
    const int port = ReadSetting(m_ctx, "CONST", kPortKey).trimmed().toInt(&portOk);
    // An empty setting, text or a number outside 1 to 65535 gives 1235. The range is checked
    // before the cast, which would otherwise turn 70000 into 4464.
    transport.setPort(portOk && port > 0 && port < 65536 ? quint16(port) : 1235);
    transport.setUserName(LoginUserName(MachineStore::ProductNumber, email));
    transport.setRoomText(LoginRoomText(password));
    const QString certFile = ReadSetting(m_ctx, "CONST", kTrustedCertKey).trimmed();
    if (!certFile.isEmpty())
        transport.setExtraCaCertificates(QSslCertificate::fromPath(certFile));
    transport.setMaxPingTime(30000);

    // Declared after the transport and destroyed before it. Its loop is the context of the
    // connections below, so signals sent while the transport is torn down no longer reach lambdas
    // whose locals are gone.
    Exchange ex;
    // Points at a local object, so it must be cleared on every way out; stop() would otherwise
    // write to an exchange that has ended.
    m_current = &ex;
    ex.wait.setSingleShot(true);
    const qint64 free = freeSpace(m_ctx.tempFolder);
    // The reply is read as it arrives, its attachments written straight into their files.
    std::unique_ptr<ReplyReceiver> receiver;
    bool replyWrong = false;

    // Releases the attachment and removes what the receiver wrote. The receiver is null until the
    // server announces a reply.
    auto dropFiles = [&] {
        requestStream.close();
        if (receiver)
            receiver->cancel();
    };
    // A failure while still connecting does not count as broken; it only ends the wait, and the
    // missing acceptance is reported further down.
    auto broke = [&] {
        if (ex.state == Exchange::Sending || ex.state == Exchange::Waiting ||
            ex.state == Exchange::Receiving) {
            dropFiles();
            ex.broken = true;
        }
        ex.state = Exchange::Done;
        ex.loop.quit();
    };
    connect(&ex.wait, &QTimer::timeout, &ex.loop, [&] {
        ex.timedOut = true;
        ex.loop.quit();
    });
    connect(&transport, &RemoteTransport::accepted, &ex.loop, [&] {
        ex.accepted = true;
        // The timer must not run on into the sending: it covers only the wait for acceptance and,
        // restarted, the wait for the reply to begin.
        ex.wait.stop();
        ex.loop.quit();
    });
    connect(&transport, &RemoteTransport::refused, &ex.loop, [&] {
        ex.refused = true;
        ex.loop.quit();
    });
    connect(&transport, &RemoteTransport::failed, &ex.loop, [&] { broke(); });
    connect(&transport, &RemoteTransport::sent, &ex.loop, [&](qint64 n) {
        progressPos = n;
        notify();
    });
    connect(&transport, &RemoteTransport::streamDelivered, &ex.loop, [&] {
        // The request has been delivered, so the attachment's file is released now rather than at
        // the end of the exchange.
        requestStream.close();
        ex.state = Exchange::Waiting;
        progressText = "Astept raspuns...";
        progressPos = 0;
        notify();
        ex.wait.start(waitMs);
    });
    connect(&transport, &RemoteTransport::incomingStream, &ex.loop, [&](qint64 size, const QString&) {
        ex.wait.stop();
        // A reply that cannot fit on the disk is refused before a byte of it is written.
        if (free >= 0 && size > free) {
            transport.disconnectFromServer();
            broke();
            return;
        }
        // The receiver must exist before acceptStream(), since the packet handler uses it without
        // a check.
        receiver = std::make_unique<ReplyReceiver>(m_ctx.tempFolder, size, free);
        ex.state = Exchange::Receiving;
        progressText = "Primesc raspunsul...";
        progressMax = size;
        progressPos = 0;
        notify();
        transport.acceptStream();
    });
    connect(&transport, &RemoteTransport::packet, &ex.loop, [&](QByteArrayView bytes) {
        if (!receiver->feed(bytes.data(), bytes.size())) {
            // A wrong reply (a name not allowed, sizes that do not fit) ends the exchange now,
            // with what was wrong; nothing of it is kept.
            replyWrong = true;
            transport.disconnectFromServer();
            ex.state = Exchange::Done;
            ex.loop.quit();
            return;
        }
        progressPos += bytes.size();
        notify();
        // More is asked for only once the receiver has taken these bytes.
        transport.askMore();
    });
    // Does not end the loop; the exchange ends when the connection closes. A close without this
    // flag is therefore a reply cut short.
    connect(&transport, &RemoteTransport::streamReceived, &ex.loop, [&] { ex.finished = true; });
    connect(&transport, &RemoteTransport::closed, &ex.loop, [&] {
        ex.state = Exchange::Done;
        ex.loop.quit();
    });

    progressText = "Conectare Server...";
    notify();
    transport.connectToServer();
    ex.wait.start(waitMs);
    // quit() has no effect on a loop not yet running. The flags are tested first so that an answer
    // given during connectToServer() is not waited for again.
    if (!ex.accepted && !ex.refused && !ex.stopped)
        ex.loop.exec();
    if (!ex.accepted) {
        transport.disconnectFromServer();
        m_current = nullptr;
        requestStream.close();
        // Only an explicit refusal gives the first text. A timeout, a failed connection and stop()
        // all give the second.
        return failWith(ex.refused && !ex.stopped ? "Serverul nu raspunde!" : "Timp de asteptare prea mare!");
    }
    progressText = "Transmit comanda...";
    progressMax = requestStream.size();
    progressPos = 0;
    notify();
    ex.state = Exchange::Sending;
    transport.sendStream(&requestStream, requestStream.size(), "trimit");
    // The loop may be woken without the exchange being over, so the conditions are tested again
    // each time, and also before the first wait.
    while (ex.state != Exchange::Done && !ex.stopped && !ex.timedOut && !ex.broken)
        ex.loop.exec();
    m_current = nullptr;
    // Tested before the general checks: a wrong reply is cut off before it is finished and would
    // otherwise be reported as a forced stop, losing the receiver's reason.
    if (replyWrong && !ex.stopped) {
        const RemoteReply r = receiver->finish();
        progressText.clear();
        setPanels(panels & ~PanelProgress);
        if (reply)
            *reply = r;
        if (error)
            *error = r.error;
        return false;
    }
    // A stop, a timeout or a close before the reply was complete ends here as "Oprire fortata."; a
    // connection that failed after sending began goes on to the transmission error below.
    if (ex.state != Exchange::Done || !ex.finished) {
        transport.disconnectFromServer();
        if (!ex.broken) {
            dropFiles();
            return failWith("Oprire fortata.");
        }
    }
    if (ex.broken || !ex.finished) {
        dropFiles();
        return failWith("Eroare la transmisie.");
    }
    progressText.clear();
    setPanels(panels & ~PanelProgress);
    if (!receiver)
        return failWith("Eroare la transmisie.");
    // finish() gives the attachments their final names, so callers can look for them in the temp
    // folder from here on. It can still fail, and the reply is handed over in that case too.
    const RemoteReply r = receiver->finish();
    if (reply)
        *reply = r;
    if (!r.ok()) {
        if (error)
            *error = r.error;
        return false;
    }
    // Server messages are shown as they are read.
    for (const ReplyLine& l : r.lines)
        if (l.command == "/MSG_DLG")
            Mesaj("Mesaj de la Server", "\r" + l.value, MsgInfo, BtnOk);
    return true;
}

void RemoteSession::stop()
{
    // Only marks the exchange and wakes its loop; exchange() itself then disconnects and cleans
    // up. Nothing happens when none is running.
    if (m_current) {
        m_current->stopped = true;
        m_current->loop.quit();
    }
}

void RemoteSession::transportError(const QString& text, const QString& title)
{
    Mesaj(title, "\r" + text, MsgError, BtnOk);
}

// Takes the account fields from a reply to "/INFO". False means only that the server answered
// "/PASS NO", which also offers the password by e-mail. A line missing from the reply leaves its
// field as it was.
bool RemoteSession::readAccount(const RemoteReply& reply)
{
    const QString pass = reply.value("/PASS");
    if (!pass.isNull() && pass.compare("NO", Qt::CaseInsensitive) == 0) {
        sendPassVisible = true;
        return false;
    }
    const QString conf = reply.value("/CODCONF");
    if (!conf.isNull())
        m_unconfirmed = conf.compare("NO", Qt::CaseInsensitive) == 0;
    if (reply.has("/DATAIN"))
        dataIn = reply.value("/DATAIN");
    if (reply.has("/DATAEXP"))
        dataExp = reply.value("/DATAEXP");
    if (reply.has("/NOWSERVER")) {
        bool ok = false;
        const double v = reply.value("/NOWSERVER").toDouble(&ok);
        // A server time that is not a number is replaced by this computer's clock in the same day
        // count, where 43200000 ms is 0.5.
        nowServer = ok ? v
                       : QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(QDateTime::currentDateTime()) /
                             86400000.0;
    }
    return true;
}

void RemoteSession::login()
{
    email = CleanText(email);
    if (!IsValidEmail(email)) {
        ShowProblem(emailControl, "Email incorect!!");
        return;
    }
    // Upper-cased before it is remembered or sent, so the stored password is the very text used
    // for the log-in.
    password = CleanText(password).toUpper();
    if (password.isEmpty()) {
        ShowProblem(passwordControl, "Lipseste parola!!");
        return;
    }
    if (remember) {
        rememberLogin();
        WriteLocalSetting(m_ctx, "CONST", "MEMOPASS", "DA");
    } else {
        WriteLocalSetting(m_ctx, "CONST", "MEMOPASS", "NU");
    }
    busy = true;
    notify();
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/INFO"}, QString(), &reply, &error);
    busy = false;
    if (!ok) {
        notify();
        transportError(error, kTitle);
        return;
    }
    sendPassVisible = false;
    code = "0";
    // Reset before the reply is read, because readAccount() leaves it alone when there is no
    // "/CODCONF" line; a value from an earlier log-in would otherwise remain.
    m_unconfirmed = false;
    if (!readAccount(reply)) {
        notify();
        Mesaj("Conectare la server", "\rParola este incorecta!", MsgError, BtnOk);
        return;
    }
    accountEmail = email;
    setPanels(m_unconfirmed ? (PanelCode | PanelAccount) : (PanelAccount | PanelActions));
    // An archive given to open() is uploaded at once for a confirmed account; for an unconfirmed
    // one checkCode() does it after the code is accepted.
    if (!m_unconfirmed && !m_archivePath.isEmpty())
        upload();
}

// Accepts one to six digits, padded by CheckCodeCommand(): "42" is sent as "/CHECKCOD 000042".
void RemoteSession::checkCode()
{
    const QString c = code.trimmed();
    bool digits = !c.isEmpty();
    for (const QChar ch : c)
        digits = digits && ch.isDigit();
    if (c.size() > 6 || !digits) {
        ShowProblem(codeControl, "Cod incorect!");
        return;
    }
    busy = true;
    notify();
    RemoteReply reply;
    QString error;
    // "/INFO" follows in the same request, so the reply already shows whether the code confirmed
    // the account. Without a "/CODCONF" line the account stays unconfirmed and the code counts as
    // wrong.
    const bool ok = exchange({CheckCodeCommand(c), "/INFO"}, QString(), &reply, &error);
    busy = false;
    if (!ok) {
        notify();
        transportError(error, kTitle);
        return;
    }
    if (!readAccount(reply) || m_unconfirmed) {
        notify();
        Mesaj("Verificare Cod", "\rCodul introdus este incorect!", MsgError, BtnOk);
        return;
    }
    setPanels(PanelAccount | PanelActions);
    if (!m_archivePath.isEmpty())
        upload();
}

void RemoteSession::sendPassword()
{
    // The offer is withdrawn before sending, whatever the outcome; another refused log-in brings
    // it back.
    sendPassVisible = false;
    busy = true;
    notify();
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/EMAIL_PASS"}, QString(), &reply, &error);
    busy = false;
    notify();
    if (!ok)
        transportError(error, kTitle);
}

void RemoteSession::changePassword()
{
    QString pass;
    // With no callback set or the question cancelled, nothing is sent.
    if (!askNewPassword || !askNewPassword(&pass))
        return;
    busy = true;
    notify();
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/SET_PASS " + pass}, QString(), &reply, &error);
    busy = false;
    notify();
    if (!ok) {
        transportError(error, kTitle);
        return;
    }
    // The new password holds for the rest of this session's exchanges.
    password = pass;
}

// Sends either the archive given to open() or, without one, a fresh archive of the current data.
// Both travel as "Srv" in the temp folder, the bare name that goes on the "#ATTACH" line.
bool RemoteSession::upload()
{
    const QString srv = m_ctx.tempFolder + "/Srv";
    auto failed = [&](const QString& error) {
        if (!error.isEmpty())
            transportError(error, kTitle);
        Mesaj("Salvare pe server", "\rSalvarea nu s-a facut!", MsgError, BtnOk);
        notify();
        return false;
    };
    // QFile::copy() does not overwrite, so a file left from an earlier upload must go first.
    if (QFileInfo::exists(srv) && !QFile::remove(srv))
        return failed(QString());
    QString remark;
    if (!m_archivePath.isEmpty()) {
        if (!QFile::copy(m_archivePath, srv))
            return failed(QString());
        remark = "Salvare la inchiderea programului.";
    } else {
        QString typed;
        // A cancelled remark ends the upload without a message. Without a callback the text stays
        // empty and is sent as "***".
        if (askRemark && !askRemark(&typed))
            return false;
        remark = UploadRemark(typed);
        QString error;
        if (!SaveArchive(m_ctx, srv, &error)) {
            QFile::remove(srv);
            return failed(error);
        }
    }
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/PUT_FILE " + remark}, srv, &reply, &error);
    if (!ok) {
        QFile::remove(srv);
        return failed(error);
    }
    progressText = "Terminat.";
    notify();
    if (!m_archivePath.isEmpty()) {
        if (closeWindow)
            closeWindow();
    } else {
        QFile::remove(srv);
    }
    return true;
}

void RemoteSession::loadList()
{
    busy = true;
    notify();
    // Deleted before asking, so a table found afterwards came with this reply and not from an
    // earlier list.
    QFile::remove(stockPath());
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/GET_STOC"}, QString(), &reply, &error);
    busy = false;
    if (!ok) {
        notify();
        transportError(error, kTitle);
        return;
    }
    QString readError;
    // A reply without the table gives an empty list and no error; a table that cannot be read also
    // gives an empty list, but its error is shown once the panel is open.
    archives =
        QFileInfo::exists(stockPath()) ? ReadStockTable(stockPath(), &readError) : QList<StoredArchive>();
    setPanels(PanelAccount | PanelArchives);
    if (!readError.isEmpty())
        transportError(readError, kTitle);
}

// The server deletes first; only after its reply do the local table and the list in memory follow,
// so a failed exchange leaves the row in place.
void RemoteSession::deleteArchive(int row)
{
    if (row < 0 || row >= archives.size())
        return;
    if (Mesaj("Stergere Salvare", "\rDoriti sa stergeti salvarea selectata?", MsgWarning, BtnDa | BtnNu) !=
        ResDa)
        return;
    const qint64 id = archives[row].id;
    busy = true;
    notify();
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/DEL " + QString::number(id)}, QString(), &reply, &error);
    busy = false;
    if (!ok) {
        notify();
        transportError(error, kTitle);
        return;
    }
    // The row goes from the local list too.
    try {
        // A failure here is ignored: the window shows the list in memory, which loses the row
        // below in any case.
        auto t = store::DbfTable::open(stockPath(), store::OpenMode::Exclusive);
        const int f = t->fieldIndex("IDSTOC");
        for (qint64 r = 0; r < t->recordCount(); ++r)
            if (!t->isDeleted(r) && t->value(r, f).toLongLong() == id)
                t->setDeleted(r, true);
    } catch (const std::exception&) {
    }
    archives.removeAt(row);
    notify();
}

// Downloads the archive named by its id and restores it: id 57 is asked for as "/GET_FILE 57" and
// expected as "57" in the temp folder.
void RemoteSession::loadArchive(int row)
{
    if (row < 0 || row >= archives.size())
        return;
    if (Mesaj("Incarcare date", "\rDoriti sa inlocuim datele cu cele din Salvarea selectata?", MsgWarning,
              BtnDa | BtnNu) != ResDa)
        return;
    const QString id = QString::number(archives[row].id);
    const QString target = m_ctx.tempFolder + "/" + id;
    // An earlier download with this id must not be taken for the one asked for now, as the check
    // after the exchange goes by the file's existence alone.
    QFile::remove(target);
    busy = true;
    notify();
    RemoteReply reply;
    QString error;
    const bool ok = exchange({"/GET_FILE " + id}, QString(), &reply, &error);
    busy = false;
    if (!ok) {
        notify();
        transportError(error, kTitle);
        return;
    }
    closeList();
    notify();
    if (!QFileInfo::exists(target)) {
        // Only the attachment named as asked is restored; anything else the server sent goes.
        for (const QString& w : reply.written)
            QFile::remove(w);
        Mesaj("Incarcare date", "\rServerul nu a trimis salvarea ceruta!", MsgError, BtnOk);
        return;
    }
    // The same complete checks as a local restore run before the data folder is touched.
    const bool restored = RestoreArchive(m_ctx, target);
    // The download is deleted whether or not the restore succeeded; the program is ended only
    // after a successful one.
    QFile::remove(target);
    if (restored && endProgram)
        endProgram();
}

// The list in memory and its table go together, and row numbers taken from the old list no longer
// hold.
void RemoteSession::closeList()
{
    archives.clear();
    QFile::remove(stockPath());
}

void RemoteSession::back()
{
    closeList();
    setPanels(PanelAccount | PanelActions);
}

} // namespace vodra::backup
