/*
 * Works out what consumers owe and the penalty on it, in pure functions that count in whole bani.
 * The single-consumer functions lay the amount still owed on the invoices from the newest back, so
 * they need the list oldest first; what no invoice absorbs is treated as older debt.
 * ComputeUnpaidPortions goes the other way for many consumers at once: it sorts the debts by
 * consumer and date and uses up the receipts from the oldest debt on. The penalties come from
 * PortionPenaltyBani, a missing result counting as zero.
 */
#include "collections/Balance.h"

#include <QHash>

#include <algorithm>

namespace vodra::collections {

namespace {

QDate oldestDate(const QList<LedgerInvoice>& invoices)
{
    QDate oldest;
    for (const LedgerInvoice& inv : invoices) {
        if (inv.DATAF.isValid() && (!oldest.isValid() || inv.DATAF < oldest))
            oldest = inv.DATAF;
    }
    return oldest;
}

} // namespace

BalanceFigures ComputeBalance(const PenaltySettings& s, const PenaltyStop& stop, double REST,
                              const QList<LedgerInvoice>& invoices, double collected, const QDate& reference,
                              const QDate& today)
{
    BalanceFigures f;
    const qint64 rest = toBani(REST);
    const qint64 paid = toBani(collected);
    qint64 invoiced = 0;
    for (const LedgerInvoice& inv : invoices)
        invoiced += toBani(inv.TOTAL);
    const qint64 balance = rest + invoiced - paid;

    const QDate oldest = oldestDate(invoices);
    const QDate first = oldest.isValid() ? oldest : today;

    // What is owed lies on the newest invoices; each absorbs up to its own total.  A credit
    // invoice (TOTAL 0 or below) takes its place in the walk like any other: its portion is
    // its own negative total, with a negative penalty, and it leaves more to the older ones.
    qint64 remaining = balance;
    qint64 penalties = 0;
    // With REST 10, invoices of 50 then 30 and 45 collected, the balance is 45: the newest takes
    // 30, the older one the remaining 15, and the walk ends. A balance of zero or below skips it,
    // so an advance has no penalty.
    for (qsizetype i = invoices.size() - 1; i >= 0 && remaining > 0; --i) {
        const qint64 total = toBani(invoices.at(i).TOTAL);
        penalties += PortionPenaltyBani(s, stop, reference, invoices.at(i).DATAF, std::min(remaining, total),
                                        &f.details)
                         .value_or(0);
        remaining -= total;
    }
    // Debt older than every invoice falls due on the day before the oldest one.
    if (remaining > 0)
        penalties +=
            PortionPenaltyBani(s, stop, reference, first.addDays(-s.ZIPEN - 1), remaining, &f.details)
                .value_or(0);

    f.soldInitial = fromBani(rest);
    f.totalFacturat = fromBani(invoiced);
    f.totalIncasat = fromBani(paid);
    f.balance = fromBani(balance);
    f.penalitati = fromBani(penalties);
    f.restDePlata = fromBani(balance + penalties);
    return f;
}

double OutstandingPenalty(const PenaltySettings& s, const PenaltyStop& stop, double amount,
                          const QList<LedgerInvoice>& invoices, const QDate& today)
{
    if (!s.PENAL)
        return 0;
    const QDate reference = PenaltyEndDate(stop, today);
    qint64 remaining = toBani(amount);
    qint64 penalties = 0;
    // Stands when no invoice has a date. With ZIPEN 15 and a reference of 20 March this is 4
    // March, which plus 15 days is 19 March, the day before the reference.
    QDate fallback = reference.addDays(-s.ZIPEN - 1);
    for (qsizetype i = invoices.size() - 1; i >= 0 && remaining > 0; --i) {
        const LedgerInvoice& inv = invoices.at(i);
        const qint64 total = toBani(inv.TOTAL);
        penalties +=
            PortionPenaltyBani(s, stop, reference, inv.DATAF, std::min(remaining, total)).value_or(0);
        remaining -= total;
        // The walk runs towards older invoices, so if debt is left after it, the last valid date
        // used here is the oldest one.
        if (inv.DATAF.isValid())
            fallback = inv.DATAF.addDays(-s.ZIPEN - 1);
    }
    if (remaining > 0)
        penalties += PortionPenaltyBani(s, stop, reference, fallback, remaining).value_or(0);
    return fromBani(penalties);
}

QList<UnpaidPortion> ComputeUnpaidPortions(const PenaltySettings& s, const QList<DebtorInfo>& consumers,
                                           const QList<DatedInvoice>& invoices,
                                           const QList<DatedPayment>& payments, const QDate& asOf,
                                           const QDate& today)
{
    const auto counts = [&asOf](const QDate& d) { return d.isValid() && d <= asOf; };

    QDate oldest;
    for (const DatedInvoice& inv : invoices) {
        if (counts(inv.DATAF) && (!oldest.isValid() || inv.DATAF < oldest))
            oldest = inv.DATAF;
    }
    // One date for all opening balances, taken across consumers: with the oldest counted invoice
    // on 15 May they are dated 15 April, so they sort ahead of their consumer's invoices.
    const QDate openingDate = (oldest.isValid() ? oldest : today).addMonths(-1);

    QHash<qint64, qsizetype> byId;
    byId.reserve(consumers.size());
    for (qsizetype i = 0; i < consumers.size(); ++i)
        byId.insert(consumers.at(i).IDOM, i);
    const DebtorInfo none;
    const auto infoOf = [&](qint64 id) -> const DebtorInfo& {
        const auto it = byId.constFind(id);
        return it == byId.constEnd() ? none : consumers.at(*it);
    };

    struct Candidate
    {
        qint64 IDOM;
        QString SERIEF;
        qint64 NRF;
        QDate DATAF;
        qint64 total;
    };
    QList<Candidate> candidates;
    candidates.reserve(consumers.size() + invoices.size());
    // A negative opening balance (an advance) is no debt; the receipts carry any advance.
    for (const DebtorInfo& c : consumers) {
        if (toBani(c.REST) > 0)
            candidates.append({c.IDOM, QStringLiteral("L.R."), 0, openingDate, toBani(c.REST)});
    }
    for (const DatedInvoice& inv : invoices) {
        if (counts(inv.DATAF))
            candidates.append({inv.IDOM, inv.SERIEF, inv.NRF, inv.DATAF, toBani(inv.TOTAL)});
    }
    // The loop below needs each consumer's debts side by side and oldest first. Being stable, the
    // sort leaves debts of equal date in the order they were given.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.IDOM != b.IDOM)
            return a.IDOM < b.IDOM;
        return a.DATAF < b.DATAF;
    });

    QHash<qint64, qint64> collected;
    for (const DatedPayment& p : payments) {
        if (counts(p.DATAC))
            collected[p.IDOM] += toBani(p.amount);
    }

    QList<UnpaidPortion> out;
    qint64 credit = 0;
    // Needed because 0 could also be a real IDOM; without the flag such a first consumer would
    // never get its receipts loaded into credit.
    bool firstCandidate = true;
    qint64 current = 0;
    for (const Candidate& c : candidates) {
        if (firstCandidate || c.IDOM != current) {
            current = c.IDOM;
            credit = collected.value(c.IDOM, 0);
            firstCandidate = false;
        }
        // With 70 collected against debts of 50 and 40, credit falls to 20 and then to -20: the
        // first is paid, the second leaves 20 unpaid and credit returns to 0. A negative total
        // raises the credit for the later debts.
        credit -= c.total;
        qint64 unpaid = 0;
        if (credit < 0) {
            unpaid = -credit;
            credit = 0;
        }
        if (unpaid <= 0)
            continue;
        const DebtorInfo& info = infoOf(c.IDOM);
        UnpaidPortion row;
        row.IDOM = c.IDOM;
        row.SERIEF = c.SERIEF;
        row.NRF = c.NRF;
        row.DATAF = c.DATAF;
        row.TOTAL = fromBani(unpaid);
        row.PENAL = fromBani(PortionPenaltyBani(s, info.stop, asOf, c.DATAF, unpaid).value_or(0));
        row.ADRESA = info.ADRESA;
        row.NUMEP = info.NUMEP;
        out.append(row);
    }
    return out;
}

} // namespace vodra::collections
