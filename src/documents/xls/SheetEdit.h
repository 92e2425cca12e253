#pragma once

// Helpers that the parts of the sheet's editing code share (Workbook.cpp, Rows.cpp,
// Printing.cpp, FormulaPool.cpp); not part of the workbook layer's interface.

#include "documents/xls/Model.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vodra::xls::detail {

// XlsError unless the cell, or the row, lies inside a worksheet.
void checkCell(int row, int col);
void checkRow(int row);

// The sheet's record of that id without a slot; null when there is none.
Record* findRecord(SheetData& sh, quint16 id);
const Record* findRecord(const SheetData& sh, quint16 id);
// Replaces that record's data, or inserts the record where the record order puts it.
void setRecord(SheetData& sh, quint16 id, const QByteArray& data);
void removeRecord(SheetData& sh, quint16 id);

// Merged ranges are kept ordered by their last row.
bool mergeLess(const Range0& a, const Range0& b);
void insertMerge(SheetData& sh, const Range0& m);

// The workbook globals get the slot of the NAME records when they have none.
void ensureNamesSlot(WorkbookData& wb);

// The key of a formula in the pool's index: the last row its 2-D references reach.
int computeKey(const Formula& f);
bool keyLess(const std::vector<Formula>& pool, quint32 a, quint32 b);

NameRecord makeName(const QString& name, bool builtIn, quint8 code, int sheet, const FormulaTokens& f,
                    bool hidden);

} // namespace vodra::xls::detail
