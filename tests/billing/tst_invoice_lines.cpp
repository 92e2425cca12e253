/*
 * Checks how an invoice record becomes printed charge lines for water, sewage and subscription,
 * and how one line splits into net value and VAT. Small builders make records and settings;
 * lines_data pairs them with expected texts, and lines() runs BuildInvoiceLines and flattens its
 * result for comparison. Records hold lei and m3 as doubles, settings hold prices and thresholds
 * in ten-thousandths, and results are in bani. Whatever the tariff in force says, the lines must
 * add up to the TOTAL stored in the invoice.
 */
#include "billing/InvoiceLines.h"
#include "common/LineAmounts.h"

#include <QTest>

using namespace vodra;
using namespace vodra::billing;

Q_DECLARE_METATYPE(vodra::billing::InvoiceRecord)
Q_DECLARE_METATYPE(vodra::billing::LineSettings)
Q_DECLARE_METATYPE(vodra::billing::LineForm)

namespace {

// Builds an invoice for an individual meter with two persons. total is stored as given and not
// computed, so a caller can make it differ from quantity times price; months is the period that
// monthly thresholds are multiplied by.
InvoiceRecord meter(double consuma, double pierdere, double pretua, double total, double months = 1)
{
    InvoiceRecord r;
    r.IDFACT = 1;
    r.IDOM = 1;
    r.hasConsumer = true;
    r.TIP = ApometruIndividual;
    r.CONSUMA = consuma;
    r.PIERDERE = pierdere;
    r.PRETUA = pretua;
    r.TOTAL = total;
    r.NRLUNI = months;
    r.NRPERS = 2;
    return r;
}

// Takes the record by value, so a shared constant such as twelve is not changed. total replaces
// the old one and must include the sewage: 12 x 5 + 12 x 3 = 96.
InvoiceRecord withSewage(InvoiceRecord r, double pretuc, double total)
{
    r.PRETUC = pretuc;
    r.TOTAL = total;
    return r;
}

LineSettings fix(SewageMode sewage = SewageMode::PerMc)
{
    LineSettings s;
    s.model = TariffModel::Fix;
    s.sewage = sewage;
    return s;
}

// Thresholds and prices are in ten-thousandths: 50000 is 5 m3 and 20000 is 2.00. The Text fields
// are what the line names print, so they have to be kept in step with the numbers. PRET4 applies
// above PRAG3, which the default of 9999 keeps out of reach.
LineSettings tiers(double prag3 = 9999, const QString& prag3Text = "9999")
{
    LineSettings s;
    s.model = TariffModel::Variabil;
    s.PRAG1 = 50000;
    s.PRAG1Text = "5";
    s.PRAG2 = 100000;
    s.PRAG2Text = "10";
    s.PRAG3 = qint64(prag3 * 10000);
    s.PRAG3Text = prag3Text;
    s.PRET1 = 20000;
    s.PRET2 = 30000;
    s.PRET3 = 40000;
    s.PRET4 = 50000;
    return s;
}

// OM1 is the threshold in m3 per person, OM2 the price up to it and OM3 the price above. With the
// two persons of meter() the dearer price starts at 6 m3.
LineSettings perPerson()
{
    LineSettings s;
    s.model = TariffModel::DupaOm;
    s.OM1 = 30000;
    s.OM1Text = "3";
    s.OM2 = 40000;
    s.OM3 = 60000;
    return s;
}

// name | unit | quantity as printed | price | value | VAT | amount
QString describe(const ChargeLine& l)
{
    // quantityText is taken as it stands, because the forms differ in whether they print "1" or
    // "1.00"; the price is in ten-thousandths and the last three figures are in bani.
    return QStringList{l.name,
                       l.unit,
                       l.quantityText,
                       FormatTenThousandths(l.price),
                       FormatBani(l.value),
                       FormatBani(l.vat),
                       FormatBani(l.amount)}
        .join(" | ");
}

} // namespace

class TestInvoiceLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<InvoiceRecord>("invoice");
        QTest::addColumn<LineSettings>("settings");
        QTest::addColumn<LineForm>("form");
        QTest::addColumn<int>("vat");
        QTest::addColumn<QStringList>("expected");

        const LineForm rtf = LineForm::Rtf;
        const LineForm xls = LineForm::Spreadsheet;

        InvoiceRecord flat = meter(3, 0, 4.5, 13.5);
        flat.TIP = Pausal;
        flat.COTA = 3;
        QTest::newRow("flat rate: one line of the quota")
            << flat << fix() << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 3.00 | 4.50 | 13.50 | 0.00 | 13.50"};

        // Thresholds count per month, so two months double them: the 28 + 2 losses split into 10
        // at 2.00, 10 at 3.00 and 10 at 4.00, together 90.
        const InvoiceRecord twoMonths = meter(28, 2, 3, 90, 2);
        QTest::newRow("tiers over two months, third tier named above PRAG2")
            << twoMonths << tiers() << rtf << 0
            << QStringList{"Taxa apa potabila pana la 5 mc | mc | 10.00 | 2.00 | 20.00 | 0.00 | 20.00",
                           "Taxa apa potabila pana la 10 mc | mc | 10.00 | 3.00 | 30.00 | 0.00 | 30.00",
                           "Taxa apa potabila peste 10 mc | mc | 10.00 | 4.00 | 40.00 | 0.00 | 40.00"};
        QTest::newRow("tiers in the spreadsheet keep the threshold name")
            << twoMonths << tiers() << xls << 0
            << QStringList{"Taxa apa potabila pana in 5 mc | mc | 10.00 | 2.00 | 20.00 | 0.00 | 20.00",
                           "Taxa apa potabila pana in 10 mc | mc | 10.00 | 3.00 | 30.00 | 0.00 | 30.00",
                           "Taxa apa potabila pana in 9999 mc | mc | 10.00 | 4.00 | 40.00 | 0.00 | 40.00"};
        // An invoice without quantity must not produce an empty list of lines.
        QTest::newRow("tiers: nothing billed still prints tier 1")
            << meter(0, 0, 0, 0) << tiers() << rtf << 0
            << QStringList{"Taxa apa potabila pana la 5 mc | mc | 0.00 | 2.00 | 0.00 | 0.00 | 0.00"};
        QTest::newRow("tiers: a quantity equal to PRAG1 stays in tier 1")
            << meter(5, 0, 2, 10) << tiers() << rtf << 0
            << QStringList{"Taxa apa potabila pana la 5 mc | mc | 5.00 | 2.00 | 10.00 | 0.00 | 10.00"};
        // PRAG3 at 20 opens the fourth tier: 5 x 2 + 5 x 3 + 10 x 4 + 5 x 5 = 90. The third tier
        // is now named by its own threshold in RTF too.
        QTest::newRow("tiers: above PRAG3 a fourth line")
            << meter(25, 0, 0, 10 + 15 + 40 + 25) << tiers(20, "20") << rtf << 0
            << QStringList{"Taxa apa potabila pana la 5 mc | mc | 5.00 | 2.00 | 10.00 | 0.00 | 10.00",
                           "Taxa apa potabila pana la 10 mc | mc | 5.00 | 3.00 | 15.00 | 0.00 | 15.00",
                           "Taxa apa potabila pana la 20 mc | mc | 10.00 | 4.00 | 40.00 | 0.00 | 40.00",
                           "Taxa apa potabila peste 20 mc | mc | 5.00 | 5.00 | 25.00 | 0.00 | 25.00"};
        // With zero months the thresholds would be zero as well, so the tiers are set aside and
        // the invoice's own price is used: 30 x 3 = 90.
        QTest::newRow("months 0 (older invoices): one line at PRETUA")
            << meter(30, 0, 3, 90, 0) << tiers() << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 30.00 | 3.00 | 90.00 | 0.00 | 90.00"};
        InvoiceRecord common = meter(25, 2.5, 7, 192.5);
        common.TIP = ApometruComun;
        QTest::newRow("common meter is billed at the single price under tiers too")
            << common << tiers() << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 27.50 | 7.00 | 192.50 | 0.00 | 192.50"};

        // Two persons at 3 m3 give 6 at 4.00, and the remaining 2 cost 6.00 each: 24 + 12 = 36.
        // The 4.50 in PRETUA is only the average and is not printed.
        QTest::newRow("per person: above the threshold a second line")
            << meter(8, 0, 4.5, 36) << perPerson() << rtf << 0
            << QStringList{"Taxa apa potabila pana la 3 mc/pers | mc | 6.00 | 4.00 | 24.00 | 0.00 | 24.00",
                           "Taxa apa potabila peste 3 mc/pers | mc | 2.00 | 6.00 | 12.00 | 0.00 | 12.00"};
        QTest::newRow("per person: within the threshold one line, spreadsheet name")
            << meter(5, 0, 4, 20) << perPerson() << xls << 0
            << QStringList{"Taxa apa potabila pana in 3 mc/pers | mc | 5.00 | 4.00 | 20.00 | 0.00 | 20.00"};

        const InvoiceRecord twelve = meter(10, 2, 5, 60);
        QTest::newRow("sewage per m3")
            << withSewage(twelve, 3, 96) << fix() << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 60.00 | 0.00 | 60.00",
                           "Taxa canal | mc | 12.00 | 3.00 | 36.00 | 0.00 | 36.00"};
        // Two months matter here: the same 5.00 is printed as one unit in RTF, but as 2 months at
        // 2.50 in the spreadsheet.
        const InvoiceRecord fixedSewage = withSewage(meter(10, 2, 5, 60, 2), 5, 65);
        QTest::newRow("fixed sewage in RTF: one unit of the price")
            << fixedSewage << fix(SewageMode::Fixed) << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 60.00 | 0.00 | 60.00",
                           "Taxa canal | - | 1 | 5.00 | 5.00 | 0.00 | 5.00"};
        QTest::newRow("fixed sewage in the spreadsheet: per month, VAT split")
            << fixedSewage << fix(SewageMode::Fixed) << xls << 9
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 55.05 | 4.95 | 60.00",
                           "Taxa canal | luna | 2.00 | 2.50 | 4.59 | 0.41 | 5.00"};
        // The quantity reads "2" and not "2.00", and is the NRPERS of the invoice: 2 x 2.00 = 4.00
        // on top of the water's 60.00.
        QTest::newRow("sewage per person prints the persons as stored")
            << withSewage(twelve, 2, 64) << fix(SewageMode::PerPerson) << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 60.00 | 0.00 | 60.00",
                           "Taxa canal | pers | 2 | 2.00 | 4.00 | 0.00 | 4.00"};
        // Half of the 10 consumed is 5, times 3.00 is 15.00. Counting the 2 losses as well would
        // give 6 and 18.00.
        LineSettings half = fix(SewageMode::Percent);
        half.PROCVAL = 50;
        QTest::newRow("sewage on a share of the consumption, losses left out")
            << withSewage(twelve, 3, 75) << half << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 60.00 | 0.00 | 60.00",
                           "Taxa canal | mc | 5.00 | 3.00 | 15.00 | 0.00 | 15.00"};
        const InvoiceRecord tenBani = withSewage(twelve, 0.1, 61.2);
        QTest::newRow("sewage of 0.10 is printed in RTF")
            << tenBani << fix() << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 60.00 | 0.00 | 60.00",
                           "Taxa canal | mc | 12.00 | 0.10 | 1.20 | 0.00 | 1.20"};
        // With the sewage line gone its 1.20 must not be lost, so the water line shows 61.20
        // although 12 x 5.00 is 60.00.
        QTest::newRow("sewage of 0.10 is left out of the spreadsheet; water carries the total")
            << tenBani << fix() << xls << 0
            << QStringList{"Taxa apa potabila | mc | 12.00 | 5.00 | 61.20 | 0.00 | 61.20"};

        // 15 over three months was billed at 5.00 a month, while ABVAL now says 6.00. RTF prints
        // the new price beside the old value; the spreadsheet divides the billed amount by the
        // months.
        InvoiceRecord subscribed = meter(10, 0, 5, 65, 3);
        subscribed.ABONAMENT = 15;
        LineSettings abval = fix();
        abval.ABVAL = 60000; // raised to 6 since the invoice was made
        QTest::newRow("subscription in RTF: price in force, value billed")
            << subscribed << abval << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 10.00 | 5.00 | 50.00 | 0.00 | 50.00",
                           "Abonament lunar | luna | 3 | 6.00 | 15.00 | 0.00 | 15.00"};
        QTest::newRow("subscription in the spreadsheet: the billed amount per month")
            << subscribed << abval << xls << 0
            << QStringList{"Taxa apa potabila | mc | 10.00 | 5.00 | 50.00 | 0.00 | 50.00",
                           "Abonament lunar | luna | 3.00 | 5.00 | 15.00 | 0.00 | 15.00"};

        // 14 x 2.29 is 32.06 but 32.00 was billed; the line takes the billed sum and keeps the
        // printed price.
        QTest::newRow("a stored price rounded to bani: the line carries the difference")
            << meter(14, 0, 2.29, 32) << fix() << rtf << 0
            << QStringList{"Taxa apa potabila | mc | 14.00 | 2.29 | 32.00 | 0.00 | 32.00"};
        QTest::newRow("VAT 21 %") << meter(1, 0, 12.1, 12.1) << fix() << xls << 21
                                  << QStringList{
                                         "Taxa apa potabila | mc | 1.00 | 12.10 | 10.00 | 2.10 | 12.10"};
        // Net values are rounded line by line and VAT is the rest: 50.00 / 1.11 = 45.05 leaves
        // 4.95, and 36.00 / 1.11 = 32.43 leaves 3.57.
        QTest::newRow("VAT 11 %, with sewage")
            << withSewage(meter(10, 0, 5, 86), 3.6, 86) << fix() << xls << 11
            << QStringList{"Taxa apa potabila | mc | 10.00 | 5.00 | 45.05 | 4.95 | 50.00",
                           "Taxa canal | mc | 10.00 | 3.60 | 32.43 | 3.57 | 36.00"};
        QTest::newRow("the RTF form is without VAT whatever the rate")
            << meter(1, 0, 12.1, 12.1) << fix() << rtf << 21
            << QStringList{"Taxa apa potabila | mc | 1.00 | 12.10 | 12.10 | 0.00 | 12.10"};
    }

    void lines()
    {
        QFETCH(InvoiceRecord, invoice);
        QFETCH(LineSettings, settings);
        QFETCH(LineForm, form);
        QFETCH(int, vat);
        QFETCH(QStringList, expected);

        const InvoiceLines built = BuildInvoiceLines(invoice, settings, form, VatRateFromPercent(vat));
        QStringList got;
        for (const ChargeLine& l : built.lines)
            got << describe(l);
        // Comparing whole lists also catches a line too many or too few, which a loop over the
        // expected lines could miss.
        QCOMPARE(got, expected);
        // Every document shows the invoice's own amount.
        QCOMPARE(built.amount, qint64(std::llround(invoice.TOTAL * 100)));
        // Net and VAT must meet the gross exactly, to the ban; rounding the two separately could
        // leave them one apart.
        QCOMPARE(built.value + built.vat, built.amount);
    }

    void carriedRoundingIsReported()
    {
        const InvoiceLines built = BuildInvoiceLines(meter(14, 0, 2.29, 32), fix(), LineForm::Rtf, 0);
        QCOMPARE(built.lines.size(), 1);
        // The sign is billed minus computed, in bani: 3200 - 3206 = -6.
        QCOMPARE(built.lines.first().adjustment, qint64(-6)); // 14 x 2.29 = 32.06
    }

    // rate is in ten-thousandths of a percent, so 90000 is 9 %; price and quantity are in
    // ten-thousandths of their unit. price includes VAT.
    void splitLine_data()
    {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("expected"); // unit price, value, VAT, gross in bani

        // 10.90 / 1.09 is a net price of 10.00; three of them make 30.00 net and 32.70 gross,
        // which leaves 2.70 VAT.
        QTest::newRow("10.90 at 9 % times 3")
            << qint64(90000) << qint64(109000) << qint64(30000) << "1000 3000 270 3270";
        // 1.005 gross rounds to 101 bani and its net, 0.8445, to 84. VAT is the difference, 17,
        // although 16.05 on its own would round to 16.
        QTest::newRow("value and VAT add up to the rounded amount")
            << qint64(190000) << qint64(10050) << qint64(10000) << "84 84 17 101";
        // The half ban in 100.5 goes to 101 for the unit price and to -101 for the amounts, so a
        // reversed line cancels the original exactly.
        QTest::newRow("negative quantity rounds away from zero")
            << qint64(0) << qint64(10050) << qint64(-10000) << "101 -101 0 -101";
        // 1 plus the rate is zero and can't be a divisor; the price then stands as the net price
        // and VAT is 0.
        QTest::newRow("rate of -100 % has no net price")
            << qint64(-1000000) << qint64(10000) << qint64(10000) << "100 100 0 100";
    }
    void splitLine()
    {
        QFETCH(qint64, rate);
        QFETCH(qint64, price);
        QFETCH(qint64, quantity);
        QFETCH(QString, expected);
        const LineAmounts a = SplitLine(rate, price, quantity);
        // The four figures are joined in one text so that a failing row shows them together.
        QCOMPARE(QString("%1 %2 %3 %4").arg(a.unitPrice).arg(a.value).arg(a.vat).arg(a.gross), expected);
    }
};

// No application object is created, since the code under test here only computes and needs neither
// an event loop nor files.
QTEST_APPLESS_MAIN(TestInvoiceLines)
#include "tst_invoice_lines.moc"
