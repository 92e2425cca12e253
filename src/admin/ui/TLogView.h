#pragma once

// "Istoric modificari date": the change log, read-only, newest entry selected and in view.

#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "store/Database.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace vodra {

class TLogView : public QDialog
{
    Q_OBJECT
public:
    TLogView(store::Database& db, const AppContext& ctx, QWidget* parent = nullptr);

    QLabel* Header; // "Ultimele actiuni facute in program"
    QTableView* DBGrid1;
    QPushButton* BInchide;

    // Reads every row of Log (by IDLOG), selects the last one, shows the window modally and
    // lets the rows go when it closes.
    void Open();

    // The query alone (Open without showing): rows loaded, last row selected.
    void OpenQuery();
    void CloseQuery();

protected:
    void showEvent(QShowEvent* event) override;

private:
    store::Database& m_db;
    const AppContext& m_ctx;
    RowTableModel<QVariantList>* m_model;
};

} // namespace vodra
