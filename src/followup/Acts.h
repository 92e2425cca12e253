#pragma once

// Follow-up acts against a consumer's debt: payment notices and summons, kept in the table
// Urmarire.  An act freezes the amounts owed on the day it is issued and the payment
// deadline; later payments or invoices never change an act already issued.

#include "collections/Balance.h"
#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "consumers/ConsumerRecord.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace vodra {

namespace store {
class Database;
}
class TRTFReplace;

namespace followup {

// The two act types in the order of the act dialog's list.  The type text is stored as it
// is; every rule compares with the notice's text, anything else counts as a summons.
QString NoticeType();  // "Instiintare de plata"
QString SummonsType(); // "Somatie/Titlu executoriu"
QStringList ActTypes();
bool IsNotice(const QString& TIPACT);
// The template of the data folder an act of this type prints with.
QString TemplateFileOf(const QString& TIPACT);

// What the records window shows for its selected consumer at the moment an act is added.
struct DebtSnapshot
{
    consumers::ConsumerRow consumer;            // the consumer selected
    QString NUMEP;                              // the follow-up window's consumer name line
    double total = 0;                           // "Rest de plata": balance plus penalties
    double penalties = 0;                       // "Penalitati"
    QList<collections::LedgerInvoice> invoices; // the consumer's invoices by DATAF, oldest first
};

// The amounts an act freezes, in bani, and its deadline text ("dd.MM.yyyy" or "-").
struct FrozenDebt
{
    qint64 REST = 0;
    qint64 DEBIT = 0;
    qint64 PENAL = 0;
    qint64 TOTAL = 0;
    QString TERMEN = QStringLiteral("-");
    // The invoice at which the deadline walk stopped (invalid without invoices): the oldest
    // invoice that still carries part of the debt, or the oldest of all when the debt is
    // older than every invoice.
    QDate oldestUnpaid;
    bool operator==(const FrozenDebt&) const = default;
};

// The amounts as of issue: TOTAL and PENAL as the records window shows them, DEBIT the
// latest invoice's TOTAL (0 without invoices), REST what remains.  The deadline: the debt
// without penalties is laid on the invoices from the latest back; the invoice that absorbs
// its last part falls due ZIPEN days after its date; a debt older than every invoice gets
// the oldest invoice's due date; without invoices there is no deadline ("-").
FrozenDebt FreezeDebt(double total, double penalties, const QList<collections::LedgerInvoice>& invoices,
                      int ZIPEN);
inline FrozenDebt FreezeDebt(const DebtSnapshot& s, int ZIPEN)
{
    return FreezeDebt(s.total, s.penalties, s.invoices, ZIPEN);
}

// The value the type's number counter takes after an act numbered `number` is saved: the
// whole part of number + 1 when the text reads as a non-zero number, else "0".
QString NextActNumber(const QString& number);

// Amounts as the windows and documents show them: "0.00".
QString MoneyText(qint64 bani);

// One row of Urmarire.
struct ActRow
{
    qint64 IDURM = 0;
    qint64 IDOM = 0;
    QString TIPACT;
    QString UNR;
    QDate UDATA;
    QString SERIEC;
    QString NUMEP;
    QString LOC;
    QString ADRESA;
    QString ROL;
    QString CNP;
    QString CONNR;
    QDate CONDATA;
    qint64 REST = 0; // bani, as the other amounts
    qint64 DEBIT = 0;
    qint64 PENAL = 0;
    qint64 TOTAL = 0;
    QString TERMEN;
};

// The act built from a consumer at issue time (IDURM, TIPACT, UNR, UDATA left for the caller).
ActRow ActOf(const consumers::ConsumerRow& consumer, const QString& NUMEP, const FrozenDebt& debt);

// The acts of one consumer ordered by UDATA, then UNR.
QList<ActRow> LoadActs(store::Database& db, const AppContext& ctx, qint64 IDOM);

// What the act dialog gives.
struct ActInput
{
    QString TIPACT;
    QString UNR;
    QDate UDATA;
};

// Stores a new act: IDURM from its counter, the consumer's data, the frozen amounts and the
// dialog's type, number and date; moves the type's number counter past the number entered
// and logs "Adaugare <type>: <name>=<total> lei.".  Returns the act as stored.
ActRow AddAct(store::Database& db, const AppContext& ctx, const consumers::ConsumerRow& consumer,
              const QString& NUMEP, const FrozenDebt& debt, const ActInput& input);
// Changes only the type, number and date of an act; amounts, deadline, consumer data and
// counters stay.  Logs "Modificare <type>: <name>=<total> lei.".
void ModifyAct(store::Database& db, const AppContext& ctx, const ActRow& act, const ActInput& input);
// Logs "Stergere <type>: <name>=<TOTAL> lei." and deletes the act; counters stay.
void DeleteAct(store::Database& db, const AppContext& ctx, const ActRow& act);

// The change-log text of an act: verb + " " + type + ": " + name + "=" + total + " lei.".
QString ActLogText(const QString& verb, const QString& TIPACT, const QString& NUMEP, const QString& total);

// The placeholders of a printed act with their values ("[DATA]" is `today`).
void AddActTags(TRTFReplace& rtf, const ActRow& act, const QDate& today);

// The warning shown before printing with a template the utility has not completed yet
// (MODINS / MODSOM not "DA"), as {title, text}; empty texts when there is none.
struct TemplateWarning
{
    QString title;
    QString text;
};
TemplateWarning TemplateWarningFor(const AppContext& ctx, const QString& TIPACT);

// Prints one act: the warning when its template is not completed, then the whole template
// filled into "SomTit" + n + ".rtf" of the temp folder and opened.  Returns the document's
// path; empty (the reason shown) when no document could be written.
QString PrintAct(const AppContext& ctx, const ActRow& act, const QDate& today);

// The follow-up window's grid: "Tip act", "Numar", "Din data", "Restanta", "Debit",
// "Penalitati", "TOTAL", "Termen".
using ActTableModel = RowTableModel<ActRow>;
const QList<RowColumn<ActRow>>& ActColumns();

} // namespace followup
} // namespace vodra
