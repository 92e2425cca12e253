/*
 * Stores one row per upload attempt, so an invoice sent again has several. An attempt is inserted
 * as pending, and the IDEF returned then is the key for all later updates of its index, state and
 * error. IDEF grows with each insert, which lets readers take an invoice's last row as its newest
 * attempt.
 */
#include "efactura/StatusTable.h"

#include "common/DataFolder.h"
#include "common/Settings.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/SqlText.h"

#include <QFile>

namespace vodra::efactura {

namespace {

using store::quoted;

// Shared by both SELECTs and read back by name in read, so a new column has to be added in both
// places.
const QString Columns =
    QStringLiteral("IDEF, IDFACT, SERIEF, NRF, DATAF, HASH, TRIMIS, IDINC, STARE, IDDESC, VERIFICAT, EROARE");

QList<Upload> read(store::Query q)
{
    QList<Upload> out;
    out.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        Upload u;
        u.IDEF = q.integer("IDEF");
        u.IDFACT = q.integer("IDFACT");
        u.SERIEF = q.text("SERIEF");
        u.NRF = q.integer("NRF");
        u.DATAF = q.date("DATAF");
        u.HASH = q.text("HASH");
        u.TRIMIS = q.text("TRIMIS");
        u.IDINC = q.text("IDINC");
        u.STARE = q.text("STARE");
        u.IDDESC = q.text("IDDESC");
        u.VERIFICAT = q.text("VERIFICAT");
        u.EROARE = q.text("EROARE");
        out.append(u);
    }
    return out;
}

} // namespace

StatusTable::StatusTable(store::Database& db, const AppContext& ctx)
    : m_db(db), m_ctx(ctx), m_path(vodra::tablePath(ctx, "EFactura"))
{
    // A data folder of an older version gets the table on first use.
    if (!QFile::exists(m_path))
        m_db.createTable(m_path, store::schemaTable("EFactura").fields);
}

// The order is part of the contract: latestByInvoice and the sending code take the last row of an
// invoice as its newest.
QList<Upload> StatusTable::all()
{
    return read(m_db.query("SELECT " + Columns + " FROM " + quoted(m_path) + " ORDER BY IDEF"));
}

// Both dates are included. Sorting by series and number keeps the attempts of one invoice
// together, oldest first.
QList<Upload> StatusTable::ofPeriod(const QDate& first, const QDate& last)
{
    return read(m_db.query("SELECT " + Columns + " FROM " + quoted(m_path) +
                               " WHERE DATAF >= ? AND DATAF <= ? ORDER BY SERIEF, NRF, IDEF",
                           {first, last}));
}

QHash<qint64, Upload> StatusTable::latestByInvoice()
{
    QHash<qint64, Upload> latest;
    for (const Upload& u : all())
        latest.insert(u.IDFACT, u); // rows come in IDEF order: the last one wins
    return latest;
}

qint64 StatusTable::recordIntent(const Upload& u)
{
    // The counter under its lock file keeps two workstations sending at once apart; the
    // table's own top guards against a counter that lags behind (a restored settings file).
    qint64 idef = TakeCounter(m_ctx, "IDEF").toLongLong();
    store::Query q = m_db.query("SELECT MAX(IDEF) AS TOP FROM " + quoted(m_path));
    // MAX over an empty table gives null, which counts as 0.
    const qint64 top = q.isEmpty() || q.isNull("TOP") ? 0 : q.integer("TOP");
    // With a counter of 5 and a highest IDEF of 8, the row gets 9 and the counter is set to 10,
    // the next free number.
    if (idef <= top) {
        idef = top + 1;
        WriteCounter(m_ctx, "IDEF", QString::number(idef + 1));
    }
    m_db.exec("INSERT INTO " + quoted(m_path) +
                  " (IDEF, IDFACT, SERIEF, NRF, DATAF, HASH, TRIMIS, STARE) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {idef, u.IDFACT, u.SERIEF, u.NRF, u.DATAF, u.HASH, u.TRIMIS, StatePending});
    return idef;
}

// Overwrites the index too, so a refused upload, passed with an empty one, keeps none. The error
// text is cut to 254 characters.
void StatusTable::recordUpload(qint64 idef, const QString& index, const QString& state, const QString& error)
{
    m_db.exec("UPDATE " + quoted(m_path) + " SET IDINC = ?, STARE = ?, EROARE = ? WHERE IDEF = ?",
              {index, state, error.left(254), idef});
}

// Leaves IDINC alone, since poll needs it to ask again about a row still in processing. An empty
// downloadId or error clears the earlier value.
void StatusTable::recordState(qint64 idef, const QString& state, const QString& downloadId,
                              const QString& checked, const QString& error)
{
    m_db.exec("UPDATE " + quoted(m_path) +
                  " SET STARE = ?, IDDESC = ?, VERIFICAT = ?, EROARE = ? WHERE IDEF = ?",
              {state, downloadId, checked, error.left(254), idef});
}

// State and check time stay as they were, so a note about a newer file does not change what is
// known of this upload.
void StatusTable::recordError(qint64 idef, const QString& error)
{
    m_db.exec("UPDATE " + quoted(m_path) + " SET EROARE = ? WHERE IDEF = ?", {error.left(254), idef});
}

} // namespace vodra::efactura
