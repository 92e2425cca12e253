/*
 * A modal dialog that edits an act's type, number and date beside a consumer's debt, which it just
 * displays. The caller fills it with setDebt, and with setAct when modifying, then runs
 * ShowActDialog and reads input() if that returned true. The dialog stores no act itself. Choosing
 * another type replaces the number with that type's counter, so the order in which fields are
 * filled and signals connected matters.
 */
#include "followup/ui/TAddExecF.h"

#include "base/Clock.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ListControls.h"
#include "common/ui/ValueLabel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

namespace {

// Makes a right-aligned, framed amount label that reads 0.00 until setDebt fills it. The caption
// goes to the label maker; the visible heading is a separate label.
QLabel* amount(QWidget* parent, const char* name, const QString& caption)
{
    QLabel* l = MakeValueLabel(parent, name, caption);
    SetValueText(l, QStringLiteral("0.00"));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(90);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}

} // namespace

TAddExecF::TAddExecF(const AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName("TAddExecF");
    setWindowTitle(QStringLiteral("Urmariri"));
    setModal(true);

    HeaderL = new QLabel(QStringLiteral("Adaugare Urmarire"), this);
    HeaderL->setObjectName("HeaderL");
    QFont f = HeaderL->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    HeaderL->setFont(f);
    NumeV = MakeValueLabel(this, "NumeV", QStringLiteral("Abonat"));

    RestV = amount(this, "RestV", QStringLiteral("Restanta"));
    DebitV = amount(this, "DebitV", QStringLiteral("Debit"));
    PenalV = amount(this, "PenalV", QStringLiteral("Penalitati"));
    TotalV = amount(this, "TotalV", QStringLiteral("TOTAL"));
    auto* datorii = new QGroupBox(QStringLiteral("Datorii"), this);
    auto* dl = new QGridLayout(datorii);
    int col = 0;
    // Each pair takes one grid column, with the caption in row 0 and its amount in row 1, so
    // Restanta is column 0 and TOTAL column 3.
    for (auto [caption, value] : {std::pair{"Restanta", RestV}, std::pair{"Debit", DebitV},
                                  std::pair{"Penalitati", PenalV}, std::pair{"TOTAL", TotalV}}) {
        auto* l = new QLabel(QString::fromLatin1(caption), datorii);
        l->setBuddy(value);
        dl->addWidget(l, 0, col);
        dl->addWidget(value, 1, col);
        ++col;
    }

    TipActCB = new QComboBox(this);
    TipActCB->setObjectName("TipActCB");
    TipActCB->setEditable(false);
    TipActCB->addItems(followup::ActTypes());
    TipActCB->setAccessibleName(QStringLiteral("Tipul Actului"));
    NrE = new QLineEdit(this);
    NrE->setObjectName("NrE");
    NrE->setMaxLength(16);
    NrE->setAccessibleName(QStringLiteral("Numar"));
    // Typed letters become capitals at once. textEdited is not emitted by setText, so the call
    // below does not re-enter this handler. setText moves the cursor to the end, hence the saved
    // position: a letter typed in the middle of a number leaves the cursor just after it.
    connect(NrE, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int pos = NrE->cursorPosition();
            NrE->setText(upper);
            NrE->setCursorPosition(pos);
        }
    });
    DataE = new QDateEdit(this);
    DataE->setObjectName("DataE");
    DataE->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DataE->setCalendarPopup(true);
    DataE->setMinimumDate(QDate(1900, 1, 1));
    DataE->setAccessibleName(QStringLiteral("din data"));
    // The day the program started; afterwards the date the operator last chose.
    DataE->setDate(Clock::today());

    auto* tipL = new QLabel(QStringLiteral("Tipul Actului"), this);
    tipL->setBuddy(TipActCB);
    auto* nrL = new QLabel(QStringLiteral(" - Numar"), this);
    nrL->setBuddy(NrE);
    auto* dataL = new QLabel(QStringLiteral("- din data"), this);
    dataL->setBuddy(DataE);

    MemoreazaB = MakeButton(this, "MemoreazaB", QStringLiteral("&Memoreaza"));
    RenuntB = MakeButton(this, "RenuntB", QStringLiteral("&Renunt"));

    auto* top = new QVBoxLayout(this);
    top->addWidget(HeaderL);
    auto* abonat = new QFormLayout;
    auto* abonatL = new QLabel(QStringLiteral("Abonat"), this);
    abonatL->setBuddy(NumeV);
    abonat->addRow(abonatL, NumeV);
    top->addLayout(abonat);
    top->addWidget(datorii);
    auto* act = new QGridLayout;
    act->addWidget(tipL, 0, 0);
    act->addWidget(TipActCB, 1, 0);
    act->addWidget(nrL, 0, 1);
    act->addWidget(NrE, 1, 1);
    act->addWidget(dataL, 0, 2);
    act->addWidget(DataE, 1, 2);
    top->addLayout(act);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(MemoreazaB);
    buttons->addWidget(RenuntB);
    top->addLayout(buttons);

    installKeyboardConventions(this);
    // Connected after the types were added, because adding the first item to an empty list selects
    // it, and that must not read a counter.
    connect(TipActCB, &QComboBox::currentIndexChanged, this, &TAddExecF::TipActCBChange);
    connect(MemoreazaB, &QPushButton::clicked, this, &TAddExecF::MemoreazaBClick);
    connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);
}

// The amounts arrive in whole bani and are turned into text here. They are for display alone:
// input() does not give them back, so the caller keeps the figures to be stored.
void TAddExecF::setDebt(const QString& NUMEP, qint64 REST, qint64 DEBIT, qint64 PENAL, qint64 TOTAL)
{
    SetValueText(NumeV, NUMEP);
    SetValueText(RestV, followup::MoneyText(REST));
    SetValueText(DebitV, followup::MoneyText(DEBIT));
    SetValueText(PenalV, followup::MoneyText(PENAL));
    SetValueText(TotalV, followup::MoneyText(TOTAL));
}

void TAddExecF::setAct(const QString& TIPACT, const QString& UNR, const QDate& UDATA)
{
    {
        // Selecting the act's own type must not put the counter over its number.
        const QSignalBlocker block(TipActCB);
        SelectListItem(TipActCB, TIPACT);
    }
    NrE->setText(UNR);
    DataE->setDate(UDATA);
}

// Puts the chosen type's counter in the number field, replacing whatever was typed there. With no
// type selected (index -1) the number stays as it is.
void TAddExecF::TipActCBChange()
{
    if (TipActCB->currentIndex() >= 0)
        NrE->setText(ReadCounter(m_ctx, TipActCB->currentText()));
}

// The dialog object is reused, so each call sets the caption and the result again. When modifying,
// the values placed by setAct are left alone.
bool TAddExecF::ShowActDialog(bool adding)
{
    HeaderL->setText(adding ? QStringLiteral("Adaugare Urmarire") : QStringLiteral("Modificare Urmarire"));
    if (adding) {
        if (TipActCB->currentIndex() < 0)
            TipActCB->setCurrentIndex(0);
        // Called directly because selecting a type emits a signal only when the index changes;
        // with the same type as last time the field would still hold the previous act's number.
        TipActCBChange();
    }
    // Reset before showing. MemoreazaBClick sets it, so leaving by Renunt returns false even after
    // an earlier save.
    m_saved = false;
    NrE->setFocus();
    NrE->selectAll();
    exec();
    return m_saved;
}

void TAddExecF::MemoreazaBClick()
{
    // Tidied before the dialog closes, so input() hands over the cleaned number.
    NrE->setText(CleanText(NrE->text()));
    m_saved = true;
    accept();
}

// Reads the fields as they stand. They keep their values after the dialog closes, which lets the
// caller ask once ShowActDialog has returned.
followup::ActInput TAddExecF::input() const
{
    return {TipActCB->currentText(), NrE->text(), DataE->date()};
}

} // namespace vodra
