#pragma once

// Late-payment penalties.  They are never stored as debt: every reader recomputes them from
// the unpaid portions of a consumer's debt, the penalty settings and a reference date.

#include <QDate>
#include <QList>
#include <QString>

namespace vodra {

class AppSettings;

namespace collections {

// The penalty settings in force (keys of section "CONST").
struct PenaltySettings
{
    bool PENAL = false;      // penalties are computed at all
    int ZIPEN = 30;          // days after the invoice date at which it falls due
    double PENPROC = 1;      // percent per unit of time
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

// One overdue portion for which a penalty was computed.
struct PenaltyDetail
{
    double amount = 0;
    double penalty = 0;
    bool operator==(const PenaltyDetail&) const = default;
};
// In the order the portions were computed: newest portion first, debt older than every
// invoice last.  The payment split reads it in that order.
using PenaltyDetails = QList<PenaltyDetail>;

// Whole lei when PENALROUND is on, else two decimals; halves go up (toward zero below 0,
// as adding one half and cutting the fraction does).  Computed on whole millionths so that
// the binary noise of a product (2.675 held as 2.67499...) does not round the wrong way.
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
// `reference`.  When a penalty is due (penalties on, due date not after the end date) the
// pair (amount, penalty) is appended to *details.
double PortionPenalty(const PenaltySettings& s, const PenaltyStop& stop, const QDate& reference,
                      const QDate& invoiceDate, double amount, PenaltyDetails* details = nullptr);

// Money as whole bani, so sums of many amounts stay exact.
qint64 toBani(double lei);
inline double fromBani(qint64 bani)
{
    return double(bani) / 100.0;
}

} // namespace collections
} // namespace vodra
