#pragma once

// The tables of the data folder and their columns.  Creating them in a data folder and
// upgrading the folders of older versions, which read settings, is common/DataFolder.h.

#include "store/Database.h"

namespace vodra::store {

struct TableDef
{
    QString name;     // "Oameni"
    QString fileName; // "Oameni.dbf"
    QList<FieldDef> fields;
};

// In creation order: Log, Oameni, Facturi, Furniz, Plati, Chitante, Distrib, Conturi, Urmarire,
// EFactura.
const QList<TableDef>& schemaTables();
const TableDef& schemaTable(const QString& name);

} // namespace vodra::store
