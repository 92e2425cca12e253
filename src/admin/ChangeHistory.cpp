/*
 * Reads the change log with one query, the table's path quoted for SQL and rows ordered by IDLOG.
 */
#include "admin/ChangeHistory.h"

#include "store/SqlText.h"

namespace vodra::admin {

store::Query ChangeLogRows(store::Database& db, const AppContext& ctx)
{
    return db.query(QString("SELECT DATAL, ORA, ACTIUNE, UTILIZATOR FROM %1 ORDER BY IDLOG")
                        .arg(store::quoted(ctx.tablePath("Log"))));
}

} // namespace vodra::admin
