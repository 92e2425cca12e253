/*
 * Turns a centralizer's menu caption into its act type, asks for the period under that report's
 * title and hands both to the report; cancelling the dialog returns before the acts are read.
 */
#include "followup/ui/Centralizers.h"

#include "admin/AppSettings.h"
#include "common/ui/TSelectPer.h"
#include "followup/Centralizer.h"

namespace vodra {

QString RunCentralizer(const QString& menuItem, const AppContext& ctx, store::Database& db, QWidget* parent)
{
    const followup::CentralizerKind kind = followup::CentralizerFor(menuItem);
    TSelectPer& period = TSelectPer::instance();
    if (!period.Select(kind.title, {}, parent))
        return QString();
    const PeriodChoice p = period.period();
    return followup::CentralizerReport(db, ctx, kind, p.first, p.last, AppSettings::instance().DENUMSOC);
}

} // namespace vodra
