#pragma once

// The two identification codes of a consumer: the personal numeric code (CNP) of a natural
// person, with its birth date and sex, and the fiscal code (CUI) of a company; and the
// editing rule of the personal-code field, which takes digits only.

#include <QChar>
#include <QDate>
#include <QString>

namespace vodra::consumers {

// The published personal-code rule: 13 digits, first digit 1, 2, 5, 6, 7, 8 or 9, a real
// birth date in digits 2-7, and the control digit over the key 279146358279.  An empty text
// is valid only when acceptEmpty is set.
bool CnpValid(const QString& text, bool acceptEmpty = false);
// The birth date of digits 2-7 (year + 2000 when the first digit is 5 or 6, else + 1900);
// 1 January 1900 when those digits form no date; a null date when the text has 6 characters
// or fewer or the digits are not numbers.
QDate CnpBirthDate(const QString& text);
// "masculin" when the text is empty or begins with 1, 5, 7 or 9; "feminin" otherwise.
QString CnpSex(const QString& text);
// The company fiscal code check (CheckFiscalCode), on a copy of the text.
bool CuiValid(const QString& text);

// What one key does to the personal-code field.
struct CodeEdit
{
    QString text;
    int cursor = 0;
    bool operator==(const CodeEdit&) const = default;
};
enum class CodeKey
{
    Digit,
    Backspace,
    Delete,
    Other,
};
constexpr int CnpMaxLength = 13;
// A digit replaces the selection, empties a lone "0", is ignored at 13 characters or before a
// "-"; Backspace and Delete remove the selection or one character; other keys change nothing.
CodeEdit CodeKeyPress(const QString& text, int selectionStart, int selectionLength, int cursor, CodeKey key,
                      QChar digit = QChar());

} // namespace vodra::consumers
