#pragma once

// Sending the invoices of a period to the national e-invoice system and following them up,
// with the rules every caller keeps (windows, vodractl): the intent is recorded before each
// upload; uploads whose answer was lost are looked up first; an invoice whose current file
// is accepted or being processed is never sent again; a changed invoice is sent again only
// when the operator asks; the run stops cleanly at the service's call limit and resumes at
// the next run where it stopped.

#include "common/AppContext.h"
#include "efactura/Client.h"
#include "efactura/StatusTable.h"
#include "einvoice/EInvoiceRun.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace vodra::store {
class Database;
} // namespace vodra::store

namespace vodra::einvoice {
class InvoiceSchema;
} // namespace vodra::einvoice

namespace vodra::efactura {

// The SHA-256 of a file, hex.
QString FileHash(const QByteArray& xml);
// True when the buyer is a natural person (uploadb2c): not a legal person (TIPPF "J").
bool NaturalPerson(const einvoice::Record& r);
// Where the signed ZIP of an accepted invoice is kept: Data/eFactura/<year>/<series><number>.zip.
QString ZipPath(const AppContext& ctx, const Upload& u);

struct Failure
{
    QString invoiceId;
    QString reason;
};

struct SendOptions
{
    bool resendChanged = false; // the operator asked to send changed invoices again
    // Called after every invoice with the count done so far and the count in all.
    std::function<void(int done, int total)> progress;
};

struct SendResult
{
    int invoices = 0;        // in the list given
    int sent = 0;            // uploaded now and taken by the service
    int alreadySent = 0;     // skipped: the same file is accepted or being processed
    int recovered = 0;       // uploads of an earlier run found again in the message list
    QList<Failure> changed;  // skipped: changed since it was accepted (resendChanged off)
    QList<Failure> failures; // not written, breaking the UBL schema, or refused at upload
    QString stopped;         // why the run stopped before the end (call limit, network, authorisation)
};

struct PollResult
{
    int checked = 0;
    int finals = 0;     // became final now
    int processing = 0; // still in processing
    QString stopped;
};

struct FetchResult
{
    int downloaded = 0;
    QList<Failure> failures;
    QString stopped;
};

class Service
{
public:
    Service(Client& client, store::Database& db, const AppContext& ctx, QString fiscalCode);
    ~Service();

    StatusTable& table() { return m_table; }
    // The header the files are built on: the built-in template unless given here.
    void useHeader(const QByteArray& header) { m_header = header; }

    // Looks up, in the service's message list, the uploads whose answer was not recorded;
    // returns how many were found again.  Rows not yet listed stay pending (they are never
    // sent again while pending).
    int recoverPending();

    // Uploads the invoices not sent yet.  Each file is checked against the UBL 2.1 schema
    // first; one that breaks it is not sent (no row is written for it) and is listed with its
    // first breaches, which also go into the error text of the invoice's newest row, if any.
    SendResult send(const QList<einvoice::Record>& invoices, const einvoice::Supplier& supplier,
                    const einvoice::LineBuilder& lines, const SendOptions& options = {});
    // Asks the state of every upload still in processing (of the period when given); for
    // "nok" the error report is downloaded and its messages kept in EROARE.
    PollResult poll(const QDate& first = {}, const QDate& last = {});
    // Downloads the signed ZIP of every accepted upload that is not yet beside the data.
    FetchResult fetch(const QDate& first = {}, const QDate& last = {});

private:
    QString errorReportText(const QByteArray& zip);

    Client& m_client;
    store::Database& m_db;
    AppContext m_ctx;
    QString m_cif;
    StatusTable m_table;
    QByteArray m_header;
    // Parsed at the first file to upload, then kept for the run.
    std::unique_ptr<einvoice::InvoiceSchema> m_schema;
};

// The final text of a sending run for the operator: counts and the failures one per line.
QString SendSummary(const SendResult& r);
QString PollSummary(const PollResult& r);
// The change-log entry of a sending run: the period and the counts, never a token.
void LogSending(store::Database& db, const AppContext& ctx, const QString& periodText, const SendResult& r);

} // namespace vodra::efactura
