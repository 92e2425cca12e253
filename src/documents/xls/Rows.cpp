// Rows and columns of a sheet: inserting and deleting rows with everything that follows
// them, row heights and column widths, merged cells and page breaks.

#include "documents/xls/Workbook.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"
#include "documents/xls/SheetEdit.h"

#include <algorithm>

namespace vodra::xls {

using namespace detail;

// ---------------------------------------------------------------------------------------
// Row insertion and deletion

namespace detail {
namespace {

// Moves the row references of formulas across an insertion or deletion and restores the order of
// sh.byKey, the list of formula ids sorted by key. Formulas whose key lies below shift.at are not
// visited, so a key must never be lower than a row the shift could change in its formula.
void shiftFormulaIndex(SheetData& sh, const RowShift& shift)
{
    // The binary search looks at keys alone, so keyLess has to order by key before anything else.
    auto first = std::lower_bound(sh.byKey.begin(), sh.byKey.end(), shift.at,
                                  [&sh](quint32 id, int row) { return sh.formulas[id].key < row; });
    const size_t start = size_t(first - sh.byKey.begin());
    // The ids are copied out because their keys are about to change, which would leave byKey
    // unsorted while it is being read. The part before start stays sorted, as none of its keys is
    // touched.
    std::vector<quint32> tail(sh.byKey.begin() + start, sh.byKey.end());
    sh.byKey.resize(start);
    for (quint32 id : tail) {
        Formula& f = sh.formulas[id];
        shift2D(f.tokens, shift);
        if (f.anchorKind == 1)
            shift2D(f.anchorTokens, shift);
        // Here the rows sit as 16-bit numbers at byte offsets 0 and 4 of tableData rather than in
        // tokens, so they are mapped by hand. Data shorter than 8 bytes is left alone.
        if (f.anchorKind == 2 && f.tableData.size() >= 8) {
            for (int off : {0, 4}) {
                int r = get16(f.tableData.constData() + off);
                if (shift.mapRow(r))
                    put16(f.tableData.data() + off, quint16(r));
            }
        }
        f.key = computeKey(f);
    }
    // A formula whose new key is negative leaves the index, so later shifts pass it by.
    tail.erase(
        std::remove_if(tail.begin(), tail.end(), [&sh](quint32 id) { return sh.formulas[id].key < 0; }),
        tail.end());
    // A changed key can land anywhere, even below keys of the untouched part. Sorting the tail and
    // then merging the two sorted runs restores the full order without sorting the whole index
    // again.
    auto less = [&sh](quint32 a, quint32 b) { return keyLess(sh.formulas, a, b); };
    std::sort(tail.begin(), tail.end(), less);
    const size_t mid = sh.byKey.size();
    sh.byKey.insert(sh.byKey.end(), tail.begin(), tail.end());
    std::inplace_merge(sh.byKey.begin(), sh.byKey.begin() + mid, sh.byKey.end(), less);
}

// Merged ranges ending above shift.at cannot change and stay in place; the rest are taken out,
// mapped and put back. A range for which mapRange returns false is dropped.
void shiftMerges(SheetData& sh, const RowShift& shift)
{
    // This search needs the merges ordered by their last row, the same order lastUsedRow relies on
    // when it reads only the last entry.
    auto first = std::lower_bound(sh.merges.begin(), sh.merges.end(), shift.at,
                                  [](const Range0& m, int row) { return m.r2 < row; });
    std::vector<Range0> tail(first, sh.merges.end());
    sh.merges.erase(first, sh.merges.end());
    for (Range0& m : tail)
        if (shift.mapRange(m.r1, m.r2))
            sh.merges.push_back(m);
    std::stable_sort(sh.merges.begin(), sh.merges.end(), mergeLess);
}

// A break is stored as the zero-based row that follows it. Breaks are dropped when their row does
// not map, when they repeat the one just kept, or when they land on 0, where no row would stand
// above them. Deleting three rows from row 0, for example, moves a break at 3 to 0 and so removes
// it.
void shiftBreaks(std::vector<PageBreak>& breaks, const RowShift& shift)
{
    std::vector<PageBreak> out;
    out.reserve(breaks.size());
    for (PageBreak b : breaks) {
        int r = b.pos;
        if (shift.mapRow(r) && r > 0 && (out.empty() || out.back().pos != r)) {
            b.pos = quint16(r);
            out.push_back(b);
        }
    }
    breaks.swap(out);
}

// Array formulas and data tables cannot be split by the format: refuse before changing.
void checkAnchors(const SheetData& sh, const RowShift& shift)
{
    // An anchor entry may name a cell that no longer holds a formula, so the cell is looked up
    // first and stale entries are skipped.
    for (const auto& [row, col] : sh.anchors) {
        const Cell* c = sh.cell(row, col);
        if (!c || c->kind != Kind::Formula)
            continue;
        const Formula& f = sh.formulas[c->index];
        const int r1 = row, r2 = row + f.anchorRows - 1;
        bool split;
        // For an array on rows 4 to 6, inserting at 4 pushes it down whole and inserting at 7
        // leaves it alone, but 5 and 6 would split it. Deleting is allowed if the deleted rows
        // miss the array or cover it entirely: three rows from 4 pass, one row at 5 does not.
        if (shift.insert)
            split = shift.at > r1 && shift.at <= r2;
        else
            split = !(shift.at + shift.count <= r1 || shift.at > r2) &&
                    !(shift.at <= r1 && shift.at + shift.count > r2);
        if (split)
            throw XlsError(QStringLiteral("Rows cannot be %1 inside the array formula or data table at %2%3.")
                               .arg(shift.insert ? QStringLiteral("inserted") : QStringLiteral("deleted"))
                               .arg(columnName(col))
                               .arg(row + 1));
    }
}

void shiftAnchors(SheetData& sh, const RowShift& shift)
{
    std::vector<std::pair<int, int>> out;
    for (auto [row, col] : sh.anchors) {
        int r = row;
        if (shift.mapRow(r))
            out.emplace_back(r, col);
    }
    sh.anchors.swap(out);
}

// Returns the zero-based last row that has content or is reached by a merged range, or -1 for a
// sheet with neither. Merges count separately because they may extend below the last stored row.
int lastUsedRow(const SheetData& sh)
{
    int last = -1;
    for (int r = int(sh.rows.size()) - 1; r >= 0; --r)
        if (!sh.rows[r].empty()) {
            last = r;
            break;
        }
    if (!sh.merges.empty())
        last = std::max(last, sh.merges.back().r2);
    return last;
}

// Carries out a shift that checkAnchors has already accepted. The cell rows move first, then the
// formulas and everything else placed by row. Those later steps run even when shift.at lies past
// the stored rows, since merges and breaks can exist there.
void applyShift(SheetData& sh, const RowShift& shift)
{
    if (shift.insert) {
        if (shift.at < int(sh.rows.size()))
            sh.rows.insert(sh.rows.begin() + shift.at, size_t(shift.count), Row());
    } else if (shift.at < int(sh.rows.size())) {
        // The deleted block may reach past the stored rows, so its end is cut to their number.
        // Each cell goes through clearCell before its row is erased, because a formula cell refers
        // to an entry kept outside the row.
        const int end = std::min<int>(int(sh.rows.size()), shift.at + shift.count);
        for (int r = shift.at; r < end; ++r)
            for (Cell& c : sh.rows[r].cells)
                sh.clearCell(c);
        sh.rows.erase(sh.rows.begin() + shift.at, sh.rows.begin() + end);
        sh.maxCol = -2;
    }
    shiftFormulaIndex(sh, shift);
    sh.wb->applyShiftToOthers(sh.index, shift);
    shiftMerges(sh, shift);
    shiftBreaks(sh.hbreaks, shift);
    shiftAnchors(sh, shift);
    shiftPositioned(sh, shift);
    sh.trimRows();
    sh.dirty = true;
}

} // namespace
} // namespace detail

// Opens a gap of copies * blockRows rows at atRow and fills it with copies of the source block.
// Row arguments are one-based. The source may lie above, below or across the insertion point, so
// its rows are located again after the shift.
void Sheet::insertRowCopies(int firstSourceRow, int blockRows, int atRow, int copies)
{
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its rows cannot be changed.").arg(d->name));
    checkRow(atRow);
    if (copies < 0 || blockRows < 1)
        throw XlsError(
            QStringLiteral("Copies of rows need a block of at least one row and a count of zero or more."));
    checkRow(firstSourceRow);
    checkRow(firstSourceRow + blockRows - 1);
    if (copies == 0)
        return;
    // The product is taken in 64 bits since two large counts would overflow an int. The limit
    // check below then bounds it, which makes the later casts to int sound.
    const qint64 inserted = qint64(copies) * blockRows;
    const int R = atRow - 1;
    const int last = lastUsedRow(*d);
    // The first test stops existing content from being pushed off the sheet; the second stops the
    // new rows themselves from passing the end, which matters when nothing lies at or below R.
    if ((last >= R && last + inserted > LastRow) || R + inserted - 1 > LastRow)
        throw XlsError(
            QStringLiteral("The rows cannot be inserted: the sheet would pass row 65536, the last row of "
                           "an Excel 97-2003 worksheet."));
    const RowShift shift{R, int(inserted), true};
    checkAnchors(*d, shift);

    const int src = firstSourceRow - 1;
    // Merged ranges lying wholly inside the block, as offsets from its first row.
    std::vector<Range0> blockMerges;
    // Collected before the shift, because an insertion inside the block can move or stretch these
    // ranges. Ranges that only partly overlap the block are not copied.
    for (const Range0& m : d->merges)
        if (m.r1 >= src && m.r2 < src + blockRows)
            blockMerges.push_back({m.r1 - src, m.r2 - src, m.c1, m.c2});

    applyShift(*d, shift);

    // The source rows at their place after the shift.
    std::vector<int> srcAfter(blockRows);
    // With source rows 4 and 5 (zero-based) and two rows inserted at 5, srcAfter becomes 4 and 7,
    // while the copies go to rows 5 and 6.
    for (int i = 0; i < blockRows; ++i) {
        int r = src + i;
        shift.mapRow(r);
        srcAfter[i] = r;
    }
    const int needed = R + int(inserted);
    // The shift adds no rows when R lies past the stored ones, so the vector is grown here to make
    // every target index valid.
    if (int(d->rows.size()) < needed)
        d->rows.resize(needed);
    for (int k = 0; k < copies; ++k) {
        for (int i = 0; i < blockRows; ++i) {
            const int target = R + k * blockRows + i;
            const Row* from = d->row(srcAfter[i]);
            if (!from || from->empty())
                continue;
            Row copy = *from;
            // Relative references move by the distance from the source row's shifted place, not
            // its old one. In the example above the deltas are 1 and -1.
            const int delta = target - srcAfter[i];
            for (Cell& c : copy.cells) {
                if (c.kind != Kind::Formula)
                    continue;
                Formula f = d->formulas[c.index];
                offsetRelative(f.tokens, delta);
                if (f.anchorKind == 1)
                    offsetRelative(f.anchorTokens, delta);
                if (f.anchorKind)
                    d->anchors.emplace_back(target, int(c.col));
                // The copied cell still carries the source's formula index. It gets an entry of
                // its own, otherwise a later edit or shift of one formula would also alter the
                // other.
                c.index = d->addFormula(std::move(f));
            }
            d->rows[target] = std::move(copy);
        }
        for (const Range0& m : blockMerges)
            insertMerge(*d, {R + k * blockRows + m.r1, R + k * blockRows + m.r2, m.c1, m.c2});
    }
    // Positioned items are copied only when the source rows still follow one another. If the
    // insertion cut the block apart, it is no longer one range that copyPositioned could be given.
    bool contiguous = true;
    for (int i = 1; i < blockRows; ++i)
        contiguous &= srcAfter[i] == srcAfter[0] + i;
    if (contiguous)
        copyPositioned(*d, srcAfter[0], blockRows, R, copies);
    d->trimRows();
}

void Sheet::insertRows(int atRow, int count)
{
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its rows cannot be changed.").arg(d->name));
    checkRow(atRow);
    if (count < 0)
        throw XlsError(QStringLiteral("The number of rows to insert cannot be negative."));
    if (count == 0)
        return;
    const int R = atRow - 1;
    // Rows from R on move down by count, so the last used one must still fit. When everything lies
    // above R, nothing is pushed.
    const int last = lastUsedRow(*d);
    if (last >= R && qint64(last) + count > LastRow)
        throw XlsError(
            QStringLiteral("The rows cannot be inserted: the sheet would pass row 65536, the last row of "
                           "an Excel 97-2003 worksheet."));
    const RowShift shift{R, count, true};
    checkAnchors(*d, shift);
    applyShift(*d, shift);
}

void Sheet::deleteRows(int firstRow, int count)
{
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its rows cannot be changed.").arg(d->name));
    checkRow(firstRow);
    if (count < 0)
        throw XlsError(QStringLiteral("The number of rows to delete cannot be negative."));
    // A count running past the end of the sheet is cut: ten rows from row 65530 become seven. This
    // also keeps shift.at + count within range.
    count = std::min(count, MaxRows - (firstRow - 1));
    if (count == 0)
        return;
    const RowShift shift{firstRow - 1, count, false};
    // Must run before the anchors are removed and before anything else changes, so that a refusal
    // leaves the sheet as it was.
    checkAnchors(*d, shift);
    // Anchors of arrays that go with the deleted rows.
    d->anchors.erase(std::remove_if(d->anchors.begin(), d->anchors.end(),
                                    [&](const std::pair<int, int>& a) {
                                        return a.first >= shift.at && a.first < shift.at + count;
                                    }),
                     d->anchors.end());
    applyShift(*d, shift);
}

// ---------------------------------------------------------------------------------------
// Rows and columns

namespace {

// Returns the height in twentieths of a point, read from bytes 2 and 3 of the default height
// record. Without a usable record it is 255, which is 12.75 points.
quint16 defaultRowHeight(const SheetData& sh)
{
    const Record* r = findRecord(sh, rt::DEFAULTROWHEIGHT);
    return r && r->data.size() >= 4 ? get16(r->data.constData() + 2) : quint16(0x00FF);
}

// Takes a one-based row and returns its storage for changing. A row without a record gets one
// filled with defaults, so setting one property does not leave the others undefined; an existing
// record keeps its values.
Row& rowRecord(SheetData& sh, int row)
{
    checkRow(row);
    Row& r = sh.rowForWrite(row - 1);
    if (!r.hasRecord) {
        r.hasRecord = true;
        r.height = defaultRowHeight(sh);
        r.flags = 0x0100;
        r.xfWord = 0x000F;
    }
    sh.dirty = true;
    return r;
}

// Width in whole characters, 8 when the record is absent or too short.
int defaultColumnWidth(const SheetData& sh)
{
    const Record* r = findRecord(sh, rt::DEFCOLWIDTH);
    return r && r->data.size() >= 2 ? get16(r->data.constData()) : 8;
}

// The entry of one column, split out of a wider entry or made new.
ColumnInfo& columnEntry(SheetData& sh, int col)
{
    // col is zero-based. The returned reference points into sh.columns, so it is valid only until
    // the next call, which may insert or erase entries.
    auto& cols = sh.columns;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (col < cols[i].first || col > cols[i].last)
            continue;
        ColumnInfo c = cols[i];
        std::vector<ColumnInfo> parts;
        // An entry for columns 2 to 5 asked for column 3 becomes 2 to 2, 3 to 3 and 4 to 5. All
        // parts inherit its width, style and flags, so the neighbours look the same as before.
        if (c.first < col)
            parts.push_back({c.first, col - 1, c.width, c.xf, c.flags});
        parts.push_back({col, col, c.width, c.xf, c.flags});
        if (c.last > col)
            parts.push_back({col + 1, c.last, c.width, c.xf, c.flags});
        cols.erase(cols.begin() + i);
        cols.insert(cols.begin() + i, parts.begin(), parts.end());
        // The wanted part is second if a left part was split off, otherwise first.
        return cols[i + (c.first < col ? 1 : 0)];
    }
    ColumnInfo c;
    c.first = c.last = col;
    // Widths are stored in 1/256 of a character: the default of 8 gives 8.71 * 256, rounded to
    // 2230.
    c.width = quint16(std::lround((defaultColumnWidth(sh) + 0.71) * 256));
    // Inserting at the first entry that starts later keeps the columns in ascending order.
    auto it = std::lower_bound(cols.begin(), cols.end(), col,
                               [](const ColumnInfo& a, int v) { return a.first < v; });
    return *cols.insert(it, c);
}

void checkColumn(int col)
{
    if (col < 1 || col > MaxColumns)
        throw XlsError(QStringLiteral("Column %1 lies outside a worksheet (columns 1 to 256).").arg(col));
}

} // namespace

// A row below 1 or one without a record reports the sheet's default. The mask drops the top bit,
// which is not part of the height, before twentieths are turned into points.
double Sheet::rowHeight(int row) const
{
    const Row* r = row >= 1 ? d->row(row - 1) : nullptr;
    const quint16 h = r && r->hasRecord ? r->height : defaultRowHeight(*d);
    return (h & 0x7FFF) / 20.0;
}

void Sheet::setRowHeight(int row, double points)
{
    // Written as a negated range test so that NaN is refused too. The largest height, 409 points,
    // is stored as 8180.
    if (!(points >= 0 && points <= 409))
        throw XlsError(QStringLiteral("A row height must lie between 0 and 409 points."));
    Row& r = rowRecord(*d, row);
    r.height = quint16(std::lround(points * 20));
    r.flags |= 0x0040;
}

bool Sheet::isRowHidden(int row) const
{
    const Row* r = row >= 1 ? d->row(row - 1) : nullptr;
    return r && r->hasRecord && (r->flags & 0x0020);
}

void Sheet::setRowHidden(int row, bool hidden)
{
    // Hiding a row that has no record creates one with the default height, so showing it again has
    // a height to return to.
    Row& r = rowRecord(*d, row);
    r.flags = quint16(hidden ? (r.flags | 0x0020) : (r.flags & ~0x0020));
}

double Sheet::columnWidth(int col) const
{
    // Entries are zero-based while col is one-based, hence col - 1. The first entry covering the
    // column decides.
    for (const ColumnInfo& c : d->columns)
        if (col - 1 >= c.first && col - 1 <= c.last)
            return c.width / 256.0;
    return defaultColumnWidth(*d);
}

void Sheet::setColumnWidth(int col, double characters)
{
    setColumnsWidth(col, col, characters);
}

void Sheet::setColumnsWidth(int firstCol, int lastCol, double characters)
{
    checkColumn(firstCol);
    checkColumn(lastCol);
    if (!(characters >= 0 && characters <= 255))
        throw XlsError(QStringLiteral("A column width must lie between 0 and 255 characters."));
    // Columns are set one at a time, each with an entry of its own, so columns outside the range
    // keep their width. A first column greater than the last changes no width. The upper limit of
    // 255 characters gives 65280, which still fits 16 bits.
    for (int c = firstCol; c <= lastCol; ++c) {
        ColumnInfo& e = columnEntry(*d, c - 1);
        e.width = quint16(std::lround(characters * 256));
        e.flags |= 0x0002;
    }
    d->dirty = true;
}

bool Sheet::isColumnHidden(int col) const
{
    for (const ColumnInfo& c : d->columns)
        if (col - 1 >= c.first && col - 1 <= c.last)
            return c.flags & 0x0001;
    return false;
}

void Sheet::setColumnHidden(int col, bool hidden)
{
    checkColumn(col);
    ColumnInfo& e = columnEntry(*d, col - 1);
    e.flags = quint16(hidden ? (e.flags | 0x0001) : (e.flags & ~0x0001));
    d->dirty = true;
}

void Sheet::setColumnStyle(int col, int style)
{
    checkColumn(col);
    // A style is an index into the workbook's xfs, so it is checked against that list before being
    // stored.
    if (style < 0 || style >= int(d->wb->xfs.size()))
        throw XlsError(QStringLiteral("There is no cell style %1 in the workbook.").arg(style));
    columnEntry(*d, col - 1).xf = quint16(style);
    d->dirty = true;
}

// ---------------------------------------------------------------------------------------
// Merged cells and page breaks

QList<CellRange> Sheet::mergedRanges() const
{
    QList<CellRange> out;
    for (const Range0& m : d->merges)
        out.append({m.r1 + 1, m.r2 + 1, m.c1 + 1, m.c2 + 1});
    return out;
}

void Sheet::mergeCells(const CellRange& range)
{
    checkCell(range.firstRow, range.firstColumn);
    checkCell(range.lastRow, range.lastColumn);
    if (range.firstRow > range.lastRow || range.firstColumn > range.lastColumn ||
        (range.firstRow == range.lastRow && range.firstColumn == range.lastColumn))
        throw XlsError(
            QStringLiteral("A merged range needs at least two cells, first corner before the last."));
    const Range0 m{range.firstRow - 1, range.lastRow - 1, range.firstColumn - 1, range.lastColumn - 1};
    // Two ranges are apart only if one lies wholly above, below, left or right of the other; if
    // none of the four holds, they share a cell. Ranges that merely touch, such as rows 1 to 2 and
    // 3 to 4, are accepted.
    for (const Range0& o : d->merges)
        if (!(m.r2 < o.r1 || m.r1 > o.r2 || m.c2 < o.c1 || m.c1 > o.c2))
            throw XlsError(QStringLiteral("The range overlaps merged cells already there."));
    insertMerge(*d, m);
    d->dirty = true;
}

// Any cell of the merged range will do, not just its first. The loop must end right after the
// erase, which invalidates the iterator.
bool Sheet::unmergeCells(int row, int col)
{
    for (auto it = d->merges.begin(); it != d->merges.end(); ++it)
        if (row - 1 >= it->r1 && row - 1 <= it->r2 && col - 1 >= it->c1 && col - 1 <= it->c2) {
            d->merges.erase(it);
            d->dirty = true;
            return true;
        }
    return false;
}

namespace {

// Adds a break at its sorted place, where pos is the zero-based row or column that follows it.
// Returns false and leaves the list alone if that position already has a break or the list is
// full.
bool addBreak(std::vector<PageBreak>& breaks, int pos, quint16 to)
{
    auto it = std::lower_bound(breaks.begin(), breaks.end(), pos,
                               [](const PageBreak& b, int v) { return b.pos < v; });
    if ((it != breaks.end() && it->pos == pos) || breaks.size() >= size_t(MaxPageBreaks))
        return false;
    breaks.insert(it, {quint16(pos), 0, to});
    return true;
}

} // namespace

bool Sheet::insertPageBreak(int beforeRow)
{
    // Row 1 is refused because no row precedes it. A break before row 5 is stored as 4, and
    // pageBreaks adds the 1 back.
    if (beforeRow < 2 || beforeRow > MaxRows)
        throw XlsError(QStringLiteral("A page break goes before a row from 2 to 65536."));
    d->dirty = true;
    return addBreak(d->hbreaks, beforeRow - 1, 0x00FF);
}

bool Sheet::removePageBreak(int beforeRow)
{
    auto& b = d->hbreaks;
    // A row without a break, including one outside the sheet, matches nothing and gives false
    // rather than an error.
    auto it = std::find_if(b.begin(), b.end(), [&](const PageBreak& p) { return p.pos == beforeRow - 1; });
    if (it == b.end())
        return false;
    b.erase(it);
    return true;
}

QList<int> Sheet::pageBreaks() const
{
    QList<int> out;
    for (const PageBreak& b : d->hbreaks)
        out.append(b.pos + 1);
    return out;
}

bool Sheet::insertColumnPageBreak(int beforeCol)
{
    if (beforeCol < 2 || beforeCol > MaxColumns)
        throw XlsError(QStringLiteral("A page break goes before a column from 2 to 256."));
    d->dirty = true;
    return addBreak(d->vbreaks, beforeCol - 1, 0xFFFF);
}

QList<int> Sheet::columnPageBreaks() const
{
    QList<int> out;
    for (const PageBreak& b : d->vbreaks)
        out.append(b.pos + 1);
    return out;
}

} // namespace vodra::xls
