/*
 * Shows progress while the caller works on the GUI thread, and keeps the operator out of the
 * window that was active. BeginProgress stores that window with its focus widget and cursor and
 * disables it, StepProgress advances the bar by one and lets events through, and EndProgress
 * restores what was stored. Bar's range and value are left to the caller.
 */
#include "common/ui/TContor.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace vodra {

TContor::TContor(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("TContor");
    setAccessibleName("Progres");
    Descr = new QLabel(this);
    Descr->setObjectName("Descr");
    Descr->setTextFormat(Qt::PlainText);
    Descr->setAlignment(Qt::AlignCenter);
    Bar = new QProgressBar(this);
    Bar->setObjectName("Bar");
    Bar->setRange(0, 100);
    Bar->setValue(0);
    Bar->setAccessibleName("Progres");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->addWidget(Descr);
    lay->addWidget(Bar);
    setFixedSize(420, 90);
    setCursor(Qt::WaitCursor);
}

void TContor::BeginProgress()
{
    // A repeated call while the window shows only raises it, so the stored state isn't
    // overwritten.
    if (!isVisible()) {
        QWidget* active = QApplication::activeWindow();
        m_window = (active && active != this) ? active : nullptr;
        if (m_window) {
            // Read before the window is disabled, since disabling takes the focus from its
            // widgets.
            m_focus = m_window->focusWidget();
            m_hadCursor = m_window->testAttribute(Qt::WA_SetCursor);
            m_cursor = m_window->cursor();
            m_window->setCursor(Qt::WaitCursor);
            m_window->setEnabled(false);
        }
        QScreen* s = m_window ? m_window->screen() : QApplication::primaryScreen();
        if (s)
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        show();
    }
    raise();
    QApplication::processEvents();
}

void TContor::StepProgress()
{
    Bar->setValue(Bar->value() + 1);
    // The caller works on this one thread: let the window repaint between records.
    QApplication::processEvents();
}

void TContor::EndProgress()
{
    if (!isVisible())
        return;
    hide();
    if (m_window) {
        // Enabled first, because a disabled widget can't take the focus.
        m_window->setEnabled(true);
        // A window without a cursor of its own goes back to inheriting one.
        if (m_hadCursor)
            m_window->setCursor(m_cursor);
        else
            m_window->unsetCursor();
        m_window->activateWindow();
        if (m_focus && m_focus->isEnabled())
            m_focus->setFocus();
        else
            m_window->setFocus();
    }
    m_window = nullptr;
    m_focus = nullptr;
}

} // namespace vodra
