// The receipt actions of the records window.

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "collections/CashRegister.h"
#include "collections/PaymentSplit.h"
#include "collections/Receipts.h"
#include "collections/ui/TAddChit.h"
#include "collections/ui/TAddPlata.h"
#include "common/ChangeLog.h"
#include "common/Ui.h"
#include "consumers/ui/TEvidente.h"

namespace vodra {

using namespace collections;
using consumers::ConsumerRow;

namespace {

// CANAL is text in the consumer row and becomes a flag here: only DA, after trimming, gives true,
// so an empty or lower-case value gives false.
ReceiptConsumer receiptConsumer(const ConsumerRow& c)
{
    ReceiptConsumer r;
    r.ROL = c.ROL;
    r.NUMEP = c.NUMEP;
    r.ADRESA = c.ADRESA;
    r.LOC = c.LOC;
    r.CNP = c.CNP;
    r.TIPPF = c.TIPPF;
    r.CANAL = c.CANAL.trimmed() == QLatin1String("DA");
    return r;
}

// The result is a copy that no longer depends on the row, and its three amounts are converted by
// toBani.
Receipt storedReceipt(const consumers::ReceiptRow& row)
{
    Receipt r;
    r.IDOM = row.IDOM;
    r.IDCHIT = row.IDCHIT;
    r.TIP = row.TIP;
    r.NRC = row.NRC;
    r.SERIEC = row.SERIEC;
    r.DATAC = row.DATAC;
    r.PLATITOR = row.PLATITOR;
    r.PENAL = toBani(row.PENAL);
    r.SUMA = toBani(row.SUMA);
    r.RESTANTA = toBani(row.RESTANTA);
    return r;
}

} // namespace

// When the dialog is not confirmed, the method ends before anything is split or stored.
void TEvidente::AddChitBClick()
{
    const ConsumerRow* c = selectedConsumer();
    if (!c)
        return;
    // Copied because c points into the window's own lists, while the steps below recompute the
    // balance and read the receipts again before the consumer is last used.
    const ConsumerRow consumer = *c;
    if (!AddChit->Show(consumer.IDOM, receiptConsumer(consumer)))
        return;
    const ReceiptInput in = AddChit->input();
    const bool print = AddChit->printRequested();
    // The penalty detail list is to describe the day of the payment.
    if (in.DATAC != Clock::today())
        ComputeBalance(in.DATAC);
    // The split reads the penalty details of the last balance computation, so it must come after
    // the one for the payment date and before reopenReceipts, which computes as of today again.
    const PaymentSplitResult split =
        SplitPayment(in.paid, penaltyDetails(), selectedHasInvoices(), PenaltySettingsInForce().PENALROUND);
    const Receipt r = InsertReceipt(m_db, m_ctx, in, split);
    // Selects the new receipt and also brings the figures back to today when the payment had
    // another date.
    reopenReceipts(r.IDCHIT, /*appendedOnly=*/true);
    if (print)
        PrintReceipt(m_db, m_ctx, r, receiptConsumer(consumer),
                     ReceiptPrintSettings::from(AppSettings::instance()));
    LogAction(m_db, m_ctx, ReceiptAddedLogText(r, consumer.NUMEP));
}

void TEvidente::DelChitBClick()
{
    const consumers::ReceiptRow* row = selectedReceipt();
    const ConsumerRow* c = selectedConsumer();
    if (!row || !c)
        return;
    // The receipt and the name are copied before the question, so the log text and the deletion do
    // not depend on the row pointers.
    const Receipt r = storedReceipt(*row);
    const QString name = c->NUMEP;
    if (Mesaj(QStringLiteral("Stergere Chitanta"),
              "\rDoriti sa stergeti chitanta seria " + r.SERIEC + " nr." + QString::number(r.NRC) + "?",
              MsgConfirm, BtnDa | BtnNu) != ResDa)
        return;
    // Logged first, while the receipt still exists in the table.
    LogAction(m_db, m_ctx, ReceiptDeletedLogText(r, name));
    DeleteReceipt(m_db, m_ctx, r.IDCHIT);
    reopenReceipts();
}

void TEvidente::ListChitBClick()
{
    const consumers::ReceiptRow* row = selectedReceipt();
    const ConsumerRow* c = selectedConsumer();
    if (!row || !c)
        return;
    PrintReceipt(m_db, m_ctx, storedReceipt(*row), receiptConsumer(*c),
                 ReceiptPrintSettings::from(AppSettings::instance()));
}

void TEvidente::AddChitDBClick()
{
    const ConsumerRow* c = selectedConsumer();
    if (!c)
        return;
    const ConsumerRow consumer = *c;
    if (!AddPlata->Show(true))
        return;
    CashEntryInput in = AddPlata->input();
    // Reached only after the dialog was confirmed, so an abandoned entry does not change the
    // remembered series and number.
    RememberIncomeCounters(m_ctx, in.SERIE, in.NR);
    MiscCollection misc;
    misc.DOCJUS = in.DOCJUS;
    misc.SERIE = in.SERIE;
    misc.NR = in.NR;
    misc.DATAR = in.DATAR;
    misc.REPREZ = in.REPREZ;
    misc.amount = in.amount;
    LogAction(m_db, m_ctx,
              "Adaugare Incasari diverse: " + consumer.NUMEP + ": " + in.DOCJUS + " nr." +
                  QString::number(in.NR) + "/" + in.DATAR.toString(QStringLiteral("dd.MM.yyyy")) + "=" +
                  BaniPlain(in.amount) + " lei.");
    // Done after misc took its own REPREZ: the printout shows the name as entered, while the cash
    // entry reads "entered name - consumer name".
    in.REPREZ = in.REPREZ + " - " + consumer.NUMEP;
    AddCashEntry(m_db, m_ctx, in);
    PrintMiscReceipt(m_ctx, misc, receiptConsumer(consumer));
}

} // namespace vodra
