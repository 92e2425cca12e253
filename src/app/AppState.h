#pragma once

// What the whole run shares: the application context fixed at start-up, the one SQL
// connection over the data folder, and whether the administrator has logged in.

#include "common/AppContext.h"
#include "store/Database.h"

namespace vodra {

class AppState
{
public:
    AppContext ctx;
    store::Database db;
    bool adminLoggedIn = false;

    static AppState& instance();
};

} // namespace vodra
