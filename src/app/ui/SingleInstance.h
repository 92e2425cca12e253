#pragma once

#include <QObject>

class QLocalServer;
class QWidget;

namespace vodra {

// One running program per user: the first instance listens on a local socket; a later start
// asks it to bring its window forward and ends without creating any window.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);

    // True when another instance answered (it has been asked to raise itself).
    bool alreadyRunning();
    // Starts listening; `window` is restored and raised when a later start knocks.
    void listen(QWidget* window);

private:
    QString m_key;
    QLocalServer* m_server = nullptr;
    QWidget* m_window = nullptr;
};

} // namespace vodra
