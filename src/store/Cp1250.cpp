#include "store/Cp1250.h"

#include <array>
#include <cstdint>

namespace vodra::store {

namespace {

// Code points of the bytes 0x80..0xFF.  0x81, 0x83, 0x88, 0x90 and 0x98 are undefined in the
// code page and keep their own number.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // 0xF8
};

// Reverse table over the Basic Multilingual Plane: 0 means "not in the code page" (the
// character U+0000 itself is handled before the lookup).
struct ReverseTable
{
    std::array<std::uint8_t, 0x10000> bytes{};
    ReverseTable()
    {
        for (int b = 0x01; b < 0x80; ++b)
            bytes[b] = std::uint8_t(b);
        for (int i = 0; i < 128; ++i)
            bytes[kHigh[i]] = std::uint8_t(0x80 + i);
        // Comma-below letters typed on modern keyboards: the cedilla forms are the code
        // page's nearest letters and what Romanian text in this code page has always used.
        bytes[0x0218] = 0xAA; // S comma below -> S cedilla
        bytes[0x0219] = 0xBA; // s comma below -> s cedilla
        bytes[0x021A] = 0xDE; // T comma below -> T cedilla
        bytes[0x021B] = 0xFE; // t comma below -> t cedilla
    }
};

const ReverseTable& reverse()
{
    static const ReverseTable table;
    return table;
}

void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

QString fromCp1250(const char* data, qsizetype size)
{
    QString s(size, Qt::Uninitialized);
    QChar* out = s.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = std::uint8_t(data[i]);
        out[i] = b < 0x80 ? QChar(b) : QChar(kHigh[b - 0x80]);
    }
    return s;
}

void appendCp1250AsUtf8(const char* data, size_t size, std::string& out)
{
    for (size_t i = 0; i < size; ++i) {
        const auto b = std::uint8_t(data[i]);
        if (b < 0x80)
            out.push_back(char(b));
        else
            appendUtf8(kHigh[b - 0x80], out);
    }
}

bool encodeCp1250(char32_t ch, char* byte)
{
    if (ch == 0) {
        *byte = 0;
        return true;
    }
    if (ch < 0x10000) {
        const std::uint8_t b = reverse().bytes[ch];
        if (b != 0) {
            *byte = char(b);
            return true;
        }
    }
    *byte = '?';
    return false;
}

QByteArray toCp1250(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        // A surrogate pair is one character outside the code page: one '?', not two.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        char b;
        encodeCp1250(ch, &b);
        out.append(b);
    }
    return out;
}

} // namespace vodra::store
