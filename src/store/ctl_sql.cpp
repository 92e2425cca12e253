// vodractl sql DATAFOLDER "SQL" [PARAM...]: one statement through the table store, for
// support staff and scripts.

#include "app/CtlCommand.h"
#include "store/Database.h"
#include "store/DbfFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <charconv>
#include <cstdio>

namespace {

// One value of tab-separated output: NULL is empty; tabs, line breaks and backslashes are
// escaped so that every row stays one line.
QString cell(const QVariant& v)
{
    // SQL NULL and an empty string both print as nothing, so the output can't tell them apart.
    if (!v.isValid() || v.isNull())
        return QString();
    // Doubles go through the store's own formatter rather than toString(), in step with the Real
    // case of appendCell().
    QString s =
        v.typeId() == QMetaType::Double ? vodra::store::detail::formatReal(v.toDouble()) : v.toString();
    // Backslashes must be doubled first: done after the tabs, the backslash just added for a tab
    // would be doubled too, and the tab would read back as a backslash and a t.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return s;
}

// The same text as cell() straight from SQLite's bytes: a million rows are printed without
// a Qt value per cell.
void appendCell(QByteArray& out, const vodra::store::RawRow& row, int i)
{
    using vodra::store::RawRow;
    switch (row.type(i)) {
    case RawRow::Null:
        return;
    case RawRow::Integer: {
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars has
        // room and its error code needs no check. It writes no terminator; the length comes from
        // r.ptr.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, row.integer(i));
        out.append(buf, r.ptr - buf);
        return;
    }
    case RawRow::Real: {
        char buf[vodra::store::detail::kRealTextSize];
        out.append(buf, vodra::store::detail::formatRealInto(row.real(i), buf));
        return;
    }
    case RawRow::Text: {
        const std::string_view t = row.bytes(i);
        // Start of the run not yet copied. Plain bytes are appended in runs, not singly: for a,
        // tab, b the tab at k = 1 appends "a" and the two escape characters and moves from to 2;
        // the append after the loop adds "b". Going by bytes can't split a UTF-8 character, as
        // bytes of multi-byte ones are all above 127.
        size_t from = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            const char c = t[k];
            const char* escaped = c == '\\'   ? "\\\\"
                                  : c == '\t' ? "\\t"
                                  : c == '\n' ? "\\n"
                                  : c == '\r' ? "\\r"
                                              : nullptr;
            if (!escaped)
                continue;
            out.append(t.data() + from, qsizetype(k - from));
            out.append(escaped, 2);
            from = k + 1;
        }
        out.append(t.data() + from, qsizetype(t.size() - from));
        return;
    }
    case RawRow::Blob:
        out.append(cell(row.value(i)).toUtf8());
        return;
    }
}

// Returns 2 for wrong usage, 1 for a missing folder or a StoreError, 0 otherwise.
int runSql(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() < 2) {
        err << "usage: vodractl sql DATAFOLDER \"SQL\" [PARAM...]\n"
               "  Runs one SQL statement (SQLite syntax) over the tables of DATAFOLDER.  A table is\n"
               "  named by its file in double quotes: a full path, or a name such as \"Facturi.dbf\"\n"
               "  taken relative to DATAFOLDER.  Each ? is bound to the next PARAM as text (numbers\n"
               "  compare and store as numbers through the columns' types).  Rows are printed as\n"
               "  tab-separated text under a header line (NULL empty; \\t \\n \\r \\\\ escaped), as they\n"
               "  come: a statement that fails part-way may have printed some rows, and exits 1.\n"
               "  For other statements the number of rows changed goes to stderr.\n";
        return 2;
    }
    const QString folder = args[0];
    if (!QFileInfo(folder).isDir()) {
        err << "vodractl sql: the data folder " << folder << " does not exist\n";
        return 1;
    }
    QVariantList params;
    for (int i = 2; i < args.size(); ++i)
        params.append(args[i]);
    try {
        vodra::store::Database db;
        db.setBaseFolder(QDir(folder).absolutePath());
        // Rows go out as they come: a result of a million rows is never held whole.
        QByteArray buffer;
        const auto flush = [&] {
            std::fwrite(buffer.constData(), 1, size_t(buffer.size()), stdout);
            buffer.clear();
        };
        const QStringList columns = db.forEachRawRow(
            args[1], params,
            [&](const QStringList& names) {
                // A statement without result columns gets no header, not even an empty line.
                if (!names.isEmpty())
                    buffer.append(names.join(QLatin1Char('\t')).toUtf8()).append('\n');
            },
            [&](const vodra::store::RawRow& row) {
                for (int i = 0; i < row.size(); ++i) {
                    if (i)
                        buffer.append('\t');
                    appendCell(buffer, row, i);
                }
                buffer.append('\n');
                // Tested only after a whole row, so a flush inside the loop ends at a line end,
                // and the buffer may pass 64 KiB by up to one row.
                if (buffer.size() >= (1 << 16))
                    flush();
            });
        // Writes what stayed below the limit, which for a short result is everything, header
        // included.
        flush();
        std::fflush(stdout);
        // Decided by columns, not rows: a SELECT that finds nothing still has columns, so it
        // prints its header and no change count.
        if (columns.isEmpty()) {
            err << db.lastChanges() << " rows changed\n";
            return 0;
        }
    } catch (const vodra::store::StoreError& e) {
        // Pushes out rows already handed to stdout before the message is written; those still in
        // the buffer went with it when the try block was left.
        std::fflush(stdout);
        err << "vodractl sql: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

VODRA_CTL_COMMAND(
    sql,
    "sql DATAFOLDER \"SQL\" [PARAM...]   one statement; \"Name.dbf\" is relative to DATAFOLDER, "
    "params bound as text",
    runSql)
