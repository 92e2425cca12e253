#pragma once

// The receipt dialog "Chitanta", header "Incasare noua": the consumer block, the kind of
// payment with its series and number rules, the date, the payer, the amount and the print
// check box.  Opened only for a new receipt; the kind list stays on the last kind used.

#include "collections/Receipts.h"
#include "common/AppContext.h"

#include <QDialog>

class QCheckBox;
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

class TAddChit : public QDialog
{
    Q_OBJECT
public:
    TAddChit(AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Opens the dialog for a consumer; true when saved.  The dialog's memory (series,
    // counters, print box) is written only when saved.
    bool Show(qint64 IDOM, const collections::ReceiptConsumer& consumer);
    // What was saved.
    collections::ReceiptInput input() const;
    // The print check box is shown and ticked.
    bool printRequested() const;

    // "Memoreaza": the checks in their order; closes the dialog as saved when they pass.
    void MBut1Click();
    void ModIncCBChange();

    QLabel* Header; // "Incasare noua"
    QLabel* TitularV;
    QLabel* LocalitateaV;
    QLabel* RolV;
    QLabel* AdresaV;
    QComboBox* ModIncCB;  // "Mod de incasare"
    QLineEdit* SerieE;    // "Seria"
    TNumericF* NrE;       // "Numarul"
    QDateEdit* DataE;     // "Din data"
    QLineEdit* PlatitorE; // "Platitor"
    TNumericF* SumaE;     // "Suma achitata"
    QCheckBox* ListCB;    // "Listeaza Chitanta in momentul memorarii"
    QPushButton* MBut1;   // "Memoreaza"
    QPushButton* RenuntB; // "Renunt"

private:
    collections::ReceiptKind kind() const;

    AppContext& m_ctx;
    store::Database& m_db;
    qint64 m_IDOM = 0;
};

} // namespace vodra
