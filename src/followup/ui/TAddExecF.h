#pragma once

// The act dialog "Urmariri" of the follow-up window, for adding and for modifying an act:
// the consumer and the frozen amounts shown, the act type, its number and its date.

#include "common/AppContext.h"
#include "followup/Acts.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vodra {

class TAddExecF : public QDialog
{
    Q_OBJECT
public:
    explicit TAddExecF(const AppContext& ctx, QWidget* parent = nullptr);

    // Fills the display part: the consumer's name and the four amounts.
    void setDebt(const QString& NUMEP, qint64 REST, qint64 DEBIT, qint64 PENAL, qint64 TOTAL);
    // Fills the editable part from an act (modifying); the type is looked up in the list.
    void setAct(const QString& TIPACT, const QString& UNR, const QDate& UDATA);

    // Shows the dialog modally; adding fills the number from the chosen type's counter.
    // True when the operator saved (the number then tidied).
    bool ShowActDialog(bool adding);
    followup::ActInput input() const;

    QLabel* HeaderL;     // "Adaugare Urmarire" / "Modificare Urmarire"
    QLabel* NumeV;       // "Abonat"
    QLabel* RestV;       // "Restanta"
    QLabel* DebitV;      // "Debit"
    QLabel* PenalV;      // "Penalitati"
    QLabel* TotalV;      // "TOTAL"
    QComboBox* TipActCB; // "Tipul Actului"
    QLineEdit* NrE;      // " - Numar"
    QDateEdit* DataE;    // "- din data"
    QPushButton* MemoreazaB;
    QPushButton* RenuntB;

private:
    void TipActCBChange();
    void MemoreazaBClick();

    const AppContext& m_ctx;
    bool m_saved = false;
};

} // namespace vodra
