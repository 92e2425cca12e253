#pragma once

#include <QString>
#include <stdexcept>

namespace vodra::store {

// Every failure of the table store (bad file, lock refused, SQL error, disk full) is
// raised as this; the running action ends and its text is shown to the operator.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace vodra::store
