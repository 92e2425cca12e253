/*
 * Checks identification codes, reads a birth date and sex from their leading digits, and works out
 * what a key press does to the code field. CnpValid applies the whole rule, while CnpBirthDate and
 * CnpSex do not call it and so also answer for a code that is incomplete or fails the check. The
 * functions keep no state between calls: CodeKeyPress returns a new text and cursor for the caller
 * to put in the field.
 */
#include "consumers/PersonalCode.h"

#include "common/Helpers.h"

namespace vodra::consumers {

namespace {

// Accepts ASCII digits alone, so digitAt stays within 0 to 9; digits of other scripts are refused.
// An empty text does not count as digits.
bool allDigits(const QString& s)
{
    for (const QChar c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return !s.isEmpty();
}

int digitAt(const QString& s, int i)
{
    return s.at(i).unicode() - '0';
}

} // namespace

bool CnpValid(const QString& text, bool acceptEmpty)
{
    if (text.isEmpty())
        return acceptEmpty;
    if (text.size() != 13 || !allDigits(text))
        return false;
    const int first = digitAt(text, 0);
    int century = 0;
    switch (first) {
    case 1:
    case 2:
    case 7:
    case 8:
    case 9:
        century = 1900;
        break;
    case 5:
    case 6:
        century = 2000;
        break;
    default:
        return false; // 0, 3 and 4
    }
    const int year = century + text.mid(1, 2).toInt();
    const int month = text.mid(3, 2).toInt();
    const int day = text.mid(5, 2).toInt();
    // A real calendar date is required, so 29 February passes in 2004 and fails in 2003.
    if (!QDate::isValid(year, month, day))
        return false;
    static const int key[12] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digitAt(text, i) * key[i];
    // The weighted sum is reduced modulo 11, and a remainder of 10 becomes 1 because the control
    // is a single digit. A sum of 136 gives 4 (136 - 132), and a sum of 131 leaves 10 and gives 1.
    int control = sum % 11;
    if (control == 10)
        control = 1;
    return control == digitAt(text, 12);
}

QDate CnpBirthDate(const QString& text)
{
    if (text.size() <= 6)
        return QDate();
    const QString digits = text.left(7);
    if (!allDigits(digits))
        return QDate();
    const int first = digitAt(digits, 0);
    const int year = (first == 5 || first == 6 ? 2000 : 1900) + digits.mid(1, 2).toInt();
    const QDate d(year, digits.mid(3, 2).toInt(), digits.mid(5, 2).toInt());
    return d.isValid() ? d : QDate(1900, 1, 1);
}

QString CnpSex(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("masculin");
    const QChar c = text.at(0);
    if (c == '1' || c == '5' || c == '7' || c == '9')
        return QStringLiteral("masculin");
    return QStringLiteral("feminin");
}

bool CuiValid(const QString& text)
{
    return CheckFiscalCode(text);
}

CodeEdit CodeKeyPress(const QString& text, int selectionStart, int selectionLength, int cursor, CodeKey key,
                      QChar digit)
{
    // The cursor is brought inside the text first, so the later insertions and removals cannot run
    // past either end.
    CodeEdit e{text, qBound(0, cursor, int(text.size()))};
    const bool hasSelection = selectionLength > 0 && selectionStart >= 0 && selectionStart < text.size();
    const auto removeSelection = [&] {
        const int len = qMin(selectionLength, int(e.text.size()) - selectionStart);
        e.text.remove(selectionStart, len);
        e.cursor = selectionStart;
    };
    switch (key) {
    case CodeKey::Digit:
        if (digit < '0' || digit > '9')
            return e;
        // The selection goes before the length is tested, so a full field of 13 characters still
        // takes a digit typed over a selection.
        if (hasSelection)
            removeSelection();
        // Typing 5 into a field that holds "0" gives "5", not "05" or "50".
        if (e.text == QLatin1String("0")) {
            e.text.clear();
            e.cursor = 0;
        }
        if (e.text.size() >= CnpMaxLength)
            return e;
        if (e.cursor < e.text.size() && e.text.at(e.cursor) == '-')
            return e;
        e.text.insert(e.cursor, digit);
        ++e.cursor;
        return e;
    case CodeKey::Backspace:
        // With a selection the key removes just that; otherwise it removes the character left of
        // the cursor, and at position 0 it does nothing.
        if (hasSelection) {
            removeSelection();
        } else if (e.cursor > 0) {
            e.text.remove(e.cursor - 1, 1);
            --e.cursor;
        }
        return e;
    case CodeKey::Delete:
        if (hasSelection)
            removeSelection();
        else if (e.cursor < e.text.size())
            e.text.remove(e.cursor, 1);
        return e;
    case CodeKey::Other:
        return e;
    }
    return e;
}

} // namespace vodra::consumers
