#pragma once

// Turns the text source of a built-in spreadsheet template (.xlst, described in README.md
// beside this file) into a workbook.

#include "documents/xls/Workbook.h"

#include <QString>

#include <stdexcept>

namespace vodra::tplc {

// A mistake in the source; message() reads "<source>:<line>: <what is wrong>".
class CompileError : public std::runtime_error
{
public:
    explicit CompileError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// sourceName only names the source in error messages.
xls::Workbook CompileTemplate(const QString& text, const QString& sourceName);

} // namespace vodra::tplc
