/*
 * Reads, changes and restructures the records of one table on top of DbfFile, which does the file
 * access itself. Reads go through Impl::record, which serves them from a window of records read
 * ahead and gives the bytes to the decoding functions. Writes turn values into field bytes first,
 * pass them to DbfFile, and then bring the window into step. Schema changes describe the new table
 * as a field list plus a map to the old fields, and Impl::rewrite carries them out. Impl::reset
 * has to run whenever the file is set or its layout changes. The functions at the end work by
 * path, or pass progress reports to a callback of the current thread.
 */
#include "store/DbfTable.h"

#include "store/DbfFile.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <vector>

namespace vodra::store {

using detail::DbfFile;
using detail::DbfLayout;
using detail::FieldInfo;

namespace {

QList<FieldDef> shownFields(const DbfLayout& L)
{
    QList<FieldDef> out;
    out.reserve(L.fields.size());
    for (const auto& f : L.fields)
        out.append(f.def);
    return out;
}

// A new record from values in field order, written over the record's bytes at `rec` (all
// blanks); the fields without a value stay blank.
void encodeRecord(const DbfFile& file, const QVariantList& values, char* rec)
{
    // Field offsets count from the record's first byte, the deletion flag. This function leaves
    // that byte alone, so a new record keeps the blank there that marks it as not deleted.
    const DbfLayout& L = file.layout();
    const QString table = file.fileName();
    if (values.size() > L.fields.size())
        throw StoreError(QStringLiteral("Tabela %1 are %2 coloane, nu %3.")
                             .arg(table)
                             .arg(L.fields.size())
                             .arg(values.size()));
    // Running to the layout's field count, not to the number of values, sends each missing value
    // through encodeField as a null QVariant. With 5 columns and 3 values, fields 3 and 4 are
    // encoded as null.
    for (int i = 0; i < L.fields.size(); ++i)
        detail::encodeField(L.fields[i], i < values.size() ? values[i] : QVariant(), rec + L.fields[i].offset,
                            table);
}

// The layout of a rewritten table: the same kind of file, its production-index flag cleared
// because the store keeps no index file up to date.
DbfLayout rewrittenLayout(const DbfLayout& old, const QList<FieldDef>& fields)
{
    // Only the lowest flag bit is cleared, so 0x03 becomes 0x02. Version and language driver must
    // carry over, because copyFields moves text as raw bytes and they have to mean the same in the
    // new file.
    return detail::layoutForFields(fields, old.version, old.languageDriver,
                                   std::uint8_t(old.tableFlags & ~0x01));
}

// Copies the fields of an old record into a new layout: source[i] is the old field of new
// field i (or -1 for a new, blank field); wider fields are padded with blanks.
bool copyFields(const DbfLayout& oldL, const DbfLayout& newL, const QList<int>& source, bool dropDeleted,
                const char* in, char* out)
{
    // Returning false leaves the record out of the new file.
    if (dropDeleted && in[0] == '*')
        return false;
    // Without dropDeleted a deleted record is kept, and copying its flag keeps it deleted.
    out[0] = in[0];
    for (int i = 0; i < newL.fields.size(); ++i) {
        const int j = source[i];
        if (j < 0)
            continue;
        const FieldInfo& nf = newL.fields[i];
        const FieldInfo& of = oldL.fields[j];
        // Going from 10 to 20 characters copies 10 bytes and leaves the other 10 as they are in
        // `out`. Aligning on the left suits text only; a number, which dBase aligns on the right,
        // would end up misplaced. That holds because widenCharColumn, the one caller that changes
        // a length, accepts only type C.
        std::memcpy(out + nf.offset, in + of.offset, size_t(std::min(nf.length, of.length)));
    }
    return true;
}

} // namespace

// State behind a DbfTable. `fields` repeats the definitions in the file's layout, in the same
// order, so one index works for both.
struct DbfTable::Impl
{
    std::unique_ptr<DbfFile> file;
    QList<FieldDef> fields;
    // Records read ahead, so that walking a table does not read record by record.
    mutable QByteArray cache;
    // The window covers records cacheFirst up to, but not including, cacheFirst + cacheCount; a
    // count of 0 makes it empty wherever it starts. It is mutable because const reads refill it,
    // so even readers on two threads must not share one table without a lock.
    mutable qint64 cacheFirst = 0;
    mutable qint64 cacheCount = 0;

    // Called after the file is set and after a rewrite: both leave the field list and any bytes
    // read ahead describing a different layout.
    void reset()
    {
        fields = shownFields(file->layout());
        cacheCount = 0;
    }

    // Returns the start of record `rec`, counted from 0 although the messages show it counted from
    // 1. The pointer leads into the window and holds only until the next refill, so callers decode
    // or copy before they ask for another record.
    const char* record(qint64 rec) const
    {
        if (rec < 0 || rec >= file->recordCount())
            throw StoreError(QStringLiteral("Inregistrarea %1 nu exista in tabela %2 (are %3).")
                                 .arg(rec + 1)
                                 .arg(file->fileName())
                                 .arg(file->recordCount()));
        const qint64 rl = file->layout().recordLength;
        if (rec < cacheFirst || rec >= cacheFirst + cacheCount) {
            // About 256 KB per refill: records of 100 bytes give 262144 / 100 = 2621 at a time.
            // The minimum of 1 keeps the read from being empty if a record were longer than that.
            const qint64 n = std::max<qint64>(1, (256 << 10) / rl);
            cache.resize(n * rl);
            // The window starts at the record asked for, so a forward walk gets the full benefit,
            // while a step back before its start means a new read.
            cacheFirst = rec;
            cacheCount = file->readRecords(rec, n, cache.data());
            if (cacheCount == 0)
                throw StoreError(QStringLiteral("Inregistrarea %1 a tabelei %2 nu poate fi citita.")
                                     .arg(rec + 1)
                                     .arg(file->fileName()));
        }
        return cache.constData() + (rec - cacheFirst) * rl;
    }

    // Keeps read-ahead records in step with a change made through this object.
    void patchCache(qint64 rec, int offset, const char* bytes, int length)
    {
        // Records outside the window need nothing, as they are read from the file when asked for.
        // Callers patch only after apply has returned, so a write that throws leaves the window
        // unchanged.
        if (rec >= cacheFirst && rec < cacheFirst + cacheCount)
            std::memcpy(cache.data() + (rec - cacheFirst) * file->layout().recordLength + offset, bytes,
                        size_t(length));
    }

    // Guards the indexing into the layout's field list that follows in the callers; they run it
    // before touching the field.
    void checkField(int field) const
    {
        if (field < 0 || field >= fields.size())
            throw StoreError(
                QStringLiteral("Tabela %1 nu are coloana numarul %2.").arg(file->fileName()).arg(field));
    }

    void checkExclusive(const char* what) const
    {
        if (!file->isExclusive())
            throw StoreError(QStringLiteral("Tabela %1 trebuie deschisa exclusiv pentru %2.")
                                 .arg(file->path(), QLatin1String(what)));
    }

    // fills: fields of newFields (by position) given one value in every record.
    void rewrite(const QList<FieldDef>& newFields, const QList<int>& source, bool dropDeleted,
                 const QList<std::pair<int, QVariant>>& fills = {})
    {
        // Both layouts are local copies because the callback below uses them throughout the
        // rewrite, independently of what the file object holds meanwhile.
        const DbfLayout oldL = file->layout();
        const DbfLayout newL = rewrittenLayout(oldL, newFields);
        if (newL.recordLength > 65535)
            throw StoreError(QStringLiteral("Inregistrarea tabelei %1 ar avea %2 octeti; limita este 65535.")
                                 .arg(file->fileName())
                                 .arg(newL.recordLength));
        // Each value is encoded once, as an append would store it, then copied into place.
        QList<std::pair<const FieldInfo*, QByteArray>> filled;
        // Encoding happens before the rewrite starts, so a value that cannot be converted throws
        // while the table is still untouched. The stored pointers lead into newL.fields, which
        // must therefore neither change nor go away before the rewrite ends.
        for (const auto& [field, value] : fills) {
            const FieldInfo& f = newL.fields[field];
            QByteArray bytes(f.length, ' ');
            detail::encodeField(f, value, bytes.data(), file->fileName());
            filled.append({&f, bytes});
        }
        file->rewrite(newL, [&](const char* in, char* out) {
            if (!copyFields(oldL, newL, source, dropDeleted, in, out))
                return false;
            // Runs after copyFields, which skips the new fields because their source is -1.
            for (const auto& [f, bytes] : filled)
                std::memcpy(out + f->offset, bytes.constData(), size_t(bytes.size()));
            return true;
        });
        reset();
    }
};

DbfTable::DbfTable() : d(std::make_unique<Impl>()) {}
// Defined here and not in the header because unique_ptr can only destroy Impl where its full
// definition is known.
DbfTable::~DbfTable() = default;

std::unique_ptr<DbfTable> DbfTable::create(const QString& path, const QList<FieldDef>& fields)
{
    // The constructor is private, so make_unique cannot call it. The object is not usable until
    // `file` is set and reset has run.
    std::unique_ptr<DbfTable> t(new DbfTable);
    t->d->file = DbfFile::create(path, fields);
    t->d->reset();
    return t;
}

std::unique_ptr<DbfTable> DbfTable::open(const QString& path, OpenMode mode, bool readOnly)
{
    std::unique_ptr<DbfTable> t(new DbfTable);
    t->d->file = DbfFile::open(path, mode, readOnly ? detail::Access::ReadOnly : detail::Access::ReadWrite);
    t->d->reset();
    return t;
}

const QString& DbfTable::path() const
{
    return d->file->path();
}

const QList<FieldDef>& DbfTable::fields() const
{
    return d->fields;
}

int DbfTable::fieldIndex(const QString& name) const
{
    return d->file->layout().fieldIndex(name);
}

qint64 DbfTable::refresh()
{
    // Emptying the window makes later reads go back to the file, so changes by other processes to
    // records already read ahead are seen too.
    d->cacheCount = 0;
    return d->file->refresh();
}

qint64 DbfTable::recordCount() const
{
    return d->file->recordCount();
}

bool DbfTable::isDeleted(qint64 rec) const
{
    return d->record(rec)[0] == '*';
}

QVariant DbfTable::value(qint64 rec, int field) const
{
    d->checkField(field);
    // decodeRaw takes the start of the record and finds the field through its offset, whereas
    // encodeField is given the start of the field itself.
    return detail::toVariant(detail::decodeRaw(d->file->layout().fields[field], d->record(rec)));
}

// Numbers and dates take the short way; any other kind of value converts as its QVariant would.
qint64 DbfTable::intValue(qint64 rec, int field) const
{
    d->checkField(field);
    const detail::RawValue v = detail::decodeRaw(d->file->layout().fields[field], d->record(rec));
    // Only an Int is returned directly. A Real goes through QVariant, which rounds to the nearest
    // integer, so 2.7 gives 3, not 2.
    if (v.type == detail::RawValue::Int)
        return v.i;
    return v.type == detail::RawValue::Null ? 0 : detail::toVariant(v).toLongLong();
}

double DbfTable::realValue(qint64 rec, int field) const
{
    d->checkField(field);
    const detail::RawValue v = detail::decodeRaw(d->file->layout().fields[field], d->record(rec));
    switch (v.type) {
    case detail::RawValue::Real:
        return v.d;
    case detail::RawValue::Int:
        return double(v.i);
    case detail::RawValue::Null:
        return 0;
    default:
        return detail::toVariant(v).toDouble();
    }
}

QDate DbfTable::dateValue(qint64 rec, int field) const
{
    d->checkField(field);
    const detail::RawValue v = detail::decodeRaw(d->file->layout().fields[field], d->record(rec));
    if (v.type == detail::RawValue::Date)
        return QDate(v.year, v.month, v.day);
    return v.type == detail::RawValue::Null ? QDate() : detail::toVariant(v).toDate();
}

// The view has the field's full width, padding included, and points into the read-ahead window
// without copying.
QByteArrayView DbfTable::rawValue(qint64 rec, int field) const
{
    d->checkField(field);
    const detail::FieldInfo& f = d->file->layout().fields[field];
    return QByteArrayView(d->record(rec) + f.offset, f.length);
}

QVariantList DbfTable::record(qint64 rec) const
{
    const char* r = d->record(rec);
    QVariantList out;
    for (const auto& f : d->file->layout().fields)
        out.append(detail::toVariant(detail::decodeRaw(f, r)));
    return out;
}

qint64 DbfTable::append(const QVariantList& values)
{
    d->file->checkWritable();
    // Starts as blanks for the whole record, flag byte included. The window needs no patch after
    // the append, since the new record lies past its end and is read when first asked for.
    QByteArray rec(d->file->layout().recordLength, ' ');
    encodeRecord(*d->file, values, rec.data());
    return d->file->apply(rec, {});
}

qint64 DbfTable::appendMany(const QList<QVariantList>& rows)
{
    return appendMany(rows.size(), [&rows](qint64 i, QVariantList& values) { values = rows.at(i); });
}

qint64 DbfTable::appendMany(qint64 count, const std::function<void(qint64, QVariantList&)>& row)
{
    d->file->checkWritable();
    // Nothing is written for an empty batch. The result is the current record count, which is the
    // number a first row would have received: 120 in a table with records 0 to 119.
    if (count <= 0)
        return d->file->refresh();
    const qint64 rl = d->file->layout().recordLength;
    QVariantList values;
    // The callback may run several times, each time for n rows starting at row `first` of the
    // batch, so the row number is first + i while the place in `out` depends on i alone.
    return d->file->append(count, [&](qint64 first, qint64 n, char* out) {
        for (qint64 i = 0; i < n; ++i) {
            row(first + i, values);
            encodeRecord(*d->file, values, out + i * rl);
        }
    });
}

void DbfTable::update(qint64 rec, int field, const QVariant& value)
{
    d->file->checkWritable();
    d->checkField(field);
    const FieldInfo& f = d->file->layout().fields[field];
    // The value is encoded into a buffer of exactly the field's width, so the write replaces the
    // old content completely and a failed conversion throws before the file is touched.
    QByteArray bytes(f.length, ' ');
    detail::encodeField(f, value, bytes.data(), d->file->fileName());
    detail::Overwrites o;
    o.add(rec, f.offset, bytes.constData(), f.length);
    d->file->apply({}, std::move(o));
    d->patchCache(rec, f.offset, bytes.constData(), f.length);
}

void DbfTable::updateMany(const QList<qint64>& records, int field, const QVariant& value)
{
    // An empty list returns before the checks, so it does not throw even on a table that cannot be
    // written.
    if (records.isEmpty())
        return;
    d->file->checkWritable();
    d->checkField(field);
    const FieldInfo& f = d->file->layout().fields[field];
    QByteArray bytes(f.length, ' ');
    detail::encodeField(f, value, bytes.data(), d->file->fileName());
    detail::Overwrites o;
    // The value was encoded once above, and the same bytes go to each record. They are collected
    // first and handed over in a single apply, which is what makes the update one write.
    for (qint64 rec : records)
        o.add(rec, f.offset, bytes.constData(), f.length);
    d->file->apply({}, std::move(o));
    for (qint64 rec : records)
        d->patchCache(rec, f.offset, bytes.constData(), f.length);
}

void DbfTable::setDeleted(qint64 rec, bool deleted)
{
    d->file->checkWritable();
    const char flag = deleted ? '*' : ' ';
    detail::Overwrites o;
    // The flag is the single byte at offset 0 of the record. Deleting only marks the record: its
    // data and number stay until pack, and a blank flag brings it back.
    o.add(rec, 0, &flag, 1);
    d->file->apply({}, std::move(o));
    d->patchCache(rec, 0, &flag, 1);
}

bool DbfTable::isExclusive() const
{
    return d->file->isExclusive();
}

bool DbfTable::isWritable() const
{
    return !d->file->isReadOnly() && d->file->layout().writable;
}

// Each field maps to itself, so leaving out deleted records is the only change. Later records move
// down: if record 1 of 0 to 4 is removed, old record 2 becomes 1, and record numbers kept from
// before no longer fit.
void DbfTable::pack()
{
    d->checkExclusive("impachetare");
    const QList<FieldDef> fields = d->fields;
    QList<int> source;
    for (int i = 0; i < fields.size(); ++i)
        source.append(i);
    d->rewrite(fields, source, true);
}

void DbfTable::addColumns(const QList<FieldDef>& columns, const QVariantList& values)
{
    d->checkExclusive("adaugarea de coloane");
    d->file->checkWritable();
    const QList<FieldDef> added = detail::checkedNewFields(columns);
    QList<FieldDef> fields = d->fields;
    QList<int> source;
    for (int i = 0; i < fields.size(); ++i)
        source.append(i);
    for (const auto& c : added) {
        if (fieldIndex(c.name) >= 0)
            throw StoreError(
                QStringLiteral("Tabela %1 are deja coloana %2.").arg(d->file->fileName(), c.name));
        fields.append(c);
        source.append(-1);
    }
    if (fields.size() > 255)
        throw StoreError(
            QStringLiteral("Tabela %1 ar avea mai mult de 255 de coloane.").arg(d->file->fileName()));
    QList<std::pair<int, QVariant>> fills;
    // New columns come after the old ones: adding 2 to a table of 10 gives 12 fields, and the
    // fills go to positions 10 and 11. Columns without a value stay blank, and surplus values are
    // ignored.
    for (int i = 0; i < values.size() && i < added.size(); ++i)
        fills.append({int(fields.size() - added.size()) + i, values[i]});
    d->rewrite(fields, source, false, fills);
}

void DbfTable::dropColumns(const QStringList& names)
{
    d->checkExclusive("stergerea de coloane");
    d->file->checkWritable();
    // A set, so a name given twice counts once. All names are looked up before the rewrite, and an
    // unknown one leaves the table as it was.
    QSet<int> drop;
    for (const auto& n : names) {
        const int i = fieldIndex(n.trimmed());
        if (i < 0)
            throw StoreError(QStringLiteral("Tabela %1 nu are coloana %2.").arg(d->file->fileName(), n));
        drop.insert(i);
    }
    QList<FieldDef> fields;
    QList<int> source;
    // Dropping column 1 of four gives the source list 0, 2, 3, so the remaining columns keep their
    // order and close the gap.
    for (int i = 0; i < d->fields.size(); ++i) {
        if (drop.contains(i))
            continue;
        fields.append(d->fields[i]);
        source.append(i);
    }
    if (fields.isEmpty())
        throw StoreError(
            QStringLiteral("Nu pot fi sterse toate coloanele tabelei %1.").arg(d->file->fileName()));
    d->rewrite(fields, source, false);
}

void DbfTable::widenCharColumn(const QString& name, int newLength)
{
    d->checkExclusive("largirea unei coloane");
    d->file->checkWritable();
    const int i = fieldIndex(name.trimmed());
    if (i < 0)
        throw StoreError(QStringLiteral("Tabela %1 nu are coloana %2.").arg(d->file->fileName(), name));
    if (d->fields[i].type != 'C')
        throw StoreError(
            QStringLiteral("Coloana %1 a tabelei %2 nu este de tip CHAR.").arg(name, d->file->fileName()));
    const int old = d->fields[i].length;
    // The same width needs no work, so the whole file is not rewritten for nothing.
    if (newLength == old)
        return;
    if (newLength < old || newLength > 254)
        throw StoreError(
            QStringLiteral("Coloana %1 a tabelei %2 nu poate trece de la %3 la %4 caractere (doar "
                           "largire, cel mult 254).")
                .arg(name, d->file->fileName())
                .arg(old)
                .arg(newLength));
    QList<FieldDef> fields = d->fields;
    // Only the length changes and the fields map one to one, so copyFields brings over the old
    // text and the added width stays blank.
    fields[i].length = newLength;
    QList<int> source;
    for (int k = 0; k < fields.size(); ++k)
        source.append(k);
    d->rewrite(fields, source, false);
}

bool hasDeletedRecords(const QString& path)
{
    // Opened shared and read-only, so the check does not need the table to itself as a pack does.
    auto file = detail::DbfFile::open(path, OpenMode::Shared, detail::Access::ReadOnly);
    const qint64 rl = file->layout().recordLength;
    const qint64 count = file->recordCount();
    // Reads about 4 MB at a time. With 200-byte records a chunk is 20971 records, so a table of
    // 50000 is read as 20971, 20971 and 8058.
    const qint64 chunk = std::max<qint64>(1, (4 << 20) / rl);
    std::vector<char> buf(size_t(chunk * rl));
    for (qint64 first = 0; first < count; first += chunk) {
        const qint64 n = file->readRecords(first, std::min(chunk, count - first), buf.data());
        for (qint64 i = 0; i < n; ++i) {
            if (buf[size_t(i * rl)] == '*')
                return true;
        }
        // Fewer records than asked for means the file yields no more, so the scan ends with what
        // it has seen.
        if (n < std::min(chunk, count - first))
            break;
    }
    return false;
}

void packTable(const QString& path)
{
    // The table object is a temporary destroyed at the end of this statement, so the exclusive
    // hold lasts only as long as the pack. The path versions of the schema functions below work
    // the same way.
    DbfTable::open(path, OpenMode::Exclusive)->pack();
}

namespace {
// Points to the callback of the innermost scope on this thread, or is null outside any scope.
// Being thread_local, it never sends one thread's progress to another's callback.
thread_local const PassProgress* t_passProgress = nullptr;
} // namespace

PassProgressScope::PassProgressScope(PassProgress report)
    : m_report(std::move(report)), m_outer(t_passProgress)
{
    // The pointer leads into this object, so scopes must end on the thread that made them and in
    // reverse order, as local variables do. The previous pointer is kept in m_outer, so an inner
    // scope replaces the outer report only while it lives.
    t_passProgress = &m_report;
}

PassProgressScope::~PassProgressScope()
{
    t_passProgress = m_outer;
}

void reportPassProgress(const QString& path, qint64 done, qint64 total)
{
    // The second test covers a scope made with an empty function, since calling an empty
    // std::function throws.
    if (t_passProgress && *t_passProgress)
        (*t_passProgress)(path, done, total);
}

void addColumns(const QString& path, const QList<FieldDef>& columns, const QVariantList& values)
{
    DbfTable::open(path, OpenMode::Exclusive)->addColumns(columns, values);
}

void dropColumns(const QString& path, const QStringList& names)
{
    DbfTable::open(path, OpenMode::Exclusive)->dropColumns(names);
}

void widenCharColumn(const QString& path, const QString& name, int newLength)
{
    DbfTable::open(path, OpenMode::Exclusive)->widenCharColumn(name, newLength);
}

} // namespace vodra::store
