// Reading invoice records from the tables and the line settings from the settings in force.

#include "admin/AppSettings.h"
#include "billing/InvoiceLines.h"
#include "common/Helpers.h"
#include "store/Database.h"
#include "store/SqlText.h"

namespace vodra::billing {

namespace {

using store::quoted;

// Shared head of the two invoice queries; callers append their own WHERE with a leading space.
// recordAt() finds columns by these aliases, so both must change together. O.IDOM is returned as
// OIDOM because IDOM is already the invoice's, and the left join keeps invoices whose consumer row
// is gone.
QString selectFrom(const AppContext& ctx)
{
    return "SELECT F.IDFACT AS IDFACT, F.IDOM AS IDOM, F.CONSUMA AS CONSUMA, F.PIERDERE AS PIERDERE, "
           "F.PRETUA AS PRETUA, F.PRETUC AS PRETUC, F.TOTAL AS TOTAL, F.NRLUNI AS NRLUNI, "
           "F.ABONAMENT AS ABONAMENT, F.SERIEF AS SERIEF, F.NRF AS NRF, F.DATAF AS DATAF, F.IDX0 AS IDX0, "
           "F.IDX1 AS IDX1, F.OBS1 AS OBS1, F.OBS2 AS OBS2, O.IDOM AS OIDOM, O.LOC AS LOC, O.JUD AS JUD, "
           "O.ROL AS ROL, O.ADRESA AS ADRESA, O.NUMEP AS NUMEP, O.CNP AS CNP, O.CISERIA AS CISERIA, "
           "O.CINR AS CINR, O.TIPPF AS TIPPF, O.CSTOP AS CSTOP, O.CDATASTOP AS CDATASTOP, O.TIP AS TIP, "
           "O.SERIEC AS SERIEC, O.NRPERS AS NRPERS, O.COTA AS COTA, O.IDX AS IDX, O.REST AS REST, O.CANAL AS "
           "CANAL FROM " +
           quoted(ctx.facturiPath()) + " F LEFT JOIN " + quoted(ctx.oameniPath()) + " O ON O.IDOM = F.IDOM";
}

InvoiceRecord recordAt(const store::Query& q)
{
    InvoiceRecord r;
    r.IDFACT = q.integer("IDFACT");
    r.IDOM = q.integer("IDOM");
    r.CONSUMA = q.decimal("CONSUMA");
    r.PIERDERE = q.decimal("PIERDERE");
    r.PRETUA = q.decimal("PRETUA");
    r.PRETUC = q.decimal("PRETUC");
    r.TOTAL = q.decimal("TOTAL");
    r.NRLUNI = q.decimal("NRLUNI");
    r.ABONAMENT = q.decimal("ABONAMENT");
    r.SERIEF = q.text("SERIEF");
    r.NRF = q.integer("NRF");
    r.DATAF = q.date("DATAF");
    r.IDX0 = q.decimal("IDX0");
    r.IDX1 = q.decimal("IDX1");
    r.OBS1 = q.text("OBS1");
    r.OBS2 = q.text("OBS2");
    // The join condition cannot match a null O.IDOM, so a null here means that no consumer row was
    // found.
    r.hasConsumer = !q.isNull("OIDOM");
    r.LOC = q.text("LOC");
    r.JUD = q.text("JUD");
    r.ROL = q.text("ROL");
    r.ADRESA = q.text("ADRESA");
    r.NUMEP = q.text("NUMEP");
    r.CNP = q.text("CNP");
    r.CISERIA = q.text("CISERIA");
    r.CINR = q.text("CINR");
    r.TIPPF = q.text("TIPPF");
    r.CSTOP = q.text("CSTOP");
    r.CDATASTOP = q.date("CDATASTOP");
    r.TIP = int(q.integer("TIP"));
    r.SERIEC = q.text("SERIEC");
    r.NRPERS = q.decimal("NRPERS");
    r.COTA = q.decimal("COTA");
    r.IDX = q.decimal("IDX");
    r.REST = q.decimal("REST");
    r.CANAL = q.text("CANAL");
    return r;
}

// Takes the query by value because walking it moves its cursor; rows come out in the order of the
// SQL.
QList<InvoiceRecord> records(store::Query q)
{
    QList<InvoiceRecord> out;
    out.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next())
        out.append(recordAt(q));
    return out;
}

LineSettings fromSettings(const AppSettings& s)
{
    // Same scale and rounding as the invoice figures in BuildInvoiceLines, so thresholds compare
    // directly with quantities: 2.5 becomes 25000.
    const auto tt = [](double x) { return RoundHalfUp(x * 10000.0); };
    LineSettings l;
    l.model = s.tariffModel;
    l.PRAG1 = tt(s.PRAG1);
    l.PRAG2 = tt(s.PRAG2);
    l.PRAG3 = tt(s.PRAG3);
    l.PRAG1Text = s.storedText("PRAG1");
    l.PRAG2Text = s.storedText("PRAG2");
    l.PRAG3Text = s.storedText("PRAG3");
    l.PRET1 = tt(s.PRET1);
    l.PRET2 = tt(s.PRET2);
    l.PRET3 = tt(s.PRET3);
    l.PRET4 = tt(s.PRET4);
    l.OM1 = tt(s.OM1);
    l.OM1Text = s.storedText("OM1");
    l.OM2 = tt(s.OM2);
    l.OM3 = tt(s.OM3);
    l.sewage = s.sewageMode;
    // Copied unscaled: sewage() divides by 100, so 80 means 80 percent.
    l.PROCVAL = s.PROCVAL;
    l.ABVAL = tt(s.ABVAL);
    // A name of blanks alone keeps the default from LineSettings; other names are copied with
    // their spaces.
    if (!s.DENUMIRE_APA.trimmed().isEmpty())
        l.waterName = s.DENUMIRE_APA;
    if (!s.DENUMIRE_CANAL.trimmed().isEmpty())
        l.sewageName = s.DENUMIRE_CANAL;
    if (!s.ABONAMENTNUME.trimmed().isEmpty())
        l.subscriptionName = s.ABONAMENTNUME;
    return l;
}

} // namespace

LineSettings LineSettings::from(const AppSettings& s)
{
    return fromSettings(s);
}

std::optional<InvoiceRecord> ReadInvoice(store::Database& db, const AppContext& ctx, qint64 IDFACT)
{
    // An empty list stands for an unknown id; should several rows match, the first one read is
    // returned.
    const QList<InvoiceRecord> found = records(db.query(selectFrom(ctx) + " WHERE F.IDFACT = ?", {IDFACT}));
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<InvoiceRecord> ReadInvoices(store::Database& db, const AppContext& ctx, const QDate& first,
                                  const QDate& last, const std::optional<QString>& locality)
{
    // Both ends count, so first equal to last reads a single day. Parameters are bound by position
    // and have to be appended in the order of their question marks.
    QString sql = selectFrom(ctx) + " WHERE F.DATAF >= ? AND F.DATAF <= ?";
    QVariantList params{first, last};
    // Filtering on the consumer's column also drops invoices without a consumer row, since their
    // LOC is null; they appear only when no locality is given.
    if (locality) {
        sql += " AND O.LOC = ?";
        params.append(*locality);
    }
    sql += " ORDER BY F.DATAF, F.SERIEF, F.NRF";
    return records(db.query(sql, params));
}

} // namespace vodra::billing
