#pragma once

// The register of the invoices the utility receives from its suppliers, table Furniz: the
// list of a period, the base and VAT split of a total, the details of a known supplier, the
// saving checks of the edit dialog and the rows written.  Amounts are whole bani.

#include "common/AppContext.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vodra {

namespace store {
class Database;
}

namespace suppliers {

struct SupplierInvoice
{
    qint64 IDFF = 0;
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    QString NUME, CUI, ADRESA;
    qint64 BAZA = 0; // bani
    int TVAP = 0;    // percent
    qint64 TVA = 0;  // bani
    qint64 TOTAL = 0;
    QString OBS;

    bool operator==(const SupplierInvoice&) const = default;
};

// The rates of the dialog's list, and the one a new invoice starts with: the rates in force
// and the older ones, still met on invoices received before the change.
const QStringList& SupplierVatRates();
inline const QString DefaultSupplierRate = QStringLiteral("21");

struct BaseAndVat
{
    qint64 base = 0; // bani
    qint64 vat = 0;  // bani, total - base
    bool operator==(const BaseAndVat&) const = default;
};
// base = total / (1 + rate / 100) to the ban, halves away from zero so that a credit invoice
// is its invoice with the sign changed; VAT = total - base.  A rate of -100 or below: no base
// can be computed, the whole total is the base.
BaseAndVat SplitSupplierTotal(qint64 totalBani, int rate);

// The rows of Furniz dated from `from` to `to` inclusive, ordered by DATAF, NUME (IDFF last,
// so equal rows keep the order they were entered in).
QList<SupplierInvoice> ListSupplierInvoices(store::Database& db, const AppContext& ctx, const QDate& from,
                                            const QDate& to);
// The distinct supplier names, alphabetical.
QStringList SupplierNames(store::Database& db, const AppContext& ctx);

struct KnownSupplier
{
    QString CUI, ADRESA;
    int TVAP = 0;
};
// The stored details of the supplier named exactly `name` (the most recently entered invoice
// of that name); nothing for a new name.
std::optional<KnownSupplier> FindKnownSupplier(store::Database& db, const AppContext& ctx,
                                               const QString& name);

// The dialog's fields as typed.
struct SupplierForm
{
    QString SERIEF, NRF, NUME, CUI, ADRESA, TOTAL, TVAP, BAZA, TVA, OBS;
    QDate DATAF;
};
struct SupplierProblem
{
    QString field; // the SupplierForm member, e.g. "CUI"
    QString message;
};
// The saving checks in their order; tidies the form as it goes (texts cleaned, the number
// and the amounts rewritten as their values) and stops at the first failure, leaving the
// fields tidied so far as they are.  On success *out holds the invoice (without IDFF).
std::optional<SupplierProblem> CheckSupplierForm(SupplierForm& form, SupplierInvoice* out);
// The form of a stored invoice, as the dialog shows it for a modification.
SupplierForm FormOf(const SupplierInvoice& invoice);

// Writes one new row with IDFF from its counter; returns IDFF.
qint64 InsertSupplierInvoice(store::Database& db, const AppContext& ctx, const SupplierInvoice& invoice);
// Every column but IDFF of the row invoice.IDFF.
void UpdateSupplierInvoice(store::Database& db, const AppContext& ctx, const SupplierInvoice& invoice);
void DeleteSupplierInvoice(store::Database& db, const AppContext& ctx, qint64 IDFF);

// Decimal text with at most 2 decimals and up to 8 integer digits as bani; nothing otherwise.
std::optional<qint64> ParseAmount(const QString& text);

} // namespace suppliers
} // namespace vodra
