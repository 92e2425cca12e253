/*
 * Proposes follow-up acts for all debtors that match the criteria and issues the chosen ones in a
 * single run. ProposeBulk filters the consumers and freezes each debt with FreezeDebt;
 * BulkTableModel shows the candidates and keeps the user's ticks; IssueBulk turns the ticked ones
 * into acts. IssueBulk depends on its order: document first, then a trial in a scratch table, then
 * the counters, then one insert into Urmarire. What can fail early therefore does so before a
 * number is used up.
 */
#include "followup/BulkNotices.h"

#include "billing/ScratchTable.h"
#include "common/ChangeLog.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "consumers/Records.h"
#include "documents/RtfReplace.h"
#include "store/Database.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <QFile>
#include <QHash>

namespace vodra::followup {

using collections::fromBani;
using collections::toBani;
using store::quoted;

namespace {

// Ends the progress window however the run ends.
struct ProgressGuard
{
    explicit ProgressGuard(const QString& text)
    {
        Ui::instance().beginProgress();
        Ui::instance().setProgressText(text);
    }
    ~ProgressGuard() { Ui::instance().endProgress(); }
    // A copy would call endProgress a second time when it is destroyed, so copying is ruled out.
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
};

// The document of a run is deleted unless the acts it shows were stored.
struct DocumentGuard
{
    QString path;
    // Starts as false, so an exception thrown anywhere between writing the document and storing
    // the acts removes the file.
    bool keep = false;
    ~DocumentGuard()
    {
        if (!keep && !path.isEmpty())
            QFile::remove(path);
    }
};

// Failures are thrown, not shown as in PrintAct, because the caller must stop before it takes
// numbers or stores acts.
QString writeDocument(const AppContext& ctx, const QList<ActRow>& acts, const QString& TIPACT,
                      const QDate& today)
{
    TRTFReplace rtf;
    rtf.RTFSursa = ctx.dataPath(TemplateFileOf(TIPACT));
    rtf.RTFDest = TempFileName(ctx, QStringLiteral("SomTit"), QStringLiteral(".rtf"));
    if (rtf.RTFDest.isEmpty())
        throw RtfError("Nu pot scrie in " + ctx.tempFolder + "!");
    if (!rtf.BeginDocument())
        throw RtfError(rtf.errorString());
    for (qsizetype i = 0; i < acts.size(); ++i) {
        // The break goes before each act except the first, so three acts get two breaks and the
        // document has no empty page at either end.
        if (i > 0)
            rtf.NewPage();
        // The tags are set anew for each act before its body is written, so that each copy carries
        // its own consumer's values.
        AddActTags(rtf, acts.at(i), today);
        rtf.WriteBodyAsIs();
    }
    rtf.EndDocument();
    return rtf.RTFDest;
}

} // namespace

QString BulkNoticesItem()
{
    return QStringLiteral("Instiintari pentru toti datornicii");
}

// Only acts of the same type count, so a recent notice does not hold back a summons. The first day
// of the window is included, and there is no upper limit: an act dated after UDATA counts as
// recent too.
QSet<qint64> ConsumersWithRecentAct(store::Database& db, const AppContext& ctx, const QString& TIPACT,
                                    const QDate& UDATA)
{
    const store::Query q =
        db.query("SELECT DISTINCT IDOM FROM " + quoted(ctx.tablePath(QStringLiteral("Urmarire"))) +
                     " WHERE TIPACT = ? AND UDATA >= ?",
                 {TIPACT, UDATA.addDays(-RecentActDays)});
    QSet<qint64> out;
    for (const QVariantList& r : q.rows())
        out.insert(r.at(0).toLongLong());
    return out;
}

QList<BulkCandidate> ProposeBulk(const consumers::RecordsData& data, const collections::PenaltySettings& s,
                                 const QSet<qint64>& recent, const BulkCriteria& criteria, const QDate& today)
{
    // The limit is converted to bani once, so the comparison below is between whole numbers and a
    // debt exactly at the limit is kept.
    const qint64 minDebt = toBani(criteria.minDebt);
    const QString loc = criteria.LOC.trimmed();
    QList<BulkCandidate> out;
    for (const consumers::ConsumerRow& c : data.consumers()) {
        // An empty locality in the criteria lets all consumers through. This test and the next
        // need no balance, so they come before the figures are computed.
        if (!loc.isEmpty() && c.LOC.trimmed().compare(loc, Qt::CaseInsensitive) != 0)
            continue;
        if (!criteria.includeRecent && recent.contains(c.IDOM))
            continue;
        // The figures the records window shows for this consumer today.
        const collections::BalanceFigures f = data.balanceOf(&c, s, today, today);
        const qint64 total = toBani(f.restDePlata);
        // The test for zero stands apart from the limit: with a minimum of 0, consumers who owe
        // nothing or have paid in advance are still left out.
        if (total <= 0 || total < minDebt)
            continue;
        QList<collections::LedgerInvoice> invoices;
        const QVector<int>& at = data.invoicesOf(c.IDOM);
        invoices.reserve(at.size());
        // invoicesOf gives positions in the list of all invoices, not invoices. Their order is
        // kept, and FreezeDebt relies on it running from oldest to newest.
        for (const int i : at)
            invoices.append({data.invoices().at(i).DATAF, data.invoices().at(i).TOTAL});
        BulkCandidate b;
        b.consumer = c;
        b.debt = FreezeDebt(f.restDePlata, f.penalitati, invoices, s.ZIPEN);
        // The age is counted up to the date of the acts, not to today. With a minimum of 30, a
        // debt 29 days old is skipped and one of 30 days is kept. A consumer without a valid
        // invoice date has no age to test and stays in the proposal.
        if (b.debt.oldestUnpaid.isValid() && b.debt.oldestUnpaid.daysTo(criteria.UDATA) < criteria.minAgeDays)
            continue;
        out.append(std::move(b));
    }
    return out;
}

QList<BulkCandidate> ProposeBulk(store::Database& db, const AppContext& ctx,
                                 const collections::PenaltySettings& s, const BulkCriteria& criteria,
                                 const QDate& today)
{
    ProgressGuard progress(QStringLiteral("Calculez..."));
    consumers::RecordsData data;
    data.loadAll(db, ctx);
    // When recent acts are to be included the filter never looks at this set, so the query is
    // spared.
    const QSet<qint64> recent = criteria.includeRecent
                                    ? QSet<qint64>()
                                    : ConsumersWithRecentAct(db, ctx, criteria.TIPACT, criteria.UDATA);
    return ProposeBulk(data, s, recent, criteria, today);
}

QString BulkLogText(const QString& TIPACT, int count, qint64 first, qint64 last, qint64 total)
{
    return "Adaugare " + TIPACT + " pentru toti datornicii: " + QString::number(count) + " acte, nr. " +
           QString::number(first) + "-" + QString::number(last) + ", " + MoneyText(total) + " lei.";
}

BulkResult IssueBulk(store::Database& db, const AppContext& ctx, const QList<BulkCandidate>& candidates,
                     const BulkCriteria& criteria, const QDate& today)
{
    BulkResult r;
    for (const BulkCandidate& c : candidates) {
        if (!c.chosen)
            continue;
        ActRow a = ActOf(c.consumer, c.consumer.NUMEP, c.debt);
        a.TIPACT = criteria.TIPACT;
        a.UDATA = criteria.UDATA;
        r.acts.append(a);
        // The sum is kept in bani, so the total in the log equals the sum of the acts to the last
        // ban.
        r.total += a.TOTAL;
    }
    r.count = int(r.acts.size());
    // With nothing chosen the run ends here, before any message, document or counter is touched.
    if (r.count == 0)
        return r;

    // The warning appears once for the whole run, before the progress window opens, and does not
    // stop the run.
    const TemplateWarning w = TemplateWarningFor(ctx, criteria.TIPACT);
    if (!w.text.isEmpty())
        Mesaj(w.title, w.text, MsgWarning, BtnOk);
    ProgressGuard progress(QStringLiteral("Emitere acte..."));

    // The printed acts carry no number, so the document is written before anything is
    // taken or stored: a document that cannot be written leaves the counters as they were.
    DocumentGuard document{writeDocument(ctx, r.acts, criteria.TIPACT, today)};

    const QString urmarire = ctx.tablePath(QStringLiteral("Urmarire"));
    // The columns are read from Urmarire itself, so the scratch table has the same structure and
    // the final insert can copy field by field.
    const QList<store::FieldDef> fields = db.columns(urmarire);
    billing::ScratchTable scratch(db, ctx, fields);

    // The acts go first into a scratch table with their place in the run as identifier and
    // number, so that a value the table refuses stops the run before any counter moves.
    QHash<QString, int> col;
    // Names are stored in upper case because the lookups below use upper-case names, whatever case
    // the table has.
    for (int i = 0; i < fields.size(); ++i)
        col.insert(fields.at(i).name.toUpper(), i);
    QList<QVariantList> rows;
    rows.reserve(r.count);
    for (int i = 0; i < r.count; ++i) {
        const ActRow& a = r.acts.at(i);
        QVariantList row(fields.size());
        const auto set = [&](const char* name, const QVariant& v) {
            // A column the table lacks is passed over. A column that is not set here keeps an
            // invalid QVariant.
            const int k = col.value(QLatin1String(name), -1);
            if (k >= 0)
                row[k] = v;
        };
        set("IDURM", i);
        set("IDOM", a.IDOM);
        set("TIPACT", a.TIPACT);
        set("UNR", QString::number(i));
        set("UDATA", a.UDATA);
        set("SERIEC", a.SERIEC);
        set("NUMEP", a.NUMEP);
        set("LOC", a.LOC);
        set("ADRESA", a.ADRESA);
        set("ROL", a.ROL);
        set("CNP", a.CNP);
        set("CONNR", a.CONNR);
        set("CONDATA", a.CONDATA.isValid() ? QVariant(a.CONDATA) : QVariant());
        set("REST", fromBani(a.REST));
        set("DEBIT", fromBani(a.DEBIT));
        set("PENAL", fromBani(a.PENAL));
        set("TOTAL", fromBani(a.TOTAL));
        set("TERMEN", a.TERMEN);
        rows.append(row);
    }
    store::DbfTable::open(scratch.path())->appendMany(rows);

    // Two blocks under the counters' lock: consecutive numbers even while other
    // workstations issue acts, and the counter left one past the last number.
    r.firstNumber = TakeCounters(ctx, criteria.TIPACT, r.count);
    // The range includes both ends: 3 acts from number 120 run to 122.
    r.lastNumber = r.firstNumber + r.count - 1;
    const qint64 firstId = TakeCounters(ctx, QStringLiteral("IDURM"), r.count);

    QStringList names;
    QStringList values;
    QVariantList params;
    // Fields are copied by name, except that the two with a place in the run are shifted by the
    // start of their block. With first identifier 500 and first number 120, the row at place 2
    // becomes 502 and "122". UNR holds text, hence the cast to a number and back.
    for (const store::FieldDef& f : fields) {
        names.append(f.name);
        if (f.name.compare("IDURM", Qt::CaseInsensitive) == 0) {
            values.append(QStringLiteral("IDURM + ?"));
            // Each parameter is appended together with its placeholder, so the two lists agree
            // whichever of the two columns comes first in the table.
            params.append(firstId);
        } else if (f.name.compare("UNR", Qt::CaseInsensitive) == 0) {
            values.append(QStringLiteral("CAST(CAST(UNR AS INTEGER) + ? AS TEXT)"));
            params.append(r.firstNumber);
        } else {
            values.append(f.name);
        }
    }
    // One statement: every act is stored, or none.
    db.exec(QString("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                .arg(quoted(urmarire), names.join(", "), values.join(", "), quoted(scratch.path())),
            params);
    // From here the acts exist, so the document must outlive the run even if logging or opening it
    // throws.
    document.keep = true;
    r.document = document.path;
    // Repeats the shift made by the SQL, so the returned acts carry the stored identifiers and
    // numbers without being read again.
    for (int i = 0; i < r.count; ++i) {
        r.acts[i].IDURM = firstId + i;
        r.acts[i].UNR = QString::number(r.firstNumber + i);
    }

    LogAction(db, ctx, BulkLogText(criteria.TIPACT, r.count, r.firstNumber, r.lastNumber, r.total));
    OpenResult(r.document);
    return r;
}

// ---- BulkTableModel ------------------------------------------------------------------------

const QList<RowColumn<BulkCandidate>>& BulkColumns()
{
    static const QList<RowColumn<BulkCandidate>> columns = {
        {"Abonat", [](const BulkCandidate& c) { return c.consumer.NUMEP; }},
        {"Localitatea", [](const BulkCandidate& c) { return c.consumer.LOC; }},
        {"Adresa", [](const BulkCandidate& c) { return c.consumer.ADRESA; }},
        {"Restanta", [](const BulkCandidate& c) { return MoneyText(c.debt.REST); }, AlignNumber},
        {"Debit", [](const BulkCandidate& c) { return MoneyText(c.debt.DEBIT); }, AlignNumber},
        {"Penalitati", [](const BulkCandidate& c) { return MoneyText(c.debt.PENAL); }, AlignNumber},
        {"TOTAL", [](const BulkCandidate& c) { return MoneyText(c.debt.TOTAL); }, AlignNumber},
        {"Termen", [](const BulkCandidate& c) { return c.debt.TERMEN; }},
    };
    return columns;
}

BulkTableModel::BulkTableModel(QObject* parent) : RowTableModel<BulkCandidate>(BulkColumns(), parent) {}

void BulkTableModel::setCandidates(QList<BulkCandidate> rows)
{
    // m_chosen runs parallel to the rows, one mark for each. It is filled before setRows, because
    // the list is moved away there and a view that redraws then asks data() for the marks.
    m_chosen.clear();
    for (const BulkCandidate& c : rows)
        m_chosen.append(c.chosen);
    setRows(std::move(rows));
    Q_EMIT chosenChanged();
}

// Ticks change only m_chosen, so the flag inside the stored rows may be out of date. The copy
// returned here gets the current marks.
QList<BulkCandidate> BulkTableModel::candidates() const
{
    QList<BulkCandidate> out = rows();
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i].chosen = m_chosen.at(i);
    return out;
}

QList<BulkCandidate> BulkTableModel::chosen() const
{
    QList<BulkCandidate> out;
    for (const BulkCandidate& c : candidates())
        if (c.chosen)
            out.append(c);
    return out;
}

int BulkTableModel::chosenCount() const
{
    return int(m_chosen.count(true));
}

// Reads the marks directly, so no copy of the candidates is made each time the total is refreshed.
qint64 BulkTableModel::chosenTotal() const
{
    qint64 total = 0;
    for (qsizetype i = 0; i < rows().size(); ++i)
        if (m_chosen.at(i))
            total += rows().at(i).debt.TOTAL;
    return total;
}

void BulkTableModel::setAllChosen(bool on)
{
    m_chosen.fill(on);
    // An empty model has no cell to name as the end of the range, so the data signal is skipped;
    // chosenChanged still goes out so that listeners refresh their count and total.
    if (!m_chosen.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_chosen.size()) - 1, 0), {Qt::CheckStateRole});
    Q_EMIT chosenChanged();
}

QVariant BulkTableModel::data(const QModelIndex& index, int role) const
{
    // The check box belongs to the first column only. The row is compared with the number of marks
    // so that a stale index cannot read past the end.
    if (role == Qt::CheckStateRole && index.isValid() && index.column() == 0 && index.row() < m_chosen.size())
        return m_chosen.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    return RowTableModel<BulkCandidate>::data(index, role);
}

bool BulkTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole ||
        index.row() >= m_chosen.size())
        return false;
    // Only a full check counts as chosen; a partial state clears the mark.
    m_chosen[index.row()] = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT chosenChanged();
    return true;
}

Qt::ItemFlags BulkTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = RowTableModel<BulkCandidate>::flags(index);
    // Qt's standard delegate toggles a check box only when this flag is set; without it the box
    // would be drawn but clicks would have no effect.
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace vodra::followup
