#pragma once

// The centralizers of follow-up acts: every act of one type issued in a period, as a
// spreadsheet filled from the built-in template CenIns.

#include "common/AppContext.h"

#include <QDate>
#include <QString>

namespace vodra {

namespace store {
class Database;
}

namespace followup {

struct CentralizerKind
{
    QString TIPACT; // the act type listed
    QString title;  // the report title, also the period dialog's caption
};

// The report menu's items "Centralizator Instiintari de plata" and "Centralizator
// Somatii/Titluri executorii" (their captions, as in the menu).
QString NoticeCentralizerItem();
QString SummonsCentralizerItem();
// The kind behind a menu item caption (the notices' for anything but the summons' item).
CentralizerKind CentralizerFor(const QString& menuItem);

// The acts of the type with UDATA from first to last inclusive, ordered by UDATA, then UNR,
// written into the template and opened.  With no act: the error "\rNu exista niciun act in
// perioada selectata!" under the report title and an empty result.  Returns the workbook saved.
QString CentralizerReport(store::Database& db, const AppContext& ctx, const CentralizerKind& kind,
                          const QDate& first, const QDate& last, const QString& DENUMSOC);

} // namespace followup
} // namespace vodra
