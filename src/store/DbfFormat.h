#pragma once

// The bytes of a dBase file: header layouts (dBase II, III/IV, 7 and the FoxPro family),
// field kinds, and the conversion of field bytes to values and back.  Pure functions over
// buffers, so that every reader (table cursor, SQL module, fuzzer) shares one parser.

#include "store/DbfTable.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>

namespace vodra::store::detail {

// How the bytes of a field are read.
enum class FieldKind : std::uint8_t
{
    Char,        // C, V: text, trailing blanks removed
    Numeric,     // N, F: a number written as text
    Date,        // D: YYYYMMDD
    Logical,     // L: T/F/Y/N, '?' or blank is unknown
    Int32LE,     // FoxPro I
    Int32BE,     // dBase 7 I and + (big-endian, sign bit flipped)
    Currency,    // FoxPro Y: 64-bit count of ten-thousandths
    DoubleLE,    // FoxPro B
    DoubleBE,    // dBase 7 O (big-endian, sign bit flipped)
    DateTimeVfp, // FoxPro T: Julian day and milliseconds
    Opaque,      // memo pointers, binary, pictures, dBase 7 timestamps: read as NULL
};

// Type of a field as SQL sees it.
enum class SqlType : std::uint8_t
{
    Integer,
    Real,
    Text,
};

struct FieldInfo
{
    FieldDef def; // name, type letter, length, decimals as shown
    FieldKind kind = FieldKind::Char;
    int offset = 1; // from the start of the record (byte 0 is the deletion flag)
    int length = 1; // bytes in the record
    SqlType sqlType() const;
};

struct DbfLayout
{
    std::uint8_t version = 0x03;
    std::uint8_t tableFlags = 0;     // byte 28 (bit 0: production index)
    std::uint8_t languageDriver = 0; // byte 29
    int headerLength = 0;
    int recordLength = 1;
    std::uint32_t headerCount = 0; // record count as the header states it
    bool dbase2 = false;           // dBase II layout (count and length elsewhere)
    QList<FieldInfo> fields;       // fields shown (FoxPro system fields left out)
    bool writable = false;         // our writer may append and change records
    QString readOnlyReason;        // why not, for messages
    QString formatName;

    int fieldIndex(const QString& name) const; // case-insensitive; -1 when absent
};

// Header bytes we rewrite on every append: bytes 1..7 (date, record count).
inline constexpr int kCountOffset = 4;
inline constexpr std::uint8_t kCp1250Driver = 0xC8; // "Windows EE", read back as cp1250 by other programs
inline constexpr char kEndOfFile = 0x1A;

// Bytes of the file start that parseLayout needs: the whole header (at most 64 KiB plus
// the 32-byte fixed part).
inline constexpr int kMaxHeaderBytes = 65536 + 32;

// Reads the layout from the first bytes of a file (`size` of them available) whose total
// size is fileSize.  Throws StoreError with a clear text when the file is not a table.
DbfLayout parseLayout(const char* data, qint64 size, qint64 fileSize, const QString& fileName);

// Checks and normalises the columns of a new table (names upper case); throws StoreError.
QList<FieldDef> checkedNewFields(const QList<FieldDef>& fields);
// Layout of a table we write, from checked columns.
DbfLayout layoutForFields(const QList<FieldDef>& fields, std::uint8_t version = 0x03,
                          std::uint8_t languageDriver = kCp1250Driver, std::uint8_t tableFlags = 0);
// The header bytes (fixed part, descriptors, terminator) of a layout.
QByteArray headerBytes(const DbfLayout& layout, std::uint32_t recordCount, const QDate& lastUpdate);
// Bytes 1..3 (YY MM DD) of the header for a date.
void putHeaderDate(char* threeBytes, const QDate& date);

// A decoded field without allocation: what both the cursor and SQL need.
struct RawValue
{
    enum Type : std::uint8_t
    {
        Null,
        Int,
        Real,
        Text, // cp1250 bytes at text/textLength (inside the record)
        Date,
        DateTime,
        Bool,
    };
    Type type = Null;
    std::int64_t i = 0; // Int, Bool; DateTime: milliseconds of the day
    double d = 0;
    const char* text = nullptr;
    int textLength = 0;
    int year = 0, month = 0, day = 0;
};

RawValue decodeRaw(const FieldInfo& field, const char* record);
QVariant toVariant(const RawValue& v);
// ISO text of a date or date-time value ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS").
void appendIsoText(const RawValue& v, std::string& out);

// Writes `value` into the field's bytes of a record (dst points at the field).  Throws
// StoreError naming the column and the table when the value cannot be stored.
void encodeField(const FieldInfo& field, const QVariant& value, char* dst, const QString& tableName);

// Number text of exactly `length` characters with `decimals` decimals, rounded half away
// from zero on the shortest decimal text of the value (2.675 gives 2.68).  Returns false
// with *why set when the value is not a number or does not fit.  A null value gives blanks.
bool formatNumber(const QVariant& value, int length, int decimals, char* out, QString* why);
// Date from a value: QDate, ISO text "YYYY-MM-DD" (a time part is ignored), "dd.MM.yyyy"
// or "YYYYMMDD".  Null or empty text gives an invalid date with *ok true.
QDate parseDateValue(const QVariant& value, bool* ok);

// The number text of a double as this system shows it: up to 15 significant digits, no
// exponent, no trailing zeros.
QString formatReal(double d);
// The same text into buf (at least kRealTextSize bytes); returns its length.
constexpr int kRealTextSize = 400;
int formatRealInto(double d, char* buf);

} // namespace vodra::store::detail
