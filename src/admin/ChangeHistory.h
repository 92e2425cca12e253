#pragma once

// The change log as the history window shows it: every row of Log, oldest first.

#include "common/AppContext.h"
#include "store/Database.h"

namespace vodra::admin {

// Columns DATAL, ORA, ACTIUNE, UTILIZATOR, ordered by IDLOG.
store::Query ChangeLogRows(store::Database& db, const AppContext& ctx);

} // namespace vodra::admin
