#pragma once

// The administration window "Administrare": page "  Setari  " (tariffs, sewage, penalties,
// VAT, subscription, folders, password, document templates) and page "  Date Facturare  "
// (the utility's identity and bank accounts).  The settings in force live in
// AppSettings::instance(); this window shows them, saves them and loads them again when it
// closes, so that unsaved edits are dropped.

#include "admin/AppSettings.h"
#include "common/AppContext.h"
#include "store/Database.h"

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace vodra {

class KeyboardConventions;
class TAddCont;
class TemplateMenu;
class TemplateMenuBox;
class TNumericF;

class TForm4 : public QDialog
{
    Q_OBJECT
public:
    TForm4(store::Database& db, const AppContext& ctx, QWidget* parent = nullptr);

    // Shows page "  Setari  " with the settings in force and the account list refilled, runs
    // modally and loads the settings again when closed.  Returns true when the network folder
    // was changed or removed: the program must then end (programEndRequested is emitted too).
    bool Open();
    // Settings files -> AppSettings::instance() (and its accounts) -> the fields.
    void LoadSettings();

    // The window's fields from and to a settings object.
    void fill(const AppSettings& s);
    AppSettings collect() const;
    // The field that shows a settings key (the balloon target of a failed check).
    QWidget* fieldOf(const QString& key) const;

    QTabWidget* PageControl1;
    QWidget* TabSetari;
    QWidget* TabFacturare;

    // Water tariff model and its panels.
    QRadioButton* RBFix;
    QRadioButton* RBTrepte;
    QRadioButton* RBCota;
    QButtonGroup* ModelGroup;
    QWidget* PanelFix;
    QWidget* PanelTrepte;
    QWidget* PanelCota;
    TNumericF* PRETUA;
    TNumericF* PRETUAJ;
    TNumericF* PRAG1;
    TNumericF* PRAG2;
    TNumericF* PRAG3;
    TNumericF* PRET1;
    TNumericF* PRET2;
    TNumericF* PRET3;
    TNumericF* PRET4;
    QLabel* LabelPeste3; // "peste " + PRAG3
    TNumericF* OM1;
    TNumericF* OM2;
    TNumericF* OM3;
    QLabel* LabelPesteOm; // "peste " + OM1

    // Claims.
    QLineEdit* DENUMIRE_APA;
    QLineEdit* COD_APA;
    QLineEdit* DENUMIRE_CANAL;
    QLineEdit* COD_CANAL;

    // Sewage.
    TNumericF* PRETUC;
    QRadioButton* RBCanalMc;
    QRadioButton* RBCanalFix;
    QRadioButton* RBCanalPers;
    QRadioButton* RBCanalProc;
    QButtonGroup* CanalGroup;
    TNumericF* PROCVAL;

    // Penalties.
    QCheckBox* CBPenal;
    TNumericF* ZIPEN;
    TNumericF* PENPROC;
    QComboBox* PENPE;
    QCheckBox* CBPenalRound;

    // VAT.
    QCheckBox* CBTva;
    QComboBox* TVA;

    // Subscription.
    QCheckBox* CBAbonament;
    TNumericF* ABVAL;
    QLineEdit* ABONAMENTNUME;

    // Folders.
    QLabel* LabelServer;
    QToolButton* BServerChange;
    QToolButton* BServerDelete;
    QLabel* LabelSalvari;
    QToolButton* BSalvariChange;
    QToolButton* BSalvariDelete;
    QLabel* LabelXml;
    QToolButton* BXmlChange;
    QToolButton* BXmlDelete;

    // Password.
    QGroupBox* GroupParola;
    QLineEdit* ParolaNoua;
    QLineEdit* IncaOdata;
    QPushButton* BSchimbaParola;

    // Document templates: the group " Modificare modele de listare ", its button "Modele de
    // listare" and the menu below it.
    TemplateMenuBox* GroupModele;
    QPushButton* BModele;
    TemplateMenu* MenuModele;

    // The utility.
    QLineEdit* DENUMSOC;
    QLineEdit* CODFISC;
    QLineEdit* LOCALIT;
    QLineEdit* ADRESA;
    QComboBox* JUDET;

    // Bank accounts.
    QComboBox* ListaConturi;
    QLabel* LabelCont; // bank of the selected IBAN; initially "Contul IBAN"
    QPushButton* BAdaugaCont;
    QPushButton* BModificaCont;
    QPushButton* BStergeCont;
    TAddCont* AddCont;

    QPushButton* BSalveaza; // "Salveaza si inchide"
    QPushButton* BRenunt;

    bool endProgramRequested() const { return m_endProgram; }

Q_SIGNALS:
    // The network folder changed: the window has closed and the program should end.
    void programEndRequested();

private:
    bool m_sized = false;
    void BSalveazaClick();
    void ModelClick();
    void CBTvaClick();
    void TierLabelsChange();
    void BSchimbaParolaClick();
    void RefreshAccounts();
    void ShowAccounts(const QStringList& accounts, const QString& select);
    void ListaConturiChange();
    void BAdaugaContClick();
    void BModificaContClick();
    void BStergeContClick();
    void BServerChangeClick();
    void BServerDeleteClick();
    void BSalvariChangeClick();
    void BSalvariDeleteClick();
    void BXmlChangeClick();
    void BXmlDeleteClick();
    void showFolders();
    void endProgram();

    QWidget* buildSetari();
    // The group boxes of the first page, each with the fields it holds.
    QGroupBox* buildTarifApa();
    QGroupBox* buildConsumApa();
    QGroupBox* buildConsumCanal();
    QGroupBox* buildPenalitati();
    QGroupBox* buildAbonament();
    QGroupBox* buildCai();
    QGroupBox* buildParola();
    QWidget* buildFacturare();

    store::Database& m_db;
    const AppContext& m_ctx;
    KeyboardConventions* m_keys = nullptr;
    bool m_endProgram = false;
};

} // namespace vodra
