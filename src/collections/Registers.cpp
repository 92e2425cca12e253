/*
 * Builds the reports of a period: the list of collections, the water register and the synthetic
 * and analytic balances. Each report is a pair of functions, one that reads the database into rows
 * or sums and one that puts them into a spreadsheet template. The reports with rows pass them
 * through a ScratchTable and a query over it, while the synthetic balance fills tags only. Both
 * dates of a period are included, and the balances count anything dated before the first one as
 * opening balance. Amounts stay whole bani until fromBani converts them for output.
 */
#include "collections/Registers.h"

#include "admin/AppSettings.h"
#include "base/Decimal.h"
#include "billing/InvoiceLines.h"
#include "billing/ScratchTable.h"
#include "billing/Tariff.h"
#include "collections/ReportSupport.h"
#include "collections/Statements.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <algorithm>

namespace vodra::collections {

using store::FieldDef;
using store::quoted;

namespace {

QString periodText(const QDate& from, const QDate& to)
{
    return TitleDate(from) + " - " + TitleDate(to);
}

// The water value of an invoice in bani: price x quantity, exact, rounded once, halves away
// from zero.
qint64 waterValue(double price, double quantity)
{
    // The product is formed in decimals because a product of doubles can land just under a half
    // and round down. 3.45 x 12.5 is 43.125 and gives 4313 bani.
    return (Decimal::fromDouble(price) * Decimal::fromDouble(quantity))
        .scaled(2, Decimal::Rounding::HalfAwayFromZero);
}

} // namespace

// ---- Lists of collections -----------------------------------------------------------------

QList<CollectionRow> ComputeCollections(store::Database& db, const AppContext& ctx, CollectionKind kind,
                                        const QDate& from, const QDate& to)
{
    // The left join keeps a payment whose consumer no longer exists, with empty name, type and
    // address. Rows are read by position below, so the order of the columns here must match the
    // r.at() indexes.
    QString sql = "SELECT C.DATAC, C.SERIEC, C.NRC, O.NUMEP, O.TIPPF, O.ADRESA, " + BaniSql("C.SUMA") + ", " +
                  BaniSql("C.PENAL") + ", " + BaniSql("C.RESTANTA") + " FROM " + quoted(ctx.chitantePath()) +
                  " C LEFT JOIN " + quoted(ctx.oameniPath()) +
                  " O ON O.IDOM = C.IDOM WHERE C.DATAC >= ? AND C.DATAC <= ?";
    // Receipts and transfers divide the table between them: card payments and rows without a TIP
    // count as transfers. COALESCE is needed because NULL <> 'C' is not true in SQL and would drop
    // those rows from both lists. The remaining kind adds no condition and takes all.
    if (kind == CollectionKind::Receipts)
        sql += " AND C.TIP = 'C'";
    else if (kind == CollectionKind::Transfers)
        sql += " AND COALESCE(C.TIP, '') <> 'C'";
    QList<CollectionRow> out;
    const store::Query q = db.query(sql, {from, to});
    out.reserve(q.recordCount());
    for (const QVariantList& r : q.rows())
        out.append({r.at(0).toDate(), r.at(1).toString(), r.at(2).toLongLong(), r.at(3).toString(),
                    r.at(4).toString(), r.at(5).toString(), r.at(6).toLongLong(), r.at(7).toLongLong(),
                    r.at(8).toLongLong(), 0});
    // The cash register's other collections are cash too; a transfer list never shows them.
    if (kind != CollectionKind::Transfers) {
        // These rows have no consumer: REPREZ stands in for the name, the type is fixed to "F" and
        // the address is empty. Their amount goes into ALTEINC with the other three amounts at 0,
        // so it never mixes with payments for water. Rows with nothing collected are left out.
        const store::Query p =
            db.query("SELECT DATAR, SERIE, NR, REPREZ, " + BaniSql("INCASAT") + " FROM " +
                         quoted(ctx.platiPath()) + " WHERE INCASAT > 0 AND DATAR >= ? AND DATAR <= ?",
                     {from, to});
        for (const QVariantList& r : p.rows())
            out.append({r.at(0).toDate(), r.at(1).toString(), r.at(2).toLongLong(), r.at(3).toString(),
                        QStringLiteral("F"), QString(), 0, 0, 0, r.at(4).toLongLong()});
    }
    // Sorting waits until both sources are in the list, so that they interleave by date, series
    // and number. Numbers compare as numbers, 9 before 10, while series compare as text. The sort
    // is stable, so on equal keys a payment stays ahead of a cash-register row.
    std::stable_sort(out.begin(), out.end(), [](const CollectionRow& a, const CollectionRow& b) {
        if (a.DATAC != b.DATAC)
            return a.DATAC < b.DATAC;
        if (a.SERIEC != b.SERIEC)
            return a.SERIEC < b.SERIEC;
        return a.NRC < b.NRC;
    });
    return out;
}

QString ListaIncasari(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      CollectionKind kind, const QDate& from, const QDate& to)
{
    const QList<CollectionRow> rows = ComputeCollections(db, ctx, kind, from, to);
    // The table must stay in scope until the template is filled, because the query passed on reads
    // from its path.
    billing::ScratchTable table(db, ctx,
                                {FieldDef::Decimal("SUMA", 10, 2), FieldDef::Decimal("PENAL", 10, 2),
                                 FieldDef::Decimal("RESTANTA", 10, 2), FieldDef::Char("SERIEC", 24),
                                 FieldDef::Decimal("NRC", 12, 0), FieldDef::Date("DATAC"),
                                 FieldDef::Char("NUMEP", 60), FieldDef::Char("TIPPF", 1),
                                 FieldDef::Char("ADRESA", 120), FieldDef::Decimal("ALTEINC", 10, 2)},
                                QStringLiteral("ListC"));
    // Values go in by position, so each record must follow the field list above, in which the
    // amounts come first.
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const CollectionRow& r : rows)
        records.append({fromBani(r.SUMA), fromBani(r.PENAL), fromBani(r.RESTANTA), r.SERIEC, r.NRC, r.DATAC,
                        r.NUMEP, r.TIPPF, r.ADRESA, fromBani(r.ALTEINC)});
    table.append(records);
    store::Query q = db.query("SELECT * FROM " + quoted(table.path()));

    // One water price heads the whole list, so the first row after sorting decides between the two
    // tariffs. An empty list counts as a natural person.
    const bool naturalPerson = rows.isEmpty() || rows.first().TIPPF == QLatin1String("F");
    const std::optional<qint64> papa =
        billing::PretUnitarPausal(settings.tariff(), naturalPerson, 10000, 10000, 10000);
    const QString title = kind == CollectionKind::Receipts    ? QStringLiteral("Lista chitantelor incasate")
                          : kind == CollectionKind::Transfers ? QStringLiteral("Lista viramentelor incasate")
                                                              : QStringLiteral("Lista incasarilor");
    // Heading of the document column. A list of both kinds gets the neutral wording, as it does
    // for the title.
    const QString doc = kind == CollectionKind::Receipts    ? QStringLiteral("Chitanta")
                        : kind == CollectionKind::Transfers ? QStringLiteral("O.P.")
                                                            : QStringLiteral("Doc.just.");
    // The water price is held in ten-thousandths, so 34567 is printed as 3.4567, and it stays
    // empty if no price could be worked out. The sewage price is the text of the setting, passed
    // on unchanged.
    return FillTemplateRows(
        ctx, ctx.dataPath(QStringLiteral("ListaChit.xls")),
        {{QStringLiteral("#PERIOADA"), periodText(from, to)},
         {QStringLiteral("[TITLU]"), title},
         {QStringLiteral("[CHITANTA]"), doc},
         {QStringLiteral("[PAPA]"), papa ? TrimmedFixed(double(*papa) / 10000.0, 4) : QString()},
         {QStringLiteral("[PCANAL]"), ReadSetting(ctx, QStringLiteral("CONST"), QStringLiteral("PRETUC"))}},
        &q);
}

// ---- Water register -------------------------------------------------------------------------

QList<WaterRow> ComputeWaterRegister(store::Database& db, const AppContext& ctx, const QDate& from,
                                     const QDate& to, const QString& locality)
{
    // An empty locality and AnyLocality both mean no filter. BorderouApa repeats this test for its
    // heading, so the two must change together or the heading would not match the rows.
    const bool all = locality.isEmpty() || locality == AnyLocality;
    QList<billing::InvoiceRecord> invoices =
        billing::ReadInvoices(db, ctx, from, to, all ? std::nullopt : std::optional<QString>(locality));
    // Orders by date and then number. The series is no key, so invoices equal in both keep the
    // order in which they were read.
    std::stable_sort(invoices.begin(), invoices.end(),
                     [](const billing::InvoiceRecord& a, const billing::InvoiceRecord& b) {
                         if (a.DATAF != b.DATAF)
                             return a.DATAF < b.DATAF;
                         return a.NRF < b.NRF;
                     });
    QList<WaterRow> out;
    out.reserve(invoices.size());
    for (const billing::InvoiceRecord& f : invoices) {
        // Invoices of a consumer deleted since are not the register's: it lists consumers.
        if (!f.hasConsumer)
            continue;
        WaterRow w;
        w.SERIEF = f.SERIEF;
        w.NRF = f.NRF;
        w.DATAF = f.DATAF;
        w.NRLUNI = f.NRLUNI;
        w.NUMEP = f.NUMEP;
        w.CNP = f.CNP;
        w.CANAL = f.CANAL;
        w.CONSUMA = f.CONSUMA;
        // Losses keep their own column although PRET includes them. PRET in the row is an amount
        // in bani and not a unit price: at 4.10, CONSUMA 10 and PIERDERE 0.5 give 4.10 x 10.5 =
        // 43.05, so 4305. The quantities are added as decimals, which keeps binary noise out of
        // the sum.
        w.PIERDERE = f.PIERDERE;
        // The invoice's water value: the losses are water billed at the same price.
        w.PRET = waterValue(f.PRETUA,
                            (Decimal::fromDouble(f.CONSUMA) + Decimal::fromDouble(f.PIERDERE)).toDouble());
        out.append(w);
    }
    return out;
}

QString BorderouApa(store::Database& db, const AppContext& ctx, const QDate& from, const QDate& to,
                    const QString& locality)
{
    const QList<WaterRow> rows = ComputeWaterRegister(db, ctx, from, to, locality);
    // The field order here is the order of the values in each record below. PRET is given two more
    // digits than the quantities because it holds a value.
    billing::ScratchTable table(db, ctx,
                                {FieldDef::Char("SERIEF", 24), FieldDef::Decimal("NRF", 12, 0),
                                 FieldDef::Date("DATAF"), FieldDef::Decimal("NRLUNI", 6, 2),
                                 FieldDef::Char("NUMEP", 40), FieldDef::Char("CNP", 13),
                                 FieldDef::Char("CANAL", 2), FieldDef::Decimal("CONSUMA", 10, 2),
                                 FieldDef::Decimal("PIERDERE", 10, 2), FieldDef::Decimal("PRET", 12, 2)},
                                QStringLiteral("BordA"));
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const WaterRow& r : rows)
        records.append({r.SERIEF, r.NRF, r.DATAF, r.NRLUNI, r.NUMEP, r.CNP, r.CANAL, r.CONSUMA, r.PIERDERE,
                        fromBani(r.PRET)});
    table.append(records);
    store::Query q = db.query("SELECT * FROM " + quoted(table.path()));
    const bool all = locality.isEmpty() || locality == AnyLocality;
    // For all localities the tag gets a single blank, so no locality is named above the register.
    return FillTemplateRows(
        ctx, ctx.dataPath(QStringLiteral("BordApaF2.xls")),
        {{QStringLiteral("#perioada"), "perioada " + periodText(from, to)},
         {QStringLiteral("#LOC"), all ? QStringLiteral(" ") : "Localitatea : " + locality}},
        &q);
}

// ---- Synthetic and analytic balance ---------------------------------------------------------

SyntheticBalance ComputeSyntheticBalance(store::Database& db, const AppContext& ctx, const QDate& from,
                                         const QDate& to)
{
    // The 4 matches the calls of progress.step() below, so a query added with its own step needs a
    // higher count.
    ProgressGuard progress(QStringLiteral("Prelucrez..."), 4);
    // SUM over no rows returns one row holding NULL, so an empty result and a null value both have
    // to become 0. Without that, a new database or a period without movement would have no usable
    // sum.
    const auto one = [&db](const QString& sql, const QVariantList& params) {
        const store::Query q = db.query(sql, params);
        return q.isEmpty() || q.isNull(q.columns().first()) ? qint64(0)
                                                            : qint64(q.integer(q.columns().first()));
    };
    SyntheticBalance b;
    // Penalties are left out of what is paid: they do not reduce the invoiced debt and are
    // reported apart in PENI.
    const QString paid = BaniSql("SUMA") + " + " + BaniSql("RESTANTA");
    // Opening balance: what the consumers carried over in REST, plus the invoices and minus the
    // payments dated before the period. With 10000 carried over, 45000 invoiced and 50000 paid it
    // is 5000 bani. The comparison is strict, because the first day already belongs to the
    // turnover below and would otherwise count twice.
    b.SOLD0 =
        one("SELECT SUM(" + BaniSql("REST") + ") AS S FROM " + quoted(ctx.oameniPath()), {}) +
        one("SELECT SUM(" + BaniSql("TOTAL") + ") AS S FROM " + quoted(ctx.facturiPath()) +
                " WHERE DATAF < ?",
            {from}) -
        one("SELECT SUM(" + paid + ") AS S FROM " + quoted(ctx.chitantePath()) + " WHERE DATAC < ?", {from});
    progress.step();
    b.TFACT = one("SELECT SUM(" + BaniSql("TOTAL") + ") AS S FROM " + quoted(ctx.facturiPath()) +
                      " WHERE DATAF >= ? AND DATAF <= ?",
                  {from, to});
    progress.step();
    // Payments and penalties cover the same rows, so one query returns both sums under the names S
    // and P.
    const store::Query c =
        db.query("SELECT SUM(" + paid + ") AS S, SUM(" + BaniSql("PENAL") + ") AS P FROM " +
                     quoted(ctx.chitantePath()) + " WHERE DATAC >= ? AND DATAC <= ?",
                 {from, to});
    b.TCHIT = c.isEmpty() ? 0 : c.integer("S");
    b.PENI = c.isEmpty() ? 0 : c.integer("P");
    progress.step();
    // Other cash collections are only a turnover of the period. They do not enter the opening
    // balance, which rests on consumers, invoices and payments.
    b.TALTE = one("SELECT SUM(" + BaniSql("INCASAT") + ") AS S FROM " + quoted(ctx.platiPath()) +
                      " WHERE DATAR >= ? AND DATAR <= ?",
                  {from, to});
    progress.step();
    return b;
}

QString BalantaSintetica(store::Database& db, const AppContext& ctx, const QDate& from, const QDate& to)
{
    const SyntheticBalance b = ComputeSyntheticBalance(db, ctx, from, to);
    // A named local, so that the template object lives until the tags have been filled at its
    // path.
    ScratchTemplate tpl(ctx, QStringLiteral("BordSintetic"));
    return FillTemplateTags(ctx, tpl.path(),
                            {{QStringLiteral("[perioada]"), "perioada " + periodText(from, to)},
                             {QStringLiteral("[SOLD0]"), fromBani(b.SOLD0)},
                             {QStringLiteral("[TFACT]"), fromBani(b.TFACT)},
                             {QStringLiteral("[TCHIT]"), fromBani(b.TCHIT)},
                             {QStringLiteral("[PENI]"), fromBani(b.PENI)},
                             {QStringLiteral("[TALTE]"), fromBani(b.TALTE)}},
                            nullptr);
}

// Works out the opening balance and turnovers per consumer, by the same rule as
// ComputeSyntheticBalance. Invoices and payments are each summed by one grouped query and joined
// to the consumers in memory, which avoids separate queries for each person.
QList<AnalyticRow> ComputeAnalyticBalance(store::Database& db, const AppContext& ctx, const QDate& from,
                                          const QDate& to)
{
    ProgressGuard progress(QStringLiteral("Prelucrez..."), 8);
    const QString total = BaniSql("TOTAL");
    const QString paid = BaniSql("SUMA") + " + " + BaniSql("RESTANTA");
    // One pass splits each consumer's invoices at the first day: earlier ones go into the first
    // sum, those from that day on into the second, and WHERE cuts off what lies after the period.
    // The bound values follow the question marks in order: from, from, to.
    const store::Query f =
        db.query("SELECT IDOM, SUM(CASE WHEN DATAF < ? THEN " + total +
                     " ELSE 0 END), SUM(CASE WHEN DATAF >= ? THEN " + total + " ELSE 0 END) FROM " +
                     quoted(ctx.facturiPath()) + " WHERE DATAF <= ? GROUP BY IDOM",
                 {from, from, to});
    progress.step();
    // Same split for payments, again without penalties. The column order must stay identifier,
    // before, within, as the hashes below read it by position.
    const store::Query c = db.query(
        "SELECT IDOM, SUM(CASE WHEN DATAC < ? THEN " + paid + " ELSE 0 END), SUM(CASE WHEN DATAC >= ? THEN " +
            paid + " ELSE 0 END) FROM " + quoted(ctx.chitantePath()) + " WHERE DATAC <= ? GROUP BY IDOM",
        {from, from, to});
    progress.step();
    // Keyed by IDOM. GROUP BY gives one row per key, so an insert never overwrites an earlier sum.
    QHash<qint64, std::pair<qint64, qint64>> invoiced, collected;
    for (const QVariantList& r : f.rows())
        invoiced.insert(r.at(0).toLongLong(), {r.at(1).toLongLong(), r.at(2).toLongLong()});
    for (const QVariantList& r : c.rows())
        collected.insert(r.at(0).toLongLong(), {r.at(1).toLongLong(), r.at(2).toLongLong()});
    // The consumers drive the report: each gets a row even without any movement, in order of name.
    // Sums whose IDOM has no consumer are never looked up and so do not appear, whereas
    // ComputeSyntheticBalance includes them.
    const store::Query o = db.query("SELECT IDOM, NUMEP, CNP, " + BaniSql("REST") + " FROM " +
                                    quoted(ctx.oameniPath()) + " ORDER BY NUMEP");
    progress.step();
    QList<AnalyticRow> out;
    out.reserve(o.recordCount());
    for (const QVariantList& r : o.rows()) {
        AnalyticRow a;
        a.IDOM = r.at(0).toLongLong();
        a.NUMEP = r.at(1).toString();
        a.CNP = r.at(2).toString();
        // A consumer missing from a hash had no invoices or no payments up to the last day, and
        // counts as zero for both parts.
        const auto fi = invoiced.value(a.IDOM, {0, 0});
        const auto ci = collected.value(a.IDOM, {0, 0});
        // With 2000 carried over in REST, 8000 invoiced and 7000 paid before the period, the
        // opening balance is 3000 bani. Someone who paid ahead gets a negative one.
        a.SOLDI = r.at(3).toLongLong() + fi.first - ci.first;
        a.FACT1 = fi.second;
        a.CHIT1 = ci.second;
        out.append(a);
    }
    // Three steps were made above and five are left of the eight announced, so the bar ends full.
    for (int i = 0; i < 5; ++i)
        progress.step();
    return out;
}

QString BalantaAnalitica(store::Database& db, const AppContext& ctx, const QDate& from, const QDate& to)
{
    const QList<AnalyticRow> rows = ComputeAnalyticBalance(db, ctx, from, to);
    // Fields follow the members of AnalyticRow as the records below list them. The amounts are
    // stored in lei with two decimals, hence fromBani on each.
    billing::ScratchTable table(db, ctx,
                                {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUMEP", 40),
                                 FieldDef::Char("CNP", 13), FieldDef::Decimal("SOLDI", 12, 2),
                                 FieldDef::Decimal("FACT1", 12, 2), FieldDef::Decimal("CHIT1", 12, 2)},
                                QStringLiteral("BalF"));
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const AnalyticRow& r : rows)
        records.append({r.IDOM, r.NUMEP, r.CNP, fromBani(r.SOLDI), fromBani(r.FACT1), fromBani(r.CHIT1)});
    table.append(records);
    store::Query q = db.query("SELECT * FROM " + quoted(table.path()));
    // Only the period is a tag here. The balances reach the template as rows of the query, which
    // needs the scratch table still in scope.
    return FillTemplateRows(ctx, ctx.dataPath(QStringLiteral("BordAnalitic.xls")),
                            {{QStringLiteral("#perioada"), "perioada " + periodText(from, to)}}, &q);
}

} // namespace vodra::collections
