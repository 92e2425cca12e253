#include "billing/ScratchTable.h"

#include "common/Helpers.h"

#include <QDir>
#include <QFile>

namespace vodra::billing {

ScratchTable::ScratchTable(store::Database& db, const AppContext& ctx, const QList<store::FieldDef>& fields)
    : m_db(db)
{
    m_path = TempFileName(ctx, "Tmp", ".dbf");
    if (m_path.isEmpty())
        throw store::StoreError("Nu se poate crea o tabela temporara in folderul " +
                                QDir::toNativeSeparators(ctx.tempFolder) + ".");
    // A free name may still hold a table left by an earlier action that was interrupted.
    QFile::remove(m_path);
    m_db.invalidate(m_path);
    m_db.createTable(m_path, fields);
}

ScratchTable::~ScratchTable()
{
    QFile::remove(m_path);
    try {
        m_db.invalidate(m_path);
    } catch (...) {
    }
}

} // namespace vodra::billing
