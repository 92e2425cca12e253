/*
 * Runs SQL over .dbf files through an in-memory SQLite connection and gives back the rows, either
 * held in memory or streamed. The query, exec and forEach calls all end in Impl::run, which finds
 * the quoted table names in the SQL, resolves them to paths, announces them to the virtual table
 * module, then prepares, binds and steps the statement. A row reaches the callbacks as a RawRow
 * over the live statement; query copies each one into a Query, which can be walked and converted
 * once the statement is gone. The connection, module, base folder and change count are shared
 * through Impl.
 */
#include "store/Database.h"

#include "store/DbfFile.h"
#include "store/VirtualTable.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <functional>
#include <sqlite3.h>

namespace vodra::store {

// ---- Query ------------------------------------------------------------------------------

bool Query::hasColumn(const QString& name) const
{
    return columnIndex(name) >= 0;
}

// Names compare without regard to case and the first match wins. When a join returns two columns
// called ID, the name reaches the first one and the second can be read only by its number.
int Query::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The position stops at the row count and goes no further. With 3 rows the calls go 0 to 1, 1 to
// 2, then 2 to 3, which returns false and makes eof() true; more calls stay at 3.
bool Query::next()
{
    if (m_pos < m_rows.size())
        ++m_pos;
    return m_pos < m_rows.size();
}

bool Query::prior()
{
    if (m_pos <= 0 || m_rows.isEmpty())
        return false;
    // From the end position this lands on the last row: with 3 rows and m_pos 3, min(3, 3) - 1
    // gives 2. The clamp also brings back a position set far past the rows.
    m_pos = std::min<int>(m_pos, int(m_rows.size())) - 1;
    return true;
}

QVariant Query::value(const QString& column) const
{
    const int i = columnIndex(column);
    if (i < 0)
        throw StoreError(
            QStringLiteral("Rezultatul nu are coloana %1 (are: %2).").arg(column, m_columns.join(", ")));
    return value(i);
}

QVariant Query::value(int column) const
{
    if (column < 0 || column >= m_columns.size())
        throw StoreError(QStringLiteral("Rezultatul nu are coloana numarul %1.").arg(column));
    // Like an empty data set, a position past the rows reads as empty values.
    if (m_pos < 0 || m_pos >= m_rows.size())
        return QVariant();
    return m_rows[m_pos][column];
}

// Reals go through formatReal instead of QVariant's own conversion; the other types use toString.
// Null and a position off the rows both read as an empty string, while an unknown column still
// throws from value().
QString Query::text(const QString& column) const
{
    const QVariant v = value(column);
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return detail::formatReal(v.toDouble());
    return v.toString();
}

qlonglong Query::integer(const QString& column) const
{
    const QVariant v = value(column);
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        // Sums of decimals come back as doubles such as 2.9999999999999996.
        const double d = v.toDouble();
        // Infinity and NaN have no whole number to round to, so they read as 0. Halves round away
        // from zero: 2.5 gives 3 and -2.5 gives -3.
        return std::isfinite(d) ? qlonglong(std::llround(d)) : 0;
    }
    // Text is tried as a whole number first, so that long digit strings do not lose precision by
    // passing through a double. Only then is it read as a decimal and rounded: " 12 " gives 12,
    // "12.6" gives 13, and "abc" gives 0.
    default: {
        bool ok = false;
        const QString s = v.toString().trimmed();
        const qlonglong i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        return ok && std::isfinite(d) ? qlonglong(std::llround(d)) : 0;
    }
    }
}

// Text is trimmed and parsed here, other types are converted by QVariant. A value that does not
// convert reads as 0, so the caller cannot tell it from a stored zero.
double Query::decimal(const QString& column) const
{
    const QVariant v = value(column);
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const double d =
        v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    return ok ? d : 0;
}

// The success flag of the parse is dropped and does not reach the caller. Null and a position off
// the rows go to the parser as an invalid value.
QDate Query::date(const QString& column) const
{
    const QVariant v = value(column);
    bool ok = false;
    return detail::parseDateValue(v, &ok);
}

// Also true when the position is off the rows, since value() returns an invalid QVariant there.
bool Query::isNull(const QString& column) const
{
    const QVariant v = value(column);
    return !v.isValid() || v.isNull();
}

// ---- SQL text ---------------------------------------------------------------------------

namespace detail {

// A small scanner over the SQL that collects double-quoted names ending in .dbf, in order of first
// use. String literals, comments and names in brackets or backquotes are stepped over, so a path
// mentioned inside them attaches no table. An opening quote or bracket without its end takes the
// rest of the text; complaining about it is left to SQLite's parser.
QStringList quotedDbfNames(const QString& sql)
{
    QStringList out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'')) {
            for (++i; i < n; ++i) {
                if (sql[i] == QLatin1Char('\'')) {
                    // A doubled quote is an escaped quote inside the literal, not its end: in
                    // 'it''s' the scan passes both middle quotes and stops at the last one.
                    if (i + 1 < n && sql[i + 1] == QLatin1Char('\''))
                        ++i;
                    else
                        break;
                }
            }
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = sql.indexOf(QLatin1Char(']'), i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('`')) {
            for (++i; i < n; ++i) {
                if (sql[i] == QLatin1Char('`')) {
                    if (i + 1 < n && sql[i + 1] == QLatin1Char('`'))
                        ++i;
                    else
                        break;
                }
            }
            ++i;
        } else if (c == QLatin1Char('"')) {
            QString name;
            for (++i; i < n; ++i) {
                if (sql[i] == QLatin1Char('"')) {
                    if (i + 1 < n && sql[i + 1] == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        ++i;
                    } else {
                        break;
                    }
                } else {
                    name += sql[i];
                }
            }
            ++i;
            // The suffix test ignores case but the duplicate test does not, so "A.dbf" and "a.dbf"
            // are listed as two names, each spelled as the statement spells it.
            if (name.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive) && !out.contains(name))
                out.append(name);
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace detail

// ---- Database ---------------------------------------------------------------------------

namespace {

// YEAR(d): the year of a date given as 'YYYY-MM-DD...' or 'dd.MM.yyyy' text; NULL otherwise.
void yearFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Only text is looked at: YEAR(2023), with a number, gives NULL and not 2023.
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                        sqlite3_value_bytes(argv[0]));
    bool ok = false;
    const QDate d = detail::parseDateValue(QVariant(s), &ok);
    if (!ok || !d.isValid())
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, d.year());
}

QVariant columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default:
        return QVariant();
    }
}

// Binds one parameter by its Qt type, with i counted from 1 as SQLite does. Texts and blobs are
// passed as SQLITE_TRANSIENT because they live in local byte arrays that are gone on return, long
// before the statement is stepped. Types not named in the switch are bound as their string form.
int bindValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, i);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QDate: {
        // An invalid date would format to an empty string; it is bound as NULL instead.
        if (!v.toDate().isValid())
            return sqlite3_bind_null(st, i);
        const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        return sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        if (!v.toDateTime().isValid())
            return sqlite3_bind_null(st, i);
        const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        return sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// For error messages only: runs of white space become one blank, and text over 300 characters is
// cut there with "..." added.
QString shortSql(const QString& sql)
{
    const QString s = sql.simplified();
    return s.size() > 300 ? s.left(300) + QStringLiteral("...") : s;
}

} // namespace

// The module is built on the open connection, so it stays null until the Database constructor has
// opened db. The destructor tests db because that opening can fail.
struct Database::Impl
{
    sqlite3* db = nullptr;
    std::unique_ptr<detail::DbfModule> module;
    QString baseFolder;
    qint64 lastChanges = 0;

    ~Impl()
    {
        if (db)
            sqlite3_close_v2(db); // disconnects every virtual table before the module goes
        module.reset();
    }

    // Turns a name from the SQL into the path given to the module. With base folder /data,
    // "sub/../A.dbf" becomes /data/A.dbf before resolveTablePath sees it; an absolute path ignores
    // the base folder.
    QString resolve(const QString& token) const
    {
        QString p = token;
        if (QDir::isRelativePath(p))
            p = (baseFolder.isEmpty() ? QDir::current() : QDir(baseFolder)).absoluteFilePath(p);
        return resolveTablePath(QDir::cleanPath(p));
    }

    StoreError sqlError(const QString& msg, const QString& sql) const
    {
        return StoreError(QStringLiteral("Eroare SQL: %1\nInstructiunea: %2").arg(msg, shortSql(sql)));
    }

    // Runs one statement; onColumns gets the result's column names before the first row,
    // onRow each row as SQLite hands it out (nothing of the result is kept here).
    void run(const QString& sql, const QVariantList& params,
             const std::function<void(QStringList)>& onColumns,
             const std::function<void(const RawRow&)>& onRow)
    {
        // Cleared first, so a statement that throws leaves 0 and not the count of an earlier one.
        lastChanges = 0;
        QList<detail::TableRef> refs;
        for (const QString& token : detail::quotedDbfNames(sql)) {
            if (token.contains(QChar(0)))
                throw StoreError(QStringLiteral("Numele de tabela contine un caracter nul."));
            refs.append({token, resolve(token)});
        }
        // The module must know the names before the prepare below, since SQLite looks up tables
        // while it compiles the statement.
        module->beginStatement(refs);
        // Pairs endStatement with beginStatement on each way out, exceptions included. It is
        // declared before the finalizer, so it is destroyed after it: the statement is finalized
        // before the module is told that it ended.
        struct End
        {
            detail::DbfModule& m;
            ~End() { m.endStatement(); }
        } end{*module};

        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK)
            throw sqlError(QString::fromUtf8(sqlite3_errmsg(db)), sql);
        // Holds a reference to st, not a copy, so that setting st to null further down keeps the
        // statement from being finalized twice. Finalizing null does nothing.
        struct Finalize
        {
            sqlite3_stmt*& s;
            ~Finalize() { sqlite3_finalize(s); }
        } fin{st};
        if (!st) {
            onColumns({}); // only blanks or comments
            return;
        }
        // SQLite compiles only the first statement and leaves tail at the rest. Compiling that
        // rest shows whether it holds another statement; a closing comment or blanks yield none
        // and are accepted.
        if (tail && *tail) {
            sqlite3_stmt* rest = nullptr;
            const char* tail2 = nullptr;
            sqlite3_prepare_v2(db, tail, -1, &rest, &tail2);
            const bool more = rest != nullptr;
            sqlite3_finalize(rest);
            if (more)
                throw sqlError(QStringLiteral("se poate executa o singura instructiune odata"), sql);
        }
        // SQLite reports the highest parameter number, not the count of question marks: A = ?1 OR
        // B = ?1 expects one value. Checking here matters because SQLite reads an unbound
        // parameter as NULL without an error.
        const int expected = sqlite3_bind_parameter_count(st);
        if (expected != params.size())
            throw sqlError(QStringLiteral("instructiunea are %1 parametri, s-au dat %2")
                               .arg(expected)
                               .arg(params.size()),
                           sql);
        for (int i = 0; i < params.size(); ++i) {
            if (bindValue(st, i + 1, params[i]) != SQLITE_OK)
                throw sqlError(QString::fromUtf8(sqlite3_errmsg(db)), sql);
        }
        const int ncol = sqlite3_column_count(st);
        QStringList columns;
        for (int i = 0; i < ncol; ++i)
            columns.append(QString::fromUtf8(sqlite3_column_name(st, i)));
        onColumns(std::move(columns));
        // One RawRow serves the whole loop: it only wraps the statement and reads whatever row
        // that stands on, so its contents change with each step.
        const RawRow row(st);
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                try {
                    onRow(row);
                } catch (...) {
                    // A caller that stops part-way: a writing statement changes nothing.
                    sqlite3_reset(st);
                    if (!sqlite3_get_autocommit(db))
                        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                continue;
            }
            if (rc == SQLITE_DONE)
                break;
            // The message is copied before the reset and rollback, which may replace the
            // connection's error text.
            const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_reset(st);
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw sqlError(msg, sql);
        }
        lastChanges = sqlite3_changes64(db);
        // Autocommit is off here when the statement was a BEGIN or SAVEPOINT that opened a
        // transaction. It is rolled back at once, so the next statement starts clean, and the
        // caller gets an error.
        if (!sqlite3_get_autocommit(db)) {
            // Writes reach the files at the end of each statement; a transaction spanning
            // statements would read stale tables, so there is none.
            sqlite3_finalize(st);
            st = nullptr;
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw sqlError(
                QStringLiteral("tranzactiile explicite nu sunt folosite: fiecare instructiune este "
                               "propria ei tranzactie"),
                sql);
        }
    }
};

Database::Database() : d(std::make_unique<Impl>())
{
    // A connection serves one thread at a time (as the store's own state does), so SQLite need
    // not lock it on every call: a lookup of 200 rows makes thousands of them.
    if (sqlite3_open_v2(":memory:", &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails, and the message is read from
        // it; a null handle means it could not be allocated. The throw still destroys d, and with
        // it Impl closes the handle.
        const QString msg = QString::fromUtf8(d->db ? sqlite3_errmsg(d->db) : "out of memory");
        throw StoreError(QStringLiteral("Motorul SQL nu poate porni: %1").arg(msg));
    }
    // A double-quoted word is a name: a misspelt column must not turn into a string.
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // The deterministic flag tells SQLite that equal arguments give equal results, so it may reuse
    // a result for a constant argument.
    sqlite3_create_function_v2(d->db, "YEAR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, yearFunction,
                               nullptr, nullptr, nullptr);
    d->module = std::make_unique<detail::DbfModule>(d->db);
}

// Defined here because destroying the unique_ptr needs the full Impl, which the header only
// declares.
Database::~Database() = default;

namespace {

// Copies the cells out of the statement, so the list stays valid after the next step, unlike the
// RawRow it came from.
QVariantList rowValues(const RawRow& r)
{
    QVariantList row;
    row.reserve(r.size());
    for (int i = 0; i < r.size(); ++i)
        row.append(r.value(i));
    return row;
}

} // namespace

int RawRow::size() const
{
    return sqlite3_data_count(m_st);
}

RawRow::Type RawRow::type(int column) const
{
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_INTEGER:
        return Integer;
    case SQLITE_FLOAT:
        return Real;
    case SQLITE_TEXT:
        return Text;
    case SQLITE_BLOB:
        return Blob;
    default:
        return Null;
    }
}

qint64 RawRow::integer(int column) const
{
    return sqlite3_column_int64(m_st, column);
}

double RawRow::real(int column) const
{
    return sqlite3_column_double(m_st, column);
}

// The view points into SQLite's memory and ends with the next step, or with a conversion of the
// same column. NULL gives an empty view, which only type() tells apart from empty text.
std::string_view RawRow::bytes(int column) const
{
    const void* p = sqlite3_column_type(m_st, column) == SQLITE_BLOB ? sqlite3_column_blob(m_st, column)
                                                                     : sqlite3_column_text(m_st, column);
    // Asked for after the pointer: reading a number as text converts it first, and the length is
    // that of the converted form.
    const int n = sqlite3_column_bytes(m_st, column);
    return p ? std::string_view(static_cast<const char*>(p), size_t(n)) : std::string_view();
}

QVariant RawRow::value(int column) const
{
    return columnValue(m_st, column);
}

Query Database::query(const QString& sql, const QVariantList& params)
{
    Query q;
    d->run(
        sql, params, [&](QStringList columns) { q.m_columns = std::move(columns); },
        [&](const RawRow& row) { q.m_rows.append(rowValues(row)); });
    q.m_pos = 0;
    return q;
}

QStringList Database::forEachRow(const QString& sql, const QVariantList& params,
                                 const std::function<void(const QVariantList&)>& onRow)
{
    return forEachRow(sql, params, nullptr, onRow);
}

QStringList Database::forEachRow(const QString& sql, const QVariantList& params,
                                 const std::function<void(const QStringList&)>& onColumns,
                                 const std::function<void(const QVariantList&)>& onRow)
{
    return forEachRawRow(sql, params, onColumns, [&](const RawRow& row) { onRow(rowValues(row)); });
}

// The streaming path under both forEachRow forms. Only onColumns may be empty, as it is tested
// here; onRow goes straight to run, and an empty one would throw at the first row.
QStringList Database::forEachRawRow(const QString& sql, const QVariantList& params,
                                    const std::function<void(const QStringList&)>& onColumns,
                                    const std::function<void(const RawRow&)>& onRow)
{
    QStringList names;
    d->run(
        sql, params,
        [&](QStringList columns) {
            names = std::move(columns);
            if (onColumns)
                onColumns(names);
        },
        onRow);
    return names;
}

// The statement is stepped to its end and rows it returns are dropped.
qint64 Database::exec(const QString& sql, const QVariantList& params)
{
    d->run(
        sql, params, [](QStringList) {}, [](const RawRow&) {});
    return d->lastChanges;
}

void Database::createTable(const QString& path, const QList<FieldDef>& fields)
{
    DbfTable::create(path, fields);
    invalidate(path);
}

// Reads the field list from the file itself, without SQL. The definitions are copied out, so the
// result does not depend on the open file.
QList<FieldDef> Database::columns(const QString& path)
{
    auto file = detail::DbfFile::open(d->resolve(path), OpenMode::Shared, detail::Access::ReadOnly);
    QList<FieldDef> out;
    for (const auto& f : file->layout().fields)
        out.append(f.def);
    return out;
}

// Drops the table under both spellings: the resolved path, which is what run gives the module, and
// the path as the caller wrote it.
void Database::invalidate(const QString& path)
{
    d->module->invalidate(d->resolve(path));
    d->module->invalidate(path);
}

// The folder is read when names are resolved, so a change takes effect from the next statement.
void Database::setBaseFolder(const QString& folder)
{
    d->baseFolder = folder;
}

QString Database::baseFolder() const
{
    return d->baseFolder;
}

qint64 Database::lastChanges() const
{
    return d->lastChanges;
}

// The connection stays owned by Impl and must not be closed by the caller. Statements prepared on
// it directly bypass run, so their quoted table names are not announced to the module.
sqlite3* Database::handle() const
{
    return d->db;
}

} // namespace vodra::store
