/*
 * Dialog that picks a set of consumers, collects the numbering, date and consumption data for
 * them, and bills them in one go. The filter lists and the distribution type lead to PuneFiltru,
 * which reloads the grid; the rows then loaded are exactly what "Adauga consum" passes on,
 * together with the texts of the fields. Open calls Prepare before showing the window, so every
 * opening starts with fresh lists, counters and zeroed readings. The consumer current in the grid
 * is remembered by IDOM rather than by row, and so survives a reload or a new sort order. Database
 * work runs inside RunAction, whose false result tells the caller that the work failed.
 */
#include "billing/ui/TAddConsum.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "billing/DeleteConsumption.h"
#include "billing/InvoiceDocuments.h"
#include "billing/Numbering.h"
#include "billing/ui/TAlegeConsum.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ListControls.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "common/ui/TNumericF.h"
#include "common/ui/TSelectPer.h"
#include "common/ui/ValueLabel.h"
#include "consumers/ConsumerRecord.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vodra {

using billing::ConsumerColumn;

namespace {

// The grid of the consumers listed, in the order of ConsumerColumn.
QList<RowColumn<consumers::ConsumerRow>> consumerColumns()
{
    using L = const consumers::ConsumerRow&;
    // The position of an entry must equal the value of its ConsumerColumn, because title clicks
    // and column widths convert between the two by a plain cast. The getters only make display
    // text: COTA is shown with two decimals, while billing receives the row itself with its full
    // value.
    const auto title = [](ConsumerColumn c) { return billing::ConsumerColumnTitle(c); };
    return {
        {title(ConsumerColumn::NUMEP), [](L c) { return c.NUMEP; }},
        {title(ConsumerColumn::LOC), [](L c) { return c.LOC; }},
        {title(ConsumerColumn::ROL), [](L c) { return c.ROL; }},
        {title(ConsumerColumn::ADRESA), [](L c) { return c.ADRESA; }},
        {title(ConsumerColumn::NRPERS), [](L c) { return QString::number(c.NRPERS); }, AlignNumber},
        {title(ConsumerColumn::SERIEC), [](L c) { return c.SERIEC; }},
        {title(ConsumerColumn::COTA), [](L c) { return QString::number(c.COTA, 'f', 2); }, AlignNumber},
        {title(ConsumerColumn::IDX), [](L c) { return QString::number(c.IDX); }, AlignNumber},
        {title(ConsumerColumn::CANAL), [](L c) { return c.CANAL; }},
    };
}

// The field must exist before its label. It also gets the text as its accessible name, so that a
// screen reader announces the field by the words beside it.
QLabel* labelFor(const QString& text, QWidget* field, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(field);
    field->setAccessibleName(text);
    return l;
}

QComboBox* list(const char* name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(false);
    // The width follows the 24 characters set below and not the longest item, so a long name or
    // address cannot stretch the form.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(24);
    return c;
}

TNumericF* numeric(const char* name, int integerDigits, int decimals, QWidget* parent)
{
    auto* f = new TNumericF(integerDigits, decimals, parent);
    f->setObjectName(name);
    f->setAlignment(Qt::AlignRight);
    return f;
}

// Replaces the items without emitting currentIndexChanged, so several lists can be refilled
// without a reload of the grid after each one. The caller has to run the filter afterwards. The
// first entry becomes current, which chosen() reads as no restriction; an empty list ends at index
// -1.
void refill(QComboBox* combo, const QStringList& items)
{
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

// Index 0 is the "any" entry and -1 means an empty list, so both give no restriction; only from
// index 1 on is the text a filter value.
std::optional<QString> chosen(const QComboBox* combo)
{
    if (combo->currentIndex() <= 0)
        return std::nullopt; // the "any" entry (or nothing chosen)
    return combo->currentText();
}

} // namespace

// Builds the widgets first and connects them last, so filling TipDistribuire does not start the
// filter while the grid is still missing. The widgets are children of the dialog or of its group
// boxes, and Qt deletes them with it.
TAddConsum::TAddConsum(AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TAddConsum");
    setWindowTitle("Distribuire consum");
    resize(1100, 700);

    Header = new QLabel("Evidenta Consumuri. Listare Facturi.", this);
    Header->setObjectName("Header");
    QFont hf = Header->font();
    hf.setBold(true);
    hf.setPointSize(hf.pointSize() + 4);
    Header->setFont(hf);

    // Left side: who is billed and how the invoices are numbered.
    auto* left = new QGroupBox(this);
    auto* leftForm = new QFormLayout(left);
    RolUnic = list("RolUnic", left);
    Localitate = list("Localitate", left);
    Titular = list("Titular", left);
    SeriaFacturii = new QLineEdit(left);
    SeriaFacturii->setObjectName("SeriaFacturii");
    SeriaFacturii->setMaxLength(24);
    // The series is kept in capitals while it is typed. setText does not emit textEdited, so the
    // handler does not call itself; it does move the cursor to the end, hence the saved position,
    // without which typing in the middle of the text would jump.
    connect(SeriaFacturii, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int cursor = SeriaFacturii->cursorPosition();
            SeriaFacturii->setText(upper);
            SeriaFacturii->setCursorPosition(cursor);
        }
    });
    NumarFactura = numeric("NumarFactura", 12, 0, left);
    DataFacturarii = new QDateEdit(left);
    DataFacturarii->setObjectName("DataFacturarii");
    DataFacturarii->setDisplayFormat("dd.MM.yyyy");
    DataFacturarii->setCalendarPopup(true);
    Observatia1 = new QLineEdit(left);
    Observatia1->setObjectName("Observatia1");
    Observatia1->setMaxLength(160);
    Observatia2 = new QLineEdit(left);
    Observatia2->setObjectName("Observatia2");
    Observatia2->setMaxLength(160);
    leftForm->addRow(labelFor("ROL unic", RolUnic, left), RolUnic);
    leftForm->addRow(labelFor("Localitate", Localitate, left), Localitate);
    leftForm->addRow(labelFor("Titular", Titular, left), Titular);
    leftForm->addRow(labelFor("Seria facturilor", SeriaFacturii, left), SeriaFacturii);
    leftForm->addRow(labelFor("Facturi incepand cu numarul", NumarFactura, left), NumarFactura);
    leftForm->addRow(labelFor("Data facturarii", DataFacturarii, left), DataFacturarii);
    leftForm->addRow(labelFor("Observatia 1", Observatia1, left), Observatia1);
    leftForm->addRow(labelFor("Observatia 2", Observatia2, left), Observatia2);

    // Right side: how the consumption is known.
    auto* right = new QGroupBox(this);
    auto* rightForm = new QFormLayout(right);
    TipDistribuire = list("TipDistribuire", right);
    // The index in this list is used directly as the DistributionType, so the names must come in
    // the order 0 flat quota, 1 own meter, 2 common meter.
    TipDistribuire->addItems(consumers::ModeNames());
    SerieApometru = list("SerieApometru", right);
    SerieCReset = new QToolButton(right);
    SerieCReset->setObjectName("SerieCReset");
    SerieCReset->setText("X");
    SerieCReset->setToolTip("Reseteaza casuta Serie apometru");
    SerieCReset->setAccessibleDescription("Reseteaza casuta Serie apometru");
    auto* meterRow = new QHBoxLayout;
    meterRow->setContentsMargins(0, 0, 0, 0);
    meterRow->addWidget(SerieApometru, 1);
    meterRow->addWidget(SerieCReset);
    IndexNou = numeric("IndexNou", 10, 2, right);
    Pierderi = numeric("Pierderi", 7, 2, right);
    LuniCitite = numeric("LuniCitite", 2, 0, right);
    TitulariAfisati = MakeValueLabel(right, "TitulariAfisati", "Titulari afisati :");
    SetValueText(TitulariAfisati, "0");
    rightForm->addRow(labelFor("Tip de distribuire", TipDistribuire, right), TipDistribuire);
    // The labels of the meter and month rows are kept as members because hiding a field does not
    // hide its label; applyTypeFields switches both.
    LabelSerieApometru = labelFor("Serie apometru", SerieApometru, right);
    rightForm->addRow(LabelSerieApometru, meterRow);
    LabelIndexNou = labelFor("Index nou", IndexNou, right);
    rightForm->addRow(LabelIndexNou, IndexNou);
    LabelPierderi = labelFor("Pierderi (mc)", Pierderi, right);
    rightForm->addRow(LabelPierderi, Pierderi);
    LabelLuniCitite = labelFor("Luni citite", LuniCitite, right);
    rightForm->addRow(LabelLuniCitite, LuniCitite);
    rightForm->addRow(new QLabel("Titulari afisati :", right), TitulariAfisati);

    ListTitle = new QLabel(" LISTA PLATITORILOR", this);
    ListTitle->setObjectName("ListTitle");
    QFont lf = ListTitle->font();
    lf.setBold(true);
    ListTitle->setFont(lf);

    m_model = new RowTableModel<consumers::ConsumerRow>(consumerColumns(), this);
    SMDBGrid3 = MakeReadOnlyGrid(this, "SMDBGrid3", "LISTA PLATITORILOR", m_model);
    SMDBGrid3->setColumnWidth(int(ConsumerColumn::NUMEP), 220);
    SMDBGrid3->setColumnWidth(int(ConsumerColumn::ADRESA), 220);
    ListTitle->setBuddy(SMDBGrid3);

    MBut1 = new QPushButton("Adauga consum", this);
    MBut1->setObjectName("MBut1");
    StergeConsum = new QPushButton("Sterge consum", this);
    StergeConsum->setObjectName("StergeConsum");
    ListeazaFacturi = new QPushButton("Listeaza facturi", this);
    ListeazaFacturi->setObjectName("ListeazaFacturi");
    XmlRoFactura = new QPushButton("XML-uri ROFactura", this);
    XmlRoFactura->setObjectName("XmlRoFactura");
    // This button and the two below stay disabled until their action is supplied through a setter.
    XmlRoFactura->setEnabled(false);
    TrimiteAnaf = new QPushButton("Trimite la ANAF", this);
    TrimiteAnaf->setObjectName("TrimiteAnaf");
    TrimiteAnaf->setEnabled(false);
    StareEFactura = new QPushButton("Stare e-Factura", this);
    StareEFactura->setObjectName("StareEFactura");
    StareEFactura->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so Enter in a field could press one of them.
    // That is turned off here, and only the fields registered with pressOnEnter press "Adauga
    // consum".
    for (QPushButton* b : {MBut1, StergeConsum, ListeazaFacturi, XmlRoFactura, TrimiteAnaf, StareEFactura})
        b->setAutoDefault(false);

    auto* fields = new QHBoxLayout;
    fields->addWidget(left, 1);
    fields->addWidget(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MBut1);
    buttons->addWidget(StergeConsum);
    buttons->addStretch(1);
    buttons->addWidget(ListeazaFacturi);
    buttons->addWidget(XmlRoFactura);
    buttons->addWidget(TrimiteAnaf);
    buttons->addWidget(StareEFactura);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Header);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(ListTitle);
    layout->addWidget(SMDBGrid3, 1);

    // Each call places the second widget right after the first, so the chain has to be built from
    // its start: the left column down, then the right one.
    setTabOrder(RolUnic, Localitate);
    setTabOrder(Localitate, Titular);
    setTabOrder(Titular, SeriaFacturii);
    setTabOrder(SeriaFacturii, NumarFactura);
    setTabOrder(NumarFactura, DataFacturarii);
    setTabOrder(DataFacturarii, Observatia1);
    setTabOrder(Observatia1, Observatia2);
    setTabOrder(Observatia2, TipDistribuire);
    setTabOrder(TipDistribuire, SerieApometru);
    setTabOrder(SerieApometru, SerieCReset);
    setTabOrder(SerieCReset, IndexNou);
    setTabOrder(IndexNou, Pierderi);
    setTabOrder(Pierderi, LuniCitite);

    // One chooser is made with the dialog and reused for each deletion.
    AlegeConsum = new TAlegeConsum(m_ctx, m_db, this);

    connect(RolUnic, &QComboBox::currentIndexChanged, this, [this] { PuneFiltru(); });
    connect(Titular, &QComboBox::currentIndexChanged, this, [this] { PuneFiltru(); });
    connect(SerieApometru, &QComboBox::currentIndexChanged, this, [this] { PuneFiltru(); });
    // A change of locality needs more than a reload: the names and roll numbers on offer depend on
    // it, so it has its own handler.
    connect(Localitate, &QComboBox::currentIndexChanged, this, [this] { LocalitateChange(); });
    connect(TipDistribuire, &QComboBox::currentIndexChanged, this, [this] { TipDistribuireChange(); });
    connect(SerieCReset, &QToolButton::clicked, this, [this] { SerieCResetClick(); });
    connect(SMDBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { SMDBGrid3TitleClick(section); });
    connect(SMDBGrid3, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { SMDBGrid3DblClick(i.row()); });
    // Remembers the consumer the user moves to, so that the next reload can return to it. The
    // index is checked against the rows because the current index can be invalid, for instance
    // when the list is empty.
    connect(SMDBGrid3->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && current.row() < m_model->rows().size())
                    m_currentIdom = m_model->rows().at(current.row()).IDOM;
            });
    connect(MBut1, &QPushButton::clicked, this, [this] { MBut1Click(); });
    connect(StergeConsum, &QPushButton::clicked, this, [this] { StergeConsumClick(); });
    // An action supplied by setInvoiceListActions replaces the built-in listing; without one the
    // dialog prints the list itself.
    connect(ListeazaFacturi, &QPushButton::clicked, this, [this] {
        if (m_listInvoices)
            m_listInvoices();
        else
            ListeazaFacturiClick();
    });
    connect(XmlRoFactura, &QPushButton::clicked, this, [this] { XMLBulkBClick(); });
    connect(TrimiteAnaf, &QPushButton::clicked, this, [this] {
        if (m_sendEFactura)
            RunAction(m_sendEFactura);
    });
    connect(StareEFactura, &QPushButton::clicked, this, [this] {
        if (m_statusEFactura)
            RunAction(m_statusEFactura);
    });

    // The keyboard helper must exist before the type is set: the change from index 0 to 1 already
    // runs TipDistribuireChange, and applyTypeFields uses m_keys. The same change also loads the
    // grid, so constructing the dialog reads the database. The explicit call below sets the fields
    // even if the index did not change.
    m_keys = installKeyboardConventions(this);
    TipDistribuire->setCurrentIndex(billing::ApometruIndividual);
    applyTypeFields();
}

const QList<consumers::ConsumerRow>& TAddConsum::listed() const
{
    return m_model->rows();
}

// Returns -1 for an empty list. When there are rows but none is current, the first one counts as
// current.
int TAddConsum::currentRow() const
{
    if (m_model->rows().isEmpty())
        return -1;
    const QModelIndex i = SMDBGrid3->currentIndex();
    return i.isValid() ? i.row() : 0;
}

// Shares m_writeXml with setXmlBulkAction, so the later of the two calls decides. An empty
// writeXml disables the XML button again, and an empty listInvoices restores the built-in listing.
void TAddConsum::setInvoiceListActions(std::function<void()> listInvoices, std::function<void()> writeXml)
{
    m_listInvoices = std::move(listInvoices);
    m_writeXml = std::move(writeXml);
    XmlRoFactura->setEnabled(bool(m_writeXml));
}

// Asks for the period in the shared TSelectPer and prints only when the choice is confirmed. The
// localities are passed as a function, so the query belongs to the period dialog's work and is
// covered by the same RunAction.
void TAddConsum::ListeazaFacturiClick()
{
    TSelectPer& period = TSelectPer::instance();
    const auto localities = [this] { return DistinctValues(m_db, m_ctx.oameniPath(), QString(), "LOC"); };
    RunAction([&] {
        if (!period.Select(QStringLiteral("Listare Facturi"), localities, this))
            return;
        billing::PrintInvoiceList(m_db, m_ctx,
                                  billing::InvoiceDocumentSettings::from(m_ctx, AppSettings::instance()),
                                  period.period());
    });
}

void TAddConsum::setXmlBulkAction(std::function<void()> writeXml)
{
    m_writeXml = std::move(writeXml);
    XmlRoFactura->setEnabled(bool(m_writeXml));
}

void TAddConsum::setEFacturaActions(std::function<void()> send, std::function<void()> status)
{
    m_sendEFactura = std::move(send);
    m_statusEFactura = std::move(status);
    TrimiteAnaf->setEnabled(bool(m_sendEFactura));
    StareEFactura->setEnabled(bool(m_statusEFactura));
}

void TAddConsum::XMLBulkBClick()
{
    if (m_writeXml)
        RunAction(m_writeXml);
}

// Resets the whole dialog for a new opening. The lists go back to their first entry and the sort
// order and remembered consumer are dropped before the single PuneFiltru at the end, so the grid
// starts unrestricted by name, locality, roll or meter, with its first row current. An exception
// leaves the method at once, and Open then does not show the window.
void TAddConsum::Prepare()
{
    m_added = false;
    m_order.reset();
    m_currentIdom.reset();
    refill(SerieApometru, billing::MeterList(m_db, m_ctx));
    refill(Localitate, billing::LocalityList(m_db, m_ctx));
    refill(Titular, billing::NameList(m_db, m_ctx, std::nullopt));
    refill(RolUnic, billing::RollListByValue(m_db, m_ctx));
    SeriaFacturii->setText(ReadSetting(m_ctx, "CONST", "SERIEFACTURA"));
    NumarFactura->setText(ReadCounter(m_ctx, "NRF"));
    IndexNou->setText("0");
    Pierderi->setText("0");
    DataFacturarii->setDate(Clock::today());
    LuniCitite->setText("1");
    {
        // Blocked because the handler would load the grid here and PuneFiltru below would load it
        // a second time; applyTypeFields does the rest of the handler's work.
        const QSignalBlocker block(TipDistribuire);
        TipDistribuire->setCurrentIndex(billing::ApometruIndividual);
    }
    applyTypeFields();
    PuneFiltru();
    RolUnic->setFocus();
}

// Returns true only if consumption was added during this opening; deletions do not count. When
// Prepare fails the window is not shown and the result is false.
bool TAddConsum::Open()
{
    if (!RunAction([this] { Prepare(); }))
        return false;
    exec();
    return m_added;
}

// Shows the fields that the distribution type needs. A flat quota, or no type at all (index -1),
// hides the meter fields. The month count depends on the tariff model as well, so this must run
// again after either changes; the answer is kept in m_monthsShown for MBut1Click and gather.
void TAddConsum::applyTypeFields()
{
    const int type = TipDistribuire->currentIndex();
    const bool meter = type == billing::ApometruIndividual || type == billing::ApometruComun;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelIndexNou, IndexNou, LabelPierderi, Pierderi,
                                                      LabelSerieApometru, SerieApometru, SerieCReset})
        w->setVisible(meter);
    LabelIndexNou->setText("Index nou");
    m_monthsShown = billing::MonthsShown(type, AppSettings::instance().tariffModel);
    LabelLuniCitite->setVisible(m_monthsShown);
    LuniCitite->setVisible(m_monthsShown);
    // Enter on the last field shown presses "Adauga consum".
    m_keys->pressOnEnter(LuniCitite, MBut1);
    // Pierderi is the last field only while the month count is hidden; otherwise LuniCitite
    // follows it and Pierderi gets no button.
    m_keys->pressOnEnter(Pierderi, m_monthsShown ? nullptr : MBut1);
}

void TAddConsum::TipDistribuireChange()
{
    applyTypeFields();
    PuneFiltru();
}

// Both lists fall back to their "any" entry, since a name or roll number chosen earlier may not
// exist in the new locality.
void TAddConsum::refillLocalityLists()
{
    const std::optional<QString> loc = chosen(Localitate);
    refill(Titular, billing::NameList(m_db, m_ctx, loc));
    refill(RolUnic, billing::RollList(m_db, m_ctx, loc));
}

// The filter runs after the refill so that it no longer sees the old name and roll number. The
// refill emits no signals, so the grid is reloaded once and not three times.
void TAddConsum::LocalitateChange()
{
    RunAction([this] { refillLocalityLists(); });
    PuneFiltru();
}

// Builds the filter from the current choices. A missing type (-1) is treated as 0, the flat quota;
// there a serial still selected in the hidden meter list must not narrow the result.
billing::ConsumerFilter TAddConsum::filter() const
{
    billing::ConsumerFilter f;
    f.TIP = std::max(0, TipDistribuire->currentIndex());
    f.LOC = chosen(Localitate);
    f.NUMEP = chosen(Titular);
    f.ROL = chosen(RolUnic);
    if (f.TIP != billing::Pausal)
        f.SERIEC = chosen(SerieApometru); // only while the meter list is shown
    return f;
}

// The single entry for reloading the grid. m_filtering has to be cleared after a failure too: if
// it stayed set, later calls would only note a request and the list would never be reloaded.
void TAddConsum::PuneFiltru()
{
    // A change that comes while the list is being rebuilt (the lists refilled by the
    // filter's own work) runs the filter once more afterwards instead of inside it.
    if (m_filtering) {
        m_filterAgain = true;
        return;
    }
    m_filtering = true;
    const bool ran = RunAction([this] {
        do {
            // Cleared before the work and not after it, so that a request arriving during
            // applyFilter is still seen by the loop condition.
            m_filterAgain = false;
            applyFilter();
        } while (m_filterAgain);
    });
    m_filtering = false;
    // After a failure a noted request is dropped rather than run; the next change of a filter
    // starts afresh.
    if (!ran)
        m_filterAgain = false;
}

void TAddConsum::applyFilter()
{
    // Copied before the rows are replaced: if the grid's current row moves meanwhile, the
    // currentRowChanged handler overwrites m_currentIdom.
    const std::optional<qint64> current = m_currentIdom;
    m_model->setRows(billing::ListConsumers(m_db, m_ctx, filter(), m_order));
    SetValueText(TitulariAfisati, QString::number(m_model->rowCount()));
    setCurrentIdom(current);
}

// Makes the consumer with this IDOM current, or the first row when it is not listed. If consumer 7
// is filtered out of a list that starts with 3, then 3 becomes the remembered one, and lifting the
// filter does not bring 7 back. An empty list forgets the consumer.
void TAddConsum::setCurrentIdom(std::optional<qint64> idom)
{
    int row = idom ? m_model->findRow([&](const consumers::ConsumerRow& c) { return c.IDOM == *idom; }) : -1;
    if (row < 0)
        row = m_model->rowCount() > 0 ? 0 : -1;
    if (row < 0) {
        m_currentIdom.reset();
        return;
    }
    const QModelIndex at = m_model->index(row, 0);
    SMDBGrid3->setCurrentIndex(at);
    SMDBGrid3->selectRow(row);
    SMDBGrid3->scrollTo(at);
    // Set here as well because the handler runs only when the current row changes; row 0 may stay
    // current and yet hold another consumer after a reload.
    m_currentIdom = m_model->rows().at(row).IDOM;
}

// Sorts by the clicked column through a new query, not in the model, and keeps that order until
// the next Prepare. A second click on the same title gives the same order. With fewer than two
// rows there is nothing to sort, and the previous order stays.
void TAddConsum::SMDBGrid3TitleClick(int column)
{
    if (m_model->rowCount() <= 1 || column < 0 || column >= billing::ConsumerColumnCount)
        return;
    m_order = ConsumerColumn(column);
    PuneFiltru();
}

// Narrows the list to the meter of the double-clicked consumer. It does nothing for flat quotas,
// where the meter filter is not used.
void TAddConsum::SMDBGrid3DblClick(int row)
{
    if (TipDistribuire->currentIndex() == billing::Pausal || row < 0 || row >= m_model->rowCount())
        return;
    const QString serial = m_model->rows().at(row).SERIEC;
    QStringList items;
    for (int i = 0; i < SerieApometru->count(); ++i)
        items.append(SerieApometru->itemText(i));
    // A consumer without a listed serial leaves the meter filter as it was.
    const int at = serial.trimmed().isEmpty() ? -1 : SelectListItem(items, serial);
    // Position 0 is the "any" entry, so it counts as not found, just like a negative result.
    if (at <= 0)
        return;
    {
        // The signal is blocked and the filter called by hand, so it runs exactly once, whether or
        // not the serial was already selected.
        const QSignalBlocker block(SerieApometru);
        SerieApometru->setCurrentIndex(at);
    }
    PuneFiltru();
}

// Returns the meter list to its "any" entry, or to -1 when it has no items, and reloads the grid
// once even if nothing was selected.
void TAddConsum::SerieCResetClick()
{
    {
        const QSignalBlocker block(SerieApometru);
        SerieApometru->setCurrentIndex(SerieApometru->count() > 0 ? 0 : -1);
    }
    PuneFiltru();
}

// Takes the choices as the texts shown, so unlike filter() it passes on the text of the "any"
// entry too. The consumers are the rows of the last reload, with the indexes and quotas read then,
// not a new query. For an empty list current is 0 as well, so it is a valid position only when
// consumers is not empty.
billing::DistributionInput TAddConsum::gather() const
{
    billing::DistributionInput in;
    in.LOC = Localitate->currentText();
    in.NUMEP = Titular->currentText();
    in.ROL = RolUnic->currentText();
    in.SERIEC = SerieApometru->currentText();
    in.type = std::max(0, TipDistribuire->currentIndex());
    in.series = SeriaFacturii->text();
    in.firstNumber = NumarFactura->value();
    in.date = DataFacturarii->date();
    in.newIndex = IndexNou->value();
    in.losses = Pierderi->value();
    in.months = LuniCitite->value();
    in.monthsShown = m_monthsShown;
    in.obs1 = Observatia1->text();
    in.obs2 = Observatia2->text();
    in.consumers = m_model->rows();
    in.current = std::max(0, currentRow());
    return in;
}

void TAddConsum::MBut1Click()
{
    // The fields show the numbers they will be read as; a hidden month count is one month.
    if (!m_monthsShown)
        LuniCitite->setText("1");
    // Writing each value back replaces the typed text with the number that gather will read, so
    // the operator sees what is billed.
    LuniCitite->setValue(LuniCitite->value());
    Pierderi->setValue(Pierderi->value());
    IndexNou->setValue(IndexNou->value());
    SeriaFacturii->setText(billing::CleanSeries(SeriaFacturii->text()));

    const billing::DistributionControls controls{SMDBGrid3, SeriaFacturii, NumarFactura, IndexNou,
                                                 LuniCitite};
    // Runs once the consumption is written. The reload fetches the new state of the consumers for
    // the next distribution, the number field moves on to the counter's value, and the zeroed
    // index and losses keep a second press from reusing the same readings.
    const auto written = [this](const billing::DistributionResult&) {
        m_added = true;
        PuneFiltru();
        NumarFactura->setText(ReadCounter(m_ctx, "NRF"));
        IndexNou->setText("0");
        Pierderi->setText("0");
    };
    // If the work fails before the callback has run, the index and losses stay as typed, so the
    // operator can correct them and try again.
    if (!RunAction([&] {
            billing::AddConsumption(m_db, m_ctx, AppSettings::instance().tariff(), gather(), controls,
                                    written);
        })) {
        // Whatever was written before the failure shows in the list and the number field.
        PuneFiltru();
        NumarFactura->setText(ReadCounter(m_ctx, "NRF"));
    }
}

// The chooser is offered the id just below the IDDIS counter: a counter of 58 gives 57. A counter
// text that is not a number reads as 0 and gives -1. Closing the chooser without a choice changes
// nothing.
void TAddConsum::StergeConsumClick()
{
    const qint64 last = ReadCounter(m_ctx, "IDDIS").toLongLong() - 1;
    const std::optional<qint64> chosenId = AlegeConsum->Choose(last);
    if (!chosenId)
        return;
    // The grid is reloaded by the callback during the removal, or here when the removal fails, so
    // it also shows whatever was changed before the failure.
    if (!RunAction([&] { billing::RemoveConsumption(m_db, m_ctx, *chosenId, [this] { PuneFiltru(); }); }))
        PuneFiltru();
}

} // namespace vodra
