/*
 * Reads invoices and receipts straight from their table files, holds them in memory beside the
 * consumers, and serves balances and grids from there. readTable decodes records through a decoder
 * class and returns them by date and identifier, using several threads for a large table.
 * indexById then maps each IDOM to row positions, which invoicesOf, receiptsOf and balanceOf use,
 * so a list and its index must change together. loadNewReceipts continues from the record count
 * kept by the last reading. ConsumerTableModel works on positions too: rebuildOrder sorts them and
 * applyFilter picks those to show.
 */
#include "consumers/Records.h"

#include "common/Helpers.h"
#include "store/Database.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <QHash>

#include <string>
#include <string_view>
#include <unordered_map>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

namespace vodra::consumers {

// A small negative amount such as -0.004 rounds to "-0.00", which is shown as "0.00"; -0.01 keeps
// its sign.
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

// Series, kinds and payers repeat over hundreds of thousands of rows: each is decoded once,
// by its bytes in the file, and shared.  Looked up by the bytes in place, with no copy.
class Interner
{
public:
    // Returns the decoded text for a field's raw bytes, decoding on first sight. One map may serve
    // several columns, which holds as long as they turn equal bytes into equal text. A negative
    // field means a missing column and must be caught here, because raw does not check for it.
    template <typename Reader> QString operator()(const Reader& t, qint64 rec, int field)
    {
        if (field < 0)
            return QString();
        const QByteArrayView raw = t.raw(rec, field);
        const std::string_view bytes(raw.data(), size_t(raw.size()));
        // Neighbouring rows often repeat a value, so the last hit is compared first and the hash
        // is skipped.
        if (m_last && bytes == m_last->first)
            return m_last->second;
        auto it = m_seen.find(bytes);
        // The key is copied into a string of its own, since the view points into the reader's
        // data.
        if (it == m_seen.end())
            it = m_seen.emplace(std::string(bytes), t.value(rec, field).toString()).first;
        // Keeping the address is sound because an unordered_map does not move its elements when it
        // grows.
        m_last = &*it;
        return it->second;
    }

private:
    // The is_transparent mark, together with std::equal_to<>, lets find take a string_view without
    // building a std::string for the lookup.
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_seen;
    const std::pair<const std::string, QString>* m_last = nullptr;
};

// Where a row goes in the lists' order: by (date, identifier), equal keys in table order
// (part of the reading, then place in the part).  A blank date first, as NULL sorts in SQL.
struct SortKey
{
    qint64 day;
    qint64 id;
    int part;
    int at;
    // Compares date and identifier alone, so two rows with equal keys are not before each other
    // whichever way they are asked.
    bool before(const SortKey& o) const
    {
        if (day != o.day)
            return day < o.day;
        return id < o.id;
    }
    // Adds part and place as tie-breakers. No two rows then compare equal, which is why the plain
    // std::sort in readTable gives the result of a stable one.
    bool operator<(const SortKey& o) const
    {
        if (day != o.day || id != o.id)
            return before(o);
        return part != o.part ? part < o.part : at < o.at;
    }
};

// A blank date gets the smallest possible value, which puts it ahead of real dates.
qint64 dayKey(const QDate& d)
{
    return d.isValid() ? d.toJulianDay() : std::numeric_limits<qint64>::min();
}

// A shared empty list, so that invoicesOf and receiptsOf can return a reference for a consumer
// without rows.
const QVector<int>& emptyIndex()
{
    static const QVector<int> none;
    return none;
}

// Positions are appended while walking the list forward, so a consumer's rows keep the list's
// order. An insertion or a new order in the list makes the index stale, and it has to be built
// again.
template <typename Row> QHash<qint64, QVector<int>> indexById(const QList<Row>& rows)
{
    QHash<qint64, QVector<int>> index;
    for (int i = 0; i < rows.size(); ++i)
        index[rows.at(i).IDOM].append(i);
    return index;
}

} // namespace

// Another TIP gives an empty text, which the grid shows as a blank cell.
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
    // Opened shared and read-only, so several threads can each hold a reader on the same file.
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
    qint64 integer(qint64 rec, int field) const { return field < 0 ? 0 : m_table->intValue(rec, field); }
    double real(qint64 rec, int field) const { return field < 0 ? 0 : m_table->realValue(rec, field); }
    QDate date(qint64 rec, int field) const { return field < 0 ? QDate() : m_table->dateValue(rec, field); }
    QByteArrayView raw(qint64 rec, int field) const { return m_table->rawValue(rec, field); }

private:
    std::unique_ptr<store::DbfTable> m_table;
};

// Reads records [first, last) of a table with Decoder (a class made from the reader, with
// Row operator()(qint64 rec)), skipping deleted ones.
template <typename Row, typename Decoder> QList<Row> readRange(const QString& path, qint64 first, qint64 last)
{
    // The decoder keeps a reference to the reader, so the reader has to be declared first and live
    // longer.
    const TableReader t(path);
    const Decoder decode(t);
    // The table may have become shorter since the caller counted it; the range is cut to what is
    // there now, and an empty range gives an empty list.
    last = std::min(last, t.count());
    QList<Row> rows;
    rows.reserve(std::max<qint64>(0, last - first));
    for (qint64 rec = first; rec < last; ++rec) {
        if (!t.deleted(rec))
            rows.append(decode(rec));
    }
    return rows;
}

// The whole table, in the lists' order (see SortKey; Decoder::date and Decoder::id give a
// row's key).  A large table is read in parts on several threads, each with its own file
// handle, and each part is sorted on its thread; the parts are then merged, so the result is
// the one a single pass and a stable sort give.  Records appended meanwhile by another
// workstation are left for the next reading, as a query begun before them would.
template <typename Row, typename Decoder> QList<Row> readTable(const QString& path, qint64* records = nullptr)
{
    // The count is taken once, before the parts are laid out, and fixes the end of the reading. It
    // includes deleted records, as loadNewReceipts needs a record number and not a number of rows.
    const qint64 count = TableReader(path).count();
    if (records)
        *records = count;
    constexpr qint64 partSize = 50000;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // One part for each started 50000 records, limited by the cores and by 4. With 120000 records
    // and four cores this gives 3 parts of 40000; with two cores, 2 parts of 60000. An empty table
    // still gets one part, which reads nothing.
    const int parts = int(std::clamp<qint64>((count + partSize - 1) / partSize, 1, std::min(cores, 4)));
    const qint64 step = (count + parts - 1) / parts;
    struct Part
    {
        QList<Row> rows;
        std::vector<SortKey> keys; // in the lists' order
        bool inOrder = true;       // the rows already are
        // An exception that left a thread's function would end the program, so it is stored here
        // and raised again on the calling thread.
        std::exception_ptr failed;
    };
    // Sized before the threads start and not resized after; a thread writes to its own element, so
    // no lock is needed.
    std::vector<Part> pieces(static_cast<size_t>(parts));
    const auto read = [&](int p) {
        Part& part = pieces[size_t(p)];
        try {
            part.rows = readRange<Row, Decoder>(path, p * step, std::min(count, (p + 1) * step));
            part.keys.reserve(size_t(part.rows.size()));
            for (int i = 0; i < int(part.rows.size()); ++i) {
                part.keys.push_back(
                    {dayKey(Decoder::date(part.rows.at(i))), Decoder::id(part.rows.at(i)), p, i});
                // Checks the order while the keys are built, which spares the sort for a part that
                // is already in order.
                if (part.inOrder && i > 0 && part.keys[size_t(i)] < part.keys[size_t(i - 1)])
                    part.inOrder = false;
            }
            // The keys are sorted and the rows stay where they are; a key's at still tells where
            // its row lies.
            if (!part.inOrder)
                std::sort(part.keys.begin(), part.keys.end());
        } catch (...) {
            part.failed = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (int p = 1; p < parts; ++p)
        workers.emplace_back(read, p);
    // The calling thread reads part 0 itself, so a small table starts no thread.
    read(0);
    // Joined before the failures are looked at, because destroying a thread that is still joinable
    // ends the program.
    for (std::thread& w : workers)
        w.join();
    qsizetype total = 0;
    bool inOrder = true;
    for (size_t p = 0; p < pieces.size(); ++p) {
        if (pieces[p].failed)
            std::rethrow_exception(pieces[p].failed);
        total += pieces[p].rows.size();
        inOrder = inOrder && pieces[p].inOrder;
        // Invoices are appended distribution by distribution: usually in order already.
        if (inOrder && p > 0 && !pieces[p].keys.empty() && !pieces[p - 1].keys.empty())
            inOrder = !pieces[p].keys.front().before(pieces[p - 1].keys.back());
    }
    QList<Row> rows;
    if (inOrder) {
        // With no merge needed, the first part's list is taken over and the rows of the others are
        // moved in behind it.
        rows = std::move(pieces[0].rows);
        rows.reserve(total);
        for (size_t p = 1; p < pieces.size(); ++p) {
            for (Row& r : pieces[p].rows)
                rows.append(std::move(r));
        }
        return rows;
    }
    // Merges the sorted parts (a few of them: the smallest head each time), moving each row
    // once into place.
    rows.reserve(total);
    // next holds how far each part has been used. A best equal to pieces.size() means that no part
    // is chosen yet in this round.
    std::vector<size_t> next(pieces.size(), 0);
    for (qsizetype n = 0; n < total; ++n) {
        size_t best = pieces.size();
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (next[p] < pieces[p].keys.size() &&
                (best == pieces.size() || pieces[p].keys[next[p]] < pieces[best].keys[next[best]]))
                best = p;
        }
        // The chosen key's at finds the row in its part, and the same step moves that part on.
        // With days 1 and 5 in one part and 3 in another, the picks are 1, 3, 5.
        rows.append(std::move(pieces[best].rows[pieces[best].keys[next[best]++].at]));
    }
    return rows;
}

// Turns one record into an InvoiceRow. The column numbers are looked up by name once, in the
// constructor, so decoding a record needs no name search. A column the table lacks keeps a
// negative number and yields zero, a blank date or an empty text.
class InvoiceDecoder
{
public:
    explicit InvoiceDecoder(const TableReader& table)
        : t(table), fIDOM(table.field("IDOM")), fIDFACT(table.field("IDFACT")), fDATAF(table.field("DATAF")),
          fSERIEF(table.field("SERIEF")), fNRF(table.field("NRF")), fABONAMENT(table.field("ABONAMENT")),
          fIDX1(table.field("IDX1")), fCONSUMA(table.field("CONSUMA")), fPIERDERE(table.field("PIERDERE")),
          fPRETUA(table.field("PRETUA")), fPRETUC(table.field("PRETUC")), fTOTAL(table.field("TOTAL")),
          fNRLUNI(table.field("NRLUNI"))
    {
    }
    InvoiceRow operator()(qint64 rec) const
    {
        InvoiceRow r;
        r.IDOM = t.integer(rec, fIDOM);
        r.IDFACT = t.integer(rec, fIDFACT);
        r.DATAF = t.date(rec, fDATAF);
        r.SERIEF = intern(t, rec, fSERIEF);
        r.NRF = t.integer(rec, fNRF);
        r.ABONAMENT = t.real(rec, fABONAMENT);
        r.IDX1 = t.integer(rec, fIDX1);
        r.CONSUMA = t.real(rec, fCONSUMA);
        r.PIERDERE = t.real(rec, fPIERDERE);
        r.PRETUA = t.real(rec, fPRETUA);
        r.PRETUC = t.real(rec, fPRETUC);
        r.TOTAL = t.real(rec, fTOTAL);
        r.NRLUNI = t.real(rec, fNRLUNI);
        return r;
    }
    // These two give readTable the sort key of a row, and the date returned by reference is read
    // before the row is moved.
    static const QDate& date(const InvoiceRow& r) { return r.DATAF; }
    static qint64 id(const InvoiceRow& r) { return r.IDFACT; }

private:
    const TableReader& t;
    const int fIDOM, fIDFACT, fDATAF, fSERIEF, fNRF, fABONAMENT, fIDX1, fCONSUMA, fPIERDERE, fPRETUA, fPRETUC,
        fTOTAL, fNRLUNI;
    // Mutable because decoding is const for the caller yet fills the cache. readRange makes its
    // own decoder, so the cache is not shared between threads.
    mutable Interner intern;
};

// Works as InvoiceDecoder does, with DATAC and IDCHIT as the sort key. TIP, SERIEC and PLATITOR go
// through one Interner, since these texts repeat from row to row.
class ReceiptDecoder
{
public:
    explicit ReceiptDecoder(const TableReader& table)
        : t(table), fIDOM(table.field("IDOM")), fIDCHIT(table.field("IDCHIT")), fTIP(table.field("TIP")),
          fNRC(table.field("NRC")), fSERIEC(table.field("SERIEC")), fDATAC(table.field("DATAC")),
          fPLATITOR(table.field("PLATITOR")), fPENAL(table.field("PENAL")), fSUMA(table.field("SUMA")),
          fRESTANTA(table.field("RESTANTA"))
    {
    }
    ReceiptRow operator()(qint64 rec) const
    {
        ReceiptRow r;
        r.IDOM = t.integer(rec, fIDOM);
        r.IDCHIT = t.integer(rec, fIDCHIT);
        r.TIP = intern(t, rec, fTIP);
        r.NRC = t.integer(rec, fNRC);
        r.SERIEC = intern(t, rec, fSERIEC);
        r.DATAC = t.date(rec, fDATAC);
        r.PLATITOR = intern(t, rec, fPLATITOR);
        r.PENAL = t.real(rec, fPENAL);
        r.SUMA = t.real(rec, fSUMA);
        r.RESTANTA = t.real(rec, fRESTANTA);
        return r;
    }
    static const QDate& date(const ReceiptRow& r) { return r.DATAC; }
    static qint64 id(const ReceiptRow& r) { return r.IDCHIT; }

private:
    const TableReader& t;
    const int fIDOM, fIDCHIT, fTIP, fNRC, fSERIEC, fDATAC, fPLATITOR, fPENAL, fSUMA, fRESTANTA;
    mutable Interner intern;
};

} // namespace

void RecordsData::loadAll(store::Database& db, const AppContext& ctx)
{
    // The two large tables are read side by side, each with its index, while the consumers
    // come through SQL on this thread.  Nothing changes unless all three were read.
    QList<InvoiceRow> invoices;
    QHash<qint64, QVector<int>> invoiceIndex;
    QList<ReceiptRow> receipts;
    QHash<qint64, QVector<int>> receiptIndex;
    qint64 receiptRecords = 0;
    // One slot for each of the three readings, so the threads do not write to the same place.
    std::exception_ptr failed[3];
    std::thread invoiceReader([&] {
        try {
            invoices = readTable<InvoiceRow, InvoiceDecoder>(ctx.facturiPath());
            invoiceIndex = indexById(invoices);
        } catch (...) {
            failed[0] = std::current_exception();
        }
    });
    std::thread receiptReader([&] {
        try {
            receipts = readTable<ReceiptRow, ReceiptDecoder>(ctx.chitantePath(), &receiptRecords);
            receiptIndex = indexById(receipts);
        } catch (...) {
            failed[1] = std::current_exception();
        }
    });
    QList<ConsumerRow> consumers;
    // The error has to be caught here as well: leaving the function with both threads unjoined
    // would end the program.
    try {
        consumers = LoadConsumers(db, ctx);
    } catch (...) {
        failed[2] = std::current_exception();
    }
    invoiceReader.join();
    receiptReader.join();
    // When several readings fail, the first slot filled is raised: invoices, then receipts, then
    // consumers.
    for (const std::exception_ptr& e : failed) {
        if (e)
            std::rethrow_exception(e);
    }
    // From here on there are only moves, made after both threads have ended, so lists, indexes and
    // record count change together.
    m_invoices = std::move(invoices);
    m_invoiceIndex = std::move(invoiceIndex);
    m_receipts = std::move(receipts);
    m_receiptIndex = std::move(receiptIndex);
    m_receiptRecords = receiptRecords;
    m_consumers = std::move(consumers);
}

void RecordsData::loadInvoices(store::Database& db, const AppContext& ctx)
{
    Q_UNUSED(db);
    // The reading finishes before setInvoices is called, so a failed one leaves the old rows and
    // index in place.
    setInvoices(readTable<InvoiceRow, InvoiceDecoder>(ctx.facturiPath()));
}

void RecordsData::loadReceipts(store::Database& db, const AppContext& ctx)
{
    Q_UNUSED(db);
    qint64 records = 0;
    setReceipts(readTable<ReceiptRow, ReceiptDecoder>(ctx.chitantePath(), &records));
    // setReceipts does not touch the record count, so it is set here, once the rows are in.
    m_receiptRecords = records;
}

// Reads just the records appended since the last reading and puts them in their places. With 1000
// records known and 1003 now in the table, it reads records 1000 to 1002, counted from 0. A change
// to an older record does not show until loadReceipts runs.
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
    // Moved on even when the new records are all deleted ones, so the next call does not go
    // through them again.
    m_receiptRecords = count;
    if (added.isEmpty())
        return;
    // The same order as SortKey::before, blank dates first; the two must agree, because the binary
    // search below relies on the order readTable left.
    const auto before = [](const ReceiptRow& a, const ReceiptRow& b) {
        const qint64 da = a.DATAC.isValid() ? a.DATAC.toJulianDay() : std::numeric_limits<qint64>::min();
        const qint64 dbd = b.DATAC.isValid() ? b.DATAC.toJulianDay() : std::numeric_limits<qint64>::min();
        return da != dbd ? da < dbd : a.IDCHIT < b.IDCHIT;
    };
    // upper_bound puts a new row behind those with an equal date and identifier, which keeps equal
    // keys in table order.
    for (const ReceiptRow& r : added)
        m_receipts.insert(std::upper_bound(m_receipts.begin(), m_receipts.end(), r, before), r);
    // The insertions shift the positions of later rows, so the whole index is rebuilt, once after
    // the last of them.
    m_receiptIndex = indexById(m_receipts);
}

void RecordsData::setInvoices(QList<InvoiceRow> rows)
{
    m_invoices = std::move(rows);
    m_invoiceIndex = indexById(m_invoices);
}

// Leaves the record count as it was. While that is 0, loadNewReceipts sees rows without a place in
// the table and reads it whole.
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
    // With no rows and a count of 0, the next loadNewReceipts starts from the first record.
    m_receiptRecords = 0;
    m_invoiceIndex.clear();
    m_receiptIndex.clear();
}

// Gives positions in m_invoices, not rows. The reference is good until the invoices are next
// loaded, set or cleared.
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
    // Without a consumer the same calculation runs on no invoices and zero amounts, so the caller
    // gets a full set of figures.
    if (!consumer)
        return collections::ComputeBalance(s, {}, 0, {}, 0, reference, today);
    QList<collections::LedgerInvoice> invoices;
    const QVector<int>& inv = invoicesOf(consumer->IDOM);
    invoices.reserve(inv.size());
    for (const int i : inv)
        invoices.append({m_invoices.at(i).DATAF, m_invoices.at(i).TOTAL});
    // Added up as whole bani, so that many receipts do not pile up rounding errors: 10.10 and 5.25
    // count as 1010 + 525 = 1535. PENAL is not part of this sum.
    qint64 collected = 0;
    for (const int i : receiptsOf(consumer->IDOM))
        collected +=
            collections::toBani(m_receipts.at(i).SUMA) + collections::toBani(m_receipts.at(i).RESTANTA);
    return collections::ComputeBalance(
        s, collections::PenaltyStop::from(consumer->CSTOP, consumer->CDATASTOP), consumer->REST, invoices,
        collections::fromBani(collected), reference, today);
}

// ---- The grids ---------------------------------------------------------------------------

namespace {

// The place of an entry is its column number in the grid, and isSortable and rebuildOrder compare
// that number with the Col constants; moving an entry means changing those too. The list is built
// on the first call and then shared.
const QList<RowColumn<ConsumerRow>>& consumerColumns()
{
    using C = const ConsumerRow&;
    static const QString address = QStringLiteral("Adresa");
    static const QString contract = QStringLiteral("Contract");
    static const QString card = QStringLiteral("C.I.");
    static const QList<RowColumn<ConsumerRow>> columns = {
        {"Nume si prenume", [](C r) { return r.NUMEP; }},
        {"TIP PF", [](C r) { return r.TIPPF; }},
        {"Localitatea", [](C r) { return r.LOC; }, AlignText, address},
        {"Judet", [](C r) { return r.JUD; }, AlignText, address},
        {"Strada", [](C r) { return r.ADRESA; }, AlignText, address},
        {"Numar persoane", [](C r) { return QString::number(r.NRPERS); }, AlignNumber},
        {"Oprit", [](C r) { return r.CSTOP; }, AlignText, contract},
        {"Numar", [](C r) { return r.CONNR; }, AlignText, contract},
        {"Din data", [](C r) { return r.CONDATAS(); }, AlignText, contract},
        {"Data expirarii", [](C r) { return r.CDATASTOPS(); }, AlignText, contract},
        {"ROL", [](C r) { return r.ROL; }},
        {"CNP", [](C r) { return r.CNP; }},
        {"Seria", [](C r) { return r.CISERIA; }, AlignText, card},
        {"Numarul", [](C r) { return r.CINR; }, AlignText, card},
    };
    return columns;
}

const QList<RowColumn<InvoiceRow>>& invoiceColumns()
{
    using I = const InvoiceRow&;
    static const QList<RowColumn<InvoiceRow>> columns = {
        {"Data", [](I r) { return dateText(r.DATAF); }},
        {"Seria", [](I r) { return r.SERIEF; }},
        {"Nr.", [](I r) { return QString::number(r.NRF); }, AlignNumber},
        {"Abonament (lei)", [](I r) { return TrimmedFixed(r.ABONAMENT, 4); }, AlignNumber},
        {"Index curent", [](I r) { return QString::number(r.IDX1); }, AlignNumber},
        {"Consum (mc)", [](I r) { return TrimmedFixed(r.CONSUMA, 4); }, AlignNumber},
        {"Pierderi (mc)", [](I r) { return TrimmedFixed(r.PIERDERE, 4); }, AlignNumber},
        {"Pret unitar apa (lei/mc)", [](I r) { return Money(r.PRETUA); }, AlignNumber},
        {"Pret unitar canal (mc)", [](I r) { return Money(r.PRETUC); }, AlignNumber},
        {"Total de plata (lei)", [](I r) { return Money(r.TOTAL); }, AlignNumber},
        {"Nr. luni", [](I r) { return TrimmedFixed(r.NRLUNI, 4); }, AlignNumber},
    };
    return columns;
}

// The last column calls the row's TOTAL function, whereas an invoice's TOTAL is a value read from
// the table.
const QList<RowColumn<ReceiptRow>>& receiptColumns()
{
    using R = const ReceiptRow&;
    static const QString part = QStringLiteral("Reprezentand");
    static const QList<RowColumn<ReceiptRow>> columns = {
        {"Document justificativ", [](R r) { return r.DOCJUS(); }},
        {"Data", [](R r) { return dateText(r.DATAC); }},
        {"Seria", [](R r) { return r.SERIEC; }},
        {"Nr.", [](R r) { return QString::number(r.NRC); }},
        {"Platitor", [](R r) { return r.PLATITOR; }},
        {"Restanta", [](R r) { return Money(r.RESTANTA); }, AlignNumber, part},
        {"Curent", [](R r) { return Money(r.SUMA); }, AlignNumber, part},
        {"Penalitati", [](R r) { return Money(r.PENAL); }, AlignNumber, part},
        {"TOTAL", [](R r) { return Money(r.TOTAL()); }, AlignNumber},
    };
    return columns;
}

} // namespace

ConsumerTableModel::ConsumerTableModel(QObject* parent) : RowTableModel(consumerColumns(), parent) {}

// The two contract dates are refused: rebuildOrder has no case for them and would fall back to
// sorting by name.
bool ConsumerTableModel::isSortable(int column)
{
    return column >= 0 && column < ColumnCount && column != ColCONDATAS && column != ColCDATASTOPS;
}

// Keeps the current filter and sort column, unlike reset, which drops both. The list is held by
// pointer and its positions are stored, so it must stay alive, and this has to be called again
// after its rows change.
void ConsumerTableModel::setSource(const QList<ConsumerRow>* rows)
{
    m_rows = rows;
    rebuildOrder();
    applyFilter();
}

void ConsumerTableModel::reset(const QList<ConsumerRow>* rows)
{
    m_rows = rows;
    m_filter.clear();
    m_sortColumn = ColNUMEP;
    rebuildOrder();
    applyFilter();
}

void ConsumerTableModel::setFilter(const QString& prefix)
{
    m_filter = prefix;
    applyFilter();
}

// On false nothing has changed: the column cannot be sorted, or no rows are shown. On success the
// filter is applied again over the new order.
bool ConsumerTableModel::sortByColumn(int column)
{
    if (!isSortable(column) || rowCount() == 0)
        return false;
    m_sortColumn = column;
    rebuildOrder();
    applyFilter();
    return true;
}

void ConsumerTableModel::rebuildOrder()
{
    m_order.clear();
    if (!m_rows)
        return;
    // Starts from the positions 0, 1, 2 and so on, and sorts these instead of the rows, which
    // belong to the caller and stay untouched.
    m_order.resize(m_rows->size());
    for (int i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    if (m_sortColumn == ColNUMEP)
        return; // the order the list was read in
    const QList<ConsumerRow>& rows = *m_rows;
    const int col = m_sortColumn;
    // Returns a reference to the field, so comparing two rows copies no text.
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
        // ROL is compared through ROLN and the number of persons as a number; as text, "10" would
        // come before "9".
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
    // The full order is handed over as it stands. Since m_order is not narrowed by a filter,
    // clearing the filter needs no new sort.
    if (!m_rows || m_filter.isEmpty()) {
        showRows(m_rows, m_order);
        return;
    }
    QVector<int> visible;
    visible.reserve(m_order.size());
    // Walks the sorted positions, so the matching rows stay in sorted order. A name has to begin
    // with the filter; a match further inside does not count.
    for (const int i : std::as_const(m_order)) {
        if (m_rows->at(i).NUMEP.startsWith(m_filter, Qt::CaseInsensitive))
            visible.append(i);
    }
    showRows(m_rows, std::move(visible));
}

int ConsumerTableModel::rowOf(qint64 IDOM) const
{
    return findRow([IDOM](const ConsumerRow& r) { return r.IDOM == IDOM; });
}

InvoiceTableModel::InvoiceTableModel(QObject* parent) : RowTableModel(invoiceColumns(), parent) {}

ReceiptTableModel::ReceiptTableModel(QObject* parent) : RowTableModel(receiptColumns(), parent) {}

} // namespace vodra::consumers
