#pragma once

// In-memory model behind Workbook and Sheet.  Records the engine understands are kept as
// fields; every other record is kept as its bytes, in file order, and written back as it
// was.  "Slots" mark where the regenerated groups of records go when the file is written.

#include "documents/xls/Formula.h"
#include "documents/xls/Ole.h"
#include "documents/xls/Workbook.h"

#include <QHash>

#include <set>

#include <memory>
#include <vector>

namespace vodra::xls::detail {

// Row slots of all sheets that a workbook may hold when it is read (8 million: 122 full
// sheets); beyond that a file is refused rather than filling the memory.
constexpr qint64 MaxRowSlots = 8 << 20;

enum class Slot : quint8
{
    None,
    // workbook globals
    Fonts,
    Formats,
    Styles,    // XF records
    Sheets,    // BOUNDSHEET records
    Externals, // SUPBOOK groups and EXTERNSHEET
    Names,
    Strings, // SST and EXTSST
    // sheet records
    Index,
    HBreaks,
    VBreaks,
    Columns,
    Dimensions,
    Cells,
    Merges,
};

struct Record
{
    quint16 id = 0;
    QByteArray data;
    Slot slot = Slot::None;
};

// A string of the shared string table: text, rich-text runs and phonetic data kept as read.
struct SharedString
{
    QString text;
    QByteArray runs;     // 4 bytes per run
    QByteArray phonetic; // ExtRst bytes
    bool operator==(const SharedString&) const = default;
};

enum class Kind : quint8
{
    Blank, // no value, a style only
    Number,
    Text,
    Bool,
    Error,
    Formula,
};

struct Cell
{
    quint16 col = 0;
    quint16 xf = 15;
    Kind kind = Kind::Blank;
    quint8 small = 0;  // Bool value, Error code
    quint32 index = 0; // Text: string pool index; Formula: formula pool index
    double number = 0;
};

struct Row
{
    std::vector<Cell> cells; // ordered by column
    bool hasRecord = false;  // a ROW record (height, format, hidden) exists
    quint16 height = 0x00FF;
    quint16 flags = 0x0100;
    quint16 xfWord = 0x000F; // ixfe and the extra-space bits of the ROW record

    Cell* find(int col)
    {
        auto it =
            std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
        return it != cells.end() && it->col == col ? &*it : nullptr;
    }
    const Cell* find(int col) const { return const_cast<Row*>(this)->find(col); }
    Cell& get(int col)
    {
        auto it =
            std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
        if (it != cells.end() && it->col == col)
            return *it;
        Cell c;
        c.col = quint16(col);
        return *cells.insert(it, c);
    }
    bool empty() const { return cells.empty() && !hasRecord; }
};

// Cached result kinds of a FORMULA record.
enum class ResultKind : quint8
{
    Number,
    String,
    Bool,
    Error,
    EmptyString,
};

struct Formula
{
    QByteArray tokens;
    QByteArray extra;
    quint16 flags = 0; // FORMULA grbit without the shared-formula bit
    ResultKind result = ResultKind::Number;
    double number = 0;
    QString string;
    quint8 small = 0;
    // Member of an array formula or data table: the cell holds only ptgExp/ptgTbl, pointing
    // expRow/expCol away (0-based offsets) at the anchor cell.
    bool isExp = false;
    quint8 expToken = 0x01;
    int expRow = 0, expCol = 0;
    // The anchor of an array formula or data table carries its record.
    quint8 anchorKind = 0;              // 0 none, 1 ARRAY, 2 TABLE
    int anchorRows = 0, anchorCols = 0; // size of the array range
    quint16 anchorFlags = 0;
    QByteArray anchorTokens, anchorExtra; // ARRAY formula
    QByteArray tableData;                 // TABLE: the 10 bytes after flags? kept whole
    // Book-keeping of the sheet's formula index.
    int key = -1;
    bool has3d = false;
    bool alive = false;
};

struct ColumnInfo
{
    int first = 0, last = 0; // 0-based inclusive
    quint16 width = 2560;    // 1/256 character
    quint16 xf = 15;
    quint16 flags = 0;
    bool operator==(const ColumnInfo& o) const { return width == o.width && xf == o.xf && flags == o.flags; }
};

struct PageBreak
{
    quint16 pos = 0; // row (or column) the break comes before, 0-based
    quint16 from = 0, to = 0;
};

struct Range0 // 0-based inclusive
{
    int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
};

struct WorkbookData;

struct SheetData
{
    WorkbookData* wb = nullptr;
    int index = 0;
    QString name;
    quint8 visibility = 0;
    quint8 type = 0; // BOUNDSHEET dt: 0 worksheet, 1 macro, 2 chart, 6 module
    bool worksheet = true;
    QByteArray bof;
    std::vector<Record> records; // between BOF and EOF, in file order, with slots
    std::vector<Record> raw;     // whole substream of sheets that are not worksheets
    std::vector<Row> rows;
    std::vector<Formula> formulas;
    std::vector<quint32> freeFormulas;
    std::vector<quint32> byKey; // formula ids ordered by key (largest row referenced)
    std::vector<Range0> merges;
    std::vector<PageBreak> hbreaks, vbreaks;
    std::vector<ColumnInfo> columns;
    bool dirty = false;                       // edited since load: formulas must be recalculated on open
    std::vector<std::pair<int, int>> anchors; // cells (row, col) anchoring array formulas and data tables
    int maxCol = -2;                          // last column in use, -2 when it must be recomputed

    Row* row(int r) { return r < int(rows.size()) ? &rows[r] : nullptr; }
    const Row* row(int r) const { return r < int(rows.size()) ? &rows[r] : nullptr; }
    Row& rowForWrite(int r)
    {
        if (r >= int(rows.size()))
            rows.resize(r + 1);
        return rows[r];
    }
    const Cell* cell(int r, int c) const
    {
        const Row* rw = row(r);
        return rw ? rw->find(c) : nullptr;
    }

    quint32 addFormula(Formula f);
    void removeFormula(quint32 id);
    void rekey(quint32 id);
    void clearCell(Cell& c); // releases the formula of the cell
    void trimRows();
};

struct XtiEntry
{
    quint16 supbook = 0;
    qint16 first = 0, last = 0;
};

struct SupBook
{
    std::vector<Record> records; // SUPBOOK and its EXTERNNAME/XCT/CRN/CONTINUE records
    bool internal = false;
    bool addin = false;
    QStringList externNames;
    QString fileName;
    QStringList sheetNames;
};

struct NameRecord
{
    QByteArray data;    // the whole NAME record body
    int tokensAt = 0;   // offset of the formula tokens in data
    int tokensSize = 0; // cce
    QString name;       // for built-in names the English name
    bool builtIn = false;
    quint8 builtInCode = 0;
    int sheet = -1; // itab - 1
    QByteArray tokens() const { return data.mid(tokensAt, tokensSize); }
};

struct WorkbookData
{
    std::vector<Record> globals; // with slots
    QByteArray bof;
    std::vector<QByteArray> fonts;                // FONT bodies, in file order (index 4 skipped when used)
    std::vector<std::pair<int, QString>> formats; // FORMAT index and code
    std::vector<QByteArray> xfs;                  // XF bodies
    std::vector<std::unique_ptr<Sheet>> sheets;
    std::vector<SupBook> supbooks;
    std::vector<XtiEntry> xti;
    bool hadExternSheet = false;
    std::vector<NameRecord> names;
    std::vector<SharedString> strings;
    QHash<QString, quint32> plainStrings; // text -> pool index, for strings without runs
    bool date1904 = false;
    int current = 0;
    std::set<std::pair<int, quint32>> formulas3d; // (sheet, formula id) holding 3-D references
    qint64 rowSlots = 0;                          // row slots of all sheets, counted while reading
    bool chartsScanned = false;                   // whether hasCharts was computed
    bool hasCharts = false;                       // some sheet holds chart series (BRAI)
    OleFile container;

    SheetData& sheetData(int i);
    quint32 internString(const QString& text);
    quint32 addString(SharedString s);
    int internalSupbook(bool create);
    int xtiFor(int firstSheet, int lastSheet, bool create);
    // Sheet index range designated by an EXTERNSHEET entry of this workbook; false for
    // external workbooks and damaged entries.
    bool xtiSheets(int ixti, int& first, int& last) const;
    void applyShiftToOthers(int sheet, const RowShift& shift);
    std::unique_ptr<Sheet> makeSheet(std::unique_ptr<SheetData> data);
};

// Puts a sheet record or slot where the format's record order places it.
void insertSheetRecord(std::vector<Record>& recs, Record rec);

// Reading and writing (Reader.cpp, Writer.cpp).
void readWorkbook(WorkbookData& wb, const QByteArray& file);
QByteArray writeWorkbook(const WorkbookData& wb);
void initNewWorkbook(WorkbookData& wb);
void initNewSheet(SheetData& sh, bool first);
void initSheetSlots(SheetData& sh);

// Positioned records kept as bytes (Positioned.cpp): notes, drawing anchors, hyperlinks,
// conditional formats, data validation, embedded chart ranges.
void shiftPositioned(SheetData& sh, const RowShift& shift);
// After an insertion: the source block (rows at their place after the shift) was copied to
// atRow .. atRow + copies * blockRows - 1.
void copyPositioned(SheetData& sh, int firstSourceRow, int blockRows, int atRow, int copies);
FormulaTokens parseCellFormula(WorkbookData& wb, const QString& formula, int hostSheet);

// Parsing helpers shared by reader and API.
Font decodeFont(const QByteArray& body);
QByteArray encodeFont(const Font& f);
CellStyle decodeStyle(const QByteArray& body);
QByteArray encodeStyle(const CellStyle& s);
QString builtinFormat(int index); // empty when the index is not built in
QString builtinNameText(quint8 code);

} // namespace vodra::xls::detail
