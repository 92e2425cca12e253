// The consumer rules that read and write the tables.

#include "common/ChangeLog.h"
#include "common/Settings.h"
#include "consumers/ConsumerRecord.h"
#include "store/Database.h"
#include "store/SqlText.h"

namespace vodra::consumers {

using store::quoted;

namespace {

// One list serves both the SELECT of LoadConsumers and the INSERT of AddConsumer, so its order is
// binding: LoadConsumers reads the values by position, 0 for IDOM up to 20 for CDATASTOP. A new
// column also has to go into valuesOf, into the question marks of AddConsumer and into the SET
// list of ModifyConsumer.
const char* const Columns =
    "IDOM, ROL, TIPPF, JUD, LOC, ADRESA, NUMEP, CNP, CISERIA, CINR, TIP, SERIEC, IDX, "
    "COTA, NRPERS, CANAL, REST, CONNR, CONDATA, CSTOP, CDATASTOP";

// Every column but IDOM, in the order of Columns.
QVariantList valuesOf(const ConsumerRow& r)
{
    return {r.ROL,    r.TIPPF, r.JUD,  r.LOC,    r.ADRESA, r.NUMEP, r.CNP,   r.CISERIA, r.CINR,  r.TIP,
            r.SERIEC, r.IDX,   r.COTA, r.NRPERS, r.CANAL,  r.REST,  r.CONNR, r.CONDATA, r.CSTOP, r.CDATASTOP};
}

// An empty result becomes nullopt, so a caller can tell "nobody" from an owner whose name is
// blank. The queries behind it sort by IDOM, which decides who is reported when several rows
// match.
std::optional<MeterOwner> firstOwner(const store::Query& q)
{
    if (q.isEmpty())
        return std::nullopt;
    return MeterOwner{q.text("NUMEP"), q.integer("IDX")};
}

} // namespace

// The two returned functions hold the database by reference, so it must outlive them; the table
// path is copied into each. Their queries run when the functions are called and see the table as
// it is then.
MeterChecks MeterChecksOver(store::Database& db, const AppContext& ctx)
{
    const QString oameni = quoted(ctx.oameniPath());
    MeterChecks m;
    // Looks for a row of the same meter whose index is above 0 and differs from idx. With idx 120
    // and rows at 0, 120 and 135, the row at 135 is the one returned. The IS NULL test is needed
    // because NULL <> ? is not true in SQL and would drop such a row.
    m.otherIndex = [&db, oameni](int TIP, const QString& SERIEC, qint64 idx, qint64 except) {
        return firstOwner(db.query("SELECT NUMEP, IDX FROM " + oameni +
                                       " WHERE TIP = ? AND SERIEC = ? AND IDX > 0 AND IDX <> ?"
                                       " AND (IDOM IS NULL OR IDOM <> ?) ORDER BY IDOM",
                                   {TIP, SERIEC, idx, except}));
    };
    // For TIP 1 the index plays no part: a second row with the same series is enough to report an
    // owner. The row of the consumer given as except is left out.
    m.individualOwner = [&db, oameni](const QString& SERIEC, qint64 except) {
        return firstOwner(
            db.query("SELECT NUMEP, IDX FROM " + oameni +
                         " WHERE TIP = 1 AND SERIEC = ? AND (IDOM IS NULL OR IDOM <> ?) ORDER BY IDOM",
                     {SERIEC, except}));
    };
    return m;
}

int NewConsumerMode(const AppContext& ctx)
{
    bool ok = false;
    const int mode = ReadSetting(ctx, "CONST", "TIPCADD").trimmed().toInt(&ok);
    // Missing or non-numeric text leaves ok false, and a number outside 0 to 2 is refused too;
    // both give mode 0. For example " 2 " gives 2 and "3" gives 0.
    return ok && mode >= 0 && mode <= 2 ? mode : 0;
}

void RememberNewConsumerMode(const AppContext& ctx, int TIP)
{
    WriteSetting(ctx, "CONST", "TIPCADD", QString::number(TIP));
}

QList<MeterIndex> MeterIndexes(store::Database& db, const AppContext& ctx)
{
    // DISTINCT works on the pair, so a meter whose consumers hold different indexes is listed once
    // for each index, in rising order.
    const store::Query q =
        db.query("SELECT DISTINCT SERIEC, IDX FROM " + quoted(ctx.oameniPath()) + " ORDER BY SERIEC, IDX");
    QList<MeterIndex> out;
    out.reserve(q.recordCount());
    for (const QVariantList& row : q.rows())
        out.append({row.at(0).toString(), row.at(1).toLongLong()});
    return out;
}

QList<ConsumerRow> LoadConsumers(store::Database& db, const AppContext& ctx)
{
    // The order by name matters beyond this function: ConsumerTableModel takes the list's own
    // order as its sort by NUMEP.
    const store::Query q = db.query(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY NUMEP, IDOM").arg(Columns, quoted(ctx.oameniPath())));
    QList<ConsumerRow> out;
    out.reserve(q.recordCount());
    for (const QVariantList& v : q.rows()) {
        ConsumerRow r;
        r.IDOM = v.at(0).toLongLong();
        r.ROL = v.at(1).toString();
        r.TIPPF = v.at(2).toString();
        r.JUD = v.at(3).toString();
        r.LOC = v.at(4).toString();
        r.ADRESA = v.at(5).toString();
        r.NUMEP = v.at(6).toString();
        r.CNP = v.at(7).toString();
        r.CISERIA = v.at(8).toString();
        r.CINR = v.at(9).toString();
        r.TIP = v.at(10).toInt();
        r.SERIEC = v.at(11).toString();
        r.IDX = v.at(12).toLongLong();
        r.COTA = v.at(13).toDouble();
        r.NRPERS = v.at(14).toLongLong();
        r.CANAL = v.at(15).toString();
        r.REST = v.at(16).toDouble();
        r.CONNR = v.at(17).toString();
        r.CONDATA = v.at(18).toDate();
        r.CSTOP = v.at(19).toString();
        r.CDATASTOP = v.at(20).toDate();
        // ROLN is no column of the table; it is derived here so that the grid can sort by it in
        // place of the ROL text.
        r.ROLN = RollNumber(r.ROL);
        out.append(r);
    }
    return out;
}

qint64 AddConsumer(store::Database& db, const AppContext& ctx, const ConsumerForm& form)
{
    // The identifier is taken only now, so a cancelled window consumes none.
    const qint64 id = TakeCounter(ctx, "IDOM").toLongLong();
    const ConsumerRow row = form.toRow(id);
    // IDOM goes first, as in Columns, and valuesOf supplies the rest in matching order.
    QVariantList params{id};
    params += valuesOf(row);
    db.exec(QStringLiteral(
                "INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(quoted(ctx.oameniPath()), Columns),
            params);
    // Logged after the insert, so an insert that raises an error leaves no entry.
    LogAction(db, ctx, "Adaugare Consumator: " + row.NUMEP);
    return id;
}

void ModifyConsumer(store::Database& db, const AppContext& ctx, qint64 IDOM, const ConsumerForm& form)
{
    const ConsumerRow row = form.toRow(IDOM);
    QVariantList params = valuesOf(row);
    // The identifier comes last because its question mark stands in the WHERE clause, after those
    // of the SET list.
    params.append(IDOM);
    db.exec("UPDATE " + quoted(ctx.oameniPath()) +
                " SET ROL = ?, TIPPF = ?, JUD = ?, LOC = ?, ADRESA = ?, NUMEP = ?, CNP = ?, CISERIA = ?, "
                "CINR = ?,"
                " TIP = ?, SERIEC = ?, IDX = ?, COTA = ?, NRPERS = ?, CANAL = ?, REST = ?, CONNR = ?, "
                "CONDATA = ?,"
                " CSTOP = ?, CDATASTOP = ? WHERE IDOM = ?",
            params);
    LogAction(db, ctx, "Modificare Consumator: " + row.NUMEP);
}

void DeleteConsumer(store::Database& db, const AppContext& ctx, qint64 IDOM, const QString& NUMEP)
{
    // The entry is written before the deletions, the reverse of adding and modifying. The consumer
    // row goes first, then the invoices and receipts that carry the same IDOM.
    LogAction(db, ctx, "Stergere Consumator: " + NUMEP);
    db.exec("DELETE FROM " + quoted(ctx.oameniPath()) + " WHERE IDOM = ?", {IDOM});
    db.exec("DELETE FROM " + quoted(ctx.facturiPath()) + " WHERE IDOM = ?", {IDOM});
    db.exec("DELETE FROM " + quoted(ctx.chitantePath()) + " WHERE IDOM = ?", {IDOM});
}

} // namespace vodra::consumers
