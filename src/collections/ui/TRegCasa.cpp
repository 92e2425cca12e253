/*
 * Shows the cash movements of a chosen period with their balances, and lets the user add, delete
 * and print them. Open drives the cycle: OpenView loads m_view and filters it, exec shows the
 * window, and CloseView releases the view. Filtreaza is the central step, turning the two dates
 * into m_period, a range of positions in m_view's rows, from which grid, totals and balances are
 * refreshed. Adding and deleting change the database first, then m_view, then call Filtreaza. The
 * model works on a pointer to m_view's rows, so it must be detached before the view goes away.
 */
#include "collections/ui/TRegCasa.h"

#include "base/Clock.h"
#include "collections/Receipts.h"
#include "collections/ui/TAddPlata.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "common/ui/ValueLabel.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

using collections::CashEntry;

namespace {

// Builds the column list on first use and keeps it for the whole run. The order must match the
// CashColumn enum and the width list given to the grid, which leaves the last column without a
// width.
const QList<RowColumn<CashEntry>>& cashColumns()
{
    static const QList<RowColumn<CashEntry>> columns = {
        {"Document justificativ", [](const CashEntry& e) { return e.DOCJUS; }},
        {"Data", [](const CashEntry& e) { return e.DATAR.toString(QStringLiteral("dd.MM.yyyy")); }},
        {"Seria", [](const CashEntry& e) { return e.SERIE; }},
        {"Nr.", [](const CashEntry& e) { return QString::number(e.NR); }, AlignNumber},
        {"Incasat", [](const CashEntry& e) { return collections::BaniText(e.INCASAT); }, AlignNumber},
        {"Platit", [](const CashEntry& e) { return collections::BaniText(e.PLATIT); }, AlignNumber},
        {"Reprezentand", [](const CashEntry& e) { return e.REPREZ; }},
    };
    return columns;
}

} // namespace

// ---- TRegCasa --------------------------------------------------------------------------------

TRegCasa::TRegCasa(AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TRegCasa");
    setWindowTitle(QStringLiteral("Vodra"));
    setModal(true);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1000, 640);

    // One entry dialog, owned by this window, serves both add buttons; Show(income) switches its
    // direction.
    AddPlata = new TAddPlata(ctx, db, this);
    Model = new collections::CashTableModel(cashColumns(), this);

    Header = MakeHeading(this, QStringLiteral("Registru de casa"));
    QFont bold = Header->font();
    DataInc = MakeDateEdit(this, "DataInc");
    DataSf = MakeDateEdit(this, "DataSf");
    // Both dates are set before dateChanged is connected further down; otherwise Filtreaza would
    // run before the labels, the grid and an opened view exist.
    DataInc->setDate(Clock::today());
    DataSf->setDate(Clock::today());
    auto* incL = new QLabel(QStringLiteral("incepand cu"), this);
    incL->setBuddy(DataInc);
    DataInc->setAccessibleName(QStringLiteral("incepand cu"));
    auto* sfL = new QLabel(QStringLiteral("terminand cu"), this);
    sfL->setBuddy(DataSf);
    DataSf->setAccessibleName(QStringLiteral("terminand cu"));
    SoldPL = new QLabel(this);
    SoldPL->setObjectName("SoldPL");
    SoldFL = new QLabel(this);
    SoldFL->setObjectName("SoldFL");
    for (QLabel* l : {SoldPL, SoldFL})
        l->setFont(bold);
    TotalIncV = MakeValueLabel(this, "TotalIncV", QStringLiteral("Total incasat"));
    TotalPlaV = MakeValueLabel(this, "TotalPlaV", QStringLiteral("Total platit"));

    Grid = MakeReadOnlyGrid(this, "Grid", QStringLiteral("Registru de casa"), Model,
                            {.dense = true, .columnWidths = {170, 85, 80, 80, 90, 90}});

    PlataBut1 = MakeButton(this, "PlataBut1", QStringLiteral("Adauga incasare"));
    PlataBut2 = MakeButton(this, "PlataBut2", QStringLiteral("Adauga plata"));
    DelChitB = MakeButton(this, "DelChitB", QStringLiteral("Sterge incasare/plata"));
    ListB = MakeButton(this, "ListB", QStringLiteral("Listeaza"));

    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Perioada afisata:"), this));
    period->addWidget(incL);
    period->addWidget(DataInc);
    period->addWidget(sfL);
    period->addWidget(DataSf);
    period->addStretch(1);
    auto* totals = new QFormLayout;
    totals->addRow(QStringLiteral("Total incasat"), TotalIncV);
    totals->addRow(QStringLiteral("Total platit"), TotalPlaV);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(SoldFL, 1);
    bottom->addLayout(totals);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {PlataBut1, PlataBut2, DelChitB, ListB})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header);
    top->addLayout(period);
    top->addWidget(SoldPL);
    top->addWidget(Grid, 1);
    top->addLayout(bottom);
    top->addLayout(buttons);

    connect(DataInc, &QDateEdit::dateChanged, this, [this] { Filtreaza(); });
    connect(DataSf, &QDateEdit::dateChanged, this, [this] { Filtreaza(); });
    connect(PlataBut1, &QPushButton::clicked, this, [this] { PlataButClick(true); });
    connect(PlataBut2, &QPushButton::clicked, this, [this] { PlataButClick(false); });
    connect(DelChitB, &QPushButton::clicked, this, &TRegCasa::DelChitBClick);
    connect(ListB, &QPushButton::clicked, this, &TRegCasa::ListBClick);
    installKeyboardConventions(this);
    // No rows are loaded yet; Filtreaza enables the button once the period has some.
    DelChitB->setEnabled(false);
}

// Members are destroyed before the QObject base deletes its children, so m_view dies while Model
// still exists. Detaching here keeps the model from holding a pointer to destroyed rows.
TRegCasa::~TRegCasa()
{
    Model->showRows(nullptr, {});
}

// Shows the rows [first, last) of the view.
void TRegCasa::showPeriod()
{
    // Positions in the full row list, not copies of rows: with first = 5 and last = 8 the model
    // gets 5, 6, 7 and shows them as grid rows 0 to 2.
    QVector<int> shown;
    shown.reserve(m_period.last - m_period.first);
    for (qsizetype i = m_period.first; i < m_period.last; ++i)
        shown.append(int(i));
    Model->showRows(&m_view.rows(), std::move(shown));
}

// On failure the progress display is ended and the model emptied before the exception goes on to
// the caller; Open runs this inside RunAction and cleans up with CloseView when that returns
// false.
void TRegCasa::OpenView()
{
    Ui& ui = Ui::instance();
    ui.beginProgress();
    ui.setProgressText(QStringLiteral("Pregatire..."));
    ui.setProgressRange(4);
    try {
        m_view.open(m_db, m_ctx, [&ui] { ui.stepProgress(); });
    } catch (...) {
        ui.endProgress();
        Model->showRows(nullptr, {});
        throw;
    }
    ui.endProgress();
    Filtreaza();
}

void TRegCasa::CloseView()
{
    // Must come before m_view.close(), because the model still points at the view's rows.
    Model->showRows(nullptr, {});
    m_view.close();
    // Tables of earlier runs that ended before their window closed.
    collections::RemoveCashRegisterScratch(m_ctx);
    DelChitB->setEnabled(false);
}

// CloseView runs on both paths, so a view that was only partly opened is released as well.
void TRegCasa::Open()
{
    if (!RunAction([this] { OpenView(); })) {
        CloseView();
        return;
    }
    exec();
    CloseView();
}

void TRegCasa::Filtreaza()
{
    // A nested call just leaves a note and returns. Several such calls during one pass collapse
    // into a single further pass, which reads both dates again and so ends on the latest period.
    if (m_filtering) {
        m_filterPending = true;
        return;
    }
    m_filtering = true;
    do {
        // Reset before the dates are read; resetting it at the end of the pass would lose a change
        // that arrived in between.
        m_filterPending = false;
        m_period = collections::ComputeCashPeriod(m_view.rows(), DataInc->date(), DataSf->date());
        showPeriod();
        // ListBClick cuts the amount out of this text after the first colon, so the caption must
        // keep exactly one colon, in front of the amount.
        SoldPL->setText(" Sold precedent: " + collections::BaniText(m_period.carriedIn));
        SetValueText(TotalIncV, collections::BaniText(m_period.received));
        SetValueText(TotalPlaV, collections::BaniText(m_period.paid));
        SoldFL->setText(" Sold final: " + collections::BaniText(m_period.finalBalance()));
        DelChitB->setEnabled(Model->rowCount() > 0);
        if (Model->rowCount() > 0)
            Grid->setCurrentIndex(Model->index(Model->rowCount() - 1, 0));
    } while (m_filterPending);
    m_filtering = false;
}

const CashEntry* TRegCasa::selectedEntry() const
{
    const QModelIndex at = Grid->currentIndex();
    return at.isValid() ? Model->rowAt(at.row()) : nullptr;
}

// Translates a position in the view's rows to a grid row: with m_period.first = 5, position 7 is
// row 2. Positions outside the shown rows are ignored.
void TRegCasa::selectRow(qsizetype position)
{
    const qsizetype row = position - m_period.first;
    if (row >= 0 && row < Model->rowCount()) {
        Grid->setCurrentIndex(Model->index(int(row), 0));
        Grid->scrollTo(Model->index(int(row), 0));
    }
}

void TRegCasa::PlataButClick(bool income)
{
    if (!AddPlata->Show(income))
        return;
    const collections::CashEntryInput in = AddPlata->input();
    RunAction([&] {
        if (in.income)
            collections::RememberIncomeCounters(m_ctx, in.SERIE, in.NR);
        // If this throws, the lines after it are skipped and the view keeps matching the rows it
        // had.
        const CashEntry e = collections::AddCashEntry(m_db, m_ctx, in);
        m_view.add(e);
        // Recomputes range and totals, and moves the selection to the last row. The search below
        // must follow it, since it uses the new m_period; an entry dated outside the period is not
        // found and the last row stays selected.
        Filtreaza();
        // The new row's place in the register order.
        for (qsizetype i = m_period.first; i < m_period.last; ++i) {
            if (m_view.rows().at(i).IDTMP == e.IDTMP)
                selectRow(i);
        }
    });
}

void TRegCasa::DelChitBClick()
{
    const CashEntry* e = selectedEntry();
    if (!e)
        return;
    // Receipts for invoices are refused here; the message sends the user to the "Incasari" button
    // for them.
    if (e->isReceipt()) {
        Mesaj(QStringLiteral("Sterge Operatiune"),
              QStringLiteral("Aceasta este o incasare la o factura!\rStergeti-o de la butonul Incasari!"),
              MsgError, BtnOk);
        return;
    }
    // A copy, because e points into the rows behind the grid and the removal below changes those
    // while the entry's id is still needed.
    const CashEntry entry = *e;
    if (Mesaj(QStringLiteral("Stergere Operatiune"),
              "Doriti sa stergeti " + entry.DOCJUS + " seria " + entry.SERIE + " nr." +
                  QString::number(entry.NR) + "\r" + " reprezentand " + entry.REPREZ + " ?",
              MsgConfirm, BtnDa | BtnNu) != ResDa)
        return;
    RunAction([&] {
        // The database goes first: if the deletion throws, the row stays in the view and on the
        // screen.
        collections::DeleteCashEntry(m_db, m_ctx, entry.IDTMP);
        m_view.remove(entry.IDTMP);
        Filtreaza();
    });
}

void TRegCasa::ListBClick()
{
    QString carried = SoldPL->text();
    // Keeps what follows the first colon, so " Sold precedent: 5" gives "5". The printed
    // carried-in balance is therefore the text on screen.
    carried = carried.mid(carried.indexOf(':') + 1).trimmed();
    RunAction([&] {
        collections::PrintCashRegister(m_db, m_ctx, m_view, DataInc->date(), DataSf->date(), carried);
    });
    // The view is left on its last row, as after the walk over it.
    if (Model->rowCount() > 0)
        Grid->setCurrentIndex(Model->index(Model->rowCount() - 1, 0));
}

} // namespace vodra
