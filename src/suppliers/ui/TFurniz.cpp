/*
 * Shows the supplier invoices of a period in a grid and runs their adding, modifying and deleting.
 * reopen reads the period into m_rows, and display orders those rows, hands them to the model and
 * picks the selected one. Each change follows the same path: the dialog or a question first, then
 * the database statement and a reload inside RunAction. Selections are carried across reloads by
 * IDFF, since row numbers change with the data and the order.
 */
#include "suppliers/ui/TFurniz.h"

#include "base/Clock.h"
#include "billing/InvoiceLines.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/GroupHeaderView.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "suppliers/ui/TAddFurniz.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace vodra {

using suppliers::SupplierInvoice;

namespace {

using Column = RowColumn<SupplierInvoice>;

// The position of a column here is the number that a title click passes to SortBy and that
// before() switches on, so a column added or moved must be changed in both places.
const QList<Column>& columns()
{
    // Builds the reader of an amount column from a pointer to the member; the pointer is captured
    // by value because the reader outlives this call.
    const auto amount = [](qint64 SupplierInvoice::*m) {
        return [m](const SupplierInvoice& f) { return billing::FormatBani(f.*m); };
    };
    static const QList<Column> list = {
        {"Seria", [](const SupplierInvoice& f) { return f.SERIEF; }, AlignText, "Factura"},
        {"Numarul", [](const SupplierInvoice& f) { return QString::number(f.NRF); }, AlignNumber, "Factura"},
        {"Din data", [](const SupplierInvoice& f) { return f.DATAF.toString("dd.MM.yyyy"); }, AlignText,
         "Factura"},
        {"Cumparator", [](const SupplierInvoice& f) { return f.NUME; }},
        {"C.U.I.", [](const SupplierInvoice& f) { return f.CUI; }},
        {"Adresa", [](const SupplierInvoice& f) { return f.ADRESA; }},
        {"Baza impozabila", amount(&SupplierInvoice::BAZA), AlignNumber},
        {"Valoare", amount(&SupplierInvoice::TVA), AlignNumber, "TVA"},
        {"%", [](const SupplierInvoice& f) { return QString::number(f.TVAP); }, AlignNumber, "TVA"},
        {"Total", amount(&SupplierInvoice::TOTAL), AlignNumber},
        {"Observatii", [](const SupplierInvoice& f) { return f.OBS; }},
    };
    return list;
}

// a before b in the order of a column: numbers and dates by value, texts as texts.
bool before(const SupplierInvoice& a, const SupplierInvoice& b, int column)
{
    // Each case is a strict "less than", as stable_sort requires; with <= equal rows would break
    // the sort. Amounts compare as bani, so 900 comes before 10000, which their texts would not
    // give.
    switch (column) {
    case 0:
        return a.SERIEF < b.SERIEF;
    case 1:
        return a.NRF < b.NRF;
    case 2:
        return a.DATAF < b.DATAF;
    case 3:
        return a.NUME < b.NUME;
    case 4:
        return a.CUI < b.CUI;
    case 5:
        return a.ADRESA < b.ADRESA;
    case 6:
        return a.BAZA < b.BAZA;
    case 7:
        return a.TVA < b.TVA;
    case 8:
        return a.TVAP < b.TVAP;
    case 9:
        return a.TOTAL < b.TOTAL;
    case 10:
        return a.OBS < b.OBS;
    default:
        // An unknown column makes all rows equal, so the order of the query stays.
        return false;
    }
}

} // namespace

TFurniz::TFurniz(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TFurniz");
    setWindowTitle(QStringLiteral("Furnizori"));
    setModal(true);
    setSizeGripEnabled(true);
    resize(1000, 480);

    // One dialog serves both adding and modifying; it is a child of this window and is deleted
    // with it.
    AddFurniz = new TAddFurniz(ctx, db, this);
    Model = new RowTableModel<SupplierInvoice>(columns(), this);

    auto* header = new QLabel(QStringLiteral("Lista facturilor de la Furnizori"), this);
    QFont bold = header->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    header->setFont(bold);

    const QDate today = Clock::today();
    const auto dateEdit = [this](const char* name, const QDate& d, const QString& accessible) {
        auto* e = new QDateEdit(d, this);
        e->setObjectName(name);
        e->setCalendarPopup(true);
        e->setDisplayFormat("dd.MM.yyyy");
        e->setAccessibleName(accessible);
        return e;
    };
    // From the first day of last month up to today: on 15 January the period starts on 1 December
    // of the previous year.
    Data1 = dateEdit("Data1", QDate(today.year(), today.month(), 1).addMonths(-1), "Perioada afisata de la");
    Data2 = dateEdit("Data2", today, "Perioada afisata pana la");

    Grid = MakeReadOnlyGrid(
        this, "Grid", QStringLiteral("Lista facturilor de la Furnizori"), Model,
        {.columnWidths = {50, 70, 80, 180, 90, 150, 100, 70, 35, 90}, .header = new GroupHeaderView(this)});
    // A header view created by hand is not clickable by default, and without this sectionClicked
    // would not be emitted.
    Grid->horizontalHeader()->setSectionsClickable(true);

    AddFact = MakeButton(this, "AddFact", QStringLiteral("&Adauga Factura"));
    EditFact = MakeButton(this, "EditFact", QStringLiteral("&Modifica Factura"));
    DelFact = MakeButton(this, "DelFact", QStringLiteral("&Sterge Factura"));

    auto* top = new QVBoxLayout(this);
    top->addWidget(header);
    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Perioada afisata:"), this));
    period->addWidget(Data1);
    period->addWidget(new QLabel(QStringLiteral("-"), this));
    period->addWidget(Data2);
    period->addStretch(1);
    top->addLayout(period);
    top->addWidget(Grid, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {AddFact, EditFact, DelFact})
        buttons->addWidget(b);
    buttons->addStretch(1);
    top->addLayout(buttons);
    installKeyboardConventions(this);

    connect(AddFact, &QPushButton::clicked, this, &TFurniz::AddFactClick);
    connect(EditFact, &QPushButton::clicked, this, &TFurniz::EditFactClick);
    connect(DelFact, &QPushButton::clicked, this, &TFurniz::DelFactClick);
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFurniz::SortBy);
    // A double click acts as the modify button and obeys its enabled state.
    connect(Grid, &QTableView::doubleClicked, this, [this] {
        if (EditFact->isEnabled())
            EditFactClick();
    });
    // Dates set while the list is closed cause no query; OpenList reads them later. The id is
    // copied out before reopen replaces the rows that s was taken from.
    const auto periodChanged = [this] {
        if (!m_open)
            return;
        const SupplierInvoice* s = selectedInvoice();
        reopen(s ? std::optional<qint64>(s->IDFF) : std::nullopt);
    };
    connect(Data1, &QDateEdit::dateChanged, this, periodChanged);
    connect(Data2, &QDateEdit::dateChanged, this, periodChanged);
    setButtons();
}

void TFurniz::Open()
{
    // exec returns when the window closes, and only then are the rows dropped.
    OpenList();
    exec();
    CloseList();
}

void TFurniz::OpenList()
{
    m_open = true;
    reopen(std::nullopt);
}

void TFurniz::CloseList()
{
    // The dates and m_sortColumn are left alone, so the next opening shows the same period in the
    // same order.
    m_open = false;
    m_rows.clear();
    Model->clear();
    setButtons();
}

const SupplierInvoice* TFurniz::selectedInvoice() const
{
    // With no current cell the row is -1, and callers must test for null. They also copy what they
    // need before a reload, as the rows are replaced then.
    return Model->rowAt(Grid->currentIndex().row());
}

QList<SupplierInvoice> TFurniz::shownInvoices() const
{
    QList<SupplierInvoice> out;
    for (int r = 0; r < Model->rowCount(); ++r)
        out.append(*Model->rowAt(r));
    return out;
}

void TFurniz::reopen(std::optional<qint64> select, int fallbackRow)
{
    // A start date after the end date matches no row and gives an empty list.
    m_rows = suppliers::ListSupplierInvoices(m_db, m_ctx, Data1->date(), Data2->date());
    display(select, fallbackRow);
}

void TFurniz::display(std::optional<qint64> select, int fallbackRow)
{
    Grid->setUpdatesEnabled(false);
    // Only row numbers are sorted, while m_rows stays in the order of the query. Totals of 300,
    // 100 and 200 sorted by total give the order 1, 2, 0.
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal rows by date, name and IDFF, and each sort starts from that
    // order, not from the previous column's.
    if (m_sortColumn >= 0)
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return before(m_rows.at(a), m_rows.at(b), m_sortColumn); });
    Model->showRows(&m_rows, order);
    int row = select ? Model->findRow([&](const SupplierInvoice& f) { return f.IDFF == *select; }) : -1;
    // After deleting row 2 of five, row 2 is now the following invoice and is selected. After
    // deleting the last, row 4, only four rows remain and the new last row, 3, is taken. An empty
    // list gives -1 and no selection.
    if (row < 0)
        row = fallbackRow >= 0 && fallbackRow < Model->rowCount() ? fallbackRow : Model->rowCount() - 1;
    if (row >= 0)
        Grid->setCurrentIndex(Model->index(row, 0));
    Grid->setUpdatesEnabled(true);
    setButtons();
}

void TFurniz::SortBy(int column)
{
    // With one row or none the click is ignored entirely, so the column is not remembered for
    // later lists either.
    if (Model->rowCount() <= 1)
        return;
    const SupplierInvoice* s = selectedInvoice();
    const std::optional<qint64> keep = s ? std::optional<qint64>(s->IDFF) : std::nullopt;
    m_sortColumn = column;
    // The rows in memory are reordered without a new query.
    display(keep, -1);
}

void TFurniz::setButtons()
{
    const bool any = Model->rowCount() > 0;
    EditFact->setEnabled(any);
    DelFact->setEnabled(any);
}

void TFurniz::AddFactClick()
{
    SupplierInvoice f;
    if (!AddFurniz->ShowInvoiceDialog(std::nullopt, &f))
        return;
    // A new invoice dated outside the period is written but not listed, and the last row is
    // selected instead.
    RunAction([&] {
        const qint64 id = suppliers::InsertSupplierInvoice(m_db, m_ctx, f);
        reopen(id);
    });
}

void TFurniz::EditFactClick()
{
    const SupplierInvoice* selected = selectedInvoice();
    if (!selected)
        return;
    // A copy, because the row belongs to the list, which reopen replaces.
    const SupplierInvoice old = *selected;
    SupplierInvoice f;
    if (!AddFurniz->ShowInvoiceDialog(old, &f))
        return;
    f.IDFF = old.IDFF;
    RunAction([&] {
        suppliers::UpdateSupplierInvoice(m_db, m_ctx, f);
        reopen(f.IDFF);
    });
}

void TFurniz::DelFactClick()
{
    const SupplierInvoice* selected = selectedInvoice();
    if (!selected)
        return;
    const SupplierInvoice f = *selected;
    // Noted before the deletion, so that the selection can stay at the same place in the list.
    const int row = Grid->currentIndex().row();
    // Any answer other than Da leaves the invoice in place.
    if (Mesaj(QStringLiteral("Stergere factura"),
              "\rDoriti sa stergeti Factura nr." + QString::number(f.NRF) + " ?", MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return;
    RunAction([&] {
        suppliers::DeleteSupplierInvoice(m_db, m_ctx, f.IDFF);
        reopen(std::nullopt, row);
    });
}

} // namespace vodra
