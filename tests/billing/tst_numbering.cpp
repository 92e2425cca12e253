/*
 * Checks how a typed invoice series is cleaned and when the numbering warns before new invoices
 * are made: a number already used in the year, numbers out of date order, a second invoice for a
 * consumer in one month. Each warning row builds its own BillingFixture, fills it through
 * addInvoices, calls the function and compares the whole text, an absent warning counting as "".
 * The rows lean on the exact numbers and dates of addInvoices, so a change there moves the results
 * of several tables.
 */
#include "BillingFixture.h"
#include "billing/Numbering.h"

#include <QTest>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;

namespace {

// Invoices of two consumers, one whose consumer is gone, in several series and years.
void addInvoices(BillingFixture& f)
{
    f.add({.IDOM = 1, .NUMEP = "Avram Ana"});
    f.add({.IDOM = 2, .NUMEP = "Bratu Ion"});
    f.addInvoice(1, "AB", 101, QDate(2024, 1, 5));
    // Series AB spans two years, 101 in 2024 and 201 in 2023, so the rows can tell a clash within
    // the year from one outside it.
    f.addInvoice(2, "AB", 201, QDate(2023, 6, 1));
    f.addInvoice(1, "CD", 102, QDate(2024, 2, 1));
    f.addInvoice(1, "EF", 5, QDate(2024, 12, 31));
    // Consumer 99 is not added above, so the invoice exists while its name cannot be found.
    f.addInvoice(99, "GH", 7, QDate(2024, 2, 2));
    f.addInvoice(2, "CH", 50, QDate(2024, 3, 10));
    f.addInvoice(2, "CH", 60, QDate(2024, 4, 9));
}

// An empty name leaves two blanks between "la" and "din"; the comparison is exact, so they count,
// like the leading \r.
QString used(const QString& series, int number, const QString& name, const QString& date)
{
    return "\rFactura " + series + " nr." + QString::number(number) + " mai exista la " + name + " din " +
           date + "!\rCONTINUAM ASA?!";
}

// The text names the invoice already stored, not the new one: for a new CH 40 it speaks of CH 50.
QString chronology(const QString& series, int number, const QString& date)
{
    return "\rExista Factura " + series + " nr." + QString::number(number) + " din data de " + date +
           " !\rNU se respecta ordinea cronologica a facturilor!\rCONTINUAM ASA?";
}

} // namespace

class TestNumbering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleansTheSeries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("series");
        QTest::newRow("blanks around and doubled") << "  ab   c "
                                                   << "AB C";
        QTest::newRow("only blanks") << "    "
                                     << "";
        // Of the 26 letters the last two, Y and Z, are cut.
        QTest::newRow("at most 24 characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               << "ABCDEFGHIJKLMNOPQRSTUVWX";
    }
    void cleansTheSeries()
    {
        QFETCH(QString, typed);
        QFETCH(QString, series);
        QCOMPARE(CleanSeries(typed), series);
    }

    void usedNumbers_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("warning");
        // The range is first to first + count - 1, here 100 to 102, so 101 falls inside it.
        QTest::newRow("101 of the same year")
            << "AB" << 100 << 3 << QDate(2024, 3, 20) << used("AB", 101, "Avram Ana", "05.01.2024");
        QTest::newRow("201 of the previous year") << "AB" << 200 << 3 << QDate(2024, 3, 20) << "";
        QTest::newRow("201 in its own year")
            << "AB" << 200 << 3 << QDate(2023, 12, 31) << used("AB", 201, "Bratu Ion", "01.06.2023");
        QTest::newRow("range ends before 101") << "AB" << 98 << 3 << QDate(2024, 3, 20) << "";
        // The last number counts too: 99 + 3 - 1 = 101.
        QTest::newRow("range ends at 101")
            << "AB" << 99 << 3 << QDate(2024, 3, 20) << used("AB", 101, "Avram Ana", "05.01.2024");
        QTest::newRow("other series") << "XY" << 100 << 3 << QDate(2024, 3, 20) << "";
        // The stored invoice is of 31 December and the new date is 1 January: the whole calendar
        // year is searched, also the days after the new date.
        QTest::newRow("last day of the year")
            << "EF" << 5 << 1 << QDate(2024, 1, 1) << used("EF", 5, "Avram Ana", "31.12.2024");
        QTest::newRow("first day of the next year") << "EF" << 5 << 1 << QDate(2025, 1, 1) << "";
        QTest::newRow("consumer gone, number still used")
            << "GH" << 7 << 1 << QDate(2024, 5, 1) << used("GH", 7, "", "02.02.2024");
    }
    void usedNumbers()
    {
        QFETCH(QString, series);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QDate, date);
        QFETCH(QString, warning);
        BillingFixture f;
        addInvoices(f);
        QCOMPARE(UsedNumberWarning(*f.db, f.ctx(), series, first, count, date).value_or(QString()), warning);
    }

    void chronologicalOrder_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<int>("first");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("warning");
        QTest::newRow("50 of 10 March before 40 of 20 March")
            << "CH" << 40 << QDate(2024, 3, 20) << chronology("CH", 50, "10.03.2024");
        // As text, "09.04.2024" sorts before "20.03.2024": the dates are compared as dates.
        QTest::newRow("between 50 and 60, in order") << "CH" << 55 << QDate(2024, 3, 20) << "";
        QTest::newRow("60 of 9 April after 65 of 1 April")
            << "CH" << 65 << QDate(2024, 4, 1) << chronology("CH", 60, "09.04.2024");
        // CH 50 has a higher number and an earlier date, which would warn within one year; the
        // change of year lifts it.
        QTest::newRow("other year") << "CH" << 40 << QDate(2025, 1, 10) << "";
        QTest::newRow("same number") << "CH" << 50 << QDate(2024, 3, 1) << "";
        // CH 60 of 9 April would clash with 300 of 20 March if the series were ignored.
        QTest::newRow("other series") << "AB" << 300 << QDate(2024, 3, 20) << "";
    }
    void chronologicalOrder()
    {
        QFETCH(QString, series);
        QFETCH(int, first);
        QFETCH(QDate, date);
        QFETCH(QString, warning);
        BillingFixture f;
        addInvoices(f);
        QCOMPARE(ChronologyWarning(*f.db, f.ctx(), series, first, date).value_or(QString()), warning);
    }

    void secondInvoiceInTheMonth_data()
    {
        QTest::addColumn<qint64>("idom");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("month"); // "" when there is no warning
        QTest::newRow("same month") << qint64(2) << QDate(2024, 3, 31) << "03.2024";
        // Consumer 2 has an invoice on 9 April, after the new date, and it still counts.
        QTest::newRow("invoice later in the month") << qint64(2) << QDate(2024, 4, 1) << "04.2024";
        QTest::newRow("month before") << qint64(2) << QDate(2024, 2, 29) << "";
        QTest::newRow("month after") << qint64(2) << QDate(2024, 5, 15) << "";
        QTest::newRow("other consumer") << qint64(1) << QDate(2024, 3, 20) << "";
        // The stored invoice is of 31 December, so the month must include its last day.
        QTest::newRow("last day of December") << qint64(1) << QDate(2024, 12, 1) << "12.2024";
    }
    void secondInvoiceInTheMonth()
    {
        QFETCH(qint64, idom);
        QFETCH(QDate, date);
        QFETCH(QString, month);
        BillingFixture f;
        addInvoices(f);
        const QString expected = month.isEmpty() ? QString()
                                                 : "\rPentru Nume ati mai eliberat o factura in luna " +
                                                       month + " !\rContinuam asa?";
        // The name in the text is the one passed in, "Nume", not the stored name of the consumer.
        QCOMPARE(SecondInvoiceWarning(*f.db, f.ctx(), idom, "Nume", date).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestNumbering)
#include "tst_numbering.moc"
