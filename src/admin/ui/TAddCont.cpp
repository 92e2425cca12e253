/*
 * Asks for one IBAN in a modal dialog and names the bank it belongs to. Each change of the field
 * passes through Edit1Change, which has CheckIban judge the text and keeps the bank name in
 * m_bank. ShowAccountDialog runs the dialog and hands out the result only after a confirmation,
 * which the button allows only for a valid account.
 */
#include "admin/ui/TAddCont.h"

#include "admin/Iban.h"
#include "common/ui/Keyboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace vodra {

namespace {

// Upper case as typed; letters, digits and blanks only, and at most 24 characters besides
// the blanks, so that an IBAN written in groups of four still fits.
class IbanValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Never answers Intermediate: a half-typed IBAN is Acceptable here, and whether the account is
    // right is left to Edit1Change.
    State validate(QString& input, int&) const override
    {
        // The range test below knows capitals only, so without this step lower-case letters would
        // be refused.
        input = input.toUpper();
        int significant = 0;
        for (const QChar c : input) {
            if (c == ' ')
                continue;
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return Invalid;
            ++significant;
        }
        return significant <= 24 ? Acceptable : Invalid;
    }
};

} // namespace

TAddCont::TAddCont(QWidget* parent) : QDialog(parent)
{
    setObjectName("TAddCont");
    setWindowTitle("Conturi IBAN");
    setModal(true);

    auto* label = new QLabel("Cont IBAN", this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setValidator(new IbanValidator(Edit1));
    // 24 characters in six groups of four need 5 blanks, 29 in all, so a grouped IBAN fits within
    // 34.
    Edit1->setMaxLength(34);
    label->setBuddy(Edit1);
    LabelNote = new QLabel("(fara spatii !)", this);
    LabelNote->setObjectName("LabelNote");
    LabelBanca = new QLabel("Banca", this);
    LabelBanca->setObjectName("LabelBanca");
    LabelBanca->setAutoFillBackground(true);
    LabelBanca->setMinimumWidth(360);
    QPalette dark = LabelBanca->palette();
    dark.setColor(QPalette::Window, QColor(0, 0, 96));
    dark.setColor(QPalette::WindowText, Qt::white);
    LabelBanca->setPalette(dark);

    BMemoreaza = new QPushButton("&Memoreaza", this);
    BMemoreaza->setObjectName("BMemoreaza");
    BRenunt = new QPushButton("&Renunt", this);
    BRenunt->setObjectName("BRenunt");
    BMemoreaza->setAutoDefault(false);
    BRenunt->setAutoDefault(false);
    BMemoreaza->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(LabelNote, 0, 2);
    grid->addWidget(LabelBanca, 1, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BMemoreaza);
    buttons->addWidget(BRenunt);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(Edit1, &QLineEdit::textChanged, this, &TAddCont::Edit1Change);
    connect(BMemoreaza, &QPushButton::clicked, this, &QDialog::accept);
    connect(BRenunt, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this);
}

// The bank name is cleared for a wrong account, so m_bank never holds the bank of an earlier text.
void TAddCont::Edit1Change()
{
    const admin::IbanCheck r = admin::CheckIban(Edit1->text());
    QPalette p = LabelBanca->palette();
    if (r.valid) {
        m_bank = r.bank;
        LabelBanca->setText(r.bank);
        p.setColor(QPalette::WindowText, Qt::white);
    } else {
        m_bank.clear();
        LabelBanca->setText("Cont incorect !");
        p.setColor(QPalette::WindowText, Qt::yellow);
    }
    LabelBanca->setPalette(p);
    BMemoreaza->setEnabled(r.valid);
}

bool TAddCont::ShowAccountDialog(const QString& text, QString* iban, QString* bank)
{
    Edit1->setText(text);
    // setText emits no textChanged when the text stays the same, for instance when the dialog is
    // reused with an empty field, so the check is run by hand.
    Edit1Change();
    Edit1->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    // Blanks are allowed while typing but never handed out. After a cancel, both targets keep
    // their old values.
    QString clean = Edit1->text();
    clean.remove(' ');
    if (iban)
        *iban = clean;
    if (bank)
        *bank = m_bank;
    return true;
}

} // namespace vodra
