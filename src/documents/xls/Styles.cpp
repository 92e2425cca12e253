// Fonts, number formats and cell styles (XF records), and the records of a new workbook.

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"

namespace vodra::xls::detail {

// Reads a FONT record body. Heights are in twips, 20 to a point, so 200 is 10 points. Super- and
// subscript have no field in Font and are passed over, so a font that is decoded and encoded again
// loses them.
Font decodeFont(const QByteArray& body)
{
    Font f;
    ByteReader r(body, rt::FONT);
    f.heightTwips = r.u16();
    const quint16 grbit = r.u16();
    f.italic = grbit & 0x0002;
    f.strikeout = grbit & 0x0008;
    f.color = r.u16();
    // The file stores a weight, the model a yes or no. A weight of 650 reads as bold and is
    // written back as 700.
    f.bold = r.u16() >= 600;
    r.u16(); // super/subscript
    f.underline = Underline(r.u8());
    f.family = r.u8();
    f.charset = r.u8();
    r.u8();
    // A name that cannot be read costs only the name; the rest of the font is still used.
    try {
        f.name = r.shortString();
    } catch (const XlsError&) {
        f.name = QStringLiteral("Arial");
    }
    return f;
}

// The same font must give the same bytes each time, because Workbook::addFont() finds an existing
// font by comparing bodies.
QByteArray encodeFont(const Font& f)
{
    QByteArray out;
    ByteWriter w(out);
    // Keeps the height between 1 point (20) and 8191 twips, so zero or negative heights cannot
    // reach the file.
    w.u16(quint16(std::clamp(f.heightTwips, 20, 8191)));
    // Bit 0 repeats "bold" as the oldest versions of the format had it; readers still use it.
    w.u16(quint16((f.bold ? 0x0001 : 0) | (f.italic ? 0x0002 : 0) | (f.strikeout ? 0x0008 : 0)));
    w.u16(quint16(f.color));
    w.u16(f.bold ? 700 : 400);
    w.u16(0);
    w.u8(quint8(f.underline));
    w.u8(quint8(f.family));
    w.u8(quint8(f.charset));
    w.u8(0);
    w.shortString(f.name.left(31));
    return out;
}

// Unpacks an XF record body. It reads up to offset 19 without a length test, so the caller must
// pass at least 20 bytes.
CellStyle decodeStyle(const QByteArray& x)
{
    CellStyle s;
    const char* p = x.constData();
    s.font = get16(p);
    s.numberFormat = get16(p + 2);
    const quint16 prot = get16(p + 4);
    s.locked = prot & 0x0001;
    s.formulaHidden = prot & 0x0002;
    const quint8 align = quint8(p[6]);
    s.horizontal = HAlign(std::min(align & 0x07, 7));
    s.wrapText = align & 0x08;
    // Three bits can hold 0 to 7, but values above 4 have no alignment of their own and become 4.
    s.vertical = VAlign(std::min((align >> 4) & 0x07, 4));
    s.rotation = quint8(p[7]);
    s.indent = quint8(p[8]) & 0x0F;
    s.shrinkToFit = quint8(p[8]) & 0x10;
    const quint16 dg = get16(p + 10);
    const quint16 icv1 = get16(p + 12);
    const quint32 icv2 = get32(p + 14);
    const quint16 fill = get16(p + 18);
    // Four bits per side, left in the lowest. The file format has more line styles than the model,
    // and those above 7 read as 7. With 0x0021, left is style 1 and right is style 2.
    s.left = {BorderStyle(std::min(dg & 0x0F, 7)), icv1 & 0x7F};
    s.right = {BorderStyle(std::min((dg >> 4) & 0x0F, 7)), (icv1 >> 7) & 0x7F};
    s.top = {BorderStyle(std::min((dg >> 8) & 0x0F, 7)), int(icv2 & 0x7F)};
    s.bottom = {BorderStyle(std::min((dg >> 12) & 0x0F, 7)), int((icv2 >> 7) & 0x7F)};
    s.fillPattern = int(icv2 >> 26);
    // Two colours of 7 bits each: 0x20C0 gives foreground 64 and background 65.
    s.fillForeground = fill & 0x7F;
    s.fillBackground = (fill >> 7) & 0x7F;
    // Borders without a line read with the automatic colour whatever the file stored.
    for (Border* b : {&s.left, &s.right, &s.top, &s.bottom})
        if (b->style == BorderStyle::None)
            b->color = ColorAutomatic;
    return s;
}

// Packs a style into the layout that decodeStyle() reads. Out-of-range rotation and indent are
// clamped and the other fields are masked, so no field can spill into its neighbour. Attributes
// that CellStyle does not have, such as diagonal borders, are written as zero.
QByteArray encodeStyle(const CellStyle& s)
{
    QByteArray x(20, '\0');
    char* p = x.data();
    // The colour of a border without a line has no effect. Writing 0 for it makes styles that
    // differ only there equal in bytes, so addStyle() can reuse one.
    auto color = [](const Border& b) { return b.style == BorderStyle::None ? 0 : (b.color & 0x7F); };
    put16(p, quint16(s.font));
    put16(p + 2, quint16(s.numberFormat));
    put16(p + 4, quint16((s.locked ? 0x0001 : 0) | (s.formulaHidden ? 0x0002 : 0)));
    p[6] = char((quint8(s.horizontal) & 0x07) | (s.wrapText ? 0x08 : 0) | ((quint8(s.vertical) & 0x07) << 4));
    p[7] = char(quint8(std::clamp(s.rotation, 0, 255)));
    p[8] = char((std::clamp(s.indent, 0, 15)) | (s.shrinkToFit ? 0x10 : 0));
    p[9] = char(0xFC); // this style sets every group of attributes itself
    put16(p + 10, quint16((quint8(s.left.style) & 0x0F) | ((quint8(s.right.style) & 0x0F) << 4) |
                          ((quint8(s.top.style) & 0x0F) << 8) | ((quint8(s.bottom.style) & 0x0F) << 12)));
    put16(p + 12, quint16(color(s.left) | (color(s.right) << 7)));
    put32(p + 14,
          quint32(color(s.top)) | (quint32(color(s.bottom)) << 7) | (quint32(s.fillPattern & 0x3F) << 26));
    put16(p + 18, quint16((s.fillForeground & 0x7F) | ((s.fillBackground & 0x7F) << 7)));
    return x;
}

// Gives a null string for the gap from 23 to 36 and for anything outside 0 to 49. Callers take an
// empty result as "no built-in format".
QString builtinFormat(int index)
{
    static const char* const codes[] = {
        "General",
        "0",
        "0.00",
        "#,##0",
        "#,##0.00",
        "\"$\"#,##0_);(\"$\"#,##0)",
        "\"$\"#,##0_);[Red](\"$\"#,##0)",
        "\"$\"#,##0.00_);(\"$\"#,##0.00)",
        "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",
        "0%",
        "0.00%",
        "0.00E+00",
        "# ?/?",
        "# ?\?/??",
        "m/d/yy",
        "d-mmm-yy",
        "d-mmm",
        "mmm-yy",
        "h:mm AM/PM",
        "h:mm:ss AM/PM",
        "h:mm",
        "h:mm:ss",
        "m/d/yy h:mm",
    };
    static const char* const codes37[] = {
        "#,##0_);(#,##0)",
        "#,##0_);[Red](#,##0)",
        "#,##0.00_);(#,##0.00)",
        "#,##0.00_);[Red](#,##0.00)",
        "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
        "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",
        "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",
        "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)",
        "mm:ss",
        "[h]:mm:ss",
        "mm:ss.0",
        "##0.0E+0",
        "@",
    };
    if (index >= 0 && index <= 22)
        return QString::fromLatin1(codes[index]);
    // The second table starts at index 37, so 49 reads entry 12, the text format "@".
    if (index >= 37 && index <= 49)
        return QString::fromLatin1(codes37[index - 37]);
    return {};
}

// The position in the table is the code: 6 gives Print_Area. Codes from 14 on get a made-up name
// such as Builtin_20, so that they can still be listed.
QString builtinNameText(quint8 code)
{
    static const char* const names[] = {
        "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",        "Database",
        "Criteria",         "Print_Area",      "Print_Titles", "Recorder",       "Data_Form",
        "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase"};
    if (code < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[code]);
    return QStringLiteral("Builtin_%1").arg(code);
}

namespace {

Record rec(quint16 id, const char* hex)
{
    return {id, QByteArray::fromHex(hex), Slot::None};
}

} // namespace

// Fills the tables first and then the list of globals. The order of that list is the order of the
// records in the file; entries with a Slot are markers for tables held elsewhere in the model.
void initNewWorkbook(WorkbookData& wb)
{
    wb.bof = QByteArray::fromHex("0006"
                                 "0500"
                                 "bb0d"
                                 "cc07"
                                 "00000000"
                                 "06000000");
    Font f;
    // Four equal fonts take indexes 0 to 3. The format never uses index 4, so the first font added
    // later has index 5.
    for (int i = 0; i < 4; ++i)
        wb.fonts.push_back(encodeFont(f));
    const char* styleXf = "0000"
                          "0000"
                          "f5ff"
                          "2000"
                          "00f4"
                          "00000000000000000000c020";
    for (int i = 0; i < 15; ++i) {
        QByteArray x = QByteArray::fromHex(styleXf);
        // Styles 1 and 2 use font 1, styles 3 and 4 use font 2, and the others use font 0.
        put16(x.data(), quint16(i == 1 || i == 2 ? 1 : i == 3 || i == 4 ? 2 : 0));
        if (i == 0)
            x[9] = 0;
        wb.xfs.push_back(x);
    }
    // This lands at index 15, the default cell style. The reader and the Sheet methods use the
    // number 15 directly, so exactly 15 entries must come before it.
    wb.xfs.push_back(QByteArray::fromHex("0000"
                                         "0000"
                                         "0100"
                                         "2000"
                                         "0000"
                                         "00000000000000000000c020"));
    // These take indexes 16 to 20, with number formats 43, 41, 44, 42 and 9. The STYLE records
    // below name them by position, 0x8010 meaning the built-in style at index 16, so the two lists
    // must keep the same order.
    for (int fmt : {0x2B, 0x29, 0x2C, 0x2A, 0x09}) {
        QByteArray x = QByteArray::fromHex("0100"
                                           "0000"
                                           "f5ff"
                                           "2000"
                                           "00f8"
                                           "00000000000000000000c020");
        put16(x.data() + 2, quint16(fmt));
        wb.xfs.push_back(x);
    }
    QByteArray writer = QByteArray::fromHex("050000") + "Vodra";
    // The user name record has a fixed size of 112 bytes: 3 bytes of header and 5 letters leave
    // 104 spaces.
    writer.append(QByteArray(112 - writer.size(), ' '));
    wb.globals = {
        rec(rt::INTERFACEHDR, "b004"),
        rec(rt::MMS, "0000"),
        rec(rt::INTERFACEEND, ""),
        {rt::WRITEACCESS, writer, Slot::None},
        rec(rt::CODEPAGE, "b004"),
        rec(rt::DSF, "0000"),
        rec(rt::TABID, ""),
        rec(rt::FNGROUPCOUNT, "0e00"),
        rec(rt::WINDOWPROTECT, "0000"),
        rec(rt::PROTECT, "0000"),
        rec(rt::PASSWORD, "0000"),
        rec(rt::PROT4REV, "0000"),
        rec(rt::PROT4REVPASS, "0000"),
        rec(rt::BACKUP, "0000"),
        rec(rt::HIDEOBJ, "0000"),
        rec(rt::WINDOW1, "68010e015c3abe2338000000000001005802"),
        rec(rt::DATEMODE, "0000"),
        rec(rt::PRECISION, "0100"),
        rec(rt::REFRESHALL, "0000"),
        rec(rt::BOOKBOOL, "0000"),
        {rt::FONT, {}, Slot::Fonts},
        {rt::FORMAT, {}, Slot::Formats},
        {rt::XF, {}, Slot::Styles},
        rec(rt::STYLE, "008000ff"),
        rec(rt::STYLE, "108003ff"),
        rec(rt::STYLE, "118006ff"),
        rec(rt::STYLE, "128004ff"),
        rec(rt::STYLE, "138007ff"),
        rec(rt::STYLE, "148005ff"),
        rec(rt::USESELFS, "0100"),
        {rt::BOUNDSHEET, {}, Slot::Sheets},
        rec(rt::COUNTRY, "01000100"),
        {rt::SUPBOOK, {}, Slot::Externals},
        {rt::NAME, {}, Slot::Names},
        {rt::SST, {}, Slot::Strings},
    };
}

void initNewSheet(SheetData& sh, bool first)
{
    sh.worksheet = true;
    sh.type = 0;
    sh.bof = QByteArray::fromHex("0006"
                                 "1000"
                                 "bb0d"
                                 "cc07"
                                 "00000000"
                                 "06000000");
    sh.records = {
        rec(rt::CALCMODE, "0100"),
        rec(rt::CALCCOUNT, "6400"),
        rec(rt::REFMODE, "0100"),
        rec(rt::ITERATION, "0000"),
        rec(rt::DELTA, "fca9f1d24d62503f"),
        rec(rt::SAVERECALC, "0100"),
        rec(rt::PRINTHEADERS, "0000"),
        rec(rt::PRINTGRIDLINES, "0000"),
        rec(rt::GRIDSET, "0100"),
        rec(rt::GUTS, "0000000000000000"),
        rec(rt::DEFAULTROWHEIGHT, "0000ff00"),
        rec(rt::WSBOOL, "c104"),
        rec(rt::HEADER, ""),
        rec(rt::FOOTER, ""),
        rec(rt::HCENTER, "0000"),
        rec(rt::VCENTER, "0000"),
        rec(rt::SETUP, "09006400010001000100020058025802000000000000e03f000000000000e03f0100"),
        rec(rt::DEFCOLWIDTH, "0800"),
        rec(rt::WINDOW2,
            first ? "b606000000004000000000000000000000000000" : "b602000000004000000000000000000000000000"),
    };
    // Cuts the WINDOW2 data to the 18 bytes the record has. It works on the last record, so
    // WINDOW2 must stay at the end of the list and the slots must be added after this.
    sh.records.back().data.truncate(18);
    initSheetSlots(sh);
}

} // namespace vodra::xls::detail
