// Reading a BIFF8 workbook stream into the model.  Damage that leaves the meaning clear
// (a wrong string count, an index past the end of a table) is repaired the way other
// readers repair it; damage that loses content (a truncated record, a missing sheet)
// raises XlsError.
//
// Records turned into fields and written anew: FONT, FORMAT, XF, BOUNDSHEET, SUPBOOK and
// its EXTERNNAME/XCT/CRN, EXTERNSHEET, NAME, SST (EXTSST is rebuilt from it), every cell
// record (shared formulas become one formula per cell), ROW, COLINFO, DIMENSIONS,
// MERGEDCELLS, HORIZONTALPAGEBREAKS, VERTICALPAGEBREAKS.  Dropped and rebuilt on writing:
// INDEX, DBCELL and UNCALCED (written when an edited sheet holds formulas).  Every other
// record is kept as it is, in its place; Positioned.cpp says which of those follow rows.

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"
#include "documents/xls/ReaderParts.h"

#include <QHash>
#include <QSet>

#include <map>

namespace vodra::xls::detail {

namespace {

// Reads one record at pos; false at the end of the stream.
bool nextRecord(const QByteArray& s, int& pos, RawRecord& out)
{
    // Fewer than four bytes left cannot hold a record header and count as the end of the stream. A
    // header whose length runs past the end is different: content is lost, so it throws and leaves
    // pos where it was.
    if (pos + 4 > s.size())
        return false;
    const quint16 id = get16(s.constData() + pos);
    const int len = get16(s.constData() + pos + 2);
    if (pos + 4 + len > s.size())
        throw XlsError(QStringLiteral("The workbook is damaged: its last record (0x%1) is cut off.")
                           .arg(id, 4, 16, QLatin1Char('0')));
    out.id = id;
    out.offset = pos;
    out.data = s.mid(pos + 4, len);
    pos += 4 + len;
    return true;
}

// Records of one substream (BOF .. EOF, nested substreams included).  The end of the stream
// counts as its end.
std::vector<RawRecord> readSubstream(const QByteArray& s, int pos, int* end)
{
    // pos must be at the BOF. Each BOF raises the depth and each EOF lowers it, so for BOF BOF EOF
    // EOF the depth runs 1, 2, 1, 0 and the inner substream, such as an embedded chart, stays in
    // the list. The closing EOF is included, and *end is the position just after it.
    std::vector<RawRecord> out;
    RawRecord r;
    int depth = 0;
    while (nextRecord(s, pos, r)) {
        // The id is copied first because r is moved into the list on the next line; nextRecord
        // then fills r anew.
        const quint16 id = r.id;
        out.push_back(std::move(r));
        if (id == rt::BOF || id == 0x0009 || id == 0x0209 || id == 0x0409)
            ++depth;
        else if (id == rt::EOF_ && --depth <= 0)
            break;
    }
    if (end)
        *end = pos;
    return out;
}

void checkBof(const RawRecord& r, bool globals)
{
    // The oldest formats use other BOF ids. They are tested first so that the user learns the file
    // is too old, not that it is no workbook at all.
    if (r.id == 0x0009 || r.id == 0x0209 || r.id == 0x0409)
        throw XlsError(
            QStringLiteral("The workbook was saved in an old Excel format (2.x to 4.0); save it as "
                           "Excel 97-2003 workbook (.xls)."));
    if (r.id != rt::BOF || r.data.size() < 4)
        throw XlsError(QStringLiteral("The file is not an Excel workbook (its workbook stream does not start "
                                      "with a BOF record)."));
    const quint16 vers = get16(r.data.constData());
    if (globals) {
        // Excel 5.0/95 shares the BOF id with BIFF8, so only the version word tells them apart.
        if (vers == 0x0500 || vers == 0x0400 || vers == 0x0300 || vers == 0x0200)
            throw XlsError(
                QStringLiteral("The workbook was saved in the Excel 5.0/95 format; save it as Excel "
                               "97-2003 workbook (.xls)."));
        if (vers != 0x0600)
            throw XlsError(QStringLiteral("The workbook uses an unknown BIFF version (0x%1).")
                               .arg(vers, 4, 16, QLatin1Char('0')));
        if (get16(r.data.constData() + 2) != 0x0005)
            throw XlsError(QStringLiteral("The workbook stream does not start with the workbook globals."));
    }
}

} // namespace

// The body of a record and its CONTINUE records glued together (for records whose
// continuation carries plain bytes).
QByteArray joined(const std::vector<RawRecord>& recs, size_t& i)
{
    QByteArray data = recs[i].data;
    while (i + 1 < recs.size() && recs[i + 1].id == rt::CONTINUE)
        data += recs[++i].data;
    return data;
}

// Advances i as joined does but keeps the pieces apart. A string in the SST that crosses into a
// CONTINUE record starts there with a new flag byte, so the reader must know where each piece
// begins.
std::vector<QByteArray> parts(const std::vector<RawRecord>& recs, size_t& i)
{
    std::vector<QByteArray> p{recs[i].data};
    while (i + 1 < recs.size() && recs[i + 1].id == rt::CONTINUE)
        p.push_back(recs[++i].data);
    return p;
}

namespace {

// records[0] must be the SUPBOOK itself; the records after it are the ones readWorkbook collected
// behind it. A four-byte body with a marker word stands for this workbook or for add-in functions,
// and any other body names an external file and its sheets.
void parseSupbook(SupBook& sb)
{
    const QByteArray& d = sb.records[0].data;
    if (d.size() == 4 && get16(d.constData() + 2) == 0x0401) {
        sb.internal = true;
        return;
    }
    if (d.size() == 4 && get16(d.constData() + 2) == 0x3A01) {
        sb.addin = true;
    } else {
        try {
            ByteReader r(d, rt::SUPBOOK);
            const int ctab = r.u16();
            sb.fileName = r.longString();
            // If a name fails to decode, the file name and the sheet names read before it are
            // kept.
            for (int i = 0; i < ctab; ++i)
                sb.sheetNames << r.longString();
        } catch (const XlsError&) {
            // An unreadable external reference only loses its printed name.
        }
    }
    for (size_t k = 1; k < sb.records.size(); ++k) {
        if (sb.records[k].id != rt::EXTERNNAME)
            continue;
        try {
            ByteReader r(sb.records[k].data, rt::EXTERNNAME);
            r.skip(6);
            sb.externNames << r.shortString();
        } catch (const XlsError&) {
            // An unreadable name still takes a place in the list, because external names are
            // referred to by position and the later ones would otherwise shift.
            sb.externNames << QString();
        }
    }
}

// Keeps the whole record in data and records where its formula lies, so the tokens can be taken
// from it without parsing the header again. makeName writes the same layout.
NameRecord parseName(const QByteArray& d)
{
    NameRecord n;
    n.data = d;
    ByteReader r(d, rt::NAME);
    const quint16 flags = r.u16();
    r.u8(); // keyboard shortcut
    const int cch = r.u8();
    const int cce = r.u16();
    r.u16();
    const int itab = r.u16();
    r.skip(4);
    const bool wide = r.u8() & 1;
    n.builtIn = flags & 0x0020;
    // The stored sheet number starts at 1, and 0 means the whole workbook, so sheet is zero-based
    // with -1 for a workbook-wide name.
    n.sheet = itab - 1;
    if (n.builtIn) {
        // Built-in names are one code unit; some writers store it wide.
        const QString code = r.chars(cch, wide);
        n.builtInCode = code.isEmpty() ? 0 : quint8(code[0].unicode());
        n.name = builtinNameText(n.builtInCode);
        // Characters after the code are not expected but are kept behind the built-in name's text.
        if (code.size() > 1)
            n.name += code.mid(1);
    } else {
        n.name = r.chars(cch, wide);
    }
    n.tokensAt = r.pos();
    // A token length larger than what the record still holds is cut to the bytes that are there.
    n.tokensSize = std::min(cce, r.remaining());
    return n;
}

} // namespace

// An RK number packs a value into 30 bits and two flags. Bit 1 marks a signed integer, otherwise
// the bits are the top of a double; bit 0 means divided by 100. So 0x134B has both flags set,
// shifts to 1234 and gives 12.34, while 0x3FF00000 is the double 1.0.
double decodeRk(quint32 rk)
{
    double v;
    if (rk & 2) {
        // The shift is done on the signed type so that negative integers keep their sign.
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

// ROW and DBCELL belong to the cell table although they hold no cell value, and STRING, SHRFMLA,
// ARRAY and TABLE accompany a FORMULA record.
bool isCellRecord(quint16 id)
{
    switch (id) {
    case rt::ROW:
    case rt::BLANK:
    case rt::MULBLANK:
    case rt::NUMBER:
    case rt::RK:
    case rt::MULRK:
    case rt::LABELSST:
    case rt::LABEL:
    case rt::RSTRING:
    case rt::BOOLERR:
    case rt::FORMULA:
    case rt::FORMULA_OLD:
    case rt::STRING:
    case rt::SHRFMLA:
    case rt::ARRAY:
    case rt::TABLE:
    case rt::DBCELL:
    case 0x0002: // INTEGER (BIFF2) written by a few tools
    case 0x0003: // NUMBER (BIFF2)
        return true;
    default:
        return false;
    }
}

namespace {

// Gives a record its position in a worksheet's record order; only the comparison of two ranks
// matters, not the distance. The slot is looked at first, because a slot stands for a group of
// records whatever its id. Page breaks and merged cells get a rank only through their slots.
int sheetRank(quint16 id, Slot slot)
{
    switch (slot) {
    case Slot::Index:
        return 2;
    case Slot::HBreaks:
        return 11;
    case Slot::VBreaks:
        return 12;
    case Slot::Columns:
        return 26;
    case Slot::Dimensions:
        return 27;
    case Slot::Cells:
        return 28;
    case Slot::Merges:
        return 50;
    default:
        break;
    }
    switch (id) {
    case rt::BOF:
        return 0;
    case rt::UNCALCED:
        return 1;
    case rt::CALCMODE:
    case rt::CALCCOUNT:
    case rt::REFMODE:
    case rt::ITERATION:
    case rt::DELTA:
    case rt::SAVERECALC:
        return 3;
    case rt::PRINTHEADERS:
        return 4;
    case rt::PRINTGRIDLINES:
        return 5;
    case rt::GRIDSET:
        return 6;
    case rt::GUTS:
        return 7;
    case rt::DEFAULTROWHEIGHT:
        return 8;
    case rt::WSBOOL:
        return 9;
    case rt::HEADER:
        return 13;
    case rt::FOOTER:
        return 14;
    case rt::HCENTER:
        return 15;
    case rt::VCENTER:
        return 16;
    case rt::LEFTMARGIN:
        return 17;
    case rt::RIGHTMARGIN:
        return 18;
    case rt::TOPMARGIN:
        return 19;
    case rt::BOTTOMMARGIN:
        return 20;
    case 0x004D:
        return 21; // PLS
    case rt::SETUP:
        return 22;
    case rt::PROTECT:
    case rt::PASSWORD:
    case 0x00DD:
    case 0x0063:
        return 24;
    case rt::DEFCOLWIDTH:
        return 25;
    case rt::COLINFO:
        return 26;
    case rt::DIMENSIONS:
        return 27;
    case rt::WINDOW2:
        return 40;
    case rt::PLV:
        return 41;
    case rt::SCL:
        return 42;
    case rt::PANE:
        return 43;
    case rt::SELECTION:
        return 44;
    case rt::LABELRANGES:
        return 51;
    case 0x00EF:
        return 52; // PHONETICINFO
    case rt::CONDFMT:
        return 53;
    case rt::HLINK:
        return 54;
    case rt::DVAL:
        return 55;
    default:
        // Records without a known place get -1. insertSheetRecord passes over them when it looks
        // for the insertion point.
        return -1;
    }
}

} // namespace

// Puts a record or slot at the place the format's record order gives it.
void insertSheetRecord(std::vector<Record>& recs, Record rec)
{
    // The record goes in front of the first one with a higher rank, and so behind existing ones of
    // equal rank. A left margin (17), for example, lands between HCENTER (15) and SETUP (22). With
    // no higher rank present it goes to the end. rec needs a rank of its own: -1 is below every
    // known rank and would put it in front of the first ranked record.
    const int rank = sheetRank(rec.id, rec.slot);
    size_t at = recs.size();
    for (size_t i = 0; i < recs.size(); ++i) {
        const int r = sheetRank(recs[i].id, recs[i].slot);
        if (r > rank) {
            at = i;
            break;
        }
    }
    recs.insert(recs.begin() + at, std::move(rec));
}

// The flags say which slots the sheet has already; the others are added empty so that the writer's
// groups each have a place. INDEX has no flag because it is rebuilt on writing.
void placeMissingSlots(SheetData& sh, bool cells, bool columns, bool h, bool v, bool merges)
{
    insertSheetRecord(sh.records, {rt::INDEX, {}, Slot::Index});
    if (!h)
        insertSheetRecord(sh.records, {rt::HORIZONTALPAGEBREAKS, {}, Slot::HBreaks});
    if (!v)
        insertSheetRecord(sh.records, {rt::VERTICALPAGEBREAKS, {}, Slot::VBreaks});
    if (!columns)
        insertSheetRecord(sh.records, {rt::COLINFO, {}, Slot::Columns});
    if (!cells) {
        insertSheetRecord(sh.records, {rt::DIMENSIONS, {}, Slot::Dimensions});
        auto it = std::find_if(sh.records.begin(), sh.records.end(),
                               [](const Record& r) { return r.slot == Slot::Dimensions; });
        // The cell slot is placed directly behind DIMENSIONS by position. Insertion by rank would
        // put it after any unranked records that follow DIMENSIONS. The search cannot fail, since
        // that slot was added just above.
        sh.records.insert(it + 1, {0, {}, Slot::Cells});
    }
    if (!merges)
        insertSheetRecord(sh.records, {rt::MERGEDCELLS, {}, Slot::Merges});
}

// For a sheet that was not read from a file: every slot is missing, so all of them are created.
void initSheetSlots(SheetData& sh)
{
    placeMissingSlots(sh, false, false, false, false, false);
}

// Works in stages that depend on each other: the globals are split into tables and kept records,
// missing slots are added, the strings are decoded, the style indexes are repaired, and then each
// sheet is located and read. The sheets come last because readSheet works with the finished
// tables.
void readWorkbook(WorkbookData& wb, const QByteArray& file)
{
    wb.container = readOle(file);
    // s refers to the stream held in wb, so the container must not be replaced while the function
    // runs. The sheet offsets used further down count from the start of this stream.
    const QByteArray& s = wb.container.workbook;
    int end = 0;
    std::vector<RawRecord> globals = readSubstream(s, 0, &end);
    if (globals.empty())
        throw XlsError(QStringLiteral("The workbook stream is empty."));
    checkBof(globals[0], true);
    wb.bof = globals[0].data;

    struct SheetEntry
    {
        quint32 offset;
        quint8 visibility, type;
        QString name;
    };
    std::vector<SheetEntry> entries;
    bool fonts = false, formats = false, xfs = false, sheets = false, externals = false, names = false,
         strings = false;
    std::vector<QByteArray> sstParts;
    bool sawEof = false;
    for (size_t i = 1; i < globals.size(); ++i) {
        RawRecord& r = globals[i];
        // The first record of a group leaves one slot in wb.globals to mark where the group stood.
        // Later ones add to their table alone, so the group is written back in one place.
        auto slot = [&](bool& seen, quint16 id, Slot sl) {
            if (!seen)
                wb.globals.push_back({id, {}, sl});
            seen = true;
        };
        switch (r.id) {
        case rt::EOF_:
            // A break here leaves only the switch, so the flag carries the end of the globals to
            // the test below the switch.
            sawEof = true;
            break;
        case rt::FILEPASS:
            throw XlsError(
                QStringLiteral("The workbook is protected by a password (encrypted); open it in the "
                               "spreadsheet program, remove the password and save it again."));
        case rt::FONT:
            slot(fonts, rt::FONT, Slot::Fonts);
            if (r.data.size() < 15)
                damaged(rt::FONT);
            wb.fonts.push_back(r.data);
            break;
        case rt::FORMAT: {
            if (!formats && xfs) {
                // FORMAT records after the XF records: put them in their usual place.
                auto it = std::find_if(wb.globals.begin(), wb.globals.end(),
                                       [](const Record& g) { return g.slot == Slot::Styles; });
                wb.globals.insert(it, {rt::FORMAT, {}, Slot::Formats});
                formats = true;
            }
            slot(formats, rt::FORMAT, Slot::Formats);
            ByteReader in(r.data, rt::FORMAT);
            const int index = in.u16();
            QString code;
            // The index takes the first two bytes, so the second attempt starts again at offset 2
            // with the shorter length field. If that fails as well, the error leaves readWorkbook.
            try {
                code = in.longString();
            } catch (const XlsError&) {
                // Some writers store a one-byte length here.
                ByteReader again(r.data, rt::FORMAT, 2);
                code = again.shortString();
            }
            wb.formats.emplace_back(index, code);
            break;
        }
        case rt::XF:
            // Puts the number format slot ahead of the style slot even when no FORMAT record has
            // come yet. Ones that come later are added to the table, and the slot is already in
            // place.
            if (!formats) {
                wb.globals.push_back({rt::FORMAT, {}, Slot::Formats});
                formats = true;
            }
            slot(xfs, rt::XF, Slot::Styles);
            if (r.data.size() < 20)
                damaged(rt::XF);
            // Each entry is cut to the 20 bytes of a BIFF8 XF. The repair further down reads and
            // writes at fixed offsets and relies on that length.
            wb.xfs.push_back(r.data.left(20));
            break;
        case rt::BOUNDSHEET: {
            slot(sheets, rt::BOUNDSHEET, Slot::Sheets);
            ByteReader in(r.data, rt::BOUNDSHEET);
            SheetEntry e;
            e.offset = in.u32();
            e.visibility = in.u8();
            e.type = in.u8();
            e.name = in.shortString();
            // Only the position and the labels are noted here; the sheet itself is read after all
            // globals, when the tables it refers to are complete.
            entries.push_back(e);
            break;
        }
        case rt::SUPBOOK: {
            slot(externals, rt::SUPBOOK, Slot::Externals);
            SupBook sb;
            sb.records.push_back({r.id, r.data, Slot::None});
            // The external names and cached cells belong to the SUPBOOK in front of them, so they
            // are taken along with it and i moves past them.
            while (i + 1 < globals.size() &&
                   (globals[i + 1].id == rt::EXTERNNAME || globals[i + 1].id == 0x0059 ||
                    globals[i + 1].id == 0x005A || globals[i + 1].id == rt::CONTINUE)) {
                ++i;
                sb.records.push_back({globals[i].id, globals[i].data, Slot::None});
            }
            parseSupbook(sb);
            wb.supbooks.push_back(std::move(sb));
            break;
        }
        case rt::EXTERNSHEET: {
            slot(externals, rt::EXTERNSHEET, Slot::Externals);
            const QByteArray d = joined(globals, i);
            ByteReader in(d, rt::EXTERNSHEET);
            const int n = in.u16();
            // The count is not trusted beyond the data: reading stops when fewer than the six
            // bytes of one entry remain.
            for (int k = 0; k < n && in.remaining() >= 6; ++k) {
                XtiEntry x;
                x.supbook = in.u16();
                // Read as signed because the sheet numbers have special negative values: 0xFFFF
                // becomes -1.
                x.first = qint16(in.u16());
                x.last = qint16(in.u16());
                wb.xti.push_back(x);
            }
            wb.hadExternSheet = true;
            break;
        }
        case rt::NAME: {
            slot(names, rt::NAME, Slot::Names);
            // Exactly one entry is added per NAME record, in file order, since formulas refer to
            // names by their position.
            wb.names.push_back(parseName(joined(globals, i)));
            break;
        }
        case rt::SST:
            slot(strings, rt::SST, Slot::Strings);
            sstParts = parts(globals, i);
            break;
        case rt::EXTSST:
            break;
        case rt::DATEMODE:
            wb.date1904 = r.data.size() >= 2 && get16(r.data.constData()) == 1;
            wb.globals.push_back({r.id, r.data, Slot::None});
            break;
        case rt::WINDOW1:
            if (r.data.size() >= 12)
                wb.current = get16(r.data.constData() + 10);
            wb.globals.push_back({r.id, r.data, Slot::None});
            break;
        case rt::CONTINUE:
            // A CONTINUE belongs to the record before it. When wb.globals ends in a slot, that
            // record went into a table and has no raw copy to continue, so the piece is dropped.
            if (!wb.globals.empty() && wb.globals.back().slot != Slot::None)
                break;
            wb.globals.push_back({r.id, r.data, Slot::None});
            break;
        default:
            wb.globals.push_back({r.id, std::move(r.data), Slot::None});
            break;
        }
        if (sawEof)
            break;
    }
    // A missing EOF is tolerated as long as some sheets were listed, because the sheets can still
    // be found through their offsets.
    if (!sawEof && entries.empty())
        throw XlsError(QStringLiteral("The workbook is damaged: its list of sheets is cut off."));
    if (!strings) {
        // The string slot goes in front of the drawing group. Without one, find_if returns end()
        // and the slot is appended; the globals' EOF is not kept in wb.globals, so nothing is
        // passed over.
        auto it = std::find_if(wb.globals.begin(), wb.globals.end(),
                               [](const Record& g) { return g.id == rt::MSODRAWINGGROUP; });
        wb.globals.insert(it, {rt::SST, {}, Slot::Strings});
    }
    if (!fonts || !formats || !xfs) {
        // A workbook without its style tables: give them their usual place after DATEMODE-like
        // records, before the sheet list.
        auto it = std::find_if(wb.globals.begin(), wb.globals.end(),
                               [](const Record& g) { return g.slot == Slot::Sheets; });
        if (!fonts)
            it = wb.globals.insert(it, {rt::FONT, {}, Slot::Fonts}) + 1;
        if (!formats)
            it = wb.globals.insert(it, {rt::FORMAT, {}, Slot::Formats}) + 1;
        if (!xfs)
            wb.globals.insert(it, {rt::XF, {}, Slot::Styles});
    }
    if (!sheets)
        throw XlsError(QStringLiteral("The workbook holds no sheets."));

    // Shared strings.
    if (!sstParts.empty()) {
        // The first eight bytes are the two string counts. They are skipped, not used: the strings
        // are read until the data ends, so a wrong count does no harm.
        sstParts[0] = sstParts[0].size() >= 8 ? sstParts[0].mid(8) : QByteArray();
        Fragments f(std::move(sstParts));
        while (!f.atEnd()) {
            try {
                wb.addString(f.richString());
            } catch (const XlsError&) {
                break; // a string cut off at the end: the ones before it are kept
            }
        }
    }
    // The number of strings actually in the table, not the one the SST states; readSheet receives
    // this figure.
    const quint32 sstCount = quint32(wb.strings.size());

    // Style tables: defaults for what is missing, indexes made to point at existing entries.
    WorkbookData defaults;
    initNewWorkbook(defaults);
    if (wb.fonts.empty())
        wb.fonts.push_back(defaults.fonts[0]);
    // Excel expects 15 style entries followed by the default cell format at index 15. Gaps below
    // 15 are filled from default entry 1 and place 15 from default entry 15; with 14 entries read,
    // for example, one of each is added.
    while (wb.xfs.size() < 16)
        wb.xfs.push_back(defaults.xfs[wb.xfs.size() < 15 ? 1 : 15]);
    // Font index 4 is never used in BIFF, so from the fifth font on the index is one higher than
    // the position. With five fonts the valid indexes are 0 to 3 and 5, which makes fontSlots 6,
    // and 4 is refused separately.
    const int fontSlots = int(wb.fonts.size()) + (wb.fonts.size() >= 4 ? 1 : 0);
    QSet<int> formatIds;
    for (const auto& f : wb.formats)
        formatIds.insert(f.first);
    for (QByteArray& x : wb.xfs) {
        const int font = get16(x.constData());
        if (font >= fontSlots || font == 4)
            put16(x.data(), 0);
        const int fmt = get16(x.constData() + 2);
        // Number formats below 164 are built in and may have no FORMAT record; from 164 on one
        // must exist. An index without it falls back to 0, the general format.
        if (!formatIds.contains(fmt) && fmt >= 164)
            put16(x.data() + 2, 0);
        // The upper 12 bits of this word are the parent style and bit 0x0004 marks an entry that
        // is itself a style. Styles are left alone, since they have no parent to point at. For a
        // cell format the parent becomes 0 and the low four bits stay: with 20 entries, 0x0FF1
        // turns into 0x0001.
        const int parent = get16(x.constData() + 4) >> 4;
        if (!(get16(x.constData() + 4) & 0x0004) && parent >= int(wb.xfs.size()))
            put16(x.data() + 4, quint16(get16(x.constData() + 4) & 0x000F));
    }

    // Sheet substreams: found through their offsets, else in the order they follow.
    std::vector<int> starts;
    {
        // The scan begins behind the globals and lists the outermost BOFs, because readSubstream
        // steps over nested ones. It ends at zero padding or at a cut-off record between
        // substreams. readSubstream stands outside the try, so a record cut off inside a substream
        // still raises.
        int pos = end;
        RawRecord r;
        while (pos + 4 <= s.size()) {
            const int at = pos;
            try {
                if (!nextRecord(s, pos, r))
                    break;
            } catch (const XlsError&) {
                break;
            }
            if (r.id == rt::BOF) {
                starts.push_back(at);
                int subEnd = at;
                readSubstream(s, at, &subEnd);
                pos = subEnd;
            } else if (r.id == 0 && r.data.isEmpty()) {
                break;
            }
        }
    }
    QSet<int> used;
    size_t nextSequential = 0;
    for (const SheetEntry& e : entries) {
        int at = -1;
        // An offset counts only if it lies in the stream, points at a BOF and has not been taken
        // by another sheet. The 64-bit sum keeps a huge offset from wrapping around.
        if (qint64(e.offset) + 4 <= s.size() && get16(s.constData() + e.offset) == rt::BOF &&
            !used.contains(int(e.offset)))
            at = int(e.offset);
        // Otherwise the sheet gets the next unclaimed substream in file order. nextSequential does
        // not go back, so sheets with bad offsets keep the order of the list. If two entries share
        // one offset, the second is resolved this way.
        while (at < 0 && nextSequential < starts.size()) {
            if (!used.contains(starts[nextSequential]))
                at = starts[nextSequential];
            ++nextSequential;
        }
        if (at < 0)
            throw XlsError(
                QStringLiteral("The workbook is damaged: the sheet \"%1\" is missing.").arg(e.name));
        used.insert(at);
        std::vector<RawRecord> recs = readSubstream(s, at, nullptr);
        auto sd = std::make_unique<SheetData>();
        // The sheet keeps a pointer to wb, so wb must stay at its address as long as its sheets
        // are in use.
        sd->wb = &wb;
        // The position the sheet takes in wb.sheets when it is pushed at the end of this pass; it
        // is not in the list yet while readSheet runs.
        sd->index = int(wb.sheets.size());
        sd->name = e.name;
        sd->visibility = e.visibility;
        sd->type = e.type;
        const quint16 dt = recs[0].data.size() >= 4 ? get16(recs[0].data.constData() + 2) : 0;
        // The sheet list and the BOF must both call it a worksheet. If they disagree, or for a
        // chart or macro sheet, the records are kept raw and written back unparsed.
        sd->worksheet = e.type == 0 && dt == 0x0010;
        if (sd->worksheet) {
            readSheet(wb, *sd, sstCount, recs);
        } else {
            for (RawRecord& r : recs)
                sd->raw.push_back({r.id, std::move(r.data), Slot::None});
            // A substream that ran to the end of the stream has no EOF, so one is added to close
            // it.
            if (sd->raw.empty() || sd->raw.back().id != rt::EOF_)
                sd->raw.push_back({rt::EOF_, {}, Slot::None});
        }
        wb.sheets.push_back(wb.makeSheet(std::move(sd)));
    }
    // WINDOW1 may name a tab that does not exist; the first sheet is used then.
    if (wb.current < 0 || wb.current >= int(wb.sheets.size()))
        wb.current = 0;
}

} // namespace vodra::xls::detail
