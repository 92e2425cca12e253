#pragma once

// Drives the next modal dialog of a test: once it is up, action(dialog) runs; a dialog the
// action leaves open is rejected, so a failing check never hangs the test.
//
//   WhenModalShown watch([&](QWidget* d) { ... });  // watches while it lives; watch.fired()
//   whenModal([&](QWidget* d) { ... });             // made active first; watches until a
//                                                   // dialog shows or the time is up

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace vodra::test {

class WhenModalShown
{
public:
    explicit WhenModalShown(std::function<void(QWidget*)> action, int timeoutMs = 10000)
        : WhenModalShown(std::move(action), timeoutMs, false)
    {
    }
    // activate: the dialog is made the active window before the action runs (for actions
    // that type into it).
    WhenModalShown(std::function<void(QWidget*)> action, int timeoutMs, bool activate)
        : m_action(std::move(action)), m_timeoutMs(timeoutMs), m_activate(activate)
    {
        m_elapsed.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    WhenModalShown(const WhenModalShown&) = delete;
    WhenModalShown& operator=(const WhenModalShown&) = delete;

    bool fired() const { return m_fired; }
    bool done() const { return !m_timer.isActive(); }
    // Called once the watch is over (fired or timed out).
    std::function<void()> onDone;
    // Modal windows already up that the watch waits beyond (the window whose button opens
    // the one awaited).
    QList<QPointer<QWidget>> ignored;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && !ignored.contains(modal)) {
            m_timer.stop();
            m_fired = true;
            if (m_activate) {
                modal->activateWindow();
                (void)QTest::qWaitForWindowActive(modal);
            }
            m_action(modal);
            if (modal->isVisible()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        } else if (m_elapsed.elapsed() >= m_timeoutMs) {
            m_timer.stop();
        }
        if (done() && onDone)
            onDone();
    }

    std::function<void(QWidget*)> m_action;
    int m_timeoutMs;
    bool m_activate;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_fired = false;
};

inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 10000)
{
    auto* watch = new WhenModalShown(std::move(action), timeoutMs, true);
    // Deleted once the timer's signal has returned.
    watch->onDone = [watch] { QTimer::singleShot(0, [watch] { delete watch; }); };
}

} // namespace vodra::test
