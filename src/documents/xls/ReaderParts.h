#pragma once

// What the workbook reader (Reader.cpp) and the sheet reader (SheetReader.cpp) share; not
// part of the workbook layer's interface.

#include "documents/xls/Model.h"

#include <QByteArray>

#include <vector>

namespace vodra::xls::detail {

struct RawRecord
{
    quint16 id;
    int offset;
    QByteArray data;
};

struct SharedFormula
{
    int r1, r2, c1, c2;
    QByteArray tokens, extra;
};

struct ArrayRecord
{
    int r1, r2, c1, c2;
    bool table;
    quint16 flags;
    QByteArray tokens, extra, tableData;
};

// Reads strings that may continue in CONTINUE records: the parts are the record body and
// each CONTINUE body; when the characters of a string go on in the next part, that part
// starts with a fresh flags byte.
class Fragments
{
public:
    explicit Fragments(std::vector<QByteArray> parts) : m_parts(std::move(parts)) {}
    bool atEnd()
    {
        skipEmpty();
        return m_part >= m_parts.size();
    }
    quint8 u8()
    {
        skipEmpty();
        if (m_part >= m_parts.size())
            damaged(rt::SST);
        return quint8(m_parts[m_part][m_pos++]);
    }
    quint16 u16()
    {
        char b[2];
        b[0] = char(u8());
        b[1] = char(u8());
        return le::get16(b);
    }
    quint32 u32()
    {
        char b[4];
        for (char& c : b)
            c = char(u8());
        return le::get32(b);
    }
    QByteArray raw(qint64 n)
    {
        QByteArray out;
        while (n > 0) {
            skipEmpty();
            if (m_part >= m_parts.size())
                damaged(rt::SST);
            const QByteArray& p = m_parts[m_part];
            const int take = int(std::min<qint64>(n, p.size() - m_pos));
            out.append(p.constData() + m_pos, take);
            m_pos += take;
            n -= take;
        }
        return out;
    }
    QString chars(int count, bool wide)
    {
        QString s;
        s.reserve(count);
        while (count > 0) {
            if (m_part < m_parts.size() && m_pos >= m_parts[m_part].size()) {
                ++m_part;
                m_pos = 0;
                if (m_part >= m_parts.size() || m_parts[m_part].isEmpty())
                    damaged(rt::SST);
                wide = quint8(m_parts[m_part][m_pos++]) & 1;
            }
            if (m_part >= m_parts.size())
                damaged(rt::SST);
            const QByteArray& p = m_parts[m_part];
            const int avail = (int(p.size()) - m_pos) / (wide ? 2 : 1);
            if (avail <= 0)
                damaged(rt::SST);
            const int take = std::min(avail, count);
            const char* q = p.constData() + m_pos;
            for (int i = 0; i < take; ++i)
                s.append(QChar(wide ? get16(q + 2 * i) : quint8(q[i])));
            m_pos += take * (wide ? 2 : 1);
            count -= take;
        }
        return s;
    }
    // XLUnicodeRichExtendedString
    SharedString richString()
    {
        SharedString out;
        const int cch = u16();
        const quint8 flags = u8();
        int runs = 0;
        qint64 ext = 0;
        if (flags & 0x08)
            runs = u16();
        if (flags & 0x04)
            ext = u32();
        out.text = chars(cch, flags & 1);
        if (runs)
            out.runs = raw(4 * qint64(runs));
        if (ext)
            out.phonetic = raw(ext);
        return out;
    }

private:
    void skipEmpty()
    {
        while (m_part < m_parts.size() && m_pos >= m_parts[m_part].size()) {
            ++m_part;
            m_pos = 0;
        }
    }
    std::vector<QByteArray> m_parts;
    size_t m_part = 0;
    int m_pos = 0;
};

// The body of a record and its CONTINUE records glued together (for records whose
// continuation carries plain bytes); i moves past them.
QByteArray joined(const std::vector<RawRecord>& recs, size_t& i);
// The same, each body apart.
std::vector<QByteArray> parts(const std::vector<RawRecord>& recs, size_t& i);
// The number an RK value stands for.
double decodeRk(quint32 rk);
bool isCellRecord(quint16 id);

// Adds the slots a sheet read without them needs (the index, page breaks, columns,
// dimensions and cells, merged cells).
void placeMissingSlots(SheetData& sh, bool cells, bool columns, bool h, bool v, bool merges);

// Reads the records of one worksheet's substream into sh.
void readSheet(WorkbookData& wb, SheetData& sh, quint32 sstCount, std::vector<RawRecord>& recs);

} // namespace vodra::xls::detail
