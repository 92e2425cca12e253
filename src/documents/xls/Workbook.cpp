#include "documents/xls/Workbook.h"

#include "documents/xls/Bytes.h"
#include "documents/xls/Model.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace vodra::xls {

using namespace detail;

namespace detail {

// ---------------------------------------------------------------------------------------
// Formula pool and its index.  byKey orders the live formulas by the last row their 2-D
// references reach, so a row insertion or deletion at row R touches only the formulas
// that reach R or below - the few below a data row, not the thousands of filled rows.

namespace {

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

bool keyLess(const std::vector<Formula>& pool, quint32 a, quint32 b)
{
    return pool[a].key != pool[b].key ? pool[a].key < pool[b].key : a < b;
}

} // namespace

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

// ---------------------------------------------------------------------------------------
// Workbook tables

SheetData& WorkbookData::sheetData(int i)
{
    return *sheets[i]->d;
}

std::unique_ptr<Sheet> WorkbookData::makeSheet(std::unique_ptr<SheetData> data)
{
    return std::unique_ptr<Sheet>(new Sheet(std::move(data)));
}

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

namespace {

void ensureSlot(std::vector<Record>& globals, Slot slot, quint16 id, const std::vector<Slot>& beforeSlots,
                const std::vector<quint16>& beforeIds)
{
    for (const Record& g : globals)
        if (g.slot == slot)
            return;
    size_t at = globals.size();
    for (size_t i = 0; i < globals.size(); ++i) {
        const Record& g = globals[i];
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
    auto it = std::find_if(wb.globals.begin(), wb.globals.end(),
                           [](const Record& g) { return g.slot == Slot::Externals; });
    wb.globals.insert(it + 1, {rt::NAME, {}, Slot::Names});
}

} // namespace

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
    w.u16(0x0401);
    sb.records.push_back({rt::SUPBOOK, d, Slot::None});
    supbooks.insert(supbooks.begin(), std::move(sb));
    for (XtiEntry& x : xti)
        ++x.supbook;
    return 0;
}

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
    if (xti.size() >= 0xFFFF)
        throw XlsError(QStringLiteral("The workbook holds too many references to sheets."));
    xti.push_back({quint16(sb), qint16(firstSheet), qint16(lastSheet)});
    return int(xti.size() - 1);
}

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
    for (const auto& [s, id] : formulas3d) {
        Formula& f = sheetData(s).formulas[id];
        shift3D(f.tokens, shift, onSheet);
        if (f.anchorKind == 1)
            shift3D(f.anchorTokens, shift, onSheet);
    }
    for (NameRecord& n : names) {
        QByteArray t = n.tokens();
        if (shift3D(t, shift, onSheet))
            n.data.replace(n.tokensAt, n.tokensSize, t);
    }
    // Chart series (BRAI records of chart sheets and of charts embedded in worksheets) name
    // their data with 3-D references.
    if (!chartsScanned) {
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
    return quoteSheetName(a) == a && quoteSheetName(b) == b ? both : quoteSheetName(both);
}

class BookPrint : public PrintContext
{
public:
    explicit BookPrint(const WorkbookData& wb) : wb(wb) {}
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

class BookParse : public ParseContext
{
public:
    BookParse(WorkbookData& wb, int hostSheet) : wb(wb), host(hostSheet) {}
    int sheetReference(const QString& first, const QString& last) override
    {
        const int a = find(first), b = find(last);
        if (a < 0 || b < 0)
            return -1;
        return wb.xtiFor(std::min(a, b), std::max(a, b), true);
    }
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
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    const double a = std::fabs(v);
    if (a >= 1e-5 && a < 1e15)
        return QString::number(v, 'f', QLocale::FloatingPointShortest);
    return QString::number(v, 'g', QLocale::FloatingPointShortest).toUpper();
}

} // namespace

} // namespace detail

// ---------------------------------------------------------------------------------------
// Sheet

namespace {

void checkCell(int row, int col)
{
    if (row < 1 || row > MaxRows || col < 1 || col > MaxColumns)
        throw XlsError(
            QStringLiteral("The cell (row %1, column %2) lies outside a worksheet (rows 1 to 65536, "
                           "columns 1 to 256).")
                .arg(row)
                .arg(col));
}

void checkRow(int row)
{
    if (row < 1 || row > MaxRows)
        throw XlsError(QStringLiteral("Row %1 lies outside a worksheet (rows 1 to 65536).").arg(row));
}

Record* findRecord(SheetData& sh, quint16 id)
{
    for (Record& r : sh.records)
        if (r.id == id && r.slot == Slot::None)
            return &r;
    return nullptr;
}

const Record* findRecord(const SheetData& sh, quint16 id)
{
    return findRecord(const_cast<SheetData&>(sh), id);
}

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
    sh.records.erase(std::remove_if(sh.records.begin(), sh.records.end(),
                                    [id](const Record& r) { return r.id == id && r.slot == Slot::None; }),
                     sh.records.end());
}

bool mergeLess(const Range0& a, const Range0& b)
{
    return a.r2 < b.r2;
}

void insertMerge(SheetData& sh, const Range0& m)
{
    auto it = std::upper_bound(sh.merges.begin(), sh.merges.end(), m, mergeLess);
    sh.merges.insert(it, m);
}

} // namespace

Sheet::Sheet(std::unique_ptr<SheetData> data) : d(std::move(data))
{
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

int Sheet::rowCount() const
{
    for (int r = int(d->rows.size()) - 1; r >= 0; --r)
        if (!d->rows[r].cells.empty())
            return r + 1;
    return 0;
}

int Sheet::columnCount() const
{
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
    if (sh.maxCol != -2)
        sh.maxCol = std::max(sh.maxCol, col - 1);
    sh.dirty = true;
    return c;
}

} // namespace

void Sheet::setText(int row, int col, const QString& text)
{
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
    Row* r = d->row(row - 1);
    Cell* existing = r ? r->find(col - 1) : nullptr;
    if (!existing)
        return;
    Cell& c = writableCell(*d, row, col);
    if (c.xf == 15) {
        r = d->row(row - 1);
        r->cells.erase(std::find_if(r->cells.begin(), r->cells.end(),
                                    [col](const Cell& x) { return x.col == col - 1; }));
        // Only the last column in use can make the count shrink; a large sheet is not scanned
        // again for every cell emptied left of it.
        if (d->maxCol == col - 1)
            d->maxCol = -2;
        d->trimRows();
    }
}

void Sheet::setFormula(int row, int col, const QString& formula)
{
    checkCell(row, col);
    setFormulaTokens(row, col, parseCellFormula(*d->wb, formula, d->index));
}

void Sheet::setFormulaTokens(int row, int col, const FormulaTokens& tokens)
{
    checkCell(row, col);
    if (tokens.tokens.isEmpty() || tokens.tokens.size() > 0xFFFF || tokens.extra.size() > 0xFFFF)
        throw XlsError(QStringLiteral("A formula needs at least one token."));
    Formula f;
    f.tokens = tokens.tokens;
    f.extra = tokens.extra;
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
    for (int r = range.firstRow; r <= range.lastRow; ++r)
        for (int c = range.firstColumn; c <= range.lastColumn; ++c)
            setCellStyle(r, c, style);
}

void Sheet::copyCellStyle(int fromRow, int fromCol, int toRow, int toCol)
{
    checkCell(fromRow, fromCol);
    setCellStyle(toRow, toCol, cellStyle(fromRow, fromCol));
}

// ---------------------------------------------------------------------------------------
// Row insertion and deletion

namespace detail {
namespace {

void shiftFormulaIndex(SheetData& sh, const RowShift& shift)
{
    auto first = std::lower_bound(sh.byKey.begin(), sh.byKey.end(), shift.at,
                                  [&sh](quint32 id, int row) { return sh.formulas[id].key < row; });
    const size_t start = size_t(first - sh.byKey.begin());
    std::vector<quint32> tail(sh.byKey.begin() + start, sh.byKey.end());
    sh.byKey.resize(start);
    for (quint32 id : tail) {
        Formula& f = sh.formulas[id];
        shift2D(f.tokens, shift);
        if (f.anchorKind == 1)
            shift2D(f.anchorTokens, shift);
        if (f.anchorKind == 2 && f.tableData.size() >= 8) {
            for (int off : {0, 4}) {
                int r = get16(f.tableData.constData() + off);
                if (shift.mapRow(r))
                    put16(f.tableData.data() + off, quint16(r));
            }
        }
        f.key = computeKey(f);
    }
    tail.erase(
        std::remove_if(tail.begin(), tail.end(), [&sh](quint32 id) { return sh.formulas[id].key < 0; }),
        tail.end());
    auto less = [&sh](quint32 a, quint32 b) { return keyLess(sh.formulas, a, b); };
    std::sort(tail.begin(), tail.end(), less);
    const size_t mid = sh.byKey.size();
    sh.byKey.insert(sh.byKey.end(), tail.begin(), tail.end());
    std::inplace_merge(sh.byKey.begin(), sh.byKey.begin() + mid, sh.byKey.end(), less);
}

void shiftMerges(SheetData& sh, const RowShift& shift)
{
    auto first = std::lower_bound(sh.merges.begin(), sh.merges.end(), shift.at,
                                  [](const Range0& m, int row) { return m.r2 < row; });
    std::vector<Range0> tail(first, sh.merges.end());
    sh.merges.erase(first, sh.merges.end());
    const auto mid = std::ptrdiff_t(sh.merges.size());
    for (Range0& m : tail)
        if (shift.mapRange(m.r1, m.r2))
            sh.merges.push_back(m);
    // The ranges before the shift stay sorted; only the shifted ones are sorted and merged in,
    // so a sheet that grows block by block does not sort all its ranges at every insertion.
    std::stable_sort(sh.merges.begin() + mid, sh.merges.end(), mergeLess);
    std::inplace_merge(sh.merges.begin(), sh.merges.begin() + mid, sh.merges.end(), mergeLess);
}

void shiftBreaks(std::vector<PageBreak>& breaks, const RowShift& shift)
{
    std::vector<PageBreak> out;
    out.reserve(breaks.size());
    for (PageBreak b : breaks) {
        int r = b.pos;
        if (shift.mapRow(r) && r > 0 && (out.empty() || out.back().pos != r)) {
            b.pos = quint16(r);
            out.push_back(b);
        }
    }
    breaks.swap(out);
}

// Array formulas and data tables cannot be split by the format: refuse before changing.
void checkAnchors(const SheetData& sh, const RowShift& shift)
{
    for (const auto& [row, col] : sh.anchors) {
        const Cell* c = sh.cell(row, col);
        if (!c || c->kind != Kind::Formula)
            continue;
        const Formula& f = sh.formulas[c->index];
        const int r1 = row, r2 = row + f.anchorRows - 1;
        bool split;
        if (shift.insert)
            split = shift.at > r1 && shift.at <= r2;
        else
            split = !(shift.at + shift.count <= r1 || shift.at > r2) &&
                    !(shift.at <= r1 && shift.at + shift.count > r2);
        if (split)
            throw XlsError(QStringLiteral("Rows cannot be %1 inside the array formula or data table at %2%3.")
                               .arg(shift.insert ? QStringLiteral("inserted") : QStringLiteral("deleted"))
                               .arg(columnName(col))
                               .arg(row + 1));
    }
}

void shiftAnchors(SheetData& sh, const RowShift& shift)
{
    std::vector<std::pair<int, int>> out;
    for (auto [row, col] : sh.anchors) {
        int r = row;
        if (shift.mapRow(r))
            out.emplace_back(r, col);
    }
    sh.anchors.swap(out);
}

int lastUsedRow(const SheetData& sh)
{
    int last = -1;
    for (int r = int(sh.rows.size()) - 1; r >= 0; --r)
        if (!sh.rows[r].empty()) {
            last = r;
            break;
        }
    if (!sh.merges.empty())
        last = std::max(last, sh.merges.back().r2);
    return last;
}

void applyShift(SheetData& sh, const RowShift& shift)
{
    if (shift.insert) {
        if (shift.at < int(sh.rows.size()))
            sh.rows.insert(sh.rows.begin() + shift.at, size_t(shift.count), Row());
    } else if (shift.at < int(sh.rows.size())) {
        const int end = std::min<int>(int(sh.rows.size()), shift.at + shift.count);
        for (int r = shift.at; r < end; ++r)
            for (Cell& c : sh.rows[r].cells)
                sh.clearCell(c);
        sh.rows.erase(sh.rows.begin() + shift.at, sh.rows.begin() + end);
        sh.maxCol = -2;
    }
    shiftFormulaIndex(sh, shift);
    sh.wb->applyShiftToOthers(sh.index, shift);
    shiftMerges(sh, shift);
    shiftBreaks(sh.hbreaks, shift);
    shiftAnchors(sh, shift);
    shiftPositioned(sh, shift);
    sh.trimRows();
    sh.dirty = true;
}

} // namespace
} // namespace detail

void Sheet::insertRowCopies(int firstSourceRow, int blockRows, int atRow, int copies)
{
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its rows cannot be changed.").arg(d->name));
    checkRow(atRow);
    if (copies < 0 || blockRows < 1)
        throw XlsError(
            QStringLiteral("Copies of rows need a block of at least one row and a count of zero or more."));
    checkRow(firstSourceRow);
    checkRow(firstSourceRow + blockRows - 1);
    if (copies == 0)
        return;
    const qint64 inserted = qint64(copies) * blockRows;
    const int R = atRow - 1;
    const int last = lastUsedRow(*d);
    if ((last >= R && last + inserted > LastRow) || R + inserted - 1 > LastRow)
        throw XlsError(
            QStringLiteral("The rows cannot be inserted: the sheet would pass row 65536, the last row of "
                           "an Excel 97-2003 worksheet."));
    const RowShift shift{R, int(inserted), true};
    checkAnchors(*d, shift);

    const int src = firstSourceRow - 1;
    // Merged ranges lying wholly inside the block, as offsets from its first row.
    std::vector<Range0> blockMerges;
    for (const Range0& m : d->merges)
        if (m.r1 >= src && m.r2 < src + blockRows)
            blockMerges.push_back({m.r1 - src, m.r2 - src, m.c1, m.c2});

    applyShift(*d, shift);

    // The source rows at their place after the shift.
    std::vector<int> srcAfter(blockRows);
    for (int i = 0; i < blockRows; ++i) {
        int r = src + i;
        shift.mapRow(r);
        srcAfter[i] = r;
    }
    const int needed = R + int(inserted);
    if (int(d->rows.size()) < needed)
        d->rows.resize(needed);
    for (int k = 0; k < copies; ++k) {
        for (int i = 0; i < blockRows; ++i) {
            const int target = R + k * blockRows + i;
            const Row* from = d->row(srcAfter[i]);
            if (!from || from->empty())
                continue;
            Row copy = *from;
            const int delta = target - srcAfter[i];
            for (Cell& c : copy.cells) {
                if (c.kind != Kind::Formula)
                    continue;
                Formula f = d->formulas[c.index];
                offsetRelative(f.tokens, delta);
                if (f.anchorKind == 1)
                    offsetRelative(f.anchorTokens, delta);
                if (f.anchorKind)
                    d->anchors.emplace_back(target, int(c.col));
                c.index = d->addFormula(std::move(f));
            }
            d->rows[target] = std::move(copy);
        }
        for (const Range0& m : blockMerges)
            insertMerge(*d, {R + k * blockRows + m.r1, R + k * blockRows + m.r2, m.c1, m.c2});
    }
    bool contiguous = true;
    for (int i = 1; i < blockRows; ++i)
        contiguous &= srcAfter[i] == srcAfter[0] + i;
    if (contiguous)
        copyPositioned(*d, srcAfter[0], blockRows, R, copies);
    d->trimRows();
}

void Sheet::insertRows(int atRow, int count)
{
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its rows cannot be changed.").arg(d->name));
    checkRow(atRow);
    if (count < 0)
        throw XlsError(QStringLiteral("The number of rows to insert cannot be negative."));
    if (count == 0)
        return;
    const int R = atRow - 1;
    const int last = lastUsedRow(*d);
    if (last >= R && qint64(last) + count > LastRow)
        throw XlsError(
            QStringLiteral("The rows cannot be inserted: the sheet would pass row 65536, the last row of "
                           "an Excel 97-2003 worksheet."));
    const RowShift shift{R, count, true};
    checkAnchors(*d, shift);
    applyShift(*d, shift);
}

void Sheet::deleteRows(int firstRow, int count)
{
    if (!d->worksheet)
        throw XlsError(
            QStringLiteral("The sheet \"%1\" is not a worksheet; its rows cannot be changed.").arg(d->name));
    checkRow(firstRow);
    if (count < 0)
        throw XlsError(QStringLiteral("The number of rows to delete cannot be negative."));
    count = std::min(count, MaxRows - (firstRow - 1));
    if (count == 0)
        return;
    const RowShift shift{firstRow - 1, count, false};
    checkAnchors(*d, shift);
    // Anchors of arrays that go with the deleted rows.
    d->anchors.erase(std::remove_if(d->anchors.begin(), d->anchors.end(),
                                    [&](const std::pair<int, int>& a) {
                                        return a.first >= shift.at && a.first < shift.at + count;
                                    }),
                     d->anchors.end());
    applyShift(*d, shift);
}

// ---------------------------------------------------------------------------------------
// Rows and columns

namespace {

quint16 defaultRowHeight(const SheetData& sh)
{
    const Record* r = findRecord(sh, rt::DEFAULTROWHEIGHT);
    return r && r->data.size() >= 4 ? get16(r->data.constData() + 2) : quint16(0x00FF);
}

Row& rowRecord(SheetData& sh, int row)
{
    checkRow(row);
    Row& r = sh.rowForWrite(row - 1);
    if (!r.hasRecord) {
        r.hasRecord = true;
        r.height = defaultRowHeight(sh);
        r.flags = 0x0100;
        r.xfWord = 0x000F;
    }
    sh.dirty = true;
    return r;
}

int defaultColumnWidth(const SheetData& sh)
{
    const Record* r = findRecord(sh, rt::DEFCOLWIDTH);
    return r && r->data.size() >= 2 ? get16(r->data.constData()) : 8;
}

// The entry of one column, split out of a wider entry or made new.
ColumnInfo& columnEntry(SheetData& sh, int col)
{
    auto& cols = sh.columns;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (col < cols[i].first || col > cols[i].last)
            continue;
        ColumnInfo c = cols[i];
        std::vector<ColumnInfo> parts;
        if (c.first < col)
            parts.push_back({c.first, col - 1, c.width, c.xf, c.flags});
        parts.push_back({col, col, c.width, c.xf, c.flags});
        if (c.last > col)
            parts.push_back({col + 1, c.last, c.width, c.xf, c.flags});
        cols.erase(cols.begin() + i);
        cols.insert(cols.begin() + i, parts.begin(), parts.end());
        return cols[i + (c.first < col ? 1 : 0)];
    }
    ColumnInfo c;
    c.first = c.last = col;
    c.width = quint16(std::lround((defaultColumnWidth(sh) + 0.71) * 256));
    auto it = std::lower_bound(cols.begin(), cols.end(), col,
                               [](const ColumnInfo& a, int v) { return a.first < v; });
    return *cols.insert(it, c);
}

void checkColumn(int col)
{
    if (col < 1 || col > MaxColumns)
        throw XlsError(QStringLiteral("Column %1 lies outside a worksheet (columns 1 to 256).").arg(col));
}

} // namespace

double Sheet::rowHeight(int row) const
{
    const Row* r = row >= 1 ? d->row(row - 1) : nullptr;
    const quint16 h = r && r->hasRecord ? r->height : defaultRowHeight(*d);
    return (h & 0x7FFF) / 20.0;
}

void Sheet::setRowHeight(int row, double points)
{
    if (!(points >= 0 && points <= 409))
        throw XlsError(QStringLiteral("A row height must lie between 0 and 409 points."));
    Row& r = rowRecord(*d, row);
    r.height = quint16(std::lround(points * 20));
    r.flags |= 0x0040;
}

bool Sheet::isRowHidden(int row) const
{
    const Row* r = row >= 1 ? d->row(row - 1) : nullptr;
    return r && r->hasRecord && (r->flags & 0x0020);
}

void Sheet::setRowHidden(int row, bool hidden)
{
    Row& r = rowRecord(*d, row);
    r.flags = quint16(hidden ? (r.flags | 0x0020) : (r.flags & ~0x0020));
}

double Sheet::columnWidth(int col) const
{
    for (const ColumnInfo& c : d->columns)
        if (col - 1 >= c.first && col - 1 <= c.last)
            return c.width / 256.0;
    return defaultColumnWidth(*d);
}

void Sheet::setColumnWidth(int col, double characters)
{
    setColumnsWidth(col, col, characters);
}

void Sheet::setColumnsWidth(int firstCol, int lastCol, double characters)
{
    checkColumn(firstCol);
    checkColumn(lastCol);
    if (!(characters >= 0 && characters <= 255))
        throw XlsError(QStringLiteral("A column width must lie between 0 and 255 characters."));
    for (int c = firstCol; c <= lastCol; ++c) {
        ColumnInfo& e = columnEntry(*d, c - 1);
        e.width = quint16(std::lround(characters * 256));
        e.flags |= 0x0002;
    }
    d->dirty = true;
}

bool Sheet::isColumnHidden(int col) const
{
    for (const ColumnInfo& c : d->columns)
        if (col - 1 >= c.first && col - 1 <= c.last)
            return c.flags & 0x0001;
    return false;
}

void Sheet::setColumnHidden(int col, bool hidden)
{
    checkColumn(col);
    ColumnInfo& e = columnEntry(*d, col - 1);
    e.flags = quint16(hidden ? (e.flags | 0x0001) : (e.flags & ~0x0001));
    d->dirty = true;
}

void Sheet::setColumnStyle(int col, int style)
{
    checkColumn(col);
    if (style < 0 || style >= int(d->wb->xfs.size()))
        throw XlsError(QStringLiteral("There is no cell style %1 in the workbook.").arg(style));
    columnEntry(*d, col - 1).xf = quint16(style);
    d->dirty = true;
}

// ---------------------------------------------------------------------------------------
// Merged cells and page breaks

QList<CellRange> Sheet::mergedRanges() const
{
    QList<CellRange> out;
    for (const Range0& m : d->merges)
        out.append({m.r1 + 1, m.r2 + 1, m.c1 + 1, m.c2 + 1});
    return out;
}

void Sheet::mergeCells(const CellRange& range)
{
    checkCell(range.firstRow, range.firstColumn);
    checkCell(range.lastRow, range.lastColumn);
    if (range.firstRow > range.lastRow || range.firstColumn > range.lastColumn ||
        (range.firstRow == range.lastRow && range.firstColumn == range.lastColumn))
        throw XlsError(
            QStringLiteral("A merged range needs at least two cells, first corner before the last."));
    const Range0 m{range.firstRow - 1, range.lastRow - 1, range.firstColumn - 1, range.lastColumn - 1};
    for (const Range0& o : d->merges)
        if (!(m.r2 < o.r1 || m.r1 > o.r2 || m.c2 < o.c1 || m.c1 > o.c2))
            throw XlsError(QStringLiteral("The range overlaps merged cells already there."));
    insertMerge(*d, m);
    d->dirty = true;
}

bool Sheet::unmergeCells(int row, int col)
{
    for (auto it = d->merges.begin(); it != d->merges.end(); ++it)
        if (row - 1 >= it->r1 && row - 1 <= it->r2 && col - 1 >= it->c1 && col - 1 <= it->c2) {
            d->merges.erase(it);
            d->dirty = true;
            return true;
        }
    return false;
}

namespace {

bool addBreak(std::vector<PageBreak>& breaks, int pos, quint16 to)
{
    auto it = std::lower_bound(breaks.begin(), breaks.end(), pos,
                               [](const PageBreak& b, int v) { return b.pos < v; });
    if ((it != breaks.end() && it->pos == pos) || breaks.size() >= size_t(MaxPageBreaks))
        return false;
    breaks.insert(it, {quint16(pos), 0, to});
    return true;
}

} // namespace

bool Sheet::insertPageBreak(int beforeRow)
{
    if (beforeRow < 2 || beforeRow > MaxRows)
        throw XlsError(QStringLiteral("A page break goes before a row from 2 to 65536."));
    d->dirty = true;
    return addBreak(d->hbreaks, beforeRow - 1, 0x00FF);
}

bool Sheet::removePageBreak(int beforeRow)
{
    auto& b = d->hbreaks;
    auto it = std::find_if(b.begin(), b.end(), [&](const PageBreak& p) { return p.pos == beforeRow - 1; });
    if (it == b.end())
        return false;
    b.erase(it);
    return true;
}

QList<int> Sheet::pageBreaks() const
{
    QList<int> out;
    for (const PageBreak& b : d->hbreaks)
        out.append(b.pos + 1);
    return out;
}

bool Sheet::insertColumnPageBreak(int beforeCol)
{
    if (beforeCol < 2 || beforeCol > MaxColumns)
        throw XlsError(QStringLiteral("A page break goes before a column from 2 to 256."));
    d->dirty = true;
    return addBreak(d->vbreaks, beforeCol - 1, 0xFFFF);
}

QList<int> Sheet::columnPageBreaks() const
{
    QList<int> out;
    for (const PageBreak& b : d->vbreaks)
        out.append(b.pos + 1);
    return out;
}

// ---------------------------------------------------------------------------------------
// Printing

PageSetup Sheet::pageSetup() const
{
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
        if (!r || r->data.size() < 3)
            return QString();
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
    auto text = [](const QString& s) {
        QByteArray b;
        if (!s.isEmpty())
            ByteWriter(b).longString(s);
        return b;
    };
    setRecord(*d, rt::PRINTGRIDLINES, word(p.printGridlines));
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
        const Record* old = findRecord(*d, rt::SETUP);
        setup = old && old->data.size() >= 34 ? old->data : QByteArray(34, '\0');
        char* s = setup.data();
        put16(s, quint16(p.paperSize));
        put16(s + 2, quint16(p.scale));
        if (get16(s + 4) == 0)
            put16(s + 4, 1);
        put16(s + 6, quint16(p.fitWidth));
        put16(s + 8, quint16(p.fitHeight));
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

namespace {

// Tokens of a single 3-D area on the sheet, or nullopt.
std::optional<Range0> singleArea(const WorkbookData& wb, const QByteArray& t, int sheet, int offset = 0)
{
    if (t.size() < offset + 11 || (quint8(t[offset]) & 0x1F) != 0x1B)
        return std::nullopt;
    int f, l;
    if (!wb.xtiSheets(get16(t.constData() + offset + 1), f, l) || f != sheet || l != sheet)
        return std::nullopt;
    const char* p = t.constData() + offset;
    return Range0{get16(p + 3), get16(p + 5), get16(p + 7) & 0xFF, get16(p + 9) & 0xFF};
}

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
    if (NameRecord* old = builtinName(wb, code, sheet))
        *old = n;
    else
        wb.names.push_back(n);
}

} // namespace

std::optional<CellRange> Sheet::printArea() const
{
    const NameRecord* n = builtinName(*d->wb, 0x06, d->index);
    if (!n)
        return std::nullopt;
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
            if (a && a->r1 == 0 && a->r2 == LastRow)
                cols = a;
        }
    }
    QByteArray tokens = rows;
    if (cols) {
        QByteArray body = area3d(ixti, *cols) + rows + QByteArray(1, char(0x10));
        tokens = QByteArray(1, char(0x29));
        ByteWriter(tokens).u16(quint16(body.size()));
        tokens += body;
    }
    putBuiltinName(*d->wb, 0x07, d->index, tokens);
}

void Sheet::clearPrintTitles()
{
    dropBuiltinName(*d->wb, 0x07, d->index);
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
    if (row == 1 && col == 1) {
        removeRecord(*d, rt::PANE);
        grbit &= ~(0x0008 | 0x0100);
    } else {
        QByteArray pane;
        ByteWriter w(pane);
        w.u16(quint16(col - 1));
        w.u16(quint16(row - 1));
        w.u16(quint16(row - 1));
        w.u16(quint16(col - 1));
        w.u16(row > 1 && col > 1 ? 0 : row > 1 ? 2 : 1);
        w.u16(0);
        removeRecord(*d, rt::PANE);
        insertSheetRecord(d->records, {rt::PANE, pane, Slot::None});
        grbit |= 0x0008 | 0x0100;
        w2 = findRecord(*d, rt::WINDOW2);
    }
    put16(w2->data.data(), grbit);
    d->dirty = true;
}

bool Sheet::showGridlines() const
{
    const Record* w2 = findRecord(*d, rt::WINDOW2);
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
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Workbook Workbook::loadFromMemory(const QByteArray& bytes)
{
    Workbook wb;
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
    return n > 4 ? n + 1 : n;
}

Font Workbook::font(int index) const
{
    if (index < 0 || index == 4 || index >= fontCount())
        throw XlsError(QStringLiteral("The workbook has no font %1.").arg(index));
    return decodeFont(d->fonts[index < 4 ? index : index - 1]);
}

int Workbook::addFont(const Font& font)
{
    if (font.name.isEmpty() || font.name.size() > 31)
        throw XlsError(QStringLiteral("A font name must have 1 to 31 characters."));
    const QByteArray body = encodeFont(font);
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
    if (numberFormat(style.numberFormat).isEmpty() && !(style.numberFormat >= 0 && style.numberFormat < 164))
        throw XlsError(QStringLiteral("The style names number format %1, which the workbook does not have.")
                           .arg(style.numberFormat));
    const QByteArray body = encodeStyle(style);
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
    const FormulaTokens t = parseFormulaText(formula, ctx, FormulaUse::Reference);
    ensureNamesSlot(*d);
    NameRecord n = makeName(name, false, 0, localSheet, t, false);
    for (NameRecord& old : d->names)
        if (!old.builtIn && old.sheet == localSheet && old.name.compare(name, Qt::CaseInsensitive) == 0) {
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
    ctx.hostRow = hostRow - 1;
    ctx.hostCol = hostCol - 1;
    auto t = printTokens(tokens.tokens, tokens.extra, ctx);
    return t ? "=" + *t : QString();
}

} // namespace vodra::xls
