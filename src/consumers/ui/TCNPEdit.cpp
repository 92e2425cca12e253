/*
 * Turns key presses into edits of a personal code and leaves the reading of the code to the
 * functions of PersonalCode. keyPressEvent sorts a key into digit, Backspace or Delete, passes the
 * text, selection and caret to CodeKeyPress, and puts the returned text and caret back into the
 * field. Keys that only move, select or copy go to QLineEdit. Input methods, the context menu,
 * drops and the middle button are limited separately, because their input does not come through
 * keyPressEvent.
 */
#include "consumers/ui/TCNPEdit.h"

#include "consumers/PersonalCode.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace vodra {

using consumers::CodeKey;

TCNPEdit::TCNPEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(consumers::CnpMaxLength);
    setAcceptDrops(false);
    setDragEnabled(false);
}

bool TCNPEdit::GetCorect() const
{
    return consumers::CnpValid(text(), m_acceptGol);
}

QDate TCNPEdit::GetNascutLa() const
{
    return consumers::CnpBirthDate(text());
}

QString TCNPEdit::GetSex() const
{
    return consumers::CnpSex(text());
}

void TCNPEdit::keyPressEvent(QKeyEvent* event)
{
    CodeKey key = CodeKey::Other;
    QChar digit;
    // With Ctrl, Alt or Meta held, a key is not taken as an edit, so Ctrl+Backspace falls through
    // to the end and is ignored.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_Backspace && !command) {
        key = CodeKey::Backspace;
    } else if (event->key() == Qt::Key_Delete && !command) {
        key = CodeKey::Delete;
    } else if (!command && event->text().size() == 1 && event->text().at(0) >= '0' &&
               event->text().at(0) <= '9') {
        // Digits of the main keyboard and of the numeric keypad alike.
        key = CodeKey::Digit;
        digit = event->text().at(0);
    }
    if (key != CodeKey::Other) {
        // Without a selection CodeKeyPress gets start -1 and length 0, and the caret alone marks
        // the place of the edit.
        const int selStart = hasSelectedText() ? selectionStart() : -1;
        const int selLength = hasSelectedText() ? int(selectedText().size()) : 0;
        const consumers::CodeEdit e =
            consumers::CodeKeyPress(text(), selStart, selLength, cursorPosition(), key, digit);
        if (e.text != text())
            setText(e.text);
        // This follows setText, which moves the caret to the end of the text.
        setCursorPosition(e.cursor);
        event->accept();
        return;
    }
    // The standard behaviour for moving, selecting and copying, which inserts nothing.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // An ignored key passes on to the parent, so Enter and Escape still reach the dialog that
    // holds the field.
    event->ignore();
}

void TCNPEdit::inputMethodEvent(QInputMethodEvent* event)
{
    event->ignore();
}

void TCNPEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // Only copying and selecting are offered; everything that would edit is left out.
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        if (name != QLatin1String("edit-copy") && name != QLatin1String("select-all") && !a->isSeparator())
            menu->removeAction(a);
    }
    menu->exec(event->globalPos());
    // The caller owns the standard menu, and exec returns only once it has closed.
    delete menu;
}

void TCNPEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button would paste the selection of another window.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace vodra
