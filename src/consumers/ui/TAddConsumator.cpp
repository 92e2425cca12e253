/*
 * Builds and runs the modal form for one consumer, new or edited, and checks what was typed before
 * the form closes as saved. Reset or setForm fills the fields, Show runs the dialog and tells
 * whether it was saved, and form() gives the values as they stand in the fields. The save button
 * passes those values through ValidateConsumer, puts the cleaned ones back and either points to
 * the field at fault or accepts. m_editing tells a new consumer from an existing one, and m_meters
 * holds the known meter indexes only while Show runs. Nothing here writes the consumer record
 * itself.
 */
#include "consumers/ui/TAddConsumator.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ListControls.h"
#include "common/ui/RunAction.h"
#include "common/ui/TNumericF.h"
#include "consumers/ui/TCNPEdit.h"
#include "store/StoreError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace vodra {

using consumers::ConsumerForm;

namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength, bool upper)
{
    return MakeLineEdit(parent, name, maxLength, upper);
}

QComboBox* textList(QWidget* parent, const char* name, int maxLength, bool upper)
{
    return MakeTextList(parent, name, maxLength, upper);
}

QDateEdit* dateEdit(QWidget* parent, const char* name)
{
    return MakeDateEdit(parent, name);
}

// Makes the caption of a field and, where the field has no accessible name yet, gives it the
// caption as one. Names set before this call win: CISeriaE stays "C.I. Seria" although its caption
// is only "Seria".
QLabel* label(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    if (buddy->accessibleName().isEmpty())
        buddy->setAccessibleName(text);
    return l;
}

} // namespace

TAddConsumator::TAddConsumator(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TAddConsumator");
    setWindowTitle(QStringLiteral("Consumatori"));
    setModal(true);

    Header = new QLabel(this);
    Header->setObjectName("Header");
    QFont big = Header->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    Header->setFont(big);

    // Created in the order of the fields, which is also the tab order.
    NumeE = lineEdit(this, "NumeE", 40, true);
    TipPFC = new QComboBox(this);
    TipPFC->setObjectName("TipPFC");
    // The order matters: form() takes index 1 as a legal person, and setForm selects by the same
    // positions.
    TipPFC->addItems({QStringLiteral("FIZICA"), QStringLiteral("JURIDICA")});
    TipPFC->setAccessibleName(QStringLiteral("Tip persoana"));
    CNPE = new TCNPEdit(this);
    CNPE->setObjectName("CNPE");
    CNPE->setAcceptGol(false);
    CISeriaE = lineEdit(this, "CISeriaE", 4, true);
    CISeriaE->setAccessibleName(QStringLiteral("C.I. Seria"));
    CINrE = lineEdit(this, "CINrE", 10, true);
    CINrE->setAccessibleName(QStringLiteral("C.I. Nr."));
    LocC = textList(this, "LocC", 32, true);
    JudC = new QComboBox(this);
    JudC->setObjectName("JudC");
    JudC->addItems(AppSettings::counties());
    JudC->setCurrentIndex(0);
    AdresaC = textList(this, "AdresaC", 120, false);
    RolE = lineEdit(this, "RolE", 9, true);
    NrPersE = new TNumericF(6, 0, this);
    NrPersE->setObjectName("NrPersE");
    TipC = new QComboBox(this);
    TipC->setObjectName("TipC");
    // The position in this list is the TIP value itself, so form() and setForm use the index with
    // no translation.
    TipC->addItems(consumers::ModeNames());
    SerieC = textList(this, "SerieC", 40, true);
    IdxE = new TNumericF(10, 0, this);
    IdxE->setObjectName("IdxE");
    // Seven integer digits: what DECIMAL(10,2) holds.
    CotaE = new TNumericF(7, 2, this);
    CotaE->setObjectName("CotaE");
    CanalCB = new QCheckBox(QStringLiteral("Are canalizare"), this);
    CanalCB->setObjectName("CanalCB");
    // No limit of integer digits, so that a minus sign (an advance) can be typed; the save
    // checks that the amount fits its column.
    RestE = new TNumericF(0, 2, this);
    RestE->setObjectName("RestE");
    // Eleven characters hold a sign, seven integer digits, the separator and two decimals, as in
    // -1234567.89. Without the sign an eighth integer digit fits, so the length alone does not
    // bound the amount.
    RestE->setMaxLength(11);
    ConNrE = lineEdit(this, "ConNrE", 16, true);
    ConNrE->setAccessibleName(QStringLiteral("CONTRACT Numarul"));
    ConDataE = dateEdit(this, "ConDataE");
    ConDataE->setAccessibleName(QStringLiteral("CONTRACT Din data"));
    StopCB = new QCheckBox(QStringLiteral("Oprire Penalitati de la data de"), this);
    StopCB->setObjectName("StopCB");
    StopDataE = dateEdit(this, "StopDataE");
    StopDataE->setAccessibleName(QStringLiteral("Oprire Penalitati de la data de"));
    MemoreazaB = MakeButton(this, "MemoreazaB", QStringLiteral("Memoreaza"));
    RenuntB = MakeButton(this, "RenuntB", QStringLiteral("Renunt"));

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(label(QStringLiteral("Titular"), NumeE, this), row, 0);
    grid->addWidget(NumeE, row, 1, 1, 3);
    // The list is found by its label, not by the item it shows.
    auto* tipPF = new QHBoxLayout;
    tipPF->addWidget(label(QStringLiteral("Tip persoana"), TipPFC, this));
    tipPF->addWidget(TipPFC, 1);
    grid->addLayout(tipPF, row, 4);
    ++row;
    grid->addWidget(label(QStringLiteral("C.N.P. / C.U.I."), CNPE, this), row, 0);
    grid->addWidget(CNPE, row, 1);
    auto* ci = new QGroupBox(QStringLiteral("C.I."), this);
    // The edits were created as children of the dialog; adding them to the group's layout makes
    // them children of the group box.
    auto* ciRow = new QHBoxLayout(ci);
    ciRow->addWidget(label(QStringLiteral("Seria"), CISeriaE, ci));
    ciRow->addWidget(CISeriaE);
    ciRow->addWidget(label(QStringLiteral("Nr."), CINrE, ci));
    ciRow->addWidget(CINrE);
    grid->addWidget(ci, row, 2, 1, 3);
    ++row;
    grid->addWidget(label(QStringLiteral("Localitatea"), LocC, this), row, 0);
    grid->addWidget(LocC, row, 1);
    grid->addWidget(label(QStringLiteral("Judetul"), JudC, this), row, 2);
    grid->addWidget(JudC, row, 3, 1, 2);
    ++row;
    grid->addWidget(label(QStringLiteral("Adresa"), AdresaC, this), row, 0);
    grid->addWidget(AdresaC, row, 1, 1, 4);
    ++row;
    grid->addWidget(label(QStringLiteral("Numar unic de R.O.L."), RolE, this), row, 0);
    grid->addWidget(RolE, row, 1);
    grid->addWidget(label(QStringLiteral("Numar persoane"), NrPersE, this), row, 2);
    grid->addWidget(NrPersE, row, 3);
    ++row;
    grid->addWidget(label(QStringLiteral("Mod de distribuire"), TipC, this), row, 0);
    grid->addWidget(TipC, row, 1);
    ++row;
    // The captions of the meter and consumption fields are kept as members because TipCChange must
    // hide each one together with its field.
    m_serieL = label(QStringLiteral("Serie apometru"), SerieC, this);
    grid->addWidget(m_serieL, row, 0);
    grid->addWidget(SerieC, row, 1);
    m_idxL = label(QStringLiteral("Index curent"), IdxE, this);
    grid->addWidget(m_idxL, row, 2);
    grid->addWidget(IdxE, row, 3);
    ++row;
    m_cotaL = label(QStringLiteral("Consum (mc)"), CotaE, this);
    grid->addWidget(m_cotaL, row, 0);
    grid->addWidget(CotaE, row, 1);
    ++row;
    grid->addWidget(CanalCB, row, 1);
    ++row;
    grid->addWidget(label(QStringLiteral("Sold initial (lei)"), RestE, this), row, 0);
    grid->addWidget(RestE, row, 1);
    ++row;
    auto* contract = new QGroupBox(QStringLiteral("CONTRACT"), this);
    auto* conRow = new QHBoxLayout(contract);
    conRow->addWidget(label(QStringLiteral("Numarul"), ConNrE, contract));
    conRow->addWidget(ConNrE);
    conRow->addWidget(label(QStringLiteral("Din data"), ConDataE, contract));
    conRow->addWidget(ConDataE);
    grid->addWidget(contract, row, 0, 1, 5);
    ++row;
    grid->addWidget(StopCB, row, 0, 1, 2);
    grid->addWidget(StopDataE, row, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(MemoreazaB);
    buttons->addWidget(RenuntB);

    // The grid and the button row have no parent until they are added here; from then on the
    // dialog's layout owns them.
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header);
    top->addLayout(grid);
    top->addLayout(buttons);

    m_keys = installKeyboardConventions(this);
    m_keys->pressOnEnter(RestE, MemoreazaB);

    // Connected only now, because the slot uses the captions created with the grid, while filling
    // TipC had already changed its index from -1 to 0.
    connect(TipC, &QComboBox::currentIndexChanged, this, [this] { TipCChange(); });
    // Two signals cover both ways a user enters a series: picking it from the list and typing it.
    // Neither is sent when code sets the text, so setForm can load a series without its index
    // being replaced.
    connect(SerieC, &QComboBox::textActivated, this, &TAddConsumator::SerieCChange);
    connect(SerieC->lineEdit(), &QLineEdit::textEdited, this, &TAddConsumator::SerieCChange);
    connect(StopCB, &QCheckBox::toggled, this, [this] { StopCBClick(); });
    connect(MemoreazaB, &QPushButton::clicked, this, &TAddConsumator::MemoreazaBClick);
    connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);

    // The mode and the check box got their first state before the connections existed, so the
    // dependent fields are brought in line by hand.
    TipCChange();
    StopCBClick();
}

// Puts the starting values for a new consumer in the fields and reads the suggestion lists again
// from the consumers table. TipPFC and JudC are not touched and keep their current choice.
void TAddConsumator::Reset()
{
    const QDate today = Clock::today();
    NumeE->clear();
    CNPE->clear();
    CISeriaE->clear();
    CINrE->clear();
    const QString oameni = m_ctx.oameniPath();
    for (auto [list, column] :
         {std::pair{LocC, "LOC"}, std::pair{AdresaC, "ADRESA"}, std::pair{SerieC, "SERIEC"}}) {
        list->clear();
        FillDistinctList(list, m_db, oameni, QString(), QString::fromLatin1(column));
        // The lists offer the values in use; the field itself starts empty.
        list->setCurrentIndex(-1);
        list->setEditText(QString());
    }
    RolE->setText(QStringLiteral("0"));
    NrPersE->setText(QStringLiteral("1"));
    // The starting mode comes from the settings side; MemoreazaBClick hands the mode of each
    // accepted new consumer to RememberNewConsumerMode.
    TipC->setCurrentIndex(consumers::NewConsumerMode(m_ctx));
    IdxE->setText(QStringLiteral("0"));
    CotaE->setText(QStringLiteral("1"));
    CanalCB->setChecked(true);
    RestE->setText(QStringLiteral("0"));
    ConNrE->clear();
    ConDataE->setDate(today);
    StopCB->setChecked(false);
    StopDataE->setDate(today);
    // Called directly because Qt sends no change signal when the index or the check mark already
    // had the value being set.
    TipCChange();
    StopCBClick();
    // From here the form stands for a new consumer; an id has to be put in m_editing after Reset,
    // not before.
    m_editing.reset();
}

// Runs the dialog until it is closed and returns true only if the save button accepted it. The
// fields are shown as they are, so they must be filled by Reset or setForm beforehand.
bool TAddConsumator::Show(const QString& header)
{
    Header->setText(header);
    // The dialog object can be shown again, so the result of an earlier run must not survive a
    // cancel.
    m_saved = false;
    try {
        m_meters = consumers::MeterIndexes(m_db, m_ctx);
    } catch (const store::StoreError&) {
        // Without the list the index is simply not filled in for a known meter.
        m_meters.clear();
    }
    NumeE->setFocus(Qt::OtherFocusReason);
    exec();
    // Dropped after each run, so the next Show reads the meters afresh.
    m_meters.clear();
    return m_saved;
}

// Collects the fields as typed: numbers stay text and are not checked here. Hidden and disabled
// fields are included, so SERIEC can be filled in the flat mode and CDATASTOP carries a date even
// when CSTOP is false.
ConsumerForm TAddConsumator::form() const
{
    ConsumerForm f;
    f.NUMEP = NumeE->text();
    f.juridica = TipPFC->currentIndex() == 1;
    f.CNP = CNPE->text();
    f.CISERIA = CISeriaE->text();
    f.CINR = CINrE->text();
    f.LOC = LocC->currentText();
    f.JUD = JudC->currentText();
    f.ADRESA = AdresaC->currentText();
    f.ROL = RolE->text();
    f.NRPERS = NrPersE->text();
    // With nothing selected the index is -1, which becomes mode 0.
    f.TIP = qMax(0, TipC->currentIndex());
    f.SERIEC = SerieC->currentText();
    f.IDX = IdxE->text();
    f.COTA = CotaE->text();
    f.CANAL = CanalCB->isChecked();
    f.REST = RestE->text();
    f.CONNR = ConNrE->text();
    f.CONDATA = ConDataE->date();
    f.CSTOP = StopCB->isChecked();
    f.CDATASTOP = StopDataE->date();
    return f;
}

// The reverse of form(), used also to show the values cleaned by the check.
void TAddConsumator::setForm(const ConsumerForm& f)
{
    NumeE->setText(f.NUMEP);
    TipPFC->setCurrentIndex(f.juridica ? 1 : 0);
    CNPE->setText(f.CNP);
    CISeriaE->setText(f.CISERIA);
    CINrE->setText(f.CINR);
    LocC->setEditText(f.LOC);
    // The match ignores case. A county not in the list gives -1, which leaves the list with no
    // selection, and form() then returns an empty JUD.
    const int county = JudC->findText(f.JUD, Qt::MatchFixedString);
    JudC->setCurrentIndex(county);
    AdresaC->setEditText(f.ADRESA);
    RolE->setText(f.ROL);
    NrPersE->setText(f.NRPERS);
    // A mode outside the list falls back to 0: with three modes, 2 is kept while 3 and -1 both
    // select the first.
    TipC->setCurrentIndex(f.TIP >= 0 && f.TIP < TipC->count() ? f.TIP : 0);
    SerieC->setEditText(f.SERIEC);
    IdxE->setText(f.IDX);
    CotaE->setText(f.COTA);
    CanalCB->setChecked(f.CANAL);
    RestE->setText(f.REST);
    ConNrE->setText(f.CONNR);
    // An invalid date leaves the date already in the field, here and for the stop date below.
    if (f.CONDATA.isValid())
        ConDataE->setDate(f.CONDATA);
    StopCB->setChecked(f.CSTOP);
    if (f.CDATASTOP.isValid())
        StopDataE->setDate(f.CDATASTOP);
    TipCChange();
    StopCBClick();
}

// Maps the column named by a validation problem to its input widget; a column not listed gives
// nullptr.
QWidget* TAddConsumator::fieldWidget(const QString& column) const
{
    if (column == QLatin1String("NUMEP"))
        return NumeE;
    if (column == QLatin1String("CNP"))
        return CNPE;
    if (column == QLatin1String("LOC"))
        return LocC;
    if (column == QLatin1String("ADRESA"))
        return AdresaC;
    if (column == QLatin1String("SERIEC"))
        return SerieC;
    if (column == QLatin1String("IDX"))
        return IdxE;
    if (column == QLatin1String("COTA"))
        return CotaE;
    if (column == QLatin1String("REST"))
        return RestE;
    if (column == QLatin1String("CONNR"))
        return ConNrE;
    if (column == QLatin1String("CDATASTOP"))
        return StopDataE;
    return nullptr;
}

// Checks the form and closes it only when the check ran and found no problem; otherwise the dialog
// stays open with the user's input.
void TAddConsumator::MemoreazaBClick()
{
    MemoreazaB->setEnabled(false);
    // Enables the button again on every way out, including the early returns below.
    const auto enable = qScopeGuard([this] { MemoreazaB->setEnabled(true); });
    ConsumerForm f = form();
    std::optional<consumers::ConsumerProblem> problem;
    const bool checked = RunAction([&] {
        // The id of the consumer being edited goes along with the values; -1 stands for a new one.
        problem =
            consumers::ValidateConsumer(f, consumers::MeterChecksOver(m_db, m_ctx), m_editing.value_or(-1));
    });
    // The cleaned texts stand in the fields, whether the save goes on or not.
    setForm(f);
    if (!checked)
        return;
    if (problem) {
        ShowProblem(fieldWidget(problem->field), problem->text);
        return;
    }
    // Editing an existing consumer does not change the mode offered for new ones.
    if (!m_editing)
        consumers::RememberNewConsumerMode(m_ctx, f.TIP);
    m_saved = true;
    // Ends exec() in Show, which then returns m_saved; the flag therefore has to be set first.
    accept();
}

// Mode 0, or no selection, shows the fixed consumption; every other mode shows the meter series
// and index instead. Hiding a field does not clear it, so switching back brings the typed value
// again.
void TAddConsumator::TipCChange()
{
    const bool flat = TipC->currentIndex() <= 0;
    m_cotaL->setVisible(flat);
    CotaE->setVisible(flat);
    m_serieL->setVisible(!flat);
    SerieC->setVisible(!flat);
    m_idxL->setVisible(!flat);
    IdxE->setVisible(!flat);
}

// Fills in the index of a known meter as its series is typed or picked. A blank or unknown series
// leaves the index field as it is.
void TAddConsumator::SerieCChange(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    if (const auto idx = consumers::IndexOfSeries(m_meters, text))
        IdxE->setText(QString::number(*idx));
}

// The stop date can be edited only while the box is ticked; its value is kept when the box is
// cleared.
void TAddConsumator::StopCBClick()
{
    StopDataE->setEnabled(StopCB->isChecked());
}

} // namespace vodra
