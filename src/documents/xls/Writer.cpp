// Writing the model as a BIFF8 workbook stream: regenerated groups go into their slots,
// kept records are copied as they were, stream offsets (sheet positions, INDEX, DBCELL,
// EXTSST) are computed while writing.

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"

#include <cmath>

namespace vodra::xls::detail {

namespace {

// Longest record body, in bytes and without the 4-byte header, that the splitting code below aims
// for. rawRecord does not enforce it, so callers that build a body themselves have to stay within
// it.
constexpr int MaxRecord = 8224;

// Append-only output buffer shared by the globals and the sheets, so pos() is an absolute offset
// in the workbook stream. Offsets known only later are patched directly into out.
class Stream
{
public:
    QByteArray out;
    int pos() const { return int(out.size()); }
    // A record; bodies over the record limit go on in CONTINUE records.
    void record(quint16 id, const QByteArray& data)
    {
        // The body is cut at fixed byte counts, without regard to field borders: 20000 bytes
        // become 8224 and 8224 and 3552. The do-while form makes an empty body still produce its
        // one header.
        int at = 0;
        quint16 rid = id;
        do {
            const int n = std::min<int>(int(data.size()) - at, MaxRecord);
            header(rid, n);
            out.append(data.constData() + at, n);
            at += n;
            rid = rt::CONTINUE;
        } while (at < data.size());
    }
    // Writes one record with its body uncut, even above MaxRecord, so a kept record comes out with
    // the length it had. Only a body that the 16-bit length field cannot express is handed to
    // record() for splitting.
    void rawRecord(quint16 id, const QByteArray& data)
    {
        if (data.size() > 0xFFFF) {
            record(id, data);
            return;
        }
        header(id, int(data.size()));
        out.append(data);
    }
    // The 4-byte header: record id, then body length. Position arithmetic elsewhere in the file
    // (the "+ 4" terms) relies on this size.
    void header(quint16 id, int len)
    {
        char h[4];
        put16(h, id);
        put16(h + 2, quint16(len));
        out.append(h, 4);
    }
};

// A record holding one long text (STRING): when it overflows, the characters go on in
// CONTINUE records that start with a flags byte.
void stringRecord(Stream& s, quint16 id, const QString& text)
{
    // One width is chosen for the whole text, so a single character that needs two bytes makes the
    // first part and the continuations wide.
    const bool wide = ByteWriter::needsWide(text);
    const int unit = wide ? 2 : 1;
    QByteArray body;
    ByteWriter w(body);
    w.u16(quint16(text.size()));
    w.u8(wide ? 1 : 0);
    int at = 0;
    // The 3 bytes are the length and the flags. That leaves room for 8221 narrow or 4110 wide
    // characters; the division rounds down, so a wide character is never cut in half.
    const int firstRoom = (MaxRecord - 3) / unit;
    const int n1 = std::min<int>(int(text.size()), firstRoom);
    w.chars(text.mid(0, n1), wide);
    s.rawRecord(id, body);
    at = n1;
    while (at < text.size()) {
        QByteArray c;
        ByteWriter cw(c);
        cw.u8(wide ? 1 : 0);
        // A continuation spends only one byte on flags, hence room for 8223 narrow or 4111 wide
        // characters. The total length stands only in the first record and is not repeated.
        const int n = std::min<int>(int(text.size()) - at, (MaxRecord - 1) / unit);
        cw.chars(text.mid(at, n), wide);
        s.rawRecord(rt::CONTINUE, c);
        at += n;
    }
}

// Where one group of strings begins, given twice: as an absolute stream position and as an offset
// from the start of the record header that holds it.
struct SstBucket
{
    quint32 streamPos;
    quint16 recordOffset;
};

// Shared string table with its CONTINUE records and the EXTSST index.
void writeSst(Stream& s, const std::vector<const SharedString*>& strings, quint32 total)
{
    // Strings per EXTSST bucket: at least 8, and growing so that there are at most 128 buckets.
    // For 2000 strings it is (2000 + 127) / 128 = 16, which gives 125 buckets.
    const int dsst = std::max<int>(8, int((strings.size() + 127) / 128));
    std::vector<SstBucket> buckets;
    // Body of the record being filled. It reaches the stream only on flush, so until then s.pos()
    // is the place where its header will go.
    QByteArray cur;
    quint16 curId = rt::SST;
    ByteWriter(cur).u32(total);
    ByteWriter(cur).u32(quint32(strings.size()));
    // Writes the pending body under its own id and names the id of the next one. The first flush
    // therefore emits SST and the later ones CONTINUE.
    auto flush = [&](quint16 nextId) {
        s.rawRecord(curId, cur);
        cur.clear();
        curId = nextId;
    };
    for (size_t i = 0; i < strings.size(); ++i) {
        const SharedString& str = *strings[i];
        const bool wide = ByteWriter::needsWide(str.text);
        const int unit = wide ? 2 : 1;
        const int runs = int(str.runs.size() / 4);
        // Bytes before the characters: length and flags (3), plus a run count (2) and a phonetic
        // size (4) where present. These must match the optional fields written below, or the split
        // check would misjudge the space.
        const int headerSize = 3 + (runs ? 2 : 0) + (str.phonetic.isEmpty() ? 0 : 4);
        // The header and the first character never split.
        if (cur.size() + headerSize + (str.text.isEmpty() ? 0 : unit) > MaxRecord)
            flush(rt::CONTINUE);
        // Taken after the possible flush above, so that the position refers to the record the
        // string really lands in. For the first string cur already holds the two counts: the
        // record offset is 4 + 8 = 12, and the stream position is s.pos() + 12.
        if (i % dsst == 0)
            buckets.push_back({quint32(s.pos() + 4 + cur.size()), quint16(4 + cur.size())});
        ByteWriter w(cur);
        w.u16(quint16(str.text.size()));
        w.u8(quint8((wide ? 0x01 : 0) | (str.phonetic.isEmpty() ? 0 : 0x04) | (runs ? 0x08 : 0)));
        if (runs)
            w.u16(quint16(runs));
        if (!str.phonetic.isEmpty())
            w.u32(quint32(str.phonetic.size()));
        int at = 0;
        while (at < str.text.size()) {
            // Room in whole characters. With one byte left and wide text it is 0, so that byte
            // stays unused and the character moves to the next record.
            int room = int(MaxRecord - cur.size()) / unit;
            if (room <= 0) {
                flush(rt::CONTINUE);
                // A record that resumes in the middle of the characters has to begin with a flags
                // byte giving their width. Continuations that start with formatting runs, phonetic
                // data or a new string get none.
                ByteWriter(cur).u8(wide ? 1 : 0);
                room = int(MaxRecord - cur.size()) / unit;
            }
            const int n = std::min<int>(room, int(str.text.size()) - at);
            ByteWriter(cur).chars(str.text.mid(at, n), wide);
            at += n;
        }
        for (int k = 0; k < runs; ++k) {
            // A formatting run is 4 bytes and is kept whole; if it does not fit, it opens the next
            // record.
            if (cur.size() + 4 > MaxRecord)
                flush(rt::CONTINUE);
            cur.append(str.runs.mid(4 * k, 4));
        }
        int p = 0;
        while (p < str.phonetic.size()) {
            // Phonetic data is plain bytes and may be cut anywhere, so each record is filled to
            // the last byte.
            if (cur.size() >= MaxRecord)
                flush(rt::CONTINUE);
            const int n = std::min<int>(int(MaxRecord - cur.size()), int(str.phonetic.size()) - p);
            cur.append(str.phonetic.mid(p, n));
            p += n;
        }
    }
    if (!cur.isEmpty())
        flush(rt::CONTINUE);
    QByteArray ext;
    ByteWriter w(ext);
    // EXTSST starts with the bucket size, followed by 8 bytes per bucket: stream position, offset
    // in the record and a zero word.
    w.u16(quint16(dsst));
    for (const SstBucket& b : buckets) {
        w.u32(b.streamPos);
        w.u16(b.recordOffset);
        w.u16(0);
    }
    s.record(rt::EXTSST, ext);
}

// RK numbers: whole numbers of 30 bits, and doubles whose low 34 bits are zero.  The forms
// divided by 100 only for numbers read in that form: a reader computing in extended
// precision gets a value one unit off the double that was stored, so the form a number had
// is the form it keeps.
bool encodeRk(double v, quint32& rk, bool hundredths)
{
    // The low two bits of an RK value tell its form: bit 0 means divide by 100, bit 1 means a
    // 30-bit integer. So 12.34 read in the hundredths form gives 1234, stored as (1234 << 2) | 3 =
    // 4939.
    if (hundredths) {
        const double h = std::round(v * 100);
        // Dividing back must give exactly v, otherwise the cell would change its value on saving.
        // The magnitude limit keeps the integer within 30 signed bits.
        if (std::fabs(h) < (1 << 29) && h / 100 == v) {
            rk = (quint32(qint32(h)) << 2) | 3;
            return true;
        }
        quint64 hb;
        // Second hundredths form: v * 100 is not a small integer, but as a double it has 34 zero
        // low bits, so its upper half can carry it with bit 0 set.
        const double hv = v * 100;
        std::memcpy(&hb, &hv, 8);
        if ((hb & 0x3FFFFFFFFull) == 0 && hv / 100 == v) {
            rk = quint32(hb >> 32) | 1;
            return true;
        }
    }
    // Plain integers: 5 becomes (5 << 2) | 2 = 22. Negative zero is kept out because an integer
    // has no sign for zero; it goes on to the test below, which keeps the sign bit.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < (1 << 29) && !(v == 0 && std::signbit(v))) {
        rk = (quint32(qint32(v)) << 2) | 2;
        return true;
    }
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    // The 34 zero bits cover the lower half and the two form bits, so the upper half is a valid RK
    // as it stands: 1.5 gives 0x3FF80000. A value such as 0.1 fails here, and the caller writes a
    // full NUMBER record.
    if ((bits & 0x3FFFFFFFFull) == 0) {
        rk = quint32(bits >> 32);
        return true;
    }
    return false;
}

// Writes one worksheet substream. The positions gathered along the way (indexPos, defColWidthPos,
// dbcells) are used by patchIndex at the end. The vectors are never reset, so an object serves for
// one write() only; it holds references, so the sheet, stream and string map must outlive it.
class SheetWriter
{
public:
    SheetWriter(const SheetData& sheet, Stream& stream, const std::vector<int>& strings, bool isCurrent)
        : sh(sheet), s(stream), sst(strings), current(isCurrent)
    {
    }

    void write()
    {
        s.rawRecord(rt::BOF, sh.bof);
        bool hasFormulas = false;
        for (const Formula& f : sh.formulas)
            hasFormulas |= f.alive;
        if (sh.dirty && hasFormulas)
            s.rawRecord(rt::UNCALCED, QByteArray(2, '\0'));
        // Has to come before the record loop: the size of the INDEX placeholder depends on the
        // number of rows in written, and INDEX may precede the cells.
        computeBlocks();
        // The order of sh.records decides the order in the stream. Kept records are copied in
        // place, and a slot entry marks where a regenerated group goes.
        for (const Record& r : sh.records) {
            switch (r.slot) {
            case Slot::None:
                writeKept(r);
                break;
            case Slot::Index:
                writeIndexPlaceholder();
                break;
            case Slot::HBreaks:
                writeBreaks(rt::HORIZONTALPAGEBREAKS, sh.hbreaks, 0xFF);
                break;
            case Slot::VBreaks:
                writeBreaks(rt::VERTICALPAGEBREAKS, sh.vbreaks, 0xFFFF);
                break;
            case Slot::Columns:
                writeColumns();
                break;
            case Slot::Dimensions:
                writeDimensions();
                break;
            case Slot::Cells:
                writeCells();
                break;
            case Slot::Merges:
                writeMerges();
                break;
            default:
                break;
            }
        }
        s.rawRecord(rt::EOF_, {});
        // Last step, when the DBCELL positions and the DEFCOLWIDTH position are known.
        patchIndex();
    }

private:
    const SheetData& sh;
    Stream& s;
    // Maps an index into the workbook's strings to its place in the table being written; -1 marks
    // a string no cell uses.
    const std::vector<int>& sst;
    bool current;
    std::vector<int> written; // rows that get a ROW record
    // Stays -1 when the sheet has no Index slot, and patchIndex then does nothing.
    int indexPos = -1;
    int defColWidthPos = 0;
    std::vector<int> dbcells;

    void writeKept(const Record& r)
    {
        // INDEX refers to this record by position. Without such a record the field stays 0.
        if (r.id == rt::DEFCOLWIDTH)
            defColWidthPos = s.pos();
        if (r.id == rt::WINDOW2 && r.data.size() >= 2) {
            // The current sheet is the one selected and shown when the file opens.
            QByteArray d = r.data;
            quint16 grbit = get16(d.constData());
            // Both bits are set or cleared together on a copy of the data, so exactly one
            // worksheet at most carries them, in step with the active sheet put in WINDOW1.
            grbit = quint16(current ? (grbit | 0x0600) : (grbit & ~0x0600));
            put16(d.data(), grbit);
            s.rawRecord(r.id, d);
            return;
        }
        s.rawRecord(r.id, r.data);
    }

    void computeBlocks()
    {
        for (int r = 0; r < int(sh.rows.size()); ++r)
            if (!sh.rows[r].empty())
                written.push_back(r);
    }

    void writeIndexPlaceholder()
    {
        indexPos = s.pos();
        // One 4-byte entry per block of 32 rows, rounded up: 33 rows need 2 blocks and a body of
        // 16 + 8 = 24 bytes. writeCells must cut its blocks the same way, or the patched entries
        // would not fit the space reserved here.
        const int blocks = int((written.size() + 31) / 32);
        s.rawRecord(rt::INDEX, QByteArray(16 + 4 * blocks, '\0'));
    }

    void patchIndex()
    {
        if (indexPos < 0)
            return;
        // The pointer is taken only now because appending to the buffer can move it. The 4 skips
        // the record header.
        char* p = s.out.data() + indexPos + 4;
        put32(p, 0);
        put32(p + 4, written.empty() ? 0 : quint32(written.front()));
        // The end row is exclusive: rows 2 to 9 are stored as 2 and 10.
        put32(p + 8, written.empty() ? 0 : quint32(written.back() + 1));
        put32(p + 12, quint32(defColWidthPos));
        for (size_t i = 0; i < dbcells.size(); ++i)
            put32(p + 16 + 4 * int(i), quint32(dbcells[i]));
    }

    void writeBreaks(quint16 id, const std::vector<PageBreak>& breaks, quint16 fullEnd)
    {
        if (breaks.empty())
            return;
        QByteArray d;
        ByteWriter w(d);
        // Breaks past MaxPageBreaks are dropped from the end, and the stored count is the reduced
        // one.
        const int n = std::min<int>(int(breaks.size()), MaxPageBreaks);
        w.u16(quint16(n));
        for (int i = 0; i < n; ++i) {
            w.u16(breaks[i].pos);
            w.u16(breaks[i].from);
            // An end of 0 stands for a break across the whole sheet and is replaced by the largest
            // end for its direction: 0xFF for horizontal breaks, 0xFFFF for vertical ones.
            w.u16(breaks[i].to ? breaks[i].to : fullEnd);
        }
        s.rawRecord(id, d);
    }

    void writeColumns()
    {
        for (size_t i = 0; i < sh.columns.size();) {
            ColumnInfo c = sh.columns[i];
            size_t j = i + 1;
            // Joins following entries that compare equal and whose range starts right after the
            // current one: columns 2 to 4 and 5 to 7 go out as a single 2 to 7. Since c.last grows
            // with each join, whole chains collapse.
            while (j < sh.columns.size() && sh.columns[j].first == c.last + 1 && sh.columns[j] == c)
                c.last = sh.columns[j++].last;
            QByteArray d;
            ByteWriter w(d);
            w.u16(quint16(c.first));
            w.u16(quint16(c.last));
            w.u16(c.width);
            w.u16(c.xf);
            w.u16(c.flags);
            w.u16(0);
            s.rawRecord(rt::COLINFO, d);
            i = j;
        }
    }

    void writeDimensions()
    {
        int r1 = -1, r2 = -1, c1 = MaxColumns, c2 = -1;
        for (int r = 0; r < int(sh.rows.size()); ++r) {
            const Row& row = sh.rows[r];
            // Rows without cells do not widen the used area, even if they get a ROW record. Taking
            // front() and back() as the limits relies on cells being sorted by column.
            if (row.cells.empty())
                continue;
            if (r1 < 0)
                r1 = r;
            r2 = r;
            c1 = std::min<int>(c1, row.cells.front().col);
            c2 = std::max<int>(c2, row.cells.back().col);
        }
        QByteArray d;
        ByteWriter w(d);
        // A sheet without cells gets an all-zero body. Otherwise the ends are exclusive: cells in
        // B3 to D10 give rows 2 and 10, columns 1 and 4.
        if (r1 < 0) {
            w.zeros(14);
        } else {
            w.u32(quint32(r1));
            w.u32(quint32(r2 + 1));
            w.u16(quint16(c1));
            w.u16(quint16(c2 + 1));
            w.u16(0);
        }
        s.rawRecord(rt::DIMENSIONS, d);
    }

    // Height for rows that have cells but no row record of their own: the second word of the kept
    // DEFAULTROWHEIGHT record, or a fixed value if there is none long enough.
    quint16 defaultHeight() const
    {
        for (const Record& r : sh.records)
            if (r.id == rt::DEFAULTROWHEIGHT && r.data.size() >= 4 && r.slot == Slot::None)
                return get16(r.data.constData() + 2);
        return 0x00FF;
    }

    void writeCells()
    {
        const quint16 defHeight = defaultHeight();
        // Each block of up to 32 rows is laid out as its ROW records, then the cells of those
        // rows, then one DBCELL. INDEX points to the DBCELL, which in turn leads back to the rows.
        for (size_t b = 0; b < written.size(); b += 32) {
            const size_t e = std::min(written.size(), b + 32);
            const int firstRowPos = s.pos();
            for (size_t k = b; k < e; ++k) {
                const int r = written[k];
                const Row& row = sh.rows[r];
                QByteArray d;
                ByteWriter w(d);
                w.u16(quint16(r));
                w.u16(row.cells.empty() ? 0 : row.cells.front().col);
                w.u16(row.cells.empty() ? 0 : quint16(row.cells.back().col + 1));
                w.u16(row.hasRecord ? row.height : defHeight);
                w.u16(0);
                w.u16(0);
                w.u16(row.hasRecord ? row.flags : 0x0100);
                w.u16(row.hasRecord ? row.xfWord : 0x000F);
                s.rawRecord(rt::ROW, d);
            }
            std::vector<quint16> offsets;
            // A ROW record takes 4 + 16 = 20 bytes. The first offset is counted from the second
            // ROW; the later ones from the first cell of the previous row that has cells. With
            // three rows, the ROW records take 60 bytes and the first offset is 40.
            int prevStart = firstRowPos + 20; // where the second ROW record starts
            for (size_t k = b; k < e; ++k) {
                const Row& row = sh.rows[written[k]];
                // Rows without cells add no offset, so the offset list can be shorter than the
                // list of ROW records.
                if (row.cells.empty())
                    continue;
                const int start = s.pos();
                offsets.push_back(quint16(start - prevStart));
                prevStart = start;
                writeRow(written[k], row);
            }
            // Both this position and the distance below are measured at the header of the DBCELL,
            // so they must be taken before it is written.
            dbcells.push_back(s.pos());
            QByteArray d;
            ByteWriter w(d);
            w.u32(quint32(s.pos() - firstRowPos));
            for (quint16 o : offsets)
                w.u16(o);
            s.rawRecord(rt::DBCELL, d);
        }
    }

    // Writes the cells from left to right, packing neighbours where the format has a record for
    // several cells. A gap in the columns, another kind of cell or a number with no RK form ends a
    // run.
    void writeRow(int r, const Row& row)
    {
        const auto& cells = row.cells;
        for (size_t i = 0; i < cells.size();) {
            const Cell& c = cells[i];
            if (c.kind == Kind::Blank) {
                size_t j = i + 1;
                // The step of exactly one column matters: MULBLANK stores only the first and last
                // column, and the formats between them are assigned by position.
                while (j < cells.size() && cells[j].kind == Kind::Blank &&
                       cells[j].col == cells[j - 1].col + 1)
                    ++j;
                QByteArray d;
                ByteWriter w(d);
                w.u16(quint16(r));
                w.u16(c.col);
                if (j - i == 1) {
                    w.u16(c.xf);
                    s.rawRecord(rt::BLANK, d);
                } else {
                    for (size_t k = i; k < j; ++k)
                        w.u16(cells[k].xf);
                    w.u16(cells[j - 1].col);
                    s.rawRecord(rt::MULBLANK, d);
                }
                i = j;
                continue;
            }
            quint32 rk;
            // For a number, small says whether it was read in the hundredths form. Numbers that
            // encodeRk refuses fall through to writeCell.
            if (c.kind == Kind::Number && encodeRk(c.number, rk, c.small)) {
                std::vector<quint32> rks{rk};
                size_t j = i + 1;
                quint32 next;
                // encodeRk is tested last, so next is pushed only when it has been set. Columns 3,
                // 4 and 5 become one MULRK with first column 3, three pairs of format and RK, and
                // last column 5.
                while (j < cells.size() && cells[j].kind == Kind::Number &&
                       cells[j].col == cells[j - 1].col + 1 &&
                       encodeRk(cells[j].number, next, cells[j].small)) {
                    rks.push_back(next);
                    ++j;
                }
                QByteArray d;
                ByteWriter w(d);
                w.u16(quint16(r));
                w.u16(c.col);
                if (rks.size() == 1) {
                    w.u16(c.xf);
                    w.u32(rk);
                    s.rawRecord(rt::RK, d);
                } else {
                    for (size_t k = i; k < j; ++k) {
                        w.u16(cells[k].xf);
                        w.u32(rks[k - i]);
                    }
                    w.u16(cells[j - 1].col);
                    s.rawRecord(rt::MULRK, d);
                }
                i = j;
                continue;
            }
            writeCell(r, c);
            ++i;
        }
    }

    // Handles the cells that writeRow does not pack. The row, column and format written here open
    // each record type below, and writeFormula goes on appending to the same body.
    void writeCell(int r, const Cell& c)
    {
        QByteArray d;
        ByteWriter w(d);
        w.u16(quint16(r));
        w.u16(c.col);
        w.u16(c.xf);
        switch (c.kind) {
        case Kind::Number:
            w.f64(c.number);
            s.rawRecord(rt::NUMBER, d);
            break;
        case Kind::Text:
            // The cell's index refers to the model's strings, not to the table in the file, so it
            // goes through the map. writeWorkbook filled that map from these same text cells.
            w.u32(quint32(sst[c.index]));
            s.rawRecord(rt::LABELSST, d);
            break;
        case Kind::Bool:
        case Kind::Error:
            // The second byte tells the two kinds apart: 0 for a boolean value, 1 for an error
            // code.
            w.u8(c.small);
            w.u8(c.kind == Kind::Error ? 1 : 0);
            s.rawRecord(rt::BOOLERR, d);
            break;
        case Kind::Formula:
            writeFormula(r, c, d);
            break;
        // writeRow has already taken blank cells, singly or in runs.
        case Kind::Blank:
            break;
        }
    }

    // Expects d to hold row, column and format already. After FORMULA come, in this order, the
    // ARRAY or TABLE record if the cell anchors one, and the STRING record with a text result.
    void writeFormula(int r, const Cell& c, QByteArray& d)
    {
        const Formula& f = sh.formulas[c.index];
        ByteWriter w(d);
        switch (f.result) {
        case ResultKind::Number:
            w.f64(f.number);
            break;
        case ResultKind::String:
        case ResultKind::EmptyString:
            // The cached result takes 8 bytes. For anything but a number, the first byte is the
            // type (0 text, 1 boolean, 2 error, 3 empty text) and the last word is 0xFFFF. The
            // text itself does not fit here; the same condition at the end of the method decides
            // whether STRING follows, so the two must stay in step.
            w.u8(f.result == ResultKind::String && !f.string.isEmpty() ? 0 : 3);
            w.zeros(5);
            w.u16(0xFFFF);
            break;
        case ResultKind::Bool:
        case ResultKind::Error:
            w.u8(f.result == ResultKind::Bool ? 1 : 2);
            w.u8(0);
            w.u8(f.small);
            w.zeros(3);
            w.u16(0xFFFF);
            break;
        }
        w.u16(f.flags);
        w.u32(0);
        QByteArray tokens = f.tokens;
        // The cell only refers to a formula held elsewhere: one token byte followed by the row and
        // column of the anchor. Those are stored relative to the cell, so with row 6 and expRow -2
        // the token names row 4.
        if (f.isExp) {
            tokens = QByteArray(5, '\0');
            tokens[0] = char(f.expToken);
            put16(tokens.data() + 1, quint16(r + f.expRow));
            put16(tokens.data() + 3, quint16(c.col + f.expCol));
        }
        w.u16(quint16(tokens.size()));
        w.bytes(tokens);
        if (!f.isExp)
            w.bytes(f.extra);
        s.rawRecord(rt::FORMULA, d);
        if (f.anchorKind) {
            QByteArray a;
            ByteWriter aw(a);
            aw.u16(quint16(r));
            // The last row is inclusive and limited to the sheet: an anchor in row 4 with 3 rows
            // covers 4 to 6.
            aw.u16(quint16(std::min(r + f.anchorRows - 1, LastRow)));
            aw.u8(quint8(c.col));
            aw.u8(quint8(std::min(c.col + f.anchorCols - 1, MaxColumns - 1)));
            aw.u16(f.anchorFlags);
            if (f.anchorKind == 1) {
                aw.u32(0);
                aw.u16(quint16(f.anchorTokens.size()));
                aw.bytes(f.anchorTokens);
                aw.bytes(f.anchorExtra);
                s.rawRecord(rt::ARRAY, a);
            } else {
                aw.bytes(f.tableData);
                s.rawRecord(rt::TABLE, a);
            }
        }
        if (f.result == ResultKind::String && !f.string.isEmpty())
            stringRecord(s, rt::STRING, f.string);
    }

    void writeMerges()
    {
        std::vector<Range0> m;
        // Inverted ranges and ranges of a single cell are left out, since they merge nothing.
        for (const Range0& r : sh.merges)
            if (r.r1 <= r.r2 && r.c1 <= r.c2 && !(r.r1 == r.r2 && r.c1 == r.c2))
                m.push_back(r);
        // A range takes 8 bytes, so 1026 of them with the count make 8210 bytes, within MaxRecord.
        // 2500 merges give records of 1026, 1026 and 448, each with its own count.
        for (size_t i = 0; i < m.size(); i += 1026) {
            const size_t e = std::min(m.size(), i + 1026);
            QByteArray d;
            ByteWriter w(d);
            w.u16(quint16(e - i));
            for (size_t k = i; k < e; ++k) {
                w.u16(quint16(m[k].r1));
                w.u16(quint16(m[k].r2));
                w.u16(quint16(m[k].c1));
                w.u16(quint16(m[k].c2));
            }
            s.rawRecord(rt::MERGEDCELLS, d);
        }
    }
};

} // namespace

// Builds the stream in two parts, globals and then sheets, and wraps it in the compound file.
// Strings are numbered first because both parts need the numbers: the globals for the table, the
// sheets for their cells.
QByteArray writeWorkbook(const WorkbookData& wb)
{
    // Strings in use, numbered in the order cells meet them.
    std::vector<int> sst(wb.strings.size(), -1);
    std::vector<const SharedString*> table;
    // Counts text cells, while table holds distinct strings. Cells using strings 7, 2 and 7 give a
    // total of 3, a table of two, and the map 7 to 0 and 2 to 1.
    quint32 total = 0;
    for (const auto& sheet : wb.sheets) {
        const SheetData& sh = const_cast<WorkbookData&>(wb).sheetData(sheet->index());
        for (const Row& row : sh.rows)
            for (const Cell& c : row.cells)
                if (c.kind == Kind::Text) {
                    ++total;
                    if (sst[c.index] < 0) {
                        sst[c.index] = int(table.size());
                        table.push_back(&wb.strings[c.index]);
                    }
                }
    }

    Stream s;
    s.rawRecord(rt::BOF, wb.bof);
    std::vector<int> sheetOffsets;
    const int sheetCount = int(wb.sheets.size());
    // The sheet shown on opening must be a visible one.
    int current = wb.current;
    // A requested sheet that is out of range or hidden is replaced by the first visible one. If
    // there is none, the save fails before any container is built.
    if (current < 0 || current >= sheetCount ||
        const_cast<WorkbookData&>(wb).sheetData(current).visibility != 0) {
        current = -1;
        for (int i = 0; i < sheetCount && current < 0; ++i)
            if (const_cast<WorkbookData&>(wb).sheetData(i).visibility == 0)
                current = i;
        if (current < 0)
            throw XlsError(QStringLiteral("A workbook needs at least one visible sheet to be saved."));
    }
    for (const Record& g : wb.globals) {
        switch (g.slot) {
        case Slot::None: {
            QByteArray d = g.data;
            if (g.id == rt::WINDOW1 && d.size() >= 18) {
                // Word 10 is the active sheet, 12 the first tab in view and 14 the number of
                // selected tabs. The first tab is pulled back if it lies beyond the active one,
                // and the count of 1 agrees with writeKept selecting a single sheet.
                put16(d.data() + 10, quint16(current));
                if (get16(d.constData() + 12) > current)
                    put16(d.data() + 12, quint16(current));
                put16(d.data() + 14, 1);
            } else if (g.id == rt::TABID && d.size() != 2 * sheetCount) {
                d.clear();
                for (int i = 0; i < sheetCount; ++i)
                    ByteWriter(d).u16(quint16(i + 1));
            }
            s.rawRecord(g.id, d);
            break;
        }
        case Slot::Fonts:
            for (const QByteArray& f : wb.fonts)
                s.rawRecord(rt::FONT, f);
            break;
        case Slot::Formats:
            for (const auto& f : wb.formats) {
                QByteArray d;
                ByteWriter w(d);
                w.u16(quint16(f.first));
                w.longString(f.second);
                s.rawRecord(rt::FORMAT, d);
            }
            break;
        case Slot::Styles:
            for (const QByteArray& x : wb.xfs)
                s.rawRecord(rt::XF, x);
            break;
        case Slot::Sheets:
            for (int i = 0; i < sheetCount; ++i) {
                const SheetData& sh = const_cast<WorkbookData&>(wb).sheetData(i);
                // Position of the BOUNDSHEET body, whose first 4 bytes are the sheet's stream
                // offset. It is written as 0 and patched when the sheet is reached, so the globals
                // must contain a Sheets slot.
                sheetOffsets.push_back(s.pos() + 4);
                QByteArray d;
                ByteWriter w(d);
                w.u32(0);
                w.u8(sh.visibility);
                w.u8(sh.type);
                w.shortString(sh.name);
                s.rawRecord(rt::BOUNDSHEET, d);
            }
            break;
        case Slot::Externals: {
            for (const SupBook& sb : wb.supbooks)
                for (size_t k = 0; k < sb.records.size(); ++k) {
                    QByteArray d = sb.records[k].data;
                    // The first record of the internal book begins with the number of sheets,
                    // which may have changed since loading.
                    if (k == 0 && sb.internal)
                        put16(d.data(), quint16(sheetCount));
                    s.rawRecord(sb.records[k].id, d);
                }
            // An empty table is still written if the workbook came with one.
            if (!wb.xti.empty() || wb.hadExternSheet) {
                QByteArray d;
                ByteWriter w(d);
                w.u16(quint16(wb.xti.size()));
                for (const XtiEntry& x : wb.xti) {
                    w.u16(x.supbook);
                    w.u16(quint16(x.first));
                    w.u16(quint16(x.last));
                }
                s.record(rt::EXTERNSHEET, d);
            }
            break;
        }
        case Slot::Names:
            for (const NameRecord& n : wb.names)
                s.record(rt::NAME, n.data);
            break;
        case Slot::Strings:
            writeSst(s, table, total);
            break;
        default:
            break;
        }
    }
    s.rawRecord(rt::EOF_, {});

    for (int i = 0; i < sheetCount; ++i) {
        // The next byte written is the start of this sheet, so the placeholder in its BOUNDSHEET
        // can be filled in now.
        put32(s.out.data() + sheetOffsets[i], quint32(s.pos()));
        const SheetData& sh = const_cast<WorkbookData&>(wb).sheetData(i);
        // Sheets that are not worksheets have no regenerated parts; their records are written back
        // one by one.
        if (!sh.worksheet) {
            for (const Record& r : sh.raw)
                s.rawRecord(r.id, r.data);
            continue;
        }
        SheetWriter(sh, s, sst, i == current).write();
    }
    // Spreadsheet programs expect a workbook stream of at least 4096 bytes (the size below
    // which a compound file would keep it in its small-stream area).
    if (s.out.size() < 4096)
        s.out.append(QByteArray(4096 - s.out.size(), '\0'));

    // Works on a copy, so the model's container keeps its own workbook stream. A root class id
    // that is not 16 bytes long is replaced by a default.
    OleFile ole = wb.container;
    if (ole.rootClsid.size() != 16)
        ole.rootClsid = QByteArray::fromHex("2008020000000000c000000000000046");
    ole.workbook = s.out;
    return writeOle(ole);
}

} // namespace vodra::xls::detail
