#include "documents/xls/Formula.h"

#include "documents/xls/Bytes.h"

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

namespace {

enum Ptg : quint8
{
    ptgExp = 0x01,
    ptgTbl = 0x02,
    ptgAdd = 0x03,
    ptgSub = 0x04,
    ptgMul = 0x05,
    ptgDiv = 0x06,
    ptgPower = 0x07,
    ptgConcat = 0x08,
    ptgLT = 0x09,
    ptgLE = 0x0A,
    ptgEQ = 0x0B,
    ptgGE = 0x0C,
    ptgGT = 0x0D,
    ptgNE = 0x0E,
    ptgIsect = 0x0F,
    ptgUnion = 0x10,
    ptgRange = 0x11,
    ptgUplus = 0x12,
    ptgUminus = 0x13,
    ptgPercent = 0x14,
    ptgParen = 0x15,
    ptgMissArg = 0x16,
    ptgStr = 0x17,
    ptgAttr = 0x19,
    ptgErr = 0x1C,
    ptgBool = 0x1D,
    ptgInt = 0x1E,
    ptgNum = 0x1F,
    // operand bases (ORed with class 0x20 reference, 0x40 value, 0x60 array)
    bArray = 0x00,
    bFunc = 0x01,
    bFuncVar = 0x02,
    bName = 0x03,
    bRef = 0x04,
    bArea = 0x05,
    bMemArea = 0x06,
    bMemErr = 0x07,
    bMemNoMem = 0x08,
    bMemFunc = 0x09,
    bRefErr = 0x0A,
    bAreaErr = 0x0B,
    bRefN = 0x0C,
    bAreaN = 0x0D,
    bNameX = 0x19,
    bRef3d = 0x1A,
    bArea3d = 0x1B,
    bRefErr3d = 0x1C,
    bAreaErr3d = 0x1D,
};

constexpr quint8 ClassRef = 0x20, ClassValue = 0x40, ClassArray = 0x60;

inline bool isOperand(quint8 ptg)
{
    return ptg >= 0x20 && ptg < 0x80;
}
inline quint8 baseOf(quint8 ptg)
{
    return ptg & 0x1F;
}

// Calls fn(offset, ptg) for each token; false when a token cannot be sized.
template <typename Fn> bool forEachToken(const QByteArray& t, Fn&& fn)
{
    int pos = 0;
    const int n = int(t.size());
    while (pos < n) {
        const int size = tokenSize(t.constData() + pos, n - pos);
        if (size <= 0)
            return false;
        fn(pos, quint8(t[pos]));
        pos += size;
    }
    return true;
}

inline int rowAt(const QByteArray& t, int off)
{
    return get16(t.constData() + off);
}
inline void setRowAt(QByteArray& t, int off, int row)
{
    put16(t.data() + off, quint16(row));
}
inline bool rowRelative(const QByteArray& t, int colOff)
{
    return get16(t.constData() + colOff) & 0x8000;
}

} // namespace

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

// ---------------------------------------------------------------------------------------
// Function table

namespace {

struct FunctionInfo
{
    int index;
    const char* name;
    int minArgs;
    int maxArgs;
    char result;        // 'V' value, 'R' reference
    const char* params; // class of each parameter, the last one repeats
    bool isVolatile;
};

const FunctionInfo kFunctions[] = {
    {0, "COUNT", 0, 30, 'V', "R", false},        {1, "IF", 2, 3, 'R', "VRR", false},
    {2, "ISNA", 1, 1, 'V', "V", false},          {3, "ISERROR", 1, 1, 'V', "V", false},
    {4, "SUM", 0, 30, 'V', "R", false},          {5, "AVERAGE", 1, 30, 'V', "R", false},
    {6, "MIN", 1, 30, 'V', "R", false},          {7, "MAX", 1, 30, 'V', "R", false},
    {8, "ROW", 0, 1, 'V', "R", false},           {9, "COLUMN", 0, 1, 'V', "R", false},
    {10, "NA", 0, 0, 'V', "V", false},           {11, "NPV", 2, 30, 'V', "VR", false},
    {12, "STDEV", 1, 30, 'V', "R", false},       {13, "DOLLAR", 1, 2, 'V', "V", false},
    {14, "FIXED", 1, 3, 'V', "V", false},        {15, "SIN", 1, 1, 'V', "V", false},
    {16, "COS", 1, 1, 'V', "V", false},          {17, "TAN", 1, 1, 'V', "V", false},
    {18, "ATAN", 1, 1, 'V', "V", false},         {19, "PI", 0, 0, 'V', "V", false},
    {20, "SQRT", 1, 1, 'V', "V", false},         {21, "EXP", 1, 1, 'V', "V", false},
    {22, "LN", 1, 1, 'V', "V", false},           {23, "LOG10", 1, 1, 'V', "V", false},
    {24, "ABS", 1, 1, 'V', "V", false},          {25, "INT", 1, 1, 'V', "V", false},
    {26, "SIGN", 1, 1, 'V', "V", false},         {27, "ROUND", 2, 2, 'V', "V", false},
    {28, "LOOKUP", 2, 3, 'V', "VR", false},      {29, "INDEX", 2, 4, 'R', "RV", false},
    {30, "REPT", 2, 2, 'V', "V", false},         {31, "MID", 3, 3, 'V', "V", false},
    {32, "LEN", 1, 1, 'V', "V", false},          {33, "VALUE", 1, 1, 'V', "V", false},
    {34, "TRUE", 0, 0, 'V', "V", false},         {35, "FALSE", 0, 0, 'V', "V", false},
    {36, "AND", 1, 30, 'V', "R", false},         {37, "OR", 1, 30, 'V', "R", false},
    {38, "NOT", 1, 1, 'V', "V", false},          {39, "MOD", 2, 2, 'V', "V", false},
    {40, "DCOUNT", 3, 3, 'V', "R", false},       {41, "DSUM", 3, 3, 'V', "R", false},
    {42, "DAVERAGE", 3, 3, 'V', "R", false},     {43, "DMIN", 3, 3, 'V', "R", false},
    {44, "DMAX", 3, 3, 'V', "R", false},         {45, "DSTDEV", 3, 3, 'V', "R", false},
    {46, "VAR", 1, 30, 'V', "R", false},         {47, "DVAR", 3, 3, 'V', "R", false},
    {48, "TEXT", 2, 2, 'V', "V", false},         {49, "LINEST", 1, 4, 'A', "RRV", false},
    {50, "TREND", 1, 4, 'A', "RRRV", false},     {51, "LOGEST", 1, 4, 'A', "RRV", false},
    {52, "GROWTH", 1, 4, 'A', "RRRV", false},    {56, "PV", 3, 5, 'V', "V", false},
    {57, "FV", 3, 5, 'V', "V", false},           {58, "NPER", 3, 5, 'V', "V", false},
    {59, "PMT", 3, 5, 'V', "V", false},          {60, "RATE", 3, 6, 'V', "V", false},
    {61, "MIRR", 3, 3, 'V', "RV", false},        {62, "IRR", 1, 2, 'V', "RV", false},
    {63, "RAND", 0, 0, 'V', "V", true},          {64, "MATCH", 2, 3, 'V', "VRR", false},
    {65, "DATE", 3, 3, 'V', "V", false},         {66, "TIME", 3, 3, 'V', "V", false},
    {67, "DAY", 1, 1, 'V', "V", false},          {68, "MONTH", 1, 1, 'V', "V", false},
    {69, "YEAR", 1, 1, 'V', "V", false},         {70, "WEEKDAY", 1, 2, 'V', "V", false},
    {71, "HOUR", 1, 1, 'V', "V", false},         {72, "MINUTE", 1, 1, 'V', "V", false},
    {73, "SECOND", 1, 1, 'V', "V", false},       {74, "NOW", 0, 0, 'V', "V", true},
    {75, "AREAS", 1, 1, 'V', "R", false},        {76, "ROWS", 1, 1, 'V', "R", false},
    {77, "COLUMNS", 1, 1, 'V', "R", false},      {78, "OFFSET", 3, 5, 'R', "RV", true},
    {82, "SEARCH", 2, 3, 'V', "V", false},       {83, "TRANSPOSE", 1, 1, 'A', "A", false},
    {86, "TYPE", 1, 1, 'V', "V", false},         {97, "ATAN2", 2, 2, 'V', "V", false},
    {98, "ASIN", 1, 1, 'V', "V", false},         {99, "ACOS", 1, 1, 'V', "V", false},
    {100, "CHOOSE", 2, 30, 'R', "VR", false},    {101, "HLOOKUP", 3, 4, 'V', "VRRV", false},
    {102, "VLOOKUP", 3, 4, 'V', "VRRV", false},  {105, "ISREF", 1, 1, 'V', "R", false},
    {109, "LOG", 1, 2, 'V', "V", false},         {111, "CHAR", 1, 1, 'V', "V", false},
    {112, "LOWER", 1, 1, 'V', "V", false},       {113, "UPPER", 1, 1, 'V', "V", false},
    {114, "PROPER", 1, 1, 'V', "V", false},      {115, "LEFT", 1, 2, 'V', "V", false},
    {116, "RIGHT", 1, 2, 'V', "V", false},       {117, "EXACT", 2, 2, 'V', "V", false},
    {118, "TRIM", 1, 1, 'V', "V", false},        {119, "REPLACE", 4, 4, 'V', "V", false},
    {120, "SUBSTITUTE", 3, 4, 'V', "V", false},  {121, "CODE", 1, 1, 'V', "V", false},
    {124, "FIND", 2, 3, 'V', "V", false},        {125, "CELL", 1, 2, 'V', "VR", true},
    {126, "ISERR", 1, 1, 'V', "V", false},       {127, "ISTEXT", 1, 1, 'V', "V", false},
    {128, "ISNUMBER", 1, 1, 'V', "V", false},    {129, "ISBLANK", 1, 1, 'V', "V", false},
    {130, "T", 1, 1, 'V', "R", false},           {131, "N", 1, 1, 'V', "R", false},
    {140, "DATEVALUE", 1, 1, 'V', "V", false},   {141, "TIMEVALUE", 1, 1, 'V', "V", false},
    {142, "SLN", 3, 3, 'V', "V", false},         {143, "SYD", 4, 4, 'V', "V", false},
    {144, "DDB", 4, 5, 'V', "V", false},         {148, "INDIRECT", 1, 2, 'R', "V", true},
    {162, "CLEAN", 1, 1, 'V', "V", false},       {163, "MDETERM", 1, 1, 'V', "A", false},
    {164, "MINVERSE", 1, 1, 'A', "A", false},    {165, "MMULT", 2, 2, 'A', "A", false},
    {167, "IPMT", 4, 6, 'V', "V", false},        {168, "PPMT", 4, 6, 'V', "V", false},
    {169, "COUNTA", 0, 30, 'V', "R", false},     {183, "PRODUCT", 0, 30, 'V', "R", false},
    {184, "FACT", 1, 1, 'V', "V", false},        {189, "DPRODUCT", 3, 3, 'V', "R", false},
    {190, "ISNONTEXT", 1, 1, 'V', "V", false},   {193, "STDEVP", 1, 30, 'V', "R", false},
    {194, "VARP", 1, 30, 'V', "R", false},       {195, "DSTDEVP", 3, 3, 'V', "R", false},
    {196, "DVARP", 3, 3, 'V', "R", false},       {197, "TRUNC", 1, 2, 'V', "V", false},
    {198, "ISLOGICAL", 1, 1, 'V', "V", false},   {199, "DCOUNTA", 3, 3, 'V', "R", false},
    {212, "ROUNDUP", 2, 2, 'V', "V", false},     {213, "ROUNDDOWN", 2, 2, 'V', "V", false},
    {216, "RANK", 2, 3, 'V', "VRV", false},      {219, "ADDRESS", 2, 5, 'V', "V", false},
    {220, "DAYS360", 2, 3, 'V', "V", false},     {221, "TODAY", 0, 0, 'V', "V", true},
    {222, "VDB", 5, 7, 'V', "V", false},         {227, "MEDIAN", 1, 30, 'V', "R", false},
    {228, "SUMPRODUCT", 1, 30, 'V', "A", false}, {229, "SINH", 1, 1, 'V', "V", false},
    {230, "COSH", 1, 1, 'V', "V", false},        {231, "TANH", 1, 1, 'V', "V", false},
    {232, "ASINH", 1, 1, 'V', "V", false},       {233, "ACOSH", 1, 1, 'V', "V", false},
    {234, "ATANH", 1, 1, 'V', "V", false},       {235, "DGET", 3, 3, 'V', "R", false},
    {244, "INFO", 1, 1, 'V', "V", false},        {247, "DB", 4, 5, 'V', "V", false},
    {252, "FREQUENCY", 2, 2, 'A', "R", false},   {261, "ERROR.TYPE", 1, 1, 'V', "V", false},
    {269, "AVEDEV", 1, 30, 'V', "R", false},     {276, "COMBIN", 2, 2, 'V', "V", false},
    {279, "EVEN", 1, 1, 'V', "V", false},        {285, "FLOOR", 2, 2, 'V', "V", false},
    {288, "CEILING", 2, 2, 'V', "V", false},     {298, "ODD", 1, 1, 'V', "V", false},
    {300, "POISSON", 3, 3, 'V', "V", false},     {321, "SUMSQ", 0, 30, 'V', "R", false},
    {325, "LARGE", 2, 2, 'V', "RV", false},      {326, "SMALL", 2, 2, 'V', "RV", false},
    {327, "QUARTILE", 2, 2, 'V', "RV", false},   {328, "PERCENTILE", 2, 2, 'V', "RV", false},
    {330, "MODE", 1, 30, 'V', "A", false},       {336, "CONCATENATE", 0, 30, 'V', "V", false},
    {337, "POWER", 2, 2, 'V', "V", false},       {342, "RADIANS", 1, 1, 'V', "V", false},
    {343, "DEGREES", 1, 1, 'V', "V", false},     {344, "SUBTOTAL", 2, 30, 'V', "VR", false},
    {345, "SUMIF", 2, 3, 'V', "RVR", false},     {346, "COUNTIF", 2, 2, 'V', "RV", false},
    {347, "COUNTBLANK", 1, 1, 'V', "R", false},  {351, "DATEDIF", 3, 3, 'V', "V", false},
    {354, "ROMAN", 1, 2, 'V', "V", false},       {359, "HYPERLINK", 1, 2, 'V', "V", false},
    {361, "AVERAGEA", 1, 30, 'V', "R", false},   {362, "MAXA", 1, 30, 'V', "R", false},
    {363, "MINA", 1, 30, 'V', "R", false},
};

const FunctionInfo* functionByIndex(int index)
{
    for (const FunctionInfo& f : kFunctions)
        if (f.index == index)
            return &f;
    return nullptr;
}

const FunctionInfo* functionByName(const QString& name)
{
    const QByteArray upper = name.toUpper().toLatin1();
    for (const FunctionInfo& f : kFunctions)
        if (upper == f.name)
            return &f;
    return nullptr;
}

char paramClass(const FunctionInfo& f, int i)
{
    const int n = int(qstrlen(f.params));
    return f.params[std::min(i, n - 1)];
}

} // namespace

// ---------------------------------------------------------------------------------------
// Printing

QString columnName(int col)
{
    QString s;
    col = std::max(0, col);
    do {
        s.prepend(QChar('A' + col % 26));
        col = col / 26 - 1;
    } while (col >= 0);
    return s;
}

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#N/A");
    }
}

QString quoteSheetName(const QString& name)
{
    bool plain = !name.isEmpty() && (name[0].isLetter() || name[0] == '_');
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_' || c == '.'))
            plain = false;
    // A name that reads like a cell reference ("A1", "IV65") must be quoted as well.
    if (plain) {
        int i = 0;
        while (i < name.size() && name[i].isLetter())
            ++i;
        if (i > 0 && i <= 3 && i < name.size()) {
            bool digits = true;
            for (int j = i; j < name.size(); ++j)
                digits &= name[j].isDigit();
            if (digits)
                plain = false;
        }
        if (name.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            plain = false;
    }
    if (plain)
        return name;
    QString q = name;
    q.replace(QLatin1String("'"), QLatin1String("''"));
    return "'" + q + "'";
}

namespace {

QString numberText(double v)
{
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    return s.toUpper();
}

QString cellRefText(int row, int colField, bool forceRowRel = false, bool forceColRel = false)
{
    const bool colRel = forceColRel || (colField & 0x4000);
    const bool rowRel = forceRowRel || (colField & 0x8000);
    const int col = colField & 0x3FFF;
    return QString(colRel ? "" : "$") + columnName(col) + (rowRel ? "" : "$") + QString::number(row + 1);
}

QString areaText(int r1, int r2, int c1f, int c2f)
{
    const int c1 = c1f & 0x3FFF, c2 = c2f & 0x3FFF;
    if (r1 == 0 && r2 == LastRow)
        return QString((c1f & 0x4000) ? "" : "$") + columnName(c1) + ":" + ((c2f & 0x4000) ? "" : "$") +
               columnName(c2);
    if (c1 == 0 && c2 == MaxColumns - 1)
        return QString((c1f & 0x8000) ? "" : "$") + QString::number(r1 + 1) + ":" +
               ((c2f & 0x8000) ? "" : "$") + QString::number(r2 + 1);
    return cellRefText(r1, c1f) + ":" + cellRefText(r2, c2f);
}

enum Prec
{
    PrecUnion = 0,
    PrecCompare = 1,
    PrecConcat = 2,
    PrecAdd = 3,
    PrecMul = 4,
    PrecPower = 5,
    PrecPercent = 6,
    PrecUnary = 7,
    PrecRange = 8,
    PrecAtom = 10,
};

struct Item
{
    QString text;
    int prec = PrecAtom;
};

QString wrap(const Item& i, int minPrec)
{
    return i.prec < minPrec ? "(" + i.text + ")" : i.text;
}

// Reads the constant array that follows in the extra data.
std::optional<QString> readArrayConstant(const QByteArray& extra, int& pos)
{
    ByteReader r(extra, 0, pos);
    try {
        const int cols = r.u8() + 1;
        const int rows = r.u16() + 1;
        QString s = "{";
        for (int y = 0; y < rows; ++y) {
            if (y)
                s += ";";
            for (int x = 0; x < cols; ++x) {
                if (x)
                    s += ",";
                const quint8 type = r.u8();
                switch (type) {
                case 0x00:
                    r.skip(8);
                    break;
                case 0x01:
                    s += numberText(r.f64());
                    break;
                case 0x02: {
                    QString str = r.longString();
                    str.replace(QLatin1String("\""), QLatin1String("\"\""));
                    s += "\"" + str + "\"";
                    break;
                }
                case 0x04:
                    s += r.u8() ? "TRUE" : "FALSE";
                    r.skip(7);
                    break;
                case 0x10:
                    s += errorText(r.u8());
                    r.skip(7);
                    break;
                default:
                    return std::nullopt;
                }
            }
        }
        pos = r.pos();
        return s + "}";
    } catch (const XlsError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> printTokens(const QByteArray& t, const QByteArray& extra, const PrintContext& ctx)
{
    std::vector<Item> st;
    int extraPos = 0;
    int pos = 0;
    const int n = int(t.size());
    auto pop = [&](Item& out) {
        if (st.empty())
            return false;
        out = std::move(st.back());
        st.pop_back();
        return true;
    };
    auto binary = [&](const char* op, int prec) {
        Item b, a;
        if (!pop(b) || !pop(a))
            return false;
        // Left-associative: the right operand needs brackets at equal precedence.
        st.push_back({wrap(a, prec) + op + wrap(b, prec + 1), prec});
        return true;
    };
    auto callFunction = [&](int index, int argc) {
        if (int(st.size()) < argc)
            return false;
        std::vector<Item> args(st.end() - argc, st.end());
        st.resize(st.size() - argc);
        QString name;
        int first = 0;
        if (index == 255) {
            // A macro or add-in function: its name comes first among the arguments.
            if (args.empty())
                return false;
            name = args[0].text;
            first = 1;
        } else {
            const FunctionInfo* f = functionByIndex(index);
            if (!f)
                return false;
            name = QString::fromLatin1(f->name);
        }
        QString s = name + "(";
        for (int i = first; i < argc; ++i) {
            if (i > first)
                s += ",";
            s += args[i].prec == PrecUnion ? "(" + args[i].text + ")" : args[i].text;
        }
        st.push_back({s + ")", PrecAtom});
        return true;
    };
    while (pos < n) {
        const char* p = t.constData() + pos;
        const int size = tokenSize(p, n - pos);
        if (size <= 0)
            return std::nullopt;
        const quint8 ptg = quint8(p[0]);
        bool ok = true;
        if (ptg < 0x20) {
            switch (ptg) {
            case ptgAdd:
                ok = binary("+", PrecAdd);
                break;
            case ptgSub:
                ok = binary("-", PrecAdd);
                break;
            case ptgMul:
                ok = binary("*", PrecMul);
                break;
            case ptgDiv:
                ok = binary("/", PrecMul);
                break;
            case ptgPower:
                ok = binary("^", PrecPower);
                break;
            case ptgConcat:
                ok = binary("&", PrecConcat);
                break;
            case ptgLT:
                ok = binary("<", PrecCompare);
                break;
            case ptgLE:
                ok = binary("<=", PrecCompare);
                break;
            case ptgEQ:
                ok = binary("=", PrecCompare);
                break;
            case ptgGE:
                ok = binary(">=", PrecCompare);
                break;
            case ptgGT:
                ok = binary(">", PrecCompare);
                break;
            case ptgNE:
                ok = binary("<>", PrecCompare);
                break;
            case ptgIsect:
                ok = binary(" ", PrecRange);
                break;
            case ptgUnion:
                ok = binary(",", PrecUnion);
                break;
            case ptgRange:
                ok = binary(":", PrecRange);
                break;
            case ptgUplus:
            case ptgUminus: {
                Item a;
                ok = pop(a);
                if (ok)
                    st.push_back({QString(ptg == ptgUplus ? "+" : "-") + wrap(a, PrecUnary), PrecUnary});
                break;
            }
            case ptgPercent: {
                Item a;
                ok = pop(a);
                if (ok)
                    st.push_back({wrap(a, PrecPercent) + "%", PrecPercent});
                break;
            }
            case ptgParen: {
                Item a;
                ok = pop(a);
                if (ok)
                    st.push_back({"(" + a.text + ")", PrecAtom});
                break;
            }
            case ptgMissArg:
                st.push_back({QString(), PrecAtom});
                break;
            case ptgStr: {
                const int cch = quint8(p[1]);
                const bool wide = quint8(p[2]) & 1;
                QString s;
                for (int i = 0; i < cch; ++i)
                    s += QChar(wide ? get16(p + 3 + 2 * i) : quint8(p[3 + i]));
                s.replace(QLatin1String("\""), QLatin1String("\"\""));
                st.push_back({"\"" + s + "\"", PrecAtom});
                break;
            }
            case ptgAttr: {
                const quint8 grbit = quint8(p[1]);
                if (grbit & 0x10) { // tAttrSum: SUM of the one argument on the stack
                    Item a;
                    ok = pop(a);
                    if (ok)
                        st.push_back({"SUM(" + a.text + ")", PrecAtom});
                }
                // tAttrVolatile, If, Choose, Goto, Space only steer evaluation or layout.
                break;
            }
            case ptgErr:
                st.push_back({errorText(quint8(p[1])), PrecAtom});
                break;
            case ptgBool:
                st.push_back({quint8(p[1]) ? "TRUE" : "FALSE", PrecAtom});
                break;
            case ptgInt:
                st.push_back({QString::number(get16(p + 1)), PrecAtom});
                break;
            case ptgNum:
                st.push_back({numberText(getDouble(p + 1)), PrecAtom});
                break;
            default:
                ok = false;
                break; // ptgExp, ptgTbl and unknown tokens
            }
        } else {
            switch (baseOf(ptg)) {
            case bArray: {
                auto s = readArrayConstant(extra, extraPos);
                ok = s.has_value();
                if (ok)
                    st.push_back({*s, PrecAtom});
                break;
            }
            case bFunc: {
                const int index = get16(p + 1) & 0x7FFF;
                const FunctionInfo* f = functionByIndex(index);
                ok = f && f->minArgs == f->maxArgs && callFunction(index, f->minArgs);
                break;
            }
            case bFuncVar:
                ok = callFunction(get16(p + 2) & 0x7FFF, quint8(p[1]) & 0x7F);
                break;
            case bName: {
                auto s = ctx.definedName(int(get16(p + 1)));
                ok = s.has_value();
                if (ok)
                    st.push_back({*s, PrecAtom});
                break;
            }
            case bRef:
                st.push_back({cellRefText(get16(p + 1), get16(p + 3)), PrecAtom});
                break;
            case bArea:
                st.push_back({areaText(get16(p + 1), get16(p + 3), get16(p + 5), get16(p + 7)), PrecAtom});
                break;
            case bMemArea: {
                // The sub-expression follows; its area list sits in the extra data.
                ByteReader r(extra, 0, extraPos);
                try {
                    const int count = r.u16();
                    r.skip(8 * count);
                    extraPos = r.pos();
                } catch (const XlsError&) {
                    ok = false;
                }
                break;
            }
            case bMemErr:
            case bMemNoMem:
            case bMemFunc:
                break;
            case bRefErr:
            case bAreaErr:
                st.push_back({QStringLiteral("#REF!"), PrecAtom});
                break;
            case bRefN: {
                const quint16 cf = get16(p + 3);
                int row = get16(p + 1), col = cf & 0xFF;
                if (cf & 0x8000)
                    row = (ctx.hostRow + qint16(row)) & 0xFFFF;
                if (cf & 0x4000)
                    col = (ctx.hostCol + qint8(col)) & 0xFF;
                st.push_back({cellRefText(row, (cf & 0xC000) | col), PrecAtom});
                break;
            }
            case bAreaN: {
                int r[2], c[2];
                for (int i = 0; i < 2; ++i) {
                    const quint16 cf = get16(p + 5 + 2 * i);
                    r[i] = get16(p + 1 + 2 * i);
                    c[i] = cf & 0xFF;
                    if (cf & 0x8000)
                        r[i] = (ctx.hostRow + qint16(r[i])) & 0xFFFF;
                    if (cf & 0x4000)
                        c[i] = (ctx.hostCol + qint8(c[i])) & 0xFF;
                    c[i] |= cf & 0xC000;
                }
                st.push_back({areaText(r[0], r[1], c[0], c[1]), PrecAtom});
                break;
            }
            case bNameX: {
                auto s = ctx.externalName(get16(p + 1), int(get16(p + 3)));
                ok = s.has_value();
                if (ok)
                    st.push_back({*s, PrecAtom});
                break;
            }
            case bRef3d:
            case bArea3d:
            case bRefErr3d:
            case bAreaErr3d: {
                auto prefix = ctx.sheetPrefix(get16(p + 1));
                ok = prefix.has_value();
                if (!ok)
                    break;
                QString ref;
                const quint8 b = baseOf(ptg);
                if (b == bRef3d)
                    ref = cellRefText(get16(p + 3), get16(p + 5));
                else if (b == bArea3d)
                    ref = areaText(get16(p + 3), get16(p + 5), get16(p + 7), get16(p + 9));
                else
                    ref = QStringLiteral("#REF!");
                st.push_back({*prefix + "!" + ref, PrecAtom});
                break;
            }
            default:
                ok = false;
                break;
            }
        }
        if (!ok)
            return std::nullopt;
        pos += size;
    }
    if (st.size() != 1)
        return std::nullopt;
    return st.back().text;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

struct Node
{
    enum Kind
    {
        Number,
        String,
        Bool,
        Error,
        Missing,
        Ref,
        Area,
        Name,
        Function,
        Unary,
        Binary,
        Percent,
        Paren,
        Array,
    } kind;
    double number = 0;
    QString text;
    int op = 0;
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0; // col fields carry the relative flags
    int ixti = -1;                              // 3-D references
    const FunctionInfo* func = nullptr;
    std::vector<std::unique_ptr<Node>> kids;
    QByteArray arrayData;
};
using NodePtr = std::unique_ptr<Node>;

class Parser
{
public:
    Parser(const QString& text, ParseContext& context) : s(text), ctx(context) {}

    NodePtr parseAll()
    {
        skipSpace();
        if (peek() == '=')
            ++pos;
        NodePtr n = expression();
        skipSpace();
        if (pos < s.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(s.mid(pos, 10)));
        return n;
    }

private:
    const QString& s;
    ParseContext& ctx;
    int pos = 0;

    [[noreturn]] void fail(const QString& what) const
    {
        throw XlsError(QStringLiteral("The formula \"%1\" cannot be read: %2.").arg(s, what));
    }
    QChar peek(int k = 0) const { return pos + k < s.size() ? s[pos + k] : QChar(); }
    void skipSpace()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
            ++pos;
    }
    bool eat(const char* op)
    {
        skipSpace();
        const int n = int(qstrlen(op));
        if (s.mid(pos, n) == QLatin1String(op)) {
            pos += n;
            return true;
        }
        return false;
    }
    static NodePtr make(Node::Kind k)
    {
        auto n = std::make_unique<Node>();
        n->kind = k;
        return n;
    }
    NodePtr binaryNode(int op, NodePtr a, NodePtr b)
    {
        NodePtr n = make(Node::Binary);
        n->op = op;
        n->kids.push_back(std::move(a));
        n->kids.push_back(std::move(b));
        return n;
    }

    NodePtr expression() { return comparison(); }
    NodePtr comparison()
    {
        NodePtr a = concat();
        for (;;) {
            skipSpace();
            int op = 0;
            if (eat("<>"))
                op = ptgNE;
            else if (eat("<="))
                op = ptgLE;
            else if (eat(">="))
                op = ptgGE;
            else if (eat("<"))
                op = ptgLT;
            else if (eat(">"))
                op = ptgGT;
            else if (eat("="))
                op = ptgEQ;
            else
                return a;
            a = binaryNode(op, std::move(a), concat());
        }
    }
    NodePtr concat()
    {
        NodePtr a = additive();
        while (eat("&"))
            a = binaryNode(ptgConcat, std::move(a), additive());
        return a;
    }
    NodePtr additive()
    {
        NodePtr a = term();
        for (;;) {
            if (eat("+"))
                a = binaryNode(ptgAdd, std::move(a), term());
            else if (eat("-"))
                a = binaryNode(ptgSub, std::move(a), term());
            else
                return a;
        }
    }
    NodePtr term()
    {
        NodePtr a = power();
        for (;;) {
            if (eat("*"))
                a = binaryNode(ptgMul, std::move(a), power());
            else if (eat("/"))
                a = binaryNode(ptgDiv, std::move(a), power());
            else
                return a;
        }
    }
    NodePtr power()
    {
        NodePtr a = percent();
        while (eat("^"))
            a = binaryNode(ptgPower, std::move(a), percent());
        return a;
    }
    NodePtr percent()
    {
        NodePtr a = unary();
        while (eat("%")) {
            NodePtr p = make(Node::Percent);
            p->kids.push_back(std::move(a));
            a = std::move(p);
        }
        return a;
    }
    NodePtr unary()
    {
        if (eat("-") || (peek() == '+' && eat("+"))) {
            const bool minus = s[pos - 1] == '-';
            NodePtr n = make(Node::Unary);
            n->op = minus ? ptgUminus : ptgUplus;
            n->kids.push_back(unary());
            return n;
        }
        return primary();
    }

    // Column letters at i (A..IV); returns the 0-based column or -1, advancing i.
    int readColumn(int& i) const
    {
        int col = 0, n = 0;
        while (i + n < s.size() && n < 3 && s[i + n].isLetter() && s[i + n].unicode() < 128) {
            col = col * 26 + (s[i + n].toUpper().unicode() - 'A' + 1);
            ++n;
        }
        if (n == 0 || col > MaxColumns)
            return -1;
        i += n;
        return col - 1;
    }
    int readRowNumber(int& i) const
    {
        int n = 0;
        qint64 row = 0;
        while (i + n < s.size() && s[i + n].isDigit() && n < 6) {
            row = row * 10 + s[i + n].digitValue();
            ++n;
        }
        if (n == 0 || row < 1 || row > MaxRows)
            return -1;
        i += n;
        return int(row - 1);
    }
    bool identChar(QChar c) const { return c.isLetterOrNumber() || c == '_' || c == '.' || c == '\\'; }

    // A1, $A$1 at i; sets row and col field; true when a whole cell reference is there.
    bool matchCell(int& i, int& row, int& colField) const
    {
        int j = i;
        bool colAbs = false, rowAbs = false;
        if (j < s.size() && s[j] == '$') {
            colAbs = true;
            ++j;
        }
        const int col = readColumn(j);
        if (col < 0)
            return false;
        if (j < s.size() && s[j] == '$') {
            rowAbs = true;
            ++j;
        }
        const int r = readRowNumber(j);
        if (r < 0)
            return false;
        if (j < s.size() && (identChar(s[j]) || s[j] == '('))
            return false;
        row = r;
        colField = col | (colAbs ? 0 : 0x4000) | (rowAbs ? 0 : 0x8000);
        i = j;
        return true;
    }
    bool matchColumnOnly(int& i, int& colField) const
    {
        int j = i;
        bool abs = false;
        if (j < s.size() && s[j] == '$') {
            abs = true;
            ++j;
        }
        const int col = readColumn(j);
        if (col < 0 || (j < s.size() && identChar(s[j])))
            return false;
        colField = col | (abs ? 0 : 0x4000);
        i = j;
        return true;
    }
    bool matchRowOnly(int& i, int& row, bool& abs) const
    {
        int j = i;
        abs = false;
        if (j < s.size() && s[j] == '$') {
            abs = true;
            ++j;
        }
        const int r = readRowNumber(j);
        if (r < 0 || (j < s.size() && identChar(s[j])))
            return false;
        row = r;
        i = j;
        return true;
    }

    // A reference (cell, area, whole columns or rows) at the current position.
    NodePtr reference(int ixti)
    {
        int i = pos;
        int r1, c1;
        if (matchCell(i, r1, c1)) {
            int j = i, r2, c2;
            if (j < s.size() && s[j] == ':' && (++j, matchCell(j, r2, c2))) {
                pos = j;
                NodePtr n = make(Node::Area);
                n->row1 = std::min(r1, r2);
                n->row2 = std::max(r1, r2);
                n->col1 = c1;
                n->col2 = c2;
                n->ixti = ixti;
                return n;
            }
            pos = i;
            NodePtr n = make(Node::Ref);
            n->row1 = r1;
            n->col1 = c1;
            n->ixti = ixti;
            return n;
        }
        i = pos;
        if (matchColumnOnly(i, c1) && i < s.size() && s[i] == ':') {
            int j = i + 1, c2;
            if (matchColumnOnly(j, c2)) {
                pos = j;
                NodePtr n = make(Node::Area);
                n->row1 = 0;
                n->row2 = LastRow;
                n->col1 = c1 | 0x8000;
                n->col2 = c2 | 0x8000;
                n->ixti = ixti;
                return n;
            }
        }
        i = pos;
        bool a1, a2;
        if (matchRowOnly(i, r1, a1) && i < s.size() && s[i] == ':') {
            int j = i + 1, r2;
            if (matchRowOnly(j, r2, a2)) {
                pos = j;
                NodePtr n = make(Node::Area);
                n->row1 = r1;
                n->row2 = r2;
                n->col1 = 0 | 0x4000 | (a1 ? 0 : 0x8000);
                n->col2 = (MaxColumns - 1) | 0x4000 | (a2 ? 0 : 0x8000);
                n->ixti = ixti;
                return n;
            }
        }
        return nullptr;
    }

    QString sheetToken()
    {
        // 'quoted name' or a plain name; pos is at its start.
        if (peek() == '\'') {
            QString name;
            ++pos;
            for (;;) {
                if (pos >= s.size())
                    fail(QStringLiteral("unterminated sheet name"));
                if (s[pos] == '\'') {
                    if (peek(1) == '\'') {
                        name += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                name += s[pos++];
            }
            return name;
        }
        const int start = pos;
        while (pos < s.size() && identChar(s[pos]))
            ++pos;
        return s.mid(start, pos - start);
    }

    // Sheet1!A1, 'My sheet'!A1:B2, Sheet1:Sheet3!A1 at the current position, or nothing.
    NodePtr sheetReference()
    {
        const int start = pos;
        if (!(peek() == '\'' || peek().isLetter() || peek() == '_'))
            return nullptr;
        QString first = sheetToken();
        QString last = first;
        if (peek() == ':' && pos + 1 < s.size()) {
            const int save = pos;
            ++pos;
            last = sheetToken();
            if (peek() != '!') {
                pos = start;
                (void)save;
                return nullptr;
            }
        }
        if (peek() != '!' || first.isEmpty()) {
            pos = start;
            return nullptr;
        }
        ++pos;
        const int ixti = ctx.sheetReference(first, last);
        if (ixti < 0)
            fail(QStringLiteral("there is no sheet \"%1\"").arg(first == last ? first : first + ":" + last));
        if (s.mid(pos, 5).compare(QLatin1String("#REF!"), Qt::CaseInsensitive) == 0) {
            pos += 5;
            NodePtr n = make(Node::Error);
            n->number = 0x17;
            n->ixti = ixti;
            return n;
        }
        NodePtr n = reference(ixti);
        if (!n)
            fail(QStringLiteral("a cell reference must follow \"!\""));
        return n;
    }

    NodePtr primary()
    {
        skipSpace();
        if (pos >= s.size())
            fail(QStringLiteral("it ends too early"));
        const QChar c = s[pos];
        if (c == '(') {
            ++pos;
            NodePtr inner = expression();
            if (!eat(")"))
                fail(QStringLiteral("a \")\" is missing"));
            NodePtr n = make(Node::Paren);
            n->kids.push_back(std::move(inner));
            return n;
        }
        if (c == '"') {
            QString text;
            ++pos;
            for (;;) {
                if (pos >= s.size())
                    fail(QStringLiteral("a text has no closing quote"));
                if (s[pos] == '"') {
                    if (peek(1) == '"') {
                        text += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                text += s[pos++];
            }
            if (text.size() > 255)
                fail(QStringLiteral("a text in a formula holds at most 255 characters"));
            NodePtr n = make(Node::String);
            n->text = text;
            return n;
        }
        if (c == '#') {
            static const struct
            {
                const char* text;
                quint8 code;
            } errors[] = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
                          {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
            for (const auto& e : errors) {
                const int n = int(qstrlen(e.text));
                if (s.mid(pos, n).compare(QLatin1String(e.text), Qt::CaseInsensitive) == 0) {
                    pos += n;
                    NodePtr node = make(Node::Error);
                    node->number = e.code;
                    return node;
                }
            }
            fail(QStringLiteral("unknown error value"));
        }
        if (c == '{')
            return arrayConstant();
        if (c.isDigit() || (c == '.' && peek(1).isDigit())) {
            // A row range such as 1:3 starts with digits too.
            int i = pos, r1;
            bool abs;
            if (matchRowOnly(i, r1, abs) && i < s.size() && s[i] == ':') {
                if (NodePtr ref = reference(-1))
                    return ref;
            }
            return number();
        }
        if (c == '$') {
            NodePtr ref = reference(-1);
            if (!ref)
                fail(QStringLiteral("a cell reference is not valid"));
            return ref;
        }
        if (c == '\'' || c.isLetter() || c == '_') {
            if (NodePtr ref = sheetReference())
                return ref;
            const int start = pos;
            while (pos < s.size() && identChar(s[pos]))
                ++pos;
            const QString word = s.mid(start, pos - start);
            skipSpace();
            if (peek() == '(') {
                pos = start;
                return function(word);
            }
            pos = start;
            if (NodePtr ref = reference(-1))
                return ref;
            pos = start + int(word.size());
            if (word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
                word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
                NodePtr n = make(Node::Bool);
                n->number = word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ? 1 : 0;
                return n;
            }
            const int index = ctx.definedName(word);
            if (index <= 0)
                fail(QStringLiteral("\"%1\" is neither a cell nor a defined name").arg(word));
            NodePtr n = make(Node::Name);
            n->number = index;
            return n;
        }
        fail(QStringLiteral("unexpected \"%1\"").arg(c));
    }

    NodePtr number()
    {
        const int start = pos;
        while (pos < s.size() && (s[pos].isDigit() || s[pos] == '.'))
            ++pos;
        if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
            int j = pos + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-'))
                ++j;
            if (j < s.size() && s[j].isDigit()) {
                pos = j;
                while (pos < s.size() && s[pos].isDigit())
                    ++pos;
            }
        }
        bool ok = false;
        const double v = s.mid(start, pos - start).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("\"%1\" is not a number").arg(s.mid(start, pos - start)));
        NodePtr n = make(Node::Number);
        n->number = v;
        return n;
    }

    NodePtr function(const QString& name)
    {
        pos += int(name.size());
        skipSpace();
        ++pos; // (
        const FunctionInfo* f = functionByName(name);
        if (!f)
            fail(QStringLiteral("unknown function %1").arg(name.toUpper()));
        NodePtr n = make(Node::Function);
        n->func = f;
        skipSpace();
        if (peek() == ')') {
            ++pos;
        } else {
            for (;;) {
                skipSpace();
                if (peek() == ',' || peek() == ')')
                    n->kids.push_back(make(Node::Missing));
                else
                    n->kids.push_back(expression());
                if (eat(","))
                    continue;
                if (eat(")"))
                    break;
                fail(QStringLiteral("a \")\" is missing after the arguments of %1").arg(f->name));
            }
        }
        const int argc = int(n->kids.size());
        if (argc < f->minArgs || argc > f->maxArgs)
            fail(QStringLiteral("%1 takes %2 arguments")
                     .arg(f->name)
                     .arg(f->minArgs == f->maxArgs
                              ? QString::number(f->minArgs)
                              : QStringLiteral("%1 to %2").arg(f->minArgs).arg(f->maxArgs)));
        return n;
    }

    NodePtr arrayConstant()
    {
        ++pos; // {
        std::vector<std::vector<NodePtr>> rows(1);
        for (;;) {
            skipSpace();
            NodePtr v;
            bool negative = false;
            if (peek() == '-') {
                negative = true;
                ++pos;
            }
            const QChar c = peek();
            if (c.isDigit() || c == '.') {
                v = number();
                if (negative)
                    v->number = -v->number;
            } else if (!negative) {
                v = primary();
                if (v->kind != Node::String && v->kind != Node::Bool && v->kind != Node::Error)
                    fail(
                        QStringLiteral("an array constant holds only numbers, texts, TRUE/FALSE and errors"));
            } else {
                fail(QStringLiteral("a number must follow \"-\" in an array constant"));
            }
            rows.back().push_back(std::move(v));
            skipSpace();
            if (eat(","))
                continue;
            if (eat(";")) {
                rows.emplace_back();
                continue;
            }
            if (eat("}"))
                break;
            fail(QStringLiteral("an array constant is not closed"));
        }
        const size_t cols = rows[0].size();
        for (const auto& r : rows)
            if (r.size() != cols)
                fail(QStringLiteral("the rows of an array constant differ in length"));
        if (cols > 256 || rows.size() > 65535)
            fail(QStringLiteral("an array constant is too large"));
        NodePtr n = make(Node::Array);
        ByteWriter w(n->arrayData);
        w.u8(quint8(cols - 1));
        w.u16(quint16(rows.size() - 1));
        for (const auto& r : rows)
            for (const auto& v : r) {
                switch (v->kind) {
                case Node::Number:
                    w.u8(0x01);
                    w.f64(v->number);
                    break;
                case Node::String:
                    w.u8(0x02);
                    w.longString(v->text);
                    break;
                case Node::Bool:
                    w.u8(0x04);
                    w.u8(quint8(v->number));
                    w.zeros(7);
                    break;
                default:
                    w.u8(0x10);
                    w.u8(quint8(v->number));
                    w.zeros(7);
                    break;
                }
            }
        return n;
    }
};

class Emitter
{
public:
    QByteArray tokens, extra;
    bool isVolatile = false;

    // cls: 'V' value, 'R' reference, 'A' array context.
    void put(const Node& n, char cls)
    {
        ByteWriter w(tokens);
        switch (n.kind) {
        case Node::Number:
            if (n.number >= 0 && n.number <= 65535 && n.number == std::floor(n.number)) {
                w.u8(ptgInt);
                w.u16(quint16(n.number));
            } else {
                w.u8(ptgNum);
                w.f64(n.number);
            }
            break;
        case Node::String: {
            const bool wide = ByteWriter::needsWide(n.text);
            w.u8(ptgStr);
            w.u8(quint8(n.text.size()));
            w.u8(wide ? 1 : 0);
            w.chars(n.text, wide);
            break;
        }
        case Node::Bool:
            w.u8(ptgBool);
            w.u8(quint8(n.number));
            break;
        case Node::Error:
            if (n.ixti >= 0) {
                w.u8(quint8(classBits(cls) | bRefErr3d));
                w.u16(quint16(n.ixti));
                w.zeros(4);
            } else {
                w.u8(ptgErr);
                w.u8(quint8(n.number));
            }
            break;
        case Node::Missing:
            w.u8(ptgMissArg);
            break;
        case Node::Ref:
            if (n.ixti >= 0) {
                w.u8(quint8(classBits(cls) | bRef3d));
                w.u16(quint16(n.ixti));
            } else {
                w.u8(quint8(classBits(cls) | bRef));
            }
            w.u16(quint16(n.row1));
            w.u16(quint16(n.col1));
            break;
        case Node::Area:
            if (n.ixti >= 0) {
                w.u8(quint8(classBits(cls) | bArea3d));
                w.u16(quint16(n.ixti));
            } else {
                w.u8(quint8(classBits(cls) | bArea));
            }
            w.u16(quint16(n.row1));
            w.u16(quint16(n.row2));
            w.u16(quint16(n.col1));
            w.u16(quint16(n.col2));
            break;
        case Node::Name:
            w.u8(quint8(classBits(cls) | bName));
            w.u16(quint16(n.number));
            w.u16(0);
            break;
        case Node::Array:
            w.u8(quint8(ClassArray | bArray));
            w.zeros(7);
            extra.append(n.arrayData);
            break;
        case Node::Paren:
            put(*n.kids[0], cls);
            ByteWriter(tokens).u8(ptgParen);
            break;
        case Node::Unary:
            put(*n.kids[0], 'V');
            ByteWriter(tokens).u8(quint8(n.op));
            break;
        case Node::Percent:
            put(*n.kids[0], 'V');
            ByteWriter(tokens).u8(ptgPercent);
            break;
        case Node::Binary:
            put(*n.kids[0], 'V');
            put(*n.kids[1], 'V');
            ByteWriter(tokens).u8(quint8(n.op));
            break;
        case Node::Function:
            emitFunction(n, cls);
            break;
        }
    }

private:
    static quint8 classBits(char cls) { return cls == 'R' ? ClassRef : cls == 'A' ? ClassArray : ClassValue; }

    void emitFunction(const Node& n, char cls)
    {
        const FunctionInfo& f = *n.func;
        if (f.isVolatile)
            isVolatile = true;
        const int argc = int(n.kids.size());
        const quint8 retBits =
            (f.result == 'R' && cls == 'R') ? ClassRef : (cls == 'A' ? ClassArray : ClassValue);
        if (f.index == 1) {
            // IF with the jumps the spreadsheet program uses to evaluate only one branch.
            put(*n.kids[0], 'V');
            const int ifPos = int(tokens.size());
            ByteWriter(tokens).bytes(QByteArray::fromHex("19020000"));
            put(*n.kids[1], paramClass(f, 1));
            const int goto1 = int(tokens.size());
            ByteWriter(tokens).bytes(QByteArray::fromHex("19080000"));
            put16(tokens.data() + ifPos + 2, quint16(tokens.size() - (ifPos + 4)));
            int goto2 = -1;
            if (argc == 3) {
                put(*n.kids[2], paramClass(f, 2));
                goto2 = int(tokens.size());
                ByteWriter(tokens).bytes(QByteArray::fromHex("19080000"));
            }
            // Each goto jumps to the end of the IF token, minus one as the format counts.
            const int end = int(tokens.size()) + 4;
            put16(tokens.data() + goto1 + 2, quint16(end - (goto1 + 4) - 1));
            if (goto2 >= 0)
                put16(tokens.data() + goto2 + 2, quint16(end - (goto2 + 4) - 1));
            ByteWriter w(tokens);
            w.u8(quint8(retBits | bFuncVar));
            w.u8(quint8(argc));
            w.u16(quint16(f.index));
            return;
        }
        for (int i = 0; i < argc; ++i)
            put(*n.kids[i], paramClass(f, i));
        ByteWriter w(tokens);
        if (f.minArgs == f.maxArgs) {
            w.u8(quint8(retBits | bFunc));
            w.u16(quint16(f.index));
        } else {
            w.u8(quint8(retBits | bFuncVar));
            w.u8(quint8(argc));
            w.u16(quint16(f.index));
        }
    }
};

} // namespace

FormulaTokens parseFormulaText(const QString& text, ParseContext& ctx, FormulaUse use)
{
    Parser parser(text, ctx);
    NodePtr root = parser.parseAll();
    Emitter e;
    e.put(*root, use == FormulaUse::Reference ? 'R' : 'V');
    FormulaTokens out;
    if (e.isVolatile)
        out.tokens = QByteArray::fromHex("19010000");
    out.tokens += e.tokens;
    out.extra = e.extra;
    if (out.tokens.size() > 1800)
        throw XlsError(QStringLiteral("The formula \"%1\" is too long for the file format.").arg(text));
    return out;
}

} // namespace vodra::xls::detail
