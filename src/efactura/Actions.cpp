/*
 * Drives the sending and follow-up of e-Factura uploads for the windows and the start-up code. The
 * entry points load the service settings, check that a call makes sense, hand the work to a
 * Service and turn the outcome into dialogs, a status text or a bool. Client and Service are built
 * anew for one call, so nothing is kept here in between. SendToAnaf and RefreshStates let
 * exceptions reach the caller, while PollAtStart turns an Error into false.
 */
#include "efactura/Actions.h"

#include "admin/AppSettings.h"
#include "common/Ui.h"

namespace vodra::efactura {

namespace {

// Shows the first problem found and stops there, so the operator gets one message at a time. The
// authorisation test looks only at the client id and the secret store; a token the service no
// longer accepts shows up later, during the run.
bool ready(const einvoice::Supplier& supplier, Client& client)
{
    const QString problem = einvoice::SupplierProblem(supplier);
    if (!problem.isEmpty()) {
        Mesaj(SendTitle, "\r" + problem + "!", MsgError, BtnOk);
        return false;
    }
    if (client.settings().clientId.isEmpty() || !client.hasTokens()) {
        Mesaj(SendTitle, "\rAutorizati programul la butonul Administrare - e-Factura!", MsgError, BtnOk);
        return false;
    }
    return true;
}

} // namespace

std::optional<SendResult> SendToAnaf(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                     SecretStore& secrets, const QList<einvoice::Record>& invoices,
                                     const QString& periodText, const einvoice::LineBuilder& lines)
{
    Client client(ServiceSettings::load(ctx), secrets);
    const einvoice::Supplier supplier = einvoice::Supplier::fromSettings(settings);
    if (!ready(supplier, client))
        return std::nullopt;
    if (invoices.isEmpty()) {
        Mesaj(SendTitle, "\rNu exista facturi in perioada aleasa.", MsgInfo, BtnOk);
        return std::nullopt;
    }
    Service service(client, db, ctx, settings.CODFISC);
    Ui& ui = Ui::instance();
    // Used for both passes over the same invoice list; only resendChanged differs. The progress
    // window is closed on the normal and on the exception path, because a throw from send would
    // otherwise leave it open.
    const auto run = [&](bool resend) {
        SendOptions options;
        options.resendChanged = resend;
        options.progress = [&ui](int, int) { ui.stepProgress(); };
        ui.beginProgress();
        ui.setProgressText("Trimit facturile la ANAF...");
        ui.setProgressRange(int(invoices.size()));
        ui.setProgressPosition(0);
        SendResult r;
        try {
            r = service.send(invoices, supplier, lines, options);
        } catch (...) {
            ui.endProgress();
            throw;
        }
        ui.endProgress();
        return r;
    };
    SendResult result = run(false);
    // The tests before the question keep it from appearing when the first run was cut short or
    // found nothing changed.
    if (result.stopped.isEmpty() && !result.changed.isEmpty() &&
        Mesaj(SendTitle,
              QStringLiteral("\r%1 facturi au fost modificate dupa ce au fost trimise.\rLe trimitem din nou?")
                  .arg(result.changed.size()),
              MsgConfirm, BtnDa | BtnNu) == ResDa) {
        const SendResult again = run(true);
        // Only the changed invoices go in the second run; the counts of both are reported.
        result.sent += again.sent;
        // Replaced, not added: the first run's changed invoices were just offered again. With 8
        // sent and 2 changed, then 2 sent and 0 changed, the summary reports 10 sent and 0
        // changed.
        result.changed = again.changed;
        result.failures += again.failures;
        result.stopped = again.stopped;
    }
    LogSending(db, ctx, periodText, result);
    const bool clean = result.failures.isEmpty() && result.stopped.isEmpty() && result.changed.isEmpty();
    Mesaj(SendTitle, SendSummary(result), clean ? MsgInfo : MsgError, BtnOk);
    return result;
}

bool PollAtStart(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                 SecretStore& secrets)
{
    try {
        const ServiceSettings s = ServiceSettings::load(ctx);
        // The tests go from settings to the local table to the secret store, so a start with no
        // open upload ends before a Client is built or a token is read.
        if (s.clientId.isEmpty() || settings.CODFISC.trimmed().isEmpty())
            return false;
        StatusTable table(db, ctx);
        bool open = false;
        for (const Upload& u : table.all())
            open = open || u.STARE == StateProcessing || u.STARE == StatePending;
        if (!open)
            return false;
        Client client(s, secrets);
        if (!client.hasTokens())
            return false;
        Service(client, db, ctx, settings.CODFISC).poll();
        return true;
    } catch (const Error&) {
        return false;
    }
}

QString RefreshStates(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      SecretStore& secrets, const QDate& first, const QDate& last)
{
    Client client(ServiceSettings::load(ctx), secrets);
    if (client.settings().clientId.isEmpty() || !client.hasTokens())
        return "Programul nu este autorizat la e-Factura (butonul Administrare - e-Factura).";
    Service service(client, db, ctx, settings.CODFISC);
    const PollResult p = service.poll(first, last);
    // mid(1) drops the first character of the summary; the carriage returns left in the text
    // become spaces at the end, to fit one line.
    QString text = PollSummary(p).mid(1);
    // A poll that was stopped skips the fetch, and the text then holds the poll's summary alone.
    if (p.stopped.isEmpty()) {
        const FetchResult f = service.fetch(first, last);
        text += QStringLiteral(" %1 facturi semnate descarcate.").arg(f.downloaded);
        if (!f.stopped.isEmpty())
            text += " " + f.stopped;
        for (const Failure& x : f.failures)
            text += " " + x.invoiceId + ": " + x.reason;
    }
    return text.replace('\r', ' ');
}

} // namespace vodra::efactura
