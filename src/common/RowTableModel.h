#pragma once

// The one table model of the program's read-only grids, driven by a table of columns:
//
//   static const QList<RowColumn<ConsumerRow>> columns = {
//       {"Nume si prenume", [](const ConsumerRow& c) { return c.NUMEP; }},
//       {"Cota", [](const ConsumerRow& c) { return QString::number(c.COTA, 'f', 2); }, AlignNumber},
//   };
//   auto* model = new RowTableModel<ConsumerRow>(columns, this);
//   model->setRows(ListConsumers(db, ctx, filter));
//
// The model either holds its rows (setRows) or shows rows kept elsewhere, in an order of
// its own (showRows); a model with a filter or a sort of its own derives from it and calls
// showRows.  Cells are never editable.  Show it with MakeReadOnlyGrid (common/ui/ReadOnlyGrid.h).

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <utility>

namespace vodra {

// Header role that gives the name of the column group a column belongs to ("" for none);
// GroupHeaderView draws the groups.
constexpr int GroupRole = Qt::UserRole + 1;

inline constexpr Qt::Alignment AlignText = Qt::AlignLeft | Qt::AlignVCenter;
inline constexpr Qt::Alignment AlignNumber = Qt::AlignRight | Qt::AlignVCenter;

template <typename Row> struct RowColumn
{
    QString title;
    std::function<QString(const Row&)> text;
    Qt::Alignment alignment = AlignText;
    QString group = {}; // see GroupRole
};

template <typename Row> class RowTableModel : public QAbstractTableModel
{
public:
    using Column = RowColumn<Row>;

    explicit RowTableModel(QList<Column> columns, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_columns(std::move(columns))
    {
    }

    // Holds rows and shows all of them in their order.
    void setRows(QList<Row> rows)
    {
        beginResetModel();
        m_owned = std::move(rows);
        m_source = &m_owned;
        m_all = true;
        m_shown.clear();
        endResetModel();
    }
    // Shows the rows of *source at the indexes of shown, in that order.  source is kept by
    // pointer (call again after it changes); null shows nothing.
    void showRows(const QList<Row>* source, QVector<int> shown)
    {
        beginResetModel();
        m_owned.clear();
        m_source = source;
        m_all = false;
        m_shown = source ? std::move(shown) : QVector<int>();
        endResetModel();
    }
    void clear() { setRows({}); }
    // The rows held (setRows); empty for a model that shows rows kept elsewhere.
    const QList<Row>& rows() const { return m_owned; }

    // The row shown at a grid row; null outside the rows shown.
    const Row* rowAt(int row) const
    {
        if (!m_source || row < 0 || row >= rowCount())
            return nullptr;
        return &m_source->at(m_all ? row : m_shown.at(row));
    }
    // The first grid row whose row satisfies test, -1 when none.
    template <typename Test> int findRow(Test test) const
    {
        const int n = rowCount();
        for (int r = 0; r < n; ++r) {
            if (test(*rowAt(r)))
                return r;
        }
        return -1;
    }
    const QList<Column>& columns() const { return m_columns; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || !m_source)
            return 0;
        return int(m_all ? m_source->size() : m_shown.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        const Row* r = index.isValid() ? rowAt(index.row()) : nullptr;
        if (!r || index.column() >= m_columns.size())
            return {};
        const Column& c = m_columns.at(index.column());
        if (role == Qt::TextAlignmentRole)
            return int(c.alignment);
        if (role == Qt::DisplayRole)
            return c.text(*r);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal)
            return QAbstractTableModel::headerData(section, orientation, role);
        if (section < 0 || section >= m_columns.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_columns.at(section).title;
        if (role == GroupRole)
            return m_columns.at(section).group;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    QList<Column> m_columns;
    QList<Row> m_owned;
    const QList<Row>* m_source = nullptr;
    QVector<int> m_shown;
    bool m_all = false;
};

} // namespace vodra
