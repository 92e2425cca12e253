#pragma once

// The cash register: the day book of the cash desk.  Its rows are the cash receipts of
// Chitante (TIP "C") as incomes and the incomes and payments recorded by hand in Plati.
// The register window works on a scratch copy of them ("RC<n>.dbf" in the temp folder) and
// on the same rows held in memory in register order, so a change of period reads nothing.
// Amounts are whole bani.

#include "common/AppContext.h"
#include "store/DbfTable.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <thread>

namespace vodra {

namespace store {
class Database;
}

namespace collections {

// One row of the register.  IDTMP -1 marks a cash receipt; any other value is the IDRC of
// a Plati row.
struct CashEntry
{
    qint64 IDTMP = 0;
    QDate DATAR;
    QString DOCJUS;
    QString SERIE;
    qint64 NR = 0;
    QString REPREZ;
    qint64 INCASAT = 0;
    qint64 PLATIT = 0;
    bool isReceipt() const { return IDTMP == -1; }
    bool operator==(const CashEntry&) const = default;
};

// The rows of the register, unordered: every Chitante row of TIP "C" (IDTMP -1, DOCJUS
// "CHITANTA", SERIE/NR its series and number, REPREZ "incasare " + PLATITOR, INCASAT its
// whole amount SUMA + RESTANTA + PENAL) and every Plati row (IDTMP its IDRC).  The reports
// of the cash desk read their rows here.
QList<CashEntry> LoadCashMovements(store::Database& db, const AppContext& ctx);

// Register order: DATAR, PLATIT, DOCJUS, SERIE, NR, so that on one day incomes come first.
bool CashOrderLess(const CashEntry& a, const CashEntry& b);
void SortCashMovements(QList<CashEntry>& rows);

// The figures of a period over rows in register order: the balance carried in (every row
// before `from`), the totals received and paid from `from` to `to` inclusive, and the range
// [first, last) of those rows.
struct CashPeriod
{
    qint64 carriedIn = 0;
    qint64 received = 0;
    qint64 paid = 0;
    qsizetype first = 0;
    qsizetype last = 0;
    qint64 finalBalance() const { return carriedIn + received - paid; }
};
CashPeriod ComputeCashPeriod(const QList<CashEntry>& sorted, const QDate& from, const QDate& to);

// Columns of the scratch table.
QList<store::FieldDef> CashRegisterFields();

// The register's scratch table and its rows in memory.  open() builds "RC<n>.dbf" in the
// temp folder; the table goes when the object is closed or destroyed.  The rows are read
// and sorted before open() returns; the table is written meanwhile on a thread of its own,
// and everything that touches it waits for it first (ready()).
class CashRegisterView
{
public:
    CashRegisterView() = default;
    ~CashRegisterView();
    CashRegisterView(const CashRegisterView&) = delete;
    CashRegisterView& operator=(const CashRegisterView&) = delete;

    // `step` is called after each of the building steps (for the progress bar).  Throws
    // store::StoreError when no scratch name is free or the table cannot be written.
    void open(store::Database& db, const AppContext& ctx, const std::function<void()>& step = {});
    // Removes the scratch table and forgets the rows.
    void close();
    bool isOpen() const { return !m_path.isEmpty(); }

    // The scratch table, once written (waits for the writer; rethrows its error).
    const QString& path() const;
    // Waits until the scratch table is written; rethrows the writer's error.
    void ready() const;
    const QList<CashEntry>& rows() const { return m_rows; } // register order
    // Adds a row (to the scratch table too); returns its position in rows().
    qsizetype add(const CashEntry& e);
    // Removes the row with this IDTMP (not a receipt) from the scratch table and the rows.
    void remove(qint64 IDTMP);

private:
    store::Database* m_db = nullptr;
    QString m_path;
    QList<CashEntry> m_rows;
    mutable std::thread m_writer;
    mutable std::exception_ptr m_writeError;
};

// Deletes the register's scratch tables ("RC<n>.dbf") left in the temp folder.
void RemoveCashRegisterScratch(const AppContext& ctx);

// What the entry dialog collects.
struct CashEntryInput
{
    bool income = true;
    QString DOCJUS;
    QString SERIE;
    qint64 NR = 0;
    QDate DATAR;
    QString REPREZ;
    qint64 amount = 0; // bani, above 0
};

// Inserts a Plati row with IDRC from its counter (TakeCounter) and returns it as a register
// row.  The receipt counters are not touched (RememberIncomeCounters).
CashEntry AddCashEntry(store::Database& db, const AppContext& ctx, const CashEntryInput& input);
// An income entered with a number and series: the next receipt number is its whole part + 1
// and the series is kept for the next receipt.
void RememberIncomeCounters(const AppContext& ctx, const QString& SERIE, qint64 NR);
void DeleteCashEntry(store::Database& db, const AppContext& ctx, qint64 IDRC);

// The drop-downs of the entry dialog: the distinct document types of earlier incomes (or
// payments), and the distinct "Reprezentand" texts of every row, each cut before its first
// " - ", alphabetical.
QStringList DocjusChoices(store::Database& db, const AppContext& ctx, bool income);
QStringList ReprezChoices(store::Database& db, const AppContext& ctx);
QString CutReprez(const QString& REPREZ);

// "Listeaza": fills "RC.xls" of the data folder with the rows of the period from the
// scratch table and opens the result.  `carriedIn` is the balance as shown.  Returns the
// path written; a template that cannot be opened or a result that cannot be saved throws
// xls::XlsError with the reason.
QString PrintCashRegister(store::Database& db, const AppContext& ctx, const CashRegisterView& view,
                          const QDate& from, const QDate& to, const QString& carriedIn);

} // namespace collections
} // namespace vodra
