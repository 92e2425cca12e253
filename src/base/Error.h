#pragma once

// The one error type of the program.  Every failure that ends the running action (a table
// that cannot be read, a workbook that is damaged, a template that cannot be written) is
// raised as an Error or a type derived from it, with a sentence the operator can read.
//
//   throw store::StoreError("Tabela ... nu exista.");   // a subsystem's own kind
//   catch (const vodra::Error& e) { ... e.message() ... }
//
// Windows do not catch it themselves: they run their actions through RunAction
// (common/ui/RunAction.h), which shows the failure.

#include <QString>
#include <exception>
#include <stdexcept>

namespace vodra {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    // The sentence for the operator, as it was raised.
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The text of any failure for the operator: message() of an Error, what() read as UTF-8
// for the exceptions of the standard library.
inline QString ErrorText(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}

} // namespace vodra
