#pragma once

#include "app/Startup.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace vodra {

class TForm3;

// The start-up window: shown at once, it runs the start-up steps one second later so that
// it is painted before the work begins, then gives way to the main window.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    TForm1(TForm3* mainWindow, const QString& programFolder);

    QLabel* ProductLabel;
    QLabel* SubtitleLabel;
    QLabel* StatusLabel;
    QProgressBar* ProgressBar;
    QTimer* Timer1;

    // Steps owned by other subsystems, installed before the window is shown.
    StartupHooks hooks;

    // Runs the start-up steps now (the timer calls it).
    void Timer1Timer();

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TForm3* m_main;
    QString m_programFolder;
    bool m_started = false;
};

} // namespace vodra
