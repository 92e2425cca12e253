#pragma once

#include "common/AppContext.h"
#include "store/Database.h"

namespace vodra::billing {

// A numbered scratch table "Tmp<n>.dbf" of the temp folder for one action, removed with
// whatever it holds when the action ends, however it ends.
class ScratchTable
{
public:
    // Throws store::StoreError when no name is free or the table cannot be created.
    ScratchTable(store::Database& db, const AppContext& ctx, const QList<store::FieldDef>& fields);
    ~ScratchTable();
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;

    const QString& path() const { return m_path; }

private:
    store::Database& m_db;
    QString m_path;
};

} // namespace vodra::billing
