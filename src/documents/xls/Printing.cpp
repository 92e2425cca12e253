// The page setup of a sheet: margins, headers and footers, the print area and the
// title rows, kept as the records and built-in names the format gives them.

#include "documents/xls/Workbook.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"
#include "documents/xls/SheetEdit.h"

#include <algorithm>
#include <cmath>

namespace vodra::xls {

using namespace detail;

// ---------------------------------------------------------------------------------------
// Printing

PageSetup Sheet::pageSetup() const
{
    // Each field of p starts from PageSetup's own default and is overwritten only when its record
    // exists and is long enough, so a missing or short record leaves the default in place instead
    // of raising an error.
    PageSetup p;
    auto margin = [&](quint16 id, double& v) {
        const Record* r = findRecord(*d, id);
        if (r && r->data.size() >= 8)
            v = getDouble(r->data.constData());
    };
    margin(rt::LEFTMARGIN, p.leftMargin);
    margin(rt::RIGHTMARGIN, p.rightMargin);
    margin(rt::TOPMARGIN, p.topMargin);
    margin(rt::BOTTOMMARGIN, p.bottomMargin);
    if (const Record* r = findRecord(*d, rt::SETUP); r && r->data.size() >= 34) {
        const char* s = r->data.constData();
        const quint16 grbit = get16(s + 10);
        // Bit 0x0004 marks the paper, scale and orientation in SETUP as not valid, so the defaults
        // stay. The fit counts and the header and footer margins are read in either case. Bit
        // 0x0002 means portrait, hence the negation.
        if (!(grbit & 0x0004)) {
            p.paperSize = get16(s);
            p.scale = get16(s + 2);
            p.landscape = !(grbit & 0x0002);
        }
        p.fitWidth = get16(s + 6);
        p.fitHeight = get16(s + 8);
        p.headerMargin = getDouble(s + 16);
        p.footerMargin = getDouble(s + 24);
    }
    // Bit 0x0100 of WSBOOL decides whether fitWidth and fitHeight apply; SETUP holds the two
    // counts but not this switch.
    if (const Record* r = findRecord(*d, rt::WSBOOL); r && r->data.size() >= 2)
        p.fitToPages = get16(r->data.constData()) & 0x0100;
    auto flag = [&](quint16 id) {
        const Record* r = findRecord(*d, id);
        return r && r->data.size() >= 2 && get16(r->data.constData()) != 0;
    };
    p.centerHorizontally = flag(rt::HCENTER);
    p.centerVertically = flag(rt::VCENTER);
    p.printGridlines = flag(rt::PRINTGRIDLINES);
    auto text = [&](quint16 id) {
        const Record* r = findRecord(*d, id);
        // A stored text needs at least a two-byte length and a flag byte. Shorter data, such as
        // the empty record setPageSetup writes for an empty text, reads as no text.
        if (!r || r->data.size() < 3)
            return QString();
        // Text that cannot be decoded comes back empty, so a damaged header or footer does not
        // make the rest of the page setup unreadable.
        try {
            ByteReader in(r->data, id);
            return in.longString();
        } catch (const XlsError&) {
            return QString();
        }
    };
    p.header = text(rt::HEADER);
    p.footer = text(rt::FOOTER);
    return p;
}

void Sheet::setPageSetup(const PageSetup& p)
{
    // All checks come before the first setRecord call, so a rejected setup leaves the sheet's
    // records as they were.
    if (!d->worksheet)
        throw XlsError(QStringLiteral("The sheet \"%1\" is not a worksheet.").arg(d->name));
    if (p.scale < 10 || p.scale > 400 || p.fitWidth < 0 || p.fitHeight < 0 || p.fitWidth > 32767 ||
        p.fitHeight > 32767 || p.paperSize < 0 || p.paperSize > 0xFFFF)
        throw XlsError(QStringLiteral("The page setup holds a value outside its range."));
    for (double m :
         {p.leftMargin, p.rightMargin, p.topMargin, p.bottomMargin, p.headerMargin, p.footerMargin})
        if (!(m >= 0 && m < 50))
            throw XlsError(QStringLiteral("A margin must lie between 0 and 50 inches."));
    if (p.header.size() > 255 || p.footer.size() > 255)
        throw XlsError(QStringLiteral("A page header or footer holds at most 255 characters."));
    auto dbl = [](double v) {
        QByteArray b;
        ByteWriter(b).f64(v);
        return b;
    };
    auto word = [](int v) {
        QByteArray b;
        ByteWriter(b).u16(quint16(v));
        return b;
    };
    // An empty text becomes a record without a body, which pageSetup reads back as an empty
    // string.
    auto text = [](const QString& s) {
        QByteArray b;
        if (!s.isEmpty())
            ByteWriter(b).longString(s);
        return b;
    };
    setRecord(*d, rt::PRINTGRIDLINES, word(p.printGridlines));
    // The other bits of WSBOOL have nothing to do with printing and are carried over from the old
    // record. When there is none, the bytes c1 04 stand for the word 0x04C1; with fitToPages set
    // it becomes 0x05C1.
    QByteArray wsbool =
        findRecord(*d, rt::WSBOOL) ? findRecord(*d, rt::WSBOOL)->data : QByteArray::fromHex("c104");
    if (wsbool.size() < 2)
        wsbool = QByteArray::fromHex("c104");
    put16(wsbool.data(), quint16(p.fitToPages ? (get16(wsbool.constData()) | 0x0100)
                                              : (get16(wsbool.constData()) & ~0x0100)));
    setRecord(*d, rt::WSBOOL, wsbool);
    setRecord(*d, rt::HEADER, text(p.header));
    setRecord(*d, rt::FOOTER, text(p.footer));
    setRecord(*d, rt::HCENTER, word(p.centerHorizontally));
    setRecord(*d, rt::VCENTER, word(p.centerVertically));
    setRecord(*d, rt::LEFTMARGIN, dbl(p.leftMargin));
    setRecord(*d, rt::RIGHTMARGIN, dbl(p.rightMargin));
    setRecord(*d, rt::TOPMARGIN, dbl(p.topMargin));
    setRecord(*d, rt::BOTTOMMARGIN, dbl(p.bottomMargin));
    QByteArray setup;
    {
        // The edit starts from the old record so that fields PageSetup does not carry survive. A
        // missing or short one is replaced by 34 zero bytes, and the zero tests below then fill in
        // the fields that need another value.
        const Record* old = findRecord(*d, rt::SETUP);
        setup = old && old->data.size() >= 34 ? old->data : QByteArray(34, '\0');
        // data() detaches the byte array from the stored record it was copied from, so the writes
        // through s reach the sheet only with setRecord.
        char* s = setup.data();
        put16(s, quint16(p.paperSize));
        put16(s + 2, quint16(p.scale));
        if (get16(s + 4) == 0)
            put16(s + 4, 1);
        put16(s + 6, quint16(p.fitWidth));
        put16(s + 8, quint16(p.fitHeight));
        // Bits outside the three cleared here keep their old value. Clearing 0x0004 matters for
        // reading back: with it set, pageSetup would ignore the paper, scale and orientation just
        // written.
        quint16 grbit = get16(s + 10);
        grbit &= ~(0x0002 | 0x0004 | 0x0040); // orientation, settings and paper are valid
        if (!p.landscape)
            grbit |= 0x0002;
        put16(s + 10, grbit);
        if (get16(s + 12) == 0)
            put16(s + 12, 600);
        if (get16(s + 14) == 0)
            put16(s + 14, 600);
        QByteArray h = dbl(p.headerMargin), f = dbl(p.footerMargin);
        std::memcpy(s + 16, h.constData(), 8);
        std::memcpy(s + 24, f.constData(), 8);
        if (get16(s + 32) == 0)
            put16(s + 32, 1);
    }
    setRecord(*d, rt::SETUP, setup);
    // PLS holds printer-driver settings that would override the ones above.
    removeRecord(*d, 0x004D);
    d->dirty = true;
}

namespace detail {

// Tokens of a single 3-D area on the sheet, or nullopt.
std::optional<Range0> singleArea(const WorkbookData& wb, const QByteArray& t, int sheet, int offset = 0)
{
    // The low five bits name the token and the bits above them its operand class, so 0x3B, 0x5B
    // and 0x7B all match. The token takes 11 bytes: one for the id, two for the sheet reference
    // and four words for rows and columns.
    if (t.size() < offset + 11 || (quint8(t[offset]) & 0x1F) != 0x1B)
        return std::nullopt;
    int f, l;
    // The reference must cover this one sheet; an area on another sheet or across several sheets
    // is not accepted.
    if (!wb.xtiSheets(get16(t.constData() + offset + 1), f, l) || f != sheet || l != sheet)
        return std::nullopt;
    const char* p = t.constData() + offset;
    // The upper byte of a column word holds relative-reference flags, so only the low byte is the
    // column. Rows and columns stay zero-based here.
    return Range0{get16(p + 3), get16(p + 5), get16(p + 7) & 0xFF, get16(p + 9) & 0xFF};
}

// Writes the 11-byte token that singleArea reads. The column words carry no relative flags, so the
// reference is absolute. r is zero-based.
QByteArray area3d(int ixti, const Range0& r)
{
    QByteArray t;
    ByteWriter w(t);
    w.u8(0x3B);
    w.u16(quint16(ixti));
    w.u16(quint16(r.r1));
    w.u16(quint16(r.r2));
    w.u16(quint16(r.c1));
    w.u16(quint16(r.c2));
    return t;
}

// Builds the NAME record and the parsed fields together, in the layout parseName reads, so a name
// made here and one read from a file look alike. sheet is zero-based, and -1 is stored as 0 for a
// name of the whole workbook.
NameRecord makeName(const QString& name, bool builtIn, quint8 code, int sheet, const FormulaTokens& f,
                    bool hidden)
{
    NameRecord n;
    QByteArray& d = n.data;
    ByteWriter w(d);
    const QString stored = builtIn ? QString(QChar(code)) : name;
    const bool wide = ByteWriter::needsWide(stored);
    w.u16(quint16((hidden ? 0x0001 : 0) | (builtIn ? 0x0020 : 0)));
    w.u8(0);
    w.u8(quint8(stored.size()));
    w.u16(quint16(f.tokens.size()));
    w.u16(0);
    w.u16(quint16(sheet + 1));
    w.u32(0);
    w.u8(wide ? 1 : 0);
    w.chars(stored, wide);
    // Taken between the characters and the tokens, because tokensAt is an offset into data.
    // Fifteen fixed bytes come first, so a built-in name with its single narrow character has its
    // tokens at 16. The extra bytes follow the tokens and are not counted in tokensSize.
    n.tokensAt = int(d.size());
    n.tokensSize = int(f.tokens.size());
    w.bytes(f.tokens);
    w.bytes(f.extra);
    n.name = builtIn ? builtinNameText(code) : name;
    n.builtIn = builtIn;
    n.builtInCode = code;
    n.sheet = sheet;
    return n;
}

// The result points into wb.names and becomes invalid once a name is added or removed there.
NameRecord* builtinName(WorkbookData& wb, quint8 code, int sheet)
{
    for (NameRecord& n : wb.names)
        if (n.builtIn && n.builtInCode == code && n.sheet == sheet)
            return &n;
    return nullptr;
}

void putBuiltinName(WorkbookData& wb, quint8 code, int sheet, const QByteArray& tokens)
{
    ensureNamesSlot(wb);
    NameRecord n = makeName(QString(), true, code, sheet, {tokens, {}}, false);
    // An existing name is overwritten in its place, since formulas refer to names by position; a
    // new one goes to the end, where it shifts no other.
    if (NameRecord* old = builtinName(wb, code, sheet))
        *old = n;
    else
        wb.names.push_back(n);
}

} // namespace detail

std::optional<CellRange> Sheet::printArea() const
{
    const NameRecord* n = builtinName(*d->wb, 0x06, d->index);
    if (!n)
        return std::nullopt;
    // A print area that is not an area on this sheet, such as the #REF! token left by
    // dropBuiltinName, reads as no print area.
    auto a = singleArea(*d->wb, n->tokens(), d->index);
    if (!a)
        return std::nullopt;
    return CellRange{a->r1 + 1, a->r2 + 1, a->c1 + 1, a->c2 + 1};
}

void Sheet::setPrintArea(const CellRange& range)
{
    checkCell(range.firstRow, range.firstColumn);
    checkCell(range.lastRow, range.lastColumn);
    if (range.firstRow > range.lastRow || range.firstColumn > range.lastColumn)
        throw XlsError(QStringLiteral("The print area's first corner must come before its last."));
    // The name refers to its sheet through an entry of the sheet reference table, so the index is
    // obtained before the token is built.
    const int ixti = d->wb->xtiFor(d->index, d->index, true);
    putBuiltinName(
        *d->wb, 0x06, d->index,
        area3d(ixti, {range.firstRow - 1, range.lastRow - 1, range.firstColumn - 1, range.lastColumn - 1}));
}

namespace {

// Formulas refer to names by position: only the last name can go; another one keeps its
// place and designates #REF!.
void dropBuiltinName(WorkbookData& wb, quint8 code, int sheet)
{
    NameRecord* n = builtinName(wb, code, sheet);
    if (!n)
        return;
    if (n == &wb.names.back()) {
        wb.names.pop_back();
        return;
    }
    // The error token 0x3D has the same 11-byte layout as the area token, so area3d supplies the
    // body and mid(1) removes its 0x3B. singleArea does not accept 0x3D, so the getters report
    // nothing, and a later setter finds the name and reuses its place.
    const int ixti = wb.xtiFor(sheet, sheet, true);
    *n = makeName(QString(), true, code, sheet, {QByteArray::fromHex("3d") + area3d(ixti, {}).mid(1), {}},
                  false);
}

} // namespace

void Sheet::clearPrintArea()
{
    dropBuiltinName(*d->wb, 0x06, d->index);
}

std::optional<std::pair<int, int>> Sheet::printTitleRows() const
{
    const NameRecord* n = builtinName(*d->wb, 0x07, d->index);
    if (!n)
        return std::nullopt;
    const QByteArray t = n->tokens();
    // Titles are either one area at offset 0, or columns and rows joined. In the joined form a
    // three-byte prefix comes first, which puts the areas at 3 and 3 + 11 = 14. The full column
    // span tells the row titles from the column titles.
    for (int off : {0, 3, 14}) {
        auto a = singleArea(*d->wb, t, d->index, off);
        if (a && a->c1 == 0 && a->c2 == MaxColumns - 1)
            return std::make_pair(a->r1 + 1, a->r2 + 1);
    }
    return std::nullopt;
}

void Sheet::setPrintTitleRows(int firstRow, int lastRow)
{
    checkRow(firstRow);
    checkRow(lastRow);
    if (firstRow > lastRow)
        throw XlsError(QStringLiteral("The first title row must come before the last."));
    const int ixti = d->wb->xtiFor(d->index, d->index, true);
    QByteArray rows = area3d(ixti, {firstRow - 1, lastRow - 1, 0, MaxColumns - 1});
    // Column titles already set stay, joined to the rows as the format writes both.
    std::optional<Range0> cols;
    if (const NameRecord* n = builtinName(*d->wb, 0x07, d->index)) {
        const QByteArray t = n->tokens();
        for (int off : {0, 3, 14}) {
            auto a = singleArea(*d->wb, t, d->index, off);
            // Column titles are recognised by spanning all rows, the counterpart of the test in
            // printTitleRows.
            if (a && a->r1 == 0 && a->r2 == LastRow)
                cols = a;
        }
    }
    QByteArray tokens = rows;
    if (cols) {
        // The joined form is a 0x29 token with the length of what follows, the two areas, and the
        // union operator 0x10. The length is 11 + 11 + 1 = 23. The columns are encoded again with
        // the current ixti, and they come first.
        QByteArray body = area3d(ixti, *cols) + rows + QByteArray(1, char(0x10));
        tokens = QByteArray(1, char(0x29));
        ByteWriter(tokens).u16(quint16(body.size()));
        tokens += body;
    }
    putBuiltinName(*d->wb, 0x07, d->index, tokens);
}

// Row and column titles share one built-in name, so the column titles go as well.
void Sheet::clearPrintTitles()
{
    dropBuiltinName(*d->wb, 0x07, d->index);
}

} // namespace vodra::xls
