#pragma once

// The numeric field used for every amount and count.  It takes digits, one decimal point
// (when it allows decimals), one leading minus (when it sets no limit of integer digits) and
// Backspace; it keeps to its numbers of integer and fractional digits, refuses a second
// leading zero, replaces a lone "0" by the digit typed, ignores Delete, selects its whole
// text when entered and beeps on every refused key.

#include <QLineEdit>

namespace vodra {

class TNumericF : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int integerDigits READ integerDigits WRITE setIntegerDigits)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
public:
    explicit TNumericF(QWidget* parent = nullptr);
    // integerDigits 0: no limit (and then a minus sign is allowed); decimals 0: whole numbers.
    TNumericF(int integerDigits, int decimals, QWidget* parent = nullptr);

    int integerDigits() const { return m_integerDigits; }
    int decimals() const { return m_decimals; }
    void setIntegerDigits(int n) { m_integerDigits = qMax(0, n); }
    void setDecimals(int n) { m_decimals = qMax(0, n); }
    void setLimits(int integerDigits, int decimals);

    // The text as a number: ".5" reads 0.5, a text that is not a number reads 0.
    double value() const { return valueOf(text()); }
    // Shows the number with the field's number of decimals.
    void setValue(double v);

    static double valueOf(const QString& text);
    // What typing c does to text with the given selection and cursor: the new text, or a
    // null string when the key is refused.
    static QString typed(const QString& text, int selectionStart, int selectionLength, int cursor, QChar c,
                         int integerDigits, int decimals, int* newCursor = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool typeText(const QString& chars);
    void pasteFiltered();

    int m_integerDigits = 0;
    int m_decimals = 0;
};

} // namespace vodra
