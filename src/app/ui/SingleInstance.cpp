/*
 * A start first probes the key as a client with alreadyRunning() and only then claims it with
 * listen(); the order matters, because listen() removes whatever holds the name when it cannot
 * bind. The connection itself is the signal to come forward: the server side never reads the bytes
 * sent.
 */
#include "app/ui/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace vodra {

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

bool SingleInstance::alreadyRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(500))
        return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen(QWidget* window)
{
    m_window = window;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_key)) {
        // A socket left by a crashed run: nobody answered it, so take it over.
        QLocalServer::removeServer(m_key);
        m_server->listen(m_key);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            // Pending sockets belong to the server, which lives as long as this object, so each is
            // deleted once its peer has gone.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!m_window)
                continue;
            if (m_window->isMinimized())
                m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        }
    });
}

} // namespace vodra
