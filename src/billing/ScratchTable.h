#pragma once

#include "common/AppContext.h"
#include "store/Database.h"

namespace vodra::billing {

// A numbered scratch table ("Tmp<n>.dbf" unless another prefix is given) of the temp folder
// for one action, removed with whatever it holds when the action ends, however it ends,
// unless it is kept for a caller that reads it afterwards.
class ScratchTable
{
public:
    // Throws store::StoreError when no name is free or the table cannot be created.
    ScratchTable(store::Database& db, const AppContext& ctx, const QList<store::FieldDef>& fields,
                 const QString& prefix = QStringLiteral("Tmp"));
    ~ScratchTable();
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;

    const QString& path() const { return m_path; }
    // Appends rows (values in the column order of the fields) in one write.
    void append(const QList<QVariantList>& rows);
    // The table stays when this object ends; the caller deletes it.
    void keep() { m_keep = true; }

private:
    store::Database& m_db;
    QString m_path;
    bool m_keep = false;
};

} // namespace vodra::billing
