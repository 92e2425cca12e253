/*
 * Takes the data of one cash movement, income or payment, without writing it to the database. Show
 * sets the direction and resets the fields, MBut1Click normalises and checks them, and input()
 * turns the widgets into a CashEntryInput. The caller reads input() after Show returns true and
 * does the storing itself. One instance serves both directions, so nothing typed earlier may
 * survive into the next Show.
 */
#include "collections/ui/TAddPlata.h"

#include "base/Clock.h"
#include "collections/Receipts.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/TNumericF.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

TAddPlata::TAddPlata(AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TAddPlata");
    setWindowTitle(QStringLiteral("Vodra"));
    setModal(true);

    Header = MakeHeading(this, QString());
    Header->setObjectName("Header");
    DocJusCB = MakeTextList(this, "DocJusCB", 24, true);
    SerieE = MakeLineEdit(this, "SerieE", 24, true);
    NrE = new TNumericF(12, 0, this);
    NrE->setObjectName("NrE");
    DataE = MakeDateEdit(this, "DataE");
    ReprezCB = MakeTextList(this, "ReprezCB", 60, false);
    SumaE = new TNumericF(8, 2, this);
    SumaE->setObjectName("SumaE");
    MBut1 = MakeButton(this, "MBut1", QStringLiteral("&Memoreaza"));
    RenuntB = MakeButton(this, "RenuntB", QStringLiteral("&Renunt"));

    auto* form = new QFormLayout;
    const auto row = [form](const QString& label, QWidget* field) { AddLabelledRow(form, label, field); };
    row(QStringLiteral("Document justificativ"), DocJusCB);
    row(QStringLiteral("Seria"), SerieE);
    row(QStringLiteral("Numarul"), NrE);
    row(QStringLiteral("Din data"), DataE);
    row(QStringLiteral("Reprezentand"), ReprezCB);
    row(QStringLiteral("Suma"), SumaE);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(MBut1);
    buttons->addWidget(RenuntB);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header);
    top->addLayout(form);
    top->addLayout(buttons);
    setMinimumWidth(480);

    connect(MBut1, &QPushButton::clicked, this, &TAddPlata::MBut1Click);
    connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this)->pressOnEnter(SumaE, MBut1);
}

bool TAddPlata::Show(bool income)
{
    m_income = income;
    Header->setText(income ? QStringLiteral("Adaugare Incasare") : QStringLiteral("Adaugare Plata"));
    DocJusCB->clear();
    // Fetched again at each opening, because the choices depend on the direction.
    DocJusCB->addItems(collections::DocjusChoices(m_db, m_ctx, income));
    // Filling an empty combo box selects its first item. Dropping the selection and the edit text
    // makes the user pick or type a document type, which the empty check in MBut1Click relies on.
    DocJusCB->setCurrentIndex(-1);
    DocJusCB->setEditText(QString());
    ReprezCB->clear();
    ReprezCB->addItems(collections::ReprezChoices(m_db, m_ctx));
    ReprezCB->setCurrentIndex(-1);
    ReprezCB->setEditText(QString());
    // Cleared for both directions first, so a payment opened after an income does not inherit the
    // receipt series and number.
    SerieE->clear();
    NrE->clear();
    if (income) {
        SerieE->setText(ReadSetting(m_ctx, QStringLiteral("CONST"), QStringLiteral("SERIEC")));
        NrE->setText(ReadCounter(m_ctx, QStringLiteral("NRC")));
    }
    DataE->setDate(Clock::today());
    SumaE->setText(QStringLiteral("0"));
    DocJusCB->setFocus(Qt::OtherFocusReason);
    return exec() == QDialog::Accepted;
}

collections::CashEntryInput TAddPlata::input() const
{
    collections::CashEntryInput in;
    // The direction comes from the last Show, as no widget holds it.
    in.income = m_income;
    in.DOCJUS = DocJusCB->currentText();
    in.SERIE = SerieE->text();
    in.NR = qint64(NrE->value());
    in.DATAR = DataE->date();
    in.REPREZ = ReprezCB->currentText();
    const QString amount = SumaE->text();
    // ".5" is passed on as "0.5", so an amount typed without its leading zero is accepted.
    in.amount = collections::BaniFromText(amount.startsWith('.') ? "0" + amount : amount);
    return in;
}

// Writes the tidied values back before checking, so after a failed check the user already sees
// them in their final form. Document type is tested before amount; series, number and the
// "Reprezentand" text may stay empty or zero.
void TAddPlata::MBut1Click()
{
    DocJusCB->setEditText(CleanText(DocJusCB->currentText()));
    SerieE->setText(CleanText(SerieE->text()));
    ReprezCB->setEditText(CleanText(ReprezCB->currentText()));
    // Shows the number as the integer input() will return, so "007" becomes "7".
    NrE->setText(QString::number(qint64(NrE->value())));
    const collections::CashEntryInput in = input();
    // The amount makes a round trip through its converted value: the field now shows what would be
    // stored, not what was typed.
    SumaE->setText(collections::BaniPlain(in.amount));
    if (in.DOCJUS.isEmpty()) {
        ShowProblem(DocJusCB, QStringLiteral("Lipseste Documentul justificativ!"));
        return;
    }
    if (in.amount <= 0) {
        ShowProblem(SumaE, QStringLiteral("Lipseste Suma!"));
        return;
    }
    accept();
}

} // namespace vodra
