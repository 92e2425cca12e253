/*
 * Works out what consumers owe from their opening balance, invoices and receipts, and turns the
 * results into reports. The Compute functions and WalkDebts do the arithmetic in whole bani, so
 * sums stay exact; the report functions convert to decimal amounts at the end. Most reports write
 * the rows to a scratch table, query it and pass the query to a template filler, while the
 * detailed situation writes its workbook cell by cell. That one and the list of amounts to collect
 * share LoadSituationConsumers and WalkDebts, so both settle payments against debts in the same
 * way.
 */
#include "collections/Statements.h"

#include "billing/ScratchTable.h"
#include "collections/Balance.h"
#include "collections/ReportSupport.h"
#include "common/Helpers.h"
#include "common/Ui.h"
#include "documents/XlsReportWriter.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QDir>

#include <algorithm>

namespace vodra::collections {

using store::FieldDef;
using store::quoted;

namespace {

QString nr(qint64 n)
{
    return QString::number(n);
}

// An empty locality and the AnyLocality entry both mean no filter; the queries and the report
// headings ask here so that they agree.
bool allLocalities(const QString& locality)
{
    return locality.isEmpty() || locality == AnyLocality;
}

// The sum of SUMA + RESTANTA of a consumer's receipts, in bani.
QString paidSql()
{
    // Each column is rounded and has its NULL replaced before the addition, so a receipt with only
    // one of the two filled in still counts.
    return BaniSql("SUMA") + " + " + BaniSql("RESTANTA");
}

} // namespace

// ---- Financial statement ----------------------------------------------------------------------

QList<StatementRow> ComputeStatement(const StatementInput& in)
{
    // Gathers the rows, sorts them by date and only then runs the balance, because SOLD depends on
    // the final order. Opening 50.00, an invoice of 120.00 and a receipt of 100.00 give 5000,
    // 17000 and 7000 bani.
    QList<StatementRow> rows;
    rows.reserve(in.invoices.size() + in.receipts.size() + 1);
    // A zero opening balance gets no row. Otherwise it carries the zero date, which sorts before
    // real entries, and being appended first it also stays ahead of undated ones.
    if (toBani(in.REST) != 0)
        rows.append({QDate(1899, 12, 30), QStringLiteral("L.R."), 0, toBani(in.REST), 0});
    for (const StatementInvoice& f : in.invoices)
        rows.append({f.DATAF, "Fact." + f.SERIEF + " nr." + nr(f.NRF), 0, toBani(f.TOTAL), 0});
    for (const StatementReceipt& c : in.receipts) {
        QString doc;
        if (c.TIP == QLatin1String("B"))
            doc = "Plata cu " + c.SERIEC + " nr." + nr(c.NRC);
        else
            doc = (c.TIP == QLatin1String("O") ? QStringLiteral("ORDIN DE PLATA")
                                               : QStringLiteral("CHITANTA")) +
                  " " + c.SERIEC + " nr." + nr(c.NRC);
        // RESTANTA is money received as well, so it lowers the balance together with SUMA, as
        // paidSql does for the lists.
        rows.append({c.DATAC, doc, toBani(c.SUMA) + toBani(c.RESTANTA), 0, 0});
    }
    // Undated entries would sort nowhere; they go first, as the zero date does.
    std::stable_sort(rows.begin(), rows.end(), [](const StatementRow& a, const StatementRow& b) {
        // Entries of equal date keep the order of appending, so an invoice paid on the day it was
        // issued stands above its receipt and the balance rises before it falls.
        const QDate da = a.DATAX.isValid() ? a.DATAX : QDate(1899, 12, 30);
        const QDate db = b.DATAX.isValid() ? b.DATAX : QDate(1899, 12, 30);
        return da < db;
    });
    qint64 sold = 0;
    for (StatementRow& r : rows) {
        // CREDIT is what the consumer is charged and DEBIT what was paid, so a positive SOLD is a
        // debt and a negative one an advance.
        sold = sold - r.DEBIT + r.CREDIT;
        r.SOLD = sold;
    }
    return rows;
}

// Replaces the whole of *in, but only once the consumer is found; for an unknown IDOM it returns
// false and leaves *in as it was.
bool LoadStatementInput(store::Database& db, const AppContext& ctx, qint64 IDOM, StatementInput* in)
{
    const store::Query c =
        db.query("SELECT NUMEP, ADRESA, REST FROM " + quoted(ctx.oameniPath()) + " WHERE IDOM = ?", {IDOM});
    if (c.isEmpty())
        return false;
    *in = StatementInput();
    in->NUMEP = c.text("NUMEP");
    in->ADRESA = c.text("ADRESA");
    in->REST = c.decimal("REST");
    // IDFACT settles the order of invoices of one day, and the stable sort in ComputeStatement
    // preserves it.
    const store::Query f = db.query("SELECT DATAF, SERIEF, NRF, TOTAL FROM " + quoted(ctx.facturiPath()) +
                                        " WHERE IDOM = ? ORDER BY DATAF, IDFACT",
                                    {IDOM});
    for (const QVariantList& r : f.rows())
        in->invoices.append({r.at(0).toDate(), r.at(1).toString(), r.at(2).toLongLong(), r.at(3).toDouble()});
    const store::Query q = db.query("SELECT DATAC, TIP, SERIEC, NRC, SUMA, RESTANTA FROM " +
                                        quoted(ctx.chitantePath()) + " WHERE IDOM = ? ORDER BY DATAC, IDCHIT",
                                    {IDOM});
    // Values are read by position, so the column list above and these indexes must change
    // together.
    for (const QVariantList& r : q.rows())
        in->receipts.append({r.at(0).toDate(), r.at(1).toString().trimmed(), r.at(2).toString(),
                             r.at(3).toLongLong(), r.at(4).toDouble(), r.at(5).toDouble()});
    return true;
}

// Takes the consumer's data ready loaded, so the figures depend on the input alone and the
// database serves just for the scratch tables. The three steps of the progress are the entries,
// the statement and the filled template.
QString SituatieFinanciara(store::Database& db, const AppContext& ctx, const StatementInput& in,
                           const QDate& today)
{
    ProgressGuard progress(QStringLiteral("Calculez fisa..."), 3);
    const QList<FieldDef> entryFields{FieldDef::Date("DATAX"), FieldDef::Char("DOCJUS", 60),
                                      FieldDef::Decimal("DEBIT", 10, 2), FieldDef::Decimal("CREDIT", 10, 2)};
    const QList<StatementRow> rows = ComputeStatement(in);
    {
        // The entries before they are ordered, as the statement is built from them.
        billing::ScratchTable entries(db, ctx, entryFields, QStringLiteral("SitTemp"));
        // These rows come from the computed statement but leave out SOLD, which this table has no
        // field for. Unlike the statement below, the table is not kept and ends with this block.
        QList<QVariantList> records;
        for (const StatementRow& r : rows)
            records.append({r.DATAX, r.DOCJUS, fromBani(r.DEBIT), fromBani(r.CREDIT)});
        entries.append(records);
    }
    progress.step();
    QList<FieldDef> statementFields = entryFields;
    // SOLD goes last, matching the place of the balance in the records below.
    statementFields.append(FieldDef::Decimal("SOLD", 10, 2));
    // The statement stays in the temp folder for whoever wants to look at it again.
    billing::ScratchTable statement(db, ctx, statementFields, QStringLiteral("SitFin"));
    statement.keep();
    QList<QVariantList> records;
    for (const StatementRow& r : rows)
        records.append({r.DATAX, r.DOCJUS, fromBani(r.DEBIT), fromBani(r.CREDIT), fromBani(r.SOLD)});
    // The rows have to be in the table before the query below is run on it.
    statement.append(records);
    progress.step();
    // Read in the order written: the entries of one day keep their order, so the running
    // balance reads down the page.
    store::Query q = db.query("SELECT DATAX, DOCJUS, DEBIT, CREDIT, SOLD FROM " + quoted(statement.path()));
    ScratchTemplate tpl(ctx, QStringLiteral("SitFin"));
    const QString result = FillTemplateTags(ctx, tpl.path(),
                                            {{QStringLiteral("[NUME]"), in.NUMEP},
                                             {QStringLiteral("[ADRESA]"), in.ADRESA},
                                             {QStringLiteral("[LADATA]"), "la data de " + TitleDate(today)}},
                                            &q);
    progress.step();
    return result;
}

// ---- Balance lists ----------------------------------------------------------------------------

QList<BalanceListRow> ComputeBalanceList(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                                         const QDate& D, BalanceListMode mode)
{
    // Sums invoices and receipts per consumer with one grouped query each, then joins them in
    // memory while reading the consumers. A consumer with no invoices or receipts still gets a
    // row, with zeros for the missing sums.
    ProgressGuard progress(QStringLiteral("Calculez..."));
    // The grace period splits invoices into overdue and current; with penalties off, 31 days are
    // used instead of ZIPEN.
    const int grace = s.PENAL ? s.ZIPEN : 31;
    // An invoice dated exactly on the limit counts as overdue. For D = 31.03.2024 and 30 days the
    // limit is 01.03.2024, so an invoice of 1 March goes to FR and one of 2 March to FC.
    const QDate limit = D.addDays(-grace);
    const QString bani = BaniSql("TOTAL");
    // The parameters follow the order of the question marks: the limit for both sums, then D for
    // the filter. Invoices later than D enter neither sum.
    const store::Query inv =
        db.query("SELECT IDOM, SUM(CASE WHEN DATAF <= ? THEN " + bani +
                     " ELSE 0 END) AS FR, SUM(CASE WHEN DATAF > ? THEN " + bani + " ELSE 0 END) AS FC FROM " +
                     quoted(ctx.facturiPath()) + " WHERE DATAF <= ? GROUP BY IDOM",
                 {limit, limit, D});
    QHash<qint64, std::pair<qint64, qint64>> invoiced;
    for (const QVariantList& r : inv.rows())
        invoiced.insert(r.at(0).toLongLong(), {r.at(1).toLongLong(), r.at(2).toLongLong()});
    // Receipts are cut off at D too, so the balance is the one of that day even when later
    // payments exist.
    const QHash<qint64, qint64> paid =
        SumsByConsumer(db,
                       "SELECT IDOM, SUM(" + paidSql() + ") FROM " + quoted(ctx.chitantePath()) +
                           " WHERE DATAC <= ? GROUP BY IDOM",
                       {D});
    const store::Query c = db.query("SELECT IDOM, LOC, ROL, ADRESA, NUMEP, " + BaniSql("REST") +
                                    " AS REST FROM " + quoted(ctx.oameniPath()) + " ORDER BY LOC, NUMEP");
    QList<BalanceListRow> out;
    out.reserve(c.recordCount());
    for (const QVariantList& r : c.rows()) {
        BalanceListRow row;
        row.IDOM = r.at(0).toLongLong();
        row.LOC = r.at(1).toString();
        row.ROL = r.at(2).toString();
        row.ADRESA = r.at(3).toString();
        row.NUMEP = r.at(4).toString();
        row.REST = r.at(5).toLongLong();
        const auto f = invoiced.value(row.IDOM, {0, 0});
        row.FR = f.first;
        row.FC = f.second;
        row.TC = paid.value(row.IDOM, 0);
        // Opening balance and both groups of invoices less what was paid. With FR 100.00, FC
        // 50.00, REST 20.00 and TC 190.00 the result is -20.00, an advance.
        row.SOLD = row.FR + row.FC + row.REST - row.TC;
        // A balance of exactly zero is neither debt nor advance, so it appears only in the full
        // list.
        if (mode == BalanceListMode::Debtors && row.SOLD <= 0)
            continue;
        if (mode == BalanceListMode::Advances && row.SOLD >= 0)
            continue;
        out.append(row);
    }
    return out;
}

// The same table and template serve all three modes; the mode decides which rows are computed and
// which title is set.
QString ListaSolduri(store::Database& db, const AppContext& ctx, const PenaltySettings& s, const QDate& D,
                     BalanceListMode mode)
{
    const QList<BalanceListRow> rows = ComputeBalanceList(db, ctx, s, D, mode);
    billing::ScratchTable table(db, ctx,
                                {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("LOC", 32),
                                 FieldDef::Char("ROL", 9), FieldDef::Char("ADRESA", 120),
                                 FieldDef::Char("NUMEP", 40), FieldDef::Decimal("REST", 10, 2),
                                 FieldDef::Decimal("FR", 12, 2), FieldDef::Decimal("FC", 12, 2),
                                 FieldDef::Decimal("TC", 12, 2), FieldDef::Decimal("SOLD", 12, 2)},
                                QStringLiteral("Sold"));
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const BalanceListRow& r : rows)
        records.append({r.IDOM, r.LOC, r.ROL, r.ADRESA, r.NUMEP, fromBani(r.REST), fromBani(r.FR),
                        fromBani(r.FC), fromBani(r.TC), fromBani(r.SOLD)});
    table.append(records);
    // No order is asked for: the rows come back as appended, by LOC and NUMEP. The query is
    // declared after the table and so is destroyed before it.
    store::Query q = db.query("SELECT * FROM " + quoted(table.path()));
    const QString title = mode == BalanceListMode::All       ? QStringLiteral("Lista soldurilor la data de ")
                          : mode == BalanceListMode::Debtors ? QStringLiteral("Lista restantelor la data de ")
                                                             : QStringLiteral("Lista plusurilor la data de ");
    ScratchTemplate tpl(ctx, QStringLiteral("Solduri"));
    return FillTemplateRows(ctx, tpl.path(), {{QStringLiteral("#TITLU"), title + TitleDate(D)}}, &q);
}

// ---- Unpaid invoices with penalties -----------------------------------------------------------

QString ListaFacturiNeincasate(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                               const QDate& D)
{
    // An empty path means the table could not be made; it is turned into an exception here, before
    // anything tries to query or delete it.
    const QString table = UnpaidInvoicesTable(db, ctx, s, D);
    if (table.isEmpty())
        throw store::StoreError("Nu se poate crea o tabela temporara in folderul " +
                                QDir::toNativeSeparators(ctx.tempFolder) + ".");
    // Set up before the query, so the table is removed even if the query or the template throws.
    ScratchTableGuard remove(db, table);
    store::Query q = db.query("SELECT * FROM " + quoted(table) + " ORDER BY NUMEP, ADRESA, DATAF");
    ScratchTemplate tpl(ctx, QStringLiteral("ListaFactPen"));
    return FillTemplateRows(ctx, tpl.path(), {{QStringLiteral("[DATA]"), "la data de " + TitleDate(D)}}, &q);
}

// ---- Detailed situation and amounts to collect ------------------------------------------------

DebtWalk WalkDebts(const PenaltySettings& s, const PenaltyStop& stop, qint64 REST, qint64 payments,
                   const QList<WalkInvoice>& invoices, const QDate& today)
{
    // Spends the payments on the opening balance first and then on the invoices in list order, so
    // the invoices must come oldest first. What the payments do not reach becomes the open lines,
    // each with its own penalty up to today.
    DebtWalk w;
    qint64 p = payments;
    // When the opening balance takes all the payments, nothing is left for the invoices. A
    // negative REST is an advance and goes to the other branch, where subtracting it adds to the
    // money: REST -2000 with payments of 5000 leaves p = 7000.
    if (REST >= p) {
        w.restOpening = REST - p;
        p = 0;
    } else {
        p -= REST;
        w.restOpening = 0;
    }
    for (const WalkInvoice& f : invoices) {
        // The value before the invoice is kept to tell a partly paid invoice from one the payments
        // never reached, because p goes on falling below zero.
        const qint64 before = p;
        p -= f.TOTAL;
        // A credit invoice gives back what it credits; it is no debt of its own.
        if (p >= 0 || f.TOTAL <= 0)
            continue;
        DebtLine line;
        line.text = f.SERIEF + " nr." + nr(f.NRF) + " / " + TitleDate(f.DATAF);
        line.date = f.DATAF;
        line.value = f.TOTAL;
        // With 150.00 left for invoices of 100.00, 80.00 and 60.00, p runs 5000, -3000, -9000. The
        // first is covered, the second had money before it and is open for 30.00, the third had
        // none and is open for its full 60.00.
        line.unpaid = before > 0 ? -p : f.TOTAL;
        // The penalty is reckoned on the unpaid part and from the invoice's own date; where no
        // penalty results, it counts as zero.
        line.penalty = PortionPenaltyBani(s, stop, today, f.DATAF, line.unpaid).value_or(0);
        w.penalties += line.penalty;
        w.open.append(line);
    }
    // Signed: above zero it is money not yet used up, below zero the amount by which the payments
    // fall short of the invoices. What is missing from the opening balance is held apart in
    // restOpening.
    w.payments = p;
    // The opening balance falls due the day before the first invoice.
    const QDate base = (invoices.isEmpty() ? today : invoices.first().DATAF).addDays(-s.ZIPEN - 1);
    // The subtraction makes base plus ZIPEN land on that day: with ZIPEN 30 and a first invoice of
    // 10.05.2024, base is 09.04.2024 and 30 days later is 09.05.2024. A consumer with no invoices
    // is reckoned from today instead.
    w.opening.text = "L.R. / " + TitleDate(base);
    w.opening.date = base;
    w.opening.value = REST;
    // The opening line is filled even when nothing of it is unpaid, since the detailed report
    // prints it for each consumer.
    w.opening.unpaid = w.restOpening;
    w.opening.penalty = PortionPenaltyBani(s, stop, today, base, w.restOpening).value_or(0);
    w.penalties += w.opening.penalty;
    return w;
}

// Reads consumers, receipts and invoices with one query each and joins them by IDOM in memory,
// which avoids two more queries per consumer. The result keeps the order by LOC and NUMEP.
QList<SituationConsumer> LoadSituationConsumers(store::Database& db, const AppContext& ctx,
                                                const QString& locality)
{
    QString sql =
        "SELECT IDOM, NUMEP, ROL, CNP, LOC, ADRESA, SERIEC, CANAL, TIP, IDX, COTA, CSTOP, CDATASTOP, " +
        BaniSql("REST") + " AS REST FROM " + quoted(ctx.oameniPath());
    QVariantList params;
    // The locality is passed as a parameter and not put into the SQL text, so quotes in a name do
    // no harm.
    if (!allLocalities(locality)) {
        sql += " WHERE LOC = ?";
        params.append(locality);
    }
    sql += " ORDER BY LOC, NUMEP";
    const store::Query c = db.query(sql, params);
    QList<SituationConsumer> out;
    out.reserve(c.recordCount());
    QHash<qint64, qsizetype> byId;
    for (const QVariantList& r : c.rows()) {
        SituationConsumer k;
        k.IDOM = r.at(0).toLongLong();
        k.NUMEP = r.at(1).toString();
        k.ROL = r.at(2).toString();
        k.CNP = r.at(3).toString();
        k.LOC = r.at(4).toString();
        k.ADRESA = r.at(5).toString();
        k.SERIEC = r.at(6).toString();
        k.CANAL = r.at(7).toString();
        k.TIP = r.at(8).toInt();
        k.IDX = r.at(9).toLongLong();
        k.COTA = r.at(10).toDouble();
        k.stop = PenaltyStop::from(r.at(11).toString(), r.at(12).toDate());
        k.REST = r.at(13).toLongLong();
        // Stands for a consumer who has no invoices; the invoice loop below overwrites it.
        k.IDX1 = k.IDX;
        // Taken before the append, so the size is the position the consumer is about to get.
        // Positions stay valid while the list grows, where pointers might not.
        byId.insert(k.IDOM, out.size());
        out.append(k);
    }
    const QHash<qint64, qint64> paid = SumsByConsumer(db, "SELECT IDOM, SUM(" + paidSql() + ") FROM " +
                                                              quoted(ctx.chitantePath()) + " GROUP BY IDOM");
    // The sums cover the receipts of all consumers, whatever the locality; only those in the list
    // are looked up, and one without receipts gets zero.
    for (SituationConsumer& k : out)
        k.payments = paid.value(k.IDOM, 0);
    const store::Query f =
        db.query("SELECT IDOM, DATAF, SERIEF, NRF, " + BaniSql("TOTAL") + ", IDX0, IDX1 FROM " +
                 quoted(ctx.facturiPath()) + " ORDER BY IDOM, DATAF, IDFACT");
    for (const QVariantList& r : f.rows()) {
        const auto it = byId.constFind(r.at(0).toLongLong());
        // Invoices are read without the locality filter, so those of consumers outside the list
        // are passed over here.
        if (it == byId.constEnd())
            continue;
        SituationConsumer& k = out[*it];
        k.invoices.append({r.at(1).toDate(), r.at(2).toString(), r.at(3).toLongLong(), r.at(4).toLongLong()});
        // Each invoice overwrites the readings of the one before. As the query runs by DATAF and
        // IDFACT, the consumer ends up with those of the latest invoice, and the invoices stand
        // oldest first, as WalkDebts needs.
        k.IDX0 = r.at(5).toLongLong();
        k.IDX1 = r.at(6).toLongLong();
    }
    return out;
}

// Lays out one block per consumer, its height set by the number of open invoices, which is why the
// cells are written directly and not through a template.
QString SituatieDetaliata(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                          double sewagePrice, const QString& locality, const QDate& today)
{
    // Asked for before any computing, so a folder that cannot be written is reported at once; the
    // user sees a message and the caller gets an empty path.
    const QString file = ReportFileName(ctx);
    if (file.isEmpty()) {
        Mesaj(QStringLiteral("Situatie Consumatori"),
              "Nu pot scrie in " + QDir::toNativeSeparators(ctx.programFolder) + " !!", MsgError, BtnOk);
        return QString();
    }
    const QList<SituationConsumer> consumers = LoadSituationConsumers(db, ctx, locality);

    XlsReportWriter w;
    w.setColumnWidths({4, 2, 26, 11, 17, 9, 14, 10});
    ReportCellFormat plain;
    ReportCellFormat bold;
    bold.bold = true;
    ReportCellFormat money;
    money.numberFormat = QStringLiteral("0.00");
    ReportCellFormat head = bold;
    head.framed = true;
    head.align = xls::HAlign::Center;
    ReportCellFormat framed;
    framed.framed = true;
    ReportCellFormat framedMoney = money;
    framedMoney.framed = true;
    ReportCellFormat boldMoney = money;
    boldMoney.bold = true;
    const QString rule(104, QLatin1Char('_'));

    w.writeText(2, 3, "SITUATIE CONSUMATORI LA DATA DE " + TitleDate(today), bold);
    ProgressGuard progress(QStringLiteral("Calculez ..."), int(consumers.size()));
    // The last row in use. Each block is placed relative to it: from v = 2 the rule is in row 3,
    // the name in row 5, the table head in row 8 and the opening line in row 9.
    int v = 2;
    int place = 0;
    for (const SituationConsumer& k : consumers) {
        ++place;
        w.writeText(v + 1, 1, rule);
        w.writeNumber(v + 3, 1, place);
        w.writeText(v + 3, 2, k.NUMEP, bold);
        w.writeText(v + 3, 4, "ROL " + k.ROL);
        w.writeText(v + 3, 5, "CNP " + k.CNP);
        // The sewage entry is left out when sewage has no price.
        if (sewagePrice > 0)
            w.writeText(v + 3, 7, "Canalizare : " + k.CANAL);
        w.writeText(v + 4, 3, k.LOC);
        w.writeText(v + 4, 4, k.ADRESA);
        // Flat-rate consumers have a share and no meter, so they get no series or index. The
        // others show the meter, and type 2 adds its share of the common one.
        if (k.TIP == 0) {
            w.writeText(v + 5, 3, QStringLiteral("Pausal"));
            w.writeText(v + 5, 4, QStringLiteral("Cota"));
            w.writeNumber(v + 5, 5, k.COTA, money);
        } else {
            w.writeText(v + 5, 3,
                        k.TIP == 1 ? QStringLiteral("Apometru individual")
                                   : QStringLiteral("Apometru comun"));
            w.writeText(v + 5, 4, QStringLiteral("Serie apom."));
            w.writeText(v + 5, 5, k.SERIEC);
            w.writeText(v + 5, 6, QStringLiteral("Index"));
            w.writeNumber(v + 5, 7, double(k.IDX));
            if (k.TIP == 2)
                w.writeText(v + 5, 8, "cota " + QString::number(k.COTA, 'f', 2));
        }
        w.writeText(v + 6, 3, QStringLiteral("Factura restanta"), head);
        w.writeText(v + 6, 4, QStringLiteral("Valoare"), head);
        w.writeText(v + 6, 5, QStringLiteral("Rest de plata"), head);
        w.writeText(v + 6, 6, QStringLiteral("Penalitati"), head);

        const DebtWalk walk = WalkDebts(s, k.stop, k.REST, k.payments, k.invoices, today);
        int row = v + 7;
        // Captures row by reference, so raising row in the loop below moves the next line down.
        const auto line = [&](const DebtLine& l) {
            w.writeText(row, 3, l.text, framed);
            w.writeNumber(row, 4, fromBani(l.value), framedMoney);
            w.writeNumber(row, 5, fromBani(l.unpaid), framedMoney);
            w.writeNumber(row, 6, fromBani(l.penalty), framedMoney);
        };
        line(walk.opening);
        for (const DebtLine& l : walk.open) {
            ++row;
            line(l);
        }
        // The total stands beside the last debt line, or beside the opening line when no invoice
        // is open.
        w.writeText(row, 7, QStringLiteral("Total de plata"), bold);
        w.writeNumber(row, 8, fromBani(walk.totalDue()), boldMoney);
        // The next block starts under the last line written. With two open invoices the first
        // block ends in row 11 and the next rule goes to row 12.
        v = row;
        progress.step();
    }
    w.writeText(v + 1, 1, rule);
    // The workbook has to be on disk before it is opened for the user.
    w.save(file);
    OpenResult(file);
    return file;
}

// Needs no database: it walks the debts of consumers already loaded, and gives each of them a row
// even if nothing is owed.
QList<CollectRow> ComputeDeIncasat(const PenaltySettings& s, const QList<SituationConsumer>& consumers,
                                   const QDate& today)
{
    QList<CollectRow> out;
    out.reserve(consumers.size());
    for (const SituationConsumer& k : consumers) {
        const DebtWalk walk = WalkDebts(s, k.stop, k.REST, k.payments, k.invoices, today);
        CollectRow r;
        r.IDOM = k.IDOM;
        r.NUMEP = k.NUMEP;
        r.ADRESA = k.LOC.isEmpty() ? k.ADRESA : k.LOC + ", " + k.ADRESA;
        // Without an invoice there is no earlier reading to show, so the row gets 0 and the
        // consumer's present index.
        r.IDX0 = k.invoices.isEmpty() ? 0 : k.IDX0;
        r.IDX1 = k.invoices.isEmpty() ? k.IDX : k.IDX1;
        // Debt and penalty are rounded to whole lei separately, so their sum can differ from the
        // rounded sum: 10.40 and 5.40 give 10 and 5, though 15.80 would give 16.
        r.TOTAL = RoundHalfUp(fromBani(walk.owed()));
        r.PENAL = RoundHalfUp(fromBani(walk.penalties));
        out.append(r);
    }
    return out;
}

QString ListaDeIncasat(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                       const QString& locality, const QDate& today)
{
    QList<CollectRow> rows;
    {
        // The inner block ends the progress window before the table is written and the report is
        // filled.
        ProgressGuard progress(QStringLiteral("Calculez..."));
        rows = ComputeDeIncasat(s, LoadSituationConsumers(db, ctx, locality), today);
    }
    // ADRESA holds the locality, a comma with a space and the address, hence 154 = 32 + 2 + 120,
    // the widths those columns have in the other lists.
    billing::ScratchTable table(db, ctx,
                                {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUMEP", 40),
                                 FieldDef::Char("ADRESA", 154), FieldDef::Decimal("IDX0", 10, 0),
                                 FieldDef::Decimal("IDX1", 10, 0), FieldDef::Decimal("TOTAL", 12, 0),
                                 FieldDef::Decimal("PENAL", 12, 0)},
                                QStringLiteral("DIncF"));
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const CollectRow& r : rows)
        records.append({r.IDOM, r.NUMEP, r.ADRESA, r.IDX0, r.IDX1, r.TOTAL, r.PENAL});
    table.append(records);
    // Sorted by name alone, so consumers of different localities are mixed when no locality is
    // chosen.
    store::Query q = db.query("SELECT * FROM " + quoted(table.path()) + " ORDER BY NUMEP");
    ScratchTemplate tpl(ctx, QStringLiteral("DeIncasat"));
    return FillTemplateTags(ctx, tpl.path(),
                            {{QStringLiteral("[Data]"), TitleDate(today)},
                             {QStringLiteral("[Localit]"), allLocalities(locality) ? AnyLocality : locality}},
                            &q);
}

// ---- Summary situation -------------------------------------------------------------------------

QList<SummaryRow> ComputeSummary(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                                 const QString& locality, SummaryOrder order, const QDate& today)
{
    // A consumer may have several unpaid portions; each is turned into bani and added to that
    // consumer's total, which starts from zero.
    QHash<qint64, qint64> penalties;
    for (const UnpaidPortion& p : LoadUnpaidPortions(db, ctx, s, today))
        penalties[p.IDOM] += toBani(p.PENAL);
    ProgressGuard progress(QStringLiteral("Calculez..."));
    const QHash<qint64, qint64> paid = SumsByConsumer(db, "SELECT IDOM, SUM(" + paidSql() + ") FROM " +
                                                              quoted(ctx.chitantePath()) + " GROUP BY IDOM");
    // The earliest invoice date is taken over all invoices, paid or not, and ends up in DATAP.
    const store::Query inv = db.query("SELECT IDOM, SUM(" + BaniSql("TOTAL") + "), MIN(DATAF) FROM " +
                                      quoted(ctx.facturiPath()) + " GROUP BY IDOM");
    QHash<qint64, std::pair<qint64, QDate>> invoiced;
    for (const QVariantList& r : inv.rows())
        invoiced.insert(r.at(0).toLongLong(), {r.at(1).toLongLong(), r.at(2).toDate()});

    QString sql = "SELECT IDOM, NUMEP, CNP, ROL, LOC, ADRESA, TIP, CANAL, SERIEC, IDX, " + BaniSql("REST") +
                  " AS REST FROM " + quoted(ctx.oameniPath());
    QVariantList params;
    if (!allLocalities(locality)) {
        sql += " WHERE LOC = ?";
        params.append(locality);
    }
    // ROL is text, and compared as text "10" would come before "9"; the cast sorts it as a number.
    // NUMEP settles equal values.
    sql += order == SummaryOrder::Rol ? " ORDER BY LOC, CAST(ROL AS INTEGER), NUMEP" : " ORDER BY LOC, NUMEP";
    const store::Query c = db.query(sql, params);
    QList<SummaryRow> out;
    out.reserve(c.recordCount());
    for (const QVariantList& r : c.rows()) {
        SummaryRow row;
        row.IDOM = r.at(0).toLongLong();
        row.NUMEP = r.at(1).toString();
        row.CNP = r.at(2).toString();
        row.ROL = r.at(3).toString();
        row.LOC = r.at(4).toString();
        row.ADRESA = r.at(5).toString();
        const int tip = r.at(6).toInt();
        // Anything other than 1 and 2 is shown as flat rate.
        row.TIPAP = tip == 1   ? QStringLiteral("INDIVIDUAL")
                    : tip == 2 ? QStringLiteral("COMUN")
                               : QStringLiteral("PAUSAL");
        row.CANAL = r.at(7).toString();
        row.SERIEC = r.at(8).toString();
        row.IDX = r.at(9).toLongLong();
        // A consumer who was never invoiced gets zero and an invalid date, which SituatieSumara
        // writes as an empty value.
        const auto f = invoiced.value(row.IDOM, {0, QDate()});
        row.DATAP = f.second;
        // No date limits this sum: all invoices and receipts count. Opening 20.00, invoices 150.00
        // and payments 120.00 leave 50.00; a negative result is an advance. Penalties are not part
        // of it and have their own column.
        row.DATORIE = r.at(10).toLongLong() + f.first - paid.value(row.IDOM, 0);
        row.PENAL = penalties.value(row.IDOM, 0);
        out.append(row);
    }
    return out;
}

QString SituatieSumara(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                       const QString& locality, SummaryOrder order, const QDate& today)
{
    const QList<SummaryRow> rows = ComputeSummary(db, ctx, s, locality, order, today);
    // The records below follow this field order, and both differ from the column order of the
    // query in ComputeSummary.
    billing::ScratchTable table(
        db, ctx,
        {FieldDef::Decimal("IDOM", 10, 0), FieldDef::Char("NUMEP", 40), FieldDef::Char("CNP", 13),
         FieldDef::Char("ROL", 9), FieldDef::Char("LOC", 32), FieldDef::Char("ADRESA", 120),
         FieldDef::Char("TIPAP", 10), FieldDef::Char("CANAL", 2), FieldDef::Date("DATAP"),
         FieldDef::Char("SERIEC", 40), FieldDef::Decimal("IDX", 10, 0), FieldDef::Decimal("DATORIE", 12, 2),
         FieldDef::Decimal("PENAL", 12, 2)},
        QStringLiteral("SumarFt"));
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const SummaryRow& r : rows)
        records.append({r.IDOM, r.NUMEP, r.CNP, r.ROL, r.LOC, r.ADRESA, r.TIPAP, r.CANAL,
                        r.DATAP.isValid() ? QVariant(r.DATAP) : QVariant(), r.SERIEC, r.IDX,
                        fromBani(r.DATORIE), fromBani(r.PENAL)});
    table.append(records);
    // Written in the report's order; read back as written.
    store::Query q = db.query("SELECT * FROM " + quoted(table.path()));
    // Declared last, so the scratch template is the first to go, after the filler has finished
    // with it; the query and then the table follow.
    ScratchTemplate tpl(ctx, QStringLiteral("Sit2"));
    return FillTemplateRows(
        ctx, tpl.path(),
        {{QStringLiteral("[LOCALIT]"),
          allLocalities(locality) ? QStringLiteral("*") : "Localitatea: " + locality},
         {QStringLiteral("[LADATA]"), "SITUATIA CONSUMATORILOR LA DATA DE " + TitleDate(today)}},
        &q);
}

} // namespace vodra::collections
