/*
 * Runs the administration window: tariffs, penalties, VAT, folders, password, company data and
 * bank accounts. fill copies an AppSettings object into the fields and collect reads them back
 * into a copy, which BSalveazaClick passes on for saving. The account, folder and password buttons
 * do not wait for that: they act at once, the first two on the shared AppSettings::instance().
 * Open ties it together by filling the fields, running the dialog and reloading the settings
 * whichever way it was closed.
 */
#include "admin/ui/TForm4.h"

#include "efactura/Client.h"
#include "efactura/ui/EFacturaPage.h"

#include "admin/Accounts.h"
#include "admin/Folders.h"
#include "admin/Iban.h"
#include "admin/Password.h"
#include "admin/ui/TAddCont.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"
#include "common/ui/RunAction.h"
#include "common/ui/TNumericF.h"
#include "documents/ui/TemplateMenu.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vodra {

using billing::SewageMode;
using billing::TariffModel;

namespace {

// Created without a parent; the layout it is added to hands it to the surrounding widget, which
// then owns it.
QLabel* label(const QString& text, QWidget* buddy = nullptr)
{
    auto* l = new QLabel(text);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

// The whole part of a numeric field's value, for the fields that keep whole numbers.
int wholePart(const TNumericF* field, int limit)
{
    // Cuts towards zero and then limits: with a limit of 9999, 12.7 gives 12 and 12000 gives 9999.
    // The limit is applied while the value is still a double, because converting a double outside
    // the range of int is undefined.
    const double v = std::trunc(field->value());
    return int(qBound(double(-limit), v, double(limit)));
}

// Checks the given button and clears the others; a null button leaves the group with nothing
// selected. This emits no clicked signal, so a caller that needs the click handler's effect must
// call it itself, as fill does with ModelClick.
void setChecked(QButtonGroup* group, QAbstractButton* button)
{
    // An exclusive group cannot show "nothing selected"; drop the rule while clearing.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(b == button);
    group->setExclusive(true);
}

// The object name is more than a label: fieldOf finds a field by it, and collect uses it as the
// storage key of the tier values. Renaming a field therefore changes both.
TNumericF* num(const char* key, int digits, int decimals)
{
    auto* f = new TNumericF(digits, decimals);
    f->setObjectName(key);
    return f;
}

QLineEdit* text(const char* key, int length)
{
    auto* e = new QLineEdit;
    e->setObjectName(key);
    e->setMaxLength(length);
    return e;
}

// The button shows only "..." or "X", so the hint also serves as the accessible name.
QToolButton* pathButton(const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

} // namespace

// The two build functions must run before the connections, since they create the widgets and
// button groups that are connected here.
TForm4::TForm4(store::Database& db, const AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_db(db), m_ctx(ctx)
{
    setObjectName("TForm4");
    setWindowTitle("Administrare");
    setModal(true);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    TabSetari = buildSetari();
    TabFacturare = buildFacturare();
    PageControl1->addTab(TabSetari, admin::PageSetari);
    PageControl1->addTab(TabFacturare, admin::PageDateFacturare);
    // This page stands apart from the settings cycle: neither fill nor collect touches it.
    PageControl1->addTab(new EFacturaPage(ctx, efactura::DesktopSecrets(), this), "e-Factura");

    BSalveaza = new QPushButton("Salveaza si inchide", this);
    BSalveaza->setObjectName("BSalveaza");
    BRenunt = new QPushButton("Renunt", this);
    BRenunt->setObjectName("BRenunt");
    // Push buttons in a QDialog are auto-default, so Enter in a field could otherwise save and
    // close the window by accident.
    for (QPushButton* b : {BSalveaza, BRenunt})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BSalveaza);
    buttons->addWidget(BRenunt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // One dialog object serves both adding and modifying an account; its start text is set anew at
    // each call.
    AddCont = new TAddCont(this);

    connect(BSalveaza, &QPushButton::clicked, this, &TForm4::BSalveazaClick);
    connect(BRenunt, &QPushButton::clicked, this, &QDialog::reject);
    // buttonClicked and clicked report the operator's clicks only, not setChecked, so fill brings
    // the panels and the VAT list into line by itself.
    connect(ModelGroup, &QButtonGroup::buttonClicked, this, &TForm4::ModelClick);
    connect(CBTva, &QCheckBox::clicked, this, &TForm4::CBTvaClick);
    connect(PRAG3, &QLineEdit::textChanged, this, &TForm4::TierLabelsChange);
    connect(OM1, &QLineEdit::textChanged, this, &TForm4::TierLabelsChange);
    connect(BSchimbaParola, &QPushButton::clicked, this, &TForm4::BSchimbaParolaClick);
    // This signal also fires when the program changes the list, which is why ShowAccounts blocks
    // it while rebuilding.
    connect(ListaConturi, &QComboBox::currentIndexChanged, this, &TForm4::ListaConturiChange);
    connect(BAdaugaCont, &QPushButton::clicked, this, &TForm4::BAdaugaContClick);
    connect(BModificaCont, &QPushButton::clicked, this, &TForm4::BModificaContClick);
    connect(BStergeCont, &QPushButton::clicked, this, &TForm4::BStergeContClick);
    connect(BServerChange, &QToolButton::clicked, this, &TForm4::BServerChangeClick);
    connect(BServerDelete, &QToolButton::clicked, this, &TForm4::BServerDeleteClick);
    connect(BSalvariChange, &QToolButton::clicked, this, &TForm4::BSalvariChangeClick);
    connect(BSalvariDelete, &QToolButton::clicked, this, &TForm4::BSalvariDeleteClick);
    connect(BXmlChange, &QToolButton::clicked, this, &TForm4::BXmlChangeClick);
    connect(BXmlDelete, &QToolButton::clicked, this, &TForm4::BXmlDeleteClick);

    m_keys = installKeyboardConventions(this);
    m_keys->pressOnEnter(PRETUC, BSalveaza);
    m_keys->pressOnEnter(IncaOdata, BSchimbaParola);

    // Starts from default settings so that panels, labels and buttons agree with each other from
    // the beginning; Open fills in the shared settings before the window is shown.
    fill(AppSettings());
}

// Builds the panels of the three tariff models, one below the other in the same box. ModelClick
// later shows only the one whose radio button is checked, so a value typed in a hidden panel stays
// there and is still read by collect.
QGroupBox* TForm4::buildTarifApa()
{
    // Water tariff.
    auto* tariff = new QGroupBox(" Tarif apa ");
    RBFix = new QRadioButton("Fix");
    RBFix->setObjectName("RBFix");
    RBTrepte = new QRadioButton("In trepte de consum");
    RBTrepte->setObjectName("RBTrepte");
    RBCota = new QRadioButton("Cu cota individuala");
    RBCota->setObjectName("RBCota");
    ModelGroup = new QButtonGroup(this);
    ModelGroup->addButton(RBFix);
    ModelGroup->addButton(RBTrepte);
    ModelGroup->addButton(RBCota);

    PRETUA = num("PRETUA", 6, 4);
    PRETUAJ = num("PRETUAJ", 6, 4);
    PanelFix = new QWidget;
    PanelFix->setObjectName("PanelFix");
    {
        auto* g = new QGridLayout(PanelFix);
        g->addWidget(label("Pret unitar apa (lei / mc)"), 0, 0, 1, 2);
        g->addWidget(label("P.Fizica", PRETUA), 1, 0);
        g->addWidget(PRETUA, 1, 1);
        g->addWidget(label("P.Juridica", PRETUAJ), 2, 0);
        g->addWidget(PRETUAJ, 2, 1);
        // The visible captions are short or repeated, so the accessible names add what the
        // position on the screen tells a sighted user.
        PRETUA->setAccessibleName("Pret unitar apa (lei / mc) P.Fizica");
        PRETUAJ->setAccessibleName("Pret unitar apa (lei / mc) P.Juridica");
    }

    PRAG1 = num("PRAG1", 6, 4);
    PRAG2 = num("PRAG2", 6, 4);
    PRAG3 = num("PRAG3", 6, 4);
    PRET1 = num("PRET1", 6, 4);
    PRET2 = num("PRET2", 6, 4);
    PRET3 = num("PRET3", 6, 4);
    PRET4 = num("PRET4", 6, 4);
    LabelPeste3 = new QLabel("peste 0");
    LabelPeste3->setObjectName("LabelPeste3");
    PanelTrepte = new QWidget;
    PanelTrepte->setObjectName("PanelTrepte");
    {
        auto* g = new QGridLayout(PanelTrepte);
        // Row i pairs a limit with its price, so PRAG1 goes with PRET1. There are three limits but
        // four prices: PRET4 applies above the last limit, and its row is therefore added after
        // the loop with LabelPeste3 as caption.
        TNumericF* limits[] = {PRAG1, PRAG2, PRAG3};
        TNumericF* prices[] = {PRET1, PRET2, PRET3, PRET4};
        for (int i = 0; i < 3; ++i) {
            g->addWidget(label("Pana la", limits[i]), i, 0);
            g->addWidget(limits[i], i, 1);
            g->addWidget(label("mc    >>>"), i, 2);
            g->addWidget(label("Tarif practicat", prices[i]), i, 3);
            g->addWidget(prices[i], i, 4);
            g->addWidget(label("Lei/mc"), i, 5);
            limits[i]->setAccessibleName(QString("Pana la (treapta %1)").arg(i + 1));
            prices[i]->setAccessibleName(QString("Tarif practicat (treapta %1)").arg(i + 1));
        }
        g->addWidget(LabelPeste3, 3, 0, 1, 3);
        g->addWidget(label("Tarif practicat", PRET4), 3, 3);
        g->addWidget(PRET4, 3, 4);
        g->addWidget(label("Lei/mc"), 3, 5);
        PRET4->setAccessibleName("Tarif practicat (treapta 4)");
    }

    // The numbers do not mark equal roles here: OM1 is the limit, OM2 the price up to it and OM3
    // the price above it.
    OM1 = num("OM1", 6, 4);
    OM2 = num("OM2", 6, 4);
    OM3 = num("OM3", 6, 4);
    LabelPesteOm = new QLabel("peste 0");
    LabelPesteOm->setObjectName("LabelPesteOm");
    PanelCota = new QWidget;
    PanelCota->setObjectName("PanelCota");
    {
        auto* g = new QGridLayout(PanelCota);
        g->addWidget(label("Pana la", OM1), 0, 0);
        g->addWidget(OM1, 0, 1);
        g->addWidget(label("mc/om  >>>"), 0, 2);
        g->addWidget(label("Tarif practicat", OM2), 0, 3);
        g->addWidget(OM2, 0, 4);
        g->addWidget(label("Lei/mc"), 0, 5);
        g->addWidget(LabelPesteOm, 1, 0, 1, 3);
        g->addWidget(label("Tarif practicat", OM3), 1, 3);
        g->addWidget(OM3, 1, 4);
        g->addWidget(label("Lei/mc"), 1, 5);
        OM1->setAccessibleName("Pana la (mc/om)");
        OM2->setAccessibleName("Tarif practicat (pana la limita)");
        OM3->setAccessibleName("Tarif practicat (peste limita)");
    }
    {
        auto* v = new QVBoxLayout(tariff);
        auto* radios = new QHBoxLayout;
        radios->addWidget(RBFix);
        radios->addWidget(RBTrepte);
        radios->addWidget(RBCota);
        radios->addStretch(1);
        v->addLayout(radios);
        v->addWidget(PanelFix);
        v->addWidget(PanelTrepte);
        v->addWidget(PanelCota);
    }
    return tariff;
}

QGroupBox* TForm4::buildConsumApa()
{
    // Claims and sewage.
    DENUMIRE_APA = text("DENUMIRE_APA", 60);
    COD_APA = text("COD_APA", 60);
    auto* apa = new QGroupBox(" Consum apa ");
    {
        auto* g = new QGridLayout(apa);
        g->addWidget(label("Denumirea creantei", DENUMIRE_APA), 0, 0);
        g->addWidget(DENUMIRE_APA, 0, 1);
        g->addWidget(label("Codul din clasif.bugetara", COD_APA), 1, 0);
        g->addWidget(COD_APA, 1, 1);
        DENUMIRE_APA->setAccessibleName("Consum apa: Denumirea creantei");
        COD_APA->setAccessibleName("Consum apa: Codul din clasif.bugetara");
    }
    return apa;
}

// The four radio buttons share CanalGroup, so at most one is checked in normal use. None checked
// is a valid state too and stands for SewageMode::None in fill and collect.
QGroupBox* TForm4::buildConsumCanal()
{
    DENUMIRE_CANAL = text("DENUMIRE_CANAL", 60);
    COD_CANAL = text("COD_CANAL", 60);
    PRETUC = num("PRETUC", 6, 4);
    RBCanalMc = new QRadioButton("Lei / mc");
    RBCanalMc->setObjectName("RBCanalMc");
    RBCanalFix = new QRadioButton("Pret fix, indiferent de consum");
    RBCanalFix->setObjectName("RBCanalFix");
    RBCanalPers = new QRadioButton("Lei / persoana");
    RBCanalPers->setObjectName("RBCanalPers");
    RBCanalProc = new QRadioButton("Procent din Consumul de apa %");
    RBCanalProc->setObjectName("RBCanalProc");
    CanalGroup = new QButtonGroup(this);
    for (QRadioButton* b : {RBCanalMc, RBCanalFix, RBCanalPers, RBCanalProc})
        CanalGroup->addButton(b);
    // Decimals can be typed, but collect keeps only the whole part: 45.50 is saved as 45, and
    // BSalveazaClick then shows 45.
    PROCVAL = num("PROCVAL", 4, 2);
    auto* canal = new QGroupBox(" Consum canal ");
    {
        auto* g = new QGridLayout(canal);
        g->addWidget(label("Denumirea creantei", DENUMIRE_CANAL), 0, 0);
        g->addWidget(DENUMIRE_CANAL, 0, 1, 1, 2);
        g->addWidget(label("Codul din clasif.bugetara", COD_CANAL), 1, 0);
        g->addWidget(COD_CANAL, 1, 1, 1, 2);
        g->addWidget(RBCanalMc, 2, 0);
        g->addWidget(RBCanalFix, 2, 1, 1, 2);
        g->addWidget(RBCanalPers, 3, 0);
        g->addWidget(RBCanalProc, 3, 1);
        g->addWidget(PROCVAL, 3, 2);
        g->addWidget(label("Pret unitar canal ", PRETUC), 4, 0);
        g->addWidget(PRETUC, 4, 1);
        DENUMIRE_CANAL->setAccessibleName("Consum canal: Denumirea creantei");
        COD_CANAL->setAccessibleName("Consum canal: Codul din clasif.bugetara");
        PROCVAL->setAccessibleName("Procent din Consumul de apa %");
    }
    return canal;
}

QGroupBox* TForm4::buildPenalitati()
{
    // Penalties and VAT.
    CBPenal = new QCheckBox("Se calculeaza penalitati incepand cu ziua");
    CBPenal->setObjectName("CBPenal");
    // Like PROCVAL this ends up as a whole number, so 5.75 becomes day 5 when the settings are
    // collected.
    ZIPEN = num("ZIPEN", 3, 2);
    ZIPEN->setAccessibleName("Se calculeaza penalitati incepand cu ziua");
    PENPROC = num("PENPROC", 3, 3);
    // Five characters leave room for a rate such as 0.125.
    PENPROC->setMaxLength(5);
    PENPE = new QComboBox;
    PENPE->setObjectName("PENPE");
    // The order carries meaning: fill and collect translate index 0 to "LUNA" and index 1 to "ZI".
    // A new entry in front or between would change what stored values mean.
    PENPE->addItems({"LUNA", "ZI"});
    CBPenalRound = new QCheckBox("Penalitatile se rotunjesc la 1 leu");
    CBPenalRound->setObjectName("CBPenalRound");
    CBTva = new QCheckBox("Se aplica TVA");
    CBTva->setObjectName("CBTva");
    TVA = new QComboBox;
    TVA->setObjectName("TVA");
    // The first entry has a special part, as CBTvaClick selects it when VAT is switched off. fill
    // looks a rate up by its text, so a stored rate must be spelled as in this list to be found.
    TVA->addItems(AppSettings::vatRates());
    TVA->setAccessibleName("Se aplica TVA %");
    auto* penalties = new QGroupBox(" Penalitati ");
    {
        auto* g = new QGridLayout(penalties);
        g->addWidget(CBPenal, 0, 0, 1, 2);
        g->addWidget(ZIPEN, 0, 2);
        g->addWidget(label("-a"), 0, 3);
        g->addWidget(label("in valoare de", PENPROC), 1, 0);
        g->addWidget(PENPROC, 1, 1);
        g->addWidget(label("% pe", PENPE), 1, 2);
        g->addWidget(PENPE, 1, 3);
        g->addWidget(CBPenalRound, 2, 0, 1, 4);
        g->addWidget(CBTva, 3, 0);
        g->addWidget(TVA, 3, 1);
        g->addWidget(label("%", TVA), 3, 2);
    }
    return penalties;
}

// The check box and the amount are independent: the amount stays editable and is collected even
// while the box is off.
QGroupBox* TForm4::buildAbonament()
{
    // Subscription.
    CBAbonament = new QCheckBox("Se percepe abonament lunar in valoare de");
    CBAbonament->setObjectName("CBAbonament");
    ABVAL = num("ABVAL", 6, 4);
    ABVAL->setAccessibleName("Se percepe abonament lunar in valoare de (Lei / luna)");
    ABONAMENTNUME = text("ABONAMENTNUME", 60);
    auto* abonament = new QGroupBox(" Abonament lunar ");
    {
        auto* g = new QGridLayout(abonament);
        g->addWidget(CBAbonament, 0, 0);
        g->addWidget(ABVAL, 0, 1);
        g->addWidget(label("Lei / luna", ABVAL), 0, 2);
        g->addWidget(label("Denumirea abonamentului", ABONAMENTNUME), 1, 0);
        g->addWidget(ABONAMENTNUME, 1, 1, 1, 2);
    }
    return abonament;
}

// The paths are shown in labels and cannot be typed. They change only through the buttons beside
// them, whose handlers work on the shared settings straight away, so "Renunt" does not undo them.
QGroupBox* TForm4::buildCai()
{
    // Folders.
    LabelServer = new QLabel("-");
    LabelServer->setObjectName("LabelServer");
    LabelSalvari = new QLabel("-");
    LabelSalvari->setObjectName("LabelSalvari");
    LabelXml = new QLabel("-");
    LabelXml->setObjectName("LabelXml");
    BServerChange = pathButton("BServerChange", "...", "Modificare cale server.");
    BServerDelete = pathButton("BServerDelete", "X", "Stergere cale server. Lucru local.");
    BSalvariChange = pathButton("BSalvariChange", "...", "Alege calea salvarilor automate.");
    BSalvariDelete = pathButton("BSalvariDelete", "X", "Anuleaza salvarea automata.");
    BXmlChange = pathButton("BXmlChange", "...", "Modificare cale XML-uri ANAF");
    BXmlDelete = pathButton("BXmlDelete", "X", "Stergere cale XML-uri ANAF");
    auto* folders = new QGroupBox(" Cai ");
    {
        auto* g = new QGridLayout(folders);
        g->addWidget(label("Lucru in retea: Cale Server:", LabelServer), 0, 0, 1, 2);
        g->addWidget(LabelServer, 1, 0, 1, 2);
        g->addWidget(BServerChange, 1, 2);
        g->addWidget(BServerDelete, 1, 3);
        g->addWidget(label("Copie de siguranta automata la inchiderea programului"), 2, 0, 1, 4);
        g->addWidget(label("Cale salvari: ", LabelSalvari), 3, 0);
        g->addWidget(LabelSalvari, 3, 1);
        g->addWidget(BSalvariChange, 3, 2);
        g->addWidget(BSalvariDelete, 3, 3);
        g->addWidget(label("Cale XML-uri RO eFacturi ANAF", LabelXml), 4, 0, 1, 2);
        g->addWidget(LabelXml, 5, 0, 1, 2);
        g->addWidget(BXmlChange, 5, 2);
        g->addWidget(BXmlDelete, 5, 3);
        // The spare width goes to the column with the paths, and the small buttons stay narrow.
        g->setColumnStretch(1, 1);
    }
    return folders;
}

QGroupBox* TForm4::buildParola()
{
    // Password and templates.
    GroupParola = new QGroupBox(" Schimbare parola  ");
    GroupParola->setObjectName("GroupParola");
    GroupParola->setToolTip("Schimbarea parolei administrator.");
    // Both fields have the same limit, so a longer text pasted into each is cut at the same place
    // and the two still match.
    ParolaNoua = text("ParolaNoua", 32);
    IncaOdata = text("IncaOdata", 32);
    for (QLineEdit* e : {ParolaNoua, IncaOdata}) {
        e->setEchoMode(QLineEdit::Password);
        // 42 is the character code of the asterisk, shown in place of each typed character.
        e->setStyleSheet("lineedit-password-character: 42;");
    }
    BSchimbaParola = new QPushButton("&Schimba parola");
    BSchimbaParola->setObjectName("BSchimbaParola");
    {
        auto* g = new QGridLayout(GroupParola);
        g->addWidget(label("Parola noua", ParolaNoua), 0, 0);
        g->addWidget(ParolaNoua, 0, 1);
        g->addWidget(label("Inca odata", IncaOdata), 1, 0);
        g->addWidget(IncaOdata, 1, 1);
        g->addWidget(BSchimbaParola, 2, 1);
    }
    return GroupParola;
}

// Creates the groups first and arranges them afterwards in two columns. buildPenalitati has to
// come before the template box is used, because the box's callback reads CBTva.
QWidget* TForm4::buildSetari()
{
    auto* page = new QWidget;
    page->setObjectName("TabSetari");

    QGroupBox* tariff = buildTarifApa();
    QGroupBox* apa = buildConsumApa();
    QGroupBox* canal = buildConsumCanal();
    QGroupBox* penalties = buildPenalitati();
    QGroupBox* abonament = buildAbonament();
    QGroupBox* folders = buildCai();
    // The returned box is not needed here, as the function also leaves it in GroupParola, which is
    // placed further down.
    buildParola();
    // The Model Factura entry follows the VAT box as it stands in this window.
    GroupModele = new TemplateMenuBox(&m_ctx, [this] { return CBTva->isChecked(); });
    GroupModele->setObjectName("GroupModele");
    // The button and the menu come from the box; these members are shortcuts to them.
    BModele = GroupModele->button();
    MenuModele = GroupModele->menu();
    BSchimbaParola->setAutoDefault(false);
    BModele->setAutoDefault(false);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(tariff);
    left->addWidget(apa);
    left->addWidget(canal);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(penalties);
    right->addWidget(abonament);
    right->addWidget(folders);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(GroupParola);
    bottom->addWidget(GroupModele);
    right->addLayout(bottom);
    right->addStretch(1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // The columns sit in a scroll area so that the page stays usable on a screen too small for it.
    // With the widget resizable, the columns also widen along with the window.
    auto* inner = new QWidget;
    inner->setLayout(columns);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    (new QVBoxLayout(page))->addWidget(scroll);
    return page;
}

// Builds the page with the company data and the bank accounts. The company data wait for the save
// button, while the account buttons change the stored list immediately.
QWidget* TForm4::buildFacturare()
{
    auto* page = new QWidget;
    page->setObjectName("TabFacturare");
    DENUMSOC = text("DENUMSOC", 100);
    CODFISC = text("CODFISC", 13);
    LOCALIT = text("LOCALIT", 120);
    ADRESA = text("ADRESA", 120);
    JUDET = new QComboBox;
    JUDET->setObjectName("JUDET");
    // A fixed list: fill selects the county by its text, and a county missing from the list leaves
    // the box without a selection, which collect returns as an empty text.
    JUDET->addItems(AppSettings::counties());
    JUDET->setMaxVisibleItems(20);

    auto* identity = new QGroupBox(" Date unitate ");
    {
        auto* g = new QGridLayout(identity);
        g->addWidget(label("Denumirea Unitatii", DENUMSOC), 0, 0);
        g->addWidget(DENUMSOC, 0, 1);
        g->addWidget(label("Cod fiscal", CODFISC), 1, 0);
        g->addWidget(CODFISC, 1, 1);
        g->addWidget(label("Localitatea", LOCALIT), 2, 0);
        g->addWidget(LOCALIT, 2, 1);
        g->addWidget(label("Adresa", ADRESA), 3, 0);
        g->addWidget(ADRESA, 3, 1);
        g->addWidget(label("Judetul", JUDET), 4, 0);
        g->addWidget(JUDET, 4, 1);
    }

    ListaConturi = new QComboBox;
    ListaConturi->setObjectName("ListaConturi");
    ListaConturi->setAccessibleName("Conturi Banci");
    LabelCont = new QLabel("Contul IBAN");
    LabelCont->setObjectName("LabelCont");
    BAdaugaCont = new QPushButton("Adauga Cont");
    BAdaugaCont->setObjectName("BAdaugaCont");
    BModificaCont = new QPushButton("Modifica Cont");
    BModificaCont->setObjectName("BModificaCont");
    BStergeCont = new QPushButton("Sterge Cont");
    BStergeCont->setObjectName("BStergeCont");
    for (QPushButton* b : {BAdaugaCont, BModificaCont, BStergeCont})
        b->setAutoDefault(false);
    auto* accounts = new QGroupBox("Conturi Banci");
    {
        auto* g = new QGridLayout(accounts);
        g->addWidget(ListaConturi, 0, 0, 1, 3);
        g->addWidget(LabelCont, 1, 0, 1, 3);
        g->addWidget(BAdaugaCont, 2, 0);
        g->addWidget(BModificaCont, 2, 1);
        g->addWidget(BStergeCont, 2, 2);
    }

    auto* v = new QVBoxLayout(page);
    v->addWidget(identity);
    v->addWidget(accounts);
    v->addStretch(1);
    return page;
}

// Writes every settings field of the window from s and overwrites whatever was typed, so it must
// not be called just to refresh one part; showFolders and ShowAccounts exist for that. The
// dependent states (panels, VAT list, tier captions) are updated along the way.
void TForm4::fill(const AppSettings& s)
{
    const auto amount = [](TNumericF* f, double v) { f->setText(admin::FormatAmount(v)); };
    amount(PRETUA, s.PRETUA);
    amount(PRETUAJ, s.PRETUAJ);
    amount(PRETUC, s.PRETUC);
    amount(ABVAL, s.ABVAL);
    DENUMIRE_APA->setText(s.DENUMIRE_APA);
    DENUMIRE_CANAL->setText(s.DENUMIRE_CANAL);
    COD_APA->setText(s.COD_APA);
    COD_CANAL->setText(s.COD_CANAL);

    // Stays null for SewageMode::None, and setChecked then leaves the four buttons unchecked.
    QAbstractButton* sewage = nullptr;
    switch (s.sewageMode) {
    case SewageMode::PerMc:
        sewage = RBCanalMc;
        break;
    case SewageMode::Fixed:
        sewage = RBCanalFix;
        break;
    case SewageMode::PerPerson:
        sewage = RBCanalPers;
        break;
    case SewageMode::Percent:
        sewage = RBCanalProc;
        break;
    case SewageMode::None:
        break;
    }
    setChecked(CanalGroup, sewage);
    PROCVAL->setText(QString::number(s.PROCVAL));

    QAbstractButton* model = s.tariffModel == TariffModel::Fix        ? RBFix
                             : s.tariffModel == TariffModel::Variabil ? RBTrepte
                             : s.tariffModel == TariffModel::DupaOm   ? RBCota
                                                                      : nullptr;
    setChecked(ModelGroup, model);
    // Setting the radio button from code does not trigger the click handler, so without this call
    // the panel of the previous model would stay visible.
    ModelClick();

    CBPenal->setChecked(s.PENAL);
    ZIPEN->setText(QString::number(s.ZIPEN));
    PENPROC->setText(admin::FormatPlain(s.PENPROC));
    // A stored value other than 1 is treated as 0, that is "LUNA".
    PENPE->setCurrentIndex(s.PENPE == 1 ? 1 : 0);
    CBPenalRound->setChecked(s.PENALROUND);

    CBTva->setChecked(s.CUTVA);
    // An unknown rate gives index -1, which means no selection; collect then returns an empty rate
    // and not a wrong one.
    TVA->setCurrentIndex(TVA->findText(s.TVA));
    TVA->setEnabled(s.CUTVA);

    CBAbonament->setChecked(s.ABDA);
    ABONAMENTNUME->setText(s.ABONAMENTNUME);

    // These ten fields show the stored text, not a number formatted again, so they reappear as
    // they were written. collect saves the text next to the number for this purpose.
    const std::pair<TNumericF*, const char*> tiers[] = {
        {PRAG1, "PRAG1"}, {PRAG2, "PRAG2"}, {PRAG3, "PRAG3"}, {PRET1, "PRET1"}, {PRET2, "PRET2"},
        {PRET3, "PRET3"}, {PRET4, "PRET4"}, {OM1, "OM1"},     {OM2, "OM2"},     {OM3, "OM3"}};
    for (const auto& [field, key] : tiers)
        field->setText(s.storedText(key));
    // The signals of PRAG3 and OM1 fire only when their text really changes, so the captions are
    // brought up to date once more in any case.
    TierLabelsChange();

    LabelServer->setText(admin::NetworkFolderLabel(s));
    LabelSalvari->setText(admin::BackupFolderLabel(s));
    LabelXml->setText(admin::XmlFolderLabel(s));

    DENUMSOC->setText(s.DENUMSOC);
    CODFISC->setText(s.CODFISC);
    LOCALIT->setText(s.LOCALIT);
    ADRESA->setText(s.ADRESA);
    JUDET->setCurrentIndex(JUDET->findText(s.JUDET));

    ShowAccounts(s.accounts, s.selectedAccount);
}

// Builds the result in a copy, so the shared settings stay as they are until the saving or the
// later reload deals with them. No value is checked here; problems are reported by SaveSettings.
AppSettings TForm4::collect() const
{
    AppSettings s = AppSettings::instance(); // folders and accounts are not edited here
    s.PRETUA = PRETUA->value();
    s.PRETUAJ = PRETUAJ->value();
    s.PRETUC = PRETUC->value();
    s.ABVAL = ABVAL->value();
    s.DENUMIRE_APA = DENUMIRE_APA->text();
    s.DENUMIRE_CANAL = DENUMIRE_CANAL->text();
    s.COD_APA = COD_APA->text();
    s.COD_CANAL = COD_CANAL->text();
    // The first checked button decides, and with none checked the model is None, the counterpart
    // of the null button in fill.
    s.tariffModel = RBFix->isChecked()      ? TariffModel::Fix
                    : RBTrepte->isChecked() ? TariffModel::Variabil
                    : RBCota->isChecked()   ? TariffModel::DupaOm
                                            : TariffModel::None;
    s.sewageMode = RBCanalMc->isChecked()     ? SewageMode::PerMc
                   : RBCanalFix->isChecked()  ? SewageMode::Fixed
                   : RBCanalPers->isChecked() ? SewageMode::PerPerson
                   : RBCanalProc->isChecked() ? SewageMode::Percent
                                              : SewageMode::None;
    // The number types of the settings are whole here, so the field is cut and limited: 12.5 gives
    // 12, and the result stays between -9999 and 9999.
    s.PROCVAL = wholePart(PROCVAL, 9999);
    s.PENAL = CBPenal->isChecked();
    s.ZIPEN = wholePart(ZIPEN, 999);
    s.PENPROC = PENPROC->value();
    s.PENPE = PENPE->currentIndex() == 1 ? 1 : 0;
    s.PENALROUND = CBPenalRound->isChecked();
    s.CUTVA = CBTva->isChecked();
    s.TVA = TVA->currentIndex() >= 0 ? TVA->currentText() : QString();
    s.ABDA = CBAbonament->isChecked();
    s.ABONAMENTNUME = ABONAMENTNUME->text();
    // The two arrays run in parallel and must keep the same order and length: index 7, for
    // instance, pairs s.OM1 with the field OM1. A new tier field needs an entry in both, a higher
    // loop bound and an entry in the list of fill.
    double* const values[] = {&s.PRAG1, &s.PRAG2, &s.PRAG3, &s.PRET1, &s.PRET2,
                              &s.PRET3, &s.PRET4, &s.OM1,   &s.OM2,   &s.OM3};
    const TNumericF* const fields[] = {PRAG1, PRAG2, PRAG3, PRET1, PRET2, PRET3, PRET4, OM1, OM2, OM3};
    for (int i = 0; i < 10; ++i) {
        *values[i] = fields[i]->value();
        // The object name is the key under which fill asks for the text again with storedText.
        s.setStoredText(fields[i]->objectName(), fields[i]->text());
    }
    s.DENUMSOC = DENUMSOC->text();
    s.CODFISC = CODFISC->text();
    s.LOCALIT = LOCALIT->text();
    s.ADRESA = ADRESA->text();
    s.JUDET = JUDET->currentIndex() >= 0 ? JUDET->currentText() : QString();
    s.selectedAccount = ListaConturi->currentText();
    return s;
}

// Searches the whole window, nested pages included, by object name. The names must therefore be
// unique; an unknown key gives null.
QWidget* TForm4::fieldOf(const QString& key) const
{
    return findChild<QWidget*>(key);
}

// Reads the stored settings into the shared object and then into the fields, which drops whatever
// was typed but not saved. fill stands outside RunAction so that the fields are refreshed even if
// the accounts could not be loaded.
void TForm4::LoadSettings()
{
    AppSettings& s = AppSettings::instance();
    s.load(m_ctx);
    RunAction([&] { s.loadAccounts(m_db, m_ctx); });
    fill(s);
}

// Shows the window and returns true when a folder change asks for the program to end. It can be
// called repeatedly on the same object, so it first resets what the previous run left behind.
bool TForm4::Open()
{
    m_endProgram = false;
    PageControl1->setCurrentWidget(TabSetari);
    // fill does not touch the password fields, so a text left from the last time would still be
    // there.
    ParolaNoua->clear();
    IncaOdata->clear();
    fill(AppSettings::instance());
    // fill has shown the accounts held in memory; this reads them again from the database.
    RefreshAccounts();
    if (!m_sized) {
        // Big enough to show both columns of the first page without scrolling, where the
        // screen allows it, with room left for the title bar and the desktop's panel.
        m_sized = true;
        // Worked out once, so a size chosen by the operator is kept at the next opening. On a free
        // area of 1920 x 1040 this gives 1180 x 820, on 1024 x 728 it gives 972 x 668.
        const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
        resize(qMin(1180, area.width() * 95 / 100), qMin(820, area.height() - 60));
    }
    // The result is not needed: after saving and after cancelling alike, the settings are read
    // again, so the shared object matches what is stored. This comes before the signal, so its
    // receivers already find the reloaded settings.
    exec();
    LoadSettings();
    if (m_endProgram)
        Q_EMIT programEndRequested();
    return m_endProgram;
}

// With no model selected the three panels are hidden. Only visibility changes, not the values in
// the fields.
void TForm4::ModelClick()
{
    PanelFix->setVisible(RBFix->isChecked());
    PanelTrepte->setVisible(RBTrepte->isChecked());
    PanelCota->setVisible(RBCota->isChecked());
}

// Switching VAT on brings back the stored rate, read directly from the settings, or "9" when none
// is stored. Switching it off selects the first entry and locks the list, so a rate chosen but not
// yet saved is lost by clicking the box twice.
void TForm4::CBTvaClick()
{
    const bool on = CBTva->isChecked();
    TVA->setEnabled(on);
    if (on) {
        QString stored = ReadSetting(m_ctx, "CONST", "TVA");
        if (stored.isEmpty())
            stored = "9";
        TVA->setCurrentIndex(TVA->findText(stored));
    } else {
        TVA->setCurrentIndex(0);
    }
}

// Repeats the upper limit in the caption of the row above it: with 30 in PRAG3, the fourth tier
// reads "peste" followed by the formatted 30.
void TForm4::TierLabelsChange()
{
    LabelPeste3->setText("peste " + admin::FormatAmount(PRAG3->value()));
    LabelPesteOm->setText("peste " + admin::FormatAmount(OM1->value()));
}

void TForm4::BSalveazaClick()
{
    // A local copy that SaveSettings may adjust; the fields are rewritten from it below.
    AppSettings s = collect();
    std::optional<admin::SaveProblem> problem;
    bool saved = false;
    RunAction([&] {
        problem = admin::SaveSettings(m_ctx, s);
        // Reached only if SaveSettings returned normally. The flag is needed because an empty
        // problem alone cannot tell a successful save from one that was broken off.
        saved = true;
    });
    if (!saved)
        return;
    // The fields show what was saved: whole days and percent, the plain rate, cleaned texts.
    ZIPEN->setText(QString::number(s.ZIPEN));
    PROCVAL->setText(QString::number(s.PROCVAL));
    PENPROC->setText(admin::FormatPlain(s.PENPROC));
    DENUMSOC->setText(s.DENUMSOC);
    LOCALIT->setText(s.LOCALIT);
    ADRESA->setText(s.ADRESA);
    CODFISC->setText(s.CODFISC);
    // collect gives None when no button is checked, so Fixed at this point was put in by
    // SaveSettings, and the matching button is checked to show it.
    if (!CanalGroup->checkedButton())
        setChecked(CanalGroup, s.sewageMode == SewageMode::Fixed ? RBCanalFix : nullptr);
    if (problem) {
        // The page is switched first, so that the field in question is visible when the message
        // points to it. The window then stays open for the correction.
        PageControl1->setCurrentWidget(problem->page == admin::PageSetari ? TabSetari : TabFacturare);
        ShowProblem(fieldOf(problem->field), problem->text);
        return;
    }
    // Ends the exec in Open, which goes on to reload the settings.
    accept();
}

// The fields are emptied only after a change. After a mismatch they keep their texts for another
// try, and in the two remaining outcomes they were empty already.
void TForm4::BSchimbaParolaClick()
{
    RunAction([&] {
        const admin::PasswordChangeResult r = admin::ChangePassword(ParolaNoua->text(), IncaOdata->text());
        if (r == admin::PasswordChangeResult::Changed) {
            ParolaNoua->clear();
            IncaOdata->clear();
        }
    });
}

// Reloads only the account list, so edits in the other fields survive, unlike with LoadSettings.
void TForm4::RefreshAccounts()
{
    RunAction([&] {
        AppSettings& s = AppSettings::instance();
        s.loadAccounts(m_db, m_ctx);
        ShowAccounts(s.accounts, s.selectedAccount);
    });
}

// Rebuilds the list and selects the given account, or the first one if it is not found; an empty
// list has no selection. The signals are blocked because each step could otherwise make
// ListaConturiChange write a passing selection into the shared settings. The handler is called
// once at the end instead.
void TForm4::ShowAccounts(const QStringList& accounts, const QString& select)
{
    const QSignalBlocker block(ListaConturi);
    ListaConturi->clear();
    ListaConturi->addItems(accounts);
    // select may refer to the shared selectedAccount itself, which ListaConturiChange overwrites,
    // so it has to be looked up before that call.
    int i = ListaConturi->findText(select);
    if (i < 0 && ListaConturi->count() > 0)
        i = 0;
    ListaConturi->setCurrentIndex(i);
    ListaConturiChange();
}

// The bank name is derived from the IBAN each time and not taken from the list. The selection goes
// into the shared settings at once, without waiting for the save button.
void TForm4::ListaConturiChange()
{
    const bool any = ListaConturi->count() > 0;
    BModificaCont->setEnabled(any);
    BStergeCont->setEnabled(any);
    const QString iban = ListaConturi->currentText();
    LabelCont->setText(any ? admin::CheckIban(iban).bank : QString("Contul IBAN"));
    if (any)
        AppSettings::instance().selectedAccount = iban;
}

void TForm4::BAdaugaContClick()
{
    QString iban;
    QString bank;
    if (!AddCont->ShowAccountDialog(QString(), &iban, &bank))
        return;
    AppSettings& s = AppSettings::instance();
    // The IBAN comes back without blanks, so the comparison does not depend on how it was grouped
    // while typing.
    if (admin::AccountExists(s.accounts, iban)) {
        Mesaj("Adaugare IBAN", "\rContul IBAN exista deja in lista!", MsgError, BtnOk);
        return;
    }
    RunAction([&] {
        // The database comes first: if the insert fails, the list in memory and on the screen
        // stays unchanged. BModificaContClick and BStergeContClick keep the same order.
        admin::InsertAccount(m_db, m_ctx, iban, bank);
        s.accounts.append(iban);
        // Sorting can move the new account anywhere, so it is selected by its text and not by its
        // position.
        s.accounts.sort();
        ShowAccounts(s.accounts, iban);
    });
}

void TForm4::BModificaContClick()
{
    const QString selected = ListaConturi->currentText();
    if (selected.isEmpty())
        return;
    QString iban;
    QString bank;
    if (!AddCont->ShowAccountDialog(selected, &iban, &bank))
        return;
    AppSettings& s = AppSettings::instance();
    // The account being modified is still in the list, so it is passed along too; otherwise
    // confirming it unchanged would meet itself as a duplicate.
    if (admin::AccountExists(s.accounts, iban, selected)) {
        Mesaj("Adaugare IBAN", "\rContul IBAN exista deja in lista!", MsgError, BtnOk);
        return;
    }
    RunAction([&] {
        admin::UpdateAccount(m_db, m_ctx, selected, iban, bank);
        // The old entry must go before the new one is added: if the IBAN was confirmed unchanged,
        // the reverse order would remove both.
        s.accounts.removeAll(selected);
        s.accounts.append(iban);
        s.accounts.sort();
        ShowAccounts(s.accounts, iban);
    });
}

void TForm4::BStergeContClick()
{
    const QString selected = ListaConturi->currentText();
    if (selected.isEmpty())
        return;
    // Any answer other than "Da", including closing the message, leaves the account alone.
    if (Mesaj("Stergere IBAN", "\r Doriti sa stergeti contul " + selected + " ?", MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return;
    RunAction([&] {
        admin::DeleteAccount(m_db, m_ctx, selected);
        AppSettings& s = AppSettings::instance();
        s.accounts.removeAll(selected);
        // The empty text matches no account, so the first remaining one becomes selected.
        ShowAccounts(s.accounts, QString());
    });
}

// Refreshes the three path labels from the shared settings. Calling fill here would also discard
// what the operator has typed but not yet saved.
void TForm4::showFolders()
{
    const AppSettings& s = AppSettings::instance();
    LabelServer->setText(admin::NetworkFolderLabel(s));
    LabelSalvari->setText(admin::BackupFolderLabel(s));
    LabelXml->setText(admin::XmlFolderLabel(s));
}

// Closes the window as a cancel, so unsaved fields are dropped. The flag must be set because Open
// cannot tell this from an ordinary cancel; it announces the end of the program only after the
// dialog has closed.
void TForm4::endProgram()
{
    m_endProgram = true;
    reject();
}

void TForm4::BServerChangeClick()
{
    RunAction([&] {
        const admin::FolderOutcome r = admin::ChangeNetworkFolder(m_ctx, AppSettings::instance());
        // The label is updated before the window may close, and also when the path stayed as it
        // was.
        showFolders();
        if (r == admin::FolderOutcome::EndProgram)
            endProgram();
    });
}

// Unlike the other folder handlers, this one touches the label only when the program is to end,
// and writes the dash itself without reading the settings again.
void TForm4::BServerDeleteClick()
{
    RunAction([&] {
        const admin::FolderOutcome r =
            admin::RemoveNetworkFolder(m_ctx, AppSettings::instance(), LabelServer);
        if (r == admin::FolderOutcome::EndProgram) {
            LabelServer->setText("  -");
            endProgram();
        }
    });
}

// The outcome is not examined: the labels are simply read again from the shared settings, which
// suits a new path as well as an abandoned choice. The XML folder handlers below work the same
// way.
void TForm4::BSalvariChangeClick()
{
    RunAction([&] {
        admin::ChooseBackupFolder(m_ctx, AppSettings::instance());
        showFolders();
    });
}

void TForm4::BSalvariDeleteClick()
{
    RunAction([&] {
        admin::RemoveBackupFolder(AppSettings::instance(), LabelSalvari);
        showFolders();
    });
}

void TForm4::BXmlChangeClick()
{
    RunAction([&] {
        admin::ChangeXmlFolder(m_ctx, AppSettings::instance());
        showFolders();
    });
}

void TForm4::BXmlDeleteClick()
{
    RunAction([&] {
        admin::RemoveXmlFolder(m_ctx, AppSettings::instance(), LabelXml);
        showFolders();
    });
}

} // namespace vodra
