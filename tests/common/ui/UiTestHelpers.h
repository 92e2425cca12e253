#pragma once

// Driving modal dialogs from a test: the action runs once a modal dialog is up.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vodra::test {

// While this object lives, the first modal dialog that shows gets action(dialog); the dialog
// is closed when the action leaves it open, so a test never hangs.  Create it right before
// the call that opens the dialog; it stops watching when it goes out of scope.
class WhenModalShown
{
public:
    explicit WhenModalShown(std::function<void(QWidget*)> action, int timeoutMs = 10000)
        : m_action(std::move(action)), m_timeoutMs(timeoutMs)
    {
        m_elapsed.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    bool fired() const { return m_fired; }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            m_timer.stop();
            m_fired = true;
            m_action(w);
            if (w->isVisible())
                w->close();
        } else if (m_elapsed.elapsed() > m_timeoutMs) {
            m_timer.stop();
        }
    }

    std::function<void(QWidget*)> m_action;
    int m_timeoutMs;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_fired = false;
};

} // namespace vodra::test
