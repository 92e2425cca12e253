/*
 * Runs the server as a child process and steers it through files in one temporary folder: the
 * address text, the mode and the mails it leaves. start() has to succeed before configure(),
 * because the port is known only once the server has announced it.
 */
#pragma once

// The reference backup server (tools/backup-server) started for a test: a throw-away
// certificate made with openssl, a state folder, and the client's settings pointing at it.

#include "TestSupport.h"
#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace vodra::test {

class RemoteServer
{
public:
    // accounts: "email:password" (confirmed) or "email:password:code" (not confirmed).
    bool start(const QStringList& accounts)
    {
        const QString dir = m_dir.path();
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj",
                       "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // the server reports the choice on its first output line.
        QStringList args{QString(VODRA_SOURCE_DIR) + "/tools/backup-server/backup_server.py",
                         "--port",
                         "0",
                         "--cert",
                         dir + "/cert.pem",
                         "--key",
                         dir + "/key.pem",
                         "--state",
                         statePath(),
                         "--hold",
                         "20"};
        for (const QString& a : accounts)
            args << "--account" << a;
        // Errors go to the test's own output, leaving standard output for the port line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("/usr/bin/python3", args);
        if (!m_process.waitForStarted(10000))
            return false;
        // Ends on a complete line or when the process exits; in the latter case there may be no
        // line, and the PORT check fails.
        while (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead(10000);
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        // "PORT 40123" gives 40123. Text that is not a number gives 0, which the final return
        // reports as failure.
        m_port = line.mid(5).toInt();
        writeBytes(dir + "/addr.txt", "localhost\r\n");
        return m_port > 0;
    }
    ~RemoteServer()
    {
        // The process is ended before the members are destroyed, so it no longer uses the folder
        // when QTemporaryDir removes it.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString statePath() const { return m_dir.path() + "/state"; }
    QString certPath() const { return m_dir.path() + "/cert.pem"; }
    QString addressUrl() const { return "file://" + m_dir.path() + "/addr.txt"; }
    void setAddress(const QByteArray& text) const { writeBytes(m_dir.path() + "/addr.txt", text); }
    int port() const { return m_port; }
    void setMode(const QString& mode) const { writeBytes(statePath() + "/mode", mode.toUtf8()); }
    // The last line "mailed" to the address, e.g. "COD 012345".
    QString lastMail(const QString& email) const
    {
        // Skipping empty parts keeps a final newline from counting as the last line.
        const QStringList lines = QString::fromUtf8(fileBytes(statePath() + "/mail/" + email + ".txt"))
                                      .split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
    // Points the client of ctx at this server.
    void configure(const AppContext& ctx) const
    {
        // The setting holds the URL of addr.txt rather than the address itself, so setAddress()
        // can change the answer later without touching the settings.
        WriteSetting(ctx, "CONST", "ADRSERVER", addressUrl());
        WriteSetting(ctx, "CONST", "CERTSERVER", certPath());
        WriteSetting(ctx, "CONST", "PORTSERVER", QString::number(m_port));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace vodra::test
