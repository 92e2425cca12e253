#pragma once

// Consumption distribution: the consumers a distribution bills, the checks that run before
// anything is written (validations, warnings, confirmations and the numbering checks), and
// the action that writes the distribution, its invoices and the new meter indexes.
//
// The window gathers a DistributionInput; CheckDistribution returns what must be shown or
// asked, in order; WriteDistribution writes.  AddConsumption runs the three through the
// operator dialogs (common/Ui.h).

#include "billing/Tariff.h"
#include "common/AppContext.h"
#include "consumers/ConsumerRecord.h"
#include "store/Database.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vodra::billing {

// The "any" entries of the filter lists.  The meter list has no leading blank.
inline const QString AnyEntry = QStringLiteral(" * indiferent *");
inline const QString AnyMeterEntry = QStringLiteral("* indiferent *");

// The texts of the distribution types, by the value stored in TIP, are consumers::ModeNames().

// Grid columns, in their order on screen.
enum class ConsumerColumn
{
    NUMEP,
    LOC,
    ROL,
    ADRESA,
    NRPERS,
    SERIEC,
    COTA,
    IDX,
    CANAL,
};
inline constexpr int ConsumerColumnCount = 9;
QString ConsumerColumnTitle(ConsumerColumn column);
QString ConsumerColumnName(ConsumerColumn column); // the Oameni column

// The filter of the list: each value is used when it is set (an "any" entry is unset).
struct ConsumerFilter
{
    int TIP = ApometruIndividual;
    std::optional<QString> LOC;
    std::optional<QString> NUMEP;
    std::optional<QString> ROL;
    std::optional<QString> SERIEC;
};

// The consumers of the filter, ordered by the column (ties, and the default order without
// a column: locality, then name, then identifier).
QList<consumers::ConsumerRow> ListConsumers(store::Database& db, const AppContext& ctx,
                                            const ConsumerFilter& filter,
                                            std::optional<ConsumerColumn> orderBy = std::nullopt);

// Items of the filter lists, the "any" entry first.
QStringList MeterList(store::Database& db, const AppContext& ctx);    // distinct SERIEC
QStringList LocalityList(store::Database& db, const AppContext& ctx); // distinct LOC
// Distinct NUMEP of a locality (of all consumers when locality is empty), in text order.
QStringList NameList(store::Database& db, const AppContext& ctx, const std::optional<QString>& locality);
// Distinct ROL of a locality (of all consumers when locality is empty), in text order: the
// list refilled by a change of locality.
QStringList RollList(store::Database& db, const AppContext& ctx, const std::optional<QString>& locality);
// Distinct ROL of all consumers in the order of their numeric value: the list at opening.
QStringList RollListByValue(store::Database& db, const AppContext& ctx);

// Whether "Luni citite" is asked for a type under a tariff model.
bool MonthsShown(int type, TariffModel model);

// What the window holds when "Adauga consum" is pressed.
struct DistributionInput
{
    // The texts shown by the four filter lists, the "any" entries included.
    QString LOC;
    QString NUMEP;
    QString ROL;
    QString SERIEC;
    int type = ApometruIndividual;
    QString series;         // "Seria facturilor" as typed
    double firstNumber = 0; // "Facturi incepand cu numarul"
    QDate date;             // "Data facturarii"
    double newIndex = 0;    // "Index nou"
    double losses = 0;      // "Pierderi (mc)"
    double months = 1;      // "Luni citite"
    bool monthsShown = false;
    QString obs1;
    QString obs2;
    QList<vodra::consumers::ConsumerRow> consumers; // in the order of the grid
    int current = 0;                                // the grid's current row
};

// The fields a balloon can point at.
enum class InputField
{
    Grid,
    Series,
    Number,
    NewIndex,
    Months,
};

// One thing to show before writing.  A Problem (balloon at a field) or an Error (message)
// ends the action; a Question goes on only when answered Da.
struct Prompt
{
    enum Kind
    {
        Problem,
        Error,
        Question,
    };
    Kind kind = Problem;
    InputField field = InputField::NewIndex; // Problem
    QString title;                           // Error, Question
    QString text;
    int messageKind = 0; // Question: MsgWarning or MsgConfirm

    bool operator==(const Prompt&) const = default;
};

// One invoice ready to be written (identifiers and number are given out when writing).
struct PlannedInvoice
{
    qint64 IDOM = 0;
    InvoiceAmounts amounts; // rounded to two decimals
    double IDX0 = 0;
};

struct DistributionPlan
{
    DistributionInput input; // cleaned: series, remarks, months of a hidden field
    qint64 firstNumber = 0;
    QList<Prompt> prompts; // in order; at most one Problem or Error, always last
    QList<PlannedInvoice> invoices;

    bool refused() const; // ends with a Problem or an Error
};

// Validations, warnings, confirmations and the three numbering checks, in the order the
// operator meets them.  Reads the tables; writes nothing.
DistributionPlan CheckDistribution(store::Database& db, const AppContext& ctx, const TariffSettings& tariff,
                                   const DistributionInput& input);

struct DistributionResult
{
    qint64 IDDIS = 0;
    qint64 firstNumber = 0;
    qint64 nextNumber = 0; // counter NRF afterwards, the next free number
    int invoices = 0;
};

// Writes a plan that was not refused and whose questions were answered Da: the series
// setting and the counters, the Distrib row, the invoices (through a numbered scratch table
// of the temp folder, copied into Facturi in one statement), the consumers' new indexes and
// the change-log entry.  Throws store::StoreError on a failure of the store or the files.
//
// Writing order, so that an interruption at any point can be undone with the deletion of
// the distribution: the Distrib row first, then all invoices in one statement, then the
// indexes.  The deletion leaves alone an index that the distribution never moved.
DistributionResult WriteDistribution(store::Database& db, const AppContext& ctx,
                                     const DistributionPlan& plan);

// The controls that the balloons of CheckDistribution point at.
struct DistributionControls
{
    QObject* grid = nullptr;
    QObject* series = nullptr;
    QObject* number = nullptr;
    QObject* newIndex = nullptr;
    QObject* months = nullptr;

    QObject* of(InputField field) const;
};

// "Adauga consum": check, show or ask each prompt, write, call `written` (the window
// refreshes its list and fields there), then the message "Consumul a fost adaugat!".
// Returns the result when the distribution was written; nothing when it stopped before.
std::optional<DistributionResult>
AddConsumption(store::Database& db, const AppContext& ctx, const TariffSettings& tariff,
               const DistributionInput& input, const DistributionControls& controls,
               const std::function<void(const DistributionResult&)>& written = {});

} // namespace vodra::billing
