/*
 * Lets the operator edit the declarant's data and, once it passes the checks, has the declaration
 * written. RunDeclaration394 calls ShowDeclarationDialog, which loads the stored fields into the
 * widgets and runs the dialog. CreazaClick reads the widgets back, has CheckD394 tidy and judge
 * the fields, and either points at the failing one or keeps the result in m_checked and accepts.
 * That checked copy is what gets saved and handed on, so m_checked has a meaning only after an
 * accepted run.
 */
#include "declaration/ui/TD394.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vodra {

using declaration::D394Data;

namespace {

// The object name is more than a label: CreazaClick finds the field of a problem by it, so it has
// to equal the D394Data member's name. Digit fields get a validator that also accepts the empty
// text; the others turn typed letters into capitals.
QLineEdit* textField(QWidget* parent, const char* name, int maxLength, bool digits = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    if (digits) {
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(maxLength)), e));
    } else {
        // textEdited fires for the operator's typing and not for setText, so the setText below
        // does not call this handler again, and values put in by setData keep their letter case.
        // setText moves the cursor to the end, hence the saved position.
        QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            const QString upper = t.toUpper();
            if (upper != t) {
                const int pos = e->cursorPosition();
                e->setText(upper);
                e->setCursorPosition(pos);
            }
        });
    }
    return e;
}

} // namespace

TD394::TD394(const AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName("TD394");
    setWindowTitle(QStringLiteral("Declaratia 394 - TVA"));
    setModal(true);

    Tip_D394 = new QComboBox(this);
    Tip_D394->setObjectName("Tip_D394");
    Tip_D394->addItems(declaration::D394ReportTypes());
    Luna = new QComboBox(this);
    Luna->setObjectName("Luna");
    // The position in the list is the stored value: position 0 shows "01", which D394Data::month()
    // turns back into 1.
    for (int m = 1; m <= 12; ++m)
        Luna->addItem(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    An = new QComboBox(this);
    An->setObjectName("An");
    // The order matters, since the position is taken off the current year in D394Data::year(): 0
    // is this year, 1 the previous one.
    const int year = Clock::today().year();
    An->addItems({QString::number(year), QString::number(year - 1)});

    CUI = textField(this, "CUI", 10, true);
    CAEN = textField(this, "CAEN", 4, true);
    Den = textField(this, "Den", 200);
    Adresa = textField(this, "Adresa", 250);
    Telefon = textField(this, "Telefon", 15);
    DenR = textField(this, "DenR", 200);
    Functie_Reprez = textField(this, "Functie_Reprez", 100);
    AdresaR = textField(this, "AdresaR", 250);
    Tip_Intocmit = new QCheckBox(QStringLiteral("Persoana juridica"), this);
    Tip_Intocmit->setObjectName("Tip_Intocmit");
    Den_Intocmit = textField(this, "Den_Intocmit", 75);
    Cif_Intocmit = textField(this, "Cif_Intocmit", 13);
    Calitate_Intocmit = textField(this, "Calitate_Intocmit", 75);

    // Builds a box with labels in column 0 and fields in column 1, one row each. An empty label
    // leaves column 0 free, as for the check box, which carries its own text.
    const auto group = [this](const QString& title, const QList<QPair<QString, QWidget*>>& fields) {
        auto* box = new QGroupBox(title, this);
        auto* g = new QGridLayout(box);
        int row = 0;
        for (const auto& [label, field] : fields) {
            if (label.isEmpty()) {
                g->addWidget(field, row++, 1);
                continue;
            }
            auto* l = new QLabel(label, box);
            l->setBuddy(field);
            field->setAccessibleName(label);
            g->addWidget(l, row, 0);
            g->addWidget(field, row++, 1);
        }
        return box;
    };
    auto* top = new QVBoxLayout(this);
    top->addWidget(
        group("Perioada de raportare", {{"Tip raportare", Tip_D394}, {"Luna", Luna}, {"Anul", An}}));
    top->addWidget(group("Declarant", {{"Cod fiscal (C.U.I.)", CUI},
                                       {"Cod C.A.E.N. activitate", CAEN},
                                       {"Denumire sau nume si prenume", Den},
                                       {"Adresa domiciliului fiscal", Adresa},
                                       {"Telefon domiciliu fiscal", Telefon}}));
    top->addWidget(group("Reprezentant", {{"Nume si prenume (denumire)", DenR},
                                          {"Functia (calitatea)", Functie_Reprez},
                                          {"Adresa", AdresaR}}));
    top->addWidget(group("Intocmit", {{QString(), Tip_Intocmit},
                                      {"Nume si prenume (denumire)", Den_Intocmit},
                                      {"C.I.F. / CNP", Cif_Intocmit},
                                      {"Calitate", Calitate_Intocmit}}));
    Creaza = new QPushButton(QStringLiteral("&Creaza Declaratia"), this);
    Creaza->setObjectName("Creaza");
    Renunt = new QPushButton(QStringLiteral("&Renunt"), this);
    Renunt->setObjectName("Renunt");
    // In a QDialog, Enter presses an auto-default button; with this off, Enter in a field does not
    // start the declaration by that route.
    for (QPushButton* b : {Creaza, Renunt})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Creaza);
    buttons->addWidget(Renunt);
    top->addLayout(buttons);
    resize(560, sizeHint().height());

    connect(Creaza, &QPushButton::clicked, this, &TD394::CreazaClick);
    connect(Renunt, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this);
}

// A text longer than its field's maximum length is cut by QLineEdit, so data() can return less
// than was set here.
void TD394::setData(const D394Data& d)
{
    Tip_D394->setCurrentIndex(d.Tip_D394);
    Luna->setCurrentIndex(d.Luna);
    An->setCurrentIndex(d.An);
    CUI->setText(d.CUI);
    CAEN->setText(d.CAEN);
    Den->setText(d.Den);
    Adresa->setText(d.Adresa);
    Telefon->setText(d.Telefon);
    DenR->setText(d.DenR);
    Functie_Reprez->setText(d.Functie_Reprez);
    AdresaR->setText(d.AdresaR);
    Tip_Intocmit->setChecked(d.Tip_Intocmit);
    Den_Intocmit->setText(d.Den_Intocmit);
    Cif_Intocmit->setText(d.Cif_Intocmit);
    Calitate_Intocmit->setText(d.Calitate_Intocmit);
}

// A list with nothing selected reports -1, which becomes position 0: the first report type,
// January or the current year.
D394Data TD394::data() const
{
    D394Data d;
    d.Tip_D394 = std::max(0, Tip_D394->currentIndex());
    d.Luna = std::max(0, Luna->currentIndex());
    d.An = std::max(0, An->currentIndex());
    d.CUI = CUI->text();
    d.CAEN = CAEN->text();
    d.Den = Den->text();
    d.Adresa = Adresa->text();
    d.Telefon = Telefon->text();
    d.DenR = DenR->text();
    d.Functie_Reprez = Functie_Reprez->text();
    d.AdresaR = AdresaR->text();
    d.Tip_Intocmit = Tip_Intocmit->isChecked();
    d.Den_Intocmit = Den_Intocmit->text();
    d.Cif_Intocmit = Cif_Intocmit->text();
    d.Calitate_Intocmit = Calitate_Intocmit->text();
    return d;
}

void TD394::CreazaClick()
{
    D394Data d = data();
    const std::optional<declaration::D394Problem> problem = declaration::CheckD394(d, Clock::today());
    // This has to come before the problem is looked at, so that the operator sees the tidied text
    // in the failing case too.
    setData(d); // the fields as the checks tidied them
    if (problem) {
        QWidget* field = findChild<QWidget*>(problem->field);
        if (field)
            field->setFocus();
        ShowProblem(field, problem->message);
        return;
    }
    m_checked = d;
    accept();
}

// The settings are written only after the dialog is accepted; a cancelled run leaves them as they
// were. out may be null when the caller needs just the answer.
bool TD394::ShowDeclarationDialog(D394Data* out)
{
    setData(declaration::LoadD394(m_ctx));
    Tip_D394->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    declaration::SaveD394(m_ctx, m_checked);
    if (out)
        *out = m_checked;
    return true;
}

// Errors thrown while writing pass through to the caller, by which time the fields are already
// saved.
void RunDeclaration394(store::Database& db, const AppContext& ctx, TD394& dialog)
{
    D394Data data;
    if (!dialog.ShowDeclarationDialog(&data))
        return;
    declaration::WriteD394(db, ctx, AppSettings::instance(), data, Clock::today());
}

} // namespace vodra
