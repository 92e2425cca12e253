#include "consumers/Records.h"

#include "common/Helpers.h"
#include "store/Database.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

namespace vodra::consumers {

using store::quoted;

QString Money(double v)
{
    QString s = QString::number(v, 'f', 2);
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

namespace {

QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Series and kinds repeat over hundreds of thousands of rows; one shared copy each.
class Interner
{
public:
    QString operator()(const QVariant& v)
    {
        const QString s = v.toString();
        const auto it = m_seen.constFind(s);
        if (it != m_seen.constEnd())
            return *it;
        m_seen.insert(s);
        return s;
    }

private:
    QSet<QString> m_seen;
};

// Sorts rows by (date, identifier) keeping equal keys in table order.  The keys are sorted
// apart from the rows, which are moved once into place: far cheaper than sorting the rows.
template <typename Row, typename DateOf, typename IdOf>
void sortByDateAndId(QList<Row>& rows, DateOf dateOf, IdOf idOf)
{
    struct Key
    {
        qint64 day;
        qint64 id;
        qsizetype at;
        bool operator<(const Key& o) const
        {
            if (day != o.day)
                return day < o.day;
            if (id != o.id)
                return id < o.id;
            return at < o.at;
        }
    };
    std::vector<Key> keys;
    keys.reserve(size_t(rows.size()));
    bool sorted = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QDate d = dateOf(rows.at(i));
        // A blank date first, as NULL sorts in SQL.
        keys.push_back(
            {d.isValid() ? d.toJulianDay() : std::numeric_limits<qint64>::min(), idOf(rows.at(i)), i});
        if (sorted && i > 0 && keys[size_t(i)] < keys[size_t(i - 1)])
            sorted = false;
    }
    if (sorted)
        return;
    std::sort(keys.begin(), keys.end());
    QList<Row> out;
    out.reserve(rows.size());
    for (const Key& k : keys)
        out.append(std::move(rows[k.at]));
    rows = std::move(out);
}

const QVector<int>& emptyIndex()
{
    static const QVector<int> none;
    return none;
}

template <typename Row> QHash<qint64, QVector<int>> indexById(const QList<Row>& rows)
{
    QHash<qint64, QVector<int>> index;
    for (int i = 0; i < rows.size(); ++i)
        index[rows.at(i).IDOM].append(i);
    return index;
}

} // namespace

QString ReceiptRow::DOCJUS() const
{
    if (TIP == QLatin1String("C"))
        return QStringLiteral("CHITANTA");
    if (TIP == QLatin1String("O"))
        return QStringLiteral("ORDIN DE PLATA");
    if (TIP == QLatin1String("B"))
        return QStringLiteral("CARD BANCAR");
    return QString();
}

// ---- RecordsData ---------------------------------------------------------------------------

void RecordsData::loadConsumers(store::Database& db, const AppContext& ctx)
{
    m_consumers = LoadConsumers(db, ctx);
}

namespace {

// Reads a table record by record.  The lists are read whole, in the table's order, and
// sorted here: it is the same list the query with ORDER BY gives, at a fraction of the cost.
class TableReader
{
public:
    explicit TableReader(const QString& path)
        : m_table(store::DbfTable::open(path, store::OpenMode::Shared, /*readOnly=*/true))
    {
    }
    qint64 count() const { return m_table->recordCount(); }
    bool deleted(qint64 rec) const { return m_table->isDeleted(rec); }
    int field(const char* name) const { return m_table->fieldIndex(QString::fromLatin1(name)); }
    // A missing column reads as null, as a blank value does.
    QVariant value(qint64 rec, int field) const
    {
        return field < 0 ? QVariant() : m_table->value(rec, field);
    }

private:
    std::unique_ptr<store::DbfTable> m_table;
};

// Reads records [first, last) of a table with Decoder (a class made from the reader, with
// Row operator()(qint64 rec)), skipping deleted ones.
template <typename Row, typename Decoder> QList<Row> readRange(const QString& path, qint64 first, qint64 last)
{
    const TableReader t(path);
    const Decoder decode(t);
    last = std::min(last, t.count());
    QList<Row> rows;
    rows.reserve(std::max<qint64>(0, last - first));
    for (qint64 rec = first; rec < last; ++rec) {
        if (!t.deleted(rec))
            rows.append(decode(rec));
    }
    return rows;
}

// The whole table, in its order.  A large table is read in parts on several threads, each
// with its own file handle; the parts are joined in record order, so the result is the one a
// single pass gives.  Records appended meanwhile by another workstation are left for the
// next reading, as a query begun before them would.
template <typename Row, typename Decoder> QList<Row> readTable(const QString& path, qint64* records = nullptr)
{
    const qint64 count = TableReader(path).count();
    if (records)
        *records = count;
    constexpr qint64 partSize = 50000;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int parts = int(std::clamp<qint64>((count + partSize - 1) / partSize, 1, std::min(cores, 4)));
    const qint64 step = (count + parts - 1) / parts;
    std::vector<QList<Row>> pieces(static_cast<size_t>(parts));
    std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
    std::vector<std::thread> workers;
    for (int p = 1; p < parts; ++p) {
        workers.emplace_back([&, p] {
            try {
                pieces[size_t(p)] = readRange<Row, Decoder>(path, p * step, std::min(count, (p + 1) * step));
            } catch (...) {
                failed[size_t(p)] = std::current_exception();
            }
        });
    }
    try {
        pieces[0] = readRange<Row, Decoder>(path, 0, std::min(count, step));
    } catch (...) {
        failed[0] = std::current_exception();
    }
    for (std::thread& w : workers)
        w.join();
    for (const std::exception_ptr& e : failed) {
        if (e)
            std::rethrow_exception(e);
    }
    QList<Row> rows = std::move(pieces[0]);
    for (size_t p = 1; p < pieces.size(); ++p) {
        rows.reserve(rows.size() + pieces[p].size());
        for (Row& r : pieces[p])
            rows.append(std::move(r));
    }
    return rows;
}

class InvoiceDecoder
{
public:
    explicit InvoiceDecoder(const TableReader& t)
        : t(t), fIDOM(t.field("IDOM")), fIDFACT(t.field("IDFACT")), fDATAF(t.field("DATAF")),
          fSERIEF(t.field("SERIEF")), fNRF(t.field("NRF")), fABONAMENT(t.field("ABONAMENT")),
          fIDX1(t.field("IDX1")), fCONSUMA(t.field("CONSUMA")), fPIERDERE(t.field("PIERDERE")),
          fPRETUA(t.field("PRETUA")), fPRETUC(t.field("PRETUC")), fTOTAL(t.field("TOTAL")),
          fNRLUNI(t.field("NRLUNI"))
    {
    }
    InvoiceRow operator()(qint64 rec) const
    {
        InvoiceRow r;
        r.IDOM = t.value(rec, fIDOM).toLongLong();
        r.IDFACT = t.value(rec, fIDFACT).toLongLong();
        r.DATAF = t.value(rec, fDATAF).toDate();
        r.SERIEF = intern(t.value(rec, fSERIEF));
        r.NRF = t.value(rec, fNRF).toLongLong();
        r.ABONAMENT = t.value(rec, fABONAMENT).toDouble();
        r.IDX1 = t.value(rec, fIDX1).toLongLong();
        r.CONSUMA = t.value(rec, fCONSUMA).toDouble();
        r.PIERDERE = t.value(rec, fPIERDERE).toDouble();
        r.PRETUA = t.value(rec, fPRETUA).toDouble();
        r.PRETUC = t.value(rec, fPRETUC).toDouble();
        r.TOTAL = t.value(rec, fTOTAL).toDouble();
        r.NRLUNI = t.value(rec, fNRLUNI).toDouble();
        return r;
    }

private:
    const TableReader& t;
    const int fIDOM, fIDFACT, fDATAF, fSERIEF, fNRF, fABONAMENT, fIDX1, fCONSUMA, fPIERDERE, fPRETUA, fPRETUC,
        fTOTAL, fNRLUNI;
    mutable Interner intern;
};

class ReceiptDecoder
{
public:
    explicit ReceiptDecoder(const TableReader& t)
        : t(t), fIDOM(t.field("IDOM")), fIDCHIT(t.field("IDCHIT")), fTIP(t.field("TIP")),
          fNRC(t.field("NRC")), fSERIEC(t.field("SERIEC")), fDATAC(t.field("DATAC")),
          fPLATITOR(t.field("PLATITOR")), fPENAL(t.field("PENAL")), fSUMA(t.field("SUMA")),
          fRESTANTA(t.field("RESTANTA"))
    {
    }
    ReceiptRow operator()(qint64 rec) const
    {
        ReceiptRow r;
        r.IDOM = t.value(rec, fIDOM).toLongLong();
        r.IDCHIT = t.value(rec, fIDCHIT).toLongLong();
        r.TIP = intern(t.value(rec, fTIP));
        r.NRC = t.value(rec, fNRC).toLongLong();
        r.SERIEC = intern(t.value(rec, fSERIEC));
        r.DATAC = t.value(rec, fDATAC).toDate();
        r.PLATITOR = intern(t.value(rec, fPLATITOR));
        r.PENAL = t.value(rec, fPENAL).toDouble();
        r.SUMA = t.value(rec, fSUMA).toDouble();
        r.RESTANTA = t.value(rec, fRESTANTA).toDouble();
        return r;
    }

private:
    const TableReader& t;
    const int fIDOM, fIDCHIT, fTIP, fNRC, fSERIEC, fDATAC, fPLATITOR, fPENAL, fSUMA, fRESTANTA;
    mutable Interner intern;
};

} // namespace

void RecordsData::loadAll(store::Database& db, const AppContext& ctx)
{
    loadInvoices(db, ctx);
    loadReceipts(db, ctx);
    loadConsumers(db, ctx);
}

void RecordsData::loadInvoices(store::Database& db, const AppContext& ctx)
{
    Q_UNUSED(db);
    QList<InvoiceRow> rows = readTable<InvoiceRow, InvoiceDecoder>(ctx.facturiPath());
    // Invoices are appended distribution by distribution: usually in this order already.
    sortByDateAndId(
        rows, [](const InvoiceRow& r) { return r.DATAF; }, [](const InvoiceRow& r) { return r.IDFACT; });
    setInvoices(std::move(rows));
}

void RecordsData::loadReceipts(store::Database& db, const AppContext& ctx)
{
    Q_UNUSED(db);
    qint64 records = 0;
    QList<ReceiptRow> rows = readTable<ReceiptRow, ReceiptDecoder>(ctx.chitantePath(), &records);
    sortByDateAndId(
        rows, [](const ReceiptRow& r) { return r.DATAC; }, [](const ReceiptRow& r) { return r.IDCHIT; });
    setReceipts(std::move(rows));
    m_receiptRecords = records;
}

void RecordsData::loadNewReceipts(store::Database& db, const AppContext& ctx)
{
    const QString path = ctx.chitantePath();
    const qint64 count = TableReader(path).count();
    // A table that shrank was packed or replaced meanwhile, and rows given by setReceipts
    // have no place in the table: read it whole.
    if (count < m_receiptRecords || (m_receiptRecords == 0 && !m_receipts.isEmpty())) {
        loadReceipts(db, ctx);
        return;
    }
    const QList<ReceiptRow> added = readRange<ReceiptRow, ReceiptDecoder>(path, m_receiptRecords, count);
    m_receiptRecords = count;
    if (added.isEmpty())
        return;
    const auto before = [](const ReceiptRow& a, const ReceiptRow& b) {
        const qint64 da = a.DATAC.isValid() ? a.DATAC.toJulianDay() : std::numeric_limits<qint64>::min();
        const qint64 dbd = b.DATAC.isValid() ? b.DATAC.toJulianDay() : std::numeric_limits<qint64>::min();
        return da != dbd ? da < dbd : a.IDCHIT < b.IDCHIT;
    };
    for (const ReceiptRow& r : added)
        m_receipts.insert(std::upper_bound(m_receipts.begin(), m_receipts.end(), r, before), r);
    m_receiptIndex = indexById(m_receipts);
}

void RecordsData::setInvoices(QList<InvoiceRow> rows)
{
    m_invoices = std::move(rows);
    m_invoiceIndex = indexById(m_invoices);
}

void RecordsData::setReceipts(QList<ReceiptRow> rows)
{
    m_receipts = std::move(rows);
    m_receiptIndex = indexById(m_receipts);
}

void RecordsData::clear()
{
    m_consumers.clear();
    m_invoices.clear();
    m_receipts.clear();
    m_receiptRecords = 0;
    m_invoiceIndex.clear();
    m_receiptIndex.clear();
}

const QVector<int>& RecordsData::invoicesOf(qint64 IDOM) const
{
    const auto it = m_invoiceIndex.constFind(IDOM);
    return it == m_invoiceIndex.constEnd() ? emptyIndex() : *it;
}

const QVector<int>& RecordsData::receiptsOf(qint64 IDOM) const
{
    const auto it = m_receiptIndex.constFind(IDOM);
    return it == m_receiptIndex.constEnd() ? emptyIndex() : *it;
}

collections::BalanceFigures RecordsData::balanceOf(const ConsumerRow* consumer,
                                                   const collections::PenaltySettings& s,
                                                   const QDate& reference, const QDate& today) const
{
    if (!consumer)
        return collections::ComputeBalance(s, {}, 0, {}, 0, reference, today);
    QList<collections::LedgerInvoice> invoices;
    const QVector<int>& inv = invoicesOf(consumer->IDOM);
    invoices.reserve(inv.size());
    for (const int i : inv)
        invoices.append({m_invoices.at(i).DATAF, m_invoices.at(i).TOTAL});
    qint64 collected = 0;
    for (const int i : receiptsOf(consumer->IDOM))
        collected +=
            collections::toBani(m_receipts.at(i).SUMA) + collections::toBani(m_receipts.at(i).RESTANTA);
    return collections::ComputeBalance(
        s, collections::PenaltyStop::from(consumer->CSTOP, consumer->CDATASTOP), consumer->REST, invoices,
        collections::fromBani(collected), reference, today);
}

// ---- ConsumerTableModel --------------------------------------------------------------------

ConsumerTableModel::ConsumerTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QString ConsumerTableModel::columnTitle(int column)
{
    switch (column) {
    case ColNUMEP:
        return QStringLiteral("Nume si prenume");
    case ColTIPPF:
        return QStringLiteral("TIP PF");
    case ColLOC:
        return QStringLiteral("Localitatea");
    case ColJUD:
        return QStringLiteral("Judet");
    case ColADRESA:
        return QStringLiteral("Strada");
    case ColNRPERS:
        return QStringLiteral("Numar persoane");
    case ColCSTOP:
        return QStringLiteral("Oprit");
    case ColCONNR:
        return QStringLiteral("Numar");
    case ColCONDATAS:
        return QStringLiteral("Din data");
    case ColCDATASTOPS:
        return QStringLiteral("Data expirarii");
    case ColROL:
        return QStringLiteral("ROL");
    case ColCNP:
        return QStringLiteral("CNP");
    case ColCISERIA:
        return QStringLiteral("Seria");
    case ColCINR:
        return QStringLiteral("Numarul");
    default:
        return QString();
    }
}

QString ConsumerTableModel::columnGroup(int column)
{
    switch (column) {
    case ColLOC:
    case ColJUD:
    case ColADRESA:
        return QStringLiteral("Adresa");
    case ColCSTOP:
    case ColCONNR:
    case ColCONDATAS:
    case ColCDATASTOPS:
        return QStringLiteral("Contract");
    case ColCISERIA:
    case ColCINR:
        return QStringLiteral("C.I.");
    default:
        return QString();
    }
}

bool ConsumerTableModel::isSortable(int column)
{
    return column >= 0 && column < ColumnCount && column != ColCONDATAS && column != ColCDATASTOPS;
}

void ConsumerTableModel::setSource(const QList<ConsumerRow>* rows)
{
    beginResetModel();
    m_rows = rows;
    rebuildOrder();
    applyFilter();
    endResetModel();
}

void ConsumerTableModel::reset(const QList<ConsumerRow>* rows)
{
    beginResetModel();
    m_rows = rows;
    m_filter.clear();
    m_sortColumn = ColNUMEP;
    rebuildOrder();
    applyFilter();
    endResetModel();
}

void ConsumerTableModel::setFilter(const QString& prefix)
{
    beginResetModel();
    m_filter = prefix;
    applyFilter();
    endResetModel();
}

bool ConsumerTableModel::sortByColumn(int column)
{
    if (!isSortable(column) || m_visible.isEmpty())
        return false;
    beginResetModel();
    m_sortColumn = column;
    rebuildOrder();
    applyFilter();
    endResetModel();
    return true;
}

void ConsumerTableModel::rebuildOrder()
{
    m_order.clear();
    if (!m_rows)
        return;
    m_order.resize(m_rows->size());
    for (int i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    if (m_sortColumn == ColNUMEP)
        return; // the order the list was read in
    const QList<ConsumerRow>& rows = *m_rows;
    const int col = m_sortColumn;
    const auto text = [col](const ConsumerRow& r) -> const QString& {
        switch (col) {
        case ColTIPPF:
            return r.TIPPF;
        case ColLOC:
            return r.LOC;
        case ColJUD:
            return r.JUD;
        case ColADRESA:
            return r.ADRESA;
        case ColCSTOP:
            return r.CSTOP;
        case ColCONNR:
            return r.CONNR;
        case ColCNP:
            return r.CNP;
        case ColCISERIA:
            return r.CISERIA;
        case ColCINR:
            return r.CINR;
        default:
            return r.NUMEP;
        }
    };
    // Stable, so equal keys keep the order by name.
    if (col == ColROL || col == ColNRPERS) {
        std::stable_sort(m_order.begin(), m_order.end(), [&rows, col](int a, int b) {
            return col == ColROL ? rows.at(a).ROLN < rows.at(b).ROLN : rows.at(a).NRPERS < rows.at(b).NRPERS;
        });
    } else {
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&rows, &text](int a, int b) { return text(rows.at(a)) < text(rows.at(b)); });
    }
}

void ConsumerTableModel::applyFilter()
{
    m_visible.clear();
    if (!m_rows)
        return;
    if (m_filter.isEmpty()) {
        m_visible = m_order;
        return;
    }
    m_visible.reserve(m_order.size());
    for (const int i : std::as_const(m_order)) {
        if (m_rows->at(i).NUMEP.startsWith(m_filter, Qt::CaseInsensitive))
            m_visible.append(i);
    }
}

const ConsumerRow* ConsumerTableModel::consumerAt(int row) const
{
    if (!m_rows || row < 0 || row >= m_visible.size())
        return nullptr;
    return &m_rows->at(m_visible.at(row));
}

int ConsumerTableModel::rowOf(qint64 IDOM) const
{
    if (!m_rows)
        return -1;
    for (int r = 0; r < m_visible.size(); ++r) {
        if (m_rows->at(m_visible.at(r)).IDOM == IDOM)
            return r;
    }
    return -1;
}

int ConsumerTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

int ConsumerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConsumerTableModel::data(const QModelIndex& index, int role) const
{
    const ConsumerRow* r = consumerAt(index.row());
    if (!r)
        return {};
    if (role == Qt::TextAlignmentRole && index.column() == ColNRPERS)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColNUMEP:
        return r->NUMEP;
    case ColTIPPF:
        return r->TIPPF;
    case ColLOC:
        return r->LOC;
    case ColJUD:
        return r->JUD;
    case ColADRESA:
        return r->ADRESA;
    case ColNRPERS:
        return QString::number(r->NRPERS);
    case ColCSTOP:
        return r->CSTOP;
    case ColCONNR:
        return r->CONNR;
    case ColCONDATAS:
        return r->CONDATAS();
    case ColCDATASTOPS:
        return r->CDATASTOPS();
    case ColROL:
        return r->ROL;
    case ColCNP:
        return r->CNP;
    case ColCISERIA:
        return r->CISERIA;
    case ColCINR:
        return r->CINR;
    default:
        return {};
    }
}

QVariant ConsumerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columnTitle(section);
    if (role == GroupRole)
        return columnGroup(section);
    return {};
}

// ---- InvoiceTableModel ---------------------------------------------------------------------

InvoiceTableModel::InvoiceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void InvoiceTableModel::setRows(const QList<InvoiceRow>* all, const QVector<int>& shown)
{
    beginResetModel();
    m_all = all;
    m_shown = all ? shown : QVector<int>();
    endResetModel();
}

const InvoiceRow* InvoiceTableModel::invoiceAt(int row) const
{
    if (!m_all || row < 0 || row >= m_shown.size())
        return nullptr;
    return &m_all->at(m_shown.at(row));
}

int InvoiceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int InvoiceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant InvoiceTableModel::data(const QModelIndex& index, int role) const
{
    const InvoiceRow* r = invoiceAt(index.row());
    if (!r)
        return {};
    if (role == Qt::TextAlignmentRole && index.column() >= ColNRF)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColDATAF:
        return dateText(r->DATAF);
    case ColSERIEF:
        return r->SERIEF;
    case ColNRF:
        return QString::number(r->NRF);
    case ColABONAMENT:
        return TrimmedFixed(r->ABONAMENT, 4);
    case ColIDX1:
        return QString::number(r->IDX1);
    case ColCONSUMA:
        return TrimmedFixed(r->CONSUMA, 4);
    case ColPIERDERE:
        return TrimmedFixed(r->PIERDERE, 4);
    case ColPRETUA:
        return Money(r->PRETUA);
    case ColPRETUC:
        return Money(r->PRETUC);
    case ColTOTAL:
        return Money(r->TOTAL);
    case ColNRLUNI:
        return TrimmedFixed(r->NRLUNI, 4);
    default:
        return {};
    }
}

QVariant InvoiceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == GroupRole)
        return QString();
    if (role != Qt::DisplayRole)
        return {};
    static const char* const titles[ColumnCount] = {"Data",
                                                    "Seria",
                                                    "Nr.",
                                                    "Abonament (lei)",
                                                    "Index curent",
                                                    "Consum (mc)",
                                                    "Pierderi (mc)",
                                                    "Pret unitar apa (lei/mc)",
                                                    "Pret unitar canal (mc)",
                                                    "Total de plata (lei)",
                                                    "Nr. luni"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QString();
}

// ---- ReceiptTableModel ---------------------------------------------------------------------

ReceiptTableModel::ReceiptTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReceiptTableModel::setRows(const QList<ReceiptRow>* all, const QVector<int>& shown)
{
    beginResetModel();
    m_all = all;
    m_shown = all ? shown : QVector<int>();
    endResetModel();
}

const ReceiptRow* ReceiptTableModel::receiptAt(int row) const
{
    if (!m_all || row < 0 || row >= m_shown.size())
        return nullptr;
    return &m_all->at(m_shown.at(row));
}

int ReceiptTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ReceiptTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReceiptTableModel::data(const QModelIndex& index, int role) const
{
    const ReceiptRow* r = receiptAt(index.row());
    if (!r)
        return {};
    if (role == Qt::TextAlignmentRole && index.column() >= ColRESTANTA)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColDOCJUS:
        return r->DOCJUS();
    case ColDATAC:
        return dateText(r->DATAC);
    case ColSERIEC:
        return r->SERIEC;
    case ColNRC:
        return QString::number(r->NRC);
    case ColPLATITOR:
        return r->PLATITOR;
    case ColRESTANTA:
        return Money(r->RESTANTA);
    case ColSUMA:
        return Money(r->SUMA);
    case ColPENAL:
        return Money(r->PENAL);
    case ColTOTAL:
        return Money(r->TOTAL());
    default:
        return {};
    }
}

QVariant ReceiptTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == GroupRole)
        return section >= ColRESTANTA && section <= ColPENAL ? QStringLiteral("Reprezentand") : QString();
    if (role != Qt::DisplayRole)
        return {};
    static const char* const titles[ColumnCount] = {"Document justificativ",
                                                    "Data",
                                                    "Seria",
                                                    "Nr.",
                                                    "Platitor",
                                                    "Restanta",
                                                    "Curent",
                                                    "Penalitati",
                                                    "TOTAL"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QString();
}

} // namespace vodra::consumers
