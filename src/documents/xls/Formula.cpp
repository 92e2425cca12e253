#include "documents/xls/Formula.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/FormulaParts.h"

#include <QLocale>

#include <cmath>
#include <memory>
#include <vector>

namespace vodra::xls::detail {

// ---------------------------------------------------------------------------------------
// Row mapping

bool RowShift::mapRow(int& row) const
{
    if (insert) {
        if (row >= at)
            row += count;
        return row <= LastRow;
    }
    if (row >= at + count) {
        row -= count;
        return true;
    }
    return row < at;
}

bool RowShift::mapRange(int& first, int& last) const
{
    if (first == 0 && last == LastRow)
        return true;
    if (insert) {
        if (first >= at)
            first += count;
        if (last >= at)
            last += count;
        if (first > LastRow)
            return false;
        if (last > LastRow)
            last = LastRow;
        return true;
    }
    const int end = at + count; // first row after the deleted ones
    if (last < at)
        return true;
    if (first >= end) {
        first -= count;
        last -= count;
        return true;
    }
    if (first >= at && last < end)
        return false;
    if (first >= at)
        first = at;
    last = last >= end ? last - count : at - 1;
    return true;
}

// ---------------------------------------------------------------------------------------
// Walking

int tokenSize(const char* p, int left)
{
    if (left < 1)
        return -1;
    const quint8 ptg = quint8(p[0]);
    int size = -1;
    if (ptg >= 0x80) {
        size = -1;
    } else if (ptg >= 0x20) {
        switch (baseOf(ptg)) {
        case bArray:
            size = 8;
            break;
        case bFunc:
            size = 3;
            break;
        case bFuncVar:
            size = 4;
            break;
        case bName:
            size = 5;
            break;
        case bRef:
            size = 5;
            break;
        case bArea:
            size = 9;
            break;
        case bMemArea:
            size = 7;
            break;
        case bMemErr:
            size = 7;
            break;
        case bMemNoMem:
            size = 7;
            break;
        case bMemFunc:
            size = 3;
            break;
        case bRefErr:
            size = 5;
            break;
        case bAreaErr:
            size = 9;
            break;
        case bRefN:
            size = 5;
            break;
        case bAreaN:
            size = 9;
            break;
        case bNameX:
            size = 7;
            break;
        case bRef3d:
            size = 7;
            break;
        case bArea3d:
            size = 11;
            break;
        case bRefErr3d:
            size = 7;
            break;
        case bAreaErr3d:
            size = 11;
            break;
        default:
            size = -1;
            break;
        }
    } else {
        switch (ptg) {
        case ptgExp:
        case ptgTbl:
            size = 5;
            break;
        case ptgStr:
            if (left < 3)
                return -1;
            size = 3 + quint8(p[1]) * ((quint8(p[2]) & 1) ? 2 : 1);
            break;
        case ptgAttr:
            if (left < 4)
                return -1;
            if (quint8(p[1]) & 0x04)
                size = 4 + 2 * (get16(p + 2) + 1);
            else
                size = 4;
            break;
        case ptgErr:
        case ptgBool:
            size = 2;
            break;
        case ptgInt:
            size = 3;
            break;
        case ptgNum:
            size = 9;
            break;
        default:
            if (ptg >= ptgAdd && ptg <= ptgMissArg)
                size = 1;
            break;
        }
    }
    return size > left ? -1 : size;
}

bool walkable(const QByteArray& tokens)
{
    return forEachToken(tokens, [](int, quint8) {});
}

int maxRow2D(const QByteArray& t)
{
    int best = -1;
    forEachToken(t, [&](int off, quint8 ptg) {
        if (!isOperand(ptg))
            return;
        if (baseOf(ptg) == bRef)
            best = std::max(best, rowAt(t, off + 1));
        else if (baseOf(ptg) == bArea)
            best = std::max(best, std::max(rowAt(t, off + 1), rowAt(t, off + 3)));
    });
    return best;
}

bool has3D(const QByteArray& t)
{
    bool found = false;
    forEachToken(t, [&](int, quint8 ptg) {
        if (isOperand(ptg) && (baseOf(ptg) == bRef3d || baseOf(ptg) == bArea3d))
            found = true;
    });
    return found;
}

namespace {

// Shifts the reference at off (base bRef/bArea/bRef3d/bArea3d, rows at rowOff); onlyAbsolute
// leaves relative parts alone.  Returns true when changed.
bool shiftOne(QByteArray& t, int off, quint8 ptg, int rowOff, bool area, quint8 errBase, const RowShift& s,
              bool onlyAbsolute)
{
    if (!area) {
        const int colOff = rowOff + 2;
        if (onlyAbsolute && rowRelative(t, colOff))
            return false;
        int r = rowAt(t, rowOff);
        const int before = r;
        if (!s.mapRow(r)) {
            t[off] = char((ptg & 0x60) | errBase);
            return true;
        }
        if (r != before)
            setRowAt(t, rowOff, r);
        return r != before;
    }
    const int colFirstOff = rowOff + 4, colLastOff = rowOff + 6;
    int first = rowAt(t, rowOff), last = rowAt(t, rowOff + 2);
    const int f0 = first, l0 = last;
    if (onlyAbsolute) {
        const bool relFirst = rowRelative(t, colFirstOff), relLast = rowRelative(t, colLastOff);
        if (relFirst && relLast)
            return false;
        if (relFirst || relLast) {
            int& r = relFirst ? last : first;
            if (!s.mapRow(r)) {
                t[off] = char((ptg & 0x60) | errBase);
                return true;
            }
            setRowAt(t, rowOff, first);
            setRowAt(t, rowOff + 2, last);
            return first != f0 || last != l0;
        }
    }
    if (first > last) {
        // Stored upside down by some writers: map the corners one by one.
        bool ok = s.mapRow(first) && s.mapRow(last);
        if (!ok) {
            t[off] = char((ptg & 0x60) | errBase);
            return true;
        }
    } else if (!s.mapRange(first, last)) {
        t[off] = char((ptg & 0x60) | errBase);
        return true;
    }
    setRowAt(t, rowOff, first);
    setRowAt(t, rowOff + 2, last);
    return first != f0 || last != l0;
}

} // namespace

bool shift2D(QByteArray& t, const RowShift& s)
{
    bool changed = false;
    forEachToken(t, [&](int off, quint8 ptg) {
        if (!isOperand(ptg))
            return;
        if (baseOf(ptg) == bRef)
            changed |= shiftOne(t, off, ptg, off + 1, false, bRefErr, s, false);
        else if (baseOf(ptg) == bArea)
            changed |= shiftOne(t, off, ptg, off + 1, true, bAreaErr, s, false);
    });
    return changed;
}

bool shift3D(QByteArray& t, const RowShift& s, const std::function<bool(int)>& onSheet)
{
    bool changed = false;
    forEachToken(t, [&](int off, quint8 ptg) {
        if (!isOperand(ptg))
            return;
        const quint8 b = baseOf(ptg);
        if (b != bRef3d && b != bArea3d)
            return;
        if (!onSheet(get16(t.constData() + off + 1)))
            return;
        if (b == bRef3d)
            changed |= shiftOne(t, off, ptg, off + 3, false, bRefErr3d, s, false);
        else
            changed |= shiftOne(t, off, ptg, off + 3, true, bAreaErr3d, s, false);
    });
    return changed;
}

bool shiftAbsolute(QByteArray& t, const RowShift& s)
{
    bool changed = false;
    forEachToken(t, [&](int off, quint8 ptg) {
        if (!isOperand(ptg))
            return;
        const quint8 b = baseOf(ptg);
        if (b == bRef || b == bRefN)
            changed |= shiftOne(t, off, ptg, off + 1, false, bRefErr, s, true);
        else if (b == bArea || b == bAreaN)
            changed |= shiftOne(t, off, ptg, off + 1, true, bAreaErr, s, true);
    });
    return changed;
}

void offsetRelative(QByteArray& t, int dRow)
{
    if (dRow == 0)
        return;
    forEachToken(t, [&](int off, quint8 ptg) {
        if (!isOperand(ptg))
            return;
        const quint8 b = baseOf(ptg);
        int rowOff;
        bool area;
        quint8 err;
        if (b == bRef || b == bArea) {
            rowOff = off + 1;
            area = b == bArea;
            err = area ? bAreaErr : bRefErr;
        } else if (b == bRef3d || b == bArea3d) {
            rowOff = off + 3;
            area = b == bArea3d;
            err = area ? bAreaErr3d : bRefErr3d;
        } else {
            return;
        }
        const int parts = area ? 2 : 1;
        const int colBase = rowOff + 2 * parts;
        for (int i = 0; i < parts; ++i) {
            if (!rowRelative(t, colBase + 2 * i))
                continue;
            const int r = rowAt(t, rowOff + 2 * i) + dRow;
            if (r < 0 || r > LastRow) {
                t[off] = char((ptg & 0x60) | err);
                return;
            }
            setRowAt(t, rowOff + 2 * i, r);
        }
    });
}

QByteArray expandShared(const QByteArray& tokens, int row, int col)
{
    QByteArray t = tokens;
    forEachToken(t, [&](int off, quint8 ptg) {
        if (!isOperand(ptg))
            return;
        const quint8 b = baseOf(ptg);
        if (b != bRefN && b != bAreaN)
            return;
        const int parts = b == bAreaN ? 2 : 1;
        const int rowOff = off + 1, colOff = off + 1 + 2 * parts;
        for (int i = 0; i < parts; ++i) {
            const quint16 cf = get16(t.constData() + colOff + 2 * i);
            if (cf & 0x8000) {
                const int r = (row + qint16(get16(t.constData() + rowOff + 2 * i))) & 0xFFFF;
                setRowAt(t, rowOff + 2 * i, r);
            }
            if (cf & 0x4000) {
                const int c = (col + qint8(cf & 0xFF)) & 0xFF;
                put16(t.data() + colOff + 2 * i, quint16((cf & 0xC000) | c));
            }
        }
        t[off] = char((ptg & 0x60) | (b == bRefN ? bRef : bArea));
    });
    return t;
}

} // namespace vodra::xls::detail
