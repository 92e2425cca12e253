#pragma once

// The report menu's items for what consumers owe and for the period registers: each asks
// for its own choices (a date, a locality with or without the ordering, a period) and runs
// its report; a cancelled dialog produces nothing.  Errors of the tables, templates and
// workbooks are thrown to the caller, which shows them.

#include "collections/Registers.h"
#include "collections/Statements.h"
#include "common/AppContext.h"

class QWidget;

namespace vodra {

namespace store {
class Database;
}

// "Lista Solduri (Restante si Avansuri)", "Lista Restante - Beneficiar", "Lista Avansuri".
void MenuBalanceList(store::Database& db, const AppContext& ctx, QWidget* parent,
                     collections::BalanceListMode mode);
// "Lista Facturi neincasate - Penalitati".
void MenuUnpaidInvoices(store::Database& db, const AppContext& ctx, QWidget* parent);
// "Situatii Consumatori": "Lista De incasat", "Situatie Detaliata", "Situatie Sumara".
void MenuAmountsToCollect(store::Database& db, const AppContext& ctx, QWidget* parent);
void MenuDetailedSituation(store::Database& db, const AppContext& ctx, QWidget* parent);
void MenuSummarySituation(store::Database& db, const AppContext& ctx, QWidget* parent);
// "Lista Incasarilor" with its three sub-items.
void MenuCollections(store::Database& db, const AppContext& ctx, QWidget* parent,
                     collections::CollectionKind kind);
// "Jurnal de vanzari", "Borderou Consumuri Apa facturate", "Balanta Sintetica",
// "Situatii Consumatori/Balanta analitica".
void MenuSalesJournal(store::Database& db, const AppContext& ctx, QWidget* parent);
void MenuWaterRegister(store::Database& db, const AppContext& ctx, QWidget* parent);
void MenuSyntheticBalance(store::Database& db, const AppContext& ctx, QWidget* parent);
void MenuAnalyticBalance(store::Database& db, const AppContext& ctx, QWidget* parent);

} // namespace vodra
