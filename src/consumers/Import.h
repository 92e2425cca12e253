#pragma once

// Filling an empty consumer register from the holders of two other municipal programs of
// the same computer: the local-taxes program (Gospodar.dbf) and the agricultural-register
// program (Identificare.dbf with Volume.dbf).  Every imported holder starts on one common
// meter "A" with an equal share; the operator corrects them one by one afterwards.

#include "common/AppContext.h"

#include <QString>

namespace vodra {

namespace store {
class Database;
}

namespace consumers {

// Product number of the local-taxes program in the machine-wide store.
constexpr int LocalTaxesProduct = 105;

// The installation folder of the local-taxes program: value CALE of its product in the
// machine-wide store, trimmed ("" when it is not installed).
QString LocalTaxesFolder();
// The folder of the agricultural-register program: key CALE of section "104" in the file
// "Zelvik.dII" beside the machine-wide store's file, trimmed.
QString AgriculturalRegisterFolder();
QString AgriculturalRegisterIniPath();

// The file `fileName` in the subfolder "Data" of `folder`, letter case of both names
// ignored (the files come from another system); "" when there is none.
QString FindDataFile(const QString& folder, const QString& fileName);

// Each shows its own error message and returns false when a piece is missing (nothing is
// imported then); otherwise it appends one consumer per holder, with the progress window,
// and returns true.  Errors of the table store are raised.
bool ImportFromLocalTaxes(store::Database& db, const AppContext& ctx);
// `county` is the utility's own county, given to every imported consumer.
bool ImportFromAgriculturalRegister(store::Database& db, const AppContext& ctx, const QString& county);

} // namespace consumers
} // namespace vodra
