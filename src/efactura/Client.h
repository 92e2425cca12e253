#pragma once

// The national e-invoice service over HTTPS: OAuth 2.0 (authorisation code with a loopback
// redirect, then refresh tokens) and the REST calls upload, uploadb2c, stareMesaj,
// descarcare, listaMesajeFactura.  Calls are synchronous (a local event loop each); TLS
// always verifies the peer, against the system's authorities plus, for tests only, the
// certificate file named by the setting CATEST.  Tokens and the client secret are kept in
// the secret store only.

#include "base/Error.h"
#include "common/AppContext.h"
#include "common/SecretStore.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace vodra::efactura {

// Section "EFACTURA" of the shared settings file.
struct ServiceSettings
{
    bool production = false; // MEDIU: "prod" or "test"
    QString clientId;        // CLIENTID
    QString redirect;        // REDIRECT, a loopback address such as http://localhost:8765/callback
    QString apiBase;         // the REST base of the environment (URLAPI replaces it)
    QString oauthBase;       // the OAuth 2.0 base (URLOAUTH replaces it)
    QString trustedCaFile;   // CATEST: one more certificate to trust, for tests against a fake

    static ServiceSettings load(const AppContext& ctx);
    void save(const AppContext& ctx) const;
};

// The service could not be reached or gave an answer we cannot read; the run stops.
class ServiceError : public Error
{
public:
    using Error::Error;
};
// The service's call limit was reached (HTTP 429): the run stops and resumes later.
class CallLimitError : public ServiceError
{
public:
    using ServiceError::ServiceError;
};
// No valid authorisation: the operator must authorise again in the administration window.
class AuthError : public ServiceError
{
public:
    using ServiceError::ServiceError;
};

struct UploadAnswer
{
    bool accepted = false; // ExecutionStatus 0
    QString index;         // index_incarcare
    QString errors;        // the service's messages when refused
};

struct StateAnswer
{
    QString state;      // stare: "in prelucrare", "ok", "nok", "XML cu erori nepreluat de sistem"
    QString downloadId; // id_descarcare
    QString errors;
};

struct Message
{
    QString uploadIndex; // id_solicitare
    QString downloadId;  // id
    QString type;        // tip: "FACTURA TRIMISA", "ERORI FACTURA", ...
    QString details;
    QString created;
};

// The desktop's secret store holds the secret and tokens under this service name.
inline const QString KeychainService = QStringLiteral("Vodra e-Factura");
// The desktop's store under that name, for the windows and the start-up poll.
SecretStore& DesktopSecrets();

// The secret-store keys of one client id.
QString SecretKey(const QString& clientId);
QString AccessKey(const QString& clientId);
QString RefreshKey(const QString& clientId);

class Client
{
public:
    Client(ServiceSettings settings, SecretStore& secrets);
    ~Client();

    const ServiceSettings& settings() const { return m_settings; }

    // The address the operator opens in the browser; state is checked on the redirect.
    QUrl authorizeUrl(const QString& state) const;
    // Exchanges the code of the redirect for tokens and stores them.
    void exchangeCode(const QString& code);
    // Renews the access token with the refresh token and stores both.
    void refresh();
    bool hasTokens();

    UploadAnswer upload(const QByteArray& xml, const QString& cif, bool naturalPerson);
    StateAnswer state(const QString& uploadIndex);
    QByteArray download(const QString& downloadId);
    QList<Message> messages(int days, const QString& cif);

    // Calls made through this client (for the benchmark and the call budget).
    int calls() const { return m_calls; }

private:
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };
    Reply send(const QString& method, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
               bool bearer);
    // One POST on a connection of its own, never repeated: the network stack resends a
    // request whose connection closed before any answer, and an upload sent twice is two
    // invoices at the service.
    Reply postOnce(const QUrl& url, const QByteArray& body);
    Reply call(const QString& method, const QString& path, const QList<QPair<QString, QString>>& query,
               const QByteArray& body = {});
    void tokenRequest(const QList<QPair<QString, QString>>& form);

    ServiceSettings m_settings;
    SecretStore& m_secrets;
    std::unique_ptr<QNetworkAccessManager> m_net;
    QList<QSslCertificate> m_trusted;
    QString m_access;
    int m_calls = 0;
};

// The fiscal code as the service's cif parameter: digits only, without the "RO" prefix.
QString CifParameter(const QString& fiscalCode);

// Waits on 127.0.0.1 at the port and path of the redirect address for the browser's redirect
// and returns its code; checks state; empty after timeoutMs or on a refusal (error set).
QString WaitForRedirect(const QUrl& redirect, const QString& state, int timeoutMs,
                        const std::function<void()>& onListening, QString* error);

// The whole authorisation: the loopback listener, the browser opened at the authorisation
// page (openBrowser), the code exchanged for tokens.  Empty on success, else the reason.
QString Authorize(Client& client, const std::function<void(const QUrl&)>& openBrowser,
                  int timeoutMs = 300000);

} // namespace vodra::efactura
