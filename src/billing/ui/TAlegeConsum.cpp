/*
 * Lets the operator pick one distribution from a sorted grid and returns its IDDIS; no row is
 * deleted here. Choose runs the whole path: Prepare clears what an earlier use left, load fills
 * the model and places the current row, exec waits, and StergeClick stores the confirmed id in
 * m_chosen before closing. A click on a column title goes through the same load, so the rows are
 * read again and the current distribution stays current by its id, not by its row number.
 */
#include "billing/ui/TAlegeConsum.h"

#include "billing/Distribution.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

using billing::DistributionColumn;
using billing::DistributionRow;

namespace {

// The grid of the distributions, in the order of DistributionColumn.
QList<RowColumn<DistributionRow>> distributionColumns()
{
    using D = const DistributionRow&;
    const auto title = [](DistributionColumn c) { return billing::DistributionColumnTitle(c); };
    return {
        {title(DistributionColumn::LOC), [](D r) { return r.LOC; }},
        {title(DistributionColumn::NUMEP), [](D r) { return r.NUMEP; }},
        // The "any" entry is stored cut to the column's nine characters (" * indife"); it
        // reads whole here.
        {title(DistributionColumn::ROL),
         [](D r) {
             // An empty text is a prefix of every string, so without the minimum of three
             // characters a blank ROL would show as the "any" entry; " * indife" has nine and
             // passes.
             return r.ROL.size() >= 3 && billing::AnyEntry.startsWith(r.ROL) ? billing::AnyEntry : r.ROL;
         }},
        {title(DistributionColumn::TIP), [](D r) { return billing::DistributionTypeText(r.TIP); }},
        {title(DistributionColumn::SERIEC), [](D r) { return r.SERIEC; }},
        {title(DistributionColumn::DATAF),
         [](D r) { return r.DATAF.isValid() ? r.DATAF.toString("dd.MM.yyyy") : QString(); }},
        {title(DistributionColumn::CONSUM), [](D r) { return QString::number(r.CONSUM, 'f', 2); },
         AlignNumber},
        {title(DistributionColumn::PIERDERE), [](D r) { return QString::number(r.PIERDERE, 'f', 2); },
         AlignNumber},
    };
}

} // namespace

TAlegeConsum::TAlegeConsum(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TAlegeConsum");
    setWindowTitle("Stergere Consum");
    resize(860, 460);

    Header = new QLabel("Alegere Consum de sters", this);
    Header->setObjectName("Header");
    QFont f = Header->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    Header->setFont(f);

    m_model = new RowTableModel<DistributionRow>(distributionColumns(), this);
    SMDBGrid1 = MakeReadOnlyGrid(this, "SMDBGrid1", "Alegere Consum de sters", m_model);
    connect(SMDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { SMDBGrid1TitleClick(section); });

    Sterge = new QPushButton("Sterge", this);
    Sterge->setObjectName("Sterge");
    // Push buttons in a QDialog are auto-default in Qt; this is switched off so that Qt does not
    // turn Enter pressed in the grid into a click on Sterge.
    Sterge->setAutoDefault(false);
    connect(Sterge, &QPushButton::clicked, this, [this] { StergeClick(); });
    Renunt = new QPushButton("Renunt", this);
    Renunt->setObjectName("Renunt");
    Renunt->setAutoDefault(false);
    connect(Renunt, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Sterge);
    buttons->addWidget(Renunt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Header);
    layout->addWidget(SMDBGrid1, 1);
    layout->addLayout(buttons);
    installKeyboardConventions(this);
}

const QList<DistributionRow>& TAlegeConsum::rows() const
{
    return m_model->rows();
}

// Gives the id rather than the row, since a row number means nothing once load has replaced or
// reordered the rows. Empty when no row is current.
std::optional<qint64> TAlegeConsum::currentId() const
{
    const QModelIndex i = SMDBGrid1->currentIndex();
    if (!i.isValid() || i.row() >= m_model->rows().size())
        return std::nullopt;
    return m_model->rows().at(i.row()).IDDIS;
}

void TAlegeConsum::load(std::optional<qint64> current, bool lastWhenMissing)
{
    m_model->setRows(billing::ListDistributions(m_db, m_ctx, m_order));
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    int row = current ? m_model->findRow([&](const DistributionRow& r) { return r.IDDIS == *current; }) : -1;
    // With five rows: no id asked for selects row 4; an id that is gone selects row 0 from Prepare
    // and row 4 after a title click, which passes lastWhenMissing.
    if (row < 0)
        row = (lastWhenMissing || !current) ? n - 1 : 0;
    const QModelIndex at = m_model->index(row, 0);
    SMDBGrid1->setCurrentIndex(at);
    SMDBGrid1->selectRow(row);
    SMDBGrid1->scrollTo(at);
}

void TAlegeConsum::Prepare(std::optional<qint64> current)
{
    m_chosen.reset();
    m_order.reset();
    load(current, false);
}

std::optional<qint64> TAlegeConsum::Choose(std::optional<qint64> current)
{
    if (!RunAction([&] { Prepare(current); }))
        return std::nullopt;
    SMDBGrid1->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_chosen;
}

void TAlegeConsum::SMDBGrid1TitleClick(int column)
{
    if (column < 0 || column >= billing::DistributionColumnCount)
        return;
    // The cast relies on distributionColumns listing the columns in enum order, and on the range
    // check above.
    m_order = DistributionColumn(column);
    // currentId is read before load replaces the rows, while the selection still points into the
    // old list.
    RunAction([this] { load(currentId(), true); });
}

void TAlegeConsum::StergeClick()
{
    const std::optional<qint64> id = currentId();
    if (m_model->rowCount() == 0 || !id) {
        ShowProblem(SMDBGrid1, "Nu aveti ce sterge!");
        return;
    }
    if (Mesaj("Stergere Consum", "Doriti sa stergeti consumul selectat din tabel?", MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return;
    // Must be set before accept, because Choose returns m_chosen as soon as exec ends.
    m_chosen = id;
    accept();
}

} // namespace vodra
