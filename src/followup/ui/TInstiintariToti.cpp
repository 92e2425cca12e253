/*
 * Finds the consumers that meet the criteria on screen, lets the operator tick them and issues an
 * act for each ticked one. CautaBClick fills the model and keeps the criteria used in m_listed;
 * EmiteBClick issues from that pair, not from the fields. Changing a criterion empties the list,
 * so a new search is needed before issuing. The model's chosenChanged signal keeps the summary and
 * the issue button in step with the ticks.
 */
#include "followup/ui/TInstiintariToti.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/Balance.h"
#include "common/Period.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ListControls.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "common/ui/TNumericF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

QString TInstiintariToti::AllLocalities()
{
    return AnyLocality;
}

TInstiintariToti::TInstiintariToti(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TInstiintariToti");
    setWindowTitle(followup::BulkNoticesItem());
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1000, 600);

    TipActCB = new QComboBox(this);
    TipActCB->setObjectName("TipActCB");
    TipActCB->addItems(followup::ActTypes());
    DataE = new QDateEdit(this);
    DataE->setObjectName("DataE");
    DataE->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DataE->setCalendarPopup(true);
    DataE->setMinimumDate(QDate(1900, 1, 1));
    DataE->setDate(Clock::today());
    LocCB = new QComboBox(this);
    LocCB->setObjectName("LocCB");
    // This entry must stay first: criteria() takes index 0 to mean no restriction by locality.
    LocCB->addItem(AllLocalities());
    MinDatE = new TNumericF(8, 2, this);
    MinDatE->setObjectName("MinDatE");
    MinDatE->setText(QStringLiteral("0"));
    MinZileE = new TNumericF(5, 0, this);
    MinZileE->setObjectName("MinZileE");
    MinZileE->setText(QStringLiteral("0"));
    // The caption takes its number from the constant that sets the rule. With 30 days and acts
    // dated 31.03, a consumer with an act of the same type dated 01.03 or later is left out unless
    // this is ticked.
    RecentCB =
        new QCheckBox(QStringLiteral("Include si abonatii cu un act de acelasi tip in ultimele %1 de zile")
                          .arg(followup::RecentActDays),
                      this);
    RecentCB->setObjectName("RecentCB");

    CautaB = MakeButton(this, "CautaB", QStringLiteral("&Cauta"));
    TotiB = MakeButton(this, "TotiB", QStringLiteral("Bifeaza &toti"));
    NiciunB = MakeButton(this, "NiciunB", QStringLiteral("&Debifeaza toti"));
    EmiteB = MakeButton(this, "EmiteB", QStringLiteral("&Emite actele"));
    InchideB = MakeButton(this, "InchideB", QStringLiteral("&Inchide"));

    Model = new followup::BulkTableModel(this);
    // Many debtors: the dense form of the grid.
    Grid = MakeReadOnlyGrid(
        this, "Grid", QStringLiteral("Abonati"), Model,
        {.stretchLastColumn = false, .dense = true, .columnWidths = {220, 110, 220, 80, 80, 80, 80, 80}});
    SumarL = new QLabel(this);
    SumarL->setObjectName("SumarL");

    auto* form = new QGridLayout;
    // Places a caption at the given column and its control in the next one, so the second pair of
    // a row starts at column 2. The caption also becomes the control's buddy and accessible name.
    const auto field = [&](int row, int col, const QString& caption, QWidget* w) {
        auto* l = new QLabel(caption, this);
        l->setBuddy(w);
        w->setAccessibleName(caption);
        form->addWidget(l, row, col);
        form->addWidget(w, row, col + 1);
    };
    field(0, 0, QStringLiteral("Tipul Actului"), TipActCB);
    field(0, 2, QStringLiteral("Data actelor"), DataE);
    field(1, 0, QStringLiteral("Localitatea"), LocCB);
    field(1, 2, QStringLiteral("Datorie minima (lei)"), MinDatE);
    field(2, 0, QStringLiteral("Vechimea minima a celei mai vechi facturi neachitate (zile)"), MinZileE);
    form->addWidget(RecentCB, 3, 0, 1, 3);
    form->addWidget(CautaB, 3, 3);
    form->setColumnStretch(4, 1); // the fields keep their size on a wide window

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(Grid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(SumarL, 1);
    for (QPushButton* b : {TotiB, NiciunB, EmiteB, InchideB})
        bottom->addWidget(b);
    top->addLayout(bottom);

    installKeyboardConventions(this);
    connect(CautaB, &QPushButton::clicked, this, &TInstiintariToti::CautaBClick);
    connect(EmiteB, &QPushButton::clicked, this, &TInstiintariToti::EmiteBClick);
    connect(InchideB, &QPushButton::clicked, this, &QDialog::reject);
    connect(TotiB, &QPushButton::clicked, this, [this] { Model->setAllChosen(true); });
    connect(NiciunB, &QPushButton::clicked, this, [this] { Model->setAllChosen(false); });
    connect(Model, &followup::BulkTableModel::chosenChanged, this, &TInstiintariToti::updateSummary);
    // A list shown always matches the criteria on screen.
    connect(TipActCB, &QComboBox::currentIndexChanged, this, &TInstiintariToti::criteriaChanged);
    connect(LocCB, &QComboBox::currentIndexChanged, this, &TInstiintariToti::criteriaChanged);
    connect(DataE, &QDateEdit::dateChanged, this, &TInstiintariToti::criteriaChanged);
    connect(MinDatE, &QLineEdit::textChanged, this, &TInstiintariToti::criteriaChanged);
    connect(MinZileE, &QLineEdit::textChanged, this, &TInstiintariToti::criteriaChanged);
    connect(RecentCB, &QCheckBox::toggled, this, &TInstiintariToti::criteriaChanged);
    // The model is still empty, so this shows zero counts and disables the issue button from the
    // start.
    updateSummary();
}

// Reloads the localities and restores the previous choice by its text, since its position may have
// moved. If that locality is no longer listed, the choice returns to the first entry, all
// localities. Signals are blocked so that the refill does not count as a change of criteria.
void TInstiintariToti::fillLocalities()
{
    const QSignalBlocker block(LocCB);
    const QString current = LocCB->currentText();
    LocCB->clear();
    LocCB->addItem(AllLocalities());
    FillDistinctList(LocCB, m_db, m_ctx.oameniPath(), QString(), QStringLiteral("LOC"));
    const int at = SelectListItem(LocCB, current);
    LocCB->setCurrentIndex(at < 0 ? 0 : at);
}

// If the localities cannot be loaded, the window is not shown. The list is emptied before and
// after showing, so candidates from one session are not offered in the next, when debts may have
// changed; the other criteria fields keep their values.
void TInstiintariToti::Open()
{
    if (!RunAction([this] { fillLocalities(); }, windowTitle()))
        return;
    Model->setCandidates({});
    exec();
    Model->setCandidates({});
}

followup::BulkCriteria TInstiintariToti::criteria() const
{
    followup::BulkCriteria c;
    c.TIPACT = TipActCB->currentText();
    c.UDATA = DataE->date();
    // Both the first entry and no selection (-1) give an empty LOC, which means every locality.
    c.LOC = LocCB->currentIndex() <= 0 ? QString() : LocCB->currentText();
    c.minDebt = MinDatE->value();
    c.minAgeDays = int(MinZileE->value());
    c.includeRecent = RecentCB->isChecked();
    return c;
}

// Runs on each keystroke in the numeric fields, so an already empty model is left alone.
void TInstiintariToti::criteriaChanged()
{
    if (Model->rowCount() > 0)
        Model->setCandidates({});
}

void TInstiintariToti::updateSummary()
{
    SumarL->setText(QStringLiteral("Abonati: %1, bifati: %2, total: %3 lei")
                        .arg(Model->rowCount())
                        .arg(Model->chosenCount())
                        .arg(followup::MoneyText(Model->chosenTotal())));
    // With nothing ticked there is nothing to issue, so the button follows the count.
    EmiteB->setEnabled(Model->chosenCount() > 0);
}

void TInstiintariToti::CautaBClick()
{
    // Taken once, so the search and the remembered criteria are the same values.
    const followup::BulkCriteria c = criteria();
    const bool listed = RunAction(
        [&] {
            // Two dates are at work: the debt is taken as of today, while the age of the oldest
            // invoice is counted at the acts' date held in c.
            QList<followup::BulkCandidate> rows =
                followup::ProposeBulk(m_db, m_ctx, collections::PenaltySettingsInForce(), c, Clock::today());
            // Reached after the search has succeeded. If it throws, m_listed still describes the
            // rows already in the model.
            m_listed = c;
            Model->setCandidates(std::move(rows));
        },
        windowTitle());
    if (!listed)
        return;
    if (Model->rowCount() == 0)
        Mesaj(windowTitle(), QStringLiteral("\rNiciun abonat nu indeplineste conditiile alese!"), MsgInfo,
              BtnOk);
    else
        Grid->setCurrentIndex(Model->index(0, 0));
}

// Asks before issuing, naming the number of ticked rows and the type and date from m_listed, which
// are the ones the acts will carry.
void TInstiintariToti::EmiteBClick()
{
    const int n = Model->chosenCount();
    if (n == 0)
        return;
    if (Mesaj(windowTitle(),
              QStringLiteral("\rEmitem %1 acte \"%2\" din data %3?")
                  .arg(n)
                  .arg(m_listed.TIPACT, m_listed.UDATA.toString(QStringLiteral("dd.MM.yyyy"))),
              MsgConfirm, BtnDa | BtnNu) != ResDa)
        return;
    RunAction(
        [this] {
            // The whole list goes over with its ticks, and IssueBulk picks the ticked rows. If it
            // throws, the lines after it are skipped and the list keeps its ticks for another try.
            const followup::BulkResult r =
                followup::IssueBulk(m_db, m_ctx, Model->candidates(), m_listed, Clock::today());
            // Emptied so that a second click cannot issue the same acts again.
            Model->setCandidates({});
            // The numbers of a run are consecutive: three acts starting at 41 are reported as 41 -
            // 43.
            Mesaj(windowTitle(),
                  QStringLiteral("\rAu fost emise %1 acte, cu numerele %2 - %3.")
                      .arg(r.count)
                      .arg(r.firstNumber)
                      .arg(r.lastNumber),
                  MsgInfo, BtnOk);
        },
        windowTitle());
}

} // namespace vodra
