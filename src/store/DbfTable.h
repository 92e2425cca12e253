#pragma once

// dBase III/IV tables: one .dbf file per table, types C, N and D written; other
// types of foreign files (L, F, M, I, ...) are read where they can be and never crash.
// Text is stored as Windows-1250 and handed out as QString.

#include "store/StoreError.h"

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace vodra::store {

struct FieldDef
{
    QString name;     // up to 10 characters, stored upper case
    char type = 'C';  // 'C' CHAR(n), 'N' DECIMAL(p,s), 'D' DATE (others only when read)
    int length = 1;   // C: n, N: p, D: 8
    int decimals = 0; // N: s

    static FieldDef Char(const QString& name, int n) { return {name, 'C', n, 0}; }
    static FieldDef Decimal(const QString& name, int p, int s) { return {name, 'N', p, s}; }
    static FieldDef Date(const QString& name) { return {name, 'D', 8, 0}; }
    bool operator==(const FieldDef&) const = default;
};

enum class OpenMode
{
    Shared,    // other processes may read and write at the same time
    Exclusive, // fails while any other user has the table open
};

// A table file opened for reading and writing.  Values are QVariant: CHAR as QString with
// trailing blanks removed, DECIMAL with 0 decimals as qlonglong, otherwise double, DATE as
// QDate; blank N and D fields read as a null QVariant.
class DbfTable
{
public:
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    // Creates a new, empty table; fails when the file exists.
    static std::unique_ptr<DbfTable> create(const QString& path, const QList<FieldDef>& fields);
    static std::unique_ptr<DbfTable> open(const QString& path, OpenMode mode = OpenMode::Shared,
                                          bool readOnly = false);

    const QString& path() const;
    const QList<FieldDef>& fields() const;
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when absent

    // Complete records in the file now (re-reads the header and size, so rows appended by
    // other processes become visible).
    qint64 refresh();
    qint64 recordCount() const;

    bool isDeleted(qint64 rec) const;
    QVariant value(qint64 rec, int field) const;

    // value(rec, field).toLongLong() / .toDouble() / .toDate(), without making a QVariant:
    // for readers that walk a large table field by field.
    qint64 intValue(qint64 rec, int field) const;
    double realValue(qint64 rec, int field) const;
    QDate dateValue(qint64 rec, int field) const;

    // The bytes of one field as the file holds them, valid until the next call on this
    // table: for readers that decode a repeated text once (the same bytes, the same value).
    QByteArrayView rawValue(qint64 rec, int field) const;

    // All values of one record, in field order.
    QVariantList record(qint64 rec) const;

    // Appends one record; missing values are blank. Returns its record number.
    // Values are converted as the SQL module does: numbers from numbers or number text
    // (rounded half away from zero to the column's decimals; a value too wide is an
    // error), dates from QDate or text "YYYY-MM-DD" / "dd.MM.yyyy", text cut to the width.
    qint64 append(const QVariantList& values);
    // Appends several records in one write (one lock, one header update); returns the
    // number of the first.  Either all are written or none.
    qint64 appendMany(const QList<QVariantList>& rows);
    // The same for rows made one at a time: row(i, values) sets the values of row i (the list
    // it gets is the one of the row before); they are encoded and written a megabyte at a
    // time, so a long batch is never held whole.
    qint64 appendMany(qint64 count, const std::function<void(qint64 i, QVariantList& values)>& row);
    void update(qint64 rec, int field, const QVariant& value);
    // One value into one field of many records, as one write: all of them or none.
    void updateMany(const QList<qint64>& records, int field, const QVariant& value);
    void setDeleted(qint64 rec, bool deleted);

    bool isExclusive() const;
    // False for read-only files and for foreign formats this store only reads (dBase 7,
    // FoxPro, fields of other types); writes then throw StoreError.
    bool isWritable() const;

    // Schema operations on a table opened exclusively (the free functions below open it
    // themselves); the table stays open and exclusive afterwards.
    void pack();
    // `values`, when given, is what each new column holds in every record (otherwise it is
    // blank): one rewrite instead of a rewrite and an UPDATE of every record.  A value that
    // does not fit its column is an error before anything is written.
    void addColumns(const QList<FieldDef>& columns, const QVariantList& values = {});
    void dropColumns(const QStringList& names);
    void widenCharColumn(const QString& name, int newLength);

private:
    DbfTable();
    struct Impl;
    std::unique_ptr<Impl> d;
    friend class DbfAccess;
};

// The path of an existing table file: the path itself, or the one file of its folder whose
// name differs only in letter case (data folders copied from systems that ignore case).
// Opening a table resolves its path this way.
QString resolveTablePath(const QString& path);
bool tableExists(const QString& path);

// Rollback journals ("Facturi.dbf-journal") beside tables: a statement's before-images while
// it writes.  isTableJournal tells such a file by its name.  recoverTable puts a table back
// from a journal left by a writer that died (as opening it does) and returns false while a
// live writer still holds its journal.
bool isTableJournal(const QString& fileName);
// The folder of the reports' scratch tables (the temp folder).  Their statements keep their
// journals, so a kill still leaves them whole, but are not synced to the disk: a report
// lost with the power is simply made again, and a report of thousands of single-row
// inserts must not wait for the disk at each one.
void setScratchFolder(const QString& folder);
bool recoverTable(const QString& path);

// While a PassProgress is in scope on a thread, the long passes over a table made on that
// thread report how far they are: the rewrite of a pack or schema change, and a statement's
// scan of every record (done and total in records; at least once, at the end of a pass).
using PassProgress = std::function<void(const QString& path, qint64 done, qint64 total)>;
class PassProgressScope
{
public:
    explicit PassProgressScope(PassProgress report);
    ~PassProgressScope();
    PassProgressScope(const PassProgressScope&) = delete;
    PassProgressScope& operator=(const PassProgressScope&) = delete;

private:
    PassProgress m_report;
    const PassProgress* m_outer;
};
void reportPassProgress(const QString& path, qint64 done, qint64 total);

// Schema operations: each opens the table exclusively, rewrites it through a temporary file
// in the same folder and renames it over the original, so a failure leaves it as it was.
void packTable(const QString& path);
// Whether a pack would remove anything: reads only, so a table without deleted records
// costs a read of its flags, not a rewrite.
bool hasDeletedRecords(const QString& path);
void addColumns(const QString& path, const QList<FieldDef>& columns, const QVariantList& values = {});
void dropColumns(const QString& path, const QStringList& names);
void widenCharColumn(const QString& path, const QString& name, int newLength);

} // namespace vodra::store
