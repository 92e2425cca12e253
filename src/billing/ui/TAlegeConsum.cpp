#include "billing/ui/TAlegeConsum.h"

#include "app/AppState.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

using billing::DistributionColumn;
using billing::DistributionRow;

class DistributionListModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QList<DistributionRow> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    const QList<DistributionRow>& rows() const { return m_rows; }
    int rowOf(qint64 iddis) const
    {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).IDDIS == iddis)
                return i;
        return -1;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : billing::DistributionColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return QVariant();
        const auto column = DistributionColumn(index.column());
        const bool numeric = column == DistributionColumn::CONSUM || column == DistributionColumn::PIERDERE;
        if (role == Qt::TextAlignmentRole)
            return numeric ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return QVariant();
        const DistributionRow& r = m_rows.at(index.row());
        switch (column) {
        case DistributionColumn::LOC:
            return r.LOC;
        case DistributionColumn::NUMEP:
            return r.NUMEP;
        case DistributionColumn::ROL:
            return r.ROL;
        case DistributionColumn::TIP:
            return billing::DistributionTypeText(r.TIP);
        case DistributionColumn::SERIEC:
            return r.SERIEC;
        case DistributionColumn::DATAF:
            return r.DATAF.isValid() ? r.DATAF.toString("dd.MM.yyyy") : QString();
        case DistributionColumn::CONSUM:
            return QString::number(r.CONSUM, 'f', 2);
        case DistributionColumn::PIERDERE:
            return QString::number(r.PIERDERE, 'f', 2);
        }
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < billing::DistributionColumnCount)
            return billing::DistributionColumnTitle(DistributionColumn(section));
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    QList<DistributionRow> m_rows;
};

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

    m_model = new DistributionListModel(this);
    SMDBGrid1 = new QTableView(this);
    SMDBGrid1->setObjectName("SMDBGrid1");
    SMDBGrid1->setAccessibleName("Alegere Consum de sters");
    SMDBGrid1->setModel(m_model);
    SMDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SMDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    SMDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SMDBGrid1->verticalHeader()->setVisible(false);
    SMDBGrid1->horizontalHeader()->setSectionsClickable(true);
    SMDBGrid1->horizontalHeader()->setStretchLastSection(true);
    connect(SMDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { SMDBGrid1TitleClick(section); });

    Sterge = new QPushButton("Sterge", this);
    Sterge->setObjectName("Sterge");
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
    int row = current ? m_model->rowOf(*current) : -1;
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
    try {
        Prepare(current);
    } catch (const store::StoreError& e) {
        ShowAppError(e.message());
        return std::nullopt;
    }
    SMDBGrid1->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_chosen;
}

void TAlegeConsum::SMDBGrid1TitleClick(int column)
{
    if (column < 0 || column >= billing::DistributionColumnCount)
        return;
    m_order = DistributionColumn(column);
    try {
        load(currentId(), true);
    } catch (const store::StoreError& e) {
        ShowAppError(e.message());
    }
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
    m_chosen = id;
    accept();
}

} // namespace vodra
