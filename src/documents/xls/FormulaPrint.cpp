// Formula tokens printed as the text a spreadsheet program shows ("=SUM(A1:A3)*2").

#include "documents/xls/Formula.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/FormulaParts.h"

#include <QLocale>

#include <cmath>

namespace vodra::xls::detail {

// ---------------------------------------------------------------------------------------
// Printing

QString columnName(int col)
{
    // Works like base 26 without a zero digit, letters found from right to left. Column 27 gives
    // 27 % 26 = 1, so "B", then 27 / 26 - 1 = 0 gives "A" in front: "AB".
    QString s;
    col = std::max(0, col);
    do {
        s.prepend(QChar('A' + col % 26));
        // The minus 1 is needed because "A" in a leading place counts as one, not nothing. It also
        // ends the loop: any column below 26 becomes -1 here.
        col = col / 26 - 1;
    } while (col >= 0);
    return s;
}

// Shared by error tokens and by error elements of array constants. A code outside the list still
// yields text, "#N/A", so an odd code never makes the print fail.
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

// Leaves a name bare only if it starts with a letter or underscore and goes on with letters,
// digits, underscores and dots. An empty name is not plain and comes back as two apostrophes.
QString quoteSheetName(const QString& name)
{
    bool plain = !name.isEmpty() && (name[0].isLetter() || name[0] == '_');
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_' || c == '.'))
            plain = false;
    // A name that reads like a cell reference ("A1", "IV65") must be quoted as well.
    if (plain) {
        // Counts the leading letters. One to three of them followed by nothing but digits look
        // like a cell: "Q1" gets quotes, while "Sheet1" (five letters) and "A1B" (a letter after
        // the digit) stay bare.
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
        // In a formula these two words would read as boolean constants, whatever their case.
        if (name.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            plain = false;
    }
    if (plain)
        return name;
    // An apostrophe inside the quotes is doubled so that it does not end the name: Year's becomes
    // 'Year''s'.
    QString q = name;
    q.replace(QLatin1String("'"), QLatin1String("''"));
    return "'" + q + "'";
}

namespace {

// Whole numbers below 1e15 print as plain digits, and the bound also keeps the cast to qint64 in
// range. All others take the shortest text that reads back as the same double, in upper case for
// the exponent: 1e20 gives "1E+20".
QString numberText(double v)
{
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    return s.toUpper();
}

// colField packs three things: the column in the low 14 bits, 0x4000 for a relative column and
// 0x8000 for a relative row. An absolute part gets a "$". Row 4 with colField 0x4002 gives "C$5",
// as rows count from 0 here and from 1 in the text.
QString cellRefText(int row, int colField, bool forceRowRel = false, bool forceColRel = false)
{
    const bool colRel = forceColRel || (colField & 0x4000);
    const bool rowRel = forceRowRel || (colField & 0x8000);
    const int col = colField & 0x3FFF;
    return QString(colRel ? "" : "$") + columnName(col) + (rowRel ? "" : "$") + QString::number(row + 1);
}

// A range over all rows shortens to its columns ("A:C"), one over all columns to its rows
// ("$3:$5"). Each short form looks only at the relative flag of the part it prints. The row test
// comes first, so a range covering the whole sheet prints as columns.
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

// Binding strength, a higher value binding tighter. Unary minus stands above power, so a negated 2
// raised to 2 prints as "-2^2", and the negation of 2^2 as "-(2^2)". PrecAtom exceeds even
// PrecRange + 1, so an atom is never bracketed.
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

// A finished piece of text with the strength of its outermost operator, which lets a later
// operator decide on brackets without reading the text again.
struct Item
{
    QString text;
    int prec = PrecAtom;
};

// Brackets only what binds more loosely than minPrec; equal strength passes unchanged.
QString wrap(const Item& i, int minPrec)
{
    return i.prec < minPrec ? "(" + i.text + ")" : i.text;
}

// Reads the constant array that follows in the extra data.
std::optional<QString> readArrayConstant(const QByteArray& extra, int& pos)
{
    ByteReader r(extra, 0, pos);
    try {
        // Both dimensions are stored less one: a stored 2 and 1 mean three columns and two rows,
        // printed row by row as in "{1,2,3;4,5,6}".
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
                    // An empty element prints nothing between its separators, but its 8 bytes must
                    // still be passed over or the next type byte would be read from the wrong
                    // place.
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
                    // The flag byte and these 7 fill the same 8 bytes that a number takes; the
                    // error element below does likewise.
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
        // The caller's position moves only after a complete read, to where the data of the next
        // token that uses the extra bytes begins.
        pos = r.pos();
        return s + "}";
    } catch (const XlsError&) {
        return std::nullopt;
    }
}

} // namespace

// Tokens come in postfix order: operands push text on a stack, operators and functions replace
// their operands with the combined text. A1, 2, ptgMul ends as the single item "A1*2". The result
// has no leading "=". A token that cannot be printed fails the whole formula instead of giving
// partial text.
std::optional<QString> printTokens(const QByteArray& t, const QByteArray& extra, const PrintContext& ctx)
{
    std::vector<Item> st;
    // One cursor for all tokens with extra data. They must consume it in token order, so even a
    // token that prints nothing has to move it on.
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
        // The right operand was pushed last, so it is popped first.
        Item b, a;
        if (!pop(b) || !pop(a))
            return false;
        // Left-associative: the right operand needs brackets at equal precedence.
        st.push_back({wrap(a, prec) + op + wrap(b, prec + 1), prec});
        // With 1-2-3 as example: (1-2)-3 prints without brackets, since the left side has equal
        // strength, while 1-(2-3) keeps them because 3 is below the 4 asked of the right side.
        return true;
    };
    auto callFunction = [&](int index, int argc) {
        if (int(st.size()) < argc)
            return false;
        // The top argc items are already in written order, so they are copied as a block and not
        // popped one by one.
        std::vector<Item> args(st.end() - argc, st.end());
        st.resize(st.size() - argc);
        QString name;
        int first = 0;
        if (index == 255) {
            // A macro or add-in function: its name comes first among the arguments.
            if (args.empty())
                return false;
            // The name counts in argc: an argc of 3 prints a call with two arguments.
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
            // A union contains bare commas, which would read as argument separators, hence
            // SUM((A1,B2)). Other arguments need no brackets.
            s += args[i].prec == PrecUnion ? "(" + args[i].text + ")" : args[i].text;
        }
        st.push_back({s + ")", PrecAtom});
        return true;
    };
    while (pos < n) {
        const char* p = t.constData() + pos;
        const int size = tokenSize(p, n - pos);
        // Without this check a size of zero would keep the loop on the same token forever.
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
                // Equal strength stays unbracketed, so a double negation prints as "--A1".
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
                // Brackets the user typed are a token of their own. The result counts as an atom,
                // so wrap does not add a second pair.
                if (ok)
                    st.push_back({"(" + a.text + ")", PrecAtom});
                break;
            }
            case ptgMissArg:
                // An omitted argument still takes a stack place, which keeps the argument count
                // right: IF(A1,,2).
                st.push_back({QString(), PrecAtom});
                break;
            case ptgStr: {
                const int cch = quint8(p[1]);
                // The low flag bit selects two bytes per character instead of one; cch counts
                // characters, not bytes.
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
            // The class bits do not affect the text, so 0x24, 0x44 and 0x64 all arrive here as
            // bRef.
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
                // This token carries no argument count, so it can be printed only for a function
                // whose minimum and maximum agree.
                ok = f && f->minArgs == f->maxArgs && callFunction(index, f->minArgs);
                break;
            }
            case bFuncVar:
                // Here the count comes from the token itself, in the low 7 bits of the byte before
                // the index.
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
                    // Each area takes 8 bytes, so a count of 3 moves the cursor by 2 + 24 = 26.
                    // Nothing is pushed, since the tokens that follow print the expression.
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
                // A relative part is a signed offset from the host cell and wraps at the sheet
                // edge. With hostRow 9, 0xFFFE means -2 and gives row 7, printed as 8; with
                // hostCol 0, 0xFF means -1 and gives column 255, "IV".
                if (cf & 0x8000)
                    row = (ctx.hostRow + qint16(row)) & 0xFFFF;
                if (cf & 0x4000)
                    col = (ctx.hostCol + qint8(col)) & 0xFF;
                // The two flags are put back beside the resolved column so that cellRefText still
                // sets "$" correctly.
                st.push_back({cellRefText(row, (cf & 0xC000) | col), PrecAtom});
                break;
            }
            case bAreaN: {
                int r[2], c[2];
                // Resolves each corner on its own, as one may be relative and the other absolute.
                // Both rows come first in the token, then both column fields.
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
                // The sheet is resolved before the kind of reference matters, so a lost reference
                // still shows its sheet in front of "#REF!".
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
    // A well-formed formula leaves exactly one item. An empty token string leaves none, and
    // operands that nothing joined leave several; both count as failure.
    if (st.size() != 1)
        return std::nullopt;
    return st.back().text;
}

} // namespace vodra::xls::detail
