#pragma once

// Late-payment penalties.  They are never stored as debt: every reader recomputes them from
// the unpaid portions of a consumer's debt, the penalty settings and a reference date.

#include "base/Decimal.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace vodra {

class AppSettings;

namespace collections {

// The penalty settings in force (keys of section "CONST").
struct PenaltySettings
{
    bool PENAL = false;      // penalties are computed at all
    int ZIPEN = 30;          // days after the invoice date at which it falls due
    double PENPROC = 1;      // percent per unit of time; read as the decimal of its text
    bool perDay = false;     // PENPE "ZI"; otherwise "LUNA" (calendar months)
    bool PENALROUND = false; // round to whole lei

    static PenaltySettings from(const AppSettings& s);
};

// A consumer's stop of penalties: CSTOP "X" with the date CDATASTOP.
struct PenaltyStop
{
    bool stopped = false;
    QDate date;

    static PenaltyStop from(const QString& CSTOP, const QDate& CDATASTOP);
};

// One overdue portion for which a penalty was computed.  A credit invoice gives a negative
// portion with a negative penalty, an invoice of 0 the pair (0, 0).
struct PenaltyDetail
{
    double amount = 0;  // lei, two decimals
    double penalty = 0; // lei, rounded as RoundPenalty rounds
    bool operator==(const PenaltyDetail&) const = default;
};
// The penalty detail list, in the order the portions were computed: the consumer's invoices
// from the newest backwards (equal dates in the reverse of their list order), one entry per
// invoice walked while debt remained and already due, credit invoices included, then the
// debt older than every invoice last.  Its penalties add up to the penalties shown; the payment split reads
// it in this order.
using PenaltyDetails = QList<PenaltyDetail>;

// Whole lei when PENALROUND is on, else two decimals; halves away from zero, so a negative
// penalty is the mirror image of the positive one and -2.00 stays -2.00.  Rounds the exact
// value once.
Decimal RoundPenalty(const PenaltySettings& s, const Decimal& amount);
// The same for the decimal that `amount` stands for (Decimal::fromDouble): 0.0049999 gives 0.
double RoundPenalty(const PenaltySettings& s, double amount);

// The date an invoice of this date falls due: ZIPEN days later.
QDate DueDate(const PenaltySettings& s, const QDate& invoiceDate);

// The last day that still accrues penalties: the reference date, or the stop date when the
// consumer's penalties stop before it.  A stop date after the reference date changes nothing:
// the penalty never runs ahead of the day it is computed for.
QDate PenaltyEndDate(const PenaltyStop& stop, const QDate& reference);

// Units of time from the due date to the end date, both counted: calendar months ("LUNA")
// or days ("ZI").  0 when the due date is after the end date.
int PenaltyUnits(const PenaltySettings& s, const QDate& dueDate, const QDate& endDate);

// Penalty of one overdue portion of `amount` lei of an invoice dated `invoiceDate`, as of
// `reference`: PENPROC x units / 100 x amount, computed exactly from the decimals of the
// rate and of the amount (taken in whole bani, toBani) and rounded once.  When a penalty is
// due (penalties on, due date not after the end date) the pair (amount, penalty) is
// appended to *details, whatever the amount's sign.
double PortionPenalty(const PenaltySettings& s, const PenaltyStop& stop, const QDate& reference,
                      const QDate& invoiceDate, double amount, PenaltyDetails* details = nullptr);
// The same on whole bani; empty when no penalty is due (nothing is appended then).
std::optional<qint64> PortionPenaltyBani(const PenaltySettings& s, const PenaltyStop& stop,
                                         const QDate& reference, const QDate& invoiceDate, qint64 amount,
                                         PenaltyDetails* details = nullptr);

// Money as whole bani, so sums of many amounts stay exact: the decimal the amount stands for,
// rounded half away from zero.
qint64 toBani(double lei);
inline double fromBani(qint64 bani)
{
    return double(bani) / 100.0;
}

} // namespace collections
} // namespace vodra
