/*
 * Takes invoices through upload, state checks and the download of the signed ZIP, with the status
 * table's rows as the memory between runs. Sending settles rows whose answer was lost before
 * anything else, then compares each built file's hash with the invoice's earlier rows to choose
 * between skipping, reporting and uploading. Polling moves rows in processing to their final
 * state, and fetching saves the ZIP of the accepted ones. A run can stop part way, because the
 * next one decides again from the rows and the files on disk.
 */
#include "efactura/Sending.h"

#include "base/Clock.h"
#include "common/ChangeLog.h"
#include "efactura/Zip.h"
#include "einvoice/InvoiceSchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

namespace vodra::efactura {

namespace {

// An upload whose answer was lost and that the message list still does not show after this
// long was not taken by the service (it lists every processed upload within a day or two).
constexpr qint64 PendingGiveUpSeconds = 3 * 24 * 3600;

QString now()
{
    // The first 19 characters are yyyy-MM-ddTHH:mm:ss. Anything after them, such as a zone suffix,
    // is cut, so recoverPending reads the stored text back as local time.
    return Clock::now().toString(Qt::ISODate).left(19);
}

// QSaveFile puts the bytes in a temporary file and renames it at commit, so a failed write leaves
// no partial ZIP under the final name. That matters because fetch takes an existing file as
// already downloaded.
void writeZip(const QString& path, const QByteArray& zip)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(zip) != zip.size() || !f.commit())
        throw ServiceError("Fisierul " + path + " nu a putut fi scris.");
}

// Both ends are included. An invalid first date turns the filter off, whatever last holds.
bool inPeriod(const Upload& u, const QDate& first, const QDate& last)
{
    return !first.isValid() || (u.DATAF >= first && u.DATAF <= last);
}

} // namespace

QString FileHash(const QByteArray& xml)
{
    return QString::fromLatin1(QCryptographicHash::hash(xml, QCryptographicHash::Sha256).toHex());
}

// Only "J", in either case and with spaces around it, means a legal person; an empty TIPPF
// therefore goes to the natural person's upload.
bool NaturalPerson(const einvoice::Record& r)
{
    return r.TIPPF.trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) != 0;
}

QString ZipPath(const AppContext& ctx, const Upload& u)
{
    // The series goes into a file name: nothing of it may lead out of the folder.
    QString name = u.invoiceId();
    // Letters and digits of any script stay, and each other character except - and _ becomes an
    // underscore: "A/1.2" gives "A_1_2".
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != '-' && c != '_')
            c = '_';
    }
    return ctx.dataPath(QStringLiteral("eFactura/%1/%2.zip").arg(u.DATAF.year()).arg(name));
}

// The client and the database are held by reference and must outlive the service. An empty fiscal
// code is refused here, so no call goes out without a cif.
Service::Service(Client& client, store::Database& db, const AppContext& ctx, QString fiscalCode)
    : m_client(client), m_db(db), m_ctx(ctx), m_cif(CifParameter(fiscalCode)), m_table(db, ctx)
{
    if (m_cif.isEmpty())
        throw ServiceError("Completati la butonul Administrare codul fiscal al furnizorului!");
}

// Defined here, where InvoiceSchema is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
Service::~Service() = default;

// Collects the errorMessage attribute of any element in the ZIP's XML files, leaving out the
// signature. Malformed XML ends the loop for that file, and the messages read before the fault are
// kept.
QString Service::errorReportText(const QByteArray& zip)
{
    QStringList messages;
    for (const ZipEntry& e : ReadZip(zip)) {
        if (!e.name.endsWith(".xml", Qt::CaseInsensitive) ||
            e.name.startsWith("semnatura", Qt::CaseInsensitive))
            continue;
        QXmlStreamReader r(e.data);
        while (!r.atEnd()) {
            if (r.readNext() == QXmlStreamReader::StartElement && r.attributes().hasAttribute("errorMessage"))
                messages.append(r.attributes().value("errorMessage").toString().simplified());
        }
    }
    return messages.isEmpty() ? QStringLiteral("Factura a fost respinsa (raportul nu are mesaje).")
                              : messages.join("; ");
}

// Matches lost uploads by content: a pending row has no upload index yet, but its HASH equals that
// of the invoice file inside the service's signed answer.
int Service::recoverPending()
{
    QList<Upload> pending;
    QSet<QString> known;
    for (const Upload& u : m_table.all()) {
        if (u.STARE == StatePending)
            pending.append(u);
        else if (!u.IDINC.isEmpty())
            known.insert(u.IDINC);
    }
    // With nothing pending, the message list is not asked for, so an ordinary run spends no call
    // here.
    if (pending.isEmpty())
        return 0;
    QDateTime oldest = Clock::now();
    for (const Upload& u : pending)
        oldest = qMin(oldest, QDateTime::fromString(u.TRIMIS, Qt::ISODate));
    // Reaches back to the oldest pending row plus one day: sent 2 days ago gives 3. The bounds
    // keep it at 1 when the clock was set back and at 60 for very old rows.
    const int days = int(qBound(qint64(1), oldest.daysTo(Clock::now()) + 1, qint64(60)));
    int found = 0;
    for (const Message& m : m_client.messages(days, m_cif)) {
        // Only an accepted upload's answer holds the file as sent; the list also carries the
        // invoices the utility received and the error reports.
        if (m.type != QLatin1String("FACTURA TRIMISA") || m.uploadIndex.isEmpty() ||
            known.contains(m.uploadIndex) || m.downloadId.isEmpty())
            continue;
        // Marked before the download, so a second message with the same upload index costs no
        // further call.
        known.insert(m.uploadIndex);
        // The signed answer holds the invoice file as it was uploaded: its hash names the row.
        const QByteArray zip = m_client.download(m.downloadId);
        QSet<QString> hashes;
        try {
            for (const ZipEntry& e : ReadZip(zip)) {
                if (!e.name.startsWith("semnatura", Qt::CaseInsensitive))
                    hashes.insert(FileHash(e.data));
            }
        } catch (const ZipError&) {
            continue;
        }
        for (int i = 0; i < pending.size(); ++i) {
            const Upload& u = pending.at(i);
            if (!hashes.contains(u.HASH))
                continue;
            // Two updates are needed because they write different columns: recordUpload sets
            // IDINC, and recordState sets IDDESC and the check time.
            m_table.recordUpload(u.IDEF, m.uploadIndex, StateProcessing, {});
            m_table.recordState(u.IDEF, StateOk, m.downloadId, now(), {});
            writeZip(ZipPath(m_ctx, u), zip);
            // u refers into this list and must not be used after the removal. Leaving the loop
            // also lets one message settle one row only, even when two pending rows share a hash.
            pending.removeAt(i);
            ++found;
            break;
        }
    }
    // Reached only if the list and the downloads did not throw, so an unreachable service never
    // turns a pending row into a refused one. Rows older than 259200 seconds become refused, which
    // frees the invoice for sending; younger ones stay pending.
    for (const Upload& u : pending) {
        if (QDateTime::fromString(u.TRIMIS, Qt::ISODate).secsTo(Clock::now()) > PendingGiveUpSeconds)
            m_table.recordState(
                u.IDEF, StateRefused, {}, now(),
                "Incarcarea nu apare in lista mesajelor ANAF; factura poate fi trimisa din nou.");
    }
    return found;
}

// A problem with one invoice is listed and the loop goes on; a problem that would hit the
// following ones too sets stopped and returns the counts reached so far.
SendResult Service::send(const QList<einvoice::Record>& invoices, const einvoice::Supplier& supplier,
                         const einvoice::LineBuilder& lines, const SendOptions& options)
{
    SendResult result;
    result.invoices = int(invoices.size());
    if (invoices.isEmpty())
        return result;
    QByteArray header;
    try {
        // Nothing is sent while an earlier upload may have been taken without our knowing.
        result.recovered = recoverPending();
        header = m_header.isEmpty() ? einvoice::HeaderTemplate() : m_header;
    } catch (const Error& e) {
        result.stopped = e.message();
        return result;
    }
    // The table is read once, in IDEF order, so the last row of each invoice's list is its newest
    // attempt.
    QHash<qint64, QList<Upload>> rows;
    for (const Upload& u : m_table.all())
        rows[u.IDFACT].append(u);

    int done = 0;
    for (const einvoice::Record& r : invoices) {
        const QString id = einvoice::InvoiceId(r);
        // Each path that finishes with an invoice, skipped or sent, must call this once, or the
        // progress count falls behind. A stopped run returns without it.
        const auto step = [&] {
            if (options.progress)
                options.progress(++done, result.invoices);
        };
        const QList<einvoice::Line> invoiceLines = lines(r);
        const QString problem = einvoice::Problem(supplier, r, invoiceLines);
        if (!problem.isEmpty()) {
            result.failures.append({id, problem});
            step();
            continue;
        }
        // The hash covers the header, the supplier and the lines as well as the invoice, so a
        // change in any of them that alters the file makes it count as changed. The same input
        // must give the same bytes, or unchanged invoices would no longer be recognised.
        const QByteArray xml = einvoice::BuildXml(header, supplier, r, invoiceLines);
        const QString hash = FileHash(xml);
        // value returns a copy that this reference keeps alive, so the append to rows further down
        // does not alter it.
        const QList<Upload>& earlier = rows.value(r.IDFACT);
        bool same = false;
        bool live = false;
        bool rejectedSame = false;
        // All rows count here, not just the newest. With rows "nok" for file A and "ok" for file
        // B, a current file A is live but not same, so it is reported as changed unless a resend
        // was asked for.
        for (const Upload& u : earlier) {
            const bool alive = u.STARE == StatePending || u.STARE == StateProcessing || u.STARE == StateOk;
            same = same || (alive && u.HASH == hash);
            live = live || alive;
        }
        // Only the newest row decides this. StateRefused is left out on purpose of the test: such
        // an upload was not taken, so the same file may go again.
        if (!earlier.isEmpty()) {
            const Upload& last = earlier.constLast();
            rejectedSame = (last.STARE == StateNok || last.STARE == StateXmlErrors) && last.HASH == hash;
        }
        // Tested before the resend option, so even resendChanged does not upload a file that is
        // already accepted, in processing or pending.
        if (same) {
            ++result.alreadySent;
            step();
            continue;
        }
        if (live && !options.resendChanged) {
            result.changed.append({id, "factura a fost modificata dupa ce a fost trimisa"});
            step();
            continue;
        }
        if (rejectedSame) {
            result.failures.append(
                {id, "respinsa de ANAF, nemodificata de atunci: " + earlier.constLast().EROARE});
            step();
            continue;
        }

        // Loaded only once a file has passed the skips above. If loading fails the run stops,
        // since no file could be checked.
        try {
            if (!m_schema)
                m_schema = std::make_unique<einvoice::InvoiceSchema>();
        } catch (const Error& e) {
            result.stopped = e.message();
            return result;
        }
        int breaches = 0;
        const QList<einvoice::SchemaProblem> broken = m_schema->check(xml, 3, &breaches);
        if (!broken.isEmpty()) {
            // Never sent, so no row of its own; the newest row of the invoice, if any, tells
            // the status window why the current file did not go.
            const QString reason = "nu respecta schema UBL 2.1 si nu a fost trimisa: " +
                                   einvoice::SchemaProblemsText(broken, breaches);
            // Only the error text of that row changes; its state stays, so an accepted upload
            // remains accepted.
            if (!earlier.isEmpty())
                m_table.recordError(earlier.constLast().IDEF, reason);
            result.failures.append({id, reason});
            step();
            continue;
        }

        Upload u;
        u.IDFACT = r.IDFACT;
        u.SERIEF = r.SERIEF;
        u.NRF = r.NRF;
        u.DATAF = r.DATAF;
        u.HASH = hash;
        u.TRIMIS = now();
        // The pending row must exist before the upload starts. If the program ends in between, the
        // row's hash is what recoverPending searches by.
        u.IDEF = m_table.recordIntent(u);
        // CallLimitError and AuthError derive from Error, so their handlers must come first;
        // otherwise their rows would stay pending instead of being freed.
        try {
            const UploadAnswer a = m_client.upload(xml, m_cif, NaturalPerson(r));
            if (a.accepted) {
                m_table.recordUpload(u.IDEF, a.index, StateProcessing, {});
                u.IDINC = a.index;
                u.STARE = StateProcessing;
                ++result.sent;
            } else {
                m_table.recordUpload(u.IDEF, {}, StateRefused, a.errors);
                u.STARE = StateRefused;
                result.failures.append({id, a.errors});
            }
            // Lets a second entry of the same invoice in the list see this attempt: after an
            // accepted upload, the identical file is counted as already sent.
            rows[r.IDFACT].append(u);
        } catch (const CallLimitError& e) {
            // Refused before it was taken: free to be sent at the next run.
            m_table.recordUpload(u.IDEF, {}, StateRefused, e.message());
            result.stopped = e.message();
            return result;
        } catch (const AuthError& e) {
            m_table.recordUpload(u.IDEF, {}, StateRefused, e.message());
            result.stopped = e.message();
            return result;
        } catch (const Error& e) {
            // No answer: the upload may have been taken; the row stays pending and is looked
            // up in the message list before anything is sent again.
            result.stopped = e.message();
            return result;
        }
        step();
    }
    return result;
}

// Rows that recoverPending finds are already accepted when the loop reads the table, so they are
// neither asked about nor counted as checked.
PollResult Service::poll(const QDate& first, const QDate& last)
{
    PollResult result;
    try {
        recoverPending();
        for (const Upload& u : m_table.all()) {
            if (u.STARE != StateProcessing || u.IDINC.isEmpty() || !inPeriod(u, first, last))
                continue;
            const StateAnswer a = m_client.state(u.IDINC);
            ++result.checked;
            if (a.state == StateOk) {
                m_table.recordState(u.IDEF, StateOk, a.downloadId, now(), {});
                ++result.finals;
            } else if (a.state == StateNok) {
                // The report is downloaded before the state is recorded. If the download throws,
                // the row stays in processing and the next poll asks again.
                const QString report =
                    a.downloadId.isEmpty() ? a.errors : errorReportText(m_client.download(a.downloadId));
                m_table.recordState(u.IDEF, StateNok, a.downloadId, now(), report);
                ++result.finals;
            } else if (a.state == StateXmlErrors) {
                m_table.recordState(u.IDEF, StateXmlErrors, {}, now(), a.errors);
                ++result.finals;
            } else {
                // "in prelucrare", or an answer without a state (its errors are kept).
                m_table.recordState(u.IDEF, StateProcessing, {}, now(), a.errors);
                ++result.processing;
            }
        }
    } catch (const Error& e) {
        result.stopped = e.message();
    }
    return result;
}

FetchResult Service::fetch(const QDate& first, const QDate& last)
{
    FetchResult result;
    try {
        for (const Upload& u : m_table.all()) {
            if (u.STARE != StateOk || u.IDDESC.isEmpty() || !inPeriod(u, first, last))
                continue;
            const QString path = ZipPath(m_ctx, u);
            // The file on disk is the only mark of a finished download, so a deleted ZIP is
            // fetched again.
            if (QFileInfo::exists(path))
                continue;
            const QByteArray zip = m_client.download(u.IDDESC);
            try {
                // The entries are not used; reading them rejects a body that is not a readable ZIP
                // before it is saved and taken as done.
                ReadZip(zip);
            } catch (const ZipError& e) {
                result.failures.append({u.invoiceId(), e.message()});
                continue;
            }
            writeZip(path, zip);
            ++result.downloaded;
        }
    } catch (const Error& e) {
        result.stopped = e.message();
    }
    return result;
}

QString SendSummary(const SendResult& r)
{
    QString text = QStringLiteral("\rAu fost trimise la ANAF %1 din %2 facturi.").arg(r.sent).arg(r.invoices);
    if (r.alreadySent > 0)
        text += QStringLiteral("\r%1 facturi erau deja trimise si nu au fost retrimise.").arg(r.alreadySent);
    if (r.recovered > 0)
        text += QStringLiteral("\r%1 incarcari anterioare au fost regasite la ANAF.").arg(r.recovered);
    if (!r.stopped.isEmpty())
        text +=
            "\rTrimiterea s-a oprit: " + r.stopped + "\rRulati din nou mai tarziu; se reia de unde a ramas.";
    // Each list shows at most 10 entries and then the number left: 12 failures give 10 lines and
    // "... si inca 2."
    constexpr int Shown = 10;
    const auto list = [&text](const QString& title, const QList<Failure>& items) {
        if (items.isEmpty())
            return;
        text += "\r" + title.arg(items.size());
        for (int i = 0; i < items.size() && i < Shown; ++i)
            text += "\r" + items.at(i).invoiceId + ": " + items.at(i).reason;
        if (items.size() > Shown)
            text += QStringLiteral("\r... si inca %1.").arg(items.size() - Shown);
    };
    list(QStringLiteral("Nu au fost trimise %1 facturi:"), r.failures);
    list(QStringLiteral("%1 facturi modificate dupa trimitere nu au fost retrimise (cereti retrimiterea):"),
         r.changed);
    return text;
}

QString PollSummary(const PollResult& r)
{
    // The first count is the sum of the other two, unless the poll stopped after an answer arrived
    // but before its row was recorded.
    QString text = QStringLiteral("\rAu fost verificate %1 incarcari: %2 finalizate, %3 inca in prelucrare.")
                       .arg(r.checked)
                       .arg(r.finals)
                       .arg(r.processing);
    if (!r.stopped.isEmpty())
        text += "\rVerificarea s-a oprit: " + r.stopped;
    return text;
}

void LogSending(store::Database& db, const AppContext& ctx, const QString& periodText, const SendResult& r)
{
    // Changed invoices count as not sent, while those already sent are in neither number: 6 sent,
    // 1 already sent, 2 failures and 1 changed give 6 and 3.
    LogAction(db, ctx,
              QStringLiteral("Trimitere e-Factura perioada %1: %2 trimise, %3 netrimise")
                  .arg(periodText)
                  .arg(r.sent)
                  .arg(r.failures.size() + r.changed.size()));
}

} // namespace vodra::efactura
