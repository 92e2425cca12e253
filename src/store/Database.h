#pragma once

// SQL over dBase tables: an in-memory SQLite connection whose statements name tables by
// their full file path in double quotes ("/data/Facturi.dbf" F).  Every quoted path that
// ends in .dbf is attached as a virtual table before the statement is prepared.  Dates are
// ISO text YYYY-MM-DD in SQL; user values are always bound parameters.
//
// SQL is SQLite's: || joins text, CAST(x AS TEXT / INTEGER / REAL), YEAR(d) gives the year
// of a date (strftime('%Y', d) works too), JOIN / LEFT JOIN / FULL JOIN ... ON.  Columns:
// N without decimals is INTEGER, N with decimals REAL, C TEXT (trailing blanks removed), D
// TEXT 'YYYY-MM-DD'; blank N and D are NULL; deleted records are not seen.  Text literals
// take single quotes: a double-quoted word is always a name, never a string.
// Parameters: QString, int/qlonglong, double, bool, QDate (bound as 'YYYY-MM-DD'), QDateTime,
// QByteArray and null QVariant.  Writing: values for N are rounded half away from zero to the
// column's decimals and a value too wide for its column fails the statement; CHAR values
// are cut to the column's width; dates are accepted as 'YYYY-MM-DD' or 'dd.MM.yyyy'.
// Each statement is its own transaction: one that fails part-way changes no table.

#include "store/DbfTable.h"

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vodra::store {

// A result set held in memory: move first/next/prior/last, read columns by name.
class Query
{
public:
    Query() = default;

    bool isEmpty() const { return m_rows.isEmpty(); }
    int recordCount() const { return int(m_rows.size()); }
    const QStringList& columns() const { return m_columns; }
    bool hasColumn(const QString& name) const;

    // Position: starts on the first row (or at end when empty).
    void first() { m_pos = 0; }
    void last() { m_pos = m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1; }
    bool next();  // moves one row on; false when it passes the last row (then eof())
    bool prior(); // false at the first row
    bool eof() const { return m_pos >= m_rows.size(); }
    int position() const { return m_pos; }
    void setPosition(int pos) { m_pos = pos; }

    QVariant value(const QString& column) const; // throws StoreError on an unknown column
    QVariant value(int column) const;
    QString text(const QString& column) const; // null reads ""
    // A REAL value is rounded to the nearest whole number (sums of decimals such as
    // 1509.9999999999998); null reads 0.
    qlonglong integer(const QString& column) const;
    double decimal(const QString& column) const;
    QDate date(const QString& column) const;
    bool isNull(const QString& column) const;

    const QVector<QVariantList>& rows() const { return m_rows; }

private:
    friend class Database;
    int columnIndex(const QString& name) const;
    QStringList m_columns;
    QVector<QVariantList> m_rows;
    int m_pos = 0;
};

// One row of a streamed statement, valid only during the callback that receives it.
class RawRow
{
public:
    enum Type
    {
        Null,
        Integer,
        Real,
        Text,
        Blob,
    };
    int size() const;
    Type type(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // UTF-8 text (or the bytes of a blob); also what SQLite gives for a number as text.
    std::string_view bytes(int column) const;
    QVariant value(int column) const;

private:
    friend class Database;
    explicit RawRow(sqlite3_stmt* st) : m_st(st) {}
    sqlite3_stmt* m_st;
};

// One connection to the tables of the data folder.  It is used by one thread at a time:
// each thread that queries has a Database of its own.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A statement that returns rows.
    Query query(const QString& sql, const QVariantList& params = {});
    // A statement whose rows are walked once: each row goes to onRow as SQLite produces it
    // and none is kept, so memory stays flat whatever the row count.  onColumns (may be
    // empty) gets the column names before the first row; they are also returned.  An
    // exception thrown by a callback stops the statement (a writing one then changes
    // nothing) and goes on to the caller.
    QStringList forEachRow(const QString& sql, const QVariantList& params,
                           const std::function<void(const QVariantList&)>& onRow);
    QStringList forEachRow(const QString& sql, const QVariantList& params,
                           const std::function<void(const QStringList&)>& onColumns,
                           const std::function<void(const QVariantList&)>& onRow);
    // The same with the row as SQLite holds it, for callers that turn millions of rows
    // into text without a Qt value per cell.
    QStringList forEachRawRow(const QString& sql, const QVariantList& params,
                              const std::function<void(const QStringList&)>& onColumns,
                              const std::function<void(const RawRow&)>& onRow);
    // A statement without a result; returns the number of rows changed.  A statement that
    // fails part-way leaves every table it touched as it was.
    qint64 exec(const QString& sql, const QVariantList& params = {});

    // Schema: table creation and alteration are calls, not SQL text.
    void createTable(const QString& path, const QList<FieldDef>& fields);
    // Columns of a table as stored (schema probing).
    QList<FieldDef> columns(const QString& path);

    // Forget cached state of a table (after it was replaced on disk by a schema call).
    // Changes made by other programs or objects are noticed without it.
    void invalidate(const QString& path);

    // Folder against which a relative quoted name ("Facturi.dbf") resolves; empty: the
    // current directory.
    void setBaseFolder(const QString& folder);
    QString baseFolder() const;
    // Rows changed by the last statement.
    qint64 lastChanges() const;

    sqlite3* handle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vodra::store
