#pragma once

// Receipts: one payment of a consumer, a row of Chitante.  The kinds and their series and
// number rules, the duplicate check of a cash receipt, the insert and delete, the texts of
// the change log and the printed receipt with its placeholders.  Amounts are whole bani.
// Every value goes into SQL as a bound parameter.

#include "collections/PaymentSplit.h"
#include "common/AppContext.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace vodra {

class AppSettings;

namespace store {
class Database;
}

namespace collections {

// The kinds of "Mod de incasare", in the order of the list.
enum class ReceiptKind
{
    Chitanta,     // TIP "C", a cash receipt issued by the utility
    OrdinDePlata, // TIP "O", a bank transfer
    CardBancar,   // TIP "B", a card payment
};
QString ReceiptKindText(ReceiptKind kind); // "CHITANTA", "ORDIN DE PLATA", "CARD BANCAR"
QString ReceiptKindCode(ReceiptKind kind); // "C", "O", "B"
std::optional<ReceiptKind> ReceiptKindFromCode(const QString& TIP);

// Amounts in bani as the documents show them: "0.00"; and as a plain number ("71.5", "3").
QString BaniText(qint64 bani);
QString BaniPlain(qint64 bani);
// An amount typed with at most two decimals ("12.5") in bani; 0 for a text that is no number.
qint64 BaniFromText(const QString& text);

// What the receipt dialog collects.
struct ReceiptInput
{
    qint64 IDOM = 0;
    ReceiptKind kind = ReceiptKind::Chitanta;
    QString SERIEC;
    qint64 NRC = 0;
    QDate DATAC;
    QString PLATITOR;
    qint64 paid = 0; // bani
};

// One row of Chitante, amounts in bani.
struct Receipt
{
    qint64 IDOM = 0;
    qint64 IDCHIT = 0;
    QString TIP;
    qint64 NRC = 0;
    QString SERIEC;
    QDate DATAC;
    QString PLATITOR;
    qint64 PENAL = 0;
    qint64 SUMA = 0;
    qint64 RESTANTA = 0;
    qint64 total() const { return PENAL + SUMA + RESTANTA; }
    bool operator==(const Receipt&) const = default;
};

// Series and numbers are unique per calendar year among cash receipts only: the PLATITOR of
// a receipt of TIP "C" with this series and number dated in the year of `date`, or nothing.
std::optional<QString> FindReceiptDuplicate(store::Database& db, const AppContext& ctx, const QString& SERIEC,
                                            qint64 NRC, const QDate& date);
// The error text of that duplicate.
QString DuplicateReceiptText(const QString& SERIEC, qint64 NRC, const QString& PLATITOR);

// Inserts the receipt with the parts of the split and returns the row as stored; IDCHIT
// comes from its counter (TakeCounter).  Reports and other callers that record a payment
// use this one insert.
Receipt InsertReceipt(store::Database& db, const AppContext& ctx, const ReceiptInput& input,
                      const PaymentSplitResult& split);
// Deletes the receipt with this identifier; the counters stay where they are.
void DeleteReceipt(store::Database& db, const AppContext& ctx, qint64 IDCHIT);

// Change-log texts.
QString ReceiptAddedLogText(const Receipt& r, const QString& NUMEP);
QString ReceiptDeletedLogText(const Receipt& r, const QString& NUMEP);
QString ReceiptPrintedLogText(const Receipt& r, const QString& NUMEP);

// What the dialog remembers between receipts (section "CONST" and counters of "INDEX").
struct ReceiptDialogMemory
{
    QString SERIEC; // last series of a "CHITANTA"
    qint64 NRC = 1; // next receipt number
    qint64 NRB = 1; // next card payment number
    bool AUTOLIST = false;
};
ReceiptDialogMemory ReadReceiptDialogMemory(const AppContext& ctx);
// After a saved receipt: for "CHITANTA" the series in SERIEC and number + 1 in NRC, for
// "CARD BANCAR" number + 1 in NRB; in every case the print check box in AUTOLIST.
void RememberReceiptDialog(const AppContext& ctx, const ReceiptInput& input, bool autoList);

// ---- Printing --------------------------------------------------------------------------------

// The consumer as the printed receipt shows it.
struct ReceiptConsumer
{
    QString ROL;
    QString NUMEP;
    QString ADRESA;
    QString LOC;
    QString CNP;
    QString TIPPF; // "F" natural person
    bool CANAL = false;
};

// The settings the receipt prints.
struct ReceiptPrintSettings
{
    double PRETUA = 0;
    double PRETUAJ = 0;
    double PRETUC = 0;
    QString DENUMIRE_APA;
    QString COD_APA;
    QString DENUMIRE_CANAL;
    QString COD_CANAL;
    static ReceiptPrintSettings from(const AppSettings& s);
};

using Placeholders = QList<QPair<QString, QString>>;

// "[CNP]" is a 13-character personal code, "[CF]" any other non-empty code (a fiscal code).
QString CnpPlaceholder(const QString& CNP);
QString CfPlaceholder(const QString& CNP);

// The placeholders of the consumer receipt ("ModelChitanta2.rtf"), with the water and
// sewage shares of current and arrears.
Placeholders ReceiptPlaceholders(const Receipt& r, const ReceiptConsumer& c, const ReceiptPrintSettings& s);

// "Listeaza chitanta": refuses a payment order, warns when the template was never filled
// in, writes the receipt into the first free "Chit<n>.rtf" of the program folder and opens
// it.  True when printed (the change log then has its entry).
bool PrintReceipt(store::Database& db, const AppContext& ctx, const Receipt& r, const ReceiptConsumer& c,
                  const ReceiptPrintSettings& s);

// A miscellaneous collection: a cash-register income printed on "ModelChitantaD.rtf".
struct MiscCollection
{
    QString DOCJUS;
    QString SERIE;
    qint64 NR = 0;
    QDate DATAR;
    QString REPREZ; // the "Reprezentand" text as typed
    qint64 amount = 0;
};
Placeholders MiscReceiptPlaceholders(const MiscCollection& m, const ReceiptConsumer& c);
bool PrintMiscReceipt(const AppContext& ctx, const MiscCollection& m, const ReceiptConsumer& c);

} // namespace collections
} // namespace vodra
