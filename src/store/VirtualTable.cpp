#include "store/VirtualTable.h"

#include "store/Cp1250.h"

#include <QtDebug>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <thread>

namespace vodra::store::detail {

namespace {

// Tables up to this size are read whole once per statement: joins then look records up in
// memory instead of reading the file record by record.
constexpr qint64 kSnapshotLimit = 16 << 20;
// A statement that looks up thousands of records of a larger table (the correlated lookups of
// an UPDATE from a scratch table of 100,000 rows) reads it whole too, up to this size: one
// read instead of a system call per record.  Scans of such a table still go block by block,
// so a statement that streams its rows keeps its memory flat.
constexpr qint64 kLookupSnapshotLimit = 64 << 20;
// Records a statement reads one by one from a small table before reading it whole.
constexpr int kSingleReadsBeforeSnapshot = 256;
// idxNum of a scan that uses no column.
constexpr int kFlagsOnlyScan = -1;
// idxNum of a lookup by record number (rowid = ?): one record, read directly.
constexpr int kRowidLookup = -2;

struct VTab
{
    sqlite3_vtab base;
    DbfModule* module;
    TableEntry* entry;
};

struct Cursor
{
    sqlite3_vtab_cursor base;
    DbfModule* module = nullptr;
    TableEntry* entry = nullptr;
    bool all = true; // every record, or the candidates of an index
    qint64 pos = 0;  // next record number, or next position in `list`
    qint64 end = 0;
    std::vector<std::uint32_t> list; // the candidates of an index
    qint64 current = -1;
    const char* rec = nullptr;
    bool eof = true;
    std::vector<char> chunk;
    qint64 chunkFirst = 0;
    qint64 chunkCount = 0;
    std::string text;
    // A scan that needs no column (COUNT(*)): records are told apart by their deletion
    // flags alone and read only when a value is asked for after all.
    bool flagsOnly = false;
    std::shared_ptr<const std::vector<std::uint32_t>> deleted; // all of them, known before
    std::unique_ptr<FlagScan> scan;                            // or read while the scan goes
    qint64 scanBlock = -1;
    const std::vector<std::uint32_t>* deletedNow = nullptr; // the list the scan is in
    size_t deletedAt = 0;
};

void setError(sqlite3_vtab* vt, const QString& msg)
{
    sqlite3_free(vt->zErrMsg);
    vt->zErrMsg = sqlite3_mprintf("%s", msg.toUtf8().constData());
}

QString quoteIdent(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

const char* sqlTypeName(SqlType t)
{
    switch (t) {
    case SqlType::Integer:
        return "INTEGER";
    case SqlType::Real:
        return "REAL";
    case SqlType::Text:
        break;
    }
    return "TEXT";
}

QString declaration(const QList<FieldInfo>& fields)
{
    QString s = QStringLiteral("CREATE TABLE x(");
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            s += QLatin1String(", ");
        s += quoteIdent(fields[i].def.name) + QLatin1Char(' ') +
             QLatin1String(sqlTypeName(fields[i].sqlType()));
    }
    return s + QLatin1Char(')');
}

bool sameDeclaration(const QList<FieldInfo>& a, const QList<FieldInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(a[i].def == b[i].def) || a[i].kind != b[i].kind || a[i].offset != b[i].offset ||
            a[i].length != b[i].length)
            return false;
    }
    return true;
}

QVariant variantOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant();
    }
}

// What an equality constraint's value asks of an index.
struct Key
{
    enum Kind
    {
        NoMatch, // no record can be equal
        Scan,    // cannot tell without SQLite's own comparison: read every record
        Number,
        Text,
    } kind = Scan;
    double number = 0;
    std::string text;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Mirrors SQLite's comparison rules, erring only towards more candidates (SQLite checks
// every row the cursor hands out again): text meets a numeric column as a number when it
// reads as one, and a number meets a text column in ways that depend on where it came from,
// so that case reads all records.
Key keyFor(const FieldInfo& f, sqlite3_value* v)
{
    Key k;
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        k.kind = Key::NoMatch;
        return k;
    }
    if (f.sqlType() != SqlType::Text) {
        switch (type) {
        case SQLITE_INTEGER:
            k.kind = Key::Number;
            k.number = double(sqlite3_value_int64(v));
            return k;
        case SQLITE_FLOAT:
            k.number = sqlite3_value_double(v);
            k.kind = std::isnan(k.number) ? Key::NoMatch : Key::Number;
            if (k.number == 0)
                k.number = 0; // -0.0 and 0.0 are one key
            return k;
        case SQLITE_TEXT: {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const char* e = p + sqlite3_value_bytes(v);
            while (p < e && isSpace(*p))
                ++p;
            while (e > p && isSpace(e[-1]))
                --e;
            if (p < e && *p == '+')
                ++p;
            double d = 0;
            const auto r = std::from_chars(p, e, d);
            if (p == e || r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) {
                k.kind = Key::NoMatch;
            } else {
                k.kind = Key::Number;
                k.number = d == 0 ? 0 : d;
            }
            return k;
        }
        default:
            k.kind = Key::NoMatch;
            return k;
        }
    }
    if (type == SQLITE_TEXT) {
        k.kind = Key::Text;
        k.text.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), size_t(sqlite3_value_bytes(v)));
        return k;
    }
    k.kind = Key::Scan;
    return k;
}

const char* recordAt(Cursor* c, qint64 rec)
{
    TableEntry& e = *c->entry;
    DbfFile& f = *e.file;
    const qint64 rl = f.layout().recordLength;
    const qint64 bytes = f.recordCount() * rl;
    const bool small = bytes <= kSnapshotLimit || (e.snapshotTried && !e.snapshot.isEmpty());
    // A small table is read whole once a statement scans it or looks up more than a few
    // records (a join); a lookup of a few records reads just those.
    if (!e.snapshotTried &&
        ((bytes <= kSnapshotLimit && c->all) ||
         (bytes <= kLookupSnapshotLimit && !c->all && ++e.singleReads > kSingleReadsBeforeSnapshot))) {
        e.snapshotTried = true;
        e.snapshot.resize(f.recordCount() * rl);
        const qint64 got = f.readRecords(0, f.recordCount(), e.snapshot.data());
        e.snapshot.resize(got * rl);
    }
    if (small && e.snapshotTried) {
        if ((rec + 1) * rl > e.snapshot.size())
            return nullptr;
        return e.snapshot.constData() + rec * rl;
    }
    if (rec >= c->chunkFirst && rec < c->chunkFirst + c->chunkCount)
        return c->chunk.data() + (rec - c->chunkFirst) * rl;
    // A scan reads ahead a megabyte; index lookups read the one record.
    const qint64 n = c->all ? std::max<qint64>(1, (1 << 20) / rl) : 1;
    c->chunk.resize(size_t(n * rl));
    c->chunkFirst = rec;
    c->chunkCount = f.readRecords(rec, n, c->chunk.data());
    return c->chunkCount > 0 ? c->chunk.data() : nullptr;
}

void advance(Cursor* c)
{
    const qint64 count = c->entry->file->recordCount();
    while (c->flagsOnly) {
        if (c->pos >= c->end) {
            if (c->scan) {
                // Every flag seen: the next COUNT(*) of this file version needs no pass.
                if (auto all = c->scan->all())
                    c->module->keepDeleted(*c->entry, std::move(all));
                c->scan.reset();
            }
            c->eof = true;
            return;
        }
        const qint64 rec = c->pos;
        if (c->scan && rec / c->scan->blockRecords() != c->scanBlock) {
            c->scanBlock = rec / c->scan->blockRecords();
            const FlagScan::Block& b = c->scan->block(c->scanBlock);
            if (!b.whole) {
                // The file shrank while it was read: from here on its records are read.
                c->scan.reset();
                c->flagsOnly = false;
                break;
            }
            c->deletedNow = &b.deleted;
            c->deletedAt = 0;
        }
        ++c->pos;
        const std::vector<std::uint32_t>& deleted = *c->deletedNow;
        while (c->deletedAt < deleted.size() && deleted[c->deletedAt] < rec)
            ++c->deletedAt;
        if (c->deletedAt < deleted.size() && deleted[c->deletedAt] == rec)
            continue;
        c->current = rec;
        c->rec = nullptr;
        c->eof = false;
        return;
    }
    for (;;) {
        qint64 rec;
        if (c->pos >= c->end) {
            c->eof = true;
            return;
        }
        if (c->all) {
            rec = c->pos++;
            // A long statement (an upgrade's UPDATE of a million rows) shows how far it is.
            if ((c->pos & 0xFFFF) == 0 || c->pos == c->end)
                reportPassProgress(c->entry->path, c->pos, c->end);
        } else {
            rec = c->list[size_t(c->pos++)];
            if (rec >= count)
                continue;
        }
        const char* p = recordAt(c, rec);
        if (!p) {
            c->eof = true;
            return;
        }
        if (p[0] == '*')
            continue; // deleted records stay in the file until a pack, unseen by SQL
        c->current = rec;
        c->rec = p;
        c->eof = false;
        return;
    }
}

int xConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    auto* module = static_cast<DbfModule*>(aux);
    TableEntry* e = argc >= 4 ? module->entry(std::atoi(argv[3])) : nullptr;
    if (!e || e->declared.isEmpty()) {
        *err = sqlite3_mprintf("dbf: tables are attached by the store, not by CREATE VIRTUAL TABLE");
        return SQLITE_ERROR;
    }
    const int rc = sqlite3_declare_vtab(db, declaration(e->declared).toUtf8().constData());
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
        return rc;
    }
    auto* vt = new VTab;
    std::memset(&vt->base, 0, sizeof vt->base);
    vt->module = module;
    vt->entry = e;
    e->declaredLive = true;
    *out = &vt->base;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab* t)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    vt->entry->declaredLive = false;
    sqlite3_free(t->zErrMsg);
    delete vt;
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab* t, sqlite3_index_info* info)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    TableEntry& e = *vt->entry;
    const double n = e.file ? double(std::max<qint64>(1, e.file->recordCount())) : 1000.0;
    // A rowid is the record number: without this a join on rowid scans the table once per row.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.usable && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn == -1) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 0; // SQLite compares again: 2.5 is looked up as 2
            info->idxNum = kRowidLookup;
            info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
            info->estimatedRows = 1;
            info->estimatedCost = 10.0;
            return SQLITE_OK;
        }
    }
    int best = -1;
    bool bestNumeric = false;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 ||
            c.iColumn >= e.declared.size())
            continue;
        const FieldInfo& f = e.declared[c.iColumn];
        if (f.kind == FieldKind::Opaque)
            continue;
        const bool numeric = f.sqlType() != SqlType::Text;
        if (!numeric) {
            // The index compares bytes: only for the default collation.
            const char* coll = sqlite3_vtab_collation(info, i);
            if (coll && sqlite3_stricmp(coll, "BINARY") != 0)
                continue;
        }
        if (best < 0 || (numeric && !bestNumeric)) {
            best = i;
            bestNumeric = numeric;
        }
    }
    if (best >= 0) {
        const int column = info->aConstraint[best].iColumn;
        info->aConstraintUsage[best].argvIndex = 1;
        info->aConstraintUsage[best].omit = 0; // SQLite checks again: the index may hand out more
        info->idxNum = column + 1;
        // Rows per key: known once the index exists, else a guess.  A record found through
        // the index of a large table costs a read of its own, many times a scanned one, so
        // joins drive the large table by a scan and look the small one up.
        const size_t keys = vt->module->indexedKeys(e, column);
        const double rows = keys > 0 ? std::max(1.0, n / double(keys)) : std::max(1.0, n / 100.0);
        const bool inMemory =
            e.file && e.file->recordCount() * e.file->layout().recordLength <= kSnapshotLimit;
        info->estimatedRows = sqlite3_int64(rows);
        info->estimatedCost = 20.0 + rows * (inMemory ? 1.0 : 20.0);
    } else {
        info->idxNum = info->colUsed == 0 ? kFlagsOnlyScan : 0;
        info->estimatedRows = sqlite3_int64(n);
        info->estimatedCost = 100.0 + n;
    }
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab* t, sqlite3_vtab_cursor** out)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    auto* c = new Cursor;
    std::memset(&c->base, 0, sizeof c->base);
    c->module = vt->module;
    c->entry = vt->entry;
    *out = &c->base;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cur)
{
    delete reinterpret_cast<Cursor*>(cur);
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv)
{
    auto* c = reinterpret_cast<Cursor*>(cur);
    TableEntry& e = *c->entry;
    try {
        if (!e.file)
            throw StoreError(QStringLiteral("Tabela %1 nu este deschisa.").arg(e.path));
        c->chunkCount = 0;
        c->list.clear();
        c->all = true;
        c->pos = 0;
        c->end = e.file->recordCount();
        c->flagsOnly = false;
        c->deleted.reset();
        c->scan.reset();
        c->scanBlock = -1;
        c->deletedNow = nullptr;
        c->deletedAt = 0;
        if (idxNum == kFlagsOnlyScan) {
            c->flagsOnly = true;
            c->deleted = c->module->knownDeleted(e);
            if (c->deleted)
                c->deletedNow = c->deleted.get();
            else if (c->end > 0)
                c->scan = std::make_unique<FlagScan>(*e.file, c->end);
        }
        if (idxNum == kRowidLookup && argc >= 1) {
            c->all = false;
            const qint64 count = std::min<qint64>(e.file->recordCount(), qint64(UINT32_MAX));
            qint64 rec = -1;
            switch (sqlite3_value_numeric_type(argv[0])) {
            case SQLITE_INTEGER:
                rec = sqlite3_value_int64(argv[0]);
                break;
            case SQLITE_FLOAT:
                if (const double d = sqlite3_value_double(argv[0]); d >= 0 && d < double(count))
                    rec = qint64(std::floor(d));
                break;
            default:
                break; // text or a blob equals no rowid
            }
            if (rec >= 0 && rec < count)
                c->list.push_back(std::uint32_t(rec));
            c->end = qint64(c->list.size());
        }
        if (idxNum > 0 && argc >= 1 && idxNum <= e.declared.size()) {
            const int col = idxNum - 1;
            const Key k = keyFor(e.declared[col], argv[0]);
            if (k.kind == Key::NoMatch) {
                c->end = 0;
            } else if (k.kind != Key::Scan) {
                const std::shared_ptr<ColumnIndex> index = c->module->index(e, col);
                if (k.kind == Key::Number)
                    index->find(k.number, c->list);
                else
                    index->find(k.text, c->list);
                c->all = false;
                c->end = qint64(c->list.size());
            }
        }
        advance(c);
    } catch (const StoreError& err) {
        setError(cur->pVtab, err.message());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor* cur)
{
    auto* c = reinterpret_cast<Cursor*>(cur);
    try {
        advance(c);
    } catch (const StoreError& err) {
        setError(cur->pVtab, err.message());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor* cur)
{
    return reinterpret_cast<Cursor*>(cur)->eof ? 1 : 0;
}

bool isAscii(const char* p, int n)
{
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i)
{
    auto* c = reinterpret_cast<Cursor*>(cur);
    // An UPDATE that leaves this column as it is needs no value: xUpdate then writes only
    // the columns it changes.
    if (sqlite3_vtab_nochange(ctx))
        return SQLITE_OK;
    if (c->flagsOnly && !c->rec && !c->eof) {
        try {
            c->rec = recordAt(c, c->current);
        } catch (const StoreError& err) {
            setError(cur->pVtab, err.message());
            return SQLITE_ERROR;
        }
    }
    if (i < 0 || i >= c->entry->declared.size() || !c->rec) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const RawValue v = decodeRaw(c->entry->declared[i], c->rec);
    switch (v.type) {
    case RawValue::Null:
        sqlite3_result_null(ctx);
        break;
    case RawValue::Int:
    case RawValue::Bool:
        sqlite3_result_int64(ctx, v.i);
        break;
    case RawValue::Real:
        sqlite3_result_double(ctx, v.d);
        break;
    case RawValue::Text:
        if (isAscii(v.text, v.textLength)) {
            sqlite3_result_text(ctx, v.text, v.textLength, SQLITE_TRANSIENT);
        } else {
            c->text.clear();
            appendCp1250AsUtf8(v.text, size_t(v.textLength), c->text);
            sqlite3_result_text(ctx, c->text.data(), int(c->text.size()), SQLITE_TRANSIENT);
        }
        break;
    case RawValue::Date:
    case RawValue::DateTime:
        c->text.clear();
        appendIsoText(v, c->text);
        sqlite3_result_text(ctx, c->text.data(), int(c->text.size()), SQLITE_TRANSIENT);
        break;
    }
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid)
{
    *rowid = reinterpret_cast<Cursor*>(cur)->current;
    return SQLITE_OK;
}

int xUpdate(sqlite3_vtab* t, int argc, sqlite3_value** argv, sqlite3_int64* rowid)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    TableEntry& e = *vt->entry;
    try {
        if (!e.file)
            throw StoreError(QStringLiteral("Tabela %1 nu este deschisa.").arg(e.path));
        e.file->checkWritable();
        const QString table = e.file->fileName();
        if (argc == 1) {
            e.overwrites.add(sqlite3_value_int64(argv[0]), 0, "*", 1);
            return SQLITE_OK;
        }
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            QByteArray rec(e.file->layout().recordLength, ' ');
            for (int i = 0; i < e.declared.size() && i + 2 < argc; ++i) {
                const FieldInfo& f = e.declared[i];
                encodeField(f, variantOf(argv[i + 2]), rec.data() + f.offset, table);
            }
            e.appends.append(rec);
            ++e.appendCount;
            *rowid = e.file->recordCount() + e.appendCount - 1;
            return SQLITE_OK;
        }
        const qint64 rec = sqlite3_value_int64(argv[0]);
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL && sqlite3_value_int64(argv[1]) != rec)
            throw StoreError(QStringLiteral("Numarul inregistrarii nu poate fi schimbat."));
        for (int i = 0; i < e.declared.size() && i + 2 < argc; ++i) {
            if (sqlite3_value_nochange(argv[i + 2]))
                continue;
            const FieldInfo& f = e.declared[i];
            QByteArray bytes(f.length, ' ');
            encodeField(f, variantOf(argv[i + 2]), bytes.data(), table);
            e.overwrites.add(rec, f.offset, bytes.constData(), f.length);
        }
    } catch (const StoreError& err) {
        setError(t, err.message());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int xBegin(sqlite3_vtab* t)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    TableEntry& e = *vt->entry;
    e.clearChanges();
    try {
        if (!e.file)
            throw StoreError(QStringLiteral("Tabela %1 nu este deschisa.").arg(e.path));
        e.file->checkWritable();
        // A statement that writes holds the lock from before its first read to the end, so
        // read-modify-write statements of two processes serialise; what it reads is the
        // table as it is under the lock.
        e.file->lockWrite();
        e.lockHeld = true;
        e.file->refresh();
        e.snapshot = QByteArray();
        e.snapshotTried = false;
        e.singleReads = 0;
    } catch (const StoreError& err) {
        setError(t, err.message());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int xSync(sqlite3_vtab* t)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    TableEntry& e = *vt->entry;
    if (e.appends.isEmpty() && e.overwrites.isEmpty())
        return SQLITE_OK;
    try {
        if (!e.file)
            throw StoreError(QStringLiteral("Tabela %1 nu este deschisa.").arg(e.path));
        if (!e.lockHeld) {
            e.file->lockWrite();
            e.lockHeld = true;
        }
        e.file->refresh();
        e.signatureBefore = e.file->signature();
        std::set<int> touched;
        for (const auto& span : e.overwrites.spans())
            touched.insert(span.offset);
        e.touchedOffsets.assign(touched.begin(), touched.end());
        // The journal stays until commit or rollback: SQLite may still take the batch back.
        e.firstAppended = e.file->apply(e.appends, std::move(e.overwrites), &e.undo);
        e.overwrites.clear();
        e.applied = true;
    } catch (const StoreError& err) {
        setError(t, err.message()); // xRollback lets the lock go
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int xCommit(sqlite3_vtab* t)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    TableEntry& e = *vt->entry;
    if (e.applied && e.file) {
        e.file->commitBatch();
        vt->module->afterCommit(e);
    }
    if (e.lockHeld && e.file)
        e.file->unlockWrite();
    e.lockHeld = false;
    e.clearChanges();
    return SQLITE_OK;
}

int xRollback(sqlite3_vtab* t)
{
    auto* vt = reinterpret_cast<VTab*>(t);
    TableEntry& e = *vt->entry;
    int rc = SQLITE_OK;
    if (e.applied && e.file) {
        try {
            e.file->undo(e.undo);
        } catch (const StoreError& err) {
            // The journal stays: whoever opens the table next puts it back.
            qWarning().noquote() << err.message();
            setError(t, err.message());
            rc = SQLITE_ERROR;
        }
        vt->module->forget(e.path);
    }
    if (e.lockHeld && e.file)
        e.file->unlockWrite();
    e.lockHeld = false;
    e.clearChanges();
    return rc;
}

sqlite3_module makeModule()
{
    sqlite3_module m;
    std::memset(&m, 0, sizeof m);
    m.iVersion = 1;
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect; // dropping the SQL table never touches the file
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    m.xUpdate = xUpdate;
    m.xBegin = xBegin;
    m.xSync = xSync;
    m.xCommit = xCommit;
    m.xRollback = xRollback;
    return m;
}

const sqlite3_module& module()
{
    static const sqlite3_module m = makeModule();
    return m;
}

} // namespace

ColumnIndex::ColumnIndex(const FieldInfo& field) : m_field(field), m_numeric(field.sqlType() != SqlType::Text)
{
}

bool ColumnIndex::keyOf(const FieldInfo& field, const char* record, double& number, std::string& text) const
{
    const RawValue v = decodeRaw(field, record);
    switch (v.type) {
    case RawValue::Null:
        return false;
    case RawValue::Int:
    case RawValue::Bool:
        number = double(v.i);
        return m_numeric;
    case RawValue::Real:
        number = v.d == 0 ? 0.0 : v.d; // -0.0 and 0.0 are one key
        return m_numeric;
    case RawValue::Text:
        if (m_numeric)
            return false;
        text.clear();
        appendCp1250AsUtf8(v.text, size_t(v.textLength), text);
        return true;
    case RawValue::Date:
    case RawValue::DateTime:
        if (m_numeric)
            return false;
        text.clear();
        appendIsoText(v, text);
        return true;
    }
    return false;
}

namespace {

// Slots of number keys while one part is read: open addressing on the bits of the double,
// so the million lookups of a pass stay in a small flat array.
class NumberSlots
{
public:
    NumberSlots() { grow(1024); }
    std::uint32_t slot(double key)
    {
        // Identifiers are small whole numbers: their slots sit in a plain array by value.
        if (key >= 0 && key < kDirect) {
            const auto k = static_cast<std::uint32_t>(key);
            if (double(k) == key && !(k == 0 && std::signbit(key))) {
                if (k >= m_direct.size())
                    m_direct.resize(std::max<size_t>(k + 1, m_direct.size() * 2), kEmpty);
                std::uint32_t& s = m_direct[k];
                if (s == kEmpty) {
                    s = std::uint32_t(keys.size());
                    keys.push_back(key);
                }
                return s;
            }
        }
        return hashed(key);
    }
    std::vector<double> keys; // by slot

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    static constexpr double kDirect = 1 << 20;
    std::uint32_t hashed(double key)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &key, sizeof bits);
        for (size_t i = hash(bits);; i = (i + 1) & m_mask) {
            if (m_slots[i] == kEmpty) {
                if ((m_hashed.size() + 1) * 2 > m_slots.size()) {
                    grow(m_slots.size() * 2);
                    return hashed(key);
                }
                m_hashed.push_back(std::uint32_t(keys.size()));
                m_bits[i] = bits;
                m_slots[i] = std::uint32_t(keys.size());
                keys.push_back(key);
                return m_slots[i];
            }
            if (m_bits[i] == bits)
                return m_slots[i];
        }
    }
    // The top bits of the product: the low bits of a whole number's double are all zero.
    size_t hash(std::uint64_t bits) const { return size_t((bits * 0x9E3779B97F4A7C15ull) >> m_shift); }
    void grow(size_t capacity)
    {
        m_bits.assign(capacity, 0);
        m_slots.assign(capacity, kEmpty);
        m_mask = capacity - 1;
        m_shift = 64 - std::countr_zero(capacity);
        for (const std::uint32_t s : m_hashed) {
            std::uint64_t bits;
            std::memcpy(&bits, &keys[s], sizeof bits);
            size_t i = hash(bits);
            while (m_slots[i] != kEmpty)
                i = (i + 1) & m_mask;
            m_bits[i] = bits;
            m_slots[i] = std::uint32_t(s);
        }
    }
    std::vector<std::uint32_t> m_direct; // slot by whole value below kDirect
    std::vector<std::uint32_t> m_hashed; // the slots of the other keys
    std::vector<std::uint64_t> m_bits;   // open addressing on the bits of those
    std::vector<std::uint32_t> m_slots;
    size_t m_mask = 0;
    int m_shift = 64;
};

// What one part of the pass found: its own slots, later mapped onto the index's.
struct PartKeys
{
    NumberSlots numbers;
    std::unordered_map<std::string, std::uint32_t> texts;
    std::vector<std::string> textKeys; // by slot
    std::vector<std::uint32_t> deleted;
    std::string scratch;
};

} // namespace

namespace {
// Below a few dozen megabytes a thread costs more than it saves.
qint64 g_partsFromBytes = qint64(32) << 20;
qint64 g_blockBytes = 1 << 20;
} // namespace

void setColumnReadForTests(qint64 partsFromBytes, qint64 blockBytes)
{
    g_partsFromBytes = partsFromBytes > 0 ? partsFromBytes : (qint64(32) << 20);
    g_blockBytes = blockBytes > 0 ? blockBytes : (1 << 20);
}

int readParts(const DbfFile& file, qint64 count)
{
    if (count * file.layout().recordLength < g_partsFromBytes)
        return 1;
    return int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
}

namespace {

void copySlices(const char* src, qint64 n, qint64 rl, int offset, int length, char* dst)
{
    const qint64 slice = 1 + length;
    for (qint64 i = 0; i < n; ++i) {
        const char* r = src + i * rl;
        char* d = dst + i * slice;
        d[0] = r[0];
        for (int k = 0; k < length; ++k) // a few bytes: no call per record
            d[1 + k] = r[offset + k];
    }
}

} // namespace

bool readColumn(const DbfFile& file, qint64 count, int offset, int length, const SliceFn& fn)
{
    const int parts = readParts(file, count);
    const qint64 rl = file.layout().recordLength;
    const qint64 slice = 1 + length;
    const qint64 chunk = std::max<qint64>(1, g_blockBytes / rl);
    std::vector<char> whole(size_t(parts), 1);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    const auto run = [&](int part) {
        try {
            const qint64 end = count * (part + 1) / parts;
            std::vector<char> buf(size_t(chunk * rl));
            std::vector<char> slices(size_t(chunk * slice));
            for (qint64 first = count * part / parts; first < end; first += chunk) {
                const qint64 want = std::min(chunk, end - first);
                const qint64 n = file.readRecords(first, want, buf.data());
                if (n > 0) {
                    copySlices(buf.data(), n, rl, offset, length, slices.data());
                    fn(part, slices.data(), first, n);
                }
                if (n < want) {
                    whole[size_t(part)] = 0; // the file shrank under us
                    return;
                }
            }
        } catch (...) {
            errors[size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (int part = 1; part < parts; ++part)
        threads.emplace_back(run, part);
    run(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
    return std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
}

FlagScan::FlagScan(const DbfFile& file, qint64 count)
    : m_file(file), m_count(std::max<qint64>(0, count)),
      m_per(std::max<qint64>(1, g_blockBytes / file.layout().recordLength)),
      m_blocks((m_count + m_per - 1) / m_per), m_done(size_t(m_blocks)),
      m_ready(new std::atomic<bool>[size_t(m_blocks)])
{
    for (qint64 k = 0; k < m_blocks; ++k)
        m_ready[size_t(k)].store(false, std::memory_order_relaxed);
    // A small file is read on the scan's own thread, block by block as it goes.
    const int parts = readParts(file, m_count);
    for (int t = 0; parts > 1 && t < std::min<qint64>(parts, m_blocks); ++t)
        m_threads.emplace_back([this] { run(); });
}

FlagScan::~FlagScan()
{
    m_stop = true;
    for (std::thread& t : m_threads)
        t.join();
}

void FlagScan::read(qint64 k, std::vector<char>& buf)
{
    Block& b = m_done[size_t(k)];
    try {
        const qint64 rl = m_file.layout().recordLength;
        const qint64 first = k * m_per;
        const qint64 want = std::min(m_per, m_count - first);
        buf.resize(size_t(want * rl));
        const qint64 n = m_file.readRecords(first, want, buf.data());
        for (qint64 i = 0; i < n; ++i) {
            if (buf[size_t(i * rl)] == '*')
                b.deleted.push_back(std::uint32_t(first + i));
        }
        b.whole = n == want;
    } catch (...) {
        b.error = std::current_exception();
    }
}

void FlagScan::run()
{
    std::vector<char> buf;
    // Blocks are taken in order, so the scan behind finds the next one read soonest.
    for (qint64 k = m_next++; k < m_blocks && !m_stop; k = m_next++) {
        read(k, buf);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ready[size_t(k)].store(true, std::memory_order_release);
        }
        m_wake.notify_all();
    }
}

const FlagScan::Block& FlagScan::block(qint64 k)
{
    if (m_threads.empty() && !m_ready[size_t(k)].load(std::memory_order_relaxed)) {
        read(k, m_buf);
        m_ready[size_t(k)].store(true, std::memory_order_relaxed);
    }
    if (!m_ready[size_t(k)].load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_ready[size_t(k)].load(std::memory_order_acquire); });
    }
    const Block& b = m_done[size_t(k)];
    if (b.error)
        std::rethrow_exception(b.error);
    return b;
}

std::shared_ptr<std::vector<std::uint32_t>> FlagScan::all()
{
    auto out = std::make_shared<std::vector<std::uint32_t>>();
    for (qint64 k = 0; k < m_blocks; ++k) {
        const Block& b = block(k);
        if (!b.whole)
            return nullptr;
        out->insert(out->end(), b.deleted.begin(), b.deleted.end());
    }
    return out;
}

bool ColumnIndex::build(const DbfFile& file, qint64 count, std::vector<std::uint32_t>* deleted)
{
    const int parts = readParts(file, count);
    const qint64 slice = 1 + m_field.length;
    std::vector<PartKeys> found(static_cast<size_t>(parts));
    // The field as it sits in a slice: right after the flag.
    FieldInfo inSlice = m_field;
    inSlice.offset = 1;
    // Each record's slot among those of its part; kNone when it has no key.
    std::vector<std::uint32_t> slots(size_t(count), kNone);
    const auto sliced = [&](int part, const char* block, qint64 first, qint64 n) {
        PartKeys& p = found[size_t(part)];
        double number = 0;
        for (qint64 i = 0; i < n; ++i) {
            const char* r = block + i * slice;
            const auto rec = std::uint32_t(first + i);
            if (r[0] == '*') {
                p.deleted.push_back(rec);
                continue;
            }
            if (!keyOf(inSlice, r, number, p.scratch))
                continue;
            if (m_numeric) {
                slots[rec] = p.numbers.slot(number);
            } else {
                // A known key costs no allocation: the scratch text is reused.
                auto it = p.texts.find(p.scratch);
                if (it == p.texts.end()) {
                    it = p.texts.emplace(p.scratch, std::uint32_t(p.textKeys.size())).first;
                    p.textKeys.push_back(p.scratch);
                }
                slots[rec] = it->second;
            }
        }
    };
    const bool whole = readColumn(file, count, m_field.offset, m_field.length, sliced);

    // The parts' slots onto the index's, then the records of every slot counted and placed
    // in record order.
    std::vector<std::uint32_t> counts;
    std::vector<std::vector<std::uint32_t>> toGlobal(found.size());
    for (size_t k = 0; k < found.size(); ++k) {
        PartKeys& p = found[k];
        const size_t n = m_numeric ? p.numbers.keys.size() : p.textKeys.size();
        toGlobal[k].resize(n);
        for (size_t s = 0; s < n; ++s) {
            const auto next = std::uint32_t(keys());
            const std::uint32_t g = m_numeric
                                        ? m_numberSlots.emplace(p.numbers.keys[s], next)
                                        : m_textSlots.emplace(std::move(p.textKeys[s]), next).first->second;
            if (g == next)
                counts.push_back(0);
            toGlobal[k][s] = g;
        }
    }
    for (int k = 0; k < parts; ++k) {
        const std::vector<std::uint32_t>& map = toGlobal[size_t(k)];
        for (qint64 rec = count * k / parts; rec < count * (k + 1) / parts; ++rec) {
            std::uint32_t& s = slots[size_t(rec)];
            if (s != kNone) {
                s = map[s];
                ++counts[s];
            }
        }
    }
    m_starts.assign(counts.size() + 1, 0);
    for (size_t s = 0; s < counts.size(); ++s)
        m_starts[s + 1] = m_starts[s] + counts[s];
    m_records.resize(m_starts.back());
    std::vector<std::uint32_t> fill(m_starts.begin(), m_starts.end() - 1);
    for (size_t rec = 0; rec < slots.size(); ++rec) {
        if (slots[rec] != kNone)
            m_records[fill[slots[rec]]++] = std::uint32_t(rec);
    }
    if (deleted) {
        deleted->clear();
        for (const PartKeys& p : found)
            deleted->insert(deleted->end(), p.deleted.begin(), p.deleted.end());
    }
    return whole;
}

void ColumnIndex::add(const char* record, std::uint32_t recordNumber)
{
    double number = 0;
    std::string text;
    if (!keyOf(m_field, record, number, text))
        return;
    const auto next = std::uint32_t(keys());
    const std::uint32_t slot = m_numeric ? m_numberSlots.emplace(number, next)
                                         : m_textSlots.emplace(std::move(text), next).first->second;
    m_late[slot].push_back(recordNumber);
}

void ColumnIndex::collect(std::uint32_t slot, std::vector<std::uint32_t>& out) const
{
    if (slot + 1 < m_starts.size())
        out.insert(out.end(), m_records.begin() + m_starts[slot], m_records.begin() + m_starts[slot + 1]);
    auto it = m_late.find(slot);
    if (it != m_late.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
}

void ColumnIndex::find(double number, std::vector<std::uint32_t>& out) const
{
    if (!m_numeric)
        return;
    const std::uint32_t slot = m_numberSlots.find(number);
    if (slot != NumberKeys::kNone)
        collect(slot, out);
}

void ColumnIndex::find(const std::string& text, std::vector<std::uint32_t>& out) const
{
    if (m_numeric)
        return;
    auto it = m_textSlots.find(text);
    if (it != m_textSlots.end())
        collect(it->second, out);
}

void TableEntry::clearChanges()
{
    appends.clear();
    appendCount = 0;
    overwrites.clear();
    touchedOffsets.clear();
    applied = false;
    undo = UndoImage();
}

QString sqlNameKey(const QString& name)
{
    QString k = name;
    for (QChar& c : k) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return k;
}

DbfModule::DbfModule(sqlite3* db) : m_db(db)
{
    if (sqlite3_create_module_v2(db, "dbf", &module(), this, nullptr) != SQLITE_OK)
        throw StoreError(QStringLiteral("Modulul SQL pentru tabele dBase nu poate fi inregistrat: %1")
                             .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

DbfModule::~DbfModule() = default;

TableEntry* DbfModule::entry(int id) const
{
    if (id < 1 || id > int(m_entries.size()))
        return nullptr;
    return m_entries[size_t(id - 1)].get();
}

void DbfModule::execOrThrow(const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(m_db));
        sqlite3_free(err);
        throw StoreError(msg);
    }
}

void DbfModule::beginStatement(const QList<TableRef>& refs)
{
    m_inUse.clear();
    if (m_caches.size() > 32) {
        // Scratch tables come and go under new names: keep only the indexes of this statement.
        QHash<QString, FileCache> kept;
        for (const TableRef& ref : refs) {
            auto it = m_caches.find(ref.path);
            if (it != m_caches.end())
                kept.insert(ref.path, std::move(*it));
        }
        m_caches = std::move(kept);
    }
    try {
        for (const TableRef& ref : refs) {
            const QString key = sqlNameKey(ref.token);
            TableEntry* e = m_byToken.value(key);
            if (e && m_inUse.contains(e)) {
                if (e->token != ref.token || e->path != ref.path)
                    throw StoreError(QStringLiteral("Tabelele \"%1\" si \"%2\" nu pot fi folosite in aceeasi "
                                                    "instructiune: SQL nu le deosebeste numele.")
                                         .arg(e->token, ref.token));
                continue;
            }
            if (!e) {
                auto owned = std::make_unique<TableEntry>();
                owned->id = int(m_entries.size()) + 1;
                e = owned.get();
                m_entries.push_back(std::move(owned));
                m_byToken.insert(key, e);
            }
            const QString name = quoteIdent(ref.token);
            if (e->token != ref.token || e->path != ref.path) {
                if (e->declaredLive)
                    execOrThrow(QStringLiteral("DROP TABLE temp.") + name);
                e->token = ref.token;
                e->path = ref.path;
                e->declared.clear();
            }
            m_inUse.append(e);
            e->file = DbfFile::open(ref.path, OpenMode::Shared, Access::ReadWriteIfPossible);
            e->snapshot.clear();
            e->snapshotTried = false;
            e->singleReads = 0;
            const QList<FieldInfo>& fields = e->file->layout().fields;
            if (fields.isEmpty())
                throw StoreError(QStringLiteral("Tabela %1 nu are coloane.").arg(ref.path));
            if (!e->declaredLive || !sameDeclaration(e->declared, fields)) {
                if (e->declaredLive)
                    execOrThrow(QStringLiteral("DROP TABLE temp.") + name);
                e->declared = fields;
                execOrThrow(
                    QStringLiteral("CREATE VIRTUAL TABLE temp.%1 USING dbf(%2)").arg(name).arg(e->id));
            }
        }
    } catch (...) {
        endStatement();
        throw;
    }
}

void DbfModule::endStatement()
{
    for (TableEntry* e : std::as_const(m_inUse)) {
        if (e->lockHeld && e->file)
            e->file->unlockWrite();
        e->lockHeld = false;
        e->clearChanges();
        e->file.reset();
        e->snapshot = QByteArray();
        e->snapshotTried = false;
    }
    m_inUse.clear();
}

void DbfModule::invalidate(const QString& path)
{
    m_caches.remove(path);
    for (auto& e : m_entries) {
        if (e->path == path)
            e->declared.clear(); // declared again at its next use
    }
}

void DbfModule::forget(const QString& path)
{
    m_caches.remove(path);
}

FileCache& DbfModule::cacheFor(const TableEntry& e)
{
    FileCache& cache = m_caches[e.path];
    if (!(cache.signature == e.file->signature())) {
        cache.indexes.clear();
        cache.deleted.reset();
        cache.signature = e.file->signature();
    }
    return cache;
}

std::shared_ptr<ColumnIndex> DbfModule::index(TableEntry& e, int column)
{
    FileCache& cache = cacheFor(e);
    auto it = cache.indexes.find(column);
    if (it != cache.indexes.end())
        return it->second;
    auto ix = std::make_shared<ColumnIndex>(e.declared[column]);
    auto deleted = std::make_shared<std::vector<std::uint32_t>>();
    // The pass sees every deletion flag as well: a COUNT(*) later needs no pass of its own.
    if (ix->build(*e.file, e.file->recordCount(), deleted.get()))
        cache.deleted = std::move(deleted);
    cache.indexes[column] = ix;
    return ix;
}

std::shared_ptr<const std::vector<std::uint32_t>> DbfModule::knownDeleted(TableEntry& e)
{
    return cacheFor(e).deleted;
}

void DbfModule::keepDeleted(TableEntry& e, std::shared_ptr<const std::vector<std::uint32_t>> deleted)
{
    cacheFor(e).deleted = std::move(deleted);
}

size_t DbfModule::indexedKeys(const TableEntry& e, int column) const
{
    if (!e.file)
        return 0;
    auto it = m_caches.constFind(e.path);
    if (it == m_caches.constEnd() || !(it->signature == e.file->signature()))
        return 0;
    auto ix = it->indexes.find(column);
    return ix == it->indexes.end() ? 0 : ix->second->keys();
}

void DbfModule::afterCommit(TableEntry& e)
{
    auto it = m_caches.find(e.path);
    if (it == m_caches.end())
        return;
    FileCache& cache = *it;
    if (!(cache.signature == e.signatureBefore)) {
        // Someone else changed the file since the indexes were built.
        m_caches.erase(it);
        return;
    }
    const qint64 rl = e.file->layout().recordLength;
    for (auto ix = cache.indexes.begin(); ix != cache.indexes.end();) {
        const FieldInfo& f = e.declared[ix->first];
        const bool touched =
            std::find(e.touchedOffsets.begin(), e.touchedOffsets.end(), f.offset) != e.touchedOffsets.end();
        if (touched) {
            ix = cache.indexes.erase(ix); // rebuilt at its next use
            continue;
        }
        for (qint64 k = 0; k < e.appendCount; ++k)
            ix->second->add(e.appends.constData() + k * rl, std::uint32_t(e.firstAppended + k));
        ++ix;
    }
    // Appended records are never flagged; a statement that wrote flags needs a new pass.
    if (std::find(e.touchedOffsets.begin(), e.touchedOffsets.end(), 0) != e.touchedOffsets.end())
        cache.deleted.reset();
    cache.signature = e.file->signature();
}

} // namespace vodra::store::detail
