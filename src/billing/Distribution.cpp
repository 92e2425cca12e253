/*
 * Bills one water consumption to a list of consumers in two phases: the first reads the tables,
 * collects the prompts and computes the invoices into a plan, the second stores that plan without
 * computing any amount again. The plan is the only link between them, so cleaned input, rounded
 * amounts and old indexes must all be settled before writing starts. The operator dialogs stand
 * between the phases, and a stopping prompt or a refused question ends the action with nothing
 * written. Writing takes identifiers from the shared counters, builds the invoices in a scratch
 * table and then updates the permanent tables in a fixed order. The remaining functions fill the
 * consumer grid and its filter lists.
 */
#include "billing/Distribution.h"

#include "billing/Numbering.h"
#include "billing/ScratchTable.h"
#include "common/ChangeLog.h"
#include "common/DataFolder.h"
#include "common/Helpers.h"
#include "common/Lists.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <cmath>
#include <iterator>

namespace vodra::billing {

namespace {

// Distributions to up to this many consumers update Oameni by looking each one up.
constexpr qint64 LookedUpConsumers = 256;

// ListConsumers reads these by position, r.at(0) for IDOM up to r.at(11) for CANAL, so a column
// added or moved here must be moved there too.
const QString ConsumerColumns =
    QStringLiteral("IDOM, LOC, ROL, ADRESA, NUMEP, TIPPF, TIP, SERIEC, IDX, COTA, NRPERS, CANAL");

// A null cell counts as zero, so a consumer without a COTA enters the calculation with 0.
double number(const QVariant& v)
{
    return v.isNull() ? 0.0 : v.toDouble();
}

QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// A number as the messages show it: no exponent, no trailing zeros.
QString shownNumber(double v)
{
    // Starts from two decimals and chops from the right: "12.50" becomes "12.5", and "100.00"
    // passes through "100." to "100". The test for the point ends the loop there; without it the
    // zeros of 100 itself would go too.
    QString s = QString::number(v, 'f', 2);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.')))
        s.chop(1);
    return s;
}

// The text the table store would write for a value of a numeric column, or a null string
// when the value does not fit (the column would refuse it and fail the statement).
QString storedText(double v, const store::FieldDef& f)
{
    // NaN and infinity have no digits to store, so they count as not fitting.
    if (!std::isfinite(v))
        return QString();
    // Rounds to the column's decimals before measuring, because rounding can add a digit: 999.996
    // with two decimals becomes 1000.00.
    const double scale = std::pow(10.0, f.decimals);
    const double r = std::round(v * scale) / scale;
    const QString t = QString::number(r, 'f', f.decimals);
    // The length includes the point and a minus sign. In a column of length 6 with 2 decimals,
    // 999.5 gives "999.50" and fits, while 1234.5 gives "1234.50", seven characters, and returns
    // the null string that columnProblem tests for.
    return t.size() <= f.length ? t : QString();
}

// The pointer leads into the caller's list, so that list must outlive it and stay unchanged. Case
// is ignored in the comparison.
const store::FieldDef* findField(const QList<store::FieldDef>& fields, const QString& name)
{
    for (const store::FieldDef& f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// Why a value cannot go into its column (f, null when the table has none); "" when it can.
QString columnProblem(const store::FieldDef* f, const QString& table, const QString& column, double value)
{
    if (!f)
        return "Tabela " + table + " nu are coloana " + column + "!";
    // Only columns of type N are measured; for another type it is enough that the column exists.
    if (f->type == 'N' && storedText(value, *f).isNull())
        return "Valoarea " + shownNumber(value) + " nu incape in coloana " + column + " a tabelei " + table +
               "!";
    return QString();
}

// Looks the column up by name on each call. The loop over the invoices uses the other overload,
// with fields found beforehand.
QString columnProblem(const QList<store::FieldDef>& fields, const QString& table, const QString& column,
                      double value)
{
    return columnProblem(findField(fields, column), table, column, value);
}

Prompt problem(InputField field, const QString& text)
{
    Prompt p;
    p.kind = Prompt::Problem;
    p.field = field;
    p.text = text;
    return p;
}

Prompt error(const QString& text)
{
    Prompt p;
    p.kind = Prompt::Error;
    p.title = QStringLiteral("Adaugare consum");
    p.text = text;
    p.messageKind = MsgError;
    return p;
}

// The kind matters beyond the icon: AddConsumption makes Nu the default button for MsgWarning and
// leaves the default alone for other kinds.
Prompt question(const QString& title, const QString& text, int kind)
{
    Prompt p;
    p.kind = Prompt::Question;
    p.title = title;
    p.text = text;
    p.messageKind = kind;
    return p;
}

// The filter's SQL condition and its bound values.
QString filterCondition(const ConsumerFilter& f, QVariantList* params)
{
    // TIP is always part of the condition, so the first bound value is the type. Each optional
    // filter adds its "?" and its value together, which keeps marks and values in the same order.
    QString where = QStringLiteral("TIP = ?");
    params->append(f.TIP);
    const auto add = [&](const char* column, const std::optional<QString>& value) {
        if (!value)
            return;
        where += QString(" AND %1 = ?").arg(column);
        params->append(*value);
    };
    add("LOC", f.LOC);
    add("NUMEP", f.NUMEP);
    add("SERIEC", f.SERIEC);
    add("ROL", f.ROL);
    return where;
}

// The progress window of the action, closed however the action ends.
class Progress
{
public:
    Progress(const QString& text, int maximum) : m_max(maximum)
    {
        Ui& ui = Ui::instance();
        ui.beginProgress();
        ui.setProgressText(text);
        ui.setProgressRange(maximum);
        ui.setProgressPosition(0);
    }
    ~Progress() { Ui::instance().endProgress(); }
    // A copy would call endProgress a second time from its own destructor.
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The bar moves in about a hundred steps, so that a long list does not spend its time
    // repainting.
    void reached(int done)
    {
        // With 1055 rows the step is 10 and the bar moves at 10, 20 and so on to 1050; the test
        // against m_max then shows 1055. With fewer than 100 rows the division gives 0 and is
        // raised to 1.
        const int step = std::max(1, m_max / 100);
        if (done == m_max || done - m_shown >= step) {
            Ui::instance().setProgressPosition(done);
            m_shown = done;
        }
    }

private:
    int m_max;
    // The last position sent to the window, not the last one reported; the step is measured from
    // it.
    int m_shown = 0;
};

} // namespace

QString ConsumerColumnTitle(ConsumerColumn column)
{
    switch (column) {
    case ConsumerColumn::NUMEP:
        return "Nume si prenume";
    case ConsumerColumn::LOC:
        return "Localitatea";
    case ConsumerColumn::ROL:
        return "ROL";
    case ConsumerColumn::ADRESA:
        return "Adresa";
    case ConsumerColumn::NRPERS:
        return "Nr. pers.";
    case ConsumerColumn::SERIEC:
        return "Serie apometru";
    case ConsumerColumn::COTA:
        return "Cota parte";
    case ConsumerColumn::IDX:
        return "Index curent";
    case ConsumerColumn::CANAL:
        return "Canal.";
    }
    return QString();
}

// The name goes into the ORDER BY text itself, since a column cannot be a bound value. It
// therefore has to come from this fixed set.
QString ConsumerColumnName(ConsumerColumn column)
{
    switch (column) {
    case ConsumerColumn::NUMEP:
        return "NUMEP";
    case ConsumerColumn::LOC:
        return "LOC";
    case ConsumerColumn::ROL:
        return "ROL";
    case ConsumerColumn::ADRESA:
        return "ADRESA";
    case ConsumerColumn::NRPERS:
        return "NRPERS";
    case ConsumerColumn::SERIEC:
        return "SERIEC";
    case ConsumerColumn::COTA:
        return "COTA";
    case ConsumerColumn::IDX:
        return "IDX";
    case ConsumerColumn::CANAL:
        return "CANAL";
    }
    // Keeps the ORDER BY valid for a value outside the enumeration.
    return "NUMEP";
}

QList<consumers::ConsumerRow> ListConsumers(store::Database& db, const AppContext& ctx,
                                            const ConsumerFilter& filter,
                                            std::optional<ConsumerColumn> orderBy)
{
    QVariantList params;
    const QString where = filterCondition(filter, &params);
    // This order also decides the invoice numbers when the list is billed, as WriteDistribution
    // numbers the consumers in list order. IDOM comes last to separate people with the same name
    // in the same locality.
    QString order = QStringLiteral("LOC, NUMEP, IDOM");
    if (orderBy)
        order = ConsumerColumnName(*orderBy) + ", " + order;
    QList<consumers::ConsumerRow> out;
    db.forEachRow(QString("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                      .arg(ConsumerColumns, store::quoted(ctx.oameniPath()), where, order),
                  params, [&out](const QVariantList& r) {
                      consumers::ConsumerRow c;
                      c.IDOM = r.at(0).toLongLong();
                      c.LOC = text(r.at(1));
                      c.ROL = text(r.at(2));
                      c.ADRESA = text(r.at(3));
                      c.NUMEP = text(r.at(4));
                      c.TIPPF = text(r.at(5));
                      c.TIP = r.at(6).toInt();
                      c.SERIEC = text(r.at(7));
                      c.IDX = r.at(8).toLongLong();
                      c.COTA = number(r.at(9));
                      c.NRPERS = r.at(10).toLongLong();
                      c.CANAL = text(r.at(11));
                      out.append(c);
                  });
    return out;
}

QStringList MeterList(store::Database& db, const AppContext& ctx)
{
    return QStringList{AnyMeterEntry} + DistinctValues(db, ctx.oameniPath(), QString(), "SERIEC");
}

QStringList LocalityList(store::Database& db, const AppContext& ctx)
{
    return QStringList{AnyEntry} + DistinctValues(db, ctx.oameniPath(), QString(), "LOC");
}

QStringList NameList(store::Database& db, const AppContext& ctx, const std::optional<QString>& locality)
{
    // An unset locality means all consumers; a set one is bound as a value and never written into
    // the SQL.
    if (!locality)
        return QStringList{AnyEntry} + DistinctValues(db, ctx.oameniPath(), QString(), "NUMEP");
    return QStringList{AnyEntry} + DistinctValues(db, ctx.oameniPath(), "LOC = ?", "NUMEP", {*locality});
}

QStringList RollList(store::Database& db, const AppContext& ctx, const std::optional<QString>& locality)
{
    if (!locality)
        return QStringList{AnyEntry} + DistinctValues(db, ctx.oameniPath(), QString(), "ROL");
    return QStringList{AnyEntry} + DistinctValues(db, ctx.oameniPath(), "LOC = ?", "ROL", {*locality});
}

QStringList RollListByValue(store::Database& db, const AppContext& ctx)
{
    // Roll numbers are text; this list follows their numeric value.
    QStringList out{AnyEntry};
    // The cast puts "9" before "10", which text order would reverse. Text without leading digits
    // casts to 0, and the second key, ROL, orders values with equal numbers, such as "07" and "7".
    db.forEachRow(QString("SELECT ROL FROM %1 WHERE ROL IS NOT NULL GROUP BY ROL "
                          "ORDER BY CAST(ROL AS INTEGER), ROL")
                      .arg(store::quoted(ctx.oameniPath())),
                  {}, [&out](const QVariantList& r) {
                      const QString v = text(r.at(0));
                      // The SQL leaves out nulls only; entries that are empty or just blanks are
                      // dropped here.
                      if (!v.trimmed().isEmpty())
                          out.append(v);
                  });
    return out;
}

// The types differ only under Variabil, where the months are asked for an individual meter and for
// no other type.
bool MonthsShown(int type, TariffModel model)
{
    if (type == ApometruIndividual)
        return model == TariffModel::Variabil || model == TariffModel::DupaOm;
    return model == TariffModel::DupaOm;
}

// Looking at the last prompt is enough, because CheckDistribution returns as soon as it adds a
// Problem or an Error. Questions may stand before it, and a plan without prompts is not refused.
bool DistributionPlan::refused() const
{
    return !prompts.isEmpty() && prompts.constLast().kind != Prompt::Question;
}

DistributionPlan CheckDistribution(store::Database& db, const AppContext& ctx, const TariffSettings& tariff,
                                   const DistributionInput& input)
{
    // The checks work on the plan's own copy of the input, so whatever they clean or correct is
    // what WriteDistribution stores.
    DistributionPlan plan;
    plan.input = input;
    DistributionInput& in = plan.input;
    // Ends the check with a stopping prompt. Invoices already computed are dropped, so a refused
    // plan never carries a partial list.
    const auto refuse = [&plan](const Prompt& p) {
        plan.prompts.append(p);
        plan.invoices.clear();
        return plan;
    };

    // A hidden field may still hold an old value; it must not reach the subscription or NRLUNI.
    if (!in.monthsShown)
        in.months = 1;
    // The empty list has to be refused first: the clamp of the current row and the last invoice
    // number both rely on n being at least 1.
    const qint64 n = in.consumers.size();
    if (n == 0)
        return refuse(problem(InputField::Grid, "Nu aveti nici un platitor in lista!"));
    // Cleaned before the test, so a series that cleaning leaves empty is refused as missing.
    in.series = CleanSeries(in.series);
    if (in.series.isEmpty())
        return refuse(problem(InputField::Series, "Nu ati trecut seria facturii!"));
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(in.firstNumber >= 1))
        return refuse(problem(InputField::Number, "Nu ati scris numarul primei facturi!"));
    // A fraction is cut off, 12.9 giving 12. The last number used is firstNumber + n - 1: starting
    // from 999999999998, two invoices still fit and three do not.
    plan.firstNumber = qint64(std::trunc(in.firstNumber));
    // The numbers of the whole distribution must fit the twelve digits of NRF, or the
    // invoices would be refused after the distribution was recorded.
    if (plan.firstNumber + n - 1 > 999999999999LL)
        return refuse(problem(InputField::Number, "Numerele facturilor ar depasi 12 cifre!"));
    // Only the two meter types have their new index checked for sign and against the old one.
    const bool meter = in.type == ApometruIndividual || in.type == ApometruComun;
    if (meter && in.newIndex < 0)
        return refuse(problem(InputField::NewIndex, QStringLiteral("indexul nou") + " nu poate fi negativ!"));
    if (in.type == ApometruIndividual && n > 1)
        return refuse(problem(InputField::Grid, "Nu pot fi mai multi pe un apometru individual!"));

    // A current row outside the list, such as -1 when nothing is selected, is moved to the nearest
    // valid row before it is used as an index.
    in.current = std::clamp(in.current, 0, int(n) - 1);
    const consumers::ConsumerRow& current = in.consumers.at(in.current);
    if (meter && in.newIndex < current.IDX)
        plan.prompts.append(question("Adaugare consum",
                                     "\rIndexul nou este mai mic decat indexul vechi = " +
                                         shownNumber(double(current.IDX)) + " mc!\r Continuam asa?",
                                     MsgWarning));
    // Comes after the index question, so an operator with both mistakes answers that question
    // first and then gets this balloon. NaN is refused here too.
    if (in.monthsShown && !(in.months > 0))
        return refuse(problem(InputField::Months, "Numar de luni incorect!"));

    // The amounts, and whether every value will fit its column: a distribution that would
    // stop half-way is refused before anything is written.
    const QList<store::FieldDef> facturi = db.columns(ctx.facturiPath());
    // Distrib gets a single row holding the values as entered, so these are measured once, outside
    // the loop over the consumers.
    const QList<store::FieldDef> distrib = db.columns(tablePath(ctx, "Distrib"));
    const QList<store::FieldDef> oameni = db.columns(ctx.oameniPath());
    for (const auto& [column, value] : {std::pair<QString, double>{"CONSUM", in.newIndex},
                                        {"PIERDERE", in.losses},
                                        {"NRLUNI", in.months},
                                        {"NRF", double(plan.firstNumber)}}) {
        const QString why = columnProblem(distrib, "Distrib", column, value);
        if (!why.isEmpty())
            return refuse(error("\r" + why));
    }

    // Only a shared meter needs the sum of the quotas over the whole list. It is computed once and
    // passed unchanged to every invoice; the other types pass 1.
    double weightSum = 1;
    if (in.type == ApometruComun) {
        QList<double> quotas;
        quotas.reserve(n);
        for (const consumers::ConsumerRow& c : in.consumers)
            quotas.append(c.COTA);
        weightSum = WeightSum(quotas);
    }
    const double subscription = Subscription(tariff, in.months);
    // The old reading passed to every invoice is that of the grid's current row; each consumer's
    // own index travels separately in ii.IDX.
    const double oldIndex = double(current.IDX);
    // The highest number of the run has the most digits, so if it fits the NRF column all the
    // others do.
    const double lastNumber = double(plan.firstNumber + n - 1);
    // The columns every invoice is checked against, found once rather than per invoice.
    const QString facturiName = QStringLiteral("Facturi"), oameniName = QStringLiteral("Oameni"),
                  idxName = QStringLiteral("IDX");
    // The order must match the values array filled in the loop below, because names, fields and
    // values are paired by position.
    const QString invoiceColumns[] = {"IDOM",  "CONSUMA", "PIERDERE", "PRETUA", "PRETUC", "ABONAMENT",
                                      "TOTAL", "NRLUNI",  "NRF",      "IDX0",   "IDX1"};
    constexpr int invoiceChecks = int(std::size(invoiceColumns));
    const store::FieldDef* invoiceField[invoiceChecks];
    // A column missing from the table leaves a null pointer here, which columnProblem turns into a
    // refusal at the first consumer.
    for (int k = 0; k < invoiceChecks; ++k)
        invoiceField[k] = findField(facturi, invoiceColumns[k]);
    const store::FieldDef* indexField = findField(oameni, idxName);
    plan.invoices.reserve(n);
    for (const consumers::ConsumerRow& c : in.consumers) {
        InvoiceInput ii;
        ii.type = in.type;
        ii.naturalPerson = c.naturalPerson();
        ii.IDX = double(c.IDX);
        ii.COTA = c.COTA;
        ii.NRPERS = double(c.NRPERS);
        ii.CANAL = c.sewageConnected();
        ii.newIndex = in.newIndex;
        ii.losses = in.losses;
        ii.months = in.months;
        ii.oldIndex = oldIndex;
        ii.subscription = subscription;
        ii.weightSum = weightSum;
        // The first consumer that cannot be billed refuses the whole distribution, and the message
        // names that consumer.
        InvoiceAmounts a = ComputeInvoice(tariff, ii);
        if (!a.ok())
            return refuse(error("\r" + TariffErrorText(a.error, c.NUMEP)));
        // One rounding rule for every amount written: two decimals, halves up.
        a.CONSUMA = RoundAmount(a.CONSUMA);
        a.PIERDERE = RoundAmount(a.PIERDERE);
        a.PRETUA = RoundAmount(a.PRETUA);
        a.PRETUC = RoundAmount(a.PRETUC);
        a.ABONAMENT = RoundAmount(a.ABONAMENT);
        a.TOTAL = RoundAmount(a.TOTAL);
        a.NRLUNI = RoundAmount(a.NRLUNI);
        // The amounts are taken after rounding, so what is measured is what will be written.
        const double values[invoiceChecks] = {double(c.IDOM), a.CONSUMA,     a.PIERDERE, a.PRETUA,
                                              a.PRETUC,       a.ABONAMENT,   a.TOTAL,    a.NRLUNI,
                                              lastNumber,     double(c.IDX), a.newIndex};
        for (int k = 0; k < invoiceChecks; ++k) {
            const QString why = columnProblem(invoiceField[k], facturiName, invoiceColumns[k], values[k]);
            if (!why.isEmpty())
                return refuse(error("\r" + why + "\rConsumatorul: " + c.NUMEP + "."));
        }
        // The new index is stored twice, as IDX1 in Facturi and as IDX in Oameni. The two columns
        // may differ in width, so passing one check does not cover the other.
        const QString why = columnProblem(indexField, oameniName, idxName, a.newIndex);
        if (!why.isEmpty())
            return refuse(error("\r" + why + "\rConsumatorul: " + c.NUMEP + "."));
        // IDX0 is the consumer's own index before the distribution. The deletion moves the meter
        // back by IDX1 - IDX0, so it must be the value read with the list.
        plan.invoices.append({c.IDOM, a, double(c.IDX)});
    }

    // A single invoice goes ahead without this confirmation.
    if (n > 1)
        plan.prompts.append(question(
            "Distribuire consum",
            "\rDistribuim consumul la cei " + QString::number(n) + " beneficiari din tabel?", MsgConfirm));
    // The numbering checks only add questions, so the operator may go on despite them. This one is
    // given n as well, to cover the whole run of numbers and not just the first.
    if (auto w = UsedNumberWarning(db, ctx, in.series, plan.firstNumber, n, in.date))
        plan.prompts.append(question(NumberingTitle, *w, MsgWarning));
    if (auto w = ChronologyWarning(db, ctx, in.series, plan.firstNumber, in.date))
        plan.prompts.append(question(NumberingTitle, *w, MsgWarning));
    // Asked for the consumer of the grid's current row only, not for each one in the list.
    if (auto w = SecondInvoiceWarning(db, ctx, current.IDOM, current.NUMEP, in.date))
        plan.prompts.append(question(NumberingTitle, *w, MsgWarning));

    in.obs1 = CleanText(in.obs1);
    in.obs2 = CleanText(in.obs2);
    return plan;
}

DistributionResult WriteDistribution(store::Database& db, const AppContext& ctx, const DistributionPlan& plan)
{
    // Thrown before any counter is taken, so a plan that may not be written uses up no
    // identifiers.
    if (plan.refused() || plan.invoices.isEmpty())
        throw store::StoreError("Distribuirea nu a trecut verificarile si nu poate fi scrisa.");
    const DistributionInput& in = plan.input;
    const qint64 n = plan.invoices.size();
    const QString facturi = ctx.facturiPath();

    // The same field list shapes the scratch table, places the values in each row and names the
    // columns of the final copy, which keeps the three in agreement.
    const QList<store::FieldDef> fields = db.columns(facturi);
    ScratchTable scratch(db, ctx, fields);
    Progress progress("Distribuire consum...", int(n));

    DistributionResult r;
    r.IDDIS = TakeCounter(ctx, "IDDIS").toLongLong();
    r.firstNumber = plan.firstNumber;
    r.nextNumber = plan.firstNumber + n;
    r.invoices = int(n);
    // Reserves n invoice identifiers in one call and uses them as firstId + i: from 500, three
    // invoices get 500, 501 and 502.
    const qint64 firstId = TakeCounters(ctx, "IDFACT", n);

    // The invoice rows, in the order of the grid, into the scratch table: each row is
    // encoded as it is made, so a long list holds no row of values per invoice.
    {
        static const char* const Columns[] = {"IDOM",   "IDFACT",    "IDDIS", "CONSUMA", "PIERDERE", "PRETUA",
                                              "PRETUC", "ABONAMENT", "TOTAL", "NRLUNI",  "SERIEF",   "NRF",
                                              "DATAF",  "IDX0",      "IDX1",  "OBS1",    "OBS2"};
        constexpr int Values = int(std::size(Columns));
        int at[Values]; // each value's column in the table, -1 when it has none
        // The positions are found once, not for each invoice. The inner loop stops at the first
        // match, and a value whose column is absent keeps -1 and is skipped when the row is
        // filled.
        for (int k = 0; k < Values; ++k) {
            at[k] = -1;
            for (int i = 0; i < fields.size() && at[k] < 0; ++i)
                if (fields.at(i).name.compare(QLatin1String(Columns[k]), Qt::CaseInsensitive) == 0)
                    at[k] = i;
        }
        // The enclosing block lets go of this table before the SQL below reads the same path.
        auto table = store::DbfTable::open(scratch.path());
        table->appendMany(n, [&](qint64 i, QVariantList& row) {
            const PlannedInvoice& p = plan.invoices.at(i);
            const InvoiceAmounts& a = p.amounts;
            // Must follow the order of Columns above. Identifier and invoice number both advance
            // with i, so numbers rise without gaps in grid order.
            const QVariant values[Values] = {
                p.IDOM,   firstId + i, r.IDDIS,    a.CONSUMA, a.PIERDERE, a.PRETUA,
                a.PRETUC, a.ABONAMENT, a.TOTAL,    a.NRLUNI,  in.series,  plan.firstNumber + i,
                in.date,  p.IDX0,      a.newIndex, in.obs1,   in.obs2};
            row.resize(fields.size());
            for (int k = 0; k < Values; ++k)
                if (at[k] >= 0)
                    row[at[k]] = values[k];
            // Counts from 1, so the last row reports n and fills the bar.
            progress.reached(int(i + 1));
        });
    }

    WriteSetting(ctx, "CONST", "SERIEFACTURA", in.series);
    // The counter stands at the first number until the invoices are in Facturi and is moved past
    // the last one only then. For three invoices from 100 it holds 100 here and 103 afterwards.
    WriteCounter(ctx, "NRF", QString::number(plan.firstNumber));
    // The four filter texts are stored as shown in the window, and NRF is the first number of the
    // run.
    db.exec(QString("INSERT INTO %1 (IDDIS, LOC, NUMEP, ROL, SERIEC, TIP, CONSUM, PIERDERE, NRLUNI, DATAF, "
                    "SERIEF, NRF) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(store::quoted(tablePath(ctx, "Distrib"))),
            {r.IDDIS, in.LOC, in.NUMEP, in.ROL, in.SERIEC, in.type, in.newIndex, in.losses, in.months,
             in.date, in.series, plan.firstNumber});

    QStringList names;
    for (const store::FieldDef& f : fields)
        names.append(f.name);
    // Naming the columns on both sides makes the copy independent of their order in the two
    // tables.
    const QString columns = names.join(", ");
    db.exec(QString("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                .arg(store::quoted(facturi), columns, store::quoted(scratch.path())));
    // Every invoice took its number: the counter stands after the last one.
    WriteCounter(ctx, "NRF", QString::number(r.nextNumber));

    // Each consumer's new index.  A few are looked up one by one; many are matched in one
    // pass over Oameni beside one over the scratch table (kept in memory by SQLite, a few
    // bytes a row): a lookup per consumer would end up reading both tables whole into memory
    // besides, 90 MB at 100,000 consumers.
    const QString oameni = store::quoted(ctx.oameniPath());
    // In both statements the WHERE limits the update to billed consumers; without it the subquery
    // would find no row for the others and set their index to null.
    const QString invoices = store::quoted(scratch.path());
    // Up to and including 256 invoices take the first form. In the second, MATERIALIZED makes
    // SQLite read the scratch table once and keep the result, and the plus sign before O.IDOM
    // keeps it from using an index for that condition, so Oameni is read in one pass.
    if (n <= LookedUpConsumers)
        db.exec(QString("UPDATE %1 AS O SET IDX = (SELECT T.IDX1 FROM %2 T WHERE T.IDOM = O.IDOM) "
                        "WHERE O.IDOM IN (SELECT IDOM FROM %2)")
                    .arg(oameni, invoices));
    else
        db.exec(QString("WITH T(IDOM, IDX1) AS MATERIALIZED (SELECT IDOM, IDX1 FROM %2) "
                        "UPDATE %1 AS O SET IDX = (SELECT T.IDX1 FROM T WHERE T.IDOM = O.IDOM) "
                        "WHERE +O.IDOM IN (SELECT IDOM FROM T)")
                    .arg(oameni, invoices));

    // Logged last: an exception from any earlier step leaves no entry for an unfinished
    // distribution.
    LogAction(db, ctx, "Adaugare Consum.");
    return r;
}

QObject* DistributionControls::of(InputField field) const
{
    switch (field) {
    case InputField::Grid:
        return grid;
    case InputField::Series:
        return series;
    case InputField::Number:
        return number;
    case InputField::NewIndex:
        return newIndex;
    case InputField::Months:
        return months;
    }
    // The same field a Prompt has by default. A control the caller did not set comes back as a
    // null pointer.
    return newIndex;
}

std::optional<DistributionResult>
AddConsumption(store::Database& db, const AppContext& ctx, const TariffSettings& tariff,
               const DistributionInput& input, const DistributionControls& controls,
               const std::function<void(const DistributionResult&)>& written)
{
    const DistributionPlan plan = CheckDistribution(db, ctx, tariff, input);
    // Prompts are handled in the order they were found, so questions placed before a Problem or an
    // Error are asked first, and the first refusal ends the action.
    for (const Prompt& p : plan.prompts) {
        switch (p.kind) {
        case Prompt::Problem:
            ShowProblem(controls.of(p.field), p.text);
            return std::nullopt;
        case Prompt::Error:
            Mesaj(p.title, p.text, MsgError, BtnOk);
            return std::nullopt;
        // Anything other than ResDa counts as a refusal.
        case Prompt::Question:
            // A warning says something looks wrong: Enter answers Nu and writes nothing.
            if (Mesaj(p.title, p.text, p.messageKind, BtnDa | BtnNu,
                      p.messageKind == MsgWarning ? BtnNu : 0) != ResDa)
                return std::nullopt;
            break;
        }
    }
    // Reached only when every question was answered Da. An exception from the writing passes to
    // the caller, and neither the callback nor the success message runs.
    const DistributionResult r = WriteDistribution(db, ctx, plan);
    if (written)
        written(r);
    Mesaj("Adaugare consum", "\rConsumul a fost adaugat!", MsgInfo, BtnOk);
    return r;
}

} // namespace vodra::billing
