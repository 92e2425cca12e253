#pragma once

// The informative VAT declaration 394: the declarant's data of section "D394", their checks,
// the period, the sales set (from the sales journal) and the purchases set (from the
// supplier invoices) rounded to whole lei, and the XML document in the tax authority's
// structure for the period.
//
//   D394Data data = LoadD394(ctx);            // the dialog's fields
//   CheckD394(data, today)                   // the first failing check, fields tidied
//   D394Content c = BuildD394(db, ctx, settings, data, today);   // throws D394Error
//   QByteArray xml = D394Xml(c);
//
// Amounts of the sets are whole lei.  Rates are numbers: the structure of the period knows
// a table of them (D394Structure), and an invoice at a rate it does not know stops the run
// before anything is written.

#include "base/Error.h"
#include "common/AppContext.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vodra {

class AppSettings;

namespace store {
class Database;
}

namespace declaration {

class D394Error : public Error
{
public:
    using Error::Error;
};

inline const QString D394Title = QStringLiteral("Declaratia 394");

// The report types of "Tip raportare", in the order of the list.
const QStringList& D394ReportTypes();

// The dialog's fields; the lists are held as their positions.
struct D394Data
{
    int Tip_D394 = 0; // 0 LUNARA .. 3 ANUALA
    int Luna = 0;     // 0 = "01"
    int An = 0;       // 0 the current year, 1 the previous one
    QString CUI, CAEN, Den, Adresa, Telefon;
    QString DenR, Functie_Reprez, AdresaR;
    bool Tip_Intocmit = false; // "Persoana juridica"
    QString Den_Intocmit, Cif_Intocmit, Calitate_Intocmit;

    int month() const { return Luna + 1; }
    int year(const QDate& today) const { return today.year() - An; }
};

D394Data LoadD394(const AppContext& ctx);
void SaveD394(const AppContext& ctx, const D394Data& data);

struct D394Problem
{
    QString field; // the D394Data member the message points at
    QString message;
};
// The checks of "Creaza Declaratia" in their order; each text field is tidied (CleanText)
// just before its check, and the preparer's fiscal code is left as its check leaves it.
std::optional<D394Problem> CheckD394(D394Data& data, const QDate& today);

struct Period
{
    QDate first, last;
};
Period D394Period(const D394Data& data, const QDate& today);

// What a published structure of the declaration knows of VAT rates.
struct D394Structure
{
    QString ns;             // the namespace of the root
    QDate from;             // first period it applies to
    QList<int> rates;       // every rate a `cota` may carry
    QList<int> rezumat2;    // the rates of the rezumat2 rows, in their order
    QList<int> op2;         // the rates with baza/TVA attributes of op2, in their order
    QList<int> deductionAI; // the rates of the tvaDedAI attributes of informatii, in their order
};
// The structures, oldest first, and the one of a period (by its last day).
const QList<D394Structure>& D394Structures();
const D394Structure& D394StructureFor(const Period& period);

struct SalesRow
{
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    QString NUMEP, CNP;
    qint64 BAZA = 0, TVA = 0; // whole lei
};
struct PurchasesRow
{
    QString NUME, CUI;
    int TVAP = 0;
    qint64 NRFACT = 0;
    qint64 BAZA = 0, TVA = 0; // whole lei
};

// base rounded to whole lei, VAT what the rounded base leaves of base + VAT, rounded: both
// from bani, halves away from zero.
void RoundSalesRow(qint64 baseBani, qint64 vatBani, qint64* base, qint64* vat);
// base = S / (1 + rate / 100) in whole lei with S = base + VAT of the row, VAT = S - base.
void RoundPurchasesRow(qint64 baseBani, qint64 vatBani, int rate, qint64* base, qint64* vat);

struct D394Content
{
    D394Data data;
    Period period;
    const D394Structure* structure = nullptr;
    int salesRate = 0;             // the utility's VAT rate, percent
    QList<SalesRow> sales;         // series, number order
    QList<PurchasesRow> purchases; // name, fiscal code, rate order
};

// The two sets of the period.  Throws D394Error listing the invoices (of either set) at a
// rate the period's structure has no place for.
D394Content BuildD394(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      const D394Data& data, const QDate& today);

// The document: UTF-8, indented, no XML declaration.
QByteArray D394Xml(const D394Content& content);

// The run after the dialog: folder question, replacement, sets, "D394.xml" and "Dist.zip" in
// "Decl394ANAF", the closing information and the folder opened.  Returns the target folder,
// empty when the operator stopped it.  Throws D394Error (or a store or template error).
QString WriteD394(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                  const D394Data& data, const QDate& today);
// The same into the folder given, without questions: an existing "Decl394ANAF" is replaced.
QString WriteD394Into(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      const D394Data& data, const QDate& today, const QString& parentFolder);

} // namespace declaration
} // namespace vodra
