/*
 * Feeds the balance computations from the consumer, invoice and receipt tables. For one consumer
 * the ledger is read with its own queries; for all consumers the three tables are walked one after
 * another into lists that ComputeUnpaidPortions joins by IDOM. UnpaidInvoicesTable then writes
 * those portions to a scratch table, where the values of each record have to follow the column
 * order of UnpaidInvoicesFields. Date limits are applied in the SQL, so the computations receive
 * rows already cut to the date asked.
 */
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/Balance.h"
#include "collections/ReportSupport.h"
#include "common/Helpers.h"
#include "common/Ui.h"
#include "store/Database.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <QFile>

namespace vodra::collections {

using store::quoted;

PenaltySettings PenaltySettings::from(const AppSettings& s)
{
    PenaltySettings p;
    p.PENAL = s.PENAL;
    p.ZIPEN = s.ZIPEN;
    p.PENPROC = s.PENPROC;
    // Only PENPE 1 sets perDay; any other value leaves it false.
    p.perDay = s.PENPE == 1;
    p.PENALROUND = s.PENALROUND;
    return p;
}

PenaltySettings PenaltySettingsInForce()
{
    return PenaltySettings::from(AppSettings::instance());
}

namespace {

QList<LedgerInvoice> invoicesOf(store::Database& db, const AppContext& ctx, qint64 IDOM, const QDate& asOf)
{
    QString sql = "SELECT DATAF, TOTAL FROM " + quoted(ctx.facturiPath()) + " WHERE IDOM = ?";
    QVariantList params{IDOM};
    if (asOf.isValid()) {
        sql += " AND DATAF <= ?";
        params.append(asOf);
    }
    // The penalty walk starts at the end of the list and takes it for the newest invoice, so this
    // order is required; IDFACT settles equal dates.
    sql += " ORDER BY DATAF, IDFACT";
    const store::Query q = db.query(sql, params);
    QList<LedgerInvoice> out;
    out.reserve(q.recordCount());
    for (const QVariantList& row : q.rows())
        out.append({row.at(0).toDate(), row.at(1).toDouble()});
    return out;
}

} // namespace

// A missing consumer row leaves found false, REST 0 and a default stop, while invoices and
// receipts under that IDOM are still loaded.
ConsumerLedger LoadConsumerLedger(store::Database& db, const AppContext& ctx, qint64 IDOM, const QDate& asOf)
{
    ConsumerLedger ledger;
    const store::Query c = db.query(
        "SELECT REST, CSTOP, CDATASTOP FROM " + quoted(ctx.oameniPath()) + " WHERE IDOM = ?", {IDOM});
    if (!c.isEmpty()) {
        ledger.found = true;
        ledger.REST = c.decimal("REST");
        ledger.stop = PenaltyStop::from(c.text("CSTOP"), c.date("CDATASTOP"));
    }
    ledger.invoices = invoicesOf(db, ctx, IDOM, asOf);
    // In SQL a null in either column would make the row's sum null and drop it from SUM; a receipt
    // with SUMA 20 and no RESTANTA has to count as 20.
    QString sql = "SELECT SUM(COALESCE(SUMA, 0) + COALESCE(RESTANTA, 0)) AS INCASAT FROM " +
                  quoted(ctx.chitantePath()) + " WHERE IDOM = ?";
    QVariantList params{IDOM};
    if (asOf.isValid()) {
        sql += " AND DATAC <= ?";
        params.append(asOf);
    }
    const store::Query r = db.query(sql, params);
    // SUM over no receipts gives one row holding null, which stands for nothing collected.
    ledger.collected = r.isEmpty() || r.isNull("INCASAT") ? 0 : r.decimal("INCASAT");
    return ledger;
}

double OutstandingPenalty(store::Database& db, const AppContext& ctx, const PenaltySettings& s, qint64 IDOM,
                          const PenaltyStop& stop, double amount, const QDate& today)
{
    if (!s.PENAL)
        return 0;
    // The invalid date lifts the date limit, so all invoices of the consumer take part, whatever
    // today is.
    return OutstandingPenalty(s, stop, amount, invoicesOf(db, ctx, IDOM, QDate()), today);
}

QList<store::FieldDef> UnpaidInvoicesFields()
{
    using store::FieldDef;
    return {FieldDef::Decimal("IDOM", 10, 0),  FieldDef::Char("SERIEF", 24),
            FieldDef::Decimal("NRF", 12, 0),   FieldDef::Date("DATAF"),
            FieldDef::Decimal("TOTAL", 10, 2), FieldDef::Decimal("PENAL", 10, 2),
            FieldDef::Char("ADRESA", 120),     FieldDef::Char("NUMEP", 40)};
}

QList<UnpaidPortion> LoadUnpaidPortions(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                                        const QDate& asOf)
{
    ProgressGuard progress(QStringLiteral("Calculez..."));
    QList<DebtorInfo> consumers;
    {
        // Each list is walked once as it comes: no table is held twice, as rows and as list.
        db.forEachRow("SELECT IDOM, REST, ADRESA, NUMEP, CSTOP, CDATASTOP FROM " + quoted(ctx.oameniPath()),
                      {}, [&consumers](const QVariantList& r) {
                          DebtorInfo c;
                          c.IDOM = r.at(0).toLongLong();
                          c.REST = r.at(1).toDouble();
                          c.ADRESA = r.at(2).toString();
                          c.NUMEP = r.at(3).toString();
                          c.stop = PenaltyStop::from(r.at(4).toString(), r.at(5).toDate());
                          consumers.append(c);
                      });
    }
    QList<DatedInvoice> invoices;
    {
        // IDFACT fixes the order of one consumer's invoices of the same day; the stable sort in
        // ComputeUnpaidPortions keeps it, and with it which of them is paid first.
        db.forEachRow("SELECT IDOM, SERIEF, NRF, DATAF, TOTAL FROM " + quoted(ctx.facturiPath()) +
                          " WHERE DATAF <= ? ORDER BY IDOM, DATAF, IDFACT",
                      {asOf}, [&invoices](const QVariantList& r) {
                          invoices.append({r.at(0).toLongLong(), r.at(1).toString(), r.at(2).toLongLong(),
                                           r.at(3).toDate(), r.at(4).toDouble()});
                      });
    }
    QList<DatedPayment> payments;
    {
        // Receipts arrive as one sum for each consumer, since their single dates no longer matter
        // once the limit is applied. Receipts of 20 and 30 become one payment of 50 dated asOf, a
        // date the later check still accepts.
        db.forEachRow("SELECT IDOM, SUM(COALESCE(SUMA, 0) + COALESCE(RESTANTA, 0)) AS INCASAT FROM " +
                          quoted(ctx.chitantePath()) + " WHERE DATAC <= ? GROUP BY IDOM",
                      {asOf}, [&payments, &asOf](const QVariantList& r) {
                          payments.append({r.at(0).toLongLong(), asOf, r.at(1).toDouble()});
                      });
    }

    // Today matters only when no invoice counts, for dating the opening balances.
    return ComputeUnpaidPortions(s, consumers, invoices, payments, asOf, Clock::today());
}

QString UnpaidInvoicesTable(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                            const QDate& asOf)
{
    const QList<UnpaidPortion> rows = LoadUnpaidPortions(db, ctx, s, asOf);
    const QString path = TempFileName(ctx, QStringLiteral("Neinc"), QStringLiteral(".dbf"));
    if (path.isEmpty())
        return QString();
    QFile::remove(path);
    db.invalidate(path);
    db.createTable(path, UnpaidInvoicesFields());
    // One write for all rows: a report as of a date may hold many thousands of portions.
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const UnpaidPortion& r : rows)
        records.append({r.IDOM, r.SERIEF, r.NRF, r.DATAF, r.TOTAL, r.PENAL, r.ADRESA, r.NUMEP});
    // With nothing unpaid the table stays empty but exists, and its path is returned all the same.
    if (!records.isEmpty()) {
        auto table = store::DbfTable::open(path, store::OpenMode::Shared);
        table->appendMany(records);
    }
    db.invalidate(path);
    return path;
}

} // namespace vodra::collections
