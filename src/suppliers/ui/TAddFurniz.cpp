/*
 * Edits one supplier invoice as text and hands it back as a checked SupplierInvoice; the database
 * is only read here, for supplier names and details, and the caller writes the row.
 * ShowInvoiceDialog fills the fields and runs the dialog, edits of the name, total or rate refresh
 * the dependent fields, and MBut1Click checks the form into m_saved before accepting. While
 * m_filling is set those refreshes do nothing, so code can fill the fields without starting them.
 */
#include "suppliers/ui/TAddFurniz.h"

#include "base/Clock.h"
#include "billing/InvoiceLines.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ListControls.h"
#include "common/ui/TNumericF.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vodra {

using suppliers::SupplierForm;
using suppliers::SupplierInvoice;

namespace {

// Upper case as the operator types.
void upperCase(QLineEdit* edit)
{
    // textEdited is emitted for the operator's edits only, so the setText below does not call this
    // again. setText moves the cursor to the end, hence the saved position, which lets text be
    // typed in the middle.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
        }
    });
}

} // namespace

// ctx and db are kept as references and must outlive the dialog.
TAddFurniz::TAddFurniz(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TAddFurniz");
    setWindowTitle(QStringLiteral("Facturi Furnizori"));
    setModal(true);

    Header = new QLabel(this);
    Header->setObjectName("Header");
    QFont bold = Header->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    Header->setFont(bold);

    SERIEF = new QLineEdit(this);
    SERIEF->setObjectName("SERIEF");
    // The length limits of the text fields are the ones CheckSupplierForm cuts to, so what was
    // typed is not shortened on saving; change both together.
    SERIEF->setMaxLength(24);
    upperCase(SERIEF);
    NRF = new QLineEdit(this);
    NRF->setObjectName("NRF");
    NRF->setMaxLength(12);
    // Twelve digits fit easily in the qint64 the number is converted to.
    NRF->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,12}"), NRF));
    DATAF = new QDateEdit(this);
    DATAF->setObjectName("DATAF");
    DATAF->setCalendarPopup(true);
    DATAF->setDisplayFormat("dd.MM.yyyy");
    NUME = new QComboBox(this);
    NUME->setObjectName("NUME");
    NUME->setEditable(true);
    // A typed name stays out of the list; the list is read again from the table at each showing.
    NUME->setInsertPolicy(QComboBox::NoInsert);
    NUME->lineEdit()->setMaxLength(60);
    upperCase(NUME->lineEdit());
    CUI = new QLineEdit(this);
    CUI->setObjectName("CUI");
    CUI->setMaxLength(16);
    upperCase(CUI);
    ADRESA = new QLineEdit(this);
    ADRESA->setObjectName("ADRESA");
    ADRESA->setMaxLength(100);
    TOTAL = new TNumericF(0, 2, this);
    TOTAL->setObjectName("TOTAL");
    TVAP = new QComboBox(this);
    TVAP->setObjectName("TVAP");
    TVAP->addItems(suppliers::SupplierVatRates());
    BAZA = new TNumericF(0, 2, this);
    BAZA->setObjectName("BAZA");
    TVA = new TNumericF(0, 2, this);
    TVA->setObjectName("TVA");
    OBS = new QPlainTextEdit(this);
    OBS->setObjectName("OBS");
    OBS->setTabChangesFocus(true);
    OBS->setFixedHeight(60);
    // QPlainTextEdit has no maximum length of its own, so longer remarks are cut here. The blocker
    // keeps setPlainText from calling this handler again, and the cursor goes to the end because
    // replacing the text resets it.
    connect(OBS, &QPlainTextEdit::textChanged, this, [this] {
        if (OBS->toPlainText().size() > 120) {
            QSignalBlocker block(OBS);
            OBS->setPlainText(OBS->toPlainText().left(120));
            OBS->moveCursor(QTextCursor::End);
        }
    });

    Memoreaza = new QPushButton(QStringLiteral("&Memoreaza"), this);
    Memoreaza->setObjectName("Memoreaza");
    Renunt = new QPushButton(QStringLiteral("&Renunt"), this);
    Renunt->setObjectName("Renunt");
    // Push buttons in a QDialog are auto-default, and Enter in a field would otherwise click one
    // of them.
    for (QPushButton* b : {Memoreaza, Renunt})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one labelled row. The buddy makes the label's & letter move the focus to the field, and
    // the accessible name is the label without that mark.
    const auto add = [&](const QString& label, QWidget* field, int span = 3) {
        auto* l = new QLabel(label, this);
        l->setBuddy(field);
        field->setAccessibleName(QString(label).remove('&'));
        grid->addWidget(l, row, 0);
        grid->addWidget(field, row, 1, 1, span);
        ++row;
    };
    add("&Seria", SERIEF);
    add("&Numarul", NRF);
    add("din &data", DATAF);
    add("Nume si &prenume", NUME);
    add("&Cod Fiscal", CUI);
    add("&Adresa", ADRESA);
    add("&Valoare totala (lei)", TOTAL);
    add("&TVA %", TVAP);
    add("&Baza impozabila", BAZA);
    add("T.V.&A.", TVA);
    add("&Observatii", OBS);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Header);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Memoreaza);
    buttons->addWidget(Renunt);
    top->addLayout(buttons);
    resize(520, sizeHint().height());

    // textChanged is emitted for text set by code as well, which is why setForm needs m_filling.
    // activated is emitted only when the user picks a rate.
    connect(TOTAL, &QLineEdit::textChanged, this, &TAddFurniz::TVAPChange);
    connect(TVAP, &QComboBox::activated, this, &TAddFurniz::TVAPChange);
    connect(NUME, &QComboBox::editTextChanged, this, &TAddFurniz::NumeChange);
    connect(Memoreaza, &QPushButton::clicked, this, &TAddFurniz::MBut1Click);
    connect(Renunt, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this)->pressOnEnter(OBS, Memoreaza);
}

SupplierForm TAddFurniz::form() const
{
    SupplierForm f;
    f.SERIEF = SERIEF->text();
    f.NRF = NRF->text();
    f.DATAF = DATAF->date();
    f.NUME = NUME->currentText();
    f.CUI = CUI->text();
    f.ADRESA = ADRESA->text();
    f.TOTAL = TOTAL->text();
    f.TVAP = TVAP->currentText();
    f.BAZA = BAZA->text();
    f.TVA = TVA->text();
    f.OBS = OBS->toPlainText();
    return f;
}

void TAddFurniz::setForm(const SupplierForm& f)
{
    // Without the flag, setting the name would query the supplier and setting the total would
    // compute a split, both in the middle of the fill. The flag is simply cleared at the end, so
    // this must not be called inside another guarded block.
    m_filling = true;
    SERIEF->setText(f.SERIEF);
    NRF->setText(f.NRF);
    DATAF->setDate(f.DATAF);
    NUME->setEditText(f.NUME);
    CUI->setText(f.CUI);
    ADRESA->setText(f.ADRESA);
    TOTAL->setText(f.TOTAL);
    SelectListItem(TVAP, f.TVAP);
    BAZA->setText(f.BAZA);
    TVA->setText(f.TVA);
    OBS->setPlainText(f.OBS);
    m_filling = false;
}

void TAddFurniz::TVAPChange()
{
    if (m_filling)
        return;
    // A total that cannot be read, such as one half typed, counts as 0 and gives base and VAT 0.
    // 59.50 at 19% gives 50.00 and 9.50. Base and VAT corrected by hand are overwritten at the
    // next change of the total or the rate.
    const qint64 total = suppliers::ParseAmount(TOTAL->text()).value_or(0);
    const suppliers::BaseAndVat split = suppliers::SplitSupplierTotal(total, TVAP->currentText().toInt());
    BAZA->setText(billing::FormatBani(split.base));
    TVA->setText(billing::FormatBani(split.vat));
}

void TAddFurniz::NumeChange()
{
    if (m_filling)
        return;
    // Runs at each change of the name text and needs an exact match. A name typed only in part
    // therefore normally finds nothing and empties the fiscal code and the address, even those of
    // an invoice being modified.
    const std::optional<suppliers::KnownSupplier> known =
        suppliers::FindKnownSupplier(m_db, m_ctx, NUME->currentText());
    if (known) {
        CUI->setText(known->CUI);
        ADRESA->setText(known->ADRESA);
        SelectListItem(TVAP, QString::number(known->TVAP));
    } else {
        CUI->clear();
        ADRESA->clear();
        SelectListItem(TVAP, suppliers::DefaultSupplierRate);
    }
}

QWidget* TAddFurniz::fieldOf(const QString& member) const
{
    // Works because each field's object name equals its SupplierForm member name, which is also
    // what SupplierProblem::field carries. A field renamed on one side only gives null here.
    return findChild<QWidget*>(member);
}

void TAddFurniz::MBut1Click()
{
    SupplierForm f = form();
    // m_saved changes only when the checks pass.
    const std::optional<suppliers::SupplierProblem> problem = suppliers::CheckSupplierForm(f, &m_saved);
    // What the checks tidied goes back into the fields, the fiscal code staying as typed.
    f.CUI = CUI->text();
    // Done on failure too, so the operator sees the tidied values; the fill is guarded, so a base
    // and VAT typed by hand are not recomputed.
    setForm(f);
    if (problem) {
        if (QWidget* w = fieldOf(problem->field))
            w->setFocus();
        ShowProblem(fieldOf(problem->field), problem->message);
        return;
    }
    accept();
}

bool TAddFurniz::ShowInvoiceDialog(const std::optional<SupplierInvoice>& invoice, SupplierInvoice* out)
{
    // Adding items to an empty combo box selects the first one, which would look up that supplier;
    // the index of -1 then leaves no name chosen.
    m_filling = true;
    NUME->clear();
    const QStringList names = suppliers::SupplierNames(m_db, m_ctx);
    NUME->addItems(names);
    NUME->setCurrentIndex(-1);
    m_filling = false;
    if (invoice) {
        Header->setText(QStringLiteral("Modificare Factura"));
        setForm(suppliers::FormOf(*invoice));
    } else {
        Header->setText(QStringLiteral("Adaugare Factura"));
        SupplierForm f;
        f.DATAF = Clock::today();
        f.TVAP = suppliers::DefaultSupplierRate;
        // A zero total does not pass the checks, so a new invoice cannot be saved until a value is
        // entered.
        f.TOTAL = f.BAZA = f.TVA = QStringLiteral("0");
        setForm(f);
    }
    SERIEF->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    if (out) {
        *out = m_saved;
        // m_saved is built from the fields, which hold no id, so the id comes from the invoice
        // given, or is 0 for a new one.
        out->IDFF = invoice ? invoice->IDFF : 0;
    }
    return true;
}

} // namespace vodra
