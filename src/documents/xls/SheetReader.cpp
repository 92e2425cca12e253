// Reading one worksheet's substream into the model: cells, shared and array formulas, rows,
// columns, merged cells, page breaks and the records kept as they are.

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"
#include "documents/xls/ReaderParts.h"

#include <QHash>
#include <QSet>

#include <map>

namespace vodra::xls::detail {

namespace {

// Turns one sheet's raw records into the model in two phases. read() files the records in order,
// handing cell data to cellRecord(), and resolveFormulas() then replaces formulas that merely
// point at a shared or array definition. The maps and the last-formula fields belong to a single
// sheet, so readSheet() makes a new reader for each call.
class SheetReader
{
public:
    SheetReader(WorkbookData& book, SheetData& sheet) : wb(book), sh(sheet) {}

    // Expects recs[0] to be the sheet's BOF, so recs must not be empty. The data of kept records
    // is moved out, which leaves the caller's list used up. Records that the model holds in
    // another form leave one empty marker with a Slot where the first of them stood, and that
    // keeps their place in the sheet's order.
    void read(std::vector<RawRecord>& recs)
    {
        sh.bof = recs[0].data;
        bool cellsPlaced = false;
        int depth = 0;
        bool seenColumns = false, seenH = false, seenV = false, seenMerges = false;
        for (size_t i = 1; i < recs.size(); ++i) {
            RawRecord& r = recs[i];
            if (depth > 0) {
                // An embedded chart: kept whole.
                if (r.id == rt::BOF)
                    ++depth;
                else if (r.id == rt::EOF_)
                    --depth;
                // The chart's closing EOF gets here too, because depth falls before the record is
                // stored. A BOF inside the chart raises depth to 2, and it then takes two EOFs to
                // return to the sheet's own records.
                sh.records.push_back({r.id, std::move(r.data), Slot::None});
                continue;
            }
            if (r.id == rt::EOF_)
                break;
            if (r.id == rt::BOF) {
                depth = 1;
                sh.records.push_back({r.id, std::move(r.data), Slot::None});
                continue;
            }
            if (isCellRecord(r.id) || r.id == rt::DIMENSIONS) {
                // Whichever comes first, a cell record or DIMENSIONS, fixes the place of both
                // markers. The stored DIMENSIONS data is dropped, as the marker stands for an
                // extent that follows from the cells.
                if (!cellsPlaced) {
                    sh.records.push_back({rt::DIMENSIONS, {}, Slot::Dimensions});
                    sh.records.push_back({0, {}, Slot::Cells});
                    cellsPlaced = true;
                }
                // cellRecord() gets i by reference, since a text record can take the CONTINUE
                // records behind it along, and this loop must not see those again.
                if (r.id != rt::DIMENSIONS && r.id != rt::DBCELL)
                    cellRecord(recs, i);
                continue;
            }
            switch (r.id) {
            // INDEX holds stream positions, which stop being true as soon as the records are
            // written anew, so it is not kept.
            case rt::INDEX:
            case rt::UNCALCED:
                continue;
            case rt::COLINFO:
                if (!seenColumns)
                    sh.records.push_back({rt::COLINFO, {}, Slot::Columns});
                seenColumns = true;
                colInfo(r.data);
                continue;
            case rt::HORIZONTALPAGEBREAKS:
            case rt::VERTICALPAGEBREAKS: {
                const bool h = r.id == rt::HORIZONTALPAGEBREAKS;
                // A reference, so that setting it below marks the flag of the right direction.
                // Each direction gets one marker, however many records the sheet has for it.
                bool& seen = h ? seenH : seenV;
                if (!seen)
                    sh.records.push_back({r.id, {}, h ? Slot::HBreaks : Slot::VBreaks});
                seen = true;
                breaks(r.data, h ? sh.hbreaks : sh.vbreaks);
                continue;
            }
            case rt::MERGEDCELLS:
                if (!seenMerges)
                    sh.records.push_back({rt::MERGEDCELLS, {}, Slot::Merges});
                seenMerges = true;
                merges(r.data);
                continue;
            case rt::CONTINUE:
                // A CONTINUE after a record that is regenerated belongs to nothing kept.
                if (!sh.records.empty() && sh.records.back().slot != Slot::None)
                    continue;
                break;
            default:
                break;
            }
            sh.records.push_back({r.id, std::move(r.data), Slot::None});
        }
        // This must wait until the loop has ended: a SHRFMLA or ARRAY record comes after the first
        // formula that points at it, so the definitions are complete only here.
        resolveFormulas();
        placeMissingSlots(sh, cellsPlaced, seenColumns, seenH, seenV, seenMerges);
    }

private:
    WorkbookData& wb;
    SheetData& sh;
    // Keyed by the zero-based row and column that a formula's pointer token names. One definition
    // can be stored under two keys, see SHRFMLA in cellRecord().
    std::map<std::pair<int, int>, SharedFormula> shared;
    std::map<std::pair<int, int>, ArrayRecord> arrays;
    // The place of the latest FORMULA record, -1 before the first. SHRFMLA records carry no cell
    // of their own and are tied to a formula through these two.
    int lastFormulaRow = -1, lastFormulaCol = -1;
    quint32 lastFormulaId = 0;
    // True from a FORMULA whose result is a string until its STRING record is read or an unrelated
    // cell record ends the wait.
    bool lastFormulaWantsString = false;

    // An index beyond the table falls back to 15, the default cell style, or to 0 in a table too
    // short to have that. With 21 styles, 40 becomes 15; with 10 styles it becomes 0.
    quint16 xf(quint16 v) const { return v < wb.xfs.size() ? v : quint16(wb.xfs.size() > 15 ? 15 : 0); }
    // Rows are kept in one slot per row up to the last one used; a file of many sheets that
    // each name only their last row would cost 65,536 slots per sheet, so the slots of all
    // sheets together are bounded.
    Row& rowAt(int row)
    {
        // The count covers the gap as well as the row asked for: with 10 slots in use, row index
        // 99 adds 99 + 1 - 10 = 90. It is raised and tested before rowForWrite() makes the slots,
        // so a workbook over the limit fails before the memory is taken.
        if (row >= int(sh.rows.size())) {
            wb.rowSlots += row + 1 - qint64(sh.rows.size());
            if (wb.rowSlots > MaxRowSlots)
                throw XlsError(
                    QStringLiteral("The workbook is too large to open: its sheets hold more than %1 "
                                   "rows in all.")
                        .arg(MaxRowSlots));
        }
        return sh.rowForWrite(row);
    }
    // Rows need no such test: they are read as 16-bit values and cannot pass 65535.
    static void checkCol(int col)
    {
        if (col >= MaxColumns)
            throw XlsError(QStringLiteral("The workbook is damaged: a cell lies beyond column IV."));
    }
    // The one way in which records become cells. A second record for the same cell replaces the
    // first, and clearCell() runs before the new content is set so that the old content is given
    // up properly. The caller fills in kind and value.
    Cell& put(int row, int col, quint16 xfIndex)
    {
        checkCol(col);
        Cell& c = rowAt(row).get(col);
        sh.clearCell(c);
        c.xf = xf(xfIndex);
        return c;
    }

    void cellRecord(std::vector<RawRecord>& recs, size_t& i)
    {
        const RawRecord& r = recs[i];
        ByteReader in(r.data, r.id);
        // A STRING record belongs to the formula just before it, with at most a shared, array or
        // table definition in between. Any other cell record ends the wait, so a stray STRING
        // cannot change an older formula.
        if (r.id != rt::STRING && r.id != rt::SHRFMLA && r.id != rt::ARRAY && r.id != rt::TABLE)
            lastFormulaWantsString = false;
        switch (r.id) {
        case rt::ROW: {
            const int row = in.u16();
            in.skip(4);
            const quint16 height = in.u16();
            in.skip(4);
            const quint16 flags = in.u16();
            const quint16 xfWord = in.u16();
            Row& rw = rowAt(row);
            rw.hasRecord = true;
            rw.height = height;
            rw.flags = quint16(flags | 0x0100);
            // The low 12 bits are the style index and the high 4 bits are flags that must survive.
            // With 21 styles, 0x1FFF becomes 0x1000 | 15 = 0x100F.
            const quint16 x = xfWord & 0x0FFF;
            rw.xfWord = quint16((xfWord & 0xF000) | (x < wb.xfs.size() ? x : 15));
            break;
        }
        case rt::BLANK: {
            const int row = in.u16(), col = in.u16();
            put(row, col, in.u16());
            break;
        }
        case rt::MULBLANK: {
            const int row = in.u16(), first = in.u16();
            // The record ends with the last column, which is not read; the count comes from the
            // length instead. A record of 12 bytes has 8 left after row and column, so (8 - 2) / 2
            // = 3 cells. A cut record gives zero or less and the loop does not run.
            const int n = (in.remaining() - 2) / 2;
            for (int k = 0; k < n; ++k)
                put(row, first + k, in.u16());
            break;
        }
        case rt::NUMBER:
        case 0x0003: {
            const int row = in.u16(), col = in.u16();
            const quint16 x = in.u16();
            if (r.id == 0x0003)
                in.skip(1); // BIFF2 attribute bytes
            const double v = in.f64();
            Cell& c = put(row, col, x);
            c.kind = Kind::Number;
            c.number = v;
            break;
        }
        case 0x0002: {
            const int row = in.u16(), col = in.u16();
            in.skip(3);
            Cell& c = put(row, col, 15);
            c.kind = Kind::Number;
            c.number = in.u16();
            break;
        }
        case rt::RK: {
            const int row = in.u16(), col = in.u16();
            const quint16 x = in.u16();
            const quint32 rk = in.u32();
            Cell& c = put(row, col, x);
            c.kind = Kind::Number;
            // An RK number packs a value into 30 bits and uses bit 0 to say that it was multiplied
            // by 100: the integer 1234 with that bit set stands for 12.34. The bit is kept in
            // small.
            c.number = decodeRk(rk);
            c.small = rk & 1;
            break;
        }
        case rt::MULRK: {
            const int row = in.u16(), first = in.u16();
            // Each cell takes 6 bytes, 2 for the style and 4 for the RK number: a record of 24
            // bytes gives (20 - 2) / 6 = 3 cells.
            const int n = (in.remaining() - 2) / 6;
            for (int k = 0; k < n; ++k) {
                const quint16 x = in.u16();
                const quint32 rk = in.u32();
                Cell& c = put(row, first + k, x);
                c.kind = Kind::Number;
                c.number = decodeRk(rk);
                c.small = rk & 1;
            }
            break;
        }
        case rt::LABELSST: {
            const int row = in.u16(), col = in.u16();
            const quint16 x = in.u16();
            const quint32 isst = in.u32();
            Cell& c = put(row, col, x);
            c.kind = Kind::Text;
            // The file's index is used as it is, which works because addString() gives duplicate
            // table entries their own index. An index past the table becomes an empty text instead
            // of failing the load.
            c.index = isst < sstCount ? isst : wb.internString(QString());
            break;
        }
        case rt::LABEL:
        case rt::RSTRING: {
            const int row = in.u16(), col = in.u16();
            const quint16 x = in.u16();
            size_t j = i;
            // A long text runs on into CONTINUE records, and parts() collects them while moving j.
            // The first 6 bytes, row, column and style, were read above and are cut off so that
            // the string starts at offset 0.
            std::vector<QByteArray> p = parts(recs, j);
            i = j;
            p[0] = p[0].mid(6);
            Fragments f(std::move(p));
            SharedString s;
            const int cch = f.u16();
            const quint8 flags = f.u8();
            s.text = f.chars(cch, flags & 1);
            if (r.id == rt::RSTRING && !f.atEnd()) {
                const int runs = f.u16();
                s.runs = f.raw(4 * runs);
            }
            Cell& c = put(row, col, x);
            c.kind = Kind::Text;
            // Only text without formatting runs may share an entry. Text with runs gets its own,
            // or other cells with the same letters would take on its formatting.
            c.index = s.runs.isEmpty() ? wb.internString(s.text) : wb.addString(s);
            break;
        }
        case rt::BOOLERR: {
            const int row = in.u16(), col = in.u16();
            const quint16 x = in.u16();
            const quint8 v = in.u8();
            const quint8 isError = in.u8();
            Cell& c = put(row, col, x);
            c.kind = isError ? Kind::Error : Kind::Bool;
            c.small = isError ? v : (v ? 1 : 0);
            break;
        }
        case rt::FORMULA:
        case rt::FORMULA_OLD: {
            const int row = in.u16(), col = in.u16();
            const quint16 x = in.u16();
            Formula f;
            const QByteArray res = in.bytes(8);
            // Bit 0x0008 marks a member of a shared formula. It is cleared because
            // resolveFormulas() gives such a cell its own tokens.
            f.flags = in.u16() & ~0x0008;
            in.skip(4);
            const int cce = in.u16();
            f.tokens = in.bytes(std::min(cce, in.remaining()));
            f.extra = in.bytes(in.remaining());
            // The 8 result bytes are a double unless the top two are 0xFFFF. That pattern would be
            // a NaN, which a cell cannot hold, so the format uses it for other results: byte 0
            // gives the type and byte 2 the value.
            if (get16(res.constData() + 6) == 0xFFFF) {
                switch (quint8(res[0])) {
                case 0:
                    f.result = ResultKind::String;
                    lastFormulaWantsString = true;
                    break;
                case 1:
                    f.result = ResultKind::Bool;
                    f.small = quint8(res[2]) ? 1 : 0;
                    break;
                case 2:
                    f.result = ResultKind::Error;
                    f.small = quint8(res[2]);
                    break;
                default:
                    f.result = ResultKind::EmptyString;
                    break;
                }
            } else {
                f.result = ResultKind::Number;
                f.number = getDouble(res.constData());
            }
            Cell& c = put(row, col, x);
            c.kind = Kind::Formula;
            lastFormulaId = sh.addFormula(std::move(f));
            c.index = lastFormulaId;
            lastFormulaRow = row;
            lastFormulaCol = col;
            break;
        }
        case rt::STRING: {
            size_t j = i;
            std::vector<QByteArray> p = parts(recs, j);
            // Moves past the CONTINUE records even when the text is then ignored; otherwise read()
            // would come upon them as records of their own.
            i = j;
            if (!lastFormulaWantsString || lastFormulaRow < 0)
                break;
            Fragments f(std::move(p));
            const int cch = f.u16();
            const quint8 flags = f.u8();
            sh.formulas[lastFormulaId].string = f.chars(cch, flags & 1);
            lastFormulaWantsString = false;
            break;
        }
        case rt::SHRFMLA: {
            SharedFormula s;
            s.r1 = in.u16();
            s.r2 = in.u16();
            s.c1 = in.u8();
            s.c2 = in.u8();
            in.skip(2);
            const int cce = in.u16();
            s.tokens = in.bytes(std::min(cce, in.remaining()));
            s.extra = in.bytes(in.remaining());
            // Stored under the formula just read, whose position the pointer tokens normally name,
            // and also under the top left corner of the range. The first overwrites an older
            // entry, while emplace() leaves an existing one alone, so the tie to the formula wins
            // over the corner.
            if (lastFormulaRow >= 0)
                shared[{lastFormulaRow, lastFormulaCol}] = s;
            shared.emplace(std::make_pair(s.r1, s.c1), s);
            break;
        }
        case rt::ARRAY:
        case rt::TABLE: {
            ArrayRecord a;
            a.table = r.id == rt::TABLE;
            a.r1 = in.u16();
            a.r2 = in.u16();
            a.c1 = in.u8();
            a.c2 = in.u8();
            a.flags = in.u16();
            if (a.table) {
                a.tableData = in.bytes(std::min(8, in.remaining()));
            } else {
                in.skip(4);
                const int cce = in.u16();
                a.tokens = in.bytes(std::min(cce, in.remaining()));
                a.extra = in.bytes(in.remaining());
            }
            arrays[{a.r1, a.c1}] = a;
            break;
        }
        default:
            break;
        }
    }

    void colInfo(const QByteArray& d)
    {
        ByteReader in(d, rt::COLINFO);
        ColumnInfo c;
        c.first = in.u16();
        c.last = in.u16();
        c.width = in.u16();
        const quint16 x = in.u16();
        c.xf = x < wb.xfs.size() ? x : 15;
        c.flags = in.remaining() >= 2 ? in.u16() : 0;
        if (c.first > c.last || c.first >= MaxColumns)
            return;
        // Files often name column 256 as the last one: 250 to 256 is cut to 250 to 255. The cut
        // comes before the overlap test so that both compare real columns.
        c.last = std::min(c.last, MaxColumns - 1);
        for (const ColumnInfo& o : sh.columns)
            if (!(c.last < o.first || c.first > o.last))
                return; // overlapping entries: the first one wins
        // Keeps the list ordered by first column; as overlaps were turned away above, the ranges
        // are also ordered by their last.
        auto it = std::lower_bound(sh.columns.begin(), sh.columns.end(), c.first,
                                   [](const ColumnInfo& a, int v) { return a.first < v; });
        sh.columns.insert(it, c);
    }

    static void breaks(const QByteArray& d, std::vector<PageBreak>& out)
    {
        ByteReader in(d, rt::HORIZONTALPAGEBREAKS);
        const int n = in.u16();
        // The stored count is not relied on alone: the loop also ends when the data runs out or
        // the sheet has its full number of breaks.
        for (int k = 0; k < n && in.remaining() >= 6 && out.size() < size_t(MaxPageBreaks); ++k) {
            PageBreak b;
            b.pos = in.u16();
            b.from = in.u16();
            b.to = in.u16();
            if (b.pos == 0)
                continue;
            // Breaks stay ordered by position, and of two at the same position the first read is
            // kept. A break at position 0 was skipped, as nothing comes before it.
            auto it = std::lower_bound(out.begin(), out.end(), b.pos,
                                       [](const PageBreak& a, int v) { return a.pos < v; });
            if (it == out.end() || it->pos != b.pos)
                out.insert(it, b);
        }
    }

    void merges(const QByteArray& d)
    {
        ByteReader in(d, rt::MERGEDCELLS);
        const int n = in.u16();
        for (int k = 0; k < n && in.remaining() >= 8; ++k) {
            Range0 m;
            m.r1 = in.u16();
            m.r2 = in.u16();
            m.c1 = in.u16();
            m.c2 = in.u16();
            if (m.r1 > m.r2 || m.c1 > m.c2 || m.c2 >= MaxColumns)
                continue;
            // Added in file order. The constructor of Sheet sorts the list by last row, which
            // insertMerge() later relies on.
            sh.merges.push_back(m);
        }
    }

    void toCachedValue(Cell& c)
    {
        // A copy, not a reference: clearCell() gives up the cell's formula, and the result must
        // still be readable after that.
        const Formula f = sh.formulas[c.index];
        sh.clearCell(c);
        switch (f.result) {
        case ResultKind::Number:
            c.kind = Kind::Number;
            c.number = f.number;
            break;
        case ResultKind::String:
        case ResultKind::EmptyString:
            c.kind = Kind::Text;
            c.index = wb.internString(f.string);
            break;
        case ResultKind::Bool:
            c.kind = Kind::Bool;
            c.small = f.small;
            break;
        case ResultKind::Error:
            c.kind = Kind::Error;
            c.small = f.small;
            break;
        }
    }

    // Expands shared formulas and attaches array formulas and data tables to their anchor.
    void resolveFormulas()
    {
        // Holds the anchors that a formula cell has really claimed. The second pass uses it to
        // tell groups with an anchor from those without.
        std::map<std::pair<int, int>, bool> anchorsTaken;
        for (int row = 0; row < int(sh.rows.size()); ++row) {
            for (Cell& c : sh.rows[row].cells) {
                if (c.kind != Kind::Formula)
                    continue;
                Formula& f = sh.formulas[c.index];
                const QByteArray& t = f.tokens;
                // A pointer formula is exactly 5 bytes: token 0x01 for a shared or array formula
                // or 0x02 for a data table, then row and column. The bytes 01 04 00 01 00 point at
                // row 4, column 1, which is B5.
                if (t.size() != 5 || (t[0] != char(0x01) && t[0] != char(0x02)))
                    continue;
                const int ar = get16(t.constData() + 1), ac = get16(t.constData() + 3);
                auto sit = shared.find({ar, ac});
                if (t[0] == char(0x01) && sit != shared.end() && row >= sit->second.r1 &&
                    row <= sit->second.r2 && c.col >= sit->second.c1 && c.col <= sit->second.c2) {
                    f.tokens = expandShared(sit->second.tokens, row, c.col);
                    f.extra = sit->second.extra;
                    // The pool orders formulas by the last row their references reach, and the new
                    // tokens can reach another row than the pointer did.
                    sh.rekey(c.index);
                    continue;
                }
                auto ait = arrays.find({ar, ac});
                if (ait != arrays.end() && row >= ait->second.r1 && row <= ait->second.r2 &&
                    c.col >= ait->second.c1 && c.col <= ait->second.c2 &&
                    (t[0] == char(0x02)) == ait->second.table) {
                    f.isExp = true;
                    f.expToken = quint8(t[0]);
                    // Stored relative to the cell, so the link holds when the whole group moves: a
                    // member in row 6 with its anchor in row 4 gets -2.
                    f.expRow = ar - row;
                    f.expCol = ac - c.col;
                    f.tokens.clear();
                    // The definition is attached to one cell, the top left one. Other members find
                    // it through expRow and expCol.
                    if (row == ar && c.col == ac && !anchorsTaken[{ar, ac}]) {
                        const ArrayRecord& a = ait->second;
                        anchorsTaken[{ar, ac}] = true;
                        f.anchorKind = a.table ? 2 : 1;
                        f.anchorRows = a.r2 - a.r1 + 1;
                        f.anchorCols = a.c2 - a.c1 + 1;
                        f.anchorFlags = a.flags;
                        f.anchorTokens = a.tokens;
                        f.anchorExtra = a.extra;
                        f.tableData = a.tableData;
                        sh.anchors.emplace_back(row, int(c.col));
                    }
                    sh.rekey(c.index);
                    continue;
                }
                // A reference to a formula record that does not exist: keep the result.
                toCachedValue(c);
            }
        }
        // Members whose anchor record was lost keep their results too.
        for (int row = 0; row < int(sh.rows.size()); ++row)
            for (Cell& c : sh.rows[row].cells) {
                if (c.kind != Kind::Formula || !sh.formulas[c.index].isExp)
                    continue;
                const Formula& f = sh.formulas[c.index];
                // Adding the offset gives the anchor's position back, 6 - 2 = 4 in the example
                // above. If no formula cell claimed it, there is no definition to show or save,
                // and the cell becomes a plain value.
                if (!anchorsTaken[{row + f.expRow, c.col + f.expCol}])
                    toCachedValue(c);
            }
    }

public:
    quint32 sstCount = 0;
};

} // namespace

void readSheet(WorkbookData& wb, SheetData& sh, quint32 sstCount, std::vector<RawRecord>& recs)
{
    SheetReader reader(wb, sh);
    reader.sstCount = sstCount;
    reader.read(recs);
}

} // namespace vodra::xls::detail
