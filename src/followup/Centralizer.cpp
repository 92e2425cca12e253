/*
 * Builds a spreadsheet of the follow-up acts of one type dated within a period. A menu caption is
 * turned into an act type and title, the matching acts are read, and a scratch copy of the
 * template is filled with the heading tags and then the rows. Each failure on the way is shown
 * under the report title and gives an empty result.
 */
#include "followup/Centralizer.h"

#include "common/Ui.h"
#include "documents/ExpXlsOle.h"
#include "documents/Templates.h"
#include "followup/Acts.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QFile>

namespace vodra::followup {

QString NoticeCentralizerItem()
{
    return QStringLiteral("Centralizator Instiintari de plata");
}

QString SummonsCentralizerItem()
{
    return QStringLiteral("Centralizator Somatii/Titluri executorii");
}

CentralizerKind CentralizerFor(const QString& menuItem)
{
    // Compared by its ending, so a caption that still carries its menu path matches too.
    if (menuItem.endsWith(SummonsCentralizerItem()))
        return {SummonsType(), QStringLiteral("Centralizator Somatii/Titluri")};
    return {NoticeType(), QStringLiteral("Centralizator Instiintari")};
}

QString CentralizerReport(store::Database& db, const AppContext& ctx, const CentralizerKind& kind,
                          const QDate& first, const QDate& last, const QString& DENUMSOC)
{
    store::Query rows =
        db.query("SELECT UNR, UDATA, NUMEP, ROL, CNP, LOC, ADRESA, TOTAL FROM " +
                     store::quoted(ctx.tablePath(QStringLiteral("Urmarire"))) +
                     " WHERE TIPACT = ? AND UDATA >= ? AND UDATA <= ? ORDER BY UDATA, UNR, IDURM",
                 {kind.TIPACT, first, last});
    // Tested before the template is written, so a period without acts creates no scratch file.
    if (rows.isEmpty()) {
        Mesaj(kind.title, QStringLiteral("\rNu exista niciun act in perioada selectata!"), MsgError, BtnOk);
        return QString();
    }
    QString message;
    const QString scratch = WriteScratchTemplate(ctx, QStringLiteral("CenIns"), &message);
    if (scratch.isEmpty()) {
        Mesaj(kind.title, "\r" + message, MsgError, BtnOk);
        return QString();
    }
    // The scratch copy of the template goes however the filling ends.
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{scratch};

    // Declared after remove and therefore destroyed before it: the scratch file is deleted once
    // the workbook object is gone.
    TExpXLSOLE xls(ctx);
    if (!xls.OpenWorkbook(scratch, false)) {
        Mesaj(kind.title, "\r" + xls.ErrorText(), MsgError, BtnOk);
        return QString();
    }
    const QString format = QStringLiteral("dd.MM.yyyy");
    xls.ReplaceTag(QStringLiteral("[UNITATE]"), DENUMSOC);
    xls.ReplaceTag(QStringLiteral("[TIPACT]"), kind.title);
    xls.ReplaceTag(QStringLiteral("[PERIOADA]"), first.toString(format) + " - " + last.toString(format));
    xls.WriteRows(rows);
    return xls.CloseWorkbook(true);
}

} // namespace vodra::followup
