/*
 * Shows the consumers with the invoices, receipts and balance of the selected one, and starts the
 * actions on them. OpenLists fills m_data, which the three table models read through pointers, so
 * the models are detached before it is cleared. A change of consumer ends in ConsumerChanged,
 * which refreshes the side panel and the buttons and has ComputeBalance fill the two lower grids
 * and the totals. Searching, sorting and reloading carry the IDOM across the change and restore
 * the selection through selectConsumer. The button handlers copy what they need from the selected
 * row before running an action that may reload the rows.
 */
#include "consumers/ui/TEvidente.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/ui/TAddChit.h"
#include "collections/ui/TAddPlata.h"
#include "common/ChangeLog.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/GroupHeaderView.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "common/ui/ValueLabel.h"
#include "consumers/ConsumerRecord.h"
#include "consumers/Import.h"
#include "consumers/ui/TAddConsumator.h"
#include "consumers/ui/TPreluare.h"
#include "store/StoreError.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

using consumers::ConsumerRow;
using consumers::Money;

namespace {

QLabel* heading(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A value of the side panel, read out with its caption.
QLabel* value(QWidget* parent, const char* name, const QString& caption,
              CaptionShown shown = CaptionShown::Beside)
{
    QLabel* l = MakeValueLabel(parent, name, caption, shown);
    // A new text then repaints the label alone instead of laying the panel out again.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Keeps room for one line of text, so a label whose value is empty does not collapse.
    l->setMinimumHeight(l->fontMetrics().height() + 2);
    return l;
}

} // namespace

// Builds the controls and connections only. The lists stay empty until OpenLists loads them, so
// the window can be created once and opened many times.
TEvidente::TEvidente(AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TEvidente");
    setWindowTitle(QStringLiteral("Vodra"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1240, 720);

    // The dialogs are children of this window, destroyed with it and reused between calls. That is
    // why the consumer dialog has to be reset before each use.
    AddConsumator = new TAddConsumator(ctx, db, this);
    Preluare = new TPreluare(this);
    AddChit = new TAddChit(ctx, db, this);
    AddPlata = new TAddPlata(ctx, db, this);
    // The receipt actions start out as this window's own handlers and can be replaced from
    // outside. The click code tests an action before running it and shows notAvailable when it is
    // empty.
    actions.addReceipt = [](TEvidente& w) { w.AddChitBClick(); };
    actions.deleteReceipt = [](TEvidente& w) { w.DelChitBClick(); };
    actions.printReceipt = [](TEvidente& w) { w.ListChitBClick(); };
    actions.miscCollection = [](TEvidente& w) { w.AddChitDBClick(); };
    // The models must exist before the grids, which are built on them. Each model stays with its
    // grid afterwards and only its rows are exchanged, so the connection to the selection model
    // made below remains valid.
    ConsumerModel = new consumers::ConsumerTableModel(this);
    InvoiceModel = new consumers::InvoiceTableModel(this);
    ReceiptModel = new consumers::ReceiptTableModel(this);

    // ---- Consumers.
    NumeCautaE = new QLineEdit(this);
    NumeCautaE->setObjectName("NumeCautaE");
    NumeCautaE->setMaxLength(40);
    NumeCautaE->setAccessibleName(QStringLiteral("Nume si prenume"));
    auto* cautaL = new QLabel(QStringLiteral("Nume si prenume"), this);
    cautaL->setBuddy(NumeCautaE);
    AfisatiL = value(this, "AfisatiL", QStringLiteral("Consumatori afisati :"), CaptionShown::InText);
    NumeV = value(this, "NumeV", QStringLiteral("Titular"));
    ModV = value(this, "ModV", QStringLiteral("Mod de distribuire"));
    SerieL = new QLabel(QStringLiteral("Serie apometru"), this);
    SerieV = value(this, "SerieV", QStringLiteral("Serie apometru"));
    IdxL = new QLabel(QStringLiteral("Index curent"), this);
    IdxV = value(this, "IdxV", QStringLiteral("Index curent"));
    CotaL = new QLabel(QStringLiteral("Cota de consum"), this);
    CotaV = value(this, "CotaV", QStringLiteral("Cota de consum"));
    CanalV = value(this, "CanalV", QStringLiteral("Are canalizare"));
    TipPFV = value(this, "TipPFV", QStringLiteral("Tip PF"));
    AddConB = MakeButton(this, "AddConB", QStringLiteral("Adauga"));
    ModiConB = MakeButton(this, "ModiConB", QStringLiteral("Modifica"));
    StergeConB = MakeButton(this, "StergeConB", QStringLiteral("Sterge"));
    ExecSilitaB = MakeButton(this, "ExecSilitaB", QStringLiteral("Executare silita"));
    SMDBGrid1 =
        MakeReadOnlyGrid(this, "SMDBGrid1", QStringLiteral("Consumatori"), ConsumerModel,
                         {.stretchLastColumn = false,
                          .dense = true,
                          .columnWidths = {220, 50, 140, 110, 220, 70, 45, 80, 80, 90, 70, 110, 50, 80},
                          .header = new GroupHeaderView});

    auto* consumerSide = new QVBoxLayout;
    consumerSide->addWidget(cautaL);
    consumerSide->addWidget(NumeCautaE);
    consumerSide->addWidget(AfisatiL);
    consumerSide->addWidget(NumeV);
    auto* facts = new QFormLayout;
    facts->addRow(QStringLiteral("Mod de distribuire"), ModV);
    facts->addRow(SerieL, SerieV);
    facts->addRow(IdxL, IdxV);
    facts->addRow(CotaL, CotaV);
    facts->addRow(QStringLiteral("Are canalizare"), CanalV);
    facts->addRow(QStringLiteral("Tip PF"), TipPFV);
    consumerSide->addLayout(facts);
    auto* conButtons = new QGridLayout;
    conButtons->addWidget(AddConB, 0, 0);
    conButtons->addWidget(ModiConB, 0, 1);
    conButtons->addWidget(StergeConB, 1, 0);
    conButtons->addWidget(ExecSilitaB, 1, 1);
    consumerSide->addLayout(conButtons);
    consumerSide->addStretch(1);

    // ---- Invoices.
    SoldInitialV = value(this, "SoldInitialV", QStringLiteral("Sold initial"));
    TotalFacturatV = value(this, "TotalFacturatV", QStringLiteral("Total facturat"));
    PenalitatiV = value(this, "PenalitatiV", QStringLiteral("Penalitati"));
    TotalIncasatV = value(this, "TotalIncasatV", QStringLiteral("Total incasat"));
    RestPlataV = value(this, "RestPlataV", QStringLiteral("Rest de plata"));
    for (QLabel* l : {SoldInitialV, TotalFacturatV, PenalitatiV, TotalIncasatV, RestPlataV})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ListFactB = MakeButton(this, "ListFactB", QStringLiteral("Listeaza Factura"));
    EFactB = MakeButton(this, "EFactB", QStringLiteral("Ro eFactura"));
    TrimiteAnafB = MakeButton(this, "TrimiteAnafB", QStringLiteral("Trimite la ANAF"));
    SMDBGrid2 =
        MakeReadOnlyGrid(this, "SMDBGrid2", QStringLiteral("Facturi ale consumatorului"), InvoiceModel,
                         {.stretchLastColumn = false,
                          .dense = true,
                          .columnWidths = {80, 60, 70, 100, 90, 90, 90, 150, 140, 130, 60}});

    auto* invoiceSide = new QVBoxLayout;
    auto* totals = new QFormLayout;
    totals->addRow(QStringLiteral("Sold initial"), SoldInitialV);
    totals->addRow(QStringLiteral("Total facturat"), TotalFacturatV);
    totals->addRow(QStringLiteral("Penalitati"), PenalitatiV);
    totals->addRow(QStringLiteral("Total incasat"), TotalIncasatV);
    totals->addRow(QStringLiteral("Rest de plata"), RestPlataV);
    invoiceSide->addLayout(totals);
    invoiceSide->addWidget(ListFactB);
    invoiceSide->addWidget(EFactB);
    invoiceSide->addWidget(TrimiteAnafB);
    invoiceSide->addStretch(1);

    // ---- Receipts.
    DelChitB = MakeButton(this, "DelChitB", QStringLiteral("Sterge incasarea"));
    AddChitB = MakeButton(this, "AddChitB", QStringLiteral("Adauga Incasare"));
    AddChitB->setToolTip(QStringLiteral("Incasare noua. Elibereaza chitanta."));
    ListChitB = MakeButton(this, "ListChitB", QStringLiteral("Listeaza chitanta"));
    SitFinB = MakeButton(this, "SitFinB", QStringLiteral("Situatie financiara"));
    AddChitDB = MakeButton(this, "AddChitDB", QStringLiteral("Incasari diverse"));
    SMDBGrid3 =
        MakeReadOnlyGrid(this, "SMDBGrid3", QStringLiteral("Chitante ale consumatorului"), ReceiptModel,
                         {.stretchLastColumn = false,
                          .dense = true,
                          .columnWidths = {150, 80, 90, 80, 200, 90, 90, 90, 90},
                          .header = new GroupHeaderView});

    auto* receiptSide = new QVBoxLayout;
    for (QPushButton* b : {DelChitB, AddChitB, ListChitB, SitFinB, AddChitDB})
        receiptSide->addWidget(b);
    receiptSide->addStretch(1);

    // Adds one section: a bold title, then a side panel of fixed width beside its table, which
    // takes the remaining width. The stretch values 3, 2 and 2 give the consumers about three
    // sevenths of the spare height and the other two sections two sevenths each.
    const auto section = [this](const QString& title, QLayout* side, QTableView* table, int stretch,
                                QVBoxLayout* into) {
        into->addWidget(heading(this, title));
        auto* row = new QHBoxLayout;
        auto* holder = new QWidget(this);
        holder->setLayout(side);
        holder->setFixedWidth(260);
        row->addWidget(holder);
        row->addWidget(table, 1);
        into->addLayout(row, stretch);
    };
    auto* top = new QVBoxLayout(this);
    section(QStringLiteral(" Consumatori"), consumerSide, SMDBGrid1, 3, top);
    section(QStringLiteral(" Facturi ale consumatorului"), invoiceSide, SMDBGrid2, 2, top);
    section(QStringLiteral(" Chitante ale consumatorului"), receiptSide, SMDBGrid3, 2, top);

    installKeyboardConventions(this);
    // Lets eventFilter see the keys of the consumer grid before the grid does.
    SMDBGrid1->installEventFilter(this);

    connect(NumeCautaE, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The field is upper case: a lower-case letter is replaced first, and the search runs
        // on the replaced text.
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the caret to the end, so its place is saved and restored: a "b" typed
            // between the letters of "AC" gives "ABC" with the caret still after the B. setText
            // also sends textChanged again, and that nested call does the search, hence the
            // return.
            const int cursor = NumeCautaE->cursorPosition();
            NumeCautaE->setText(upper);
            NumeCautaE->setCursorPosition(cursor);
            return;
        }
        NumeCautaEChange();
    });
    connect(SMDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TEvidente::SMDBGrid1TitleClick);
    connect(SMDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        // While selectConsumer moves the current row, m_selecting is set and this signal is
        // dropped, because selectConsumer calls ConsumerChanged itself afterwards.
        if (!m_selecting)
            ConsumerChanged();
    });
    connect(SMDBGrid1, &QTableView::doubleClicked, this, [this] { ModiConBClick(); });
    connect(AddConB, &QPushButton::clicked, this, &TEvidente::AddConBClick);
    connect(ModiConB, &QPushButton::clicked, this, &TEvidente::ModiConBClick);
    connect(StergeConB, &QPushButton::clicked, this, &TEvidente::StergeConBClick);
    connect(ExecSilitaB, &QPushButton::clicked, this, &TEvidente::ExecSilitaBClick);
    connect(ListFactB, &QPushButton::clicked, this, &TEvidente::ListFactBClick);
    connect(EFactB, &QPushButton::clicked, this, &TEvidente::EFactBClick);
    connect(TrimiteAnafB, &QPushButton::clicked, this, &TEvidente::TrimiteAnafBClick);
    const auto receiptAction = [this](QPushButton* b, std::function<void(TEvidente&)> Actions::*member) {
        // The action is looked up through the member pointer at the moment of the click, so one
        // assigned after the window was built is still used.
        connect(b, &QPushButton::clicked, this, [this, b, member] {
            const auto& action = actions.*member;
            if (!action) {
                notAvailable(b);
                return;
            }
            RunAction([this, &action] { action(*this); });
        });
    };
    receiptAction(AddChitB, &Actions::addReceipt);
    receiptAction(DelChitB, &Actions::deleteReceipt);
    receiptAction(ListChitB, &Actions::printReceipt);
    receiptAction(AddChitDB, &Actions::miscCollection);
    receiptAction(SitFinB, &Actions::financialSituation);

    // Comes last because it reads the models and the grids and touches nearly all the buttons.
    // With no data loaded yet it disables everything that needs a consumer, an invoice or a
    // receipt.
    setButtons();
}

TEvidente::~TEvidente() = default;

// ---- Opening and closing ---------------------------------------------------------------------

bool TEvidente::OpenLists()
{
    {
        // Emptied without running the search.
        const QSignalBlocker quiet(NumeCautaE);
        NumeCautaE->clear();
    }
    NumeCautaE->setFocus(Qt::OtherFocusReason);
    // Two results are tracked: ran is what RunAction returns, while done turns false when the
    // operator cancels the choice or an import returns false. Either one being false makes
    // OpenLists undo the loading and return false.
    bool done = true;
    const bool ran = RunAction([&] {
        m_data.loadAll(m_db, m_ctx);
        if (!m_data.consumers().isEmpty())
            return;
        // The choice of a source is offered only when the table of consumers is empty. A choice
        // other than the three tested here leaves done true, and the window opens on whatever
        // loadConsumers finds, possibly an empty list.
        const TPreluare::Choice choice = Preluare->Choose();
        if (choice == TPreluare::Cancelled)
            done = false;
        else if (choice == TPreluare::FromLocalTaxes)
            done = consumers::ImportFromLocalTaxes(m_db, m_ctx);
        else if (choice == TPreluare::FromAgricultural)
            done = consumers::ImportFromAgriculturalRegister(m_db, m_ctx, AppSettings::instance().JUDET);
        if (done)
            m_data.loadConsumers(m_db, m_ctx);
    });
    if (!ran || !done) {
        // Loading may already have filled part of m_data, so the lists are emptied again before
        // reporting failure.
        CloseLists();
        return false;
    }
    m_open = true;
    ConsumerModel->reset(&m_data.consumers());
    // With no identifier this selects the first consumer, which also fills the side panel, both
    // lower grids, the totals and the buttons.
    selectConsumer(std::nullopt);
    return true;
}

// Runs the window modally and empties the lists once it closes. The result tells only whether the
// lists could be opened, not how the operator left the window.
bool TEvidente::Open()
{
    if (!OpenLists())
        return false;
    exec();
    CloseLists();
    return true;
}

// Detaches the models before clearing m_data, since they hold pointers to its lists and would
// otherwise read rows that are gone. setButtons runs last so that it sees the emptied lists.
void TEvidente::CloseLists()
{
    m_open = false;
    InvoiceModel->setRows(nullptr, {});
    ReceiptModel->setRows(nullptr, {});
    ConsumerModel->reset(nullptr);
    m_data.clear();
    m_figures = collections::BalanceFigures();
    setButtons();
}

// Reads the consumers again and selects the given one, or the one selected before when none is
// given. The identifier is taken before the load because the row pointer refers to the list being
// replaced.
void TEvidente::reopenConsumers(std::optional<qint64> select)
{
    if (!select) {
        if (const ConsumerRow* c = selectedConsumer())
            select = c->IDOM;
    }
    m_data.loadConsumers(m_db, m_ctx);
    ConsumerModel->setSource(&m_data.consumers());
    selectConsumer(select);
}

// ComputeBalance hands the reloaded invoices to the model again and recomputes the totals, so no
// separate refresh of the grid is needed.
void TEvidente::reopenInvoices()
{
    m_data.loadInvoices(m_db, m_ctx);
    ComputeBalance(Clock::today());
}

// Reads the receipts again, or just the new ones when appendedOnly is set, then selects the
// receipt with the given identifier. The selection has to come after ComputeBalance, which puts
// the current row back on the first receipt.
void TEvidente::reopenReceipts(std::optional<qint64> selectIdchit, bool appendedOnly)
{
    if (appendedOnly)
        m_data.loadNewReceipts(m_db, m_ctx);
    else
        m_data.loadReceipts(m_db, m_ctx);
    ComputeBalance(Clock::today());
    // ComputeBalance does not touch the buttons, yet the first receipt added or the last one
    // deleted changes whether deleting and printing are possible.
    setButtons();
    // The last row is the default, also when the identifier is not among the rows: with three
    // receipts that is row 2. With none it is -1, and the selection is left alone.
    int row = ReceiptModel->rowCount() - 1;
    if (selectIdchit) {
        for (int r = 0; r < ReceiptModel->rowCount(); ++r) {
            if (ReceiptModel->receiptAt(r)->IDCHIT == *selectIdchit)
                row = r;
        }
    }
    if (row >= 0) {
        SMDBGrid3->setCurrentIndex(ReceiptModel->index(row, 0));
        SMDBGrid3->scrollTo(ReceiptModel->index(row, 0));
    }
}

// ---- Selection, search, sorting --------------------------------------------------------------

const ConsumerRow* TEvidente::selectedConsumer() const
{
    const QModelIndex current = SMDBGrid1->currentIndex();
    return current.isValid() ? ConsumerModel->consumerAt(current.row()) : nullptr;
}

const consumers::InvoiceRow* TEvidente::selectedInvoice() const
{
    const QModelIndex current = SMDBGrid2->currentIndex();
    return current.isValid() ? InvoiceModel->invoiceAt(current.row()) : nullptr;
}

const consumers::ReceiptRow* TEvidente::selectedReceipt() const
{
    const QModelIndex current = SMDBGrid3->currentIndex();
    return current.isValid() ? ReceiptModel->receiptAt(current.row()) : nullptr;
}

bool TEvidente::selectedHasInvoices() const
{
    const ConsumerRow* c = selectedConsumer();
    return c && !m_data.invoicesOf(c->IDOM).isEmpty();
}

void TEvidente::selectConsumer(std::optional<qint64> IDOM)
{
    // An identifier that is missing, or hidden by the current filter, gives a negative row, and
    // the first consumer shown is taken instead. The row stays -1 only when the list is empty, and
    // then the current index is cleared.
    int row = IDOM ? ConsumerModel->rowOf(*IDOM) : -1;
    if (row < 0 && ConsumerModel->rowCount() > 0)
        row = 0;
    {
        // One computation for the new selection, whatever signals the move sends.
        const QScopedValueRollback<bool> quiet(m_selecting, true);
        if (row >= 0) {
            const QModelIndex at = ConsumerModel->index(row, 0);
            SMDBGrid1->setCurrentIndex(at);
            SMDBGrid1->scrollTo(at);
        } else {
            SMDBGrid1->setCurrentIndex(QModelIndex());
        }
    }
    ConsumerChanged();
}

// Filters the list by the search text and keeps the selected consumer if it is still shown. A call
// that arrives during a search only sets m_searchPending, and the loop then runs once more with
// the text as it stands: if "PO" and "POP" arrive while "P" is being searched, one further pass
// searches "POP".
void TEvidente::NumeCautaEChange()
{
    if (m_searching) {
        m_searchPending = true;
        return;
    }
    m_searching = true;
    do {
        m_searchPending = false;
        std::optional<qint64> keep;
        if (const ConsumerRow* c = selectedConsumer())
            keep = c->IDOM;
        ConsumerModel->setFilter(NumeCautaE->text());
        selectConsumer(keep);
    } while (m_searchPending);
    m_searching = false;
}

void TEvidente::SMDBGrid1TitleClick(int column)
{
    // Sorting moves the rows, so the consumer is remembered by identifier and not by row number.
    // When sortByColumn returns false, the selection and the balance are left untouched.
    std::optional<qint64> keep;
    if (const ConsumerRow* c = selectedConsumer())
        keep = c->IDOM;
    if (!ConsumerModel->sortByColumn(column))
        return;
    selectConsumer(keep);
}

// Brings everything that depends on the selected consumer up to date. Without a consumer the
// values are blanked, so nothing of the previous one stays on the screen.
void TEvidente::ConsumerChanged()
{
    const ConsumerRow* c = selectedConsumer();
    SetValueText(AfisatiL, QString::number(ConsumerModel->rowCount()));
    SetValueText(NumeV, c ? c->NUMEP : QString());
    SetValueText(ModV, c ? c->TIPC() : QString());
    SetValueText(SerieV, c ? c->SERIEC : QString());
    SetValueText(IdxV, c ? QString::number(c->IDX) : QString());
    SetValueText(CotaV, c ? QString::number(c->COTA, 'f', 2) : QString());
    SetValueText(CanalV, c ? c->CANAL : QString());
    SetValueText(TipPFV, c ? c->TIPPF : QString());
    // TIP 0 shows the consumption quota and hides the meter series and index; other values do the
    // reverse. With no consumer the quota row is shown, empty.
    const bool flat = !c || c->TIP == 0;
    CotaL->setVisible(flat);
    CotaV->setVisible(flat);
    SerieL->setVisible(!flat);
    SerieV->setVisible(!flat);
    IdxL->setVisible(!flat);
    IdxV->setVisible(!flat);
    // The buttons look up invoices and receipts in m_data by IDOM and not in the lower grids, so
    // this may run before ComputeBalance has refilled those grids.
    setButtons();
    ComputeBalance(Clock::today());
}

// Fills the invoice and receipt grids for the selected consumer and shows the balance at the
// reference date. A call made while another is running stores its date and returns, and the
// running call makes a further pass.
void TEvidente::ComputeBalance(const QDate& reference)
{
    if (m_balancing) {
        m_balancePending = true;
        m_pendingDate = reference;
        return;
    }
    m_balancing = true;
    QDate date = reference;
    const collections::PenaltySettings settings = collections::PenaltySettingsInForce();
    for (;;) {
        // Read again on every pass, so a selection that changed during the previous pass is picked
        // up.
        const ConsumerRow* c = selectedConsumer();
        // No consumer: an identifier that matches nothing.
        const qint64 id = c ? c->IDOM : -1;
        InvoiceModel->setRows(&m_data.invoices(), m_data.invoicesOf(id));
        ReceiptModel->setRows(&m_data.receipts(), m_data.receiptsOf(id));
        // Makes the first invoice current, so the invoice buttons have a row to act on without a
        // click in the grid. The receipts below are treated the same way.
        if (InvoiceModel->rowCount() > 0)
            SMDBGrid2->setCurrentIndex(InvoiceModel->index(0, 0));
        if (ReceiptModel->rowCount() > 0)
            SMDBGrid3->setCurrentIndex(ReceiptModel->index(0, 0));
        m_figures = m_data.balanceOf(c, settings, date, Clock::today());
        SetValueText(SoldInitialV, Money(m_figures.soldInitial));
        SetValueText(TotalFacturatV, Money(m_figures.totalFacturat));
        SetValueText(PenalitatiV, Money(m_figures.penalitati));
        SetValueText(TotalIncasatV, Money(m_figures.totalIncasat));
        SetValueText(RestPlataV, Money(m_figures.restDePlata));
        if (!m_balancePending)
            break;
        // Only the last date is kept: two calls arriving during one pass lead to a single further
        // pass with the date of the second.
        m_balancePending = false;
        date = m_pendingDate;
    }
    m_balancing = false;
}

// Enables the buttons on three conditions: some consumer is shown, the selected one has invoices,
// or it has receipts. A search that matches nobody therefore disables the first group, while
// AddConB is not in it and stays usable.
void TEvidente::setButtons()
{
    const bool any = ConsumerModel->rowCount() > 0;
    for (QPushButton* b : {ModiConB, StergeConB, ExecSilitaB, AddChitDB, AddChitB, SitFinB})
        b->setEnabled(any);
    const ConsumerRow* c = selectedConsumer();
    const bool invoices = c && !m_data.invoicesOf(c->IDOM).isEmpty();
    const bool receipts = c && !m_data.receiptsOf(c->IDOM).isEmpty();
    ListFactB->setEnabled(invoices);
    // invoices is true only when c is not null, so c may be dereferenced here. A personal code
    // made of spaces counts as missing.
    EFactB->setEnabled(invoices && !c->CNP.trimmed().isEmpty());
    TrimiteAnafB->setEnabled(invoices);
    DelChitB->setEnabled(receipts);
    ListChitB->setEnabled(receipts);
}

// ---- Consumer actions ------------------------------------------------------------------------

void TEvidente::AddConBClick()
{
    RunAction([this] {
        AddConsumator->Reset();
        if (!AddConsumator->Show(QStringLiteral("Adaugare Consumator")))
            return;
        // The dialog writes nothing itself. Its form is read after it closes as saved, and the new
        // identifier lets reopenConsumers select the added row, or the first one shown if the
        // filter hides it.
        const qint64 id = consumers::AddConsumer(m_db, m_ctx, AddConsumator->form());
        reopenConsumers(id);
    });
}

void TEvidente::ModiConBClick()
{
    const ConsumerRow* c = selectedConsumer();
    // Double-clicking the grid and pressing Enter in it also lead here without passing through the
    // button, so its enabled state is checked explicitly.
    if (!c || !ModiConB->isEnabled())
        return;
    // A copy, because reopenConsumers replaces the list that c points into while row.IDOM is still
    // needed.
    const ConsumerRow row = *c;
    RunAction([this, row] {
        // Reset must come first: it empties the fields and clears the identifier being edited, and
        // would wipe out what setForm and setEditing put in.
        AddConsumator->Reset();
        AddConsumator->setForm(consumers::ConsumerForm::fromRow(row));
        AddConsumator->setEditing(row.IDOM);
        if (!AddConsumator->Show(QStringLiteral("Modificare Consumator")))
            return;
        consumers::ModifyConsumer(m_db, m_ctx, row.IDOM, AddConsumator->form());
        reopenConsumers(row.IDOM);
    });
}

void TEvidente::StergeConBClick()
{
    const ConsumerRow* c = selectedConsumer();
    if (!c)
        return;
    // Taken before the question and the deletion, since the row itself is gone once the lists are
    // reloaded.
    const qint64 id = c->IDOM;
    const QString name = c->NUMEP;
    if (Mesaj(QStringLiteral("Stergere Consumator"),
              "Doriti sa-l stergeti pe " + name + " cu toata evidenta lui ?", MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return;
    // The consumer that follows it; after the last one the list shows its first.
    std::optional<qint64> next;
    // The neighbour follows the order on the screen, with its filter and sorting, and must be
    // found while the deleted row is still in the model. With five rows shown, deleting row 1
    // selects the consumer of row 2.
    const int row = ConsumerModel->rowOf(id);
    if (row >= 0 && row + 1 < ConsumerModel->rowCount())
        next = ConsumerModel->consumerAt(row + 1)->IDOM;
    RunAction([this, id, name, next] {
        consumers::DeleteConsumer(m_db, m_ctx, id, name);
        // Everything is reloaded, not only the consumers as in reopenConsumers, because the
        // invoices and receipts of the deleted consumer are held in m_data too.
        m_data.loadAll(m_db, m_ctx);
        ConsumerModel->setSource(&m_data.consumers());
        selectConsumer(next);
    });
}

void TEvidente::ExecSilitaBClick()
{
    const ConsumerRow* c = selectedConsumer();
    if (!c)
        return;
    if (!actions.followUp) {
        notAvailable(ExecSilitaB);
        return;
    }
    // The action gets its values from a copy, which stays valid if the lists are reloaded while it
    // runs.
    const ConsumerRow row = *c;
    RunAction([this, row] { actions.followUp(row.IDOM, row.NUMEP); });
}

void TEvidente::ListFactBClick()
{
    const consumers::InvoiceRow* inv = selectedInvoice();
    const ConsumerRow* c = selectedConsumer();
    if (!inv || !c)
        return;
    if (!actions.printInvoice) {
        notAvailable(ListFactB);
        return;
    }
    const consumers::InvoiceRow invoice = *inv;
    const QString name = c->NUMEP;
    RunAction([this, invoice, name] {
        // The entry in the log is written only when printInvoice returns true. It names the
        // invoice as number/date followed by the consumer.
        if (actions.printInvoice(invoice.IDFACT))
            LogAction(m_db, m_ctx,
                      "Listare factura: " + QString::number(invoice.NRF) + "/" +
                          invoice.DATAF.toString(QStringLiteral("dd.MM.yyyy")) + " - " + name);
    });
}

void TEvidente::EFactBClick()
{
    const consumers::InvoiceRow* inv = selectedInvoice();
    if (!inv)
        return;
    if (!actions.writeEInvoice) {
        notAvailable(EFactB);
        return;
    }
    // Only the identifier is passed on, so the action does not depend on the invoice row staying
    // in place.
    const qint64 id = inv->IDFACT;
    RunAction([this, id] { actions.writeEInvoice(id); });
}

void TEvidente::TrimiteAnafBClick()
{
    const consumers::InvoiceRow* inv = selectedInvoice();
    if (!inv)
        return;
    if (!actions.sendEInvoice) {
        notAvailable(TrimiteAnafB);
        return;
    }
    // As for the other invoice actions, the identifier is copied out before RunAction starts.
    const qint64 id = inv->IDFACT;
    RunAction([this, id] { actions.sendEInvoice(id); });
}

// Uses the caption of the button both as the title and inside the message, so one function serves
// all actions that are empty.
void TEvidente::notAvailable(QPushButton* b)
{
    Mesaj(b->text(),
          QStringLiteral("\rFunctia \"%1\" nu este inca disponibila in aceasta versiune.").arg(b->text()),
          MsgInfo, BtnOk);
}

// A plain Return in the consumer grid acts like "Modifica". Returning true stops the key there;
// otherwise it could go on to the dialog and press its default button.
bool TEvidente::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == SMDBGrid1 && enter && key->modifiers() == Qt::NoModifier) {
            ModiConBClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vodra
