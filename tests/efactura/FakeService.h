/*
 * Runs a local HTTPS server as a child process and gives tests what they need to talk to it. The
 * order is makeCertificate(), start(), then configure(), because the server loads the certificate
 * files and the configured addresses contain the port that start() reads from its output.
 * control() and browser() both go through get(), which trusts the certificate by itself, so they
 * work even when the program under test is told not to. The certificate lasts as long as the
 * object, while the server may be stopped and started again for each test.
 */
#pragma once

// The fake e-invoice service of the tests (fake_service.py) on the loopback, with a
// certificate made for the run by openssl, and its control calls.

#include "common/Settings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace vodra::test {

class FakeService
{
public:
    // Makes the certificate; false (with the test failed) when openssl cannot.
    bool makeCertificate()
    {
        if (!m_dir.isValid())
            return false;
        // The key is left unencrypted (-nodes) so that the server can load it without a password.
        // The subjectAltName carries the loopback IP because the host check compares it with the
        // address in the URL.
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", key(), "-out", cert(), "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        return openssl.waitForFinished(20000) && openssl.exitCode() == 0;
    }
    QString cert() const { return m_dir.filePath("cert.pem"); }
    QString key() const { return m_dir.filePath("key.pem"); }

    bool start(const QStringList& extra)
    {
        m_process.setProgram("/usr/bin/python3");
        m_process.setArguments(
            QStringList{QStringLiteral(VODRA_SOURCE_DIR "/tests/efactura/fake_service.py"), cert(), key()} +
            extra);
        m_process.start();
        // The server's first line of output is its port. Text that is not a number becomes 0,
        // which counts as a failed start.
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return false;
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            // Waiting after the kill leaves the QProcess ready for the next start().
            m_process.waitForFinished();
        }
    }
    ~FakeService() { stop(); }

    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

    // The settings of the data folder that point the program at the fake; the fake's
    // certificate is trusted only through CATEST.
    void configure(const QString& dataFolder, bool trustTestCertificate = true) const
    {
        // Call after start(): before it the port is still 0 and base() would lead nowhere.
        const QString ini = settingsFilePath(dataFolder);
        writeIniValue(ini, "EFACTURA", "MEDIU", "test");
        writeIniValue(ini, "EFACTURA", "CLIENTID", "client-test");
        writeIniValue(ini, "EFACTURA", "REDIRECT",
                      QStringLiteral("http://localhost:%1/callback").arg(freePort()));
        writeIniValue(ini, "EFACTURA", "URLAPI", base() + "/api");
        writeIniValue(ini, "EFACTURA", "URLOAUTH", base() + "/oauth");
        writeIniValue(ini, "EFACTURA", "CATEST", trustTestCertificate ? cert() : QString());
    }

    QNetworkReply* get(QNetworkAccessManager& net, const QUrl& url) const
    {
        QNetworkRequest req(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(cert()));
        req.setSslConfiguration(tls);
        // Redirects are left to the caller, because browser() has to see the Location header
        // itself.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return net.get(req);
    }
    QByteArray control(const QString& what) const
    {
        QNetworkAccessManager net;
        QNetworkReply* r = get(net, QUrl(base() + "/control/" + what));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Blocks in a local event loop until the reply finishes, so callers can use the answer on
        // the next line. finished also comes after an error, so the loop ends then too.
        loop.exec();
        const QByteArray body = r->readAll();
        r->deleteLater();
        return body;
    }
    QJsonObject uploadsPerInvoice() const
    {
        return QJsonDocument::fromJson(control("stats")).object()["by_invoice"].toObject();
    }
    // Opens the authorisation page as a browser would and follows its redirect to the loopback.
    std::function<void(const QUrl&)> browser(QNetworkAccessManager& net, QObject* context) const
    {
        // The returned function keeps references to this object, net and context, so all three
        // must outlive the authorisation. A reply without a Location ends the walk there. The
        // second request needs no certificate, the redirect being plain http.
        return [this, &net, context](const QUrl& url) {
            QNetworkReply* r = get(net, url);
            QObject::connect(r, &QNetworkReply::finished, context, [r, &net, context] {
                const QUrl to = r->header(QNetworkRequest::LocationHeader).toUrl();
                r->deleteLater();
                if (to.isValid())
                    QObject::connect(net.get(QNetworkRequest(to)), &QNetworkReply::finished, context, [] {});
            });
        };
    }

    static quint16 freePort()
    {
        // Port 0 lets the system choose a free one. The socket closes on return, which leaves the
        // port open for the program's own listener.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace vodra::test
