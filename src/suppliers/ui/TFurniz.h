#pragma once

// The supplier invoice window "Furnizori": the invoices of the period shown (kept for the
// run), ordered by date and name or by the column whose title was clicked, with the buttons
// that add, modify and delete them.

#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "suppliers/SupplierInvoices.h"

#include <QDialog>
#include <optional>

class QDateEdit;
class QPushButton;
class QTableView;

namespace vodra {

namespace store {
class Database;
}
class TAddFurniz;

class TFurniz : public QDialog
{
    Q_OBJECT
public:
    TFurniz(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Lists the period's invoices and shows the window modally.
    void Open();
    void OpenList();
    void CloseList();

    void AddFactClick();
    void EditFactClick();
    void DelFactClick();
    // Orders the list by the column (ascending), keeping the selected invoice.
    void SortBy(int column);

    const suppliers::SupplierInvoice* selectedInvoice() const;
    // The invoices in the order shown.
    QList<suppliers::SupplierInvoice> shownInvoices() const;

    TAddFurniz* AddFurniz;
    QDateEdit* Data1;
    QDateEdit* Data2;
    QTableView* Grid;
    QPushButton* AddFact;
    QPushButton* EditFact;
    QPushButton* DelFact;
    RowTableModel<suppliers::SupplierInvoice>* Model;

private:
    // Reads the list again and selects the invoice (the row `fallbackRow`, or the last row,
    // when it is not listed).
    void reopen(std::optional<qint64> select, int fallbackRow = -1);
    void display(std::optional<qint64> select, int fallbackRow);
    void setButtons();

    const AppContext& m_ctx;
    store::Database& m_db;
    QList<suppliers::SupplierInvoice> m_rows;
    int m_sortColumn = -1; // -1: by date and name
    bool m_open = false;
};

} // namespace vodra
