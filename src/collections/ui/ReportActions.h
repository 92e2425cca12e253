#pragma once

// The items of the main window's report menu that run the reports of what consumers owe and
// of the period registers: each asks for its own choices (a date, a locality, a period) and
// runs its report; a cancelled dialog produces nothing.

#include "common/AppContext.h"

#include <QStringList>

class QWidget;

namespace vodra {

namespace store {
class Database;
}

// The menu paths ("Lista Incasarilor/Cumulate") these reports answer.
const QStringList& CollectionReportItems();

// Runs the report of the item; false when the item is none of them.  Errors of the tables,
// templates and workbooks are thrown to the caller, which shows them.
bool RunCollectionReport(const QString& item, store::Database& db, const AppContext& ctx, QWidget* parent);

} // namespace vodra
