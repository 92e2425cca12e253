/*
 * Shows the follow-up acts of one consumer and lets the operator add, modify, delete and print
 * them. The caller passes a debt snapshot, which OpenList keeps in m_debt; its consumer identifier
 * selects the acts and its figures are frozen into new ones. Each change to the table is followed
 * by reopen, which reads the list again, chooses the current row and updates the buttons. Existing
 * acts show their own stored amounts, not the snapshot's.
 */
#include "followup/ui/TUrmarireF.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "common/ui/ValueLabel.h"
#include "consumers/ui/TEvidente.h"
#include "documents/RtfReplace.h"
#include "followup/ui/TAddExecF.h"
#include "store/StoreError.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

using followup::ActRow;

TUrmarireF::TUrmarireF(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TUrmarireF");
    setWindowTitle(QStringLiteral("Urmariri"));
    setModal(true);
    resize(900, 420);

    // One act dialog serves both adding and modifying, so its fields must be filled before each
    // use.
    AddExecF = new TAddExecF(ctx, this);
    Model = new followup::ActTableModel(followup::ActColumns(), this);

    auto* abonatL = new QLabel(QStringLiteral("Abonat"), this);
    NumeV = MakeValueLabel(this, "NumeV", QStringLiteral("Abonat"));
    QFont bold = NumeV->font();
    bold.setBold(true);
    NumeV->setFont(bold);
    abonatL->setBuddy(NumeV);

    Grid = MakeReadOnlyGrid(this, "Grid", QStringLiteral("Urmariri"), Model,
                            {.stretchLastColumn = false, .columnWidths = {170, 80, 80, 80, 80, 80, 80, 80}});

    AddBut = MakeButton(this, "AddBut", QStringLiteral("&Adauga Act"));
    EditBut = MakeButton(this, "EditBut", QStringLiteral("&Modifica Act"));
    DelBut = MakeButton(this, "DelBut", QStringLiteral("&Sterge Act"));
    ListBut = MakeButton(this, "ListBut", QStringLiteral("&Listeaza Act"));
    InchideB = MakeButton(this, "InchideB", QStringLiteral("&Inchide"));

    auto* top = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->addWidget(abonatL);
    header->addWidget(NumeV, 1);
    top->addLayout(header);
    top->addWidget(Grid, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {AddBut, EditBut, DelBut, ListBut})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(InchideB);
    top->addLayout(buttons);

    installKeyboardConventions(this);
    connect(AddBut, &QPushButton::clicked, this, &TUrmarireF::AddButClick);
    connect(EditBut, &QPushButton::clicked, this, &TUrmarireF::EditButClick);
    connect(DelBut, &QPushButton::clicked, this, &TUrmarireF::DelButClick);
    connect(ListBut, &QPushButton::clicked, this, &TUrmarireF::ListButClick);
    connect(InchideB, &QPushButton::clicked, this, &QDialog::reject);
    // A double click takes the same path as the button and respects its disabled state.
    connect(Grid, &QTableView::doubleClicked, this, [this] {
        if (EditBut->isEnabled())
            EditButClick();
    });
    setButtons();
}

// Copies what the window needs from the records window, so the snapshot does not depend on the
// selection there afterwards. With no consumer selected, the consumer, name and invoices keep
// their defaults, while the totals are still taken.
followup::DebtSnapshot TUrmarireF::SnapshotOf(const TEvidente& records)
{
    followup::DebtSnapshot s;
    if (const consumers::ConsumerRow* c = records.selectedConsumer()) {
        s.consumer = *c;
        s.NUMEP = c->NUMEP;
        // invoicesOf gives positions in the full invoice list, not the invoices themselves, hence
        // the lookup by index.
        for (const int i : records.data().invoicesOf(c->IDOM))
            s.invoices.append({records.data().invoices().at(i).DATAF, records.data().invoices().at(i).TOTAL});
    }
    s.total = records.figures().restDePlata;
    s.penalties = records.figures().penalitati;
    return s;
}

// OpenList and CloseList hold everything except the modal loop, so the list can also be filled and
// emptied without blocking.
void TUrmarireF::Open(const followup::DebtSnapshot& debt)
{
    OpenList(debt);
    exec();
    CloseList();
}

void TUrmarireF::OpenList(const followup::DebtSnapshot& debt)
{
    m_debt = debt;
    SetValueText(NumeV, debt.NUMEP);
    reopen(std::nullopt);
}

void TUrmarireF::CloseList()
{
    Model->clear();
    setButtons();
}

// Points into the model's rows, so it is good just until the list is reloaded. Callers test it for
// null and copy the row before going on.
const ActRow* TUrmarireF::selectedAct() const
{
    return Model->rowAt(Grid->currentIndex().row());
}

// Reloads the acts and makes the one with the given identifier current. Without an identifier, or
// if that act is not found, the last row is chosen: with five acts, row 4. An empty list gives -1
// and no row is selected.
void TUrmarireF::reopen(std::optional<qint64> select)
{
    // Display updates wait until the list stands again.
    Grid->setUpdatesEnabled(false);
    Model->setRows(followup::LoadActs(m_db, m_ctx, m_debt.consumer.IDOM));
    int row = select ? Model->findRow([&](const ActRow& a) { return a.IDURM == *select; }) : -1;
    if (row < 0)
        row = Model->rowCount() - 1;
    if (row >= 0)
        Grid->setCurrentIndex(Model->index(row, 0));
    Grid->setUpdatesEnabled(true);
    setButtons();
}

// Modifying, deleting and printing need an act, so they follow the row count. Adding stays enabled
// and checks the debt itself.
void TUrmarireF::setButtons()
{
    const bool any = Model->rowCount() > 0;
    EditBut->setEnabled(any);
    DelBut->setEnabled(any);
    ListBut->setEnabled(any);
}

void TUrmarireF::AddButClick()
{
    // A zero or negative total is refused before anything is frozen or the dialog is shown.
    if (collections::toBani(m_debt.total) <= 0) {
        Mesaj(QStringLiteral("Adaugare Act"), QStringLiteral("\rAcest Abonat NU are datorii!"), MsgError,
              BtnOk);
        return;
    }
    // Frozen once, before the dialog, and captured by value below, so the amounts stored are the
    // ones the operator saw.
    const followup::FrozenDebt debt = followup::FreezeDebt(m_debt, AppSettings::instance().ZIPEN);
    AddExecF->setDebt(m_debt.NUMEP, debt.REST, debt.DEBIT, debt.PENAL, debt.TOTAL);
    if (!AddExecF->ShowActDialog(true))
        return;
    RunAction([this, debt] {
        const ActRow a =
            followup::AddAct(m_db, m_ctx, m_debt.consumer, m_debt.NUMEP, debt, AddExecF->input());
        // The new act's identifier makes it the current row wherever the ordering puts it.
        reopen(a.IDURM);
    });
}

void TUrmarireF::EditButClick()
{
    const ActRow* selected = selectedAct();
    if (!selected)
        return;
    // A copy, because reopen replaces the model's rows while act is still needed for its
    // identifier.
    const ActRow act = *selected;
    // The act's own amounts are shown, so a debt that has changed since does not appear here.
    AddExecF->setDebt(act.NUMEP, act.REST, act.DEBIT, act.PENAL, act.TOTAL);
    AddExecF->setAct(act.TIPACT, act.UNR, act.UDATA);
    if (!AddExecF->ShowActDialog(false))
        return;
    RunAction([this, act] {
        followup::ModifyAct(m_db, m_ctx, act, AddExecF->input());
        reopen(act.IDURM);
    });
}

void TUrmarireF::DelButClick()
{
    const ActRow* selected = selectedAct();
    if (!selected)
        return;
    // Copied before the question, so the act deleted is the one that was selected when the button
    // was pressed.
    const ActRow act = *selected;
    if (Mesaj(QStringLiteral("Stergere Act"), QStringLiteral("\rDoriti sa stergeti Actul selectat?"),
              MsgWarning, BtnDa | BtnNu) != ResDa)
        return;
    RunAction([this, act] {
        followup::DeleteAct(m_db, m_ctx, act);
        // The deleted act cannot be selected again, so the last remaining row becomes current.
        reopen(std::nullopt);
    });
}

void TUrmarireF::ListButClick()
{
    const ActRow* selected = selectedAct();
    if (!selected)
        return;
    const ActRow act = *selected;
    // Prints from the stored row together with today's date. The list is not reloaded, so the
    // selection stays where it was.
    RunAction([this, act] { followup::PrintAct(m_ctx, act, Clock::today()); });
}

} // namespace vodra
