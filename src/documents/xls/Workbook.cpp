/*
 * Carries the public Workbook and Sheet calls, the tables they share, and the link between formula
 * text and stored tokens. Callers count rows and columns from 1, the model from 0, and the methods
 * here convert. Cells hold indexes into the sheet's formulas and the workbook's strings and
 * styles, so a change usually finds or adds a table entry first and then stores its index. Cell
 * contents are set through writableCell(), which checks the position and clears the old content.
 * Formula text goes through BookParse and BookPrint, which turn sheet and defined names into table
 * indexes and back.
 */
#include "documents/xls/Workbook.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"
#include "documents/xls/SheetEdit.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace vodra::xls {

using namespace detail;

namespace detail {

// ---------------------------------------------------------------------------------------
// Workbook tables

SheetData& WorkbookData::sheetData(int i)
{
    return *sheets[i]->d;
}

// Uses new because the constructor of Sheet is not open to std::make_unique.
std::unique_ptr<Sheet> WorkbookData::makeSheet(std::unique_ptr<SheetData> data)
{
    return std::unique_ptr<Sheet>(new Sheet(std::move(data)));
}

// Gives the index of a plain text and adds it if it is new. plainStrings knows just entries
// without formatting, so this never hands out an entry with runs.
quint32 WorkbookData::internString(const QString& text)
{
    auto it = plainStrings.constFind(text);
    if (it != plainStrings.constEnd())
        return it.value();
    const quint32 id = quint32(strings.size());
    strings.push_back({text, {}, {}});
    plainStrings.insert(text, id);
    return id;
}

// Appends in every case, which keeps the indexes of a string table that is being read. For the
// entries "a", "b", "a" the third gets index 2, while internString("a") still gives 0.
quint32 WorkbookData::addString(SharedString s)
{
    if (s.runs.isEmpty() && s.phonetic.isEmpty()) {
        auto it = plainStrings.constFind(s.text);
        if (it != plainStrings.constEnd()) {
            // Duplicate entries of a read table keep their own index.
            const quint32 id = quint32(strings.size());
            strings.push_back(std::move(s));
            return id;
        }
        const quint32 id = quint32(strings.size());
        plainStrings.insert(s.text, id);
        strings.push_back(std::move(s));
        return id;
    }
    strings.push_back(std::move(s));
    return quint32(strings.size() - 1);
}

// Adds a marker unless the slot is there already. It goes before the first record that has one of
// beforeSlots, or has no slot and one of beforeIds; if there is none, it goes to the end.
void ensureSlot(std::vector<Record>& globals, Slot slot, quint16 id, const std::vector<Slot>& beforeSlots,
                const std::vector<quint16>& beforeIds)
{
    for (const Record& g : globals)
        if (g.slot == slot)
            return;
    size_t at = globals.size();
    for (size_t i = 0; i < globals.size(); ++i) {
        const Record& g = globals[i];
        // Markers carry a record id as well, so ids are compared just for records without a slot;
        // markers are matched by their slot alone.
        if (std::find(beforeSlots.begin(), beforeSlots.end(), g.slot) != beforeSlots.end() ||
            (g.slot == Slot::None &&
             std::find(beforeIds.begin(), beforeIds.end(), g.id) != beforeIds.end())) {
            at = i;
            break;
        }
    }
    globals.insert(globals.begin() + at, {id, {}, slot});
}

void ensureExternalsSlot(WorkbookData& wb)
{
    ensureSlot(wb.globals, Slot::Externals, rt::SUPBOOK, {Slot::Names, Slot::Strings},
               {rt::MSODRAWINGGROUP, 0x0863 /* BOOKEXT */});
}

void ensureNamesSlot(WorkbookData& wb)
{
    ensureExternalsSlot(wb);
    for (const Record& g : wb.globals)
        if (g.slot == Slot::Names)
            return;
    // The call above made sure that the externals marker exists, so the search cannot reach the
    // end and it + 1 is a valid place.
    auto it = std::find_if(wb.globals.begin(), wb.globals.end(),
                           [](const Record& g) { return g.slot == Slot::Externals; });
    wb.globals.insert(it + 1, {rt::NAME, {}, Slot::Names});
}

// Finds the entry that stands for this workbook itself, through which references to its own sheets
// go. Gives -1 when there is none and create is false.
int WorkbookData::internalSupbook(bool create)
{
    for (size_t i = 0; i < supbooks.size(); ++i)
        if (supbooks[i].internal)
            return int(i);
    if (!create)
        return -1;
    ensureExternalsSlot(*this);
    SupBook sb;
    sb.internal = true;
    QByteArray d;
    ByteWriter w(d);
    w.u16(quint16(sheets.size()));
    // 0x0401 in place of a file name marks the entry as this workbook.
    w.u16(0x0401);
    sb.records.push_back({rt::SUPBOOK, d, Slot::None});
    supbooks.insert(supbooks.begin(), std::move(sb));
    // The new entry went to the front, so the others moved up by one and the xti entries must
    // follow: one that named 0 now names 1. Formulas hold xti indexes, not these, and need no
    // change.
    for (XtiEntry& x : xti)
        ++x.supbook;
    return 0;
}

// Finds or adds the entry for a run of sheets; its index is what a 3-D reference stores. Entries
// are appended and never moved, so indexes already in formulas stay right. With create false the
// workbook is not changed and -1 means no such entry.
int WorkbookData::xtiFor(int firstSheet, int lastSheet, bool create)
{
    const int sb = internalSupbook(create);
    if (sb < 0)
        return -1;
    for (size_t i = 0; i < xti.size(); ++i)
        if (xti[i].supbook == sb && xti[i].first == firstSheet && xti[i].last == lastSheet)
            return int(i);
    if (!create)
        return -1;
    // The index is stored in 16 bits within a formula.
    if (xti.size() >= 0xFFFF)
        throw XlsError(QStringLiteral("The workbook holds too many references to sheets."));
    xti.push_back({quint16(sb), qint16(firstSheet), qint16(lastSheet)});
    return int(xti.size() - 1);
}

// False for an entry of another workbook and for one whose sheets are gone; such entries have
// negative sheet numbers. first and last may have been changed even then, so use them only after
// true.
bool WorkbookData::xtiSheets(int ixti, int& first, int& last) const
{
    if (ixti < 0 || ixti >= int(xti.size()))
        return false;
    const XtiEntry& x = xti[ixti];
    if (x.supbook >= supbooks.size() || !supbooks[x.supbook].internal)
        return false;
    first = x.first;
    last = x.last;
    return first >= 0 && last >= first && last < int(sheets.size());
}

void WorkbookData::applyShiftToOthers(int sheet, const RowShift& shift)
{
    // Only references to this one sheet follow; a reference over several sheets keeps its
    // rows, as the other sheets did not change.
    auto onSheet = [this, sheet](int ixti) {
        int f, l;
        return xtiSheets(ixti, f, l) && f == sheet && l == sheet;
    };
    // formulas3d lists the formulas with references to other sheets as pairs of sheet and formula
    // id, which spares a walk through all cells on each row insertion.
    for (const auto& [s, id] : formulas3d) {
        Formula& f = sheetData(s).formulas[id];
        shift3D(f.tokens, shift, onSheet);
        if (f.anchorKind == 1)
            shift3D(f.anchorTokens, shift, onSheet);
    }
    for (NameRecord& n : names) {
        QByteArray t = n.tokens();
        // The new tokens go back over the same span while tokensSize stays as it is, so this
        // relies on shift3D() keeping the length. The same holds for the charts below.
        if (shift3D(t, shift, onSheet))
            n.data.replace(n.tokensAt, n.tokensSize, t);
    }
    // Chart series (BRAI records of chart sheets and of charts embedded in worksheets) name
    // their data with 3-D references.
    if (!chartsScanned) {
        // The search for charts is done once and its answer kept. Code that adds BRAI records
        // later has to clear chartsScanned, or their references will not follow.
        chartsScanned = true;
        hasCharts = false;
        for (const auto& sh : sheets) {
            const SheetData& d = *sh->d;
            for (const std::vector<Record>* list : {&d.records, &d.raw})
                for (const Record& r : *list)
                    hasCharts |= r.id == rt::BRAI;
        }
    }
    if (!hasCharts)
        return;
    for (auto& sh : sheets) {
        SheetData& d = *sh->d;
        for (std::vector<Record>* list : {&d.records, &d.raw})
            for (Record& r : *list) {
                if (r.id != rt::BRAI || r.data.size() < 8)
                    continue;
                // The token length is at offset 6 and the tokens start at 8. A length that reaches
                // past the record is skipped instead of read.
                const int cce = get16(r.data.constData() + 6);
                if (8 + cce > r.data.size())
                    continue;
                QByteArray t = r.data.mid(8, cce);
                if (shift3D(t, shift, onSheet))
                    r.data.replace(8, cce, t);
            }
    }
}

// ---------------------------------------------------------------------------------------
// Formula text contexts

namespace {

QString sheetsPrefix(const WorkbookData& wb, int first, int last)
{
    const QString a = wb.sheets[first]->name();
    if (first == last)
        return quoteSheetName(a);
    const QString b = wb.sheets[last]->name();
    const QString both = a + ":" + b;
    // For a range of sheets the quotes go around the pair, not around each name. If either name
    // needs them, both are quoted together: Jan and Feb give Jan:Feb, but My Data and Feb are
    // quoted as My Data:Feb.
    return quoteSheetName(a) == a && quoteSheetName(b) == b ? both : quoteSheetName(both);
}

// Gives the token printer the names behind table indexes. No value means that the index cannot be
// named, and the callers here then show no formula. The host cell, for relative references, is set
// by the caller.
class BookPrint : public PrintContext
{
public:
    explicit BookPrint(const WorkbookData& book) : wb(book) {}
    std::optional<QString> sheetPrefix(int ixti) const override
    {
        if (ixti < 0 || ixti >= int(wb.xti.size()))
            return std::nullopt;
        const XtiEntry& x = wb.xti[ixti];
        if (x.supbook >= wb.supbooks.size())
            return std::nullopt;
        const SupBook& sb = wb.supbooks[x.supbook];
        if (sb.internal) {
            int f, l;
            // The entry belongs to this workbook but its sheets are gone. The formula is still
            // printed, with #REF in place of the sheet.
            if (!wb.xtiSheets(ixti, f, l))
                return QStringLiteral("#REF");
            return sheetsPrefix(wb, f, l);
        }
        if (sb.addin || x.first < 0 || x.first >= sb.sheetNames.size())
            return std::nullopt;
        QString file = sb.fileName;
        if (!file.isEmpty() && file[0].unicode() < 0x20)
            file = file.mid(1); // encoded path marker
        return quoteSheetName("[" + file + "]" + sb.sheetNames[x.first]);
    }
    std::optional<QString> definedName(int index) const override
    {
        // Names are counted from 1 in formulas, so 0 is not valid and index 1 reads names[0].
        if (index < 1 || index > int(wb.names.size()))
            return std::nullopt;
        return wb.names[index - 1].name;
    }
    std::optional<QString> externalName(int ixti, int index) const override
    {
        if (ixti < 0 || ixti >= int(wb.xti.size()))
            return std::nullopt;
        const XtiEntry& x = wb.xti[ixti];
        if (x.supbook >= wb.supbooks.size())
            return std::nullopt;
        const SupBook& sb = wb.supbooks[x.supbook];
        if (index < 1 || index > sb.externNames.size())
            return std::nullopt;
        return sb.externNames[index - 1];
    }

private:
    const WorkbookData& wb;
};

// Gives the formula parser the indexes behind names. Looking up a sheet can add entries to the
// workbook's tables, so the workbook cannot be const here.
class BookParse : public ParseContext
{
public:
    BookParse(WorkbookData& book, int hostSheet) : wb(book), host(hostSheet) {}
    int sheetReference(const QString& first, const QString& last) override
    {
        const int a = find(first), b = find(last);
        if (a < 0 || b < 0)
            return -1;
        // The sheets are put in workbook order, so that Feb:Jan and Jan:Feb share one entry.
        return wb.xtiFor(std::min(a, b), std::max(a, b), true);
    }
    // A name local to the host sheet wins over a global one, even if the global one comes first in
    // the list; that is why the loop goes on after finding a global name. The result counts from
    // 1, and 0 means not found.
    int definedName(const QString& name) override
    {
        int global = 0;
        for (size_t i = 0; i < wb.names.size(); ++i) {
            const NameRecord& n = wb.names[i];
            if (n.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (n.sheet == host)
                return int(i + 1);
            if (n.sheet < 0 && !global)
                global = int(i + 1);
        }
        return global;
    }

private:
    int find(const QString& name) const
    {
        for (size_t i = 0; i < wb.sheets.size(); ++i)
            if (wb.sheets[i]->name().compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    WorkbookData& wb;
    int host;
};

} // namespace

FormulaTokens parseCellFormula(WorkbookData& wb, const QString& formula, int hostSheet)
{
    BookParse ctx(wb, hostSheet);
    return parseFormulaText(formula, ctx, FormulaUse::Cell);
}

namespace {

QString numberText(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("#NUM!");
    // Whole numbers below 1e15 fit in qint64 and in a double's exact range, so they print without
    // a decimal point: 3.0 gives 3.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    const double a = std::fabs(v);
    // Between 1e-5 and 1e15 the shortest digits that read back as the same number are used, as in
    // 0.1. Outside that the exponent form is used, so 1e20 prints as 1E+20.
    if (a >= 1e-5 && a < 1e15)
        return QString::number(v, 'f', QLocale::FloatingPointShortest);
    return QString::number(v, 'g', QLocale::FloatingPointShortest).toUpper();
}

} // namespace

} // namespace detail

// ---------------------------------------------------------------------------------------
// Sheet

namespace detail {

void setRecord(SheetData& sh, quint16 id, const QByteArray& data)
{
    if (Record* r = findRecord(sh, id)) {
        r->data = data;
        return;
    }
    insertSheetRecord(sh.records, {id, data, Slot::None});
}

void removeRecord(SheetData& sh, quint16 id)
{
    // Removes all records with that id, while findRecord() and setRecord() work on the first.
    // Markers are left alone, as the order of the sheet depends on them.
    sh.records.erase(std::remove_if(sh.records.begin(), sh.records.end(),
                                    [id](const Record& r) { return r.id == id && r.slot == Slot::None; }),
                     sh.records.end());
}

void insertMerge(SheetData& sh, const Range0& m)
{
    // Goes behind ranges with the same last row. The binary search needs the order that the
    // constructor of Sheet sets up.
    auto it = std::upper_bound(sh.merges.begin(), sh.merges.end(), m, mergeLess);
    sh.merges.insert(it, m);
}

} // namespace detail

Sheet::Sheet(std::unique_ptr<SheetData> data) : d(std::move(data))
{
    // The reader adds merged ranges in file order, so they are sorted here, before any edit can
    // search them. Ranges with the same last row keep their order.
    std::stable_sort(d->merges.begin(), d->merges.end(), mergeLess);
}

Sheet::~Sheet() = default;

int Sheet::index() const
{
    return d->index;
}

QString Sheet::name() const
{
    return d->name;
}

void Sheet::setName(const QString& name)
{
    if (name.isEmpty() || name.size() > 31)
        throw XlsError(QStringLiteral("A sheet name must have 1 to 31 characters."));
    for (QChar c : QStringLiteral(":\\/?*[]"))
        if (name.contains(c))
            throw XlsError(QStringLiteral("A sheet name cannot contain any of : \\ / ? * [ ]."));
    // Compares without regard to case and leaves out this sheet, so a sheet can change just the
    // case of its own name.
    for (const auto& s : d->wb->sheets)
        if (s.get() != this && s->name().compare(name, Qt::CaseInsensitive) == 0)
            throw XlsError(QStringLiteral("The workbook already has a sheet named \"%1\".").arg(name));
    d->name = name;
}

bool Sheet::isWorksheet() const
{
    return d->worksheet;
}

bool Sheet::isHidden() const
{
    return d->visibility != 0;
}

// Rows that have only a height or a style but no cells do not count. A blank cell with a style
// does.
int Sheet::rowCount() const
{
    for (int r = int(d->rows.size()) - 1; r >= 0; --r)
        if (!d->rows[r].cells.empty())
            return r + 1;
    return 0;
}

int Sheet::columnCount() const
{
    // maxCol caches the last column counted from 0: -2 means not known and -1 no cells. The last
    // cell of a row is taken as its rightmost, which relies on cells being ordered by column.
    if (d->maxCol == -2) {
        int m = -1;
        for (const Row& r : d->rows)
            if (!r.cells.empty())
                m = std::max<int>(m, r.cells.back().col);
        d->maxCol = m;
    }
    return d->maxCol + 1;
}

CellType Sheet::cellType(int row, int col) const
{
    if (row < 1 || col < 1)
        return CellType::Empty;
    const Cell* c = d->cell(row - 1, col - 1);
    if (!c)
        return CellType::Empty;
    switch (c->kind) {
    case Kind::Blank:
        return CellType::Empty;
    case Kind::Number:
        return CellType::Number;
    case Kind::Text:
        return CellType::Text;
    case Kind::Bool:
        return CellType::Bool;
    case Kind::Error:
        return CellType::Error;
    case Kind::Formula:
        return CellType::Formula;
    }
    return CellType::Empty;
}

// Unlike cellType(), which says Formula, this gives the type of the formula's stored result.
// Nothing is calculated here.
CellValue Sheet::cellValue(int row, int col) const
{
    CellValue v;
    if (row < 1 || col < 1)
        return v;
    const Cell* c = d->cell(row - 1, col - 1);
    if (!c)
        return v;
    switch (c->kind) {
    case Kind::Blank:
        break;
    case Kind::Number:
        v.type = CellType::Number;
        v.number = c->number;
        break;
    case Kind::Text:
        v.type = CellType::Text;
        v.text = d->wb->strings[c->index].text;
        break;
    case Kind::Bool:
        v.type = CellType::Bool;
        v.boolean = c->small;
        break;
    case Kind::Error:
        v.type = CellType::Error;
        v.error = CellError(c->small);
        break;
    case Kind::Formula: {
        const Formula& f = d->formulas[c->index];
        switch (f.result) {
        case ResultKind::Number:
            v.type = CellType::Number;
            v.number = f.number;
            break;
        case ResultKind::String:
        case ResultKind::EmptyString:
            v.type = CellType::Text;
            v.text = f.string;
            break;
        case ResultKind::Bool:
            v.type = CellType::Bool;
            v.boolean = f.small;
            break;
        case ResultKind::Error:
            v.type = CellType::Error;
            v.error = CellError(f.small);
            break;
        }
        break;
    }
    }
    return v;
}

QString Sheet::cellText(int row, int col) const
{
    const CellValue v = cellValue(row, col);
    switch (v.type) {
    case CellType::Number:
        return numberText(v.number);
    case CellType::Text:
        return v.text;
    case CellType::Bool:
        return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellType::Error:
        return errorText(quint8(v.error));
    default:
        return {};
    }
}

QString Sheet::cellFormula(int row, int col) const
{
    if (row < 1 || col < 1)
        return {};
    const Cell* c = d->cell(row - 1, col - 1);
    if (!c || c->kind != Kind::Formula)
        return {};
    const Formula& f = d->formulas[c->index];
    BookPrint ctx(*d->wb);
    ctx.hostRow = row - 1;
    ctx.hostCol = col - 1;
    if (f.isExp) {
        // A member of an array formula or data table has no text of its own. Its offsets lead to
        // the anchor: a member in row 7 with expRow -2 reads row 5.
        const Cell* a = d->cell(row - 1 + f.expRow, col - 1 + f.expCol);
        if (!a || a->kind != Kind::Formula)
            return {};
        const Formula& af = d->formulas[a->index];
        if (af.anchorKind == 1) {
            auto text = printTokens(af.anchorTokens, af.anchorExtra, ctx);
            return text ? "{=" + *text + "}" : QString();
        }
        if (af.anchorKind == 2 && af.tableData.size() >= 8) {
            const char* p = af.tableData.constData();
            const bool twoInputs = af.anchorFlags & 0x0008;
            const bool rowInput = af.anchorFlags & 0x0004;
            // Each input cell is stored as a zero-based row followed by a column: row 1, column 0
            // gives A2.
            auto ref = [&](int off) {
                return columnName(get16(p + off + 2) & 0xFF) + QString::number(get16(p + off) + 1);
            };
            QString args;
            if (twoInputs)
                args = ref(0) + "," + ref(4);
            else if (rowInput)
                args = ref(0) + ",";
            else
                args = "," + ref(0);
            return "{=TABLE(" + args + ")}";
        }
        return {};
    }
    auto text = printTokens(f.tokens, f.extra, ctx);
    return text ? "=" + *text : QString();
}

// Empty for cells without a formula and also for members of arrays and data tables, whose own
// tokens were cleared when they were read.
FormulaTokens Sheet::cellFormulaTokens(int row, int col) const
{
    if (row < 1 || col < 1)
        return {};
    const Cell* c = d->cell(row - 1, col - 1);
    if (!c || c->kind != Kind::Formula || d->formulas[c->index].isExp)
        return {};
    const Formula& f = d->formulas[c->index];
    return {f.tokens, f.extra};
}

namespace {

// The way into a cell for the setters of content. It throws before it clears anything, so a
// refused change leaves the old content in place. The reference holds until another cell is added
// or removed, so callers fill the cell at once.
Cell& writableCell(SheetData& sh, int row, int col)
{
    checkCell(row, col);
    if (!sh.worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its cells cannot be changed.").arg(sh.name));
    Cell& c = sh.rowForWrite(row - 1).get(col - 1);
    if (c.kind == Kind::Formula && (sh.formulas[c.index].isExp))
        throw XlsError(
            QStringLiteral("The cell %1%2 belongs to an array formula or data table, which can only be "
                           "changed as a whole.")
                .arg(columnName(col - 1))
                .arg(row));
    sh.clearCell(c);
    // An unknown maximum stays unknown, as columnCount() will work it out; a known one is raised
    // by hand.
    if (sh.maxCol != -2)
        sh.maxCol = std::max(sh.maxCol, col - 1);
    sh.dirty = true;
    return c;
}

} // namespace

void Sheet::setText(int row, int col, const QString& text)
{
    // Tested before writableCell(), which would already have cleared the cell.
    if (text.size() > 32767)
        throw XlsError(QStringLiteral("A cell holds at most 32767 characters."));
    Cell& c = writableCell(*d, row, col);
    c.kind = Kind::Text;
    c.index = d->wb->internString(text);
}

void Sheet::setNumber(int row, int col, double value)
{
    if (!std::isfinite(value))
        throw XlsError(QStringLiteral("A cell cannot hold an infinite or undefined number."));
    Cell& c = writableCell(*d, row, col);
    c.kind = Kind::Number;
    c.number = value;
    // small may still hold the RK bit of a number read from the file, which says nothing about the
    // new value.
    c.small = 0;
}

void Sheet::setInteger(int row, int col, qint64 value)
{
    setNumber(row, col, double(value));
}

void Sheet::setBool(int row, int col, bool value)
{
    Cell& c = writableCell(*d, row, col);
    c.kind = Kind::Bool;
    c.small = value ? 1 : 0;
}

void Sheet::setError(int row, int col, CellError error)
{
    Cell& c = writableCell(*d, row, col);
    c.kind = Kind::Error;
    c.small = quint8(error);
}

void Sheet::setEmpty(int row, int col)
{
    checkCell(row, col);
    // Looks first without creating anything, so that emptying an empty cell adds neither a row nor
    // a cell.
    Row* r = d->row(row - 1);
    Cell* existing = r ? r->find(col - 1) : nullptr;
    if (!existing)
        return;
    Cell& c = writableCell(*d, row, col);
    // A cell with the default style has nothing left to say and is removed. One with another style
    // stays as a blank cell, so that its look is kept.
    if (c.xf == 15) {
        // Fetched again because writableCell() goes through rowForWrite(), after which the older
        // pointer should not be relied on.
        r = d->row(row - 1);
        r->cells.erase(std::find_if(r->cells.begin(), r->cells.end(),
                                    [col](const Cell& x) { return x.col == col - 1; }));
        // The removed cell may have been the rightmost one, so the maximum is marked unknown and
        // counted anew on demand.
        d->maxCol = -2;
        d->trimRows();
    }
}

void Sheet::setFormula(int row, int col, const QString& formula)
{
    checkCell(row, col);
    // The text is parsed before the cell is touched, so a formula with an error leaves the old
    // content.
    setFormulaTokens(row, col, parseCellFormula(*d->wb, formula, d->index));
}

void Sheet::setFormulaTokens(int row, int col, const FormulaTokens& tokens)
{
    checkCell(row, col);
    // The file stores these lengths in 16 bits.
    if (tokens.tokens.isEmpty() || tokens.tokens.size() > 0xFFFF || tokens.extra.size() > 0xFFFF)
        throw XlsError(QStringLiteral("A formula needs at least one token."));
    Formula f;
    f.tokens = tokens.tokens;
    f.extra = tokens.extra;
    // No value is known yet, so the cell reads as a number until a program calculates the formula.
    f.result = ResultKind::Number;
    if (tokens.tokens.startsWith(QByteArray::fromHex("1901")))
        f.flags = 0x0001; // volatile: computed every time
    Cell& c = writableCell(*d, row, col);
    c.kind = Kind::Formula;
    c.index = d->addFormula(std::move(f));
}

int Sheet::cellStyle(int row, int col) const
{
    if (row < 1 || col < 1)
        return 15;
    const Cell* c = d->cell(row - 1, col - 1);
    return c ? c->xf : 15;
}

// Changes only the look, so it does not use writableCell(): the content stays, and members of
// array formulas can be styled one by one. A cell that did not exist is created as a blank one.
void Sheet::setCellStyle(int row, int col, int style)
{
    checkCell(row, col);
    if (style < 0 || style >= int(d->wb->xfs.size()))
        throw XlsError(QStringLiteral("There is no cell style %1 in the workbook.").arg(style));
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its cells cannot be changed.").arg(d->name));
    Cell& c = d->rowForWrite(row - 1).get(col - 1);
    c.xf = quint16(style);
    if (d->maxCol != -2)
        d->maxCol = std::max(d->maxCol, col - 1);
    d->dirty = true;
}

void Sheet::setRangeStyle(const CellRange& range, int style)
{
    checkCell(range.firstRow, range.firstColumn);
    checkCell(range.lastRow, range.lastColumn);
    // Cells without content are created too, so a large range costs memory for each of its cells.
    // A range whose last row or column comes before its first changes nothing.
    for (int r = range.firstRow; r <= range.lastRow; ++r)
        for (int c = range.firstColumn; c <= range.lastColumn; ++c)
            setCellStyle(r, c, style);
}

void Sheet::copyCellStyle(int fromRow, int fromCol, int toRow, int toCol)
{
    checkCell(fromRow, fromCol);
    // A source without a cell counts as style 15, so copying from it sets the target back to the
    // default.
    setCellStyle(toRow, toCol, cellStyle(fromRow, fromCol));
}

// ---------------------------------------------------------------------------------------
// View

void Sheet::freezePanes(int row, int col)
{
    checkCell(row, col);
    Record* w2 = findRecord(*d, rt::WINDOW2);
    if (!w2 || w2->data.size() < 2)
        throw XlsError(QStringLiteral("The sheet \"%1\" has no window settings.").arg(d->name));
    quint16 grbit = get16(w2->data.constData());
    // row and col name the first cell that scrolls. With A1 nothing is left to freeze, so the pane
    // is removed.
    if (row == 1 && col == 1) {
        removeRecord(*d, rt::PANE);
        grbit &= ~(0x0008 | 0x0100);
    } else {
        QByteArray pane;
        ByteWriter w(pane);
        // The record holds the number of frozen columns, then of frozen rows, then the first
        // visible row and column of the scrolling part. C2 gives 2, 1, 1, 2.
        w.u16(quint16(col - 1));
        w.u16(quint16(row - 1));
        w.u16(quint16(row - 1));
        w.u16(quint16(col - 1));
        // The active pane: 0 is bottom right when both directions are frozen, 2 bottom left for
        // rows alone, 1 top right for columns alone.
        w.u16(row > 1 && col > 1 ? 0 : row > 1 ? 2 : 1);
        w.u16(0);
        removeRecord(*d, rt::PANE);
        insertSheetRecord(d->records, {rt::PANE, pane, Slot::None});
        grbit |= 0x0008 | 0x0100;
        // Removing and inserting records can move them in memory, so w2 has to be looked up again
        // before it is written to.
        w2 = findRecord(*d, rt::WINDOW2);
    }
    put16(w2->data.data(), grbit);
    d->dirty = true;
}

bool Sheet::showGridlines() const
{
    const Record* w2 = findRecord(*d, rt::WINDOW2);
    // Without usable window settings the grid counts as shown.
    return !w2 || w2->data.size() < 2 || (get16(w2->data.constData()) & 0x0002);
}

void Sheet::setShowGridlines(bool show)
{
    Record* w2 = findRecord(*d, rt::WINDOW2);
    if (!w2 || w2->data.size() < 2)
        return;
    const quint16 g = get16(w2->data.constData());
    put16(w2->data.data(), quint16(show ? (g | 0x0002) : (g & ~0x0002)));
}

// ---------------------------------------------------------------------------------------
// Workbook

Workbook::Workbook() : d(std::make_unique<WorkbookData>())
{
    initNewWorkbook(*d);
}

Workbook::~Workbook() = default;
// Moving passes on the pointer to the data, not the data itself, so the wb pointers inside the
// sheets stay valid.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Workbook Workbook::loadFromMemory(const QByteArray& bytes)
{
    Workbook wb;
    // Replaces the tables that the constructor filled for a new workbook; otherwise the file's
    // fonts and styles would be added behind them and have the wrong indexes.
    wb.d = std::make_unique<WorkbookData>();
    readWorkbook(*wb.d, bytes);
    return wb;
}

Workbook Workbook::load(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        throw XlsError(QStringLiteral("The workbook %1 does not exist.").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw XlsError(QStringLiteral("The workbook %1 cannot be opened: %2.").arg(path, f.errorString()));
    // The limit is 512 MiB and is tested before the file is read into memory.
    if (f.size() > (qint64(512) << 20))
        throw XlsError(QStringLiteral("The file %1 is too large for an Excel 97-2003 workbook.").arg(path));
    const QByteArray bytes = f.readAll();
    try {
        return loadFromMemory(bytes);
    } catch (const XlsError& e) {
        throw XlsError(QStringLiteral("%1: %2").arg(path, e.message()));
    }
}

QByteArray Workbook::saveToMemory() const
{
    if (d->sheets.empty())
        throw XlsError(QStringLiteral("A workbook needs at least one sheet to be saved."));
    return writeWorkbook(*d);
}

void Workbook::save(const QString& path) const
{
    // The bytes are made before the file is opened. QSaveFile writes to a temporary file and puts
    // it in place on commit(), so a failure leaves an existing file as it was.
    const QByteArray bytes = saveToMemory();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw XlsError(
            QStringLiteral("The workbook cannot be written to %1: %2.").arg(path, f.errorString()));
}

int Workbook::sheetCount() const
{
    return int(d->sheets.size());
}

Sheet& Workbook::sheet(int index)
{
    if (index < 0 || index >= int(d->sheets.size()))
        throw XlsError(QStringLiteral("The workbook has no sheet %1.").arg(index));
    return *d->sheets[index];
}

const Sheet& Workbook::sheet(int index) const
{
    return const_cast<Workbook*>(this)->sheet(index);
}

Sheet* Workbook::sheetByName(const QString& name)
{
    for (auto& s : d->sheets)
        if (s->name().compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

Sheet& Workbook::addSheet(const QString& name)
{
    if (d->sheets.size() >= 0x7FFF)
        throw XlsError(QStringLiteral("The workbook holds too many sheets."));
    auto sd = std::make_unique<SheetData>();
    // d points to data that stays in place for the life of the workbook, also when the Workbook is
    // moved.
    sd->wb = d.get();
    sd->index = int(d->sheets.size());
    initNewSheet(*sd, d->sheets.empty());
    sd->maxCol = -1;
    std::unique_ptr<Sheet> sheet = d->makeSheet(std::move(sd));
    sheet->d->name = QStringLiteral("\x01"); // placeholder so setName's duplicate test skips it
    d->sheets.push_back(std::move(sheet));
    try {
        d->sheets.back()->setName(name);
    } catch (...) {
        // setName() checks the name, so a bad or duplicate one is found after the sheet was added.
        // Taking it off again leaves the workbook as it was.
        d->sheets.pop_back();
        throw;
    }
    return *d->sheets.back();
}

int Workbook::currentSheetIndex() const
{
    return d->current;
}

void Workbook::setCurrentSheet(int index)
{
    if (index < 0 || index >= int(d->sheets.size()))
        throw XlsError(QStringLiteral("The workbook has no sheet %1.").arg(index));
    d->current = index;
}

Sheet& Workbook::currentSheet()
{
    return sheet(d->current);
}

int Workbook::fontCount() const
{
    const int n = int(d->fonts.size());
    // Indexes skip 4, so this is one past the highest index and not the number of fonts: 5 fonts
    // have the indexes 0 to 3 and 5, and the result is 6.
    return n > 4 ? n + 1 : n;
}

Font Workbook::font(int index) const
{
    if (index < 0 || index == 4 || index >= fontCount())
        throw XlsError(QStringLiteral("The workbook has no font %1.").arg(index));
    // From 5 on the position is one less than the index: font 5 is at position 4.
    return decodeFont(d->fonts[index < 4 ? index : index - 1]);
}

int Workbook::addFont(const Font& font)
{
    if (font.name.isEmpty() || font.name.size() > 31)
        throw XlsError(QStringLiteral("A font name must have 1 to 31 characters."));
    const QByteArray body = encodeFont(font);
    // Reuses a font with the same encoded bytes and turns the position into an index: 3 stays 3, 4
    // becomes 5.
    for (size_t i = 0; i < d->fonts.size(); ++i)
        if (d->fonts[i] == body)
            return int(i < 4 ? i : i + 1);
    if (d->fonts.size() >= 510)
        throw XlsError(QStringLiteral("The workbook holds too many fonts."));
    d->fonts.push_back(body);
    const int i = int(d->fonts.size() - 1);
    return i < 4 ? i : i + 1;
}

int Workbook::addNumberFormat(const QString& code)
{
    if (code.isEmpty() || code.size() > 255)
        throw XlsError(QStringLiteral("A number format must have 1 to 255 characters."));
    for (int i = 0; i < 50; ++i)
        if (builtinFormat(i) == code)
            return i;
    // Custom formats start at 164. A new one gets the highest index in use plus one, so with 164
    // and 170 present the next is 171 and gaps are not filled.
    int next = 164;
    for (const auto& [index, text] : d->formats) {
        if (text == code)
            return index;
        next = std::max(next, index + 1);
    }
    if (next > 0xFFFF)
        throw XlsError(QStringLiteral("The workbook holds too many number formats."));
    d->formats.emplace_back(next, code);
    return next;
}

QString Workbook::numberFormat(int index) const
{
    // The workbook's own formats come first, as a file may give a built-in index another text.
    for (const auto& [i, text] : d->formats)
        if (i == index)
            return text;
    return builtinFormat(index);
}

int Workbook::styleCount() const
{
    return int(d->xfs.size());
}

CellStyle Workbook::style(int index) const
{
    if (index < 0 || index >= int(d->xfs.size()))
        throw XlsError(QStringLiteral("There is no cell style %1 in the workbook.").arg(index));
    return decodeStyle(d->xfs[index]);
}

int Workbook::addStyle(const CellStyle& style)
{
    if (style.font < 0 || style.font == 4 || style.font >= fontCount())
        throw XlsError(
            QStringLiteral("The style names font %1, which the workbook does not have.").arg(style.font));
    // Indexes below 164 are accepted even without a known text, since the format reserves them and
    // some depend on the language.
    if (numberFormat(style.numberFormat).isEmpty() && !(style.numberFormat >= 0 && style.numberFormat < 164))
        throw XlsError(QStringLiteral("The style names number format %1, which the workbook does not have.")
                           .arg(style.numberFormat));
    const QByteArray body = encodeStyle(style);
    // The search starts behind the 15 style entries and the default cell style, so none of those
    // is handed out as a match.
    for (size_t i = 16; i < d->xfs.size(); ++i)
        if (d->xfs[i] == body)
            return int(i);
    if (d->xfs.size() >= 4000)
        throw XlsError(QStringLiteral("The workbook holds the 4000 cell styles the file format allows."));
    d->xfs.push_back(body);
    return int(d->xfs.size() - 1);
}

bool Workbook::dates1904() const
{
    return d->date1904;
}

QList<DefinedName> Workbook::definedNames() const
{
    QList<DefinedName> out;
    BookPrint ctx(*d);
    for (const NameRecord& n : d->names) {
        DefinedName dn;
        dn.name = n.name;
        dn.sheet = n.sheet;
        dn.builtIn = n.builtIn;
        dn.hidden = n.data.size() >= 2 && (get16(n.data.constData()) & 0x0001);
        // What follows the tokens holds extra data, such as array constants, which the printer
        // needs. A formula that cannot be printed gives an empty text, but the name is still
        // listed.
        const QByteArray rest = n.data.mid(n.tokensAt + n.tokensSize);
        dn.formula = printTokens(n.tokens(), rest, ctx).value_or(QString());
        out.append(dn);
    }
    return out;
}

void Workbook::setDefinedName(const QString& name, const QString& formula, int localSheet)
{
    if (name.isEmpty() || name.size() > 255 || !(name[0].isLetter() || name[0] == '_' || name[0] == '\\'))
        throw XlsError(QStringLiteral("\"%1\" is not a valid name.").arg(name));
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_' || c == '.' || c == '\\'))
            throw XlsError(QStringLiteral("\"%1\" is not a valid name.").arg(name));
    if (localSheet < -1 || localSheet >= int(d->sheets.size()))
        throw XlsError(QStringLiteral("The workbook has no sheet %1.").arg(localSheet));
    BookParse ctx(*d, localSheet < 0 ? 0 : localSheet);
    // Parsed before the marker or the name is added, so a formula with an error does not touch the
    // list of names.
    const FormulaTokens t = parseFormulaText(formula, ctx, FormulaUse::Reference);
    ensureNamesSlot(*d);
    NameRecord n = makeName(name, false, 0, localSheet, t, false);
    for (NameRecord& old : d->names)
        if (!old.builtIn && old.sheet == localSheet && old.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Replaced in place, because formulas refer to a name by its position in the list.
            // Built-in names are left out of the comparison.
            old = n;
            return;
        }
    d->names.push_back(n);
}

FormulaTokens Workbook::parseFormula(const QString& formula, int hostSheet)
{
    return parseCellFormula(*d, formula, hostSheet);
}

QString Workbook::printFormula(const FormulaTokens& tokens, int /*hostSheet*/, int hostRow, int hostCol) const
{
    BookPrint ctx(*d);
    // The caller's position counts from 1 and the printer's from 0; relative references are worked
    // out from it.
    ctx.hostRow = hostRow - 1;
    ctx.hostCol = hostCol - 1;
    auto t = printTokens(tokens.tokens, tokens.extra, ctx);
    return t ? "=" + *t : QString();
}

} // namespace vodra::xls
