#pragma once

// The utility's bank accounts, table Conturi (IDCONT, CONT, BANCA).

#include "common/AppContext.h"
#include "store/Database.h"

#include <QString>
#include <QStringList>

namespace vodra::admin {

// The distinct IBANs of Conturi, ascending.
QStringList AccountList(store::Database& db, const AppContext& ctx);
// True when iban is in the list and is not `except` (the account being modified).
bool AccountExists(const QStringList& accounts, const QString& iban, const QString& except = QString());

// One new row; IDCONT from its counter.
void InsertAccount(store::Database& db, const AppContext& ctx, const QString& iban, const QString& bank);
// Every row of oldIban gets the new IBAN and bank name.
void UpdateAccount(store::Database& db, const AppContext& ctx, const QString& oldIban, const QString& iban,
                   const QString& bank);
void DeleteAccount(store::Database& db, const AppContext& ctx, const QString& iban);

} // namespace vodra::admin
