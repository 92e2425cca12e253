#pragma once

// Excel 97-2003 workbooks (.xls, BIFF8 records inside an OLE2 compound file), read, edited
// and written by our own code; the compound-file container goes through libgsf.
//
// What callers can rely on (the template filler, the new-workbook writer and the template
// compiler are built on this header):
//   * Rows and columns count from 1, as the user of a spreadsheet counts them; row 1 is the
//     first row, column 1 is column A.  Sheet indexes count from 0 like any C++ container.
//   * Every class, function and field declared here is stable.  Behaviour documented in a
//     comment is part of the contract; anything not declared here (the record layer in
//     the .cpp files) may change.
//   * Every failure (a file that is not a workbook, a damaged or encrypted one, a formula
//     that cannot be parsed, an operation that would leave the BIFF8 limits) raises
//     XlsError with a message that can be shown to the operator as it is.  A failed edit
//     leaves the workbook as it was before the call.
//   * A workbook keeps what it does not understand: records without a cell position are
//     written back unchanged, formula tokens that cannot be printed as text are kept as
//     they were read.  The records that carry a cell position are moved with their rows
//     or dropped deliberately; the list is in Workbook.cpp next to the code that does it.
//   * Formula results are not computed here: a workbook that was edited is saved with the
//     "recalculate on open" mark, so the spreadsheet program computes totals when it
//     opens the file.  cellValue() of a formula gives the result stored in the file.
//
// Limits of the format that the API enforces: 65536 rows, 256 columns, 1026 horizontal
// page breaks per sheet, 4000 cell styles, texts of at most 32767 characters.

#include "base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vodra::xls {

// Failure of the workbook layer; message() is a sentence fit for the operator.
class XlsError : public Error
{
public:
    using Error::Error;
};

constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;
constexpr int MaxPageBreaks = 1026;

// Kind of a cell as stored.  Empty means no value (the cell may still carry a style).
enum class CellType
{
    Empty,
    Number,
    Text,
    Bool,
    Error,
    Formula,
};

// BIFF error codes, as stored in error cells and formula results.
enum class CellError : quint8
{
    Null = 0x00,  // #NULL!
    Div0 = 0x07,  // #DIV/0!
    Value = 0x0F, // #VALUE!
    Ref = 0x17,   // #REF!
    Name = 0x1D,  // #NAME?
    Num = 0x24,   // #NUM!
    NA = 0x2A,    // #N/A
};

// A value: the content of a value cell or the stored result of a formula cell.  type is
// never Formula here.
struct CellValue
{
    CellType type = CellType::Empty;
    double number = 0;               // Number
    QString text;                    // Text
    bool boolean = false;            // Bool
    CellError error = CellError::NA; // Error
};

// Inclusive block of cells, 1-based.
struct CellRange
{
    int firstRow = 1;
    int lastRow = 1;
    int firstColumn = 1;
    int lastColumn = 1;
    bool operator==(const CellRange&) const = default;
};

// Palette colour indexes of the format (8 = black, 9 = white, 10 = red, ...).
constexpr int ColorAutomaticFont = 0x7FFF; // font colour "automatic"
constexpr int ColorAutomatic = 64;         // border and pattern foreground "automatic"
constexpr int ColorAutomaticBack = 65;     // pattern background "automatic"

enum class Underline : quint8
{
    None = 0x00,
    Single = 0x01,
    Double = 0x02,
    SingleAccounting = 0x21,
    DoubleAccounting = 0x22,
};

// A font of the workbook's font table.
struct Font
{
    QString name = QStringLiteral("Arial");
    int heightTwips = 200; // 1/20 of a point: 200 is 10 pt
    bool bold = false;
    bool italic = false;
    bool strikeout = false;
    Underline underline = Underline::None;
    int color = ColorAutomaticFont;
    int family = 0;  // 0 none, 1 roman, 2 swiss, 3 modern, 4 script, 5 decorative
    int charset = 0; // Windows character set hint, 0 = ANSI, 238 = Central European
    bool operator==(const Font&) const = default;
};

enum class HAlign : quint8
{
    General = 0,
    Left = 1,
    Center = 2,
    Right = 3,
    Fill = 4,
    Justify = 5,
    CenterAcrossSelection = 6,
    Distributed = 7,
};

enum class VAlign : quint8
{
    Top = 0,
    Center = 1,
    Bottom = 2,
    Justify = 3,
    Distributed = 4,
};

enum class BorderStyle : quint8
{
    None = 0,
    Thin = 1,
    Medium = 2,
    Dashed = 3,
    Dotted = 4,
    Thick = 5,
    Double = 6,
    Hair = 7,
};

struct Border
{
    BorderStyle style = BorderStyle::None;
    int color = ColorAutomatic;
    bool operator==(const Border&) const = default;
};

// A cell style (an XF record of the workbook).  Cells refer to styles by index.
struct CellStyle
{
    int font = 0;         // index returned by Workbook::addFont (0 = the default font)
    int numberFormat = 0; // index returned by Workbook::addNumberFormat (0 = General)
    HAlign horizontal = HAlign::General;
    VAlign vertical = VAlign::Bottom;
    bool wrapText = false;
    bool shrinkToFit = false;
    int indent = 0;   // 0..15
    int rotation = 0; // 0..90 up, 91..180 down (90 + degrees), 255 vertical text
    Border left = {};
    Border right = {};
    Border top = {};
    Border bottom = {};
    int fillPattern = 0; // 0 none, 1 solid, 2.. patterns
    int fillForeground = ColorAutomatic;
    int fillBackground = ColorAutomaticBack;
    bool locked = true;
    bool formulaHidden = false;
    bool operator==(const CellStyle&) const = default;
};

// Printing settings of a sheet.  Margins are in inches, as the format stores them.
struct PageSetup
{
    bool landscape = false;
    int paperSize = 9; // 9 = A4, 1 = Letter, 8 = A3, 11 = A5
    int scale = 100;   // percent, 10..400; ignored when fitToPages
    bool fitToPages = false;
    int fitWidth = 1;  // pages across (0 = as many as needed)
    int fitHeight = 1; // pages down (0 = as many as needed)
    double leftMargin = 0.75;
    double rightMargin = 0.75;
    double topMargin = 1.0;
    double bottomMargin = 1.0;
    double headerMargin = 0.5;
    double footerMargin = 0.5;
    bool centerHorizontally = false;
    bool centerVertically = false;
    bool printGridlines = false;
    QString header; // header and footer in the format's "&L&C&R" code language
    QString footer;
    bool operator==(const PageSetup&) const = default;
};

// A defined name.  sheet is the index of the sheet the name is local to, -1 for a name of
// the whole workbook; formula is the text without "=", empty when it cannot be printed.
// Built-in names keep their English names ("Print_Area", "Print_Titles", ...).
struct DefinedName
{
    QString name;
    int sheet = -1;
    QString formula;
    bool hidden = false;
    bool builtIn = false;
};

// A formula as BIFF8 stores it: the token array (rgce) and the data of array constants
// that follows it (rgcb).
struct FormulaTokens
{
    QByteArray tokens;
    QByteArray extra;
    bool operator==(const FormulaTokens&) const = default;
};

class Workbook;
namespace detail {
struct WorkbookData;
struct SheetData;
} // namespace detail

// One sheet of a workbook, owned by it: a reference stays valid as long as the workbook.
// Chart and macro sheets are kept as they were read: they read as empty and refuse edits.
class Sheet
{
public:
    ~Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    int index() const;
    QString name() const;
    // Renames the sheet; refuses an empty name, more than 31 characters, one of : \ / ? * [ ]
    // and a name that another sheet already has (letter case ignored).
    void setName(const QString& name);
    bool isWorksheet() const;
    bool isHidden() const;

    // --- cells ----------------------------------------------------------------------------
    // Last row and last column that hold a cell (a value, a formula or a styled empty
    // cell), 0 when the sheet has none.
    int rowCount() const;
    int columnCount() const;

    CellType cellType(int row, int col) const;
    // The cell as the user reads it: texts as they are; numbers without exponent and
    // without trailing zeros (3, 2.5, 0.1, -1234.56; the shortest decimal that reads back
    // as the same double; exponent form only below 1e-5 or from 1e15 on); TRUE / FALSE;
    // "#DIV/0!" and the other error texts; a formula gives its stored result.  Empty cells
    // and cells outside the sheet give an empty text.
    QString cellText(int row, int col) const;
    // The value, for a formula its stored result.
    CellValue cellValue(int row, int col) const;
    // The formula of a formula cell as text with a leading "=" (for example
    // "=SUM(B2:B5)*2"), empty for other cells and for formulas holding tokens that cannot
    // be printed (those stay in the file unchanged).
    QString cellFormula(int row, int col) const;
    // The raw tokens of a formula cell (references are absolute rows and columns, shared
    // formulas already expanded); empty tokens for other cells.
    FormulaTokens cellFormulaTokens(int row, int col) const;

    // Writing a value keeps the cell's style.  setText("") writes an empty text cell;
    // setEmpty removes the value (and the formula) and keeps the style.
    void setText(int row, int col, const QString& text);
    void setNumber(int row, int col, double value);
    void setInteger(int row, int col, qint64 value);
    void setBool(int row, int col, bool value);
    void setError(int row, int col, CellError error);
    void setEmpty(int row, int col);
    // Parses the text ("=" optional) and stores the formula; its stored result is empty
    // until the spreadsheet program computes it.  Throws XlsError on a syntax error, an
    // unknown function or sheet.  Names of the workbook may be used.
    void setFormula(int row, int col, const QString& formula);
    // Stores tokens as they are (for example taken from cellFormulaTokens of another cell).
    void setFormulaTokens(int row, int col, const FormulaTokens& tokens);

    // Style (index of Workbook::style) of a cell; 15, the default cell style, for cells
    // that do not exist.
    int cellStyle(int row, int col) const;
    void setCellStyle(int row, int col, int style);
    void setRangeStyle(const CellRange& range, int style);
    void copyCellStyle(int fromRow, int fromCol, int toRow, int toCol);

    // --- rows -----------------------------------------------------------------------------
    // Inserts `copies` copies of the block of `blockRows` rows that starts at
    // `firstSourceRow`, at row `atRow`: the rows from atRow down move down by
    // copies * blockRows, then each copy receives the source rows' cells, styles, row
    // heights and the merged cells lying wholly inside the block.
    //   * Every reference on the sheet - and every 3-D reference and defined name pointing
    //     at this sheet from anywhere in the workbook - follows the rows it designates: a
    //     reference at or below atRow moves down; a range whose first row is above atRow
    //     and whose last row is at or below it grows, so a total
    //     "=SUM(B4:B5)" above a data row 5 becomes "=SUM(B4:B6)" when a copy goes in at 5.
    //   * In the copies, relative references keep their distance from their cell (the
    //     source block is copied from its new place after the shift); absolute references
    //     stay.  A relative reference that would leave the sheet becomes #REF!.
    //   * Merged ranges, page breaks, the print area and titles, hyperlinks, notes,
    //     conditional formats and data validation move with their rows the same way.
    //     Conditional formats and validation lying inside the block extend to the copies;
    //     notes, pictures and charts are not copied.
    // The source block may lie anywhere (above, below, or at atRow).  Cost: proportional
    // to the rows below atRow and the formulas referring to them, so inserting one copy
    // per record just above the pattern row stays fast for tens of thousands of rows.
    // Throws XlsError when rows would pass row 65536, or when atRow falls inside an array
    // formula or data table (the format cannot split those).
    void insertRowCopies(int firstSourceRow, int blockRows, int atRow, int copies);
    // The same for a one-row block.
    void insertRowCopies(int sourceRow, int atRow, int copies)
    {
        insertRowCopies(sourceRow, 1, atRow, copies);
    }
    // Inserts empty rows at atRow with the same reference rules.
    void insertRows(int atRow, int count);
    // Deletes `count` rows from `firstRow` on; the rows below move up.  A range that loses
    // some of its rows shrinks; a reference whose cells are all deleted becomes #REF!.
    // Merged ranges, page breaks and the other positioned items shrink or go with their
    // rows.  Throws XlsError when the deletion would cut an array formula or data table.
    void deleteRows(int firstRow, int count);

    // Row height in points; the sheet's default height for rows that set none.
    double rowHeight(int row) const;
    void setRowHeight(int row, double points);
    bool isRowHidden(int row) const;
    void setRowHidden(int row, bool hidden);

    // --- columns --------------------------------------------------------------------------
    // Width in characters of the default font's digit "0" (the unit the spreadsheet
    // program shows), the sheet's default width for columns that set none.
    double columnWidth(int col) const;
    void setColumnWidth(int col, double characters);
    void setColumnsWidth(int firstCol, int lastCol, double characters);
    bool isColumnHidden(int col) const;
    void setColumnHidden(int col, bool hidden);
    // Style of empty cells in the column (index of Workbook::style).
    void setColumnStyle(int col, int style);

    // --- merged cells ---------------------------------------------------------------------
    QList<CellRange> mergedRanges() const;
    // Merges a block of at least two cells; throws XlsError when it overlaps another one.
    void mergeCells(const CellRange& range);
    // Removes the merged range that contains the cell; false when there is none.
    bool unmergeCells(int row, int col);

    // --- page breaks ----------------------------------------------------------------------
    // A horizontal page break before `beforeRow` (2..65536).  False when the break is
    // already there or the sheet already holds the 1026 breaks the format allows.
    bool insertPageBreak(int beforeRow);
    bool removePageBreak(int beforeRow);
    QList<int> pageBreaks() const; // rows, ascending
    bool insertColumnPageBreak(int beforeCol);
    QList<int> columnPageBreaks() const;

    // --- printing -------------------------------------------------------------------------
    PageSetup pageSetup() const;
    void setPageSetup(const PageSetup& setup);
    std::optional<CellRange> printArea() const;
    void setPrintArea(const CellRange& range);
    void clearPrintArea();
    // Rows repeated at the top of every printed page (1-based, inclusive).
    std::optional<std::pair<int, int>> printTitleRows() const;
    void setPrintTitleRows(int firstRow, int lastRow);
    void clearPrintTitles();

    // --- view -----------------------------------------------------------------------------
    // Freezes the rows above `row` and the columns left of `col` (1, 1 = no freeze).
    void freezePanes(int row, int col);
    bool showGridlines() const;
    void setShowGridlines(bool show);

private:
    friend class Workbook;
    friend struct detail::WorkbookData;
    explicit Sheet(std::unique_ptr<detail::SheetData> data);
    std::unique_ptr<detail::SheetData> d;
};

// A whole workbook in memory.  Not copyable; movable.
class Workbook
{
public:
    // A new workbook without sheets, with the default styles (Arial 10 as font 0 and the
    // cell style 15 of the format).  Add sheets with addSheet before saving.
    Workbook();
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Reads a workbook.  Throws XlsError naming the problem: missing or unreadable file,
    // not a compound file, no workbook stream, the older Excel 5.0/95 format, encrypted
    // (password-protected) workbook, damaged records.
    static Workbook load(const QString& path);
    static Workbook loadFromMemory(const QByteArray& bytes);
    // Writes the workbook; the file is replaced only once it has been written completely.
    void save(const QString& path) const;
    QByteArray saveToMemory() const;

    // --- sheets ---------------------------------------------------------------------------
    int sheetCount() const;
    Sheet& sheet(int index);
    const Sheet& sheet(int index) const;
    // Letter case ignored; nullptr when there is no such sheet.
    Sheet* sheetByName(const QString& name);
    // Appends an empty worksheet (name rules as Sheet::setName).
    Sheet& addSheet(const QString& name);
    // The sheet that is selected when the file is opened; operations of the template
    // fillers act on it.  Loading takes the one the file marks as active.
    int currentSheetIndex() const;
    void setCurrentSheet(int index);
    Sheet& currentSheet();

    // --- styles ---------------------------------------------------------------------------
    // Fonts, number formats and cell styles are added, never removed, so indexes stay
    // valid.  The add functions return the index of an equal entry when there is one.
    int fontCount() const; // one past the highest index; index 4 does not exist (a rule of the format)
    Font font(int index) const;
    int addFont(const Font& font);
    // Number format code in the format's language ("0.00", "dd.mm.yyyy", "#,##0.00");
    // built-in codes give their built-in index (2 for "0.00", 14 for "m/d/yy", ...).
    int addNumberFormat(const QString& code);
    QString numberFormat(int index) const;
    int styleCount() const;
    CellStyle style(int index) const;
    int addStyle(const CellStyle& style);
    // True when the workbook counts dates from 1904 instead of 1900.
    bool dates1904() const;

    // --- names and formulas ---------------------------------------------------------------
    QList<DefinedName> definedNames() const;
    // Adds or replaces a name (formula without "=", for example "Sheet1!$A$1:$B$4").
    void setDefinedName(const QString& name, const QString& formula, int localSheet = -1);
    // Converts between formula text and tokens.  hostSheet/hostRow/hostCol is the cell the
    // formula belongs to (1-based row and column); it matters only for sheet-less
    // references, which point into hostSheet.  parseFormula throws XlsError on bad text and
    // may add entries to the workbook's sheet-reference table; printFormula returns an
    // empty text when a token cannot be printed.
    FormulaTokens parseFormula(const QString& formula, int hostSheet = 0);
    QString printFormula(const FormulaTokens& tokens, int hostSheet = 0, int hostRow = 1,
                         int hostCol = 1) const;

private:
    friend class Sheet;
    std::unique_ptr<detail::WorkbookData> d;
};

} // namespace vodra::xls
