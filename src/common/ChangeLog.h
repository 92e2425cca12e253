#pragma once

#include "common/AppContext.h"
#include "store/Database.h"

#include <QString>

namespace vodra {

// Appends one entry to the change log "Log": IDLOG from its counter, today's date, the time,
// the action text (cut to 120) and the user identity (cut to 16).
void LogAction(store::Database& db, const AppContext& ctx, const QString& action);

} // namespace vodra
