/*
 * Moves supplier invoices between the dialog's text, memory and the table. Amounts are whole bani
 * in memory and lei in the table, converted on each read and write of a row. Typed text becomes an
 * invoice in CheckSupplierForm, which then goes to the insert or the update, while FormOf turns a
 * stored invoice back into text. The insert and the update share one list of values, so their
 * column order has to agree.
 */
#include "suppliers/SupplierInvoices.h"

#include "base/Decimal.h"
#include "billing/InvoiceLines.h"
#include "common/Helpers.h"
#include "common/LineAmounts.h"
#include "common/Lists.h"
#include "common/Settings.h"
#include "store/Database.h"
#include "store/SqlText.h"

namespace vodra::suppliers {

namespace {

QString table(const AppContext& ctx)
{
    return store::quoted(ctx.tablePath("Furniz"));
}

// Rounding to the nearest ban absorbs the binary error of a double: 19.99 lei, held as slightly
// more or less, still gives 1999.
qint64 bani(double lei)
{
    return Decimal::scaledFromDouble(lei, 2, Decimal::Rounding::HalfAwayFromZero);
}

QVariant lei(qint64 bani)
{
    return Decimal::fromScaled(bani, 2).toDouble();
}

// The order here must match the column lists of both the INSERT (after IDFF) and the UPDATE,
// because the values are bound by position. The rate goes in as a plain percent, the three amounts
// as lei.
QVariantList columnValues(const SupplierInvoice& f)
{
    return {f.SERIEF,    f.NRF,  f.DATAF,    f.NUME,       f.CUI, f.ADRESA,
            lei(f.BAZA), f.TVAP, lei(f.TVA), lei(f.TOTAL), f.OBS};
}

} // namespace

const QStringList& SupplierVatRates()
{
    static const QStringList rates = {"0", "5", "9", "11", "19", "21"};
    return rates;
}

BaseAndVat SplitSupplierTotal(qint64 totalBani, int rate)
{
    // At -100 the divisor below would be zero, and under it negative.
    if (rate <= -100)
        return {totalBani, 0};
    // The product is widened first so that a large total cannot overflow. 10000 bani at 19% give
    // 1000000 / 119 = 8403.36, so base 8403 and VAT 1597. Taking the VAT as the remainder keeps
    // base + VAT equal to the total, which CheckSupplierForm demands.
    const qint64 base = DivideRounded(Wide(totalBani) * 100, 100 + rate);
    return {base, totalBani - base};
}

QList<SupplierInvoice> ListSupplierInvoices(store::Database& db, const AppContext& ctx, const QDate& from,
                                            const QDate& to)
{
    store::Query q =
        db.query("SELECT IDFF, SERIEF, NRF, DATAF, NUME, CUI, ADRESA, BAZA, TVAP, TVA, TOTAL, OBS FROM " +
                     table(ctx) + " WHERE DATAF >= ? AND DATAF <= ? ORDER BY DATAF, NUME, IDFF",
                 {from, to});
    QList<SupplierInvoice> out;
    out.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        SupplierInvoice f;
        f.IDFF = q.integer("IDFF");
        f.SERIEF = q.text("SERIEF");
        f.NRF = q.integer("NRF");
        f.DATAF = q.date("DATAF");
        f.NUME = q.text("NUME");
        f.CUI = q.text("CUI");
        f.ADRESA = q.text("ADRESA");
        f.BAZA = bani(q.decimal("BAZA"));
        f.TVAP = int(q.integer("TVAP"));
        f.TVA = bani(q.decimal("TVA"));
        f.TOTAL = bani(q.decimal("TOTAL"));
        f.OBS = q.text("OBS");
        out.append(f);
    }
    return out;
}

QStringList SupplierNames(store::Database& db, const AppContext& ctx)
{
    return DistinctValues(db, ctx.tablePath("Furniz"), QString(), "NUME");
}

std::optional<KnownSupplier> FindKnownSupplier(store::Database& db, const AppContext& ctx,
                                               const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    // The highest IDFF counts as the latest entry, whatever the invoice dates are.
    store::Query q = db.query(
        "SELECT CUI, ADRESA, TVAP FROM " + table(ctx) + " WHERE NUME = ? ORDER BY IDFF DESC LIMIT 1", {name});
    if (q.isEmpty())
        return std::nullopt;
    return KnownSupplier{q.text("CUI"), q.text("ADRESA"), int(q.integer("TVAP"))};
}

std::optional<qint64> ParseAmount(const QString& text)
{
    const std::optional<Decimal> d = Decimal::parse(text);
    // A third decimal is refused, not rounded away, so the stored amount is what was typed.
    if (!d || d->decimals() > 2)
        return std::nullopt;
    const qint64 b = d->scaled(2, Decimal::Rounding::HalfAwayFromZero);
    // The largest amount accepted is 99999999.99 lei, 9999999999 bani, with either sign.
    if (b >= 10000000000LL || b <= -10000000000LL) // 8 integer digits
        return std::nullopt;
    return b;
}

std::optional<SupplierProblem> CheckSupplierForm(SupplierForm& form, SupplierInvoice* out)
{
    form.SERIEF = CleanText(form.SERIEF).left(24);
    form.NUME = CleanText(form.NUME).left(60);
    form.OBS = CleanText(form.OBS).left(120);
    // Text that is not a number, the empty one included, gives 0, and leading zeros go: "007"
    // becomes 7.
    const qint64 number = form.NRF.trimmed().toLongLong();
    form.NRF = QString::number(number);
    if (!CheckFiscalCode(form.CUI))
        return SupplierProblem{"CUI", "C.U.I. incorect!"};
    form.ADRESA = CleanText(form.ADRESA).left(100);
    const std::optional<qint64> total = ParseAmount(form.TOTAL);
    // Only zero is refused, so a negative total, as on a credit invoice, passes.
    if (!total || *total == 0)
        return SupplierProblem{"TOTAL", "Lipseste valoarea!"};
    const std::optional<qint64> base = ParseAmount(form.BAZA);
    const std::optional<qint64> vat = ParseAmount(form.TVA);
    // Base and VAT may have been typed by hand, so the sum is compared exactly in bani: 10000 +
    // 2100 passes for a total of 12100, 10000 + 2099 does not.
    if (!base || !vat || *base + *vat != *total)
        return SupplierProblem{"TOTAL", "Total incorect!"};
    form.BAZA = billing::FormatBani(*base);
    form.TVA = billing::FormatBani(*vat);
    // Reached only when every check has passed, so a failure leaves *out untouched. A null out
    // just runs the checks.
    if (out) {
        out->SERIEF = form.SERIEF;
        out->NRF = number;
        out->DATAF = form.DATAF;
        out->NUME = form.NUME;
        out->CUI = form.CUI.trimmed().left(16); // as typed, an "RO" prefix included
        out->ADRESA = form.ADRESA;
        out->TOTAL = *total;
        out->TVAP = form.TVAP.trimmed().toInt();
        out->BAZA = *base;
        out->TVA = *vat;
        out->OBS = form.OBS;
    }
    return std::nullopt;
}

SupplierForm FormOf(const SupplierInvoice& f)
{
    SupplierForm form;
    form.SERIEF = f.SERIEF;
    form.NRF = QString::number(f.NRF);
    form.DATAF = f.DATAF;
    form.NUME = f.NUME;
    form.CUI = f.CUI;
    form.ADRESA = f.ADRESA;
    form.TOTAL = billing::FormatBani(f.TOTAL);
    form.TVAP = QString::number(f.TVAP);
    form.BAZA = billing::FormatBani(f.BAZA);
    form.TVA = billing::FormatBani(f.TVA);
    form.OBS = f.OBS;
    return form;
}

qint64 InsertSupplierInvoice(store::Database& db, const AppContext& ctx, const SupplierInvoice& invoice)
{
    // The id is taken before the row is written, as it is both the first bound value and the
    // result.
    const qint64 id = TakeCounter(ctx, "IDFF").toLongLong();
    db.exec("INSERT INTO " + table(ctx) +
                " (IDFF, SERIEF, NRF, DATAF, NUME, CUI, ADRESA, BAZA, TVAP, TVA, TOTAL, OBS) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            QVariantList{id} + columnValues(invoice));
    return id;
}

void UpdateSupplierInvoice(store::Database& db, const AppContext& ctx, const SupplierInvoice& invoice)
{
    // The id is bound last, for the WHERE. The caller must have set it, since CheckSupplierForm
    // does not fill IDFF.
    db.exec("UPDATE " + table(ctx) +
                " SET SERIEF = ?, NRF = ?, DATAF = ?, NUME = ?, CUI = ?, ADRESA = ?, BAZA = ?, TVAP = ?, TVA "
                "= ?, "
                "TOTAL = ?, OBS = ? WHERE IDFF = ?",
            columnValues(invoice) + QVariantList{invoice.IDFF});
}

void DeleteSupplierInvoice(store::Database& db, const AppContext& ctx, qint64 IDFF)
{
    db.exec("DELETE FROM " + table(ctx) + " WHERE IDFF = ?", {IDFF});
}

} // namespace vodra::suppliers
