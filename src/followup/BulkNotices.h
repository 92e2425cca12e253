#pragma once

// Acts for every debtor at once: the consumers whose debt passes the operator's thresholds
// are listed with the amounts and deadline one act would freeze for them, and the chosen
// ones receive one act each, numbered consecutively from the type's counter and printed in
// one document, one act per page.

#include "collections/Penalties.h"
#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "followup/Acts.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

namespace vodra {

namespace consumers {
class RecordsData;
}
namespace store {
class Database;
}

namespace followup {

// The menu item and the window's caption.
QString BulkNoticesItem(); // "Instiintari pentru toti datornicii"

struct BulkCriteria
{
    QString TIPACT = NoticeType();
    QDate UDATA;                // the acts' date
    QString LOC;                // only the consumers of this locality; empty: all
    double minDebt = 0;         // the total owed (with penalties) is at least this
    int minAgeDays = 0;         // the oldest unpaid invoice is at least this many days old at UDATA
    bool includeRecent = false; // also those with an act of this type in the last 30 days
};

// How far back an act of the same type keeps a consumer out of a new run.
constexpr int RecentActDays = 30;

struct BulkCandidate
{
    consumers::ConsumerRow consumer;
    FrozenDebt debt;
    bool chosen = true;
};

// The consumers that have an act of the type dated on or after UDATA - 30 days.
QSet<qint64> ConsumersWithRecentAct(store::Database& db, const AppContext& ctx, const QString& TIPACT,
                                    const QDate& UDATA);

// The qualifying consumers in the order of the records window (by name), each with the debt
// the records window would show today frozen as one act would freeze it.  A consumer owes
// something when its total is above 0; a debt with no invoice at all (an opening balance)
// is older than the register and passes any age.  `recent` is left out unless
// criteria.includeRecent.
QList<BulkCandidate> ProposeBulk(const consumers::RecordsData& data, const collections::PenaltySettings& s,
                                 const QSet<qint64>& recent, const BulkCriteria& criteria,
                                 const QDate& today);
// The same, reading the three lists and the recent acts from the tables.
QList<BulkCandidate> ProposeBulk(store::Database& db, const AppContext& ctx,
                                 const collections::PenaltySettings& s, const BulkCriteria& criteria,
                                 const QDate& today);

struct BulkResult
{
    int count = 0;
    qint64 firstNumber = 0;
    qint64 lastNumber = 0;
    qint64 total = 0;   // bani, the sum of the acts' TOTAL
    QString document;   // the RTF document with one act per page
    QList<ActRow> acts; // as stored
};

// Issues one act per chosen candidate, all or none: the document is written first; then the
// act numbers and identifiers are taken as two blocks of the counters, under their lock, and
// the acts are stored by one statement, which either stores them all or leaves Urmarire as it
// was (the document is then deleted).  One change-log line names the whole run.  The
// document is opened at the end.  Throws store::StoreError or RtfError; nothing is issued
// when no candidate is chosen (count 0).
BulkResult IssueBulk(store::Database& db, const AppContext& ctx, const QList<BulkCandidate>& candidates,
                     const BulkCriteria& criteria, const QDate& today);

// The change-log line of a run.
QString BulkLogText(const QString& TIPACT, int count, qint64 first, qint64 last, qint64 total);

// The window's list: "Abonat" with a tick per consumer, "Localitatea", "Adresa", "Restanta",
// "Debit", "Penalitati", "TOTAL", "Termen".
const QList<RowColumn<BulkCandidate>>& BulkColumns();

class BulkTableModel : public RowTableModel<BulkCandidate>
{
    Q_OBJECT
public:
    explicit BulkTableModel(QObject* parent = nullptr);

    void setCandidates(QList<BulkCandidate> rows);
    // The candidates with their ticks as the operator left them.
    QList<BulkCandidate> candidates() const;
    QList<BulkCandidate> chosen() const;
    int chosenCount() const;
    qint64 chosenTotal() const; // bani
    void setAllChosen(bool on);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void chosenChanged();

private:
    QVector<bool> m_chosen;
};

} // namespace followup
} // namespace vodra
