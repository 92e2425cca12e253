#pragma once

// Windows-1250, the code page of every table's text.  Our own table, so that the result
// never depends on the locales installed on a workstation.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <string>

namespace vodra::store {

// Bytes to text.  The five bytes the code page leaves undefined map to the control
// characters of the same number, so that reading and writing a value keeps them.
QString fromCp1250(const char* data, qsizetype size);
inline QString fromCp1250(const QByteArray& bytes)
{
    return fromCp1250(bytes.constData(), bytes.size());
}
// The same, appended as UTF-8 (the text form SQLite works in).
void appendCp1250AsUtf8(const char* data, size_t size, std::string& out);

// Text to bytes: a character the code page lacks becomes '?'.  The Romanian letters with a
// comma below (s, t), which the code page lacks, take their cedilla forms as Windows does.
QByteArray toCp1250(QStringView text);
// One character; false when the code page lacks it (then *byte is '?').
bool encodeCp1250(char32_t ch, char* byte);

} // namespace vodra::store
