// The formula pool of a sheet: every formula cell's tokens, indexed by the last row
// they reach.

#include "documents/xls/Workbook.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"
#include "documents/xls/SheetEdit.h"

#include <algorithm>

namespace vodra::xls::detail {

// ---------------------------------------------------------------------------------------
// Formula pool and its index.  byKey orders the live formulas by the last row their 2-D
// references reach, so a row insertion or deletion at row R touches only the formulas
// that reach R or below - the few below a data row, not the thousands of filled rows.

int tableKey(const Formula& f)
{
    if (f.anchorKind != 2 || f.tableData.size() < 8)
        return -1;
    return std::max<int>(get16(f.tableData.constData()), get16(f.tableData.constData() + 4));
}

int computeKey(const Formula& f)
{
    int k = maxRow2D(f.tokens);
    if (f.anchorKind == 1)
        k = std::max(k, maxRow2D(f.anchorTokens));
    return std::max(k, tableKey(f));
}

quint32 SheetData::addFormula(Formula f)
{
    f.alive = true;
    f.key = computeKey(f);
    f.has3d = has3D(f.tokens) || (f.anchorKind == 1 && has3D(f.anchorTokens));
    quint32 id;
    if (!freeFormulas.empty()) {
        id = freeFormulas.back();
        freeFormulas.pop_back();
        formulas[id] = std::move(f);
    } else {
        id = quint32(formulas.size());
        formulas.push_back(std::move(f));
    }
    if (formulas[id].key >= 0) {
        auto it = std::lower_bound(byKey.begin(), byKey.end(), id,
                                   [this](quint32 a, quint32 b) { return keyLess(formulas, a, b); });
        byKey.insert(it, id);
    }
    if (formulas[id].has3d)
        wb->formulas3d.insert({index, id});
    return id;
}

void SheetData::removeFormula(quint32 id)
{
    Formula& f = formulas[id];
    if (!f.alive)
        return;
    if (f.key >= 0) {
        auto it = std::lower_bound(byKey.begin(), byKey.end(), id,
                                   [this](quint32 a, quint32 b) { return keyLess(formulas, a, b); });
        if (it != byKey.end() && *it == id)
            byKey.erase(it);
    }
    if (f.has3d)
        wb->formulas3d.erase({index, id});
    f = Formula();
    freeFormulas.push_back(id);
}

void SheetData::rekey(quint32 id)
{
    Formula f = std::move(formulas[id]);
    formulas[id].alive = true;
    formulas[id].key = f.key;
    formulas[id].has3d = f.has3d;
    removeFormula(id);
    // removeFormula put id on the free list; addFormula takes it back from there.
    const quint32 again = addFormula(std::move(f));
    Q_ASSERT(again == id);
    (void)again;
}

void SheetData::clearCell(Cell& c)
{
    if (c.kind == Kind::Formula)
        removeFormula(c.index);
    c.kind = Kind::Blank;
    c.index = 0;
    c.number = 0;
    c.small = 0;
}

void SheetData::trimRows()
{
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
}

} // namespace vodra::xls::detail
