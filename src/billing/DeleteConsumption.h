#pragma once

// Undoing a distribution as a whole: the list of distributions to choose from, and the
// deletion of one with its invoices, moving the consumers' meter indexes back.

#include "common/AppContext.h"
#include "store/Database.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vodra::billing {

// One Distrib row as the choice list shows it.
struct DistributionRow
{
    qint64 IDDIS = 0;
    QString LOC;
    QString NUMEP;
    QString ROL;
    int TIP = 0;
    QString SERIEC;
    QDate DATAF;
    double CONSUM = 0;
    double PIERDERE = 0;
    QString SERIEF;
    qint64 NRF = 0;
};

// Columns of the choice list, in their order on screen.
enum class DistributionColumn
{
    LOC,
    NUMEP,
    ROL,
    TIP,
    SERIEC,
    DATAF,
    CONSUM,
    PIERDERE,
};
inline constexpr int DistributionColumnCount = 8;
QString DistributionColumnTitle(DistributionColumn column);

// The mode's name (consumers::ModeName) written as a sentence: "Pausal", "Apometru
// individual", "Apometru comun"; "" for any other value.
QString DistributionTypeText(int tip);

// Every Distrib row, by date, series and number, or by the column given (then by those).
QList<DistributionRow> ListDistributions(store::Database& db, const AppContext& ctx,
                                         std::optional<DistributionColumn> orderBy = std::nullopt);

// Moves back the index of every consumer of the distribution by what its invoice moved it
// (IDX1 - IDX0), only where the index is above 0 and the distribution did move it; then
// deletes the invoices and the Distrib row.  An index still standing at the invoice's IDX0
// although the invoice moved it was never advanced (a distribution that was interrupted, or
// a deletion run again after an interruption) and is left as it is.
// Returns the number of invoices deleted.
qint64 DeleteDistribution(store::Database& db, const AppContext& ctx, qint64 iddis);

// "Sterge consum" after the choice: the deletion, `reload` (the window's consumer list), the
// change-log entry "Stergere Consum" and the message "Consumul a fost sters!".
void RemoveConsumption(store::Database& db, const AppContext& ctx, qint64 iddis,
                       const std::function<void()>& reload = {});

} // namespace vodra::billing
