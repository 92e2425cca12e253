#pragma once

// Drives the next modal dialog of a test: once it is up and active, action(dialog) runs; a
// dialog the action leaves open is rejected, so a failing check never hangs the test.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace vodra::test {

inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, action, elapsed, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!(modal && modal->isVisible()) && elapsed->elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (!modal || !modal->isVisible())
            return;
        modal->activateWindow();
        (void)QTest::qWaitForWindowActive(modal);
        action(modal);
        if (modal->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    timer->start(10);
}

} // namespace vodra::test
