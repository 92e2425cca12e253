// vodractl sql DATAFOLDER "SQL" [PARAM...]: one statement through the table store, for
// support staff and scripts.

#include "app/CtlCommand.h"
#include "store/Database.h"
#include "store/DbfFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// One value of tab-separated output: NULL is empty; tabs, line breaks and backslashes are
// escaped so that every row stays one line.
QString cell(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    QString s =
        v.typeId() == QMetaType::Double ? vodra::store::detail::formatReal(v.toDouble()) : v.toString();
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return s;
}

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
               "  tab-separated text under a header line (NULL empty; \\t \\n \\r \\\\ escaped); for\n"
               "  other statements the number of rows changed goes to stderr.\n";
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
        const vodra::store::Query q = db.query(args[1], params);
        if (q.columns().isEmpty()) {
            err << db.lastChanges() << " rows changed\n";
            return 0;
        }
        out << q.columns().join(QLatin1Char('\t')) << '\n';
        for (const QVariantList& row : q.rows()) {
            QStringList cells;
            cells.reserve(row.size());
            for (const QVariant& v : row)
                cells.append(cell(v));
            out << cells.join(QLatin1Char('\t')) << '\n';
        }
    } catch (const vodra::store::StoreError& e) {
        out.flush();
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
