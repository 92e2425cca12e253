/*
 * Lists the recorded distributions and deletes one together with its invoices. The deletion first
 * works out, from the invoices, the index each consumer had before the distribution, writes those
 * indexes through a scratch table in one UPDATE, and only then removes the rows the calculation
 * was read from. RemoveConsumption wraps this for the operator: delete, refresh, log, message.
 */
#include "billing/DeleteConsumption.h"

#include "billing/ScratchTable.h"
#include "common/ChangeLog.h"
#include "common/DataFolder.h"
#include "common/Ui.h"
#include "consumers/ConsumerRecord.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <QHash>

namespace vodra::billing {

namespace {

// The names go straight into ORDER BY, so they come from this fixed list and never from outside
// text.
QString columnName(DistributionColumn column)
{
    switch (column) {
    case DistributionColumn::LOC:
        return "LOC";
    case DistributionColumn::NUMEP:
        return "NUMEP";
    case DistributionColumn::ROL:
        return "ROL";
    case DistributionColumn::TIP:
        return "TIP";
    case DistributionColumn::SERIEC:
        return "SERIEC";
    case DistributionColumn::DATAF:
        return "DATAF";
    case DistributionColumn::CONSUM:
        return "CONSUM";
    case DistributionColumn::PIERDERE:
        return "PIERDERE";
    }
    // Reached only by a value outside the cases; a real column keeps the ORDER BY valid.
    return "DATAF";
}

QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

double number(const QVariant& v)
{
    return v.isNull() ? 0.0 : v.toDouble();
}

} // namespace

QString DistributionColumnTitle(DistributionColumn column)
{
    switch (column) {
    case DistributionColumn::LOC:
        return "Localitatea";
    case DistributionColumn::NUMEP:
        return "Titular";
    case DistributionColumn::ROL:
        return "ROL";
    case DistributionColumn::TIP:
        return "Tip consumator";
    case DistributionColumn::SERIEC:
        return "Serie Contor";
    case DistributionColumn::DATAF:
        return "Data facturii";
    case DistributionColumn::CONSUM:
        return "Index nou";
    case DistributionColumn::PIERDERE:
        return "Pierdere";
    }
    return QString();
}

QString DistributionTypeText(int tip)
{
    const QString name = consumers::ModeName(tip).toLower();
    // The empty name is returned as it is, because front() needs at least one character.
    return name.isEmpty() ? name : name.front().toUpper() + name.mid(1);
}

QList<DistributionRow> ListDistributions(store::Database& db, const AppContext& ctx,
                                         std::optional<DistributionColumn> orderBy)
{
    QString order = QStringLiteral("DATAF, SERIEF, NRF, IDDIS");
    // The chosen column goes in front and the default order stays behind it to settle ties, so
    // sorting by LOC still lists each locality by date, series and number.
    if (orderBy)
        order = columnName(*orderBy) + ", " + order;
    const store::Query q =
        db.query(QString("SELECT IDDIS, LOC, NUMEP, ROL, TIP, SERIEC, DATAF, CONSUM, PIERDERE, SERIEF, NRF "
                         "FROM %1 ORDER BY %2")
                     .arg(store::quoted(tablePath(ctx, "Distrib")), order));
    QList<DistributionRow> out;
    out.reserve(q.recordCount());
    for (const QVariantList& r : q.rows()) {
        DistributionRow d;
        // Read by position: the numbers follow the SELECT list above, and both must change
        // together.
        d.IDDIS = r.at(0).toLongLong();
        d.LOC = text(r.at(1));
        d.NUMEP = text(r.at(2));
        d.ROL = text(r.at(3));
        d.TIP = r.at(4).toInt();
        d.SERIEC = text(r.at(5));
        d.DATAF = r.at(6).toDate();
        d.CONSUM = number(r.at(7));
        d.PIERDERE = number(r.at(8));
        d.SERIEF = text(r.at(9));
        d.NRF = r.at(10).toLongLong();
        out.append(d);
    }
    return out;
}

// Returns the number of invoices deleted, without the row of Distrib. With no invoices for iddis
// the index work is skipped and both deletes still run.
qint64 DeleteDistribution(store::Database& db, const AppContext& ctx, qint64 iddis)
{
    const QString facturi = store::quoted(ctx.facturiPath());
    const QString oameni = store::quoted(ctx.oameniPath());

    const store::Query invoices =
        db.query(QString("SELECT IDOM, IDX0, IDX1, CONSUMA FROM %1 WHERE IDDIS = ?").arg(facturi), {iddis});
    if (!invoices.isEmpty()) {
        const store::Query consumers =
            db.query(QString("SELECT IDOM, IDX FROM %1 WHERE IDOM IN (SELECT IDOM FROM %2 WHERE IDDIS = ?)")
                         .arg(oameni, facturi),
                     {iddis});
        QHash<qint64, double> index;
        for (const QVariantList& r : consumers.rows())
            index.insert(r.at(0).toLongLong(), number(r.at(1)));

        QHash<qint64, double> restored;
        QList<qint64> order; // first appearance, so the writes follow the invoices
        for (const QVariantList& r : invoices.rows()) {
            const qint64 idom = r.at(0).toLongLong();
            if (!index.contains(idom))
                continue; // the consumer is gone
            // A consumer with several invoices here continues from the value already reduced:
            // index 150 with invoices 100 to 120 and 120 to 150 goes to 130, then to 100.
            const double current = restored.value(idom, index.value(idom));
            if (!(current > 0))
                continue;
            // Nulls are tested before number() is used, since it would turn a missing index into 0
            // and make the whole new index look like consumption.
            const bool recorded = !r.at(1).isNull() && !r.at(2).isNull();
            // What the invoice moved the index by; invoices that lack the indexes fall back on
            // the billed consumption.
            const double moved = recorded ? number(r.at(2)) - number(r.at(1)) : number(r.at(3));
            // The index still stands at the invoice's old value: with 100 to 130 and a current
            // index of 100, subtracting would wrongly give 70.
            if (recorded && moved != 0 && current == number(r.at(1)))
                continue; // never advanced by this distribution
            if (!restored.contains(idom))
                order.append(idom);
            restored.insert(idom, current - moved);
        }

        if (!restored.isEmpty()) {
            QList<store::FieldDef> fields{store::FieldDef::Decimal("IDOM", 10, 0)};
            fields.append(store::FieldDef::Decimal("IDX", 10, 0));
            // Takes length and decimals from the consumers' own columns, so the values pass
            // through the scratch table in the same format; the defaults above stay when no
            // numeric column matches.
            for (const store::FieldDef& f : db.columns(ctx.oameniPath())) {
                if (f.name.compare("IDX", Qt::CaseInsensitive) == 0 && f.type == 'N')
                    fields[1] = store::FieldDef::Decimal("IDX", f.length, f.decimals);
                if (f.name.compare("IDOM", Qt::CaseInsensitive) == 0 && f.type == 'N')
                    fields[0] = store::FieldDef::Decimal("IDOM", f.length, f.decimals);
            }
            ScratchTable scratch(db, ctx, fields);
            {
                // The block ends the local table handle before the UPDATE reads the same file.
                QList<QVariantList> rows;
                rows.reserve(order.size());
                for (qint64 idom : order)
                    rows.append({idom, restored.value(idom)});
                auto table = store::DbfTable::open(scratch.path());
                table->appendMany(rows);
            }
            // The WHERE limits the update to consumers in the scratch table; for the others the
            // subquery would find no row and yield null.
            db.exec(QString("UPDATE %1 AS O SET IDX = (SELECT T.IDX FROM %2 T WHERE T.IDOM = O.IDOM) "
                            "WHERE O.IDOM IN (SELECT IDOM FROM %2)")
                        .arg(oameni, store::quoted(scratch.path())));
        }
    }

    const qint64 deleted = db.exec(QString("DELETE FROM %1 WHERE IDDIS = ?").arg(facturi), {iddis});
    db.exec(QString("DELETE FROM %1 WHERE IDDIS = ?").arg(store::quoted(tablePath(ctx, "Distrib"))), {iddis});
    return deleted;
}

// If the deletion throws, nothing is reloaded, logged or announced. reload may be empty.
void RemoveConsumption(store::Database& db, const AppContext& ctx, qint64 iddis,
                       const std::function<void()>& reload)
{
    DeleteDistribution(db, ctx, iddis);
    if (reload)
        reload();
    LogAction(db, ctx, "Stergere Consum");
    Mesaj("Stergere Consum", "Consumul a fost sters!", MsgInfo, BtnOk);
}

} // namespace vodra::billing
