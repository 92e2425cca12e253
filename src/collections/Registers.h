#pragma once

// The registers of a period: the lists of collections, the sales journal with its VAT, the
// register of water invoiced, and the synthetic and the analytic balance.  Periods include
// both end dates.  The compute functions give figures in whole bani; the report functions
// fill the templates and return the path of the workbook shown.

#include "common/AppContext.h"

#include <QDate>
#include <QList>
#include <QString>

namespace vodra {

class AppSettings;

namespace store {
class Database;
}

namespace collections {

// ---- Lists of collections -----------------------------------------------------------------

enum class CollectionKind
{
    Receipts = 1,  // "Cu chitanta": receipts of kind "C" and the cash-register collections
    Transfers = 2, // "Prin virament (OP, Card bancar)": the other receipts, never the cash register
    All = 3,       // "Cumulate"
};
struct CollectionRow
{
    QDate DATAC;
    QString SERIEC;
    qint64 NRC = 0;
    QString NUMEP, TIPPF, ADRESA;
    qint64 SUMA = 0, PENAL = 0, RESTANTA = 0, ALTEINC = 0; // bani
};
// Ordered by DATAC, SERIEC, NRC.
QList<CollectionRow> ComputeCollections(store::Database& db, const AppContext& ctx, CollectionKind kind,
                                        const QDate& from, const QDate& to);
QString ListaIncasari(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      CollectionKind kind, const QDate& from, const QDate& to);

// ---- Sales journal --------------------------------------------------------------------------

struct JournalRow
{
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    QString NUMEP, CNP;
    qint64 TOTAL = 0, BAZA = 0, TVA = 0; // bani
};
// One row per invoice of the period, ordered by SERIEF, NRF; the VAT of each from the lines
// of the invoice as the printed and the electronic invoice carry them.
QList<JournalRow> ComputeSalesJournal(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                      const QDate& from, const QDate& to);
// The journal table ("LFact<n>.dbf": SERIEF, NRF, DATAF, NUMEP, CNP, TOTAL, BAZA, TVA) built
// without showing anything; the caller reads and deletes it.
QString SalesJournalTable(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                          const QDate& from, const QDate& to);
QString JurnalVanzari(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      const QDate& from, const QDate& to);

// ---- Water register -------------------------------------------------------------------------

struct WaterRow
{
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    double NRLUNI = 0;
    QString NUMEP, CNP, CANAL;
    double CONSUMA = 0, PIERDERE = 0;
    qint64 PRET = 0; // the water value PRETUA x (CONSUMA + PIERDERE), bani
};
// Invoices of the period of the locality's consumers (all for an empty locality or
// "* indiferent *"), ordered by DATAF, NRF.
QList<WaterRow> ComputeWaterRegister(store::Database& db, const AppContext& ctx, const QDate& from,
                                     const QDate& to, const QString& locality);
QString BorderouApa(store::Database& db, const AppContext& ctx, const QDate& from, const QDate& to,
                    const QString& locality);

// ---- Synthetic and analytic balance ---------------------------------------------------------

struct SyntheticBalance
{
    qint64 SOLD0 = 0; // carried in
    qint64 TFACT = 0; // invoiced in the period
    qint64 TCHIT = 0; // collected (SUMA + RESTANTA)
    qint64 PENI = 0;  // penalties collected
    qint64 TALTE = 0; // other collections of the cash register
    qint64 closing() const { return SOLD0 + TFACT - TCHIT; }
};
SyntheticBalance ComputeSyntheticBalance(store::Database& db, const AppContext& ctx, const QDate& from,
                                         const QDate& to);
QString BalantaSintetica(store::Database& db, const AppContext& ctx, const QDate& from, const QDate& to);

struct AnalyticRow
{
    qint64 IDOM = 0;
    QString NUMEP, CNP;
    qint64 SOLDI = 0, FACT1 = 0, CHIT1 = 0; // bani
};
// One row per consumer, ordered by NUMEP.
QList<AnalyticRow> ComputeAnalyticBalance(store::Database& db, const AppContext& ctx, const QDate& from,
                                          const QDate& to);
QString BalantaAnalitica(store::Database& db, const AppContext& ctx, const QDate& from, const QDate& to);

} // namespace collections
} // namespace vodra
