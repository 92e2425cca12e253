/*
 * Turns the header of a dBase file into a DbfLayout and back, and converts single field values
 * between record bytes and program values. Reading starts in parseLayout, which tries one or two
 * header interpretations and lets finishLayout place the fields; decodeRaw then uses the offsets
 * found there, and toVariant or appendIsoText turns its result into a QVariant or text. For a new
 * table, checkedNewFields must come before layoutForFields, whose layout headerBytes writes out.
 * encodeField fills one field of a record and throws StoreError for a value the column cannot
 * hold. The functions keep no state between calls; the layout handed from one to the next is the
 * whole contract.
 */
#include "store/DbfFormat.h"

#include "store/Cp1250.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace vodra::store::detail {

namespace {

// Little-endian, whatever the machine's own order. The casts to an unsigned byte matter: a plain
// char of 0xC1 may be negative and would spread its sign bits over the high byte. The bytes 41 01
// give 0x0141 = 321.
std::uint16_t u16(const char* p)
{
    return std::uint16_t(std::uint8_t(p[0]) | (std::uint8_t(p[1]) << 8));
}

std::uint32_t u32(const char* p)
{
    return std::uint32_t(std::uint8_t(p[0])) | (std::uint32_t(std::uint8_t(p[1])) << 8) |
           (std::uint32_t(std::uint8_t(p[2])) << 16) | (std::uint32_t(std::uint8_t(p[3])) << 24);
}

// Starts at the last byte, the most significant one in little-endian order, and shifts each
// earlier byte in below it; u64be walks the other way for the same reason.
std::uint64_t u64le(const char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

std::uint64_t u64be(const char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

void put16(char* p, std::uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}

// Masks out one byte at a time from the lowest up, the inverse of u32(): 321 becomes 41 01 00 00.
void put32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

// Decides how type letters 'V' and 'B' are read and whether the system-field flag of a descriptor
// is honoured. A version left out here gets the plain dBase reading of those.
bool isFoxPro(std::uint8_t version)
{
    return version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5;
}

// The two flags win over the version byte, because 0x04 alone cannot tell dBase IV from dBase 7.
// The name ends up in formatName and, for read-only formats, in the reason shown to the user.
QString versionName(std::uint8_t v, bool dbase7, bool dbase2)
{
    if (dbase2)
        return QStringLiteral("dBase II");
    if (dbase7)
        return QStringLiteral("dBase 7");
    switch (v) {
    case 0x03:
        return QStringLiteral("dBase III");
    case 0x83:
        return QStringLiteral("dBase III cu memo");
    case 0x04:
        return QStringLiteral("dBase IV");
    case 0x8B:
        return QStringLiteral("dBase IV cu memo");
    case 0x43:
    case 0x63:
    case 0xCB:
        return QStringLiteral("dBase IV SQL");
    case 0x30:
    case 0x31:
    case 0x32:
        return QStringLiteral("Visual FoxPro");
    case 0xF5:
        return QStringLiteral("FoxPro 2 cu memo");
    case 0xFB:
        return QStringLiteral("FoxBASE");
    default:
        return QStringLiteral("dBase (versiune 0x%1)").arg(v, 2, 16, QLatin1Char('0'));
    }
}

// Picks the decoder for a column from its type letter, its length and the dialect. Binary kinds
// are given out only at the exact width their decoder reads (4 or 8 bytes), since decodeRaw does
// not check the length again; another width becomes Opaque, which decodes to no value.
FieldKind kindFor(char type, int length, std::uint8_t version, bool dbase7)
{
    const bool fox = isFoxPro(version);
    switch (type) {
    case 'C':
        return FieldKind::Char;
    case 'V':
        return fox ? FieldKind::Char : FieldKind::Opaque;
    case 'N':
    case 'F':
        return FieldKind::Numeric;
    case 'D':
        return length == 8 ? FieldKind::Date : FieldKind::Opaque;
    case 'L':
        return FieldKind::Logical;
    case 'I':
        if (length != 4)
            return FieldKind::Opaque;
        // The same letter has two encodings: dBase 7 stores the integer big-endian with its sign
        // bit flipped, the others little-endian in two's complement.
        return dbase7 ? FieldKind::Int32BE : FieldKind::Int32LE;
    case '+':
        return length == 4 ? FieldKind::Int32BE : FieldKind::Opaque;
    case 'Y':
        return length == 8 ? FieldKind::Currency : FieldKind::Opaque;
    case 'B':
        return (fox && length == 8) ? FieldKind::DoubleLE : FieldKind::Opaque;
    case 'O':
        return length == 8 ? FieldKind::DoubleBE : FieldKind::Opaque;
    case 'T':
        return length == 8 ? FieldKind::DateTimeVfp : FieldKind::Opaque;
    default:
        return FieldKind::Opaque;
    }
}

// One descriptor as it stands in the header, before finishLayout gives it a place in the record.
// For a long text field, length is still just the low byte at this stage.
struct RawField
{
    QString name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
    // Takes up bytes in the record, so it must stay in the list for the offsets after it to be
    // right, but is not shown as a column.
    bool hidden = false;
};

// The outcome of reading the header in one particular way. parseLayout compares several of these
// before it settles on a layout.
struct Attempt
{
    // The header could be read to the end; the layout is usable even if it does not add up.
    bool parsed = false;
    // The field lengths plus the deletion flag equal the record length, after any repair. This is
    // what makes one interpretation preferable to another.
    bool consistent = false;
    DbfLayout layout;
    QString error;
};

// Stops at the first zero byte or at maxLen, so a name that fills its whole slot without a
// terminator does not run into the type byte behind it. The result may be empty; finishLayout then
// makes up a name.
QString fieldName(const char* p, int maxLen)
{
    int n = 0;
    while (n < maxLen && p[n] != 0)
        ++n;
    return fromCp1250(p, n).trimmed();
}

// Lays the raw fields out in the record, checks them against the record length and fills
// the shown field list.  Shared by every header layout.
void finishLayout(Attempt& a, QList<RawField> raw, int recordLength, bool allowWrite, bool dbase7,
                  qint64 fileSize)
{
    DbfLayout& L = a.layout;
    // Does a record length explain the file size (with or without the end mark)?
    auto fits = [&](qint64 rl) {
        // For a 97-byte header and 10 records of 20 bytes, a file of 297 or 298 bytes fits. With a
        // record count of 0 any positive length gives the same answer, so an empty table cannot
        // prove a length wrong.
        const qint64 end = qint64(L.headerLength) + qint64(L.headerCount) * rl;
        return rl > 0 && (end == fileSize || end + 1 == fileSize);
    };
    auto sumOf = [&raw](bool extendedChar) {
        // Starts at 1 for the deletion flag, the byte at the front of each record that no
        // descriptor mentions.
        qint64 sum = 1;
        for (const auto& f : raw)
            sum += (extendedChar && f.type == 'C') ? f.length + 256 * f.decimals : f.length;
        return sum;
    };
    qint64 sum = sumOf(false);
    bool extended = false;
    // The decimals are read as a high byte only when the plain sum fails and the extended one
    // matches exactly, so stray decimals on an ordinary text field do no harm. A text field with
    // length 44 and decimals 1 is 44 + 256 = 300 bytes long, and alone in a table it needs a
    // record length of 301.
    if (sum != recordLength && sumOf(true) == recordLength) {
        // Clipper and FoxPro keep long text fields' high length byte in the decimals.
        extended = true;
        for (auto& f : raw) {
            if (f.type == 'C') {
                f.length += 256 * f.decimals;
                f.decimals = 0;
            }
        }
        sum = recordLength;
    }
    bool lengthRepaired = false;
    // The header's length is overruled only if the file size speaks for the fields and against the
    // header. The 65535 limit is what the two-byte header field could have held.
    if (sum != recordLength && sum <= 65535 && fits(sum) && !fits(recordLength)) {
        // Some writers get the header's record length wrong while the fields and the file
        // size agree: records are laid out by the fields.
        recordLength = int(sum);
        // Remembered because the table then stays read-only, even though the sum and the record
        // length agree from here on.
        lengthRepaired = true;
    }
    // Must be taken before the fallback below replaces a record length of 0, which would make a
    // header that does not add up look right.
    a.consistent = (sum == recordLength);
    if (recordLength <= 0) {
        // A record length of at least 1 is guaranteed from here on, so records have a real stride.
        // The fields' sum is used but capped at 262144 bytes.
        recordLength = int(std::min<qint64>(sum, 65536 * 4));
        if (recordLength <= 0)
            recordLength = 1;
    }
    L.recordLength = recordLength;

    QSet<QString> seen;
    // Field data begins after the deletion flag.
    int offset = 1;
    bool dropped = false;
    bool allShownWritable = true;
    // Counts descriptors, hidden and dropped ones included, so a made-up name such as F3 tells the
    // field's position in the header and not among the shown columns.
    int index = 0;
    for (const auto& f : raw) {
        ++index;
        const int start = offset;
        // Advanced before the checks below, so a hidden field still pushes the following ones to
        // their right place. Once the offset has passed the record's end it stays there, and the
        // remaining fields are dropped too.
        offset += f.length;
        if (offset > recordLength) {
            // The field would run into the next record: it cannot be read.
            dropped = true;
            continue;
        }
        if (f.hidden)
            continue;
        FieldInfo fi;
        fi.def.type = f.type;
        fi.def.length = f.length;
        fi.def.decimals = f.decimals;
        fi.kind = kindFor(f.type, f.length, L.version, dbase7);
        fi.offset = start;
        fi.length = f.length;
        QString name = f.name.isEmpty() ? QStringLiteral("F%1").arg(index) : f.name;
        // Names must be unique without regard to case, because fieldIndex compares them that way
        // and returns the first hit. A third field that repeats SUMA becomes SUMA_3, or SUMA_4 if
        // that is taken as well.
        if (seen.contains(name.toUpper())) {
            int k = index;
            QString candidate;
            do {
                candidate = name + QStringLiteral("_%1").arg(k++);
            } while (seen.contains(candidate.toUpper()));
            name = candidate;
        }
        seen.insert(name.toUpper());
        fi.def.name = name;
        const bool memo = (f.type == 'M' || f.type == 'G' || f.type == 'P');
        // FoxPro varchar has the kind Char but is excluded through its type letter, as encodeField
        // does not write its length byte. Memo columns do not block writing: encodeField blanks
        // them for a null value and refuses anything else.
        if (!(fi.kind == FieldKind::Char && f.type == 'C') && fi.kind != FieldKind::Numeric &&
            fi.kind != FieldKind::Date && fi.kind != FieldKind::Logical && !memo)
            allShownWritable = false;
        if (f.length > 254 && f.type == 'C')
            allShownWritable = false;
        L.fields.append(fi);
    }
    // Looks at the raw list again because hidden fields never reached L.fields.
    bool hiddenAny = false;
    for (const auto& f : raw)
        hiddenAny = hiddenAny || f.hidden;

    // Writing needs a layout that was taken from the header as it stands: nothing repaired,
    // reinterpreted, left out or hidden. The last condition makes sure the header has room for the
    // 32 fixed bytes, the descriptors and the terminator; with two fields that is 97 bytes.
    L.writable = allowWrite && a.consistent && !extended && !lengthRepaired && !dropped && !hiddenAny &&
                 allShownWritable && L.headerLength >= 32 + 32 * int(raw.size()) + 1;
    if (!L.writable) {
        if (!allowWrite)
            L.readOnlyReason = QStringLiteral("formatul %1 este doar citit").arg(L.formatName);
        else if (!a.consistent || dropped || lengthRepaired)
            L.readOnlyReason = QStringLiteral("lungimea inregistrarii din antet nu corespunde campurilor");
        else
            L.readOnlyReason = QStringLiteral("tabela are campuri de tipuri pe care programul nu le scrie");
    }
    a.parsed = true;
}

// Reads both the classic header and the dBase 7 one, which differ in where the descriptors start
// and how big they are. The caller must supply at least 32 bytes, as the fixed part is read before
// any check. A failed attempt returns with parsed false and the reason in error.
Attempt tryDbase3(const char* d, qint64 n, qint64 fileSize, bool dbase7)
{
    Attempt a;
    DbfLayout& L = a.layout;
    L.version = std::uint8_t(d[0]);
    L.headerCount = u32(d + 4);
    L.headerLength = u16(d + 8);
    L.tableFlags = std::uint8_t(d[28]);
    L.languageDriver = std::uint8_t(d[29]);
    L.formatName = versionName(L.version, dbase7, false);
    const int recordLength = u16(d + 10);
    const int start = dbase7 ? 68 : 32;
    const int descSize = dbase7 ? 48 : 32;
    if (L.headerLength < start) {
        a.error = QStringLiteral("lungimea antetului (%1) este prea mica").arg(L.headerLength);
        return a;
    }
    if (L.headerLength > fileSize) {
        a.error = QStringLiteral("antetul (%1 octeti) este mai lung decat fisierul (%2 octeti)")
                      .arg(L.headerLength)
                      .arg(fileSize);
        return a;
    }
    // Descriptors are read no further than both the declared header and the bytes actually at
    // hand.
    const qint64 limit = std::min<qint64>(L.headerLength, n);
    QList<RawField> raw;
    qint64 pos = start;
    while (pos < limit && d[pos] != 0x0D) {
        if (pos + descSize > limit)
            break; // no room for another descriptor: what is left is a (possibly odd) terminator
        const char* p = d + pos;
        RawField f;
        if (dbase7) {
            f.name = fieldName(p, 32);
            f.type = p[32];
            f.length = std::uint8_t(p[33]);
            f.decimals = std::uint8_t(p[34]);
        } else {
            // Both the name and the type must be zero to end the list. A descriptor with a type
            // but no name is still a field and keeps its bytes in the record.
            if (p[0] == 0 && p[11] == 0)
                break; // zero padding instead of a terminator
            f.name = fieldName(p, 11);
            f.type = p[11];
            f.length = std::uint8_t(p[16]);
            f.decimals = std::uint8_t(p[17]);
            // FoxPro system fields (_NullFlags) take record bytes but are no column.
            f.hidden = (f.type == '0') || (isFoxPro(L.version) && (std::uint8_t(p[18]) & 0x01));
        }
        // kindFor and the write check know capital letters only.
        if (f.type >= 'a' && f.type <= 'z')
            f.type = char(f.type - 'a' + 'A');
        raw.append(f);
        pos += descSize;
    }
    // The low three bits are 3 for 0x03, 0x83 and 0x8B among others, which together with 0x04 in
    // its classic layout are the formats that may be written. The FoxPro versions 0x30 to 0x32 and
    // 0xF5 fail this test and stay read-only.
    const bool family3 = ((L.version & 0x07) == 3) || L.version == 0x04;
    finishLayout(a, raw, recordLength, !dbase7 && family3, dbase7, fileSize);
    return a;
}

// The old fixed-size header: 521 bytes, a two-byte record count and 16-byte descriptors from byte
// 8 on. The loop bound lets at most (520 - 8) / 16 = 32 of them in. It passes false for
// allowWrite, so such tables are read-only.
Attempt tryDbase2(const char* d, qint64 n, qint64 fileSize)
{
    Attempt a;
    DbfLayout& L = a.layout;
    L.dbase2 = true;
    L.version = 0x02;
    L.headerCount = u16(d + 1);
    L.headerLength = 521;
    L.formatName = versionName(0x02, false, true);
    if (fileSize < 521 || n < 521) {
        a.error = QStringLiteral("antet dBase II trunchiat");
        return a;
    }
    const int recordLength = u16(d + 6);
    QList<RawField> raw;
    qint64 pos = 8;
    while (pos + 16 <= 520 && d[pos] != 0x0D) {
        const char* p = d + pos;
        if (p[0] == 0)
            break;
        RawField f;
        f.name = fieldName(p, 11);
        f.type = p[11];
        f.length = std::uint8_t(p[12]);
        f.decimals = std::uint8_t(p[15]);
        raw.append(f);
        pos += 16;
    }
    finishLayout(a, raw, recordLength, false, false, fileSize);
    return a;
}

// Zero bytes count as padding along with spaces, so a field filled with either one reads as empty.
bool isBlank(char c)
{
    return c == ' ' || c == '\0';
}

} // namespace

// Goes by the declaration and not by the values: a numeric column without decimals is Integer even
// if some record holds a fraction, which parseNumber would return as Real. Dates, date-times and
// opaque columns are reported as Text.
SqlType FieldInfo::sqlType() const
{
    switch (kind) {
    case FieldKind::Numeric:
        return def.decimals == 0 ? SqlType::Integer : SqlType::Real;
    case FieldKind::Logical:
    case FieldKind::Int32LE:
    case FieldKind::Int32BE:
        return SqlType::Integer;
    case FieldKind::Currency:
    case FieldKind::DoubleLE:
    case FieldKind::DoubleBE:
        return SqlType::Real;
    default:
        return SqlType::Text;
    }
}

int DbfLayout::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].def.name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Chooses between the possible readings of a header: a consistent one wins, then the first that
// could be parsed at all. Here size is the number of bytes in data, while fileSize is that of the
// whole file and serves to check lengths. Throws StoreError when no reading is usable.
DbfLayout parseLayout(const char* data, qint64 size, qint64 fileSize, const QString& fileName)
{
    auto fail = [&fileName](const QString& why) {
        return StoreError(
            QStringLiteral("Fisierul %1 nu este o tabela dBase valida: %2.").arg(fileName, why));
    };
    if (fileSize < 32 || size < 32)
        throw fail(QStringLiteral("fisierul are doar %1 octeti").arg(fileSize));
    const auto version = std::uint8_t(data[0]);
    QList<Attempt> attempts;
    // The dBase II reading is tried first for this version byte, but the classic one still follows
    // and is chosen if it alone adds up.
    if (version == 0x02)
        attempts.append(tryDbase2(data, size, fileSize));
    // 0x04 and 0x8C are dBase 7 (68-byte header, 48-byte descriptors), but 0x04 is also
    // written by other programs as dBase IV with the classic layout: try both.
    if ((version & 0x07) == 4) {
        attempts.append(tryDbase3(data, size, fileSize, true));
        attempts.append(tryDbase3(data, size, fileSize, false));
    } else {
        attempts.append(tryDbase3(data, size, fileSize, false));
    }
    // For 0x04 this is what decides the dialect: read with the wrong descriptor size, the field
    // lengths are unlikely to add up to the record length.
    for (const auto& a : attempts) {
        if (a.parsed && a.consistent)
            return a.layout;
    }
    for (const auto& a : attempts) {
        if (a.parsed) {
            // No field could be placed although the records hold more than a deletion flag, so
            // there is nothing meaningful to show.
            if (a.layout.fields.isEmpty() && a.layout.recordLength > 1)
                throw fail(QStringLiteral("descrierea campurilor nu corespunde lungimii inregistrarii"));
            return a.layout;
        }
    }
    // Reached only when no attempt was parsed, so the first one has its error text set.
    throw fail(attempts.first().error);
}

// Returns a normalised copy: names trimmed and in capitals, types in capitals, lengths and
// decimals forced where the type dictates them. Meant to run before layoutForFields, which checks
// nothing itself. Throws StoreError at the first column that is not allowed.
QList<FieldDef> checkedNewFields(const QList<FieldDef>& fields)
{
    static const QRegularExpression validName(QStringLiteral("^[A-Z][A-Z0-9_]{0,9}$"));
    if (fields.isEmpty())
        throw StoreError(QStringLiteral("O tabela trebuie sa aiba cel putin o coloana."));
    if (fields.size() > 255)
        throw StoreError(QStringLiteral("O tabela poate avea cel mult 255 de coloane."));
    QList<FieldDef> out;
    QSet<QString> seen;
    qint64 recordLength = 1;
    for (const auto& f : fields) {
        FieldDef c = f;
        c.name = f.name.trimmed().toUpper();
        if (!validName.match(c.name).hasMatch())
            throw StoreError(
                QStringLiteral("Nume de coloana invalid: \"%1\" (cel mult 10 litere, cifre sau _, "
                               "incepand cu o litera).")
                    .arg(f.name));
        // Compared after the change to capitals, so "nume" and "NUME" count as the same column.
        if (seen.contains(c.name))
            throw StoreError(QStringLiteral("Coloana %1 apare de doua ori.").arg(c.name));
        seen.insert(c.name);
        c.type = (f.type >= 'a' && f.type <= 'z') ? char(f.type - 'a' + 'A') : f.type;
        switch (c.type) {
        case 'C':
            if (c.length < 1 || c.length > 254)
                throw StoreError(QStringLiteral("Coloana %1: CHAR(%2) nu este permis (1..254).")
                                     .arg(c.name)
                                     .arg(c.length));
            c.decimals = 0;
            break;
        case 'N':
            // With decimals, two places of the width go to the point and at least one whole digit:
            // DECIMAL(5,3) can hold 9.999, while DECIMAL(5,4) is refused.
            if (c.length < 1 || c.length > 20 || c.decimals < 0 || c.decimals > 15 ||
                (c.decimals > 0 && c.decimals > c.length - 2))
                throw StoreError(QStringLiteral("Coloana %1: DECIMAL(%2,%3) nu este permis.")
                                     .arg(c.name)
                                     .arg(c.length)
                                     .arg(c.decimals));
            break;
        case 'D':
            // Whatever length was given, a date takes the eight bytes of yyyymmdd; kindFor treats
            // any other width as Opaque.
            c.length = 8;
            c.decimals = 0;
            break;
        default:
            throw StoreError(QStringLiteral("Coloana %1: tipul '%2' nu este suportat (CHAR, DECIMAL, DATE).")
                                 .arg(c.name, QString(QLatin1Char(c.type))));
        }
        recordLength += c.length;
        out.append(c);
    }
    if (recordLength > 65535)
        throw StoreError(
            QStringLiteral("Inregistrarea ar avea %1 octeti; limita este 65535.").arg(recordLength));
    return out;
}

// Builds the layout of a table to be written, with the fields packed in the given order behind the
// deletion flag. It marks the layout writable without the tests finishLayout makes, so the fields
// must already be valid for the given version.
DbfLayout layoutForFields(const QList<FieldDef>& fields, std::uint8_t version, std::uint8_t languageDriver,
                          std::uint8_t tableFlags)
{
    DbfLayout L;
    L.version = version;
    L.languageDriver = languageDriver;
    L.tableFlags = tableFlags;
    L.formatName = versionName(version, false, false);
    L.headerLength = 32 + 32 * int(fields.size()) + 1;
    int offset = 1;
    for (const auto& f : fields) {
        FieldInfo fi;
        fi.def = f;
        fi.kind = kindFor(f.type, f.length, version, false);
        fi.offset = offset;
        fi.length = f.length;
        offset += f.length;
        L.fields.append(fi);
    }
    L.recordLength = offset;
    L.writable = true;
    return L;
}

// The year takes a single byte counted from 1900, so 2024 is stored as 124. Years outside 1900 to
// 2155 are clamped, and an invalid date becomes 1 January 1900.
void putHeaderDate(char* p, const QDate& date)
{
    const QDate d = date.isValid() ? date : QDate(1900, 1, 1);
    p[0] = char(std::clamp(d.year() - 1900, 0, 255));
    p[1] = char(d.month());
    p[2] = char(d.day());
}

// The result is exactly headerLength bytes, zero-filled first so that reserved bytes and the ends
// of short names need no further care. headerLength must cover the descriptors and the terminator,
// or the writes below run past the buffer.
QByteArray headerBytes(const DbfLayout& L, std::uint32_t recordCount, const QDate& lastUpdate)
{
    QByteArray h(L.headerLength, '\0');
    char* p = h.data();
    p[0] = char(L.version);
    putHeaderDate(p + 1, lastUpdate);
    put32(p + 4, recordCount);
    put16(p + 8, std::uint32_t(L.headerLength));
    put16(p + 10, std::uint32_t(L.recordLength));
    p[28] = char(L.tableFlags);
    p[29] = char(L.languageDriver);
    for (int i = 0; i < L.fields.size(); ++i) {
        const FieldInfo& f = L.fields[i];
        char* d = p + 32 + 32 * i;
        // Ten characters at most, which leaves the eleventh byte of the slot zero as the name's
        // end.
        const QByteArray name = toCp1250(f.def.name).left(10);
        std::memcpy(d, name.constData(), size_t(name.size()));
        d[11] = f.def.type;
        put32(d + 12, std::uint32_t(f.offset)); // displacement in the record, as FoxPro reads it
        // Just the low byte is stored, and the decimals byte is written as it is. The long-text
        // form that finishLayout understands is therefore not produced here, and lengths have to
        // stay below 256.
        d[16] = char(f.length & 0xFF);
        d[17] = char(f.def.decimals);
    }
    p[32 + 32 * L.fields.size()] = 0x0D;
    return h;
}

// ---- reading ---------------------------------------------------------------------------

namespace {

// Powers of ten exact in a double (all up to 1e22 are).
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A number of 0 or more as `width` digits, zero-padded, at out (a date's year, month, day).
void putDigits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = char('0' + value % 10);
}

// Reads a number stored as text. Digits are accumulated directly where that is exact, and the rest
// goes through from_chars. Blank fields and text that is no number give no value instead of an
// error. The decimals argument decides between Int and Real; the scale comes from the point in the
// text.
RawValue parseNumber(const char* p, int n, int decimals)
{
    RawValue v;
    int b = 0, e = n;
    while (b < e && isBlank(p[b]))
        ++b;
    while (e > b && isBlank(p[e - 1]))
        --e;
    if (b == e)
        return v;
    // Fast path: an optional sign and at most 18 digits.
    {
        int i = b;
        bool neg = false;
        if (p[i] == '-' || p[i] == '+') {
            neg = p[i] == '-';
            ++i;
        }
        // Eighteen digits stay below 10^18 and cannot overflow the 64-bit accumulator. A sign with
        // nothing behind it skips this block and is turned down by from_chars.
        if (i < e && e - i <= 18) {
            std::int64_t acc = 0;
            int j = i;
            while (j < e && p[j] >= '0' && p[j] <= '9')
                acc = acc * 10 + (p[j++] - '0');
            if (j == e) {
                if (decimals == 0) {
                    v.type = RawValue::Int;
                    v.i = neg ? -acc : acc;
                } else {
                    v.type = RawValue::Real;
                    v.d = neg ? -double(acc) : double(acc);
                }
                return v;
            }
            // "123.45": at most 15 digits are exact in a double, as is a power of ten up to
            // 1e22, so one division gives the correctly rounded value from_chars would.
            if (decimals > 0 && p[j] == '.' && j > i && e - i <= 16) {
                const int point = j++;
                while (j < e && p[j] >= '0' && p[j] <= '9')
                    acc = acc * 10 + (p[j++] - '0');
                // Needs a digit after the point and nothing behind the digits. For "123.45" acc is
                // 12345 and two places follow the point, so the result is 12345 / 100. At most 14
                // places can occur here, which keeps the index inside the table.
                if (j == e && j > point + 1) {
                    const double d = double(acc) / kPowersOfTen[e - point - 1];
                    v.type = RawValue::Real;
                    v.d = neg ? -d : d;
                    return v;
                }
            }
        }
    }
    char buf[72];
    int len = 0;
    int i = b;
    // from_chars does not accept a leading plus sign.
    if (p[i] == '+')
        ++i;
    if (e - i > 70)
        return v;
    for (; i < e; ++i)
        buf[len++] = (p[i] == ',') ? '.' : p[i];
    double d = 0;
    const auto r = std::from_chars(buf, buf + len, d);
    if (r.ec != std::errc() || r.ptr != buf + len || !std::isfinite(d))
        return v; // "*****" (a value that did not fit), stray text: no value
    // A column without decimals may still hold "12.00", which becomes the integer 12, while "12.5"
    // stays Real so that its fraction is not lost. The bound lies just under 2^63, where the cast
    // would overflow.
    if (decimals == 0 && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        v.type = RawValue::Int;
        v.i = std::int64_t(d);
    } else {
        v.type = RawValue::Real;
        v.d = d;
    }
    return v;
}

// Accepts exactly eight digits once blanks are trimmed. Anything else, including a day that does
// not exist such as 20240230 or a field of zeros, gives no value.
RawValue parseDate(const char* p, int n)
{
    RawValue v;
    int b = 0, e = n;
    while (b < e && isBlank(p[b]))
        ++b;
    while (e > b && isBlank(p[e - 1]))
        --e;
    if (e - b != 8)
        return v;
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const char c = p[b + i];
        if (c < '0' || c > '9')
            return v;
        digits[i] = c - '0';
    }
    const int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const int m = digits[4] * 10 + digits[5];
    const int d = digits[6] * 10 + digits[7];
    if (y < 1 || !QDate::isValid(y, m, d))
        return v;
    v.type = RawValue::Date;
    v.year = y;
    v.month = m;
    v.day = d;
    return v;
}

} // namespace

// Decodes one field from the start of its record; the field's offset is added here. The record
// must hold at least offset + length bytes. A value that is empty or unreadable comes back as the
// default RawValue, so bad bytes in one field do not stop a query.
RawValue decodeRaw(const FieldInfo& f, const char* rec)
{
    const char* p = rec + f.offset;
    const int n = f.length;
    RawValue v;
    switch (f.kind) {
    case FieldKind::Char: {
        int e = n;
        if (f.def.type == 'V' && n > 1) {
            // FoxPro varchar: a value shorter than the field keeps its length in the last byte.
            const int len = std::uint8_t(p[n - 1]);
            // The last byte is believed only if it is smaller than the data area and the bytes
            // between the value and it are blank. In a field of 10 holding "abc", bytes 3 to 8 are
            // blank and byte 9 is 3, so three bytes count; otherwise the last byte is text itself.
            bool padded = len < n - 1;
            for (int i = len; padded && i < n - 1; ++i)
                padded = isBlank(p[i]);
            if (padded)
                e = len;
        }
        while (e > 0 && isBlank(p[e - 1]))
            --e;
        v.type = RawValue::Text;
        // Points into the record and copies nothing, so the value is valid only as long as the
        // caller's buffer is unchanged. An empty field is Text of length 0, not a null.
        v.text = p;
        v.textLength = e;
        return v;
    }
    case FieldKind::Numeric:
        return parseNumber(p, n, f.def.decimals);
    case FieldKind::Date:
        return parseDate(p, n);
    case FieldKind::Logical: {
        int i = 0;
        while (i < n && isBlank(p[i]))
            ++i;
        if (i == n)
            return v;
        switch (p[i]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
        case '1':
            v.type = RawValue::Bool;
            v.i = 1;
            break;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
        case '0':
            v.type = RawValue::Bool;
            v.i = 0;
            break;
        // Other marks, such as the '?' that encodeField can write, mean that the value is not
        // known.
        default:
            break;
        }
        return v;
    }
    case FieldKind::Int32LE:
        // Zero is an ordinary value here, unlike in the big-endian form below.
        v.type = RawValue::Int;
        v.i = std::int32_t(u32(p));
        return v;
    case FieldKind::Int32BE: {
        std::uint32_t u = (std::uint32_t(std::uint8_t(p[0])) << 24) |
                          (std::uint32_t(std::uint8_t(p[1])) << 16) |
                          (std::uint32_t(std::uint8_t(p[2])) << 8) | std::uint32_t(std::uint8_t(p[3]));
        if (u == 0)
            return v; // dBase 7 writes all zero bytes for an empty value
        // The flipped sign bit makes the bytes sort in numeric order: 5 is stored as 80000005 and
        // a real zero as 80000000, which is why four zero bytes are free to mean empty.
        u ^= 0x80000000u;
        v.type = RawValue::Int;
        v.i = std::int32_t(u);
        return v;
    }
    case FieldKind::Currency:
        v.type = RawValue::Real;
        // The stored integer counts ten-thousandths: 1234500 is 123.45.
        v.d = double(std::int64_t(u64le(p))) / 10000.0;
        return v;
    case FieldKind::DoubleLE:
    case FieldKind::DoubleBE: {
        std::uint64_t u = f.kind == FieldKind::DoubleLE ? u64le(p) : u64be(p);
        if (f.kind == FieldKind::DoubleBE) {
            if (u == 0)
                return v;
            // dBase 7 keeps doubles sortable as bytes: sign bit flipped, negatives inverted.
            u = (u & 0x8000000000000000ull) ? (u ^ 0x8000000000000000ull) : ~u;
        }
        // Copied with memcpy because reading the integer through a double pointer would break the
        // aliasing rules.
        double d;
        std::memcpy(&d, &u, sizeof d);
        if (!std::isfinite(d))
            return v;
        v.type = RawValue::Real;
        v.d = d;
        return v;
    }
    case FieldKind::DateTimeVfp: {
        const std::int32_t jd = std::int32_t(u32(p));
        const std::int32_t ms = std::int32_t(u32(p + 4));
        // The second value is what a field filled with spaces looks like when read as an integer.
        if (jd <= 0 || jd == 0x20202020)
            return v;
        const QDate date = QDate::fromJulianDay(jd);
        if (!date.isValid() || date.year() < 1 || date.year() > 9999)
            return v;
        v.type = RawValue::DateTime;
        v.year = date.year();
        v.month = date.month();
        v.day = date.day();
        // The day is a Julian day number (2451545 is 1 January 2000) and the time is in
        // milliseconds after midnight. Clamping keeps a time out of range within the same day.
        v.i = std::clamp<std::int64_t>(ms, 0, 86399999);
        return v;
    }
    case FieldKind::Opaque:
        return v;
    }
    return v;
}

// Text is converted from code page 1250 at this point and becomes a QString of its own, so the
// variant no longer depends on the record buffer.
QVariant toVariant(const RawValue& v)
{
    switch (v.type) {
    case RawValue::Null:
        return QVariant();
    case RawValue::Int:
        return QVariant(qlonglong(v.i));
    case RawValue::Real:
        return QVariant(v.d);
    case RawValue::Text:
        return QVariant(fromCp1250(v.text, v.textLength));
    case RawValue::Date:
        return QVariant(QDate(v.year, v.month, v.day));
    case RawValue::DateTime:
        return QVariant(QDateTime(QDate(v.year, v.month, v.day), QTime::fromMSecsSinceStartOfDay(int(v.i))));
    case RawValue::Bool:
        return QVariant(v.i != 0);
    }
    return QVariant();
}

// Appends to out without clearing it. Only Date and DateTime values carry the year, month and day
// it prints, so the caller has to check the type first.
void appendIsoText(const RawValue& v, std::string& out)
{
    // A date of a table is written digit by digit: a query of many rows asks for thousands.
    if (v.type == RawValue::Date && v.year >= 0 && v.year <= 9999 && v.month >= 0 && v.month <= 99 &&
        v.day >= 0 && v.day <= 99) {
        // Ten characters without a closing zero; append() is therefore given the size.
        char text[10] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0};
        putDigits(text, v.year, 4);
        putDigits(text + 5, v.month, 2);
        putDigits(text + 8, v.day, 2);
        out.append(text, sizeof text);
        return;
    }
    char buf[32];
    int n;
    if (v.type == RawValue::DateTime) {
        // Milliseconds are cut off, not rounded: 45296789 gives 45296 seconds, printed as
        // 12:34:56.
        const int secs = int(v.i / 1000);
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day,
                          secs / 3600, (secs / 60) % 60, secs % 60);
    } else {
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    }
    out.append(buf, size_t(std::max(0, n)));
}

// ---- writing ---------------------------------------------------------------------------

namespace {

// A plain decimal text: optional sign, digits, optional point and digits.
bool isPlainDecimal(const std::string& s)
{
    // Accepts ".5" and "5." but neither "1e3" nor a lone sign or point. roundDecimalText relies on
    // this, since it takes whatever follows the sign to be digits with at most one point.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digit = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// The fewest digits that read back as the same double, without an exponent. The buffer holds any
// finite value: the largest needs 309 digits and the smallest well under 350 characters. Callers
// rule out infinity and NaN first.
std::string shortestFixed(double d)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Rounds a plain decimal text to `decimals` places, half away from zero, on its digits.
std::string roundDecimalText(const std::string& text, int decimals)
{
    size_t i = 0;
    bool neg = false;
    // The text must not be empty, and decimals must not be negative.
    if (text[i] == '-' || text[i] == '+') {
        neg = text[i] == '-';
        ++i;
    }
    std::string intPart, frac;
    const size_t point = text.find('.', i);
    if (point == std::string::npos) {
        intPart = text.substr(i);
    } else {
        intPart = text.substr(i, point - i);
        frac = text.substr(point + 1);
    }
    if (intPart.empty())
        intPart.assign(1, '0'); // assign(): GCC 12 warns falsely on short literals (-Wrestrict)
    bool up = false;
    if (int(frac.size()) > decimals) {
        // The first digit cut off decides alone. Working on the shortest text means that 2.675
        // becomes 2.68, although the double behind it is slightly less than that.
        up = frac[size_t(decimals)] >= '5';
        frac.resize(size_t(decimals));
    }
    frac.append(size_t(decimals) - frac.size(), '0');
    std::string all = intPart + frac;
    if (up) {
        // The carry runs over whole and decimal digits as one number: "9.995" with two decimals
        // goes from 999 to 000, the loop ends with k at -1, and a 1 put in front makes 1000, which
        // is split into 10.00.
        int k = int(all.size()) - 1;
        while (k >= 0) {
            if (all[size_t(k)] == '9') {
                all[size_t(k)] = '0';
                --k;
            } else {
                ++all[size_t(k)];
                break;
            }
        }
        if (k < 0)
            all.insert(all.begin(), '1');
    }
    // Cut by counting from the right, so a digit added by the carry falls to the whole part.
    intPart = all.substr(0, all.size() - size_t(decimals));
    frac = all.substr(all.size() - size_t(decimals));
    size_t z = 0;
    // Removes leading zeros such as those of "007", which would waste the column's width, but
    // keeps one digit before the point.
    while (z + 1 < intPart.size() && intPart[z] == '0')
        ++z;
    intPart.erase(0, z);
    if (all.find_first_not_of('0') == std::string::npos)
        neg = false; // no "-0.00"
    std::string out;
    if (neg)
        out.push_back('-');
    out += intPart;
    if (decimals > 0) {
        out += '.';
        out += frac;
    }
    return out;
}

QString shownValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double)
        return formatReal(v.toDouble());
    return v.toString();
}

} // namespace

namespace {

// whole.frac (frac below 10^decimals) with exactly `decimals` decimals, right-aligned in
// out[0, length); false when it does not fit.
bool putFixed(std::uint64_t whole, std::uint64_t frac, bool neg, int decimals, int length, char* out)
{
    // Filled from the back, as the digits come out lowest first. frac is padded with zeros to its
    // full width: whole 12 and frac 5 with two decimals give 12.05.
    char buf[48];
    int pos = int(sizeof buf);
    for (int k = 0; k < decimals; ++k) {
        buf[--pos] = char('0' + frac % 10);
        frac /= 10;
    }
    if (decimals > 0)
        buf[--pos] = '.';
    do {
        buf[--pos] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (neg)
        buf[--pos] = '-';
    const int len = int(sizeof buf) - pos;
    // Nothing has been written to out at this point. On success only the last len bytes are, so
    // the blanks to the left must already be there.
    if (len > length)
        return false;
    std::memcpy(out + (length - len), buf + pos, size_t(len));
    return true;
}

// The text the general rule gives, made without its strings for the values written most: a
// whole number, and a double that is exactly some number of `decimals` decimals (an amount
// already rounded).  For such a double below 2^51 / 10^decimals no other decimal of as few
// places reads as it, so its shortest text is that one.  False: take the general way.
bool fastNumber(const QVariant& value, int length, int decimals, char* out)
{
    static constexpr std::uint64_t kWhole[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    if (decimals < 0 || decimals > 9)
        return false;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qint64 v = value.toLongLong();
        // Far inside the 64-bit range, so negating the value cannot overflow. Bigger numbers take
        // the general way.
        if (v <= -qint64(1e15) || v >= qint64(1e15))
            return false;
        return putFixed(std::uint64_t(v < 0 ? -v : v), 0, v < 0, decimals, length, out);
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        const double p = kPowersOfTen[decimals];
        if (!(std::fabs(d) < 2251799813685248.0 / p)) // 2^51: also false for NaN
            return false;
        const long long n = std::llround(d * p);
        // Tests that the double is precisely the one nearest to n / p. With two decimals 12.05
        // gives n = 1205 and passes; 2.675 gives 268, which divides back to 2.68, so it is left to
        // the rounding on text.
        if (double(n) / p != d)
            return false;
        const std::uint64_t u = std::uint64_t(n < 0 ? -n : n);
        return putFixed(u / kWhole[decimals], u % kWhole[decimals], n < 0, decimals, length, out);
    }
    default:
        return false;
    }
}

} // namespace

// Writes the value right-aligned into exactly length bytes, with no terminator. Null and empty
// text leave the field blank. On failure the field is blank, the result is false and *why is set,
// so why must point to a string. A value too wide for the column is refused, not shortened.
bool formatNumber(const QVariant& value, int length, int decimals, char* out, QString* why)
{
    std::memset(out, ' ', size_t(length));
    if (!value.isValid() || value.isNull())
        return true;
    // A number that does not fit also ends up below, where the general rule rejects it again and
    // gives the reason.
    if (fastNumber(value, length, decimals, out)) // writes nothing when it declines
        return true;
    std::string text;
    switch (value.typeId()) {
    case QMetaType::Bool:
        text.assign(1, value.toBool() ? '1' : '0');
        break;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        text = std::to_string(value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        text = std::to_string(value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d)) {
            *why = QStringLiteral("nu este un numar");
            return false;
        }
        text = shortestFixed(d);
        break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const std::string s = value.toString().trimmed().toStdString();
        if (s.empty())
            return true; // empty text is a blank number, like NULL
        // Decimal text is rounded on its own digits and does not pass through a double, so a long
        // amount keeps all of them. Other notations, such as "1.5e3", are parsed and written out
        // as 1500.
        if (isPlainDecimal(s)) {
            text = s;
        } else {
            double d = 0;
            const char* b = s.data();
            if (*b == '+')
                ++b;
            const auto r = std::from_chars(b, s.data() + s.size(), d);
            if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d)) {
                *why = QStringLiteral("\"%1\" nu este un numar").arg(value.toString());
                return false;
            }
            text = shortestFixed(d);
        }
        break;
    }
    default:
        *why = QStringLiteral("valoarea nu este un numar");
        return false;
    }
    // The width is tested after rounding, because padding and carry can lengthen the text: 1234.5
    // in a column of 6 with 2 decimals becomes "1234.50", seven characters, and is refused.
    const std::string r = roundDecimalText(text, decimals);
    if (int(r.size()) > length) {
        *why = QStringLiteral("valoarea %1 nu incape").arg(shownValue(value));
        return false;
    }
    std::memcpy(out + (length - int(r.size())), r.data(), r.size());
    return true;
}

namespace {

// The date of "YYYY-MM-DD" written with plain digits, as QDate::fromString would read it (an
// invalid date for a day that does not exist); nullopt for any other text, left to it.  The
// general parser costs a microsecond a value, which a statement of 100,000 dates feels.
std::optional<QDate> plainIsoDate(QStringView s)
{
    // Reads the first ten characters without testing the length or the dash at index 4;
    // parseDateValue has checked both before the call.
    int part[3] = {0, 0, 0};
    static constexpr int Start[3] = {0, 5, 8}, Length[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k) {
        for (int i = Start[k]; i < Start[k] + Length[k]; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            part[k] = part[k] * 10 + (c - u'0');
        }
    }
    if (s[7] != QLatin1Char('-') || part[0] < 1)
        return std::nullopt;
    return QDate(part[0], part[1], part[2]);
}

} // namespace

// Two results have to be told apart: an invalid date with *ok true means that the field is to be
// left blank, while *ok false means that the value is no date. Text may be 2024-01-31, also with a
// time after it that is ignored, or 31.01.2024 or 20240131.
QDate parseDateValue(const QVariant& value, bool* ok)
{
    *ok = true;
    if (!value.isValid() || value.isNull())
        return QDate();
    switch (value.typeId()) {
    case QMetaType::QDate:
        *ok = value.toDate().isValid();
        return value.toDate();
    case QMetaType::QDateTime:
        *ok = value.toDateTime().isValid();
        return value.toDateTime().date();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = value.toString().trimmed();
        if (s.isEmpty())
            return QDate();
        QDate d;
        if (s.size() >= 10 && s[4] == QLatin1Char('-') &&
            (s.size() == 10 || s[10] == QLatin1Char('T') || s[10] == QLatin1Char(' '))) {
            const std::optional<QDate> plain = plainIsoDate(s);
            d = plain ? *plain : QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        } else if (s.size() == 10 && s[2] == QLatin1Char('.'))
            d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
        else if (s.size() == 8)
            d = QDate::fromString(s, QStringLiteral("yyyyMMdd"));
        *ok = d.isValid();
        return d;
    }
    default:
        *ok = false;
        return QDate();
    }
}

// dst is the field's own first byte, not the record's, and exactly f.length bytes belong to it.
// Most kinds are blanked before the value is converted, so after an exception the old content may
// be gone and the record buffer should not be used.
void encodeField(const FieldInfo& f, const QVariant& value, char* dst, const QString& tableName)
{
    auto fail = [&](const QString& why) {
        return StoreError(
            QStringLiteral("Coloana %1 (%2) a tabelei %3: %4.")
                .arg(f.def.name,
                     f.def.type == 'N' || f.def.type == 'F'
                         ? QStringLiteral("%1 %2,%3")
                               .arg(QLatin1Char(f.def.type))
                               .arg(f.def.length)
                               .arg(f.def.decimals)
                         : QStringLiteral("%1 %2").arg(QLatin1Char(f.def.type)).arg(f.def.length),
                     tableName, why));
    };
    const bool null = !value.isValid() || value.isNull();
    switch (f.kind) {
    case FieldKind::Char: {
        std::memset(dst, ' ', size_t(f.length));
        if (null)
            return;
        QByteArray bytes;
        switch (value.typeId()) {
        case QMetaType::QByteArray:
            // A byte array goes in unchanged, as bytes already in the table's encoding; strings
            // are converted to code page 1250.
            bytes = value.toByteArray();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            bytes = formatReal(value.toDouble()).toLatin1();
            break;
        case QMetaType::QDate:
            bytes = value.toDate().toString(Qt::ISODate).toLatin1();
            break;
        case QMetaType::Bool:
            bytes = value.toBool() ? "T" : "F";
            break;
        default:
            bytes = toCp1250(value.toString());
            break;
        }
        // Text longer than the column is cut to it, as the dBase engines always did.
        std::memcpy(dst, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), f.length)));
        return;
    }
    case FieldKind::Numeric: {
        QString why;
        if (!formatNumber(value, f.length, f.def.decimals, dst, &why))
            throw fail(why);
        return;
    }
    case FieldKind::Date: {
        std::memset(dst, ' ', size_t(f.length));
        bool ok = true;
        const QDate d = parseDateValue(value, &ok);
        if (!ok)
            throw fail(QStringLiteral("\"%1\" nu este o data").arg(value.toString()));
        // A null or empty value passed the check above and leaves the field blank, which parseDate
        // reads back as no value.
        if (!d.isValid())
            return;
        if (d.year() < 1 || d.year() > 9999)
            throw fail(QStringLiteral("anul %1 nu poate fi scris").arg(d.year()));
        // yyyyMMdd, the year padded to four digits (checked above to have no more).
        int year = 0, month = 0, day = 0;
        d.getDate(&year, &month, &day);
        putDigits(dst, year, 4);
        putDigits(dst + 4, month, 2);
        putDigits(dst + 6, day, 2);
        return;
    }
    case FieldKind::Logical: {
        std::memset(dst, ' ', size_t(f.length));
        if (null)
            return;
        char c = 0;
        if (value.typeId() == QMetaType::Bool) {
            c = value.toBool() ? 'T' : 'F';
        } else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
            const QString s = value.toString().trimmed().toUpper();
            if (s.isEmpty())
                return;
            if (s == QLatin1String("T") || s == QLatin1String("Y") || s == QLatin1String("DA") ||
                s == QLatin1String("1") || s == QLatin1String("TRUE"))
                c = 'T';
            else if (s == QLatin1String("F") || s == QLatin1String("N") || s == QLatin1String("NU") ||
                     s == QLatin1String("0") || s == QLatin1String("FALSE"))
                c = 'F';
            else if (s == QLatin1String("?"))
                c = '?';
        } else {
            // Numbers count as true when they are not zero. A type that cannot be turned into a
            // number leaves c at 0 and is reported below.
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (ok)
                c = d != 0 ? 'T' : 'F';
        }
        if (c == 0)
            throw fail(QStringLiteral("\"%1\" nu este o valoare logica").arg(value.toString()));
        dst[0] = c;
        return;
    }
    default:
        // A memo field holds no text of its own here, so blanking it is the one write supported.
        // The binary kinds are refused even for null.
        if (null && (f.def.type == 'M' || f.def.type == 'G' || f.def.type == 'P')) {
            std::memset(dst, ' ', size_t(f.length));
            return;
        }
        throw fail(QStringLiteral("coloanele de acest tip nu pot fi scrise"));
    }
}

// Writes at most 15 significant digits without an exponent for finite values and returns the
// length; no closing zero is added. buf must have room for kRealTextSize characters.
int formatRealInto(double d, char* buf)
{
    if (!std::isfinite(d)) {
        const QByteArray t = QString::number(d).toLatin1();
        std::memcpy(buf, t.constData(), size_t(t.size()));
        return int(t.size());
    }
    // Also turns -0.0 into "0", and keeps zero away from the logarithm below.
    if (d == 0) {
        buf[0] = '0';
        return 1;
    }
    const double a = std::fabs(d);
    // These are the limits beyond which %.15g would change to exponent notation, so such values
    // are written in fixed form.
    if (a >= 1e15 || a < 1e-4) {
        const int exponent = int(std::floor(std::log10(a)));
        // Chosen to leave 15 significant digits: 0.00001234 has exponent -5, so 19 decimals are
        // written and the zeros at the end then removed. From 1e15 up the result would be negative
        // or zero, and no decimals are written.
        const int precision = std::clamp(14 - exponent, 0, 340);
        const auto r = std::to_chars(buf, buf + kRealTextSize, d, std::chars_format::fixed, precision);
        std::string s(buf, r.ptr);
        // Zeros are stripped only behind a point; without this test 150000000000000000000 would
        // shrink to 15.
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0')
                s.pop_back();
            if (!s.empty() && s.back() == '.')
                s.pop_back();
        }
        if (s == "-0" || s.empty())
            s.assign(1, '0');
        std::memcpy(buf, s.data(), s.size());
        return int(s.size());
    }
    // As printf's %.15g, without its cost (this runs for every real of a million rows).
    const auto r = std::to_chars(buf, buf + kRealTextSize, d, std::chars_format::general, 15);
    return int(r.ptr - buf);
}

QString formatReal(double d)
{
    char buf[kRealTextSize];
    return QString::fromLatin1(buf, formatRealInto(d, buf));
}

} // namespace vodra::store::detail
