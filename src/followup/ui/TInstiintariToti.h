#pragma once

// "Instiintari pentru toti datornicii": acts for every debtor at once.  The operator chooses
// the act type and date, a locality (or all), a minimum debt and a minimum age of the oldest
// unpaid invoice, looks at the consumers that qualify with the amounts each act would
// freeze, unticks those to spare and issues the acts in one action and one document.

#include "common/AppContext.h"
#include "followup/BulkNotices.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace vodra {

namespace store {
class Database;
}
class TNumericF;

class TInstiintariToti : public QDialog
{
    Q_OBJECT
public:
    TInstiintariToti(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Fills the localities and shows the window modally.
    void Open();
    void fillLocalities();

    followup::BulkCriteria criteria() const;
    // "&Cauta": lists the consumers that qualify.
    void CautaBClick();
    // "&Emite actele": asks, then issues the ticked acts.
    void EmiteBClick();

    QComboBox* TipActCB; // "Tipul Actului"
    QDateEdit* DataE;    // "Data actelor"
    QComboBox* LocCB;    // "Localitatea": "* indiferent *" first
    TNumericF* MinDatE;  // "Datorie minima (lei)"
    TNumericF* MinZileE; // "Vechimea minima a celei mai vechi facturi neachitate (zile)"
    QCheckBox* RecentCB; // "Include si abonatii cu un act de acelasi tip in ultimele 30 de zile"
    QPushButton* CautaB; // "&Cauta"
    QTableView* Grid;
    QLabel* SumarL;        // how many are listed and ticked, and their total
    QPushButton* TotiB;    // "Bifeaza &toti"
    QPushButton* NiciunB;  // "&Debifeaza toti"
    QPushButton* EmiteB;   // "&Emite actele"
    QPushButton* InchideB; // "&Inchide"
    followup::BulkTableModel* Model;

    static QString AllLocalities(); // "* indiferent *", as in the period dialog

private:
    void criteriaChanged();
    void updateSummary();

    const AppContext& m_ctx;
    store::Database& m_db;
    followup::BulkCriteria m_listed; // the criteria of the list shown
};

} // namespace vodra
