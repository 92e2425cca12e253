// Formula text parsed into BIFF8 tokens, with the references resolved through a ParseContext.

#include "documents/xls/Formula.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/FormulaParts.h"

#include <QLocale>

#include <cmath>
#include <memory>
#include <vector>

namespace vodra::xls::detail {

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
