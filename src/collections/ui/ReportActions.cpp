#include "collections/ui/ReportActions.h"

#include "admin/AppSettings.h"
#include "collections/Registers.h"
#include "collections/Statements.h"
#include "collections/ui/TSelLocalit.h"
#include "collections/ui/TSelectDataF.h"
#include "common/Clock.h"
#include "common/Lists.h"
#include "common/ui/TSelectPer.h"

#include <functional>

namespace vodra {

using namespace collections;

namespace {

struct Item
{
    QString path;
    std::function<void(store::Database&, const AppContext&, QWidget*)> run;
};

PenaltySettings penalties()
{
    return PenaltySettings::from(AppSettings::instance());
}

void asOfDate(QWidget* parent, const std::function<void(const QDate&)>& report)
{
    TSelectDataF dialog(parent);
    if (const std::optional<QDate> d = dialog.Choose())
        report(*d);
}

std::optional<LocalityChoice> locality(store::Database& db, const AppContext& ctx, QWidget* parent,
                                       bool withOrder)
{
    TSelLocalit dialog(ctx, db, parent);
    return dialog.Choose(withOrder);
}

// The period dialog with its caption; the report runs on the period chosen.
void period(QWidget* parent, const QString& caption, const std::function<void(const PeriodChoice&)>& report,
            const TSelectPer::LocalitySource& localities = {})
{
    TSelectPer& dialog = TSelectPer::instance();
    if (dialog.Select(caption, localities, parent))
        report(dialog.period());
}

void collections(CollectionKind kind, store::Database& db, const AppContext& ctx, QWidget* parent)
{
    period(parent, QStringLiteral("Lista Chitante"), [&](const PeriodChoice& p) {
        ListaIncasari(db, ctx, AppSettings::instance(), kind, p.first, p.last);
    });
}

void balanceList(BalanceListMode mode, store::Database& db, const AppContext& ctx, QWidget* parent)
{
    asOfDate(parent, [&](const QDate& d) { ListaSolduri(db, ctx, penalties(), d, mode); });
}

const QList<Item>& items()
{
    static const QList<Item> list = {
        {QStringLiteral("Lista Solduri (Restante si Avansuri)"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             balanceList(BalanceListMode::All, db, ctx, p);
         }},
        {QStringLiteral("Lista Restante - Beneficiar"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             balanceList(BalanceListMode::Debtors, db, ctx, p);
         }},
        {QStringLiteral("Lista Avansuri"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             balanceList(BalanceListMode::Advances, db, ctx, p);
         }},
        {QStringLiteral("Lista Facturi neincasate - Penalitati"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             asOfDate(p, [&](const QDate& d) { ListaFacturiNeincasate(db, ctx, penalties(), d); });
         }},
        {QStringLiteral("Situatii Consumatori/Lista De incasat"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             if (const auto c = locality(db, ctx, p, false))
                 ListaDeIncasat(db, ctx, penalties(), c->locality, Clock::today());
         }},
        {QStringLiteral("Situatii Consumatori/Situatie Detaliata"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             if (const auto c = locality(db, ctx, p, false))
                 SituatieDetaliata(db, ctx, penalties(), AppSettings::instance().PRETUC, c->locality,
                                   Clock::today());
         }},
        {QStringLiteral("Situatii Consumatori/Situatie Sumara"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             if (const auto c = locality(db, ctx, p, true))
                 SituatieSumara(db, ctx, penalties(), c->locality,
                                c->order == QLatin1String("ROL") ? SummaryOrder::Rol : SummaryOrder::Name,
                                Clock::today());
         }},
        {QStringLiteral("Jurnal de vanzari"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             period(p, QStringLiteral("Jurnal Vanzari"), [&](const PeriodChoice& c) {
                 JurnalVanzari(db, ctx, AppSettings::instance(), c.first, c.last);
             });
         }},
        {QStringLiteral("Lista Incasarilor/Cu chitanta"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             collections(CollectionKind::Receipts, db, ctx, p);
         }},
        {QStringLiteral("Lista Incasarilor/Prin virament (OP, Card bancar)"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             collections(CollectionKind::Transfers, db, ctx, p);
         }},
        {QStringLiteral("Lista Incasarilor/Cumulate"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             collections(CollectionKind::All, db, ctx, p);
         }},
        {QStringLiteral("Situatii Consumatori/Balanta analitica"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             period(p, QStringLiteral("Balanta analitica"),
                    [&](const PeriodChoice& c) { BalantaAnalitica(db, ctx, c.first, c.last); });
         }},
        {QStringLiteral("Balanta Sintetica"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             period(p, QStringLiteral("Balanta Sintetica"),
                    [&](const PeriodChoice& c) { BalantaSintetica(db, ctx, c.first, c.last); });
         }},
        {QStringLiteral("Borderou Consumuri Apa facturate"),
         [](store::Database& db, const AppContext& ctx, QWidget* p) {
             period(
                 p, QStringLiteral("Perioada facturarii"),
                 [&](const PeriodChoice& c) {
                     BorderouApa(db, ctx, c.first, c.last, c.locality.value_or(AnyLocality));
                 },
                 [&db, &ctx] {
                     return DistinctValues(db, ctx.oameniPath(), QString(), QStringLiteral("LOC"));
                 });
         }},
    };
    return list;
}

} // namespace

const QStringList& CollectionReportItems()
{
    static const QStringList paths = [] {
        QStringList out;
        for (const Item& i : items())
            out.append(i.path);
        return out;
    }();
    return paths;
}

bool RunCollectionReport(const QString& item, store::Database& db, const AppContext& ctx, QWidget* parent)
{
    for (const Item& i : items()) {
        if (i.path == item) {
            i.run(db, ctx, parent);
            return true;
        }
    }
    return false;
}

} // namespace vodra
