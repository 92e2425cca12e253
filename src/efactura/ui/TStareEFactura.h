#pragma once

// "Stare e-Factura": the uploads of a period with their state at the national e-invoice
// system; "Actualizeaza" asks the states of those still in processing and fetches the
// signed ZIPs; the messages of the selected upload (the error report of a rejected one)
// are shown under the list.

#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "efactura/StatusTable.h"

#include <QDate>
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace vodra::store {
class Database;
} // namespace vodra::store

namespace vodra {

class SecretStore;

class TStareEFactura : public QDialog
{
public:
    TStareEFactura(store::Database& db, const AppContext& ctx, SecretStore& secrets,
                   QWidget* parent = nullptr);

    // Shows the uploads of the period; refresh first asks the service (at opening).
    void Open(const QDate& first, const QDate& last, bool refresh);
    void Reload();
    void BActualizeazaClick();

    QTableView* DBGrid1;
    QPlainTextEdit* MemoMesaje; // "Mesaje ANAF"
    QLabel* LStare;
    QPushButton* BActualizeaza; // "Actualizeaza"
    QPushButton* BInchide;

    const QList<efactura::Upload>& rows() const { return m_model->rows(); }

private:
    void showSelected();

    store::Database& m_db;
    AppContext m_ctx;
    SecretStore& m_secrets;
    RowTableModel<efactura::Upload>* m_model;
    QDate m_first;
    QDate m_last;
};

} // namespace vodra
