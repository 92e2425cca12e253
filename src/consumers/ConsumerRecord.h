#pragma once

// A consumer: one row of Oameni.  The fields of the consumer window as a plain value, the
// save validation with its checks in their fixed order, and the add, modify and delete of a
// consumer with their change-log entries.  Every value goes into SQL as a bound parameter.

#include "common/AppContext.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vodra {

namespace store {
class Database;
}

namespace consumers {

// Distribution modes (TIP), in the order of the list "Mod de distribuire".
const QStringList& ModeNames(); // "PAUSAL", "APOMETRU INDIVIDUAL", "APOMETRU COMUN"
// The name of a mode; "" for a value outside 0..2.
QString ModeName(int TIP);

inline const QString Bucuresti = QStringLiteral("MUNICIPIUL BUCURESTI");

// One row of Oameni as read (blank numbers and dates read as 0 and a null date).
struct ConsumerRow
{
    qint64 IDOM = 0;
    QString ROL;
    QString TIPPF;
    QString JUD;
    QString LOC;
    QString ADRESA;
    QString NUMEP;
    QString CNP;
    QString CISERIA;
    QString CINR;
    int TIP = 0;
    QString SERIEC;
    qint64 IDX = 0;
    double COTA = 0;
    qint64 NRPERS = 0;
    QString CANAL;
    double REST = 0;
    QString CONNR;
    QDate CONDATA;
    QString CSTOP;
    QDate CDATASTOP;

    // Computed columns of the consumer list.
    qint64 ROLN = 0;            // the numeric value of ROL (its leading digits; 0 when none)
    QString TIPC() const;       // the mode's name in lower case
    QString CONDATAS() const;   // CONDATA as dd.MM.yyyy when CONNR is not blank, else ""
    QString CDATASTOPS() const; // CDATASTOP as dd.MM.yyyy when CSTOP is "X", else "-"
    bool stopped() const { return CSTOP.trimmed() == QLatin1String("X"); }
    bool naturalPerson() const;   // TIPPF "F"
    bool sewageConnected() const; // CANAL "DA"
};

// The leading digits of a roll number as a number (" 12A" gives 12, "A1" gives 0).
qint64 RollNumber(const QString& ROL);

// The consumer window's fields.  Numeric fields are held as the texts they show, so that
// the save rewrites each of them only at its own step.
struct ConsumerForm
{
    QString NUMEP;
    bool juridica = false; // "JURIDICA" chosen, else "FIZICA"
    QString CNP;
    QString CISERIA;
    QString CINR;
    QString LOC;
    QString JUD = QStringLiteral("ALBA");
    QString ADRESA;
    QString ROL = QStringLiteral("0");
    QString NRPERS = QStringLiteral("1");
    int TIP = 0;
    QString SERIEC;
    QString IDX = QStringLiteral("0");
    QString COTA = QStringLiteral("1");
    bool CANAL = true;
    QString REST = QStringLiteral("0");
    QString CONNR;
    QDate CONDATA;
    bool CSTOP = false;
    QDate CDATASTOP;

    // The fields of a row, for modifying it.
    static ConsumerForm fromRow(const ConsumerRow& row);
    // The row the fields make (IDOM as given): TIPPF "F"/"J", CSTOP "X" with the stop date,
    // or blank with the contract date, CANAL "DA"/"NU", numbers cut as the save does.
    ConsumerRow toRow(qint64 IDOM) const;
};

// A failed check of the save: the field (named by its column) and the balloon's text.
struct ConsumerProblem
{
    QString field;
    QString text;
    bool operator==(const ConsumerProblem&) const = default;
};

// "SECTOR" followed by anything keeps, after its sixth character, only the digits 1 to 6.
QString ApplySectorRule(const QString& locality);

// Another consumer's meter, as the meter rules find it.
struct MeterOwner
{
    QString NUMEP;
    qint64 IDX = 0;
};
// The two look-ups of the meter rules; `except` is the IDOM being edited (-1 when adding).
struct MeterChecks
{
    // A consumer with this TIP and SERIEC whose IDX is above 0 and differs from idx.
    std::function<std::optional<MeterOwner>(int TIP, const QString& SERIEC, qint64 idx, qint64 except)>
        otherIndex;
    // A consumer with TIP 1 and this SERIEC.
    std::function<std::optional<MeterOwner>(const QString& SERIEC, qint64 except)> individualOwner;
};
MeterChecks MeterChecksOver(store::Database& db, const AppContext& ctx);

// The save validation: cleans and rewrites the fields in place, step by step, and returns the
// first failed check; std::nullopt when everything passed.  `editing` is the IDOM being
// modified, -1 when adding.
std::optional<ConsumerProblem> ValidateConsumer(ConsumerForm& form, const MeterChecks& meters,
                                                qint64 editing);

// The mode preselected for a new consumer (setting TIPCADD, 0 when missing) and its update.
int NewConsumerMode(const AppContext& ctx);
void RememberNewConsumerMode(const AppContext& ctx, int TIP);

// Distinct (SERIEC, IDX) pairs of Oameni ordered by series, and the index of the first pair
// whose series equals the trimmed text.
struct MeterIndex
{
    QString SERIEC;
    qint64 IDX = 0;
};
QList<MeterIndex> MeterIndexes(store::Database& db, const AppContext& ctx);
std::optional<qint64> IndexOfSeries(const QList<MeterIndex>& meters, const QString& series);

// Oameni, every column, ordered by NUMEP (ties by IDOM).
QList<ConsumerRow> LoadConsumers(store::Database& db, const AppContext& ctx);

// Takes IDOM from its counter, inserts the row and logs "Adaugare Consumator: " + name.
// Returns the new IDOM.
qint64 AddConsumer(store::Database& db, const AppContext& ctx, const ConsumerForm& form);
// Updates every column but IDOM and logs "Modificare Consumator: " + name.
void ModifyConsumer(store::Database& db, const AppContext& ctx, qint64 IDOM, const ConsumerForm& form);
// Logs "Stergere Consumator: " + name, then deletes the consumer's row, invoices and
// receipts.  Its follow-up acts stay.
void DeleteConsumer(store::Database& db, const AppContext& ctx, qint64 IDOM, const QString& NUMEP);

} // namespace consumers
} // namespace vodra
