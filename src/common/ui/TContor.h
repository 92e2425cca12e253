#pragma once

// The progress window: borderless, centred, above every other window, with the line Descr
// and the bar Bar.  While it shows, the window that was active is disabled and shows the
// hourglass cursor.

#include <QCursor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace vodra {

class TContor : public QWidget
{
    Q_OBJECT
public:
    explicit TContor(QWidget* parent = nullptr);

    void BeginProgress();
    void StepProgress();
    void EndProgress();

    QLabel* Descr = nullptr;
    QProgressBar* Bar = nullptr;

    // The window disabled by BeginProgress (null when none was active).
    QWidget* callingWindow() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    bool m_hadCursor = false;
    QCursor m_cursor;
};

} // namespace vodra
