#pragma once

// The cash register "Registru de casa": the cash movements of a period between the balance
// carried in and the final balance, the entry of incomes and payments, their deletion and
// the printed register.

#include "collections/CashRegister.h"
#include "common/AppContext.h"

#include "common/RowTableModel.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace vodra {

namespace store {
class Database;
}

class TAddPlata;

namespace collections {

// The grid's columns, in order.
enum CashColumn
{
    ColDOCJUS,
    ColDATAR,
    ColSERIE,
    ColNR,
    ColINCASAT,
    ColPLATIT,
    ColREPREZ,
};
using CashTableModel = RowTableModel<CashEntry>;

} // namespace collections

class TRegCasa : public QDialog
{
    Q_OBJECT
public:
    TRegCasa(AppContext& ctx, store::Database& db, QWidget* parent = nullptr);
    ~TRegCasa() override;

    // The main window's "Registru de casa": builds the view, shows the window modally and
    // removes the view's scratch table when it closes.
    void Open();
    // The steps of Open before and after showing.
    void OpenView();
    void CloseView();

    // The period change: the rows of the period, the balance carried in, the totals and
    // the final balance; the view is left on its last row.  A change that arrives while
    // it runs is run once more when it ends.
    void Filtreaza();
    // "Adauga incasare" / "Adauga plata".
    void PlataButClick(bool income);
    // "Sterge incasare/plata".
    void DelChitBClick();
    // "Listeaza".
    void ListBClick();

    const collections::CashRegisterView& view() const { return m_view; }
    const collections::CashPeriod& period() const { return m_period; }
    const collections::CashEntry* selectedEntry() const;

    QLabel* Header;     // "Registru de casa"
    QDateEdit* DataInc; // "incepand cu"
    QDateEdit* DataSf;  // "terminand cu"
    QLabel* SoldPL;     // " Sold precedent: "
    QTableView* Grid;
    QLabel* SoldFL;         // " Sold final: "
    QLabel* TotalIncV;      // "Total incasat"
    QLabel* TotalPlaV;      // "Total platit"
    QPushButton* PlataBut1; // "Adauga incasare"
    QPushButton* PlataBut2; // "Adauga plata"
    QPushButton* DelChitB;  // "Sterge incasare/plata"
    QPushButton* ListB;     // "Listeaza"
    TAddPlata* AddPlata;
    collections::CashTableModel* Model;

private:
    void selectRow(qsizetype position);
    void showPeriod();

    AppContext& m_ctx;
    store::Database& m_db;
    collections::CashRegisterView m_view;
    collections::CashPeriod m_period;
    bool m_filtering = false;
    bool m_filterPending = false;
};

} // namespace vodra
