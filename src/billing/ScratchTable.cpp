#include "billing/ScratchTable.h"

#include "common/Helpers.h"
#include "store/DbfTable.h"

#include <QDir>
#include <QFile>

namespace vodra::billing {

ScratchTable::ScratchTable(store::Database& db, const AppContext& ctx, const QList<store::FieldDef>& fields,
                           const QString& prefix)
    : m_db(db)
{
    m_path = TempFileName(ctx, prefix, ".dbf");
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
    if (m_keep)
        return;
    QFile::remove(m_path);
    try {
        m_db.invalidate(m_path);
    } catch (...) {
    }
}

void ScratchTable::append(const QList<QVariantList>& rows)
{
    if (rows.isEmpty())
        return;
    // Written directly rather than row by row through SQL: a report may hold many thousands.
    auto table = store::DbfTable::open(m_path, store::OpenMode::Shared);
    table->appendMany(rows);
    table.reset();
    m_db.invalidate(m_path);
}

} // namespace vodra::billing
