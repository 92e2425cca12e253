#pragma once

// Helpers that the parts of the sheet's editing code share (Workbook.cpp, Rows.cpp,
// Printing.cpp, FormulaPool.cpp); not part of the workbook layer's interface.  The small ones
// are inline: row insertion sorts and searches with them in its loops.

#include "documents/xls/Model.h"
#include "documents/xls/Workbook.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vodra::xls::detail {

// XlsError unless the cell, or the row, lies inside a worksheet.
inline void checkCell(int row, int col)
{
    if (row < 1 || row > MaxRows || col < 1 || col > MaxColumns)
        throw XlsError(
            QStringLiteral("The cell (row %1, column %2) lies outside a worksheet (rows 1 to 65536, "
                           "columns 1 to 256).")
                .arg(row)
                .arg(col));
}
inline void checkRow(int row)
{
    if (row < 1 || row > MaxRows)
        throw XlsError(QStringLiteral("Row %1 lies outside a worksheet (rows 1 to 65536).").arg(row));
}

// The sheet's record of that id without a slot; null when there is none.
inline Record* findRecord(SheetData& sh, quint16 id)
{
    for (Record& r : sh.records)
        if (r.id == id && r.slot == Slot::None)
            return &r;
    return nullptr;
}
inline const Record* findRecord(const SheetData& sh, quint16 id)
{
    return findRecord(const_cast<SheetData&>(sh), id);
}
// Replaces that record's data, or inserts the record where the record order puts it.
void setRecord(SheetData& sh, quint16 id, const QByteArray& data);
void removeRecord(SheetData& sh, quint16 id);

// Merged ranges are kept ordered by their last row.
inline bool mergeLess(const Range0& a, const Range0& b)
{
    return a.r2 < b.r2;
}
void insertMerge(SheetData& sh, const Range0& m);

// The workbook globals get the slot of the NAME records when they have none.
void ensureNamesSlot(WorkbookData& wb);

// The key of a formula in the pool's index: the last row its 2-D references reach.
int computeKey(const Formula& f);
inline bool keyLess(const std::vector<Formula>& pool, quint32 a, quint32 b)
{
    return pool[a].key != pool[b].key ? pool[a].key < pool[b].key : a < b;
}

NameRecord makeName(const QString& name, bool builtIn, quint8 code, int sheet, const FormulaTokens& f,
                    bool hidden);

} // namespace vodra::xls::detail
