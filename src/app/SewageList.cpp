/*
 * Fills a list template with the consumers whose CANAL is "DA" and returns the finished document.
 * The template is first written to a scratch file, which is removed on success and when opening
 * fails; both failures show a message and return an empty string.
 */
#include "app/SewageList.h"

#include "common/DataFolder.h"
#include "common/Ui.h"
#include "documents/ExportXlsModel.h"
#include "documents/Templates.h"
#include "store/SqlText.h"

#include <QFile>

namespace vodra {

QString ListaConsumatoriCanal(const AppContext& ctx, store::Database& db)
{
    QString message;
    const QString scratch = WriteScratchTemplate(ctx, "ConCan", &message);
    if (scratch.isEmpty()) {
        Mesaj("Lista consumatori", "\r" + message, MsgError, BtnOk);
        return {};
    }
    store::Query rows = db.query("SELECT * FROM " + store::quoted(tablePath(ctx, "Oameni")) +
                                     " WHERE CANAL = ? ORDER BY LOC, NUMEP",
                                 {QString("DA")});
    TExportXLSModel model(ctx);
    if (!model.OpenTemplate(scratch)) {
        QFile::remove(scratch);
        Mesaj("Lista consumatori", "\r" + model.LastError(), MsgError, BtnOk);
        return {};
    }
    model.FillRows(rows);
    // The scratch file is deleted only after Finish has run.
    const QString result = model.Finish(true);
    QFile::remove(scratch);
    return result;
}

} // namespace vodra
