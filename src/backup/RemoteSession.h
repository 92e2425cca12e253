#pragma once

// The remote backup client's rules, apart from its window: log-in, code confirmation,
// password by e-mail and change, upload, list, delete, download and restore, each one
// request and one reply exchanged with the server (RemoteFiles.h, RemoteTransport.h).  The
// window shows the panels and fields held here and calls the actions.

#include "backup/RemoteFiles.h"
#include "common/AppContext.h"
#include "common/SecretStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace vodra::backup {

// Where the remembered password is kept, never a plain file: the desktop's secret store.
std::unique_ptr<SecretStore> DesktopSecretStore();

// Settings of section "CONST" of "Vodra.i" read by the client.
inline constexpr const char* kAddressUrlKey = "ADRSERVER";   // the address file's URL
inline constexpr const char* kTrustedCertKey = "CERTSERVER"; // PEM file of the server's CA
inline constexpr const char* kPortKey = "PORTSERVER";        // default 1235

struct StoredArchive
{
    qint64 id = 0;
    double dataOra = 0; // day count with fraction from 30.12.1899
    QString obs;
    QDateTime when() const;
};
// The rows of a "Stoc.dbf", in the order of the file; deleted rows left out.
QList<StoredArchive> ReadStockTable(const QString& path, QString* error = nullptr);

enum Panel
{
    PanelLogin = 1,
    PanelCode = 2,
    PanelAccount = 4,
    PanelActions = 8,
    PanelArchives = 16,
    PanelProgress = 32,
};

class RemoteSession : public QObject
{
    Q_OBJECT
public:
    RemoteSession(const AppContext& ctx, SecretStore* secrets, QObject* parent = nullptr);
    ~RemoteSession() override;

    // OpenRemote's preparation: the archive to upload after the log-in ("" for none) and the
    // remembered log-in when MEMOPASS is "DA".
    void open(const QString& archivePath);

    // Log-in fields.
    QString email;
    QString password;
    bool remember = false;
    QString code; // "Cod de verificare"

    // What the window shows.
    int panels = PanelLogin;
    bool sendPassVisible = false;
    QString accountEmail, dataIn, dataExp;
    double nowServer = 0;
    QList<StoredArchive> archives;
    QString progressText;
    qint64 progressMax = 0, progressPos = 0;
    bool busy = false;

    // Controls the balloons point at (set by the window; may stay null).
    QObject* emailControl = nullptr;
    QObject* passwordControl = nullptr;
    QObject* codeControl = nullptr;
    // Asked of the window: the remark of an upload, the new password (false: cancelled).
    std::function<bool(QString*)> askRemark;
    std::function<bool(QString*)> askNewPassword;
    // Told to the window.
    std::function<void()> changed;
    std::function<void()> closeWindow;
    std::function<void()> endProgram;

    void login();
    void checkCode();
    void sendPassword();
    void changePassword();
    bool upload();
    void loadList();
    void deleteArchive(int row);
    void loadArchive(int row);
    void back();
    // Closing the window: a running exchange ends ("Oprire fortata.") and disconnects.
    void stop();
    // The list is closed and the local "Stoc.dbf" deleted.
    void closeList();

    // The wait for acceptance and for the reply (60 s); tests shorten it.
    int waitMs = 60000;
    // One exchange: the request's commands and attachment; true when a reply arrived, which
    // is then read (attachments written to the temp folder).  On failure *error is set.
    bool exchange(const QStringList& commands, const QString& attachment, RemoteReply* reply, QString* error);
    // The server's host, fetched from the address URL; "" when none.
    QString fetchAddress();
    // Loads the remembered e-mail and password (MEMOPASS "DA").
    void loadRemembered();
    QString stockPath() const;
    const QString& archivePath() const { return m_archivePath; }

private:
    void setPanels(int p);
    void notify();
    bool readAccount(const RemoteReply& reply);
    void rememberLogin();
    void transportError(const QString& text, const QString& title);

    const AppContext& m_ctx;
    SecretStore* m_secrets;
    QString m_archivePath;
    bool m_unconfirmed = false;
    struct Exchange;
    Exchange* m_current = nullptr;
};

} // namespace vodra::backup
