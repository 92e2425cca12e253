/*
 * Writes one change-log row, numbered by a counter taken before the insert.
 */
#include "common/ChangeLog.h"

#include "base/Clock.h"
#include "common/Settings.h"
#include "store/SqlText.h"

namespace vodra {

void LogAction(store::Database& db, const AppContext& ctx, const QString& action)
{
    const QString id = TakeCounter(ctx, "IDLOG");
    // Read once, so DATAL and ORA belong to the same moment even around midnight.
    const QDateTime now = Clock::now();
    db.exec(QString("INSERT INTO %1 (IDLOG, DATAL, ORA, ACTIUNE, UTILIZATOR) VALUES (?, ?, ?, ?, ?)")
                .arg(store::quoted(ctx.tablePath("Log"))),
            {id.toLongLong(), now.date(), now.time().toString("HH:mm:ss"), action.left(120),
             ctx.userIdentity.left(16)});
}

} // namespace vodra
