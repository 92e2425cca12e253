/*
 * Backs the reports with scoped progress, exact sums per consumer and two ways to fill a template.
 * Both fillers open the template, set the markers, rewind the query and write its rows, then save,
 * in that order; a template that fails to open ends the report with xls::XlsError. The guards
 * clean up in their destructors, so a report that throws midway still ends its progress and
 * removes its scratch files.
 */
#include "collections/ReportSupport.h"

#include "common/Ui.h"
#include "documents/ExpXlsOle.h"
#include "documents/ExportXlsModel.h"
#include "documents/Templates.h"
#include "store/Database.h"

#include <QFile>

namespace vodra::collections {

ProgressGuard::ProgressGuard(const QString& text, int steps)
{
    Ui::instance().beginProgress();
    Ui::instance().setProgressText(text);
    // With zero steps the range is left alone, for callers that learn the count only after the
    // window is open.
    if (steps > 0)
        Ui::instance().setProgressRange(steps);
}

ProgressGuard::~ProgressGuard()
{
    Ui::instance().endProgress();
}

void ProgressGuard::step()
{
    Ui::instance().stepProgress();
}

QString BaniSql(const QString& column)
{
    // ROUND comes before CAST because CAST truncates: 0.29 * 100 is 28.999... in floating point
    // and would lose a ban.
    return "CAST(ROUND(COALESCE(" + column + ", 0) * 100) AS INTEGER)";
}

QHash<qint64, qint64> SumsByConsumer(store::Database& db, const QString& sql, const QVariantList& params)
{
    const store::Query q = db.query(sql, params);
    QHash<qint64, qint64> out;
    out.reserve(q.recordCount());
    // A repeated IDOM would replace the earlier sum, so the query must group by it.
    for (const QVariantList& r : q.rows())
        out.insert(r.at(0).toLongLong(), r.at(1).toLongLong());
    return out;
}

QString TitleDate(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString FillTemplateRows(const AppContext& ctx, const QString& templatePath, const MarkerValues& markers,
                         store::Query* rows)
{
    TExportXLSModel model(ctx);
    if (!model.OpenTemplate(templatePath))
        throw xls::XlsError(model.LastError());
    for (const auto& [marker, value] : markers) {
        if (value.typeId() == QMetaType::QString)
            model.SetMarker(marker, value.toString());
        else
            model.SetNumberFrom(marker, 1, value.toDouble());
    }
    if (rows) {
        rows->first();
        model.FillRows(*rows);
    }
    const QString saved = model.Finish(true);
    if (saved.isEmpty())
        throw xls::XlsError(QStringLiteral("Nu pot scrie raportul in ") + ctx.programFolder +
                            QStringLiteral(" !"));
    return saved;
}

QString FillTemplateTags(const AppContext& ctx, const QString& templatePath, const MarkerValues& tags,
                         store::Query* rows)
{
    TExpXLSOLE filler(ctx);
    if (!filler.OpenWorkbook(templatePath, true))
        throw xls::XlsError(filler.ErrorText());
    for (const auto& [tag, value] : tags)
        filler.ReplaceTag(tag, value);
    if (rows) {
        rows->first();
        filler.WriteRows(*rows);
    }
    return filler.CloseWorkbook(true);
}

ScratchTableGuard::~ScratchTableGuard()
{
    QFile::remove(m_path);
    // A destructor that lets an exception out ends the program, so a failing invalidate is
    // swallowed.
    try {
        m_db.invalidate(m_path);
    } catch (...) {
    }
}

ScratchTemplate::ScratchTemplate(const AppContext& ctx, const QString& name)
{
    QString message;
    m_path = WriteScratchTemplate(ctx, name, &message);
    if (m_path.isEmpty())
        throw xls::XlsError(message);
}

ScratchTemplate::~ScratchTemplate()
{
    QFile::remove(m_path);
}

} // namespace vodra::collections
