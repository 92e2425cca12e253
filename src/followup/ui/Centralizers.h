#pragma once

// The report menu's centralizers of follow-up acts: the period asked with the period dialog,
// then the acts of that type in the period as a spreadsheet.

#include "common/AppContext.h"

#include <QString>

class QWidget;

namespace vodra {

namespace store {
class Database;
}

// menuItem: "Centralizator Instiintari de plata" or "Centralizator Somatii/Titluri executorii"
// (with or without the "Centralizator Urmariri/" of the menu path).  Returns the workbook
// saved, empty when the operator cancelled or there was no act.
QString RunCentralizer(const QString& menuItem, const AppContext& ctx, store::Database& db,
                       QWidget* parent = nullptr);

} // namespace vodra
