#pragma once

// What the parts of the formula code share (Formula.cpp walks and shifts tokens,
// FormulaFunctions.cpp holds the function table, FormulaPrint.cpp and FormulaParse.cpp turn
// tokens into text and back); not part of the workbook layer's interface.

#include "documents/xls/Formula.h"

namespace vodra::xls::detail {

// ---- Tokens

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

// ---- Function table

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

// Null for an index or a name the table does not hold.
const FunctionInfo* functionByIndex(int index);
const FunctionInfo* functionByName(const QString& name);
// The class of parameter i ('V', 'R' or 'A').
char paramClass(const FunctionInfo& f, int i);

} // namespace vodra::xls::detail
