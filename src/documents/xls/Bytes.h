/*
 * ByteReader walks through one record body and ByteWriter appends to one, both with the low byte
 * first. The reader checks the length before it moves, and a failed check ends in damaged(), which
 * throws. Strings go both ways as a length, a flag byte and then characters of one or two bytes,
 * so the two classes mirror each other. The rt constants name the records these bodies belong to.
 */
#pragma once

// Reading and writing of BIFF8 record bodies on the shared little-endian fields.  Every read is
// bounds-checked and raises XlsError naming the record, so damaged files never read past their data.

#include "base/LittleEndian.h"
#include "documents/xls/Workbook.h"

#include <QByteArray>
#include <QString>

#include <cstring>

// GCC follows QByteArray's shared empty buffer into inlined reads that the size checks before
// them already exclude, and reports them as out of bounds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

namespace vodra::xls::detail {

using le::get16;
using le::get32;
using le::getDouble;
using le::put16;
using le::put32;

// The number is padded to four hex digits, so id 0xFC is shown as 0x00fc.
[[noreturn]] inline void damaged(quint16 id)
{
    throw XlsError(QStringLiteral("The workbook is damaged: record 0x%1 is shorter than its content.")
                       .arg(id, 4, 16, QLatin1Char('0')));
}

class ByteReader
{
public:
    ByteReader(const QByteArray& data, quint16 id, int pos = 0) : m_data(data), m_id(id), m_pos(pos) {}
    int pos() const { return m_pos; }
    int remaining() const { return int(m_data.size()) - m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    // Compares n with what is left instead of adding it to m_pos, so a huge length from a file
    // cannot overflow the sum. A negative n would move the position backwards and is refused.
    void need(int n) const
    {
        if (n < 0 || n > remaining())
            damaged(m_id);
    }
    void skip(int n)
    {
        need(n);
        m_pos += n;
    }
    quint8 u8()
    {
        need(1);
        return quint8(m_data[m_pos++]);
    }
    quint16 u16()
    {
        need(2);
        quint16 v = get16(m_data.constData() + m_pos);
        m_pos += 2;
        return v;
    }
    quint32 u32()
    {
        need(4);
        quint32 v = get32(m_data.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    double f64()
    {
        need(8);
        double v = getDouble(m_data.constData() + m_pos);
        m_pos += 8;
        return v;
    }
    QByteArray bytes(int n)
    {
        need(n);
        QByteArray v = m_data.mid(m_pos, n);
        m_pos += n;
        return v;
    }
    // Characters of a string whose length and flags were already read.
    QString chars(int count, bool wide)
    {
        // Tested before the doubling below and before resize(), neither of which is meant for a
        // negative count.
        if (count < 0)
            damaged(m_id);
        // Five wide characters take 10 bytes, five narrow ones take 5.
        const int n = wide ? count * 2 : count;
        need(n);
        QString s;
        s.resize(count);
        const char* p = m_data.constData() + m_pos;
        // Narrow characters are the low bytes of UTF-16 units. The quint8 cast keeps 0xE9 as
        // U+00E9 where char is signed.
        for (int i = 0; i < count; ++i)
            s[i] = QChar(wide ? get16(p + 2 * i) : quint8(p[i]));
        m_pos += n;
        return s;
    }
    // ShortXLUnicodeString (8-bit length) and XLUnicodeString (16-bit length), without rich
    // text or phonetic parts.
    QString shortString()
    {
        const int n = u8();
        // Only the lowest flag bit, the character width, is looked at.
        const bool wide = u8() & 1;
        return chars(n, wide);
    }
    QString longString()
    {
        const int n = u16();
        const bool wide = u8() & 1;
        return chars(n, wide);
    }
    const QByteArray& data() const { return m_data; }

private:
    // A reference, not a copy: the array must outlive the reader, so a temporary must not be
    // passed in.
    const QByteArray& m_data;
    quint16 m_id;
    int m_pos;
};

class ByteWriter
{
public:
    explicit ByteWriter(QByteArray& out) : m_out(out) {}
    void u8(quint8 v) { m_out.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        put16(b, v);
        m_out.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        put32(b, v);
        m_out.append(b, 4);
    }
    // The low half goes first. 1.0 is 0x3FF0000000000000 and is written as 00 00 00 00 00 00 F0
    // 3F.
    void f64(double d)
    {
        quint64 v;
        std::memcpy(&v, &d, 8);
        u32(quint32(v & 0xFFFFFFFFu));
        u32(quint32(v >> 32));
    }
    void bytes(const QByteArray& b) { m_out.append(b); }
    void zeros(int n) { m_out.append(QByteArray(n, '\0')); }
    // One character above U+00FF makes the whole string wide, because the flag byte applies to all
    // of its characters.
    static bool needsWide(const QString& s)
    {
        for (QChar c : s)
            if (c.unicode() > 0xFF)
                return true;
        return false;
    }
    // With wide false the high byte of each character is cut off, so the flag should come from
    // needsWide().
    void chars(const QString& s, bool wide)
    {
        for (QChar c : s) {
            if (wide)
                u16(c.unicode());
            else
                u8(quint8(c.unicode()));
        }
    }
    // The length counts UTF-16 units, not bytes, and has one byte, so s may have at most 255. "A"
    // followed by U+0218 gives 02 01 41 00 18 02.
    void shortString(const QString& s)
    {
        const bool wide = needsWide(s);
        u8(quint8(s.size()));
        u8(wide ? 1 : 0);
        chars(s, wide);
    }
    // The same layout with a two-byte length, for at most 65535 units.
    void longString(const QString& s)
    {
        const bool wide = needsWide(s);
        u16(quint16(s.size()));
        u8(wide ? 1 : 0);
        chars(s, wide);
    }
    QByteArray& out() { return m_out; }

private:
    QByteArray& m_out;
};

// Record identifiers used by the engine.
namespace rt {
// EOF_ has its underscore because EOF is a macro of the C library.
constexpr quint16 FORMULA = 0x0006, EOF_ = 0x000A, CALCCOUNT = 0x000C, CALCMODE = 0x000D, PRECISION = 0x000E,
                  REFMODE = 0x000F, DELTA = 0x0010, ITERATION = 0x0011, PROTECT = 0x0012, PASSWORD = 0x0013,
                  HEADER = 0x0014, FOOTER = 0x0015, EXTERNSHEET = 0x0017, NAME = 0x0018,
                  WINDOWPROTECT = 0x0019, VERTICALPAGEBREAKS = 0x001A, HORIZONTALPAGEBREAKS = 0x001B,
                  NOTE = 0x001C, SELECTION = 0x001D, DATEMODE = 0x0022, EXTERNNAME = 0x0023,
                  LEFTMARGIN = 0x0026, RIGHTMARGIN = 0x0027, TOPMARGIN = 0x0028, BOTTOMMARGIN = 0x0029,
                  PRINTHEADERS = 0x002A, PRINTGRIDLINES = 0x002B, FILEPASS = 0x002F, FONT = 0x0031,
                  CONTINUE = 0x003C, WINDOW1 = 0x003D, BACKUP = 0x0040, PANE = 0x0041, CODEPAGE = 0x0042,
                  DEFCOLWIDTH = 0x0055, WRITEACCESS = 0x005C, OBJ = 0x005D, UNCALCED = 0x005E,
                  SAVERECALC = 0x005F, GUTS = 0x0080, WSBOOL = 0x0081, GRIDSET = 0x0082, HCENTER = 0x0083,
                  VCENTER = 0x0084, BOUNDSHEET = 0x0085, COUNTRY = 0x008C, HIDEOBJ = 0x008D,
                  FNGROUPCOUNT = 0x009C, SCL = 0x00A0, SETUP = 0x00A1, MMS = 0x00C1, MULRK = 0x00BD,
                  MULBLANK = 0x00BE, RSTRING = 0x00D6, DBCELL = 0x00D7, BOOKBOOL = 0x00DA, XF = 0x00E0,
                  INTERFACEHDR = 0x00E1, INTERFACEEND = 0x00E2, MERGEDCELLS = 0x00E5,
                  MSODRAWINGGROUP = 0x00EB, MSODRAWING = 0x00EC, MSODRAWINGSELECTION = 0x00ED, SST = 0x00FC,
                  LABELSST = 0x00FD, EXTSST = 0x00FF, TABID = 0x013D, LABELRANGES = 0x015F, USESELFS = 0x0160,
                  DSF = 0x0161, SUPBOOK = 0x01AE, PROT4REV = 0x01AF, CONDFMT = 0x01B0, CF = 0x01B1,
                  DVAL = 0x01B2, REFRESHALL = 0x01B7, HLINK = 0x01B8, PROT4REVPASS = 0x01BC, DV = 0x01BE,
                  DIMENSIONS = 0x0200, BLANK = 0x0201, NUMBER = 0x0203, LABEL = 0x0204, BOOLERR = 0x0205,
                  STRING = 0x0207, ROW = 0x0208, INDEX = 0x020B, ARRAY = 0x0221, DEFAULTROWHEIGHT = 0x0225,
                  TABLE = 0x0236, WINDOW2 = 0x023E, RK = 0x027E, STYLE = 0x0293, FORMAT = 0x041E,
                  SHRFMLA = 0x04BC, FORMULA_OLD = 0x0406, HLINKTOOLTIP = 0x0800, BOF = 0x0809,
                  CONDFMT12 = 0x0879, CF12 = 0x087A, CFEX = 0x087B, COLINFO = 0x007D, BRAI = 0x1051,
                  XFCRC = 0x087C, XFEXT = 0x087D, PLV = 0x088B;
} // namespace rt

} // namespace vodra::xls::detail
