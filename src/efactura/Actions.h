#pragma once

// What the windows run: "Trimite la ANAF" (a period's invoices or the selected one, with the
// progress window and the failures listed at the end) and the follow-up of "Stare e-Factura"
// (states polled, signed ZIPs fetched).  Every question and message goes through the dialog
// service; the secret store is given, so tests run them with the in-memory one.

#include "common/AppContext.h"
#include "efactura/Sending.h"

#include <optional>

namespace vodra {
class AppSettings;
} // namespace vodra

namespace vodra::efactura {

inline const QString SendTitle = QStringLiteral("Trimite la ANAF");

// Sends the invoices; asks whether invoices changed since they were sent go again.  Empty
// when it stopped before the run (settings, authorisation).
std::optional<SendResult> SendToAnaf(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                     SecretStore& secrets, const QList<einvoice::Record>& invoices,
                                     const QString& periodText, const einvoice::LineBuilder& lines);

// Polls the uploads in processing of the period and fetches the ZIPs of the accepted ones;
// returns the text for the window's status line.
QString RefreshStates(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      SecretStore& secrets, const QDate& first, const QDate& last);

// At start-up: when uploads are still in processing (or their answer was lost) and the
// program is authorised, asks their states; quiet, since the operator did not ask (the
// status window shows what failed).  True when it asked the service.
bool PollAtStart(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                 SecretStore& secrets);

} // namespace vodra::efactura
