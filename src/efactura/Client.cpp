/*
 * Talks to the ANAF e-Factura service over HTTPS and obtains the OAuth tokens it needs. The public
 * operations go through call, which adds the access token, renews it once after a 401 and picks
 * the transport: send for GET, postOnce for POST. Authorize must have succeeded once before that,
 * since it stores the refresh token from which later access tokens are made. Tokens live in the
 * secret store under the client id, with the access token also held in m_access. Connection,
 * authorisation and call-limit failures are thrown, so a returned Reply always carries an HTTP
 * status.
 */
#include "efactura/Client.h"

#include "common/Settings.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace vodra::efactura {

namespace {

const QString Section = QStringLiteral("EFACTURA");

// The answers are small XML headers: the attributes of the root element, and the
// errorMessage of every Errors element joined.
struct Header
{
    QXmlStreamAttributes attributes;
    QStringList errors;
};

// Walks the whole document although the attributes come from the first element, because errors may
// follow at any depth and a malformed tail must be noticed. Names are compared without their
// namespace prefix. Input with no element at all throws just like broken XML, so a caller never
// takes an empty Header for an answer.
Header readHeader(const QByteArray& xml)
{
    Header h;
    QXmlStreamReader r(xml);
    bool root = true;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root) {
            h.attributes = r.attributes();
            root = false;
        } else if (r.name() == QLatin1String("Errors") || r.name() == QLatin1String("Error")) {
            h.errors.append(r.attributes().value("errorMessage").toString());
        }
    }
    if (r.hasError() || root)
        throw ServiceError("Raspunsul serviciului e-Factura nu poate fi citit.");
    return h;
}

// Makes a short one-line excerpt of a body for an error message. The cut is at 300 bytes, not
// characters, and runs of whitespace and line breaks collapse to one space.
QString text(const QByteArray& body)
{
    return QString::fromUtf8(body.left(300)).simplified();
}

} // namespace

ServiceSettings ServiceSettings::load(const AppContext& ctx)
{
    ServiceSettings s;
    // Only "prod", in any case and with spaces around it, selects production; an empty or misspelt
    // value falls back to the test service.
    s.production = ReadSetting(ctx, Section, "MEDIU").trimmed().compare("prod", Qt::CaseInsensitive) == 0;
    s.clientId = ReadSetting(ctx, Section, "CLIENTID").trimmed();
    s.redirect = ReadSetting(ctx, Section, "REDIRECT").trimmed();
    if (s.redirect.isEmpty())
        s.redirect = QStringLiteral("http://localhost:8765/callback");
    // An address given in the settings wins over the environment, so with URLAPI filled in, MEDIU
    // no longer decides where the calls go.
    s.apiBase = ReadSetting(ctx, Section, "URLAPI").trimmed();
    if (s.apiBase.isEmpty())
        s.apiBase = s.production ? QStringLiteral("https://api.anaf.ro/prod/FCTEL/rest")
                                 : QStringLiteral("https://api.anaf.ro/test/FCTEL/rest");
    s.oauthBase = ReadSetting(ctx, Section, "URLOAUTH").trimmed();
    if (s.oauthBase.isEmpty())
        s.oauthBase = QStringLiteral("https://logincert.anaf.ro/anaf-oauth2/v1");
    s.trustedCaFile = ReadSetting(ctx, Section, "CATEST").trimmed();
    return s;
}

// Writes only these three values; the address overrides and the test certificate path are read by
// load but left untouched here. A redirect that load filled in with its default is stored as an
// explicit value.
void ServiceSettings::save(const AppContext& ctx) const
{
    WriteSetting(ctx, Section, "MEDIU", production ? "prod" : "test");
    WriteSetting(ctx, Section, "CLIENTID", clientId);
    WriteSetting(ctx, Section, "REDIRECT", redirect);
}

SecretStore& DesktopSecrets()
{
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held by any Client.
    static KeychainSecretStore desktop(KeychainService);
    return desktop;
}

// The client id is part of each key, so id "abc" reads "abc/secret". After a change of client id
// the old tokens are no longer found and the program has to be authorised again.
QString SecretKey(const QString& clientId)
{
    return clientId + "/secret";
}
QString AccessKey(const QString& clientId)
{
    return clientId + "/access";
}
QString RefreshKey(const QString& clientId)
{
    return clientId + "/refresh";
}

// Keeps the digits only: "RO 123456" becomes "123456". A code without digits gives an empty
// string, which is not reported here.
QString CifParameter(const QString& fiscalCode)
{
    QString digits;
    for (QChar c : fiscalCode) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

Client::Client(ServiceSettings settings, SecretStore& secrets)
    : m_settings(std::move(settings)), m_secrets(secrets), m_net(std::make_unique<QNetworkAccessManager>())
{
    // A configured certificate file that yields no certificate stops construction, rather than
    // letting later calls fail with an unclear TLS error.
    if (!m_settings.trustedCaFile.isEmpty()) {
        m_trusted = QSslCertificate::fromPath(m_settings.trustedCaFile);
        if (m_trusted.isEmpty())
            throw ServiceError("Certificatul de test " + m_settings.trustedCaFile + " nu poate fi citit.");
    }
    const QUrl api(m_settings.apiBase);
    const QUrl oauth(m_settings.oauthBase);
    if (api.scheme() != QLatin1String("https") || oauth.scheme() != QLatin1String("https"))
        throw ServiceError("Adresele serviciului e-Factura trebuie sa fie https.");
}

Client::~Client() = default;

// The state comes back in the redirect, where WaitForRedirect compares it. The redirect address
// must be the one exchangeCode sends later, and both take it from m_settings.
QUrl Client::authorizeUrl(const QString& state) const
{
    QUrl url(m_settings.oauthBase + "/authorize");
    QUrlQuery q;
    q.addQueryItem("response_type", "code");
    q.addQueryItem("client_id", m_settings.clientId);
    q.addQueryItem("redirect_uri", m_settings.redirect);
    q.addQueryItem("state", state);
    q.addQueryItem("token_content_type", "jwt");
    url.setQuery(q);
    return url;
}

// Waits for the reply in a local event loop, so the call blocks its caller while timers and window
// events still run; code reached from those events can therefore execute in the middle of a call.
Client::Reply Client::send(const QString& method, const QUrl& url, const QByteArray& body,
                           const QByteArray& contentType, bool bearer)
{
    QNetworkRequest req(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place, so the real service still verifies
    // when a test certificate is configured.
    if (!m_trusted.isEmpty())
        tls.addCaCertificates(m_trusted);
    req.setSslConfiguration(tls);
    // A redirect is not followed: the 3xx status goes back to the caller, and the bearer header is
    // not repeated to another address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(120000);
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (bearer)
        req.setRawHeader("Authorization", "Bearer " + m_access.toUtf8());
    QNetworkReply* reply = method == QLatin1String("POST") ? m_net->post(req, body) : m_net->get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Counted before the outcome is examined, so calls that fail count as well.
    ++m_calls;
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    // Qt also reports HTTP failures as errors, for example 203 for a 404 and 204 for a 401. These
    // lie above ContentAccessDenied (201), so they pass the test below and reach the caller as a
    // status, which call needs to see a 401.
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // Errors below the content range are the connection's (TLS refused, closed, timed out):
    // whatever arrived is not a whole answer.
    if (r.status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
        throw ServiceError("Serviciul e-Factura nu raspunde (" + errorText + ").");
    return r;
}

// Writes the request a single time on a connection of its own, so a connection lost midway ends in
// an exception and not in a silent second upload. It blocks without an event loop, and the local
// socket is closed on every way out.
Client::Reply Client::postOnce(const QUrl& url, const QByteArray& body)
{
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty())
        tls.addCaCertificates(m_trusted);
    socket.setSslConfiguration(tls);
    // Starts before the connection, so the 120 seconds cover the handshake, itself limited to 30,
    // and the answer together.
    QDeadlineTimer deadline(120000);
    ++m_calls;
    socket.connectToHostEncrypted(url.host(), quint16(url.port(443)));
    if (!socket.waitForEncrypted(30000))
        throw ServiceError("Serviciul e-Factura nu raspunde (" + socket.errorString() + ").");
    // The port is named in Host only when the address has one; otherwise 443 is used for the
    // connection and left out here.
    const QByteArray host =
        url.host().toLatin1() + (url.port() > 0 ? ":" + QByteArray::number(url.port()) : "");
    // Removing scheme and authority leaves the path and query, such as
    // /prod/FCTEL/rest/upload?standard=UBL&cif=123456. "Connection: close" makes the server end
    // the connection after its answer, which the read loop relies on when no length is given.
    QByteArray request =
        "POST " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: " + host +
        "\r\nAuthorization: Bearer " + m_access.toUtf8() +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    socket.write(request + body);
    request.fill('\0'); // the token does not linger in a buffer
    QByteArray data;
    qint64 headerEnd = -1;
    qint64 length = -1;
    bool chunked = false;
    while (true) {
        data += socket.readAll();
        // Runs once, on the pass in which the blank line first appears. Lines are trimmed because
        // splitting at the line feed leaves the carriage return, and lowercased because header
        // names ignore case.
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray& line : data.left(headerEnd).split('\n')) {
                const QByteArray l = line.trimmed().toLower();
                if (l.startsWith("content-length:"))
                    length = l.mid(15).trimmed().toLongLong();
                else if (l.startsWith("transfer-encoding:") && l.contains("chunked"))
                    chunked = true;
            }
        }
        // The 4 is the blank line's own bytes: with headerEnd at 100 and a length of 50, the
        // answer is complete at 154 bytes.
        if (headerEnd >= 0 && length >= 0 && data.size() >= headerEnd + 4 + length)
            break;
        // A closed connection ends the loop only once its buffer is empty, so bytes that arrived
        // together with the close are still read on the next pass. Chunked answers end this way
        // too, since their last chunk is not looked for here.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        if (deadline.hasExpired())
            throw ServiceError("Serviciul e-Factura nu a raspuns in timp util.");
        // The wait is at least 1 ms, as a negative timeout would mean waiting forever. A wait that
        // fails because the server closed is no error yet; the next pass collects what is left.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
            socket.state() == QAbstractSocket::ConnectedState && deadline.hasExpired())
            throw ServiceError("Serviciul e-Factura nu a raspuns in timp util.");
    }
    const QList<QByteArray> status = data.left(data.indexOf("\r\n")).split(' ');
    Reply r;
    // From "HTTP/1.1 200 OK" the second word gives 200. Status 0 stands for an answer without a
    // complete header or with an unreadable first line.
    r.status =
        headerEnd >= 0 && status.size() >= 2 && status.at(0).startsWith("HTTP/") ? status.at(1).toInt() : 0;
    // Fewer body bytes than announced means the connection broke, so the partial answer is thrown
    // away.
    if (r.status == 0 || (length >= 0 && data.size() < headerEnd + 4 + length))
        throw ServiceError("Serviciul e-Factura a inchis legatura fara raspuns.");
    QByteArray rest = data.mid(headerEnd + 4);
    if (length >= 0) {
        r.body = rest.left(length);
    } else if (chunked) {
        // Each chunk is a hexadecimal size, a line break, the data and another line break. In
        // "5\r\nhello\r\n0\r\n\r\n" the first eol is 1, the data starts at 3 and the next size at
        // 1 + 2 + 5 + 2 = 10, where 0 ends the body. Running out of text before that 0 throws, so
        // a cut answer is not returned as whole.
        qint64 at = 0;
        while (true) {
            const qint64 eol = rest.indexOf("\r\n", at);
            if (eol < 0)
                throw ServiceError("Raspunsul serviciului e-Factura este incomplet.");
            bool ok = false;
            const qint64 size = rest.mid(at, eol - at).split(';').at(0).trimmed().toLongLong(&ok, 16);
            if (!ok || eol + 2 + size > rest.size())
                throw ServiceError("Raspunsul serviciului e-Factura este incomplet.");
            if (size == 0)
                break;
            r.body += rest.mid(eol + 2, size);
            at = eol + 2 + size + 2;
        }
    } else {
        // With neither header, the body is whatever came before the connection closed.
        r.body = rest;
    }
    return r;
}

// Shared by the first authorisation and by renewal, which differ only in the form fields. Values
// are percent-encoded beforehand because QUrlQuery leaves a "+" as it is, and a form decoder would
// read that as a space.
void Client::tokenRequest(const QList<QPair<QString, QString>>& form)
{
    QUrlQuery q;
    for (const auto& [k, v] : form)
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    q.addQueryItem("client_id", QString::fromLatin1(QUrl::toPercentEncoding(m_settings.clientId)));
    q.addQueryItem("client_secret", QString::fromLatin1(QUrl::toPercentEncoding(
                                        m_secrets.read(SecretKey(m_settings.clientId)))));
    const Reply r =
        send("POST", QUrl(m_settings.oauthBase + "/token"), q.toString(QUrl::FullyEncoded).toLatin1(),
             "application/x-www-form-urlencoded", false);
    // Tested before the token, so that reaching the limit is not reported as a refused
    // authorisation.
    if (r.status == 429)
        throw CallLimitError("Serviciul e-Factura a atins limita de apeluri; reluati mai tarziu.");
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    const QString access = o.value("access_token").toString();
    // Nothing has been stored up to here, so a refused request leaves the earlier tokens in place.
    if (r.status != 200 || access.isEmpty())
        throw AuthError(
            "Autorizarea e-Factura a fost refuzata; autorizati din nou la butonul Administrare - e-Factura.");
    m_access = access;
    m_secrets.write(AccessKey(m_settings.clientId), access);
    const QString refreshToken = o.value("refresh_token").toString();
    // An answer without a refresh token keeps the stored one; writing an empty value would make
    // hasTokens false and force a new authorisation.
    if (!refreshToken.isEmpty())
        m_secrets.write(RefreshKey(m_settings.clientId), refreshToken);
}

void Client::exchangeCode(const QString& code)
{
    tokenRequest(
        {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", m_settings.redirect}});
}

// Reads the refresh token from the store on each use, so it picks up one written by another
// Client. Without one it throws before any network call.
void Client::refresh()
{
    const QString refreshToken = m_secrets.read(RefreshKey(m_settings.clientId));
    if (refreshToken.isEmpty())
        throw AuthError(
            "Programul nu este autorizat la e-Factura; autorizati-l la butonul Administrare - e-Factura.");
    tokenRequest({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}});
}

// Only the refresh token is looked for, because call can make an access token from it. No request
// is sent, so true does not mean the service still accepts it.
bool Client::hasTokens()
{
    return !m_secrets.read(RefreshKey(m_settings.clientId)).isEmpty();
}

Client::Reply Client::call(const QString& method, const QString& path,
                           const QList<QPair<QString, QString>>& query, const QByteArray& body)
{
    QUrl url(m_settings.apiBase + "/" + path);
    QUrlQuery q;
    for (const auto& [k, v] : query)
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    url.setQuery(q);
    // The access token is read from the store on first use and then kept in memory; if the store
    // has none, it is obtained before the first attempt.
    if (m_access.isEmpty())
        m_access = m_secrets.read(AccessKey(m_settings.clientId));
    if (m_access.isEmpty())
        refresh();
    // Both transports read m_access when they run, so the second attempt after refresh carries the
    // new token. The body is used for POST only.
    const auto once = [&] {
        return method == QLatin1String("POST") ? postOnce(url, body) : send(method, url, {}, {}, true);
    };
    Reply r = once();
    if (r.status == 401) {
        // An expired access token is renewed once; a second refusal needs the operator.
        refresh();
        r = once();
        if (r.status == 401)
            throw AuthError("Serviciul e-Factura refuza autorizarea; autorizati din nou la butonul "
                            "Administrare - e-Factura.");
    }
    if (r.status == 429)
        throw CallLimitError("Serviciul e-Factura a atins limita de apeluri; reluati mai tarziu.");
    return r;
}

UploadAnswer Client::upload(const QByteArray& xml, const QString& cif, bool naturalPerson)
{
    const Reply r =
        call("POST", naturalPerson ? "uploadb2c" : "upload", {{"standard", "UBL"}, {"cif", cif}}, xml);
    // A server-side failure says nothing about the invoice, so it is thrown. Other statuses
    // besides 200 are returned as the answer for this file, for example "HTTP 400: " and the start
    // of the body.
    if (r.status >= 500)
        throw ServiceError(QStringLiteral("Serviciul e-Factura a raspuns cu eroarea %1.").arg(r.status));
    UploadAnswer a;
    if (r.status != 200) {
        a.errors = QStringLiteral("HTTP %1: %2").arg(r.status).arg(text(r.body));
        return a;
    }
    const Header h = readHeader(r.body);
    a.index = h.attributes.value("index_incarcare").toString();
    // Both are required: without an index the upload could not be asked about later through state.
    a.accepted = h.attributes.value("ExecutionStatus").toString() == QLatin1String("0") && !a.index.isEmpty();
    a.errors = h.errors.join("; ");
    // Gives a refused upload a text even when the service sent no errorMessage.
    if (!a.accepted && a.errors.isEmpty())
        a.errors = "Fisierul a fost refuzat la incarcare.";
    return a;
}

// Passes the service's state word on unchanged. An attribute missing from the answer gives an
// empty string, so downloadId can be empty.
StateAnswer Client::state(const QString& uploadIndex)
{
    const Reply r = call("GET", "stareMesaj", {{"id_incarcare", uploadIndex}});
    if (r.status != 200)
        throw ServiceError(QStringLiteral("Serviciul e-Factura a raspuns cu eroarea %1.").arg(r.status));
    const Header h = readHeader(r.body);
    StateAnswer a;
    a.state = h.attributes.value("stare").toString();
    a.downloadId = h.attributes.value("id_descarcare").toString();
    a.errors = h.errors.join("; ");
    return a;
}

// Returns the body byte for byte; the status is the only thing checked.
QByteArray Client::download(const QString& downloadId)
{
    const Reply r = call("GET", "descarcare", {{"id", downloadId}});
    if (r.status != 200)
        throw ServiceError(
            QStringLiteral("Descarcarea %1 a esuat (eroarea %2).").arg(downloadId).arg(r.status));
    return r.body;
}

QList<Message> Client::messages(int days, const QString& cif)
{
    // The day count is brought into 1 to 60 before it is sent: 0 becomes 1 and 90 becomes 60.
    const Reply r =
        call("GET", "listaMesajeFactura", {{"zile", QString::number(qBound(1, days, 60))}, {"cif", cif}});
    if (r.status != 200)
        throw ServiceError(
            QStringLiteral("Lista mesajelor e-Factura nu a putut fi citita (eroarea %1).").arg(r.status));
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    if (!doc.isObject())
        throw ServiceError("Lista mesajelor e-Factura nu poate fi citita.");
    QList<Message> out;
    for (const QJsonValue& v : doc.object().value("mesaje").toArray()) {
        const QJsonObject o = v.toObject();
        // The ids go through QVariant because toString on a JSON number gives an empty string;
        // this way both a number and a quoted id come out as text.
        out.append({o.value("id_solicitare").toVariant().toString(), o.value("id").toVariant().toString(),
                    o.value("tip").toString(), o.value("detalii").toString(),
                    o.value("data_creare").toString()});
    }
    // The service answers "no messages" as an error text rather than an empty list.
    return out;
}

// Serves HTTP on the redirect port until an answer to the authorisation arrives or the time runs
// out. The caller must pass a valid error string that is empty, since its content also decides
// whether to wait. Returns the code, or an empty string with the reason in error.
QString WaitForRedirect(const QUrl& redirect, const QString& state, int timeoutMs,
                        const std::function<void()>& onListening, QString* error)
{
    QTcpServer server;
    const quint16 port = quint16(redirect.port(80));
    // Only the loopback: nobody else on the network can hand us a code.
    if (!server.listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("Portul %1 al adresei de redirectionare este ocupat.").arg(port);
        return {};
    }
    QString code;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket] {
                // peek leaves the bytes in the socket, so when the head arrives in pieces, each
                // signal sees it again from its start. Handling begins at the blank line or at
                // 8192 bytes.
                const QByteArray head = socket->peek(8192);
                if (!head.contains("\r\n\r\n") && head.size() < 8192)
                    return;
                // The second word of "GET /callback?code=x&state=y HTTP/1.1" is the target.
                const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
                const QUrl target = first.size() >= 2 ? QUrl(QString::fromLatin1(first.at(1))) : QUrl();
                const QUrlQuery q(target);
                QByteArray page;
                // Browsers also ask for things like an icon; such requests get a 404 and the
                // waiting goes on.
                if (target.path() != redirect.path()) {
                    page = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                } else {
                    // The state is compared before the code is looked at, so a code that belongs
                    // to another request is not accepted.
                    if (q.queryItemValue("state") != state)
                        *error = "Raspunsul autorizarii nu corespunde cererii.";
                    else if (q.queryItemValue("code").isEmpty())
                        *error =
                            "Autorizarea a fost refuzata: " + q.queryItemValue("error", QUrl::FullyDecoded);
                    else
                        code = q.queryItemValue("code", QUrl::FullyDecoded);
                    const QByteArray text = code.isEmpty() ? "Autorizarea nu a reusit. Puteti inchide pagina."
                                                           : "Autorizarea a reusit. Puteti inchide pagina.";
                    page =
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(text.size()) + "\r\n\r\n" + text;
                    // quit takes effect only when this handler returns to the loop, so the page
                    // below is still written and flushed.
                    loop.quit();
                }
                socket->write(page);
                socket->flush();
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    timer.start(timeoutMs);
    // Called once the port is open, so the browser's redirect finds a listener. The timer is
    // already running, so the time spent here counts.
    if (onListening)
        onListening();
    // If onListening itself processed events, the answer may already be in; starting the loop then
    // would wait for the timeout, as an earlier quit has no effect on it.
    if (code.isEmpty() && error->isEmpty())
        loop.exec();
    if (code.isEmpty() && error->isEmpty())
        *error = "Autorizarea nu s-a incheiat in timpul asteptat.";
    return code;
}

// Returns an empty string on success and the text to show otherwise. On success the tokens are in
// the client's secret store, so other Client objects with the same client id and store can use
// them.
QString Authorize(Client& client, const std::function<void(const QUrl&)>& openBrowser, int timeoutMs)
{
    const QUrl redirect(client.settings().redirect);
    // The local listener speaks plain HTTP on the loopback address, so an https or remote redirect
    // would never reach it.
    if (redirect.scheme() != QLatin1String("http") ||
        (redirect.host() != QLatin1String("localhost") && redirect.host() != QLatin1String("127.0.0.1")))
        return "Adresa de redirectionare trebuie sa fie pe acest calculator (http://localhost:PORT/...).";
    // A fresh 64-bit random number from the system generator, in hexadecimal, ties the redirect to
    // this one attempt.
    const QString state = QString::number(QRandomGenerator::system()->generate64(), 16);
    QString error;
    const QString code = WaitForRedirect(
        redirect, state, timeoutMs, [&] { openBrowser(client.authorizeUrl(state)); }, &error);
    if (code.isEmpty())
        return error;
    try {
        client.exchangeCode(code);
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

} // namespace vodra::efactura
