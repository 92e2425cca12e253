/*
 * Collects the details of one new receipt for a consumer; storing it is left to the caller. Show
 * fills the fields and blocks in exec, MBut1Click checks them and accepts, and the caller then
 * takes the result from input() and printRequested(). Both read the widgets directly, so they have
 * to be called before the next Show refills them. The presets for series and number come from the
 * dialog memory reached through the AppContext, which is handed the new values just before the
 * dialog closes as saved.
 */
#include "collections/ui/TAddChit.h"

#include "base/Clock.h"
#include "common/Helpers.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/TNumericF.h"
#include "common/ui/ValueLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

using collections::ReceiptKind;

namespace {

QLabel* shown(QWidget* parent, const char* name, const QString& caption)
{
    return MakeValueLabel(parent, name, caption);
}

} // namespace

TAddChit::TAddChit(AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TAddChit");
    setWindowTitle(QStringLiteral("Chitanta"));
    setModal(true);

    Header = MakeHeading(this, QStringLiteral("Incasare noua"));
    Header->setObjectName("Header");
    TitularV = shown(this, "TitularV", QStringLiteral("Titular"));
    LocalitateaV = shown(this, "LocalitateaV", QStringLiteral("Localitatea"));
    RolV = shown(this, "RolV", QStringLiteral("ROL"));
    AdresaV = shown(this, "AdresaV", QStringLiteral("Adresa"));

    ModIncCB = new QComboBox(this);
    ModIncCB->setObjectName("ModIncCB");
    ModIncCB->setAccessibleName(QStringLiteral("Mod de incasare"));
    // The kind travels as item data and kind() casts it back, so the list can be reordered without
    // changing which kind an entry means. The first entry is the one selected when the dialog is
    // first opened.
    for (const ReceiptKind k : {ReceiptKind::Chitanta, ReceiptKind::OrdinDePlata, ReceiptKind::CardBancar})
        ModIncCB->addItem(collections::ReceiptKindText(k), int(k));
    SerieE = MakeLineEdit(this, "SerieE", 24, true);
    NrE = new TNumericF(12, 0, this);
    NrE->setObjectName("NrE");
    DataE = MakeDateEdit(this, "DataE");
    PlatitorE = MakeLineEdit(this, "PlatitorE", 24, true);
    SumaE = new TNumericF(8, 2, this);
    SumaE->setObjectName("SumaE");
    ListCB = new QCheckBox(QStringLiteral("Listeaza Chitanta in momentul memorarii"), this);
    ListCB->setObjectName("ListCB");
    MBut1 = MakeButton(this, "MBut1", QStringLiteral("&Memoreaza"));
    RenuntB = MakeButton(this, "RenuntB", QStringLiteral("&Renunt"));

    auto* consumer = new QFormLayout;
    consumer->addRow(QStringLiteral("Titular"), TitularV);
    consumer->addRow(QStringLiteral("Localitatea"), LocalitateaV);
    consumer->addRow(QStringLiteral("ROL"), RolV);
    consumer->addRow(QStringLiteral("Adresa"), AdresaV);
    auto* form = new QFormLayout;
    const auto row = [form](const QString& label, QWidget* field) { AddLabelledRow(form, label, field); };
    row(QStringLiteral("Mod de incasare"), ModIncCB);
    row(QStringLiteral("Seria"), SerieE);
    row(QStringLiteral("Numarul"), NrE);
    row(QStringLiteral("Din data"), DataE);
    row(QStringLiteral("Platitor"), PlatitorE);
    row(QStringLiteral("Suma achitata"), SumaE);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(MBut1);
    buttons->addWidget(RenuntB);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header);
    top->addLayout(consumer);
    top->addLayout(form);
    top->addWidget(ListCB);
    top->addLayout(buttons);
    setMinimumWidth(440);

    // Connected after the list is filled: adding the first item to an empty combo box already
    // changes its index, and ModIncCBChange would then run on fields that do not exist yet.
    connect(ModIncCB, &QComboBox::currentIndexChanged, this, [this] { ModIncCBChange(); });
    connect(MBut1, &QPushButton::clicked, this, &TAddChit::MBut1Click);
    connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this)->pressOnEnter(SumaE, MBut1);
}

ReceiptKind TAddChit::kind() const
{
    return ReceiptKind(ModIncCB->currentData().toInt());
}

// Loads the series and number that belong to the selected kind. The memory is read afresh on each
// call, and whatever was typed in the two fields is overwritten, so switching the kind back and
// forth restores the presets rather than the typed text.
void TAddChit::ModIncCBChange()
{
    const collections::ReceiptDialogMemory m = collections::ReadReceiptDialogMemory(m_ctx);
    switch (kind()) {
    case ReceiptKind::Chitanta:
        // Lifts the lock that a previous card selection leaves on the field.
        SerieE->setReadOnly(false);
        SerieE->setText(m.SERIEC);
        NrE->setText(QString::number(m.NRC));
        ListCB->setVisible(true);
        break;
    case ReceiptKind::OrdinDePlata:
        // The transfer's own references are typed.
        SerieE->setReadOnly(false);
        SerieE->clear();
        // Zero may stay here: MBut1Click demands a number of at least 1 just for
        // ReceiptKind::Chitanta.
        NrE->setText(QStringLiteral("0"));
        ListCB->setVisible(false);
        break;
    case ReceiptKind::CardBancar:
        // Card payments carry this fixed text as their series, so the field is locked; read-only
        // stops typing but not setText.
        SerieE->setText(QStringLiteral("CARD BANCAR"));
        SerieE->setReadOnly(true);
        NrE->setText(QString::number(m.NRB));
        ListCB->setVisible(true);
        break;
    }
}

bool TAddChit::Show(qint64 IDOM, const collections::ReceiptConsumer& consumer)
{
    m_IDOM = IDOM;
    SetValueText(TitularV, consumer.NUMEP);
    SetValueText(LocalitateaV, consumer.LOC);
    SetValueText(RolV, consumer.ROL);
    SetValueText(AdresaV, consumer.ADRESA);
    // Called directly because Show does not touch the kind list, so no index change would trigger
    // it. Without this call a second opening would still show the number of the receipt saved
    // before.
    ModIncCBChange();
    DataE->setDate(Clock::today());
    // Cut to the same 24 the field was created with.
    PlatitorE->setText(consumer.NUMEP.left(24));
    SumaE->setText(QStringLiteral("0"));
    ListCB->setChecked(collections::ReadReceiptDialogMemory(m_ctx).AUTOLIST);
    ModIncCB->setFocus(Qt::OtherFocusReason);
    // The first look-up of a run builds the store's index of receipt numbers; done while the
    // dialog opens, it keeps "Memoreaza" quick.
    if (kind() == ReceiptKind::Chitanta)
        collections::FindReceiptDuplicate(m_db, m_ctx, SerieE->text(), NrE->value(), DataE->date());
    return exec() == QDialog::Accepted;
}

collections::ReceiptInput TAddChit::input() const
{
    collections::ReceiptInput in;
    in.IDOM = m_IDOM;
    in.kind = kind();
    in.SERIEC = SerieE->text();
    in.NRC = qint64(NrE->value());
    in.DATAC = DataE->date();
    in.PLATITOR = PlatitorE->text();
    // An amount typed without its leading zero is completed before conversion: ".50" is passed on
    // as "0.50".
    in.paid = collections::BaniFromText(SumaE->text().startsWith('.') ? "0" + SumaE->text() : SumaE->text());
    return in;
}

bool TAddChit::printRequested() const
{
    // A transfer hides the box but leaves its tick as it was, so the kind has to be tested too.
    // Asking the box whether it is visible would not work here, since the children of a closed
    // dialog count as hidden.
    return kind() != ReceiptKind::OrdinDePlata && ListCB->isChecked();
}

// Stops at the first failed check, reports it and returns without accepting, so the dialog stays
// open with the entered values. Series and number are checked for ReceiptKind::Chitanta alone;
// payer and amount are checked for all kinds.
void TAddChit::MBut1Click()
{
    // The cleaned text goes back into the field, so the checks, the duplicate search and a later
    // input() by the caller all see the same value.
    SerieE->setText(CleanText(SerieE->text()));
    const ReceiptKind k = kind();
    if (k == ReceiptKind::Chitanta) {
        if (SerieE->text().isEmpty()) {
            ShowProblem(SerieE, QStringLiteral("Nu ati scris Seria chitantei!"));
            return;
        }
        if (NrE->value() < 1) {
            ShowProblem(NrE, QStringLiteral("Nu ati scris Numarul chitantei!"));
            return;
        }
    }
    PlatitorE->setText(CleanText(PlatitorE->text()));
    if (PlatitorE->text().isEmpty()) {
        ShowProblem(PlatitorE, QStringLiteral("Nu ati scris Platitorul!"));
        return;
    }
    // Taken after both texts are cleaned; an earlier snapshot could differ from what the caller
    // reads once the dialog is closed.
    const collections::ReceiptInput in = input();
    // The untouched preset "0" ends here, as do negative amounts.
    if (in.paid < 1) {
        ShowProblem(SumaE, QStringLiteral("Suma incorecta!"));
        return;
    }
    // Runs last, once series and number are known to be filled in. A match names the other receipt
    // in the message and returns before the dialog memory is updated.
    if (k == ReceiptKind::Chitanta) {
        if (const auto other = collections::FindReceiptDuplicate(m_db, m_ctx, in.SERIEC, in.NRC, in.DATAC)) {
            Mesaj(Header->text(), collections::DuplicateReceiptText(in.SERIEC, in.NRC, *other), MsgError,
                  BtnOk);
            return;
        }
    }
    // Passes the raw tick and not printRequested(), which would be false for a transfer even when
    // the hidden box is ticked.
    collections::RememberReceiptDialog(m_ctx, in, ListCB->isChecked());
    accept();
}

} // namespace vodra
