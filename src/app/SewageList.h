#pragma once

#include "common/AppContext.h"
#include "store/Database.h"

namespace vodra {

// "Lista consumatorilor cu canalizare": every consumer connected to the sewage network,
// ordered by locality and name, filled into the built-in list and opened.  Returns the
// document written, empty when it could not be (the operator has been told why).
QString ListaConsumatoriCanal(const AppContext& ctx, store::Database& db);

} // namespace vodra
