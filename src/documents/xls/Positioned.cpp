// Records kept as bytes that carry cell positions, and what row insertion and deletion do
// to them.  Each is edited in place, so everything else in it stays as the file had it.
//
//   NOTE (cell comments)          the row moves with its cell; a note whose row is deleted
//                                 is re-attached to the row that takes the deleted rows'
//                                 place (dropping it would orphan its drawing object).
//   MSODRAWING client anchors     pictures, charts and comment boxes move with their rows
//                                 and grow when rows are inserted inside them, as the
//                                 spreadsheet program does for "move and size with cells";
//                                 a shape whose rows are all deleted shrinks to the
//                                 deletion point.  Shapes are never copied.
//   HLINK, HLINKTOOLTIP           the linked range moves/grows/shrinks; a link whose rows
//                                 are all deleted is dropped with its tooltip.
//   CONDFMT + CF                  ranges move/grow/shrink, absolute references in the
//                                 conditions follow their rows; a block whose ranges are
//                                 all deleted is dropped with its CF records.  Ranges
//                                 lying inside a copied block extend to the copies.
//   DVAL + DV                     the same for data validation; DVAL's count is kept right.
//   CONDFMT12, CF12, CFEX         extensions of newer program versions that repeat the
//                                 ranges above: dropped once rows change, the program then
//                                 uses the records above.
//   SELECTION, PANE, WINDOW2,
//   LABELRANGES, PHONETICINFO     view and convenience settings: kept unchanged; their
//                                 positions stay valid cells.
//   OBJ, TXO                      carry no cell position: kept unchanged.
//   embedded chart substreams     kept; the series ranges (BRAI) follow their rows like any
//                                 3-D reference (Workbook.cpp).

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"

#include <algorithm>

namespace vodra::xls::detail {

namespace {

struct Ref8
{
    int r1, r2, c1, c2;
};

bool mapRef(Ref8& r, const RowShift& s)
{
    if (r.r1 > r.r2)
        std::swap(r.r1, r.r2);
    return s.mapRange(r.r1, r.r2);
}

std::vector<Ref8> readRefs(ByteReader& in, int count)
{
    std::vector<Ref8> refs;
    for (int i = 0; i < count; ++i) {
        Ref8 r;
        r.r1 = in.u16();
        r.r2 = in.u16();
        r.c1 = in.u16();
        r.c2 = in.u16();
        refs.push_back(r);
    }
    return refs;
}

void writeRefs(ByteWriter& w, const std::vector<Ref8>& refs)
{
    w.u16(quint16(refs.size()));
    for (const Ref8& r : refs) {
        w.u16(quint16(r.r1));
        w.u16(quint16(r.r2));
        w.u16(quint16(r.c1));
        w.u16(quint16(r.c2));
    }
}

// Joins ranges of the same columns that touch or overlap vertically.
std::vector<Ref8> coalesce(std::vector<Ref8> refs)
{
    std::sort(refs.begin(), refs.end(), [](const Ref8& a, const Ref8& b) {
        return std::tie(a.c1, a.c2, a.r1, a.r2) < std::tie(b.c1, b.c2, b.r1, b.r2);
    });
    std::vector<Ref8> out;
    for (const Ref8& r : refs) {
        if (!out.empty() && out.back().c1 == r.c1 && out.back().c2 == r.c2 && r.r1 <= out.back().r2 + 1)
            out.back().r2 = std::max(out.back().r2, r.r2);
        else
            out.push_back(r);
    }
    return out;
}

// ---- conditional formats --------------------------------------------------------------

struct CondFmt
{
    std::vector<Ref8> refs;
    QByteArray head; // ccf and flags
};

bool parseCondFmt(const QByteArray& d, CondFmt& out)
{
    try {
        ByteReader in(d, rt::CONDFMT);
        out.head = in.bytes(4);
        in.skip(8);
        const int n = in.u16();
        out.refs = readRefs(in, n);
        return true;
    } catch (const XlsError&) {
        return false;
    }
}

QByteArray buildCondFmt(const CondFmt& c, const QByteArray& original)
{
    QByteArray d = c.head;
    ByteWriter w(d);
    Ref8 bound{LastRow, 0, MaxColumns - 1, 0};
    for (const Ref8& r : c.refs) {
        bound.r1 = std::min(bound.r1, r.r1);
        bound.r2 = std::max(bound.r2, r.r2);
        bound.c1 = std::min(bound.c1, r.c1);
        bound.c2 = std::max(bound.c2, r.c2);
    }
    w.u16(quint16(bound.r1));
    w.u16(quint16(bound.r2));
    w.u16(quint16(bound.c1));
    w.u16(quint16(bound.c2));
    writeRefs(w, c.refs);
    // Bytes after the range list (none in the format, kept if a writer added some).
    ByteReader in(original, rt::CONDFMT);
    in.skip(12);
    const int n = in.u16();
    in.skip(8 * n);
    d.append(original.mid(in.pos()));
    return d;
}

void shiftCfFormulas(QByteArray& d, const RowShift& s)
{
    if (d.size() < 6)
        return;
    const int cce1 = get16(d.constData() + 2), cce2 = get16(d.constData() + 4);
    const int start = int(d.size()) - cce1 - cce2;
    if (start < 6)
        return;
    QByteArray f1 = d.mid(start, cce1), f2 = d.mid(start + cce1, cce2);
    shiftAbsolute(f1, s);
    shiftAbsolute(f2, s);
    d.replace(start, cce1 + cce2, f1 + f2);
}

// ---- data validation ------------------------------------------------------------------

// Offset of the range list of a DV record and its formulas' positions.
struct DvLayout
{
    int f1 = 0, n1 = 0, f2 = 0, n2 = 0, refs = 0;
};

bool parseDv(const QByteArray& d, DvLayout& l)
{
    try {
        ByteReader in(d, rt::DV);
        in.skip(4);
        for (int i = 0; i < 4; ++i) {
            const int cch = in.u16();
            const bool wide = in.u8() & 1;
            in.skip(cch * (wide ? 2 : 1));
        }
        l.n1 = in.u16();
        in.skip(2);
        l.f1 = in.pos();
        in.skip(l.n1);
        l.n2 = in.u16();
        in.skip(2);
        l.f2 = in.pos();
        in.skip(l.n2);
        l.refs = in.pos();
        const int n = in.u16();
        in.skip(8 * n);
        return true;
    } catch (const XlsError&) {
        return false;
    }
}

// ---- drawing anchors ------------------------------------------------------------------

// Positions of the bytes of the drawing records, concatenated, back in the record list.
struct DrawingBytes
{
    std::vector<std::pair<int, int>> where; // (record index, offset) of each byte
    QByteArray bytes;
};

void collectAnchors(const QByteArray& b, int from, int to, int depth, std::vector<int>& anchors)
{
    int pos = from;
    while (pos + 8 <= to && depth < 32) {
        const quint16 verInst = get16(b.constData() + pos);
        const quint16 type = get16(b.constData() + pos + 2);
        const qint64 len = get32(b.constData() + pos + 4);
        const int body = pos + 8;
        const int end = int(std::min<qint64>(to, body + len));
        if ((verInst & 0x0F) == 0x0F)
            collectAnchors(b, body, end, depth + 1, anchors);
        else if (type == 0xF010 && end - body >= 18)
            anchors.push_back(body);
        if (body + len > to)
            break;
        pos = end;
    }
}

void shiftDrawing(SheetData& sh, const RowShift& s)
{
    DrawingBytes db;
    int depth = 0;
    for (int i = 0; i < int(sh.records.size()); ++i) {
        const Record& r = sh.records[i];
        if (r.id == rt::BOF)
            ++depth;
        else if (r.id == rt::EOF_ && depth > 0)
            --depth;
        if (depth > 0 || r.slot != Slot::None || r.id != rt::MSODRAWING)
            continue;
        for (int k = 0; k < r.data.size(); ++k)
            db.where.emplace_back(i, k);
        db.bytes.append(r.data);
    }
    if (db.bytes.isEmpty())
        return;
    std::vector<int> anchors;
    collectAnchors(db.bytes, 0, int(db.bytes.size()), 0, anchors);
    auto get = [&](int at) { return int(get16(db.bytes.constData() + at)); };
    auto set = [&](int at, int v) {
        for (int k = 0; k < 2; ++k) {
            const auto [rec, off] = db.where[at + k];
            sh.records[rec].data[off] = char((v >> (8 * k)) & 0xFF);
        }
    };
    for (int a : anchors) {
        // OfficeArtClientAnchorSheet: flags, col1, dx1, row1, dy1, col2, dx2, row2, dy2.
        int r1 = get(a + 6), r2 = get(a + 14);
        if (r1 > r2)
            continue;
        if (!s.mapRange(r1, r2)) {
            r1 = r2 = std::min(s.at, LastRow);
            set(a + 8, 0);
            set(a + 16, 0);
        }
        set(a + 6, r1);
        set(a + 14, r2);
    }
}

bool isNewerExtension(quint16 id)
{
    return id == rt::CONDFMT12 || id == rt::CF12 || id == rt::CFEX;
}

} // namespace

void shiftPositioned(SheetData& sh, const RowShift& s)
{
    bool hasDrawing = false;
    std::vector<Record> out;
    out.reserve(sh.records.size());
    int depth = 0;
    int dvalIndex = -1;
    int dvDropped = 0;
    for (size_t i = 0; i < sh.records.size(); ++i) {
        Record r = std::move(sh.records[i]);
        if (r.id == rt::BOF)
            ++depth;
        else if (r.id == rt::EOF_ && depth > 0)
            --depth;
        if (depth > 0 || r.slot != Slot::None) {
            out.push_back(std::move(r));
            continue;
        }
        switch (r.id) {
        case rt::NOTE:
            if (r.data.size() >= 2) {
                int row = get16(r.data.constData());
                if (!s.mapRow(row))
                    row = std::min(s.at, LastRow);
                put16(r.data.data(), quint16(row));
            }
            break;
        case rt::MSODRAWING:
            hasDrawing = true;
            break;
        case rt::HLINK:
            if (r.data.size() >= 8) {
                Ref8 ref{get16(r.data.constData()), get16(r.data.constData() + 2), 0, 0};
                if (!mapRef(ref, s)) {
                    if (i + 1 < sh.records.size() && sh.records[i + 1].id == rt::HLINKTOOLTIP)
                        ++i;
                    continue;
                }
                put16(r.data.data(), quint16(ref.r1));
                put16(r.data.data() + 2, quint16(ref.r2));
            }
            break;
        case rt::HLINKTOOLTIP:
            if (r.data.size() >= 10) {
                Ref8 ref{get16(r.data.constData() + 2), get16(r.data.constData() + 4), 0, 0};
                if (mapRef(ref, s)) {
                    put16(r.data.data() + 2, quint16(ref.r1));
                    put16(r.data.data() + 4, quint16(ref.r2));
                }
            }
            break;
        case rt::CONDFMT: {
            CondFmt c;
            if (!parseCondFmt(r.data, c))
                break;
            std::vector<Ref8> kept;
            for (Ref8 ref : c.refs)
                if (mapRef(ref, s))
                    kept.push_back(ref);
            if (kept.empty()) {
                while (i + 1 < sh.records.size() && sh.records[i + 1].id == rt::CF)
                    ++i;
                continue;
            }
            c.refs = kept;
            r.data = buildCondFmt(c, r.data);
            break;
        }
        case rt::CF:
            shiftCfFormulas(r.data, s);
            break;
        case rt::DVAL:
            dvalIndex = int(out.size());
            break;
        case rt::DV: {
            DvLayout l;
            if (!parseDv(r.data, l))
                break;
            ByteReader in(r.data, rt::DV, l.refs);
            const int n = in.u16();
            std::vector<Ref8> kept;
            for (Ref8 ref : readRefs(in, n))
                if (mapRef(ref, s))
                    kept.push_back(ref);
            if (kept.empty()) {
                ++dvDropped;
                continue;
            }
            QByteArray f1 = r.data.mid(l.f1, l.n1), f2 = r.data.mid(l.f2, l.n2);
            shiftAbsolute(f1, s);
            shiftAbsolute(f2, s);
            QByteArray d = r.data.left(l.refs);
            d.replace(l.f1, l.n1, f1);
            d.replace(l.f2, l.n2, f2);
            ByteWriter w(d);
            writeRefs(w, kept);
            d.append(r.data.mid(in.pos()));
            r.data = d;
            break;
        }
        default:
            if (isNewerExtension(r.id))
                continue;
            break;
        }
        out.push_back(std::move(r));
    }
    if (dvalIndex >= 0 && dvDropped > 0 && out[dvalIndex].data.size() >= 18) {
        const quint32 n = get32(out[dvalIndex].data.constData() + 14);
        put32(out[dvalIndex].data.data() + 14, n >= quint32(dvDropped) ? n - dvDropped : 0);
    }
    sh.records.swap(out);
    if (hasDrawing)
        shiftDrawing(sh, s);
}

void copyPositioned(SheetData& sh, int src, int blockRows, int at, int copies)
{
    auto extend = [&](std::vector<Ref8> refs, bool& changed) {
        std::vector<Ref8> added;
        for (const Ref8& r : refs)
            if (r.r1 >= src && r.r2 < src + blockRows)
                for (int k = 0; k < copies; ++k)
                    added.push_back(
                        {at + k * blockRows + (r.r1 - src), at + k * blockRows + (r.r2 - src), r.c1, r.c2});
        changed = !added.empty();
        refs.insert(refs.end(), added.begin(), added.end());
        return coalesce(refs);
    };
    int depth = 0;
    for (Record& r : sh.records) {
        if (r.id == rt::BOF)
            ++depth;
        else if (r.id == rt::EOF_ && depth > 0)
            --depth;
        if (depth > 0 || r.slot != Slot::None)
            continue;
        if (r.id == rt::CONDFMT) {
            CondFmt c;
            if (!parseCondFmt(r.data, c))
                continue;
            bool changed = false;
            std::vector<Ref8> refs = extend(c.refs, changed);
            // One record holds at most about a thousand ranges: beyond that the copies go
            // without the format rather than breaking the record.
            if (!changed || refs.size() > 1000)
                continue;
            c.refs = refs;
            r.data = buildCondFmt(c, r.data);
        } else if (r.id == rt::DV) {
            DvLayout l;
            if (!parseDv(r.data, l))
                continue;
            ByteReader in(r.data, rt::DV, l.refs);
            const int n = in.u16();
            bool changed = false;
            std::vector<Ref8> refs = extend(readRefs(in, n), changed);
            if (!changed || refs.size() > 1000)
                continue;
            QByteArray d = r.data.left(l.refs);
            ByteWriter w(d);
            writeRefs(w, refs);
            d.append(r.data.mid(in.pos()));
            r.data = d;
        }
    }
}

} // namespace vodra::xls::detail
