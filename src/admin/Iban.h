#pragma once

// Romanian IBANs (ISO 13616, check digits modulo 97) and the banks named by the four letters
// of their bank code.

#include <QString>

namespace vodra::admin {

struct IbanCheck
{
    bool valid = false;
    QString bank;  // name from the bank table; empty when unknown or the text is not an IBAN
    QString clean; // upper case, only digits and A..Z
};

IbanCheck CheckIban(const QString& text);

// The bank of a four-letter code; empty when the table has no such code.
QString BankName(const QString& code);

} // namespace vodra::admin
