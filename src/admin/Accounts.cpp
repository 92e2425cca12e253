/*
 * Reads and changes the rows of Conturi through SQL and refills the account list and selection
 * held in AppSettings. The table path goes into the statement text, while values are bound to
 * placeholders. Insert, update and delete leave the list in AppSettings alone, so loadAccounts
 * must run after them for the change to show there.
 */
#include "admin/Accounts.h"

#include "admin/AppSettings.h"

#include "common/Lists.h"
#include "common/Settings.h"
#include "store/SqlText.h"

namespace vodra::admin {

namespace {
QString table(const AppContext& ctx)
{
    return store::quoted(ctx.tablePath("Conturi"));
}
} // namespace

} // namespace vodra::admin

namespace vodra {

void AppSettings::loadAccounts(store::Database& db, const AppContext& ctx)
{
    accounts = admin::AccountList(db, ctx);
    // The operator's choice survives a refill while the account is still there.
    if (!accounts.contains(selectedAccount))
        selectedAccount = accounts.isEmpty() ? QString() : accounts.first();
}

} // namespace vodra

namespace vodra::admin {

QStringList AccountList(store::Database& db, const AppContext& ctx)
{
    return DistinctValues(db, ctx.tablePath("Conturi"), QString(), "CONT");
}

bool AccountExists(const QStringList& accounts, const QString& iban, const QString& except)
{
    // An account being modified may keep its own IBAN. The comparison is exact, letter case
    // included.
    return iban != except && accounts.contains(iban);
}

void InsertAccount(store::Database& db, const AppContext& ctx, const QString& iban, const QString& bank)
{
    const qlonglong id = TakeCounter(ctx, "IDCONT").toLongLong();
    db.exec(QString("INSERT INTO %1 (IDCONT, CONT, BANCA) VALUES (?, ?, ?)").arg(table(ctx)),
            {id, iban, bank.left(80)});
}

void UpdateAccount(store::Database& db, const AppContext& ctx, const QString& oldIban, const QString& iban,
                   const QString& bank)
{
    // Values bind in placeholder order, so the old IBAN comes last.
    db.exec(QString("UPDATE %1 SET CONT = ?, BANCA = ? WHERE CONT = ?").arg(table(ctx)),
            {iban, bank.left(80), oldIban});
}

void DeleteAccount(store::Database& db, const AppContext& ctx, const QString& iban)
{
    db.exec(QString("DELETE FROM %1 WHERE CONT = ?").arg(table(ctx)), {iban});
}

} // namespace vodra::admin
