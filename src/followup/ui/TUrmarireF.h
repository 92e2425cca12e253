#pragma once

// The follow-up window "Urmariri": the acts issued against one consumer's debt, with the
// buttons that add, modify, delete and print them.  Opened from the records window for its
// selected consumer, with the figures that window shows for it.

#include "common/AppContext.h"
#include "followup/Acts.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace vodra {

namespace store {
class Database;
}
class TAddExecF;
class TEvidente;

class TUrmarireF : public QDialog
{
    Q_OBJECT
public:
    // The context and the connection must outlive the window (the ones of the whole run).
    TUrmarireF(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Lists the consumer's acts and shows the window modally; the list is closed when the
    // window closes.
    void Open(const followup::DebtSnapshot& debt);
    // The steps of Open before showing, and after the window closed.
    void OpenList(const followup::DebtSnapshot& debt);
    void CloseList();

    // What the records window shows for its selected consumer.
    static followup::DebtSnapshot SnapshotOf(const TEvidente& records);

    void AddButClick();
    void EditButClick();
    void DelButClick();
    void ListButClick();

    const followup::ActRow* selectedAct() const;

    TAddExecF* AddExecF;
    QLabel* NumeV; // "Abonat"
    QTableView* Grid;
    QPushButton* AddBut;  // "&Adauga Act"
    QPushButton* EditBut; // "&Modifica Act"
    QPushButton* DelBut;  // "&Sterge Act"
    QPushButton* ListBut; // "&Listeaza Act"
    QPushButton* InchideB;
    followup::ActTableModel* Model;

private:
    // Reads the list again and selects the act (the last row when it is gone or not given).
    void reopen(std::optional<qint64> select);
    void setButtons();

    const AppContext& m_ctx;
    store::Database& m_db;
    followup::DebtSnapshot m_debt;
};

} // namespace vodra
