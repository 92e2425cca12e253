#pragma once

// "Stergere Consum": the distributions in a read-only grid, to choose the one to delete.

#include "billing/DeleteConsumption.h"
#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "store/Database.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QTableView;

namespace vodra {

class TAlegeConsum : public QDialog
{
    Q_OBJECT
public:
    TAlegeConsum(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    QLabel* Header; // "Alegere Consum de sters"
    QTableView* SMDBGrid1;
    QPushButton* Sterge;
    QPushButton* Renunt;

    // Lists the distributions with `current` as the current row (the last row when none is
    // given, the first when it is not found), shows the window modally and returns the
    // distribution confirmed with "Sterge", or nothing.
    std::optional<qint64> Choose(std::optional<qint64> current);
    // The list alone, as Choose prepares it.
    void Prepare(std::optional<qint64> current);

    void SMDBGrid1TitleClick(int column);
    void StergeClick();

    std::optional<qint64> currentId() const;
    const QList<billing::DistributionRow>& rows() const;
    std::optional<billing::DistributionColumn> order() const { return m_order; }

private:
    void load(std::optional<qint64> current, bool lastWhenMissing);

    const AppContext& m_ctx;
    store::Database& m_db;
    RowTableModel<billing::DistributionRow>* m_model;
    std::optional<billing::DistributionColumn> m_order;
    std::optional<qint64> m_chosen;
};

} // namespace vodra
