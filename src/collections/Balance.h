#pragma once

// What a consumer owes.  Balance = REST (opening balance) + the invoices' TOTAL - the
// receipts' SUMA + RESTANTA; positive is debt, negative an advance.  Payments settle the
// oldest debt first, so what is still owed sits on the newest invoices, and whatever is left
// after the oldest invoice is older than all of them.  The pure functions take their inputs
// explicitly; the loaders below read them from the tables.

#include "collections/Penalties.h"
#include "common/AppContext.h"
#include "store/DbfTable.h"

#include <QDate>
#include <QList>
#include <QString>

namespace vodra {

namespace store {
class Database;
}

namespace collections {

// One invoice of a consumer as the balance sees it.
struct LedgerInvoice
{
    QDate DATAF;
    double TOTAL = 0;
};

// The five figures of the records window and what they were computed from.
struct BalanceFigures
{
    double soldInitial = 0;   // "Sold initial": REST
    double totalFacturat = 0; // "Total facturat"
    double penalitati = 0;    // "Penalitati"
    double totalIncasat = 0;  // "Total incasat": SUMA + RESTANTA of the receipts
    double restDePlata = 0;   // "Rest de plata": balance + penalties
    double balance = 0;       // REST + invoiced - collected
    PenaltyDetails details;   // the penalty detail list of this computation (order: PenaltyDetails)
};

// The balance and penalties of one consumer as of `reference`.  `invoices` are the
// consumer's invoices in date order, oldest first (equal dates in the order given);
// `collected` is the sum of SUMA + RESTANTA of its receipts.  Every invoice is walked while
// debt remains, credit invoices (TOTAL 0 or below) included.  The debt older than every
// invoice falls due the day before the oldest invoice (before `today` without invoices).
// Figures are exact to the ban: balance = REST + invoiced - collected, and the penalties are
// the sum of the detail list's penalties.
BalanceFigures ComputeBalance(const PenaltySettings& s, const PenaltyStop& stop, double REST,
                              const QList<LedgerInvoice>& invoices, double collected, const QDate& reference,
                              const QDate& today);

// The penalty on an outstanding amount of a consumer (the penalties printed with an
// invoice): the amount is laid on the newest invoices first, as of today or of the stop
// date when penalties stop earlier.  `invoices` oldest first, as for ComputeBalance.
double OutstandingPenalty(const PenaltySettings& s, const PenaltyStop& stop, double amount,
                          const QList<LedgerInvoice>& invoices, const QDate& today);

// Inputs of the unpaid portions of all consumers.
struct DebtorInfo
{
    qint64 IDOM = 0;
    double REST = 0;
    QString ADRESA;
    QString NUMEP;
    PenaltyStop stop;
};
struct DatedInvoice
{
    qint64 IDOM = 0;
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    double TOTAL = 0;
};
struct DatedPayment
{
    qint64 IDOM = 0;
    QDate DATAC;
    double amount = 0; // SUMA + RESTANTA
};

// One unpaid portion of an invoice, or of an opening balance (SERIEF "L.R.", NRF 0).
struct UnpaidPortion
{
    qint64 IDOM = 0;
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    double TOTAL = 0; // the part still unpaid
    double PENAL = 0; // its penalty as of the date asked
    QString ADRESA;
    QString NUMEP;
    bool operator==(const UnpaidPortion&) const = default;
};

// The unpaid portions as of `asOf`: invoices dated on or before it and positive opening
// balances are the debts, the receipts dated on or before it pay each consumer's debts
// oldest first.  Opening balances are dated one calendar month before the oldest invoice of
// all consumers (before `today` when there is none).  Ordered by IDOM, then date.
QList<UnpaidPortion> ComputeUnpaidPortions(const PenaltySettings& s, const QList<DebtorInfo>& consumers,
                                           const QList<DatedInvoice>& invoices,
                                           const QList<DatedPayment>& payments, const QDate& asOf,
                                           const QDate& today);

// ---- Loaders over the tables -------------------------------------------------------------

// The penalty settings in force (AppSettings::instance()).
PenaltySettings PenaltySettingsInForce();

// A consumer's opening balance, stop, invoices (by DATAF) and collected amount.  With a
// valid asOf only invoices and receipts dated on or before it count.
struct ConsumerLedger
{
    bool found = false; // the consumer row exists
    double REST = 0;
    PenaltyStop stop;
    QList<LedgerInvoice> invoices;
    double collected = 0;
};
ConsumerLedger LoadConsumerLedger(store::Database& db, const AppContext& ctx, qint64 IDOM,
                                  const QDate& asOf = QDate());

// OutstandingPenalty over the consumer's invoices in Facturi.
double OutstandingPenalty(store::Database& db, const AppContext& ctx, const PenaltySettings& s, qint64 IDOM,
                          const PenaltyStop& stop, double amount, const QDate& today);

// Columns of the unpaid-invoices table.
QList<store::FieldDef> UnpaidInvoicesFields();

// The unpaid portions as of `asOf` of every consumer, read from the tables (ComputeUnpaidPortions).
// Shows the progress window with "Calculez..." meanwhile.
QList<UnpaidPortion> LoadUnpaidPortions(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                                        const QDate& asOf);

// Writes the unpaid portions as of `asOf` into a new numbered scratch table of the temp
// folder ("Neinc" + n + ".dbf") with the columns IDOM, SERIEF, NRF, DATAF, TOTAL, PENAL,
// ADRESA, NUMEP, and returns its path; the caller deletes it after use.  Shows the progress
// window with "Calculez..." meanwhile.  Returns "" when no scratch name is free.
QString UnpaidInvoicesTable(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                            const QDate& asOf);

} // namespace collections
} // namespace vodra
