#include "billing/Numbering.h"

#include "common/Helpers.h"
#include "store/SqlText.h"

namespace vodra::billing {

namespace {

QString shown(const QDate& d)
{
    return d.toString("dd.MM.yyyy");
}

QDate yearStart(const QDate& d)
{
    return QDate(d.year(), 1, 1);
}

QDate yearEnd(const QDate& d)
{
    return QDate(d.year(), 12, 31);
}

} // namespace

// In the two checks of a series the unary plus keeps the store from serving SERIEF through
// its equality index: one series usually holds most invoices, and fetching them one by one
// by record number costs several times more than reading the table through once.

QString CleanSeries(const QString& typed)
{
    return CleanText(typed).toUpper().left(24);
}

std::optional<QString> UsedNumberWarning(store::Database& db, const AppContext& ctx, const QString& series,
                                         qint64 first, qint64 count, const QDate& date)
{
    // An invoice whose consumer is gone still holds its number, so the consumer is joined
    // only for the name shown.
    const store::Query q = db.query(
        QString("SELECT F.SERIEF, F.NRF, F.DATAF, O.NUMEP FROM %1 F LEFT JOIN %2 O ON O.IDOM = F.IDOM "
                "WHERE +F.SERIEF = ? AND F.NRF >= ? AND F.NRF <= ? AND F.DATAF >= ? AND F.DATAF <= ? "
                "ORDER BY F.NRF, F.DATAF LIMIT 1")
            .arg(store::quoted(ctx.facturiPath()), store::quoted(ctx.oameniPath())),
        {series, first, first + count - 1, yearStart(date), yearEnd(date)});
    if (q.isEmpty())
        return std::nullopt;
    return "\rFactura " + q.text("SERIEF") + " nr." + QString::number(q.integer("NRF")) + " mai exista la " +
           q.text("NUMEP") + " din " + shown(q.date("DATAF")) + "!\rCONTINUAM ASA?!";
}

std::optional<QString> ChronologyWarning(store::Database& db, const AppContext& ctx, const QString& series,
                                         qint64 first, const QDate& date)
{
    const store::Query q = db.query(
        QString("SELECT SERIEF, NRF, DATAF FROM %1 WHERE +SERIEF = ? AND DATAF >= ? AND DATAF <= ? "
                "AND ((NRF < ? AND DATAF > ?) OR (NRF > ? AND DATAF < ?)) ORDER BY NRF, DATAF LIMIT 1")
            .arg(store::quoted(ctx.facturiPath())),
        {series, yearStart(date), yearEnd(date), first, date, first, date});
    if (q.isEmpty())
        return std::nullopt;
    return "\rExista Factura " + q.text("SERIEF") + " nr." + QString::number(q.integer("NRF")) +
           " din data de " + shown(q.date("DATAF")) +
           " !\rNU se respecta ordinea cronologica a facturilor!\rCONTINUAM ASA?";
}

std::optional<QString> SecondInvoiceWarning(store::Database& db, const AppContext& ctx, qint64 idom,
                                            const QString& name, const QDate& date)
{
    const QDate monthStart(date.year(), date.month(), 1);
    const store::Query q =
        db.query(QString("SELECT DATAF FROM %1 WHERE IDOM = ? AND DATAF >= ? AND DATAF < ? LIMIT 1")
                     .arg(store::quoted(ctx.facturiPath())),
                 {idom, monthStart, monthStart.addMonths(1)});
    if (q.isEmpty())
        return std::nullopt;
    return "\rPentru " + name + " ati mai eliberat o factura in luna " + date.toString("MM.yyyy") +
           " !\rContinuam asa?";
}

} // namespace vodra::billing
