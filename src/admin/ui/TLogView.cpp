#include "admin/ui/TLogView.h"

#include "admin/ChangeHistory.h"
#include "common/ui/Keyboard.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

class LogModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const store::Query& q)
    {
        beginResetModel();
        m_rows = q.rows();
        endResetModel();
    }
    void clear()
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 4;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size())
            return QVariant();
        const QVariant v = m_rows.at(index.row()).value(index.column());
        if (index.column() == 0) {
            const QDate d = v.toDate();
            return d.isValid() ? d.toString("dd.MM.yyyy") : QString();
        }
        return v.isNull() ? QString() : v.toString();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const titles[] = {"Data", "Ora", "Actiunea", "Operator"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString(titles[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    QVector<QVariantList> m_rows;
};

TLogView::TLogView(store::Database& db, const AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_db(db), m_ctx(ctx)
{
    setObjectName("TLogView");
    setWindowTitle("Istoric modificari date");
    resize(820, 520);

    Header = new QLabel("Ultimele actiuni facute in program", this);
    Header->setObjectName("Header");
    QFont f = Header->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    Header->setFont(f);

    m_model = new LogModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setAccessibleName("Ultimele actiuni facute in program");
    DBGrid1->setModel(m_model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 90);
    DBGrid1->setColumnWidth(1, 80);
    DBGrid1->setColumnWidth(2, 460);

    BInchide = new QPushButton("&Inchide", this);
    BInchide->setObjectName("BInchide");
    BInchide->setAutoDefault(false);
    connect(BInchide, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BInchide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Header);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    installKeyboardConventions(this);
}

void TLogView::OpenQuery()
{
    m_model->setRows(admin::ChangeLogRows(m_db, m_ctx));
    const int last = m_model->rowCount() - 1;
    if (last >= 0) {
        const QModelIndex newest = m_model->index(last, 0);
        DBGrid1->setCurrentIndex(newest);
        DBGrid1->selectRow(last);
        DBGrid1->scrollTo(newest, QAbstractItemView::PositionAtBottom);
    }
}

void TLogView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only now has the grid its real height, so the newest row is brought into view again.
    if (DBGrid1->currentIndex().isValid())
        DBGrid1->scrollTo(DBGrid1->currentIndex(), QAbstractItemView::PositionAtBottom);
}

void TLogView::CloseQuery()
{
    m_model->clear();
}

void TLogView::Open()
{
    OpenQuery();
    DBGrid1->setFocus();
    exec();
    CloseQuery();
}

} // namespace vodra
