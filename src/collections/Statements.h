#pragma once

// What consumers owe at a date: the financial statement of one consumer, the balance lists,
// the unpaid invoices with penalties, the detailed and the summary situation and the amounts
// to collect.  Each report is computed when asked from Oameni, Facturi, Chitante and the
// settings, written to the temp folder's scratch tables where the filler reads rows, and
// delivered as a workbook shown with the desktop's "open" action.  The compute functions
// give the figures in whole bani; the report functions return the path of the workbook.
// Payments settle the oldest debt first; penalties are those of Penalties.h.

#include "collections/Penalties.h"
#include "common/AppContext.h"
#include "common/Period.h" // AnyLocality, "* indiferent *"

#include <QDate>
#include <QList>
#include <QString>

namespace vodra {

namespace store {
class Database;
}

namespace collections {

// ---- Financial statement of one consumer ----------------------------------------------------

struct StatementInvoice
{
    QDate DATAF;
    QString SERIEF;
    qint64 NRF = 0;
    double TOTAL = 0;
};
struct StatementReceipt
{
    QDate DATAC;
    QString TIP; // "C", "O", "B"
    QString SERIEC;
    qint64 NRC = 0;
    double SUMA = 0;
    double RESTANTA = 0;
};
struct StatementInput
{
    QString NUMEP;
    QString ADRESA;
    double REST = 0;
    QList<StatementInvoice> invoices;
    QList<StatementReceipt> receipts;
};
struct StatementRow
{
    QDate DATAX;
    QString DOCJUS;
    qint64 DEBIT = 0;  // paid
    qint64 CREDIT = 0; // owed
    qint64 SOLD = 0;   // running balance
};

// The entries by date (equal dates: opening balance, invoices, receipts), each with the
// running balance; the last one's is the consumer's balance.
QList<StatementRow> ComputeStatement(const StatementInput& in);
// A consumer's statement inputs read from the tables (false when there is no such consumer).
bool LoadStatementInput(store::Database& db, const AppContext& ctx, qint64 IDOM, StatementInput* in);
// "Situatie financiara": the statement table "SitFin<n>.dbf" stays in the temp folder.
QString SituatieFinanciara(store::Database& db, const AppContext& ctx, const StatementInput& in,
                           const QDate& today);

// ---- Balance lists ----------------------------------------------------------------------------

enum class BalanceListMode
{
    All = 1,      // "Lista Solduri (Restante si Avansuri)"
    Debtors = 2,  // "Lista Restante - Beneficiar"
    Advances = 3, // "Lista Avansuri"
};
struct BalanceListRow
{
    qint64 IDOM = 0;
    QString LOC, ROL, ADRESA, NUMEP;
    qint64 REST = 0, FR = 0, FC = 0, TC = 0, SOLD = 0; // bani
};
// Ordered by LOC, then NUMEP.  Invoices dated up to the grace before D are overdue (FR),
// later ones up to D current (FC); the grace is ZIPEN with penalties on, else 31 days.
QList<BalanceListRow> ComputeBalanceList(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                                         const QDate& D, BalanceListMode mode);
QString ListaSolduri(store::Database& db, const AppContext& ctx, const PenaltySettings& s, const QDate& D,
                     BalanceListMode mode);

// ---- Unpaid invoices with penalties -----------------------------------------------------------

QString ListaFacturiNeincasate(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                               const QDate& D);

// ---- Detailed situation and amounts to collect ------------------------------------------------

// One consumer's debt walked the way a clerk reads it: the payments first cover the opening
// balance, then the invoices oldest first.
struct DebtLine
{
    QString text;       // "SERIEF nr.NRF / dd.MM.yyyy", or "L.R. / date" for the opening balance
    QDate date;         // the date the penalty runs from
    qint64 value = 0;   // "Valoare"
    qint64 unpaid = 0;  // "Rest de plata"
    qint64 penalty = 0; // "Penalitati"
};
struct DebtWalk
{
    DebtLine opening;     // always present
    QList<DebtLine> open; // the invoices not wholly paid, oldest first
    qint64 restOpening = 0;
    qint64 payments = 0; // what is left of the payments; negative once invoices stay unpaid
    qint64 penalties = 0;
    qint64 totalDue() const { return restOpening - payments + penalties; }
    qint64 owed() const { return restOpening - payments; } // the balance
};
struct WalkInvoice
{
    QDate DATAF;
    QString SERIEF;
    qint64 NRF = 0;
    qint64 TOTAL = 0; // bani
};
DebtWalk WalkDebts(const PenaltySettings& s, const PenaltyStop& stop, qint64 REST, qint64 payments,
                   const QList<WalkInvoice>& invoices, const QDate& today);

struct SituationConsumer
{
    qint64 IDOM = 0;
    QString NUMEP, ROL, CNP, LOC, ADRESA, SERIEC, CANAL;
    int TIP = 0;
    qint64 IDX = 0;
    double COTA = 0;
    PenaltyStop stop;
    qint64 REST = 0;
    qint64 payments = 0;
    QList<WalkInvoice> invoices; // oldest first
    qint64 IDX0 = 0, IDX1 = 0;   // of the newest invoice
};
// The consumers of the locality (all for AnyLocality), ordered by LOC, NUMEP, each with its
// invoices and the sum of its payments.
QList<SituationConsumer> LoadSituationConsumers(store::Database& db, const AppContext& ctx,
                                                const QString& locality);

// "Situatie Detaliata", written cell by cell as the numbered report of the program folder.
QString SituatieDetaliata(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                          double sewagePrice, const QString& locality, const QDate& today);

struct CollectRow
{
    qint64 IDOM = 0;
    QString NUMEP;
    QString ADRESA; // locality, a comma and the street address
    qint64 IDX0 = 0, IDX1 = 0;
    qint64 TOTAL = 0; // whole lei, what is still owed (negative: an advance)
    qint64 PENAL = 0; // whole lei
};
QList<CollectRow> ComputeDeIncasat(const PenaltySettings& s, const QList<SituationConsumer>& consumers,
                                   const QDate& today);
// "Lista De incasat": rows ordered by NUMEP.
QString ListaDeIncasat(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                       const QString& locality, const QDate& today);

// ---- Summary situation -------------------------------------------------------------------------

enum class SummaryOrder
{
    Name, // "NUME"
    Rol,  // "ROL", as a number
};
struct SummaryRow
{
    qint64 IDOM = 0;
    QString NUMEP, CNP, ROL, LOC, ADRESA, TIPAP, CANAL, SERIEC;
    QDate DATAP;
    qint64 IDX = 0;
    qint64 DATORIE = 0; // the balance, bani
    qint64 PENAL = 0;   // penalties of the unpaid portions as of today, bani
};
QList<SummaryRow> ComputeSummary(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                                 const QString& locality, SummaryOrder order, const QDate& today);
QString SituatieSumara(store::Database& db, const AppContext& ctx, const PenaltySettings& s,
                       const QString& locality, SummaryOrder order, const QDate& today);

} // namespace collections
} // namespace vodra
