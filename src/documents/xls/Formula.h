#pragma once

// BIFF8 formula tokens: walking, reference adjustment for row insertion and deletion,
// printing as text and parsing from text.  References are edited in place: a reference
// that loses its cells becomes the error token of the same size, so token offsets kept by
// tAttrIf/tAttrGoto/tAttrChoose stay right and unknown tokens survive untouched.

#include "documents/xls/Workbook.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vodra::xls::detail {

constexpr int LastRow = MaxRows - 1;

// A row insertion (count rows before `at`) or deletion (rows at .. at+count-1), 0-based.
struct RowShift
{
    int at = 0;
    int count = 0;
    bool insert = true;
    // False when the row is deleted (or pushed past the last row).
    bool mapRow(int& row) const;
    // False when every row of the range is deleted.  A range over all rows stays as it is.
    bool mapRange(int& first, int& last) const;
};

// Size of the token at p (left bytes available); -1 when unknown or truncated.
int tokenSize(const char* p, int left);
// True when every token of the array can be walked.
bool walkable(const QByteArray& tokens);
// Largest row designated by a 2-D reference (ptgRef/ptgArea); -1 when there is none.
int maxRow2D(const QByteArray& tokens);
bool has3D(const QByteArray& tokens);
// Adjusts 2-D references; true when something changed.
bool shift2D(QByteArray& tokens, const RowShift& shift);
// Adjusts 3-D references whose sheet-reference entry designates the shifted sheet.
bool shift3D(QByteArray& tokens, const RowShift& shift, const std::function<bool(int ixti)>& onSheet);
// For formulas whose relative parts are offsets (conditional formats, validation): only the
// absolute row parts are adjusted.
bool shiftAbsolute(QByteArray& tokens, const RowShift& shift);
// Moves relative row parts (2-D and 3-D) by dRow, as copying the formula dRow rows down.
void offsetRelative(QByteArray& tokens, int dRow);
// Turns the relative references of a shared formula into plain ones for the cell at
// row/col (0-based).
QByteArray expandShared(const QByteArray& tokens, int row, int col);

class PrintContext
{
public:
    virtual ~PrintContext() = default;
    // "Sheet1", "'My sheet'", "Sheet1:Sheet3", already quoted; nullopt when unprintable.
    virtual std::optional<QString> sheetPrefix(int ixti) const = 0;
    virtual std::optional<QString> definedName(int index) const = 0; // 1-based
    virtual std::optional<QString> externalName(int ixti, int index) const = 0;
    int hostRow = 0; // 0-based cell of the formula, for relative (shared) references
    int hostCol = 0;
};
std::optional<QString> printTokens(const QByteArray& tokens, const QByteArray& extra,
                                   const PrintContext& ctx);

class ParseContext
{
public:
    virtual ~ParseContext() = default;
    // Index of the sheet-reference entry for the sheets; -1 when a sheet does not exist.
    virtual int sheetReference(const QString& firstSheet, const QString& lastSheet) = 0;
    // 1-based index of a defined name; 0 when unknown.
    virtual int definedName(const QString& name) = 0;
};
enum class FormulaUse
{
    Cell,      // values: references used as values
    Reference, // defined names: references stay references
};
FormulaTokens parseFormulaText(const QString& text, ParseContext& ctx, FormulaUse use = FormulaUse::Cell);

// Column letters ("A", "IV") of a 0-based column.
QString columnName(int col);
QString errorText(quint8 code);
QString quoteSheetName(const QString& name);

} // namespace vodra::xls::detail
