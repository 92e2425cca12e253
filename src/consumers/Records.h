#pragma once

// The three lists of the records window, held in memory while the window is open: all
// consumers, all invoices, all receipts, with an index from IDOM to each consumer's invoices
// and receipts so that changing the selected consumer reads no table.  The table models
// show them in the window's grids.

#include "collections/Balance.h"
#include "common/RowTableModel.h"
#include "consumers/ConsumerRecord.h"

#include <QHash>
#include <QList>
#include <QVector>

namespace vodra {

namespace store {
class Database;
}

namespace consumers {

struct InvoiceRow
{
    qint64 IDOM = 0;
    qint64 IDFACT = 0;
    QDate DATAF;
    QString SERIEF;
    qint64 NRF = 0;
    double ABONAMENT = 0;
    qint64 IDX1 = 0;
    double CONSUMA = 0;
    double PIERDERE = 0;
    double PRETUA = 0;
    double PRETUC = 0;
    double TOTAL = 0;
    double NRLUNI = 0;
};

struct ReceiptRow
{
    qint64 IDOM = 0;
    qint64 IDCHIT = 0;
    QString TIP;
    qint64 NRC = 0;
    QString SERIEC;
    QDate DATAC;
    QString PLATITOR;
    double PENAL = 0;
    double SUMA = 0;
    double RESTANTA = 0;

    // "CHITANTA", "ORDIN DE PLATA", "CARD BANCAR" by TIP ("" for any other kind).
    QString DOCJUS() const;
    // The whole amount paid: SUMA + RESTANTA + PENAL.
    double TOTAL() const { return SUMA + RESTANTA + PENAL; }
};

class RecordsData
{
public:
    // Consumers by NUMEP, invoices by DATAF (then IDFACT), receipts by DATAC, then IDCHIT.
    // The two large tables are read side by side, each in parts on a few threads, and the
    // consumers through SQL on this thread; an error of any of them is raised here, and the
    // lists held are then left as they were.
    void loadAll(store::Database& db, const AppContext& ctx);
    void loadConsumers(store::Database& db, const AppContext& ctx);
    void loadInvoices(store::Database& db, const AppContext& ctx);
    void loadReceipts(store::Database& db, const AppContext& ctx);
    // Adds the receipts appended to the table since it was last read, in their places (a
    // new receipt is appended to the table); a table that shrank is read whole.
    void loadNewReceipts(store::Database& db, const AppContext& ctx);
    // Takes lists read elsewhere (in the orders above).
    void setConsumers(QList<ConsumerRow> rows) { m_consumers = std::move(rows); }
    void setInvoices(QList<InvoiceRow> rows);
    void setReceipts(QList<ReceiptRow> rows);
    void clear();

    const QList<ConsumerRow>& consumers() const { return m_consumers; }
    const QList<InvoiceRow>& invoices() const { return m_invoices; }
    const QList<ReceiptRow>& receipts() const { return m_receipts; }

    // Positions in invoices() / receipts() of one consumer's rows, in list order.
    const QVector<int>& invoicesOf(qint64 IDOM) const;
    const QVector<int>& receiptsOf(qint64 IDOM) const;

    // The balance computation for one consumer as of `reference`, over all its rows (no
    // consumer: every figure 0).
    collections::BalanceFigures balanceOf(const ConsumerRow* consumer, const collections::PenaltySettings& s,
                                          const QDate& reference, const QDate& today) const;

private:
    QList<ConsumerRow> m_consumers;
    QList<InvoiceRow> m_invoices;
    QList<ReceiptRow> m_receipts;
    QHash<qint64, QVector<int>> m_invoiceIndex;
    QHash<qint64, QVector<int>> m_receiptIndex;
    qint64 m_receiptRecords = 0; // records of the table when the receipts were read
};

// The consumer grid: the rows shown are the consumers whose NUMEP begins with the filter,
// in the order of the last title click (NUMEP at first).
class ConsumerTableModel : public RowTableModel<ConsumerRow>
{
    Q_OBJECT
public:
    enum Column
    {
        ColNUMEP,
        ColTIPPF,
        ColLOC,
        ColJUD,
        ColADRESA,
        ColNRPERS,
        ColCSTOP,
        ColCONNR,
        ColCONDATAS,
        ColCDATASTOPS,
        ColROL,
        ColCNP,
        ColCISERIA,
        ColCINR,
        ColumnCount
    };

    explicit ConsumerTableModel(QObject* parent = nullptr);

    // The consumers to show (kept by reference; call again after the list changes).  The
    // filter and the sort order are kept.
    void setSource(const QList<ConsumerRow>* rows);
    // The same with no filter and the order by name, as the list opens.
    void reset(const QList<ConsumerRow>* rows);
    void setFilter(const QString& prefix);
    QString filter() const { return m_filter; }
    // Re-sorts by a stored column, ascending (ROL by its numeric value).  False, and nothing
    // changes, for a computed column or an empty list.
    bool sortByColumn(int column);
    int sortColumn() const { return m_sortColumn; }
    static bool isSortable(int column);

    const ConsumerRow* consumerAt(int row) const { return rowAt(row); }
    int rowOf(qint64 IDOM) const; // -1 when not shown

private:
    void rebuildOrder();
    void applyFilter();

    const QList<ConsumerRow>* m_rows = nullptr;
    QVector<int> m_order; // all consumers in the sort order
    QString m_filter;
    int m_sortColumn = ColNUMEP;
};

// The invoice grid: one consumer's invoices.
class InvoiceTableModel : public RowTableModel<InvoiceRow>
{
    Q_OBJECT
public:
    enum Column
    {
        ColDATAF,
        ColSERIEF,
        ColNRF,
        ColABONAMENT,
        ColIDX1,
        ColCONSUMA,
        ColPIERDERE,
        ColPRETUA,
        ColPRETUC,
        ColTOTAL,
        ColNRLUNI,
        ColumnCount
    };
    explicit InvoiceTableModel(QObject* parent = nullptr);

    void setRows(const QList<InvoiceRow>* all, const QVector<int>& shown) { showRows(all, shown); }
    const InvoiceRow* invoiceAt(int row) const { return rowAt(row); }
};

// The receipt grid: one consumer's receipts.
class ReceiptTableModel : public RowTableModel<ReceiptRow>
{
    Q_OBJECT
public:
    enum Column
    {
        ColDOCJUS,
        ColDATAC,
        ColSERIEC,
        ColNRC,
        ColPLATITOR,
        ColRESTANTA,
        ColSUMA,
        ColPENAL,
        ColTOTAL,
        ColumnCount
    };
    explicit ReceiptTableModel(QObject* parent = nullptr);

    void setRows(const QList<ReceiptRow>* all, const QVector<int>& shown) { showRows(all, shown); }
    const ReceiptRow* receiptAt(int row) const { return rowAt(row); }
};

// Amounts as the grids and side panel show them: "0.00".
QString Money(double v);

} // namespace consumers
} // namespace vodra
