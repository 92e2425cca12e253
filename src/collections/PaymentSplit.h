#pragma once

// The split of a payment into penalties, arrears and current debt.  A payment pays the
// oldest overdue debt first, each portion together with its own penalty; the newest overdue
// portion and anything beyond it count as current (an advance is current too).  Pure: it
// reads no table and takes the penalty detail list of the last balance computation.

#include "collections/Penalties.h"

#include <QList>

namespace vodra::collections {

// The three parts in bani; PENAL + SUMA + RESTANTA is always the amount paid.
struct PaymentSplitResult
{
    qint64 PENAL = 0;    // pays penalties
    qint64 SUMA = 0;     // pays the current debt ("Curent")
    qint64 RESTANTA = 0; // pays arrears ("Restanta")
    // For each pair of the detail list (same positions): how much of amount + penalty the
    // payment covers, in bani.  A newer portion receives anything only when every older one
    // is covered in full; a credit pair (a credit invoice, total below 0) counts at its total.
    QList<qint64> covered;
    bool operator==(const PaymentSplitResult&) const = default;
};

// Splits `paidBani` over `details` (newest portion first, the debt older than every invoice
// last, as the balance computation lists them).  `hasInvoices`: whether the consumer has any
// invoice; without one every principal paid is arrears.  The penalty part is rounded as the
// penalties are (whole lei with PENALROUND); the arrears part half up to the ban, and the
// current part takes what is left, so the parts add up to the amount to the ban.  No part of
// a payment is below 0: what a credit invoice leaves below 0 is netted against the others.
PaymentSplitResult SplitPayment(qint64 paidBani, const PenaltyDetails& details, bool hasInvoices,
                                bool penalRound);

} // namespace vodra::collections
