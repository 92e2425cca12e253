#pragma once

// The dialog "Declaratia 394 - TVA": the period, the declarant, the representative and the
// preparer of the declaration, loaded from and saved to section "D394".  "Creaza Declaratia"
// checks the fields and confirms; "Renunt" closes.

#include "common/AppContext.h"
#include "declaration/D394.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vodra {

namespace store {
class Database;
}

class TD394 : public QDialog
{
    Q_OBJECT
public:
    explicit TD394(const AppContext& ctx, QWidget* parent = nullptr);

    // Loads the fields from the settings and shows the dialog; true when confirmed, with the
    // fields saved back to the settings.
    bool ShowDeclarationDialog(declaration::D394Data* out);

    void setData(const declaration::D394Data& d);
    declaration::D394Data data() const;
    void CreazaClick();

    QComboBox* Tip_D394;
    QComboBox* Luna;
    QComboBox* An;
    QLineEdit* CUI;
    QLineEdit* CAEN;
    QLineEdit* Den;
    QLineEdit* Adresa;
    QLineEdit* Telefon;
    QLineEdit* DenR;
    QLineEdit* Functie_Reprez;
    QLineEdit* AdresaR;
    QCheckBox* Tip_Intocmit;
    QLineEdit* Den_Intocmit;
    QLineEdit* Cif_Intocmit;
    QLineEdit* Calitate_Intocmit;
    QPushButton* Creaza;
    QPushButton* Renunt;

private:
    const AppContext& m_ctx;
    declaration::D394Data m_checked;
};

// "Declaratia 394" of the main window, once its VAT guard has passed: the dialog, then the
// declaration written where the operator says.
void RunDeclaration394(store::Database& db, const AppContext& ctx, TD394& dialog);

} // namespace vodra
