/*
 * Carries out the report menu in two steps: a dialog yields an optional choice, and only when it
 * holds a value is the matching report function called with it. The settings come from the shared
 * AppSettings instance and are read after the dialog closes; nothing here loads them, so that must
 * have happened before. The paths the reports return are dropped, since the reports show their
 * workbooks themselves. Exceptions pass through to the caller.
 */
#include "collections/ui/ReportActions.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/ui/TSelLocalit.h"
#include "collections/ui/TSelectDataF.h"
#include "common/Lists.h"
#include "common/ui/TSelectPer.h"

#include <functional>

namespace vodra {

using namespace collections;

namespace {

// Built afresh for each report, so a change in the settings counts from the next report on.
PenaltySettings penalties()
{
    return PenaltySettings::from(AppSettings::instance());
}

std::optional<QDate> chooseDate(QWidget* parent)
{
    TSelectDataF dialog(parent);
    return dialog.Choose();
}

// withOrder is true only for the summary situation, the one caller that reads the order from the
// choice.
std::optional<LocalityChoice> chooseLocality(store::Database& db, const AppContext& ctx, QWidget* parent,
                                             bool withOrder)
{
    TSelLocalit dialog(ctx, db, parent);
    return dialog.Choose(withOrder);
}

// The period dialog with its caption; nothing when it is cancelled.
std::optional<PeriodChoice> choosePeriod(QWidget* parent, const QString& caption,
                                         const TSelectPer::LocalitySource& localities = {})
{
    // One dialog instance is shared by all period reports, so the caption and the locality source
    // are passed on every call. The period is read only after Select reports acceptance.
    TSelectPer& dialog = TSelectPer::instance();
    if (!dialog.Select(caption, localities, parent))
        return std::nullopt;
    return dialog.period();
}

} // namespace

void MenuBalanceList(store::Database& db, const AppContext& ctx, QWidget* parent, BalanceListMode mode)
{
    if (const auto d = chooseDate(parent))
        ListaSolduri(db, ctx, penalties(), *d, mode);
}

void MenuUnpaidInvoices(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    if (const auto d = chooseDate(parent))
        ListaFacturiNeincasate(db, ctx, penalties(), *d);
}

void MenuAmountsToCollect(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    if (const auto c = chooseLocality(db, ctx, parent, false))
        ListaDeIncasat(db, ctx, penalties(), c->locality, Clock::today());
}

void MenuDetailedSituation(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    if (const auto c = chooseLocality(db, ctx, parent, false))
        SituatieDetaliata(db, ctx, penalties(), AppSettings::instance().PRETUC, c->locality, Clock::today());
}

void MenuSummarySituation(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    // Any order other than exactly "ROL" falls back to ordering by name.
    if (const auto c = chooseLocality(db, ctx, parent, true))
        SituatieSumara(db, ctx, penalties(), c->locality,
                       c->order == QLatin1String("ROL") ? SummaryOrder::Rol : SummaryOrder::Name,
                       Clock::today());
}

void MenuCollections(store::Database& db, const AppContext& ctx, QWidget* parent, CollectionKind kind)
{
    if (const auto p = choosePeriod(parent, QStringLiteral("Lista Chitante")))
        ListaIncasari(db, ctx, AppSettings::instance(), kind, p->first, p->last);
}

void MenuSalesJournal(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    if (const auto p = choosePeriod(parent, QStringLiteral("Jurnal Vanzari")))
        JurnalVanzari(db, ctx, AppSettings::instance(), p->first, p->last);
}

void MenuWaterRegister(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    // Supplies the distinct LOC values of the consumer table to the dialog. It captures db and ctx
    // by reference, so it relies on both staying alive while the dialog uses it.
    const auto localities = [&db, &ctx] { return DistinctValues(db, ctx.oameniPath(), QString(), "LOC"); };
    // When the dialog returns no locality, the register covers all of them.
    if (const auto p = choosePeriod(parent, QStringLiteral("Perioada facturarii"), localities))
        BorderouApa(db, ctx, p->first, p->last, p->locality.value_or(AnyLocality));
}

void MenuSyntheticBalance(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    if (const auto p = choosePeriod(parent, QStringLiteral("Balanta Sintetica")))
        BalantaSintetica(db, ctx, p->first, p->last);
}

void MenuAnalyticBalance(store::Database& db, const AppContext& ctx, QWidget* parent)
{
    if (const auto p = choosePeriod(parent, QStringLiteral("Balanta analitica")))
        BalantaAnalitica(db, ctx, p->first, p->last);
}

} // namespace vodra
