// Properties of the balance and its penalties over random ledgers: invoices, credit invoices
// and invoices of 0, receipts and opening balances of both signs.
//   - the balance is the opening balance + the invoices - the receipts, to the ban;
//   - the penalties of the detail list add up to the penalties shown, and the portions of the
//     list to the balance (when everything is due);
//   - the penalty of an outstanding amount equal to the balance is the balance's penalty;
//   - the same rows in another order of the tables give the same figures.

#include "../consumers/RecordsFixture.h"
#include "TestSupport.h"
#include "collections/Balance.h"
#include "common/RecordingUi.h"
#include "consumers/Records.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace vodra;
using namespace vodra::collections;

namespace {

const QDate First(2023, 1, 1);

struct RandomLedger
{
    qint64 rest = 0; // bani
    QList<qint64> invoiceTotals;
    QList<QDate> invoiceDates; // ascending
    QList<qint64> receipts;
};

// Amounts in bani: mostly invoices, one in six a credit invoice, one in twenty of 0.
qint64 invoiceAmount(QRandomGenerator& rng)
{
    const int kind = int(rng.bounded(20));
    if (kind == 0)
        return 0;
    if (kind <= 3)
        return -qint64(rng.bounded(1, 15000));
    return qint64(rng.bounded(1, 40000));
}

RandomLedger randomLedger(QRandomGenerator& rng, int spanDays)
{
    RandomLedger l;
    const int restKind = int(rng.bounded(4));
    l.rest = restKind == 0 ? 0 : restKind == 1 ? -qint64(rng.bounded(20000)) : qint64(rng.bounded(50000));
    const int invoices = int(rng.bounded(12));
    for (int i = 0; i < invoices; ++i)
        l.invoiceDates.append(First.addDays(rng.bounded(spanDays)));
    std::sort(l.invoiceDates.begin(), l.invoiceDates.end());
    for (int i = 0; i < invoices; ++i)
        l.invoiceTotals.append(invoiceAmount(rng));
    const int receipts = int(rng.bounded(8));
    for (int i = 0; i < receipts; ++i)
        l.receipts.append(qint64(rng.bounded(0, 40000)));
    return l;
}

PenaltySettings randomSettings(QRandomGenerator& rng)
{
    static const double Rates[] = {0.033, 0.1, 1, 1.111, 2.5};
    PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = int(rng.bounded(0, 45));
    s.PENPROC = Rates[rng.bounded(5)];
    s.perDay = rng.bounded(2) == 0;
    s.PENALROUND = rng.bounded(4) == 0;
    return s;
}

qint64 sum(const QList<qint64>& v)
{
    qint64 s = 0;
    for (qint64 x : v)
        s += x;
    return s;
}

struct Figures
{
    BalanceFigures f;
    bool operator==(const Figures& o) const
    {
        return f.soldInitial == o.f.soldInitial && f.totalFacturat == o.f.totalFacturat &&
               f.penalitati == o.f.penalitati && f.totalIncasat == o.f.totalIncasat &&
               f.restDePlata == o.f.restDePlata && f.balance == o.f.balance && f.details == o.f.details;
    }
};

QString describe(const BalanceFigures& f)
{
    QString s =
        QString("balance %1 penalties %2 rest %3 [").arg(f.balance).arg(f.penalitati).arg(f.restDePlata);
    for (const PenaltyDetail& d : f.details)
        s += QString("(%1, %2)").arg(d.amount).arg(d.penalty);
    return s + "]";
}

} // namespace

class TestBalanceProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void balanceAndDetailsAddUp();
    void rowOrderOfTheTablesChangesNothing();
};

void TestBalanceProperty::balanceAndDetailsAddUp()
{
    QRandomGenerator rng(20240601);
    for (int n = 0; n < 3000; ++n) {
        const RandomLedger l = randomLedger(rng, 700);
        const PenaltySettings s = randomSettings(rng);
        QList<LedgerInvoice> invoices;
        for (qsizetype i = 0; i < l.invoiceTotals.size(); ++i)
            invoices.append({l.invoiceDates.at(i), fromBani(l.invoiceTotals.at(i))});
        const qint64 collected = sum(l.receipts);
        const qint64 balance = l.rest + sum(l.invoiceTotals) - collected;
        // Half the ledgers as of a day when every portion is due, half within the invoices.
        const QDate reference =
            n % 2 == 0 ? First.addDays(800 + s.ZIPEN) : First.addDays(qint64(rng.bounded(0, 760)));
        const BalanceFigures f =
            ComputeBalance(s, {}, fromBani(l.rest), invoices, fromBani(collected), reference, reference);
        const QByteArray where = QString("ledger %1: %2").arg(n).arg(describe(f)).toUtf8();

        QVERIFY2(toBani(f.balance) == balance, where);
        QVERIFY2(toBani(f.soldInitial) == l.rest, where);
        QVERIFY2(toBani(f.totalFacturat) == sum(l.invoiceTotals), where);
        QVERIFY2(toBani(f.totalIncasat) == collected, where);
        qint64 detailPenalties = 0;
        qint64 detailAmounts = 0;
        for (const PenaltyDetail& d : f.details) {
            detailPenalties += toBani(d.penalty);
            detailAmounts += toBani(d.amount);
        }
        QVERIFY2(detailPenalties == toBani(f.penalitati), where);
        QVERIFY2(toBani(f.restDePlata) == balance + toBani(f.penalitati), where);
        if (n % 2 == 0)
            QVERIFY2(detailAmounts == std::max<qint64>(balance, 0), where);
        if (balance <= 0)
            QVERIFY2(f.details.isEmpty() && f.penalitati == 0, where);
        // The invoice documents' penalty of the same amount walks the same portions.
        if (balance > 0)
            QVERIFY2(toBani(OutstandingPenalty(s, {}, fromBani(balance), invoices, reference)) ==
                         toBani(f.penalitati),
                     where);
    }
}

void TestBalanceProperty::rowOrderOfTheTablesChangesNothing()
{
    // A few dates only, so that many invoices of a consumer share their date.
    QRandomGenerator rng(7);
    constexpr int Consumers = 24;
    struct InvoiceSpec
    {
        qint64 IDFACT, IDOM;
        QDate DATAF;
        double TOTAL;
    };
    struct ReceiptSpec
    {
        qint64 IDCHIT, IDOM;
        QDate DATAC;
        double SUMA, RESTANTA;
    };
    QList<test::ConsumerSpec> consumers;
    QList<InvoiceSpec> invoices;
    QList<ReceiptSpec> receipts;
    for (int c = 1; c <= Consumers; ++c) {
        const RandomLedger l = randomLedger(rng, 4);
        test::ConsumerSpec consumer(c, QString("CONSUMATOR %1").arg(c));
        consumer.rest(fromBani(l.rest));
        if (c % 5 == 0)
            consumer.stop(First.addDays(40));
        consumers.append(consumer);
        for (qsizetype i = 0; i < l.invoiceTotals.size(); ++i)
            invoices.append({invoices.size() + 1, c, l.invoiceDates.at(i), fromBani(l.invoiceTotals.at(i))});
        for (qsizetype i = 0; i < l.receipts.size(); ++i)
            receipts.append({receipts.size() + 1, c, First.addDays(rng.bounded(60)),
                             fromBani(l.receipts.at(i)), i % 2 ? 1.25 : 0.0});
    }

    PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = 30;
    s.PENPROC = 0.1;
    s.perDay = true;
    const QDate today = First.addDays(120);

    struct Result
    {
        QList<Figures> records;    // the records window's figures, per consumer
        QList<Figures> ledgers;    // the same through the ledger loader
        QList<double> outstanding; // the invoice documents' penalty of 100 lei
        QString unpaid;            // the unpaid-invoices table, row by row
    };
    const auto run = [&](bool shuffled) {
        QList<test::ConsumerSpec> cs = consumers;
        QList<InvoiceSpec> is = invoices;
        QList<ReceiptSpec> rs = receipts;
        if (shuffled) {
            QRandomGenerator order(99);
            std::shuffle(cs.begin(), cs.end(), order);
            std::shuffle(is.begin(), is.end(), order);
            std::shuffle(rs.begin(), rs.end(), order);
        }
        test::TempProgram program;
        const AppContext& ctx = program.ctx();
        store::Database db;
        test::createTables(db, ctx);
        for (const test::ConsumerSpec& c : cs)
            test::insertConsumer(db, ctx, c);
        for (const InvoiceSpec& i : is)
            test::insertInvoice(db, ctx, i.IDFACT, i.IDOM, i.DATAF, i.TOTAL);
        for (const ReceiptSpec& r : rs)
            test::insertReceipt(db, ctx, r.IDCHIT, r.IDOM, r.DATAC, r.SUMA, r.RESTANTA);

        Result out;
        consumers::RecordsData data;
        data.loadAll(db, ctx);
        for (qint64 id = 1; id <= Consumers; ++id) {
            const auto it = std::find_if(data.consumers().begin(), data.consumers().end(),
                                         [id](const consumers::ConsumerRow& c) { return c.IDOM == id; });
            if (it == data.consumers().end())
                qFatal("consumer %lld not loaded", id);
            out.records.append({data.balanceOf(&*it, s, today, today)});
            const ConsumerLedger l = LoadConsumerLedger(db, ctx, id);
            out.ledgers.append({ComputeBalance(s, l.stop, l.REST, l.invoices, l.collected, today, today)});
            out.outstanding.append(OutstandingPenalty(db, ctx, s, id, l.stop, 100, today));
        }
        RecordingUi ui;
        Ui::setInstance(&ui);
        const QString path = UnpaidInvoicesTable(db, ctx, s, today);
        Ui::setInstance(nullptr);
        const store::Query q =
            db.query("SELECT IDOM, SERIEF, NRF, DATAF, TOTAL, PENAL FROM " + store::quoted(path));
        for (const QVariantList& row : q.rows()) {
            for (const QVariant& v : row)
                out.unpaid += v.toString() + "|";
            out.unpaid += "\n";
        }
        return out;
    };

    const Result a = run(false);
    const Result b = run(true);
    for (int i = 0; i < Consumers; ++i) {
        const QByteArray where =
            QString("consumer %1: %2 / %3 / %4")
                .arg(i + 1)
                .arg(describe(a.records.at(i).f), describe(b.records.at(i).f), describe(a.ledgers.at(i).f))
                .toUtf8();
        QVERIFY2(a.records.at(i) == b.records.at(i), where);
        QVERIFY2(a.ledgers.at(i) == b.ledgers.at(i), where);
        // The records window and the ledger loader see the same rows in the same order.
        QVERIFY2(a.records.at(i) == a.ledgers.at(i), where);
        QCOMPARE(a.outstanding.at(i), b.outstanding.at(i));
    }
    QVERIFY(!a.unpaid.isEmpty());
    QCOMPARE(a.unpaid, b.unpaid);
}

QTEST_GUILESS_MAIN(TestBalanceProperty)
#include "tst_balance_property.moc"
