/*
 * Cleans and checks a Romanian IBAN and names its bank. CheckIban reduces the text to capitals and
 * digits, tests its shape, computes the remainder modulo 97 and looks up the bank code with
 * BankName. The cleaned text is returned in each case, the bank only for text of the right shape.
 */
#include "admin/Iban.h"

namespace vodra::admin {

namespace {

struct Bank
{
    const char* code;
    const char* name;
};

// Searched from the top: the first row with the code names the bank.
constexpr Bank kBanks[] = {
    {"NBOR", "BANCA NATIONALA A ROMANIEI (BNR)"},
    {"ABNA", "ABN AMRO BANK ROMANIA"},
    {"BUCU", "ALPHA BANK ROMANIA SA"},
    {"ARBL", "ANGLO ROMANIAN BANK LTD"},
    {"MIND", "ATE BANK ROMANIA SA"},
    {"BPOS", "BANCPOST SA"},
    {"CARP", "BANCA COMERCIALA CARPATICA SA"},
    {"RNCB", "BANCA COMERCIALA ROMANA SA (BCR)"},
    {"DARO", "BANCA CR FIRENZE ROMANIA SA"},
    {"BROM", "BANCA DI ROMA SPA ITALIA - SUCURSALA BUCURESTI"},
    {"BITR", "BANCA ITALO ROMENA SPA"},
    {"BRDE", "BANCA ROMANA PENTRU DEZVOLTARE (BRD)"},
    {"BRMA", "EXIM BANCA ROMANEASCA"},
    {"BTRL", "BANCA TRANSILVANIA SA"},
    {"DAFB", "BANK LEUMI ROMANIA SA"},
    {"MIRB", "BLOM BANK EGYPT SAE EGYPT - SUCURSALA ROMANIA"},
    {"CECE", "CASA DE ECONOMII SI CONSEMNATIUNI CEC SA"},
    {"CITI", "CITIBANK SA"},
    {"FNNB", "CREDIT EUROPE BANK SA"},
    {"BSEA", "EMPORIKI BANK SA"},
    {"EXIM", "EXIM BANCA ROMANEASCA"},
    {"UGBI", "GARANTIBANK INTERNATIONAL NV"},
    {"HVBL", "HVB BANCA PENTRU LOCUINTE"},
    {"INGB", "ING BANK NV"},
    {"BREL", "LIBRA BANK SA"},
    {"CRDZ", "MKB ROMEXTERRA BANK SA"},
    {"OTPV", "OTP BANK ROMANIA SA"},
    {"PIRB", "PIRAEUS BANK ROMANIA SA"},
    {"PORL", "PORSCHE BANK ROMANIA SA"},
    {"MIRO", "PROCREDIT BANK"},
    {"RZBL", "RAIFFEISEN BANCA PT LOCUINTE SA"},
    {"RZBR", "RAIFFEISEN BANK SA"},
    {"ROIN", "ROMANIAN INTERNATIONAL BANK SA"},
    {"WBAN", "SANPAOLO IMI BANK ROMANIA SA"},
    {"TREZ", "TREZORERIA STATULUI"},
    {"BACX", "UNICREDIT TIRIAC BANK SA"},
    {"VBBU", "VOLKSBANK ROMANIA SA"},
    {"REVO", "REVOLUT BANK UAB"},
};

// Only 0 to 9 pass; QChar::isDigit would also accept digits of other scripts, which the arithmetic
// below cannot use.
bool isDigit(QChar c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QString BankName(const QString& code)
{
    for (const Bank& b : kBanks) {
        if (code == QLatin1String(b.code))
            return QString::fromLatin1(b.name);
    }
    return QString();
}

IbanCheck CheckIban(const QString& text)
{
    IbanCheck r;
    for (const QChar c : text.toUpper()) {
        if (isDigit(c) || (c >= 'A' && c <= 'Z'))
            r.clean += c;
    }
    const QString& s = r.clean;
    // The length is taken after cleaning, so spaces and dashes do not matter. Text of another
    // shape leaves with valid false and no bank.
    if (s.size() != 24 || !s.startsWith("RO") || !isDigit(s.at(2)) || !isDigit(s.at(3)))
        return r;

    QString digits;
    // The first four characters go to the end and letters become 10 to 35, so a leading "RO49"
    // ends the number as "272449".
    const QString moved = s.mid(4) + s.left(4);
    for (const QChar c : moved) {
        if (isDigit(c))
            digits += c;
        else
            digits += QString::number(c.unicode() - 'A' + 10);
    }
    // Two digits at a time from the left, the last one alone when their count is odd.
    int rest = 0;
    // The number is too long for an integer type, so the remainder is carried along: rest 5
    // followed by 37 gives 537 % 97 = 52.
    qsizetype i = 0;
    for (; i + 1 < digits.size(); i += 2)
        rest = (rest * 100 + (digits.at(i).unicode() - '0') * 10 + (digits.at(i + 1).unicode() - '0')) % 97;
    if (i < digits.size())
        rest = (rest * 10 + (digits.at(i).unicode() - '0')) % 97;

    r.valid = rest == 1;
    // Looked up even when the check digits fail, so valid must be tested separately.
    r.bank = BankName(s.mid(4, 4));
    return r;
}

} // namespace vodra::admin
