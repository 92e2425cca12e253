#pragma once

// The cash-register entry dialog "Vodra", header "Adaugare Incasare" or "Adaugare Plata":
// document type, series, number, date, what the movement represents and the amount.

#include "collections/CashRegister.h"
#include "common/AppContext.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vodra {

namespace store {
class Database;
}

class TNumericF;

class TAddPlata : public QDialog
{
    Q_OBJECT
public:
    TAddPlata(AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Opens the dialog for an income or a payment; true when saved.  For an income the
    // series and number are preset from SERIEC and the counter NRC.
    bool Show(bool income);
    collections::CashEntryInput input() const;

    // "Memoreaza": tidies the texts, checks document type and amount, closes as saved.
    void MBut1Click();

    QLabel* Header;
    QComboBox* DocJusCB;  // "Document justificativ"
    QLineEdit* SerieE;    // "Seria"
    TNumericF* NrE;       // "Numarul"
    QDateEdit* DataE;     // "Din data"
    QComboBox* ReprezCB;  // "Reprezentand"
    TNumericF* SumaE;     // "Suma"
    QPushButton* MBut1;   // "Memoreaza"
    QPushButton* RenuntB; // "Renunt"

private:
    AppContext& m_ctx;
    store::Database& m_db;
    bool m_income = true;
};

} // namespace vodra
