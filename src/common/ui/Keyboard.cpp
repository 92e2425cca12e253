#include "common/ui/Keyboard.h"

#include "common/ui/AccessibleFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

namespace vodra {

KeyboardConventions::KeyboardConventions(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName("KeyboardConventions");
    // Keys go to the focused control first; watching the application lets the window see them
    // before any control of it consumes Enter or Esc, including controls added later.
    qApp->installEventFilter(this);
}

KeyboardConventions::~KeyboardConventions()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

KeyboardConventions* installKeyboardConventions(QWidget* window)
{
    InstallAccessibleFocus();
    return new KeyboardConventions(window);
}

void KeyboardConventions::pressOnEnter(QWidget* field, QAbstractButton* button)
{
    m_enterButtons.insert(field, button);
    connect(field, &QObject::destroyed, this, [this, field] { m_enterButtons.remove(field); });
}

bool KeyboardConventions::isEntryField(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// The field a key press belongs to: the line edit inside a combo box or a spin box is part of it.
QWidget* KeyboardConventions::fieldOf(QWidget* w) const
{
    for (QWidget* p = w; p && p != m_window; p = p->parentWidget()) {
        if (m_enterButtons.contains(p))
            return p;
        if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p))
            return p;
        if (p->isWindow())
            break;
    }
    return isEntryField(w) ? w : nullptr;
}

// The next control of the tab order that can take the focus, as Tab would choose it, but
// never a part of the field itself (the sections of a date edit, a combo box's line edit).
QWidget* KeyboardConventions::nextField(QWidget* field) const
{
    QWidget* w = field;
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (!w || w == field)
            return nullptr;
        if (w->window() != m_window || field->isAncestorOf(w) || w->focusProxy())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_window))
            return w;
    }
    return nullptr;
}

bool KeyboardConventions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_window)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != m_window)
        return false;
    // The application sees each key once per object it travels through; act on the first one.
    if (w != QApplication::focusWidget() && w != m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;

    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && m_escapeCloses) {
        if (auto* dialog = qobject_cast<QDialog*>(m_window.data()))
            dialog->reject();
        else
            m_window->close();
        return true;
    }

    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        QWidget* field = fieldOf(w);
        if (!field)
            return false;
        if (auto* combo = qobject_cast<QComboBox*>(field);
            combo && combo->view() && combo->view()->isVisible())
            return false; // Enter chooses in the open drop-down
        const auto button = m_enterButtons.value(field);
        if (button) {
            if (button->isEnabled() && button->isVisible())
                button->click();
            return true;
        }
        if (QWidget* next = nextField(field))
            next->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

} // namespace vodra
