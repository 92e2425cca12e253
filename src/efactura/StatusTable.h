#pragma once

// EFactura.dbf: one row per upload of an invoice to the national e-invoice system.  The row
// is written with the state "trimitere" before the upload starts and completed with the
// upload index after the answer, so a crash in between leaves a row that says an answer may
// be missing; such rows are looked up through the service's message list before anything
// is sent again.

#include "common/AppContext.h"

#include <QDate>
#include <QList>
#include <QString>

namespace vodra::store {
class Database;
} // namespace vodra::store

namespace vodra::efactura {

// States of a row: the service's own four, and ours for the time before its answer and for
// a refusal at the upload itself.
inline const QString StatePending = QStringLiteral("trimitere");
inline const QString StateProcessing = QStringLiteral("in prelucrare");
inline const QString StateOk = QStringLiteral("ok");
inline const QString StateNok = QStringLiteral("nok");
inline const QString StateXmlErrors = QStringLiteral("XML cu erori nepreluat de sistem");
inline const QString StateRefused = QStringLiteral("refuzat la incarcare");

struct Upload
{
    qint64 IDEF = 0;
    qint64 IDFACT = 0;
    QString SERIEF;
    qint64 NRF = 0;
    QDate DATAF;
    QString HASH;   // SHA-256 of the uploaded file, hex
    QString TRIMIS; // upload time, ISO
    QString IDINC;  // upload index
    QString STARE;
    QString IDDESC;    // download id of the signed invoice or of the error report
    QString VERIFICAT; // time of the last state check, ISO
    QString EROARE;

    QString invoiceId() const { return SERIEF + QString::number(NRF); }
};

class StatusTable
{
public:
    StatusTable(store::Database& db, const AppContext& ctx);

    QString path() const { return m_path; }
    // Every row in the order written; of a period by the invoice date (both included).
    QList<Upload> all();
    QList<Upload> ofPeriod(const QDate& first, const QDate& last);
    // The newest row of each invoice.
    QHash<qint64, Upload> latestByInvoice();

    // Writes the intent row and returns its IDEF.
    qint64 recordIntent(const Upload& u);
    void recordUpload(qint64 idef, const QString& index, const QString& state, const QString& error);
    void recordState(qint64 idef, const QString& state, const QString& downloadId, const QString& checked,
                     const QString& error);
    // Only the error text, the state kept.
    void recordError(qint64 idef, const QString& error);

private:
    store::Database& m_db;
    AppContext m_ctx;
    QString m_path;
};

} // namespace vodra::efactura
