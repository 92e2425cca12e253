// The sales journal: one row per invoice of a period with its base and VAT.  The VAT of an
// invoice is the VAT of the very lines the spreadsheet invoice and the electronic invoice
// carry (BuildInvoiceLines), every sewage mode included, so journal, invoice, e-invoice and
// the VAT declaration agree to the ban.

#include "admin/AppSettings.h"
#include "billing/InvoiceLines.h"
#include "billing/ScratchTable.h"
#include "collections/Penalties.h"
#include "collections/Registers.h"
#include "collections/ReportSupport.h"
#include "common/LineAmounts.h"
#include "common/Ui.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <algorithm>

namespace vodra::collections {

using store::FieldDef;
using store::quoted;

namespace {

// Records are appended by position, so this order must match the one SalesJournalTable writes.
QList<FieldDef> journalFields()
{
    return {FieldDef::Char("SERIEF", 24),     FieldDef::Decimal("NRF", 12, 0),
            FieldDef::Date("DATAF"),          FieldDef::Char("NUMEP", 40),
            FieldDef::Char("CNP", 13),        FieldDef::Decimal("TOTAL", 10, 2),
            FieldDef::Decimal("BAZA", 10, 2), FieldDef::Decimal("TVA", 10, 2)};
}

} // namespace

// Takes TOTAL from the stored invoice and TVA from its rebuilt lines, and leaves BAZA as the
// difference, so the two parts add up to the total: 109.00 with 9.00 of VAT gives 10900 - 900 =
// 10000 bani.
QList<JournalRow> ComputeSalesJournal(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                      const QDate& from, const QDate& to)
{
    ProgressGuard progress(QStringLiteral("Calculez..."));
    QList<billing::InvoiceRecord> invoices = billing::ReadInvoices(db, ctx, from, to);
    // Invoices with the same series and number keep the order in which they were read.
    std::stable_sort(invoices.begin(), invoices.end(),
                     [](const billing::InvoiceRecord& a, const billing::InvoiceRecord& b) {
                         if (a.SERIEF != b.SERIEF)
                             return a.SERIEF < b.SERIEF;
                         return a.NRF < b.NRF;
                     });
    // The loop steps once per 50 invoices, and the added one keeps the range above zero for a
    // short period: 120 invoices give a range of 3 and 2 steps.
    Ui::instance().setProgressRange(int(invoices.size() / 50) + 1);
    const billing::LineSettings lineSettings = billing::LineSettings::from(settings);
    // With CUTVA off the rate is zero whatever percentage is set; the lines are then not built at
    // all and BAZA equals TOTAL.
    const qint64 rate = settings.CUTVA ? VatRateFromPercent(settings.VatRate()) : 0;
    QList<JournalRow> out;
    out.reserve(invoices.size());
    int n = 0;
    for (const billing::InvoiceRecord& inv : invoices) {
        JournalRow row;
        row.SERIEF = inv.SERIEF;
        row.NRF = inv.NRF;
        row.DATAF = inv.DATAF;
        row.NUMEP = inv.NUMEP;
        row.CNP = inv.CNP;
        row.TOTAL = toBani(inv.TOTAL);
        row.TVA =
            rate == 0
                ? 0
                : billing::BuildInvoiceLines(inv, lineSettings, billing::LineForm::Spreadsheet, rate).vat;
        row.BAZA = row.TOTAL - row.TVA;
        out.append(row);
        if (++n % 50 == 0)
            progress.step();
    }
    return out;
}

QString SalesJournalTable(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                          const QDate& from, const QDate& to)
{
    const QList<JournalRow> rows = ComputeSalesJournal(db, ctx, settings, from, to);
    billing::ScratchTable table(db, ctx, journalFields(), QStringLiteral("LFact"));
    QList<QVariantList> records;
    records.reserve(rows.size());
    for (const JournalRow& r : rows)
        records.append(
            {r.SERIEF, r.NRF, r.DATAF, r.NUMEP, r.CNP, fromBani(r.TOTAL), fromBani(r.BAZA), fromBani(r.TVA)});
    table.append(records);
    // Without this the table would go when the local object does, and the caller would get a path
    // to nothing.
    table.keep();
    return table.path();
}

QString JurnalVanzari(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      const QDate& from, const QDate& to)
{
    const QString path = SalesJournalTable(db, ctx, settings, from, to);
    // The table is the caller's only when it is built for the declaration.
    ScratchTableGuard remove(db, path);
    // Declared after the guard, so the query is destroyed before the table file is removed. It
    // names no order and relies on the rows being read as they were appended, already sorted.
    store::Query q = db.query("SELECT * FROM " + quoted(path));
    // The template shows the percentage as set, or 0 when CUTVA is off.
    const QString rate = settings.CUTVA ? QString::number(settings.VatRate()) : QStringLiteral("0");
    return FillTemplateRows(
        ctx, ctx.dataPath(QStringLiteral("JurnalV.xls")),
        {{QStringLiteral("#PERIOADA"), "in perioada " + TitleDate(from) + " - " + TitleDate(to)},
         {QStringLiteral("[TVA]"), rate}},
        &q);
}

} // namespace vodra::collections
