#pragma once

// The keyboard conventions of every window:
//  - Esc closes the window; a dialog closed this way is rejected (cancelled);
//  - Enter in an entry field (line edit, numeric field, combo box, spin box, date edit) moves
//    the focus to the next field of the tab order, as Tab does, and the key goes no further;
//  - on a field mapped with pressOnEnter, Enter presses that button instead.
// Each window calls installKeyboardConventions(this) once, usually in its constructor.

#include <QHash>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace vodra {

class KeyboardConventions : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardConventions(QWidget* window);
    ~KeyboardConventions() override;

    // Enter in field presses button (the save button of a form's last field).
    void pressOnEnter(QWidget* field, QAbstractButton* button);
    // Esc handling can be turned off for a window that handles it itself.
    void setEscapeCloses(bool on) { m_escapeCloses = on; }

    QWidget* window() const { return m_window; }

    // True for the widgets in which Enter moves on.
    static bool isEntryField(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* fieldOf(QWidget* w) const;
    QWidget* nextField(QWidget* field) const;

    QPointer<QWidget> m_window;
    QHash<QWidget*, QPointer<QAbstractButton>> m_enterButtons;
    bool m_escapeCloses = true;
};

// Installs the conventions on a window; the helper is a child of the window.
KeyboardConventions* installKeyboardConventions(QWidget* window);

} // namespace vodra
