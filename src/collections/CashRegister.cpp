/*
 * Builds the day book of the cash desk from two tables, puts it in one fixed order and derives the
 * figures of a period from it. CashRegisterView::open() loads the rows, starts a thread that
 * copies them to a scratch table in reading order, and meanwhile sorts its own list; path(), add()
 * and remove() join that thread first. CashOrderLess and SortCashMovements must agree, since add()
 * inserts by the first into a list sorted by the second. AddCashEntry and DeleteCashEntry change
 * only the Plati table, add() and remove() only the view, so an open view needs both calls.
 */
#include "collections/CashRegister.h"

#include "collections/Penalties.h"
#include "collections/Receipts.h"
#include "collections/ReportSupport.h"
#include "common/Helpers.h"
#include "common/Lists.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

namespace vodra::collections {

using store::quoted;

namespace {

// Amounts as bani / 100: the store rounds them to the column's two decimals, exactly.
QVariantList scratchRow(const CashEntry& e)
{
    // The values are matched to columns by position, so this order must stay that of
    // CashRegisterFields().
    return {e.IDTMP,
            e.DATAR,
            e.DOCJUS,
            e.SERIE,
            e.NR,
            e.REPREZ,
            double(e.INCASAT) / 100.0,
            double(e.PLATIT) / 100.0};
}

// Series, document types and payers repeat over hundreds of thousands of rows; one shared
// copy each.
class Interner
{
public:
    QString operator()(const QString& s)
    {
        // Returning the stored string lets equal texts share one buffer through Qt's implicit
        // sharing, instead of each row keeping the one it was read with.
        const auto it = m_seen.constFind(s);
        if (it != m_seen.constEnd())
            return *it;
        m_seen.insert(s);
        return s;
    }

private:
    QSet<QString> m_seen;
};

// Reads a table record by record: the register takes every row, and a plain pass over the
// file is far cheaper than the same rows through SQL.
struct Reader
{
    explicit Reader(const QString& path) : t(store::DbfTable::open(path, store::OpenMode::Shared, true)) {}
    int field(const char* name) const { return t->fieldIndex(QString::fromLatin1(name)); }
    // A column the table lacks has a negative index and reads as a null QVariant, which the
    // loaders turn into an empty text, 0 or an invalid date instead of failing.
    QVariant value(qint64 rec, int f) const { return f < 0 ? QVariant() : t->value(rec, f); }
    std::unique_ptr<store::DbfTable> t;
};

} // namespace

QList<CashEntry> LoadCashMovements(store::Database& db, const AppContext& ctx)
{
    Q_UNUSED(db);
    QList<CashEntry> out;
    Interner intern;
    const QString receipt = QStringLiteral("CHITANTA");
    const QString incasare = QStringLiteral("incasare ");
    // A table that does not exist simply contributes no rows; the same holds for Plati below.
    if (store::tableExists(ctx.chitantePath())) {
        const Reader r(ctx.chitantePath());
        const int fTIP = r.field("TIP"), fDATAC = r.field("DATAC"), fSERIEC = r.field("SERIEC"),
                  fNRC = r.field("NRC"), fPLATITOR = r.field("PLATITOR"), fPENAL = r.field("PENAL"),
                  fSUMA = r.field("SUMA"), fRESTANTA = r.field("RESTANTA");
        const qint64 n = r.t->recordCount();
        out.reserve(n);
        for (qint64 rec = 0; rec < n; ++rec) {
            // Deleted records still count in recordCount(), so they have to be skipped by hand in
            // both loops.
            if (r.t->isDeleted(rec) || r.value(rec, fTIP).toString() != QLatin1String("C"))
                continue;
            CashEntry e;
            e.IDTMP = -1;
            e.DATAR = r.value(rec, fDATAC).toDate();
            e.DOCJUS = receipt;
            e.SERIE = intern(r.value(rec, fSERIEC).toString());
            e.NR = r.value(rec, fNRC).toLongLong();
            e.REPREZ = intern(incasare + r.value(rec, fPLATITOR).toString());
            // Each amount becomes bani before the addition, so no binary fraction builds up: 10.10
            // + 5.05 + 0.33 gives 1010 + 505 + 33 = 1548. PLATIT keeps its default 0.
            e.INCASAT = toBani(r.value(rec, fSUMA).toDouble()) + toBani(r.value(rec, fRESTANTA).toDouble()) +
                        toBani(r.value(rec, fPENAL).toDouble());
            out.append(std::move(e));
        }
    }
    if (store::tableExists(ctx.platiPath())) {
        const Reader r(ctx.platiPath());
        const int fIDRC = r.field("IDRC"), fDATAR = r.field("DATAR"), fDOCJUS = r.field("DOCJUS"),
                  fSERIE = r.field("SERIE"), fNR = r.field("NR"), fREPREZ = r.field("REPREZ"),
                  fINCASAT = r.field("INCASAT"), fPLATIT = r.field("PLATIT");
        const qint64 n = r.t->recordCount();
        for (qint64 rec = 0; rec < n; ++rec) {
            if (r.t->isDeleted(rec))
                continue;
            CashEntry e;
            e.IDTMP = r.value(rec, fIDRC).toLongLong();
            e.DATAR = r.value(rec, fDATAR).toDate();
            e.DOCJUS = intern(r.value(rec, fDOCJUS).toString());
            e.SERIE = intern(r.value(rec, fSERIE).toString());
            e.NR = r.value(rec, fNR).toLongLong();
            e.REPREZ = intern(r.value(rec, fREPREZ).toString());
            e.INCASAT = toBani(r.value(rec, fINCASAT).toDouble());
            e.PLATIT = toBani(r.value(rec, fPLATIT).toDouble());
            out.append(std::move(e));
        }
    }
    return out;
}

// Compares key by key and moves on only when the earlier keys are equal. Rows that match in all
// five keys are equivalent even if IDTMP, REPREZ or INCASAT differ.
bool CashOrderLess(const CashEntry& a, const CashEntry& b)
{
    // A blank date first, as NULL sorts in SQL.
    const qint64 da = a.DATAR.isValid() ? a.DATAR.toJulianDay() : std::numeric_limits<qint64>::min();
    const qint64 dbd = b.DATAR.isValid() ? b.DATAR.toJulianDay() : std::numeric_limits<qint64>::min();
    if (da != dbd)
        return da < dbd;
    if (a.PLATIT != b.PLATIT)
        return a.PLATIT < b.PLATIT;
    if (const int c = QString::compare(a.DOCJUS, b.DOCJUS); c != 0)
        return c < 0;
    if (const int c = QString::compare(a.SERIE, b.SERIE); c != 0)
        return c < 0;
    return a.NR < b.NR;
}

// Gives the order of CashOrderLess by other means: any change to the keys or to the place of blank
// dates has to be made in both. Rows with equal keys keep their reading order.
void SortCashMovements(QList<CashEntry>& rows)
{
    // The texts are ranked once, so the sort compares whole numbers only: far cheaper over
    // hundreds of thousands of rows than comparing the texts at every step.
    const auto ranks = [&rows](QString CashEntry::*member) {
        QStringList distinct;
        QSet<QString> seen;
        for (const CashEntry& e : rows) {
            if (!seen.contains(e.*member)) {
                seen.insert(e.*member);
                distinct.append(e.*member);
            }
        }
        // The ranking must use the same QString::compare as CashOrderLess. With the texts "B", "",
        // "A" the ranks are "" 0, "A" 1, "B" 2, so comparing ranks gives the same answer as
        // comparing texts.
        std::sort(distinct.begin(), distinct.end(),
                  [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
        QHash<QString, int> rank;
        rank.reserve(distinct.size());
        for (int i = 0; i < distinct.size(); ++i)
            rank.insert(distinct.at(i), i);
        return rank;
    };
    const QHash<QString, int> docRank = ranks(&CashEntry::DOCJUS);
    const QHash<QString, int> serieRank = ranks(&CashEntry::SERIE);
    struct Key
    {
        qint64 day, platit;
        int doc, serie;
        qint64 nr;
        // The position in the unsorted list serves twice: as the last sort key it settles ties,
        // which std::sort alone would leave in no defined order, and afterwards it finds the row
        // to move.
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CashEntry& e = rows.at(i);
        keys.push_back({e.DATAR.isValid() ? e.DATAR.toJulianDay() : std::numeric_limits<qint64>::min(),
                        e.PLATIT, docRank.value(e.DOCJUS), serieRank.value(e.SERIE), e.NR, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.day, a.platit, a.doc, a.serie, a.nr, a.at) <
               std::tie(b.day, b.platit, b.doc, b.serie, b.nr, b.at);
    });
    QList<CashEntry> out;
    out.reserve(rows.size());
    // Each position occurs once among the keys, so no row is moved twice. When the list is shared,
    // as with the writer thread in open(), the non-const access first detaches it, and the other
    // holder keeps its rows intact.
    for (const Key& k : keys)
        out.append(std::move(rows[k.at]));
    rows = std::move(out);
}

// The rows must already be in register order, because both ends of the period are found by binary
// search. For days 1, 3, 3, 7 and a period from 2 to 5, first is 1 and last is 3.
CashPeriod ComputeCashPeriod(const QList<CashEntry>& sorted, const QDate& from, const QDate& to)
{
    CashPeriod p;
    // Undated rows sort first, so they must count as before every date; otherwise the search would
    // meet a list that is not partitioned. They end up in the balance carried in.
    const auto before = [](const CashEntry& e, const QDate& d) { return !e.DATAR.isValid() || e.DATAR < d; };
    p.first = std::partition_point(sorted.begin(), sorted.end(),
                                   [&](const CashEntry& e) { return before(e, from); }) -
              sorted.begin();
    // Searching from p.first onwards gives an empty range when `to` lies before `from`, not one
    // that runs backwards.
    p.last = std::partition_point(sorted.begin() + p.first, sorted.end(),
                                  [&](const CashEntry& e) { return !e.DATAR.isValid() || e.DATAR <= to; }) -
             sorted.begin();
    if (p.last < p.first)
        p.last = p.first;
    for (qsizetype i = 0; i < p.first; ++i)
        p.carriedIn += sorted.at(i).INCASAT - sorted.at(i).PLATIT;
    for (qsizetype i = p.first; i < p.last; ++i) {
        p.received += sorted.at(i).INCASAT;
        p.paid += sorted.at(i).PLATIT;
    }
    return p;
}

QList<store::FieldDef> CashRegisterFields()
{
    using store::FieldDef;
    return {FieldDef::Decimal("IDTMP", 10, 0),   FieldDef::Date("DATAR"),
            FieldDef::Char("DOCJUS", 24),        FieldDef::Char("SERIE", 24),
            FieldDef::Decimal("NR", 12, 0),      FieldDef::Char("REPREZ", 60),
            FieldDef::Decimal("INCASAT", 10, 2), FieldDef::Decimal("PLATIT", 10, 2)};
}

// ---- CashRegisterView ------------------------------------------------------------------------

CashRegisterView::~CashRegisterView()
{
    // An exception must not leave a destructor. close() also has to run here because destroying a
    // std::thread that is still joinable ends the program.
    try {
        close();
    } catch (...) {
    }
}

void CashRegisterView::ready() const
{
    // After the first join the thread is no longer joinable, so later calls return at once. The
    // join also makes m_writeError readable without a lock, as the writer has finished with it.
    if (m_writer.joinable())
        m_writer.join();
    if (m_writeError) {
        const std::exception_ptr e = m_writeError;
        // Cleared before the rethrow, so a write error is reported once, to whichever call comes
        // first.
        m_writeError = nullptr;
        std::rethrow_exception(e);
    }
}

const QString& CashRegisterView::path() const
{
    ready();
    return m_path;
}

void CashRegisterView::open(store::Database& db, const AppContext& ctx, const std::function<void()>& step)
{
    // Besides dropping the old table, this joins an old writer: assigning a new thread to m_writer
    // while it is joinable would end the program.
    close();
    const auto advance = [&] {
        if (step)
            step();
    };
    const QString path = TempFileName(ctx, QStringLiteral("RC"), QStringLiteral(".dbf"));
    if (path.isEmpty())
        throw store::StoreError("Nu se poate crea o tabela temporara in folderul " +
                                QDir::toNativeSeparators(ctx.tempFolder) + ".");
    // A free name may still hold the table of an earlier run that was interrupted.
    QFile::remove(path);
    // The file was removed without going through db, so db is told; add() and close() do the same
    // after their direct file changes.
    db.invalidate(path);
    auto table = store::DbfTable::create(path, CashRegisterFields());
    m_db = &db;
    // Set only once the table exists, so a failed create() leaves the view closed. If the loading
    // below throws, the path is already known and close() can remove the file.
    m_path = path;
    advance();
    m_rows = LoadCashMovements(db, ctx);
    advance();
    // The rows as read go to the table on a thread of its own; the copy shares them.
    m_writer = std::thread([this, rows = m_rows, t = std::move(table)]() mutable {
        try {
            constexpr qsizetype block = 20000;
            QList<QVariantList> part;
            part.reserve(block);
            for (qsizetype i = 0; i < rows.size(); ++i) {
                part.append(scratchRow(rows.at(i)));
                // Writes full blocks and then the remainder: 45000 rows go out as 20000, 20000 and
                // 5000. With no rows nothing is appended.
                if (part.size() == block || i + 1 == rows.size()) {
                    t->appendMany(part);
                    part.clear();
                }
            }
            // Lets go of the table before the thread ends, so that whoever joins can open the file
            // or remove it.
            t.reset();
        } catch (...) {
            // An exception leaving a thread's function would end the program; it is kept for
            // ready() to rethrow on the caller's thread.
            m_writeError = std::current_exception();
        }
    });
    advance();
    SortCashMovements(m_rows);
    advance();
}

void CashRegisterView::close()
{
    if (m_path.isEmpty())
        return;
    // The writer may still be filling the file, so it has to end before the file is removed. Its
    // error no longer matters, as the table is being discarded.
    if (m_writer.joinable())
        m_writer.join();
    m_writeError = nullptr;
    const QString path = m_path;
    m_path.clear();
    m_rows.clear();
    QFile::remove(path);
    if (m_db)
        m_db->invalidate(path);
}

qsizetype CashRegisterView::add(const CashEntry& e)
{
    // A view that is not open takes no rows and answers -1, which is no valid position.
    if (m_path.isEmpty())
        return -1;
    ready();
    // The temporary table object is gone at the end of this statement, before db is told of the
    // change. The table comes before the list, so a failed append leaves the rows in memory as
    // they were.
    store::DbfTable::open(m_path)->append(scratchRow(e));
    m_db->invalidate(m_path);
    // The new row goes after rows with equal keys, the place a full sort would also give to the
    // row read last.
    const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), e, CashOrderLess);
    const qsizetype pos = at - m_rows.begin();
    m_rows.insert(pos, e);
    return pos;
}

void CashRegisterView::remove(qint64 IDTMP)
{
    // All receipts share IDTMP -1, so deleting by that value would take every one of them.
    if (m_path.isEmpty() || IDTMP == -1)
        return;
    ready();
    m_db->exec("DELETE FROM " + quoted(m_path) + " WHERE IDTMP = ?", {IDTMP});
    m_rows.removeIf([IDTMP](const CashEntry& e) { return e.IDTMP == IDTMP; });
}

// Matches by name alone: "RC12.dbf" and "rc7.DBF" go, "RC.xls" stays. The table of an open view
// matches too, so this must not run while one is in use.
void RemoveCashRegisterScratch(const AppContext& ctx)
{
    static const QRegularExpression name(QStringLiteral("^RC\\d+\\.dbf$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QDir temp(ctx.tempFolder);
    for (const QString& f : temp.entryList(QDir::Files)) {
        if (name.match(f).hasMatch())
            QFile::remove(temp.filePath(f));
    }
}

// ---- Entries ---------------------------------------------------------------------------------

CashEntry AddCashEntry(store::Database& db, const AppContext& ctx, const CashEntryInput& input)
{
    CashEntry e;
    e.IDTMP = TakeCounter(ctx, QStringLiteral("IDRC")).toLongLong();
    e.DATAR = input.DATAR;
    e.DOCJUS = input.DOCJUS;
    e.SERIE = input.SERIE;
    e.NR = input.NR;
    e.REPREZ = input.REPREZ;
    // The amount goes to one side and the other stays 0: an income of 12550 bani gives INCASAT
    // 12550 and PLATIT 0.
    e.INCASAT = input.income ? input.amount : 0;
    e.PLATIT = input.income ? 0 : input.amount;
    db.exec("INSERT INTO " + quoted(ctx.platiPath()) +
                " (IDRC, DATAR, DOCJUS, SERIE, NR, REPREZ, INCASAT, PLATIT) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {e.IDTMP, e.DATAR, e.DOCJUS, e.SERIE, e.NR, e.REPREZ, BaniText(e.INCASAT), BaniText(e.PLATIT)});
    return e;
}

void RememberIncomeCounters(const AppContext& ctx, const QString& SERIE, qint64 NR)
{
    WriteCounter(ctx, QStringLiteral("NRC"), QString::number(NR + 1));
    WriteSetting(ctx, QStringLiteral("CONST"), QStringLiteral("SERIEC"), SERIE);
}

void DeleteCashEntry(store::Database& db, const AppContext& ctx, qint64 IDRC)
{
    db.exec("DELETE FROM " + quoted(ctx.platiPath()) + " WHERE IDRC = ?", {IDRC});
}

QStringList DocjusChoices(store::Database& db, const AppContext& ctx, bool income)
{
    return DistinctValues(db, ctx.platiPath(),
                          income ? QStringLiteral("INCASAT > 0") : QStringLiteral("PLATIT > 0"),
                          QStringLiteral("DOCJUS"));
}

QString CutReprez(const QString& REPREZ)
{
    // Only the first separator counts: "A - B - C" gives "A", and "A-B" without the spaces stays
    // whole.
    const qsizetype at = REPREZ.indexOf(QLatin1String(" - "));
    return at < 0 ? REPREZ : REPREZ.left(at);
}

QStringList ReprezChoices(store::Database& db, const AppContext& ctx)
{
    QStringList out;
    for (const QString& v : DistinctValues(db, ctx.platiPath(), QString(), QStringLiteral("REPREZ"))) {
        const QString cut = CutReprez(v);
        // A text that starts with the separator is cut to nothing and would show as a blank
        // choice.
        if (!cut.trimmed().isEmpty())
            out.append(cut);
    }
    // Cutting can bring equal texts together and change their order.
    std::sort(out.begin(), out.end());
    // std::unique drops only neighbouring duplicates, so it relies on the sort just before.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString PrintCashRegister(store::Database& db, const AppContext& ctx, const CashRegisterView& view,
                          const QDate& from, const QDate& to, const QString& carriedIn)
{
    if (!view.isOpen())
        return QString();
    // The table holds the rows in reading order plus later additions, so the query must repeat the
    // register order itself. view.path() waits for the writer and passes on its error before
    // anything is read.
    store::Query rows =
        db.query("SELECT DATAR, DOCJUS, SERIE, NR, INCASAT, PLATIT, REPREZ FROM " + quoted(view.path()) +
                     " WHERE DATAR >= ? AND DATAR <= ? ORDER BY DATAR, PLATIT, DOCJUS, SERIE, NR",
                 {from, to});
    return FillTemplateRows(
        ctx, ctx.dataPath(QStringLiteral("RC.xls")),
        {{QStringLiteral("#PERIOADA"), "perioada " + TitleDate(from) + " - " + TitleDate(to)},
         {QStringLiteral("#SOLDP"), carriedIn}},
        &rows);
}

} // namespace vodra::collections
