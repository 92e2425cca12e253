/*
 * A line edit that takes typed and pasted characters only while they keep the text a number within
 * the set limits. keyPressEvent and pasteFiltered hand characters to typeText, which runs them one
 * by one through the static typed and changes the field only when all are accepted; a refusal
 * beeps. setValue writes the text directly, without these checks.
 */
#include "common/ui/TNumericF.h"

#include "common/Ui.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <cmath>

namespace vodra {

TNumericF::TNumericF(QWidget* parent) : QLineEdit(parent)
{
    // Dropped text would bypass the key rules.
    setAcceptDrops(false);
}

TNumericF::TNumericF(int integerDigits, int decimals, QWidget* parent) : TNumericF(parent)
{
    setLimits(integerDigits, decimals);
}

void TNumericF::setLimits(int integerDigits, int decimals)
{
    setIntegerDigits(integerDigits);
    setDecimals(decimals);
}

// Rounds to m_decimals places and writes a period in any locale: with 2 decimals, 3.14159 becomes
// "3.14". The limit on integer digits isn't applied.
void TNumericF::setValue(double v)
{
    setText(QString::number(v, 'f', m_decimals));
}

// Expects a period as decimal sign. Text that is no number, such as an empty field or a lone "-",
// gives 0.
double TNumericF::valueOf(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith('.'))
        t.prepend('0');
    else if (t.startsWith("-."))
        t.insert(1, '0');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return (ok && std::isfinite(v)) ? v : 0.0;
}

// Returns the text after typing c, or a null string when c is refused, in which case newCursor
// isn't written. It works on values alone, so typeText can chain calls over texts the field never
// shows. With 2 decimals, '7' at the end of "12.5" gives "12.57", and a further digit there is
// refused.
QString TNumericF::typed(const QString& text, int selectionStart, int selectionLength, int cursor, QChar c,
                         int integerDigits, int decimals, int* newCursor)
{
    QString base = text;
    int pos = cursor;
    if (selectionLength > 0 && selectionStart >= 0) {
        base.remove(selectionStart, selectionLength);
        pos = selectionStart;
    }
    pos = qBound(0, pos, int(base.size()));
    const bool negative = base.startsWith('-');
    // Also the index of the first integer digit; the tests pos < sign refuse input in front of a
    // minus.
    const int sign = negative ? 1 : 0;
    const qsizetype point = base.indexOf('.');
    const int intEnd = point < 0 ? int(base.size()) : int(point); // end of the integer digits
    const QString intPart = base.mid(sign, intEnd - sign);

    QString result;
    int at = pos + 1;
    if (c == '-') {
        // An integerDigits of 0 permits the minus and also lifts the limit on integer digits
        // checked further down.
        if (integerDigits != 0 || negative || pos != 0)
            return QString();
        result = "-" + base;
    } else if (c == '.') {
        if (decimals <= 0 || point >= 0 || pos < sign)
            return QString();
        // With 2 decimals, a point typed into "12345" after the 2 would leave three digits behind
        // it and is refused; after the 3 it gives "123.45".
        if (base.size() - pos > decimals) // the digits after it would become too many decimals
            return QString();
        result = base;
        result.insert(pos, '.');
    } else if (c >= '0' && c <= '9') {
        if (pos < sign)
            return QString();
        // A cursor right before the point still belongs to the integer part.
        if (pos <= intEnd) {
            if (intPart == "0") {
                // A lone zero gives way to the digit typed; a second leading zero is refused.
                if (c == '0')
                    return QString();
                // '5' typed on either side of the zero in "0.25" gives "5.25", with the cursor
                // after the 5.
                result = base;
                result.replace(sign, 1, c);
                at = sign + 1;
            } else {
                // Refuses a zero in front of other integer digits, but lets it fill an empty
                // integer part: ".5" becomes "0.5".
                if (c == '0' && pos == sign && !intPart.isEmpty())
                    return QString();
                if (integerDigits > 0 && intPart.size() >= integerDigits)
                    return QString();
                result = base;
                result.insert(pos, c);
            }
        } else {
            if (base.size() - point - 1 >= decimals)
                return QString();
            result = base;
            result.insert(pos, c);
        }
    } else {
        return QString();
    }
    if (newCursor)
        *newCursor = at;
    return result;
}

// All or nothing: text, selection and cursor are followed in local copies, and the field is
// touched only after the last character has passed. "1a" therefore changes nothing and returns
// false.
bool TNumericF::typeText(const QString& chars)
{
    QString t = text();
    int selStart = hasSelectedText() ? selectionStart() : -1;
    int selLength = hasSelectedText() ? int(selectedText().size()) : 0;
    int cursor = cursorPosition();
    for (const QChar c : chars) {
        int next = cursor;
        const QString r = typed(t, selStart, selLength, cursor, c, m_integerDigits, m_decimals, &next);
        if (r.isNull())
            return false;
        t = r;
        cursor = next;
        // The first character has replaced the selection; the rest are plain insertions.
        selStart = -1;
        selLength = 0;
    }
    if (t != text()) {
        // Through the line edit's own editing, so that textEdited is emitted as for typing.
        selectAll();
        insert(t);
    }
    // insert leaves the cursor at the end of the text, while the typing may have happened in the
    // middle.
    setCursorPosition(cursor);
    return true;
}

void TNumericF::pasteFiltered()
{
    if (isReadOnly())
        return;
    // Blanks and line ends around a copied number are dropped; one inside it makes typeText refuse
    // the whole paste.
    const QString clip = QGuiApplication::clipboard()->text().trimmed();
    if (clip.isEmpty() || !typeText(clip))
        Ui::instance().beep();
}

void TNumericF::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Delete (and Shift+Delete, Ctrl+Delete) does nothing; Backspace is the way to erase.
    if (key == Qt::Key_Delete) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace || event->matches(QKeySequence::Copy) ||
        event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::MoveToPreviousChar) || event->matches(QKeySequence::MoveToNextChar) ||
        event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToEndOfLine) ||
        event->matches(QKeySequence::SelectPreviousChar) || event->matches(QKeySequence::SelectNextChar) ||
        event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectEndOfLine) ||
        key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left || key == Qt::Key_Right) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Has to come before the test of the modifiers below, which would pass Ctrl+V to QLineEdit and
    // its own unfiltered paste.
    if (event->matches(QKeySequence::Paste)) {
        pasteFiltered();
        event->accept();
        return;
    }
    // Keys that belong to the window: moving between fields, closing, function keys and
    // shortcuts.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab || (key >= Qt::Key_F1 && key <= Qt::Key_F35) || key == Qt::Key_Up ||
        key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Shift ||
        key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Accepted even if the character is then refused, so that no parent widget acts on it.
    event->accept();
    const QString chars = event->text();
    if (isReadOnly() || chars.size() != 1 || !typeText(chars))
        Ui::instance().beep();
}

void TNumericF::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
    // A click that gives the focus would place the cursor right after; select once it is done.
    if (event->reason() == Qt::MouseFocusReason)
        QTimer::singleShot(0, this, [this] {
            // The focus may have moved on before the timer fires.
            if (hasFocus())
                selectAll();
        });
}

void TNumericF::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        if (name == "edit-paste") {
            // Cuts the menu entry off from QLineEdit's own paste, so that pasting from the menu
            // obeys the same rules as the keyboard.
            a->disconnect();
            connect(a, &QAction::triggered, this, &TNumericF::pasteFiltered);
        } else if (name == "edit-undo" || name == "edit-redo") {
            a->setEnabled(false);
        }
    }
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace vodra
