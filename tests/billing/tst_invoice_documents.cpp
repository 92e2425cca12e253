/*
 * Prints invoices from a small data folder filled for the test at hand and reads the resulting RTF
 * or XLS files back with outside tools. DocumentFixture fills the tables, fixes the clock and
 * prepares the settings; a test then adjusts those settings, calls PrintInvoice or
 * PrintInvoiceList, and compares file names, user interface calls, log rows and document text.
 * CUTVA decides the format: RTF when false, a spreadsheet when true. The helpers for texts and
 * sums are checked without a database through data tables, and the last test drives the list
 * through the command line program.
 */
#include "../documents/tst_exportxls_support.h"
#include "BillingFixture.h"
#include "billing/InvoiceDocuments.h"
#include "common/LineAmounts.h"
#include "documents/Templates.h"
#include "store/DbfTable.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;

// QTest keeps column values in a QVariant, so InvoiceRecord has to be a known metatype before
// values_data can use it as a column. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(vodra::billing::InvoiceRecord)

namespace {

// The data folder with its templates and a few consumers of two localities, each with its
// invoices and receipts.
//   1 Popescu Ion, Valea, meter AP1: 31.01 AB 3 (50.00), 29.02 AB 5 (96.00: 10 mc + 2 losses
//     at 5.00, sewage 3.00/mc); receipts 10.02 (20.00) and 05.03 (100.00)
//   2 Ionescu Ana, Valea, flat rate, opening balance -15: 29.02 AB 4 (10.00)
//   3 Avram Dan, Deal, meter M3: 15.02 AB 9 (20.00), unpaid 31.12.2023 AB 1 (100.00)
struct DocumentFixture : BillingFixture
{
    // The sums are chosen so that a single invoice and a list give different answers for consumer
    // 1. Changing an amount or a date here shifts the expected texts of several tests below.
    DocumentFixture()
    {
        WriteMissingTemplates(ctx());
        consumer(1, "Popescu Ion", "Valea", ApometruIndividual, "AP1", 0);
        consumer(2, "Ionescu Ana", "Valea", Pausal, "", -15);
        consumer(3, "Avram Dan", "Deal", ApometruIndividual, "M3", 0);
        // Designated initialisers must follow the order in which InvoiceRecord declares its
        // fields, and a field left out keeps its default. The figures agree among themselves: 120
        // - 110 gives the 10 consumed, times 5 is 50.
        invoice({.IDFACT = 1,
                 .IDOM = 1,
                 .CONSUMA = 10,
                 .PRETUA = 5,
                 .TOTAL = 50,
                 .SERIEF = "AB",
                 .NRF = 3,
                 .DATAF = QDate(2024, 1, 31),
                 .IDX0 = 110,
                 .IDX1 = 120});
        // Losses are billed along with the consumption, for water and sewage alike: 12 x 5 + 12 x
        // 3 = 96. The index difference, 130 - 120, covers only the 10 consumed.
        invoice({.IDFACT = 2,
                 .IDOM = 1,
                 .CONSUMA = 10,
                 .PIERDERE = 2,
                 .PRETUA = 5,
                 .PRETUC = 3,
                 .TOTAL = 96,
                 .SERIEF = "AB",
                 .NRF = 5,
                 .DATAF = QDate(2024, 2, 29),
                 .IDX0 = 120,
                 .IDX1 = 130,
                 .OBS1 = "Citit de Ion"});
        // A flat rate has no meter, so no indexes are set. Its 2 x 5 = 10 still leaves the
        // consumer 5 ahead, given the opening balance of -15.
        invoice({.IDFACT = 3,
                 .IDOM = 2,
                 .CONSUMA = 2,
                 .PRETUA = 5,
                 .TOTAL = 10,
                 .SERIEF = "AB",
                 .NRF = 4,
                 .DATAF = QDate(2024, 2, 29)});
        invoice({.IDFACT = 4,
                 .IDOM = 3,
                 .CONSUMA = 4,
                 .PRETUA = 5,
                 .TOTAL = 20,
                 .SERIEF = "AB",
                 .NRF = 9,
                 .DATAF = QDate(2024, 2, 15),
                 .IDX0 = 10,
                 .IDX1 = 14});
        // Dated before the period that february() returns, so those lists don't print it, yet it
        // counts as the 100.00 owed beside the invoice of 15.02.
        invoice({.IDFACT = 5,
                 .IDOM = 3,
                 .CONSUMA = 20,
                 .PRETUA = 5,
                 .TOTAL = 100,
                 .SERIEF = "AB",
                 .NRF = 1,
                 .DATAF = QDate(2023, 12, 31)});
        receipt(1, 1, QDate(2024, 2, 10), 20);
        // Paid after 29.02, so it stays out of the single invoice of that day but enters the list,
        // which turns a debt of 30.00 into an advance of 70.00.
        receipt(2, 1, QDate(2024, 3, 5), 100);
        // Before the invoices of February fall due (20.03), after those of December and 15.02.
        Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
        // PENAL is left as it comes; the list tests that expect penalties switch it on themselves.
        settings.lines.model = TariffModel::Fix;
        settings.lines.sewage = SewageMode::PerMc;
        // Days from the invoice date to the due date: 29.02 + 20 gives 20.03 and 15.02 + 20 gives
        // 06.03, 2024 being a leap year.
        settings.penalties.ZIPEN = 20;
        // With false here both print functions add a warning, and the tests that expect an empty
        // or exact message list would fail.
        settings.templateEdited = true;
    }
    // setFixed is static, so the fixed day is not tied to this object; a null QDateTime is passed
    // at the end so that it does not reach the next test.
    ~DocumentFixture() { Clock::setFixed(QDateTime()); }

    // What is not passed in is fixed or derived from id. The tail 10 + id completes CNP to 13
    // digits as long as id stays below 90, and COTA is non-zero only for the flat rate. rest is
    // the opening balance, negative when the consumer has paid ahead.
    void consumer(qint64 id, const QString& name, const QString& loc, int tip, const QString& meter,
                  double rest)
    {
        db->exec("INSERT INTO " + q("Oameni") +
                     " (IDOM, NUMEP, LOC, ADRESA, ROL, TIP, SERIEC, IDX, COTA, NRPERS, CANAL, TIPPF, CNP, "
                     "CISERIA, CINR, REST) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, name, loc, "Str. Morii " + QString::number(id), "R" + QString::number(id), tip, meter,
                  130, tip == Pausal ? 2 : 0, 2, "DA", "F", "18001011234" + QString::number(10 + id), "AX",
                  "12345" + QString::number(id), rest});
    }
    // Stores the record as given and computes nothing, so TOTAL must already agree with the
    // quantities and prices. NRLUNI and ABONAMENT are fixed at 1 and 0 in the statement; setting
    // them in r has no effect.
    void invoice(const InvoiceRecord& r)
    {
        db->exec(
            "INSERT INTO " + q("Facturi") +
                " (IDFACT, IDOM, CONSUMA, PIERDERE, PRETUA, PRETUC, TOTAL, NRLUNI, ABONAMENT, SERIEF, NRF, "
                "DATAF, IDX0, IDX1, OBS1) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 0, ?, ?, ?, ?, ?, ?)",
            {r.IDFACT, r.IDOM, r.CONSUMA, r.PIERDERE, r.PRETUA, r.PRETUC, r.TOTAL, r.SERIEF, r.NRF, r.DATAF,
             r.IDX0, r.IDX1, r.OBS1});
    }
    // The row names a consumer and no invoice, so a balance as of a given day can count it only by
    // its date.
    void receipt(qint64 id, qint64 idom, const QDate& date, double sum)
    {
        db->exec("INSERT INTO " + q("Chitante") +
                     " (IDCHIT, IDOM, TIP, DATAC, SUMA, RESTANTA) "
                     "VALUES (?, ?, 'C', ?, ?, 0)",
                 {id, idom, date, sum});
    }
    // Generated documents of the program and temp folders.
    QStringList documents() const
    {
        // File names of both folders go into one list without their folder, which is enough for
        // the check that nothing was written.
        QStringList out;
        for (const QString& folder : {ctx().programFolder, ctx().tempFolder})
            for (const QString& f : QDir(folder).entryList({"Fact*", "Rap*"}, QDir::Files))
                out << f;
        return out;
    }
    // Without a locality the whole data folder is meant: three invoices fall in the month, two of
    // them in Valea. Both end days belong to the period, as invoices 2 and 3 are dated on the last
    // one.
    PeriodChoice february(std::optional<QString> locality = std::nullopt) const
    {
        return {QDate(2024, 2, 1), QDate(2024, 2, 29), locality};
    }

    InvoiceDocumentSettings settings;
};

// A failed conversion only warns and the text is returned as it is, so the failure surfaces in the
// caller's comparison. simplified() turns line breaks and runs of blanks into one space, which
// lets the tests search for phrases that the document spreads over cells or lines.
QString rtfText(const QString& path)
{
    int rc = -1;
    const QString text = test::unrtfText(path, &rc);
    if (rc != 0)
        qWarning("unrtf failed on %s", qPrintable(path));
    return text.simplified();
}

// Returns the template fields that were not filled in, such as "[RESTANTA]"; brackets holding a
// space or punctuation are not taken for fields. Callers compare the result with an empty list, so
// a failure names the leftovers.
QStringList placeholdersLeft(const QString& text)
{
    QStringList out;
    static const QRegularExpression re("\\[[A-Za-z0-9]+\\]");
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}

// What each invoice copy of a filled spreadsheet shows, read through ssconvert with the
// formulas recomputed: "NR|due date|TOTAL DE PLATA".  The copies are found by their labels.
QStringList copiesIn(const QList<QStringList>& rows)
{
    QStringList out;
    // Kept across rows because the labels of one copy may stand in different rows. A copy is
    // emitted at its total, so its number and due date must not come below that row.
    QString number, due;
    // csvCell counts rows and columns from 1, hence the start at 1 and the bound that includes
    // size().
    for (int r = 1; r <= rows.size(); ++r) {
        if (test::csvCell(rows, r, 4) == "Numarul")
            number = test::csvCell(rows, r, 5);
        if (test::csvCell(rows, r, 1) == "Data scadentei :")
            due = test::csvCell(rows, r, 3);
        // A negative sum may arrive with the typographic minus U+2212; it becomes a plain hyphen
        // so that "-5.00" compares equal.
        if (test::csvCell(rows, r, 6) == "TOTAL DE PLATA")
            out << number + "|" + due + "|" + test::csvCell(rows, r, 8).replace(QChar(0x2212), '-');
    }
    return out;
}

// Serves a single workbook. The long list test converts several files in one go and calls copiesIn
// on the rows itself.
QStringList xlsCopies(const QString& path)
{
    return copiesIn(test::ssconvertRows(path));
}

} // namespace

class TestInvoiceDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // losses is PIERDERE as a percentage of CONSUMA. The two detail texts are separate columns
    // because the spreadsheet form leaves out the series and the new index of an individual meter.
    void values_data()
    {
        QTest::addColumn<InvoiceRecord>("invoice");
        QTest::addColumn<QString>("losses");
        QTest::addColumn<QString>("rtfDetails");
        QTest::addColumn<QString>("xlsDetails");

        // Without a meter both detail texts are one space, not an empty string.
        InvoiceRecord flat;
        flat.TIP = Pausal;
        flat.CONSUMA = 3;
        QTest::newRow("flat rate") << flat << "0.00"
                                   << " "
                                   << " ";
        InvoiceRecord meter;
        meter.TIP = ApometruIndividual;
        meter.SERIEC = "AP1";
        meter.CONSUMA = 10;
        meter.PIERDERE = 2;
        meter.IDX0 = 120;
        meter.IDX1 = 130;
        QTest::newRow("meter, losses 2 on 10")
            << meter << "20.00"
            << "Contor seria: AP1; Index vechi: 120; Index nou: 130; pierderi: 20.00 %"
            << "Index vechi: 120;   pierderi: 20.00 %";
        // Copied from meter, so SERIEC and IDX0 are set but must not appear: a common meter shows
        // the index read, the losses and the share. Losing 1 on 3 makes 33.33 %.
        InvoiceRecord common = meter;
        common.TIP = ApometruComun;
        common.CONSUMA = 3;
        common.PIERDERE = 1;
        common.COTA = 1.5;
        QTest::newRow("common meter, a third lost")
            << common << "33.33"
            << "Index nou: 130;   pierderi: 33.33 %;   Cota parte: 1.50"
            << "Index citit: 130;   pierderi: 33.33 %;   Cota parte: 1.50";
        // CONSUMA is the divisor of the percentage; at zero the result must be 0.00 although
        // PIERDERE is still 2.
        InvoiceRecord none = meter;
        none.CONSUMA = 0;
        QTest::newRow("losses without consumption") << none << "0.00"
                                                    << "Contor seria: AP1; Index vechi: 120; Index nou: 130; "
                                                       "pierderi: 0.00 %"
                                                    << "Index vechi: 120;   pierderi: 0.00 %";
    }
    void values()
    {
        QFETCH(InvoiceRecord, invoice);
        QFETCH(QString, losses);
        QFETCH(QString, rtfDetails);
        QFETCH(QString, xlsDetails);
        QCOMPARE(LossesPercent(invoice), losses);
        QCOMPARE(RtfDetails(invoice), rtfDetails);
        QCOMPARE(SpreadsheetDetails(invoice), xlsDetails);
    }

    // Amounts are in bani, so 9600 is 96.00, and a negative rest is an advance. The single invoice
    // prints an advance as a negative RESTANTA and stops its sum at 0; the list calls it AVANS,
    // drops the sign and lets the sum go negative. For 1000 - 1500 that gives 0 and -500.
    void arrears_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("rest");
        QTest::addColumn<qint64>("penalties");
        QTest::addColumn<QString>("single");
        QTest::addColumn<qint64>("singleTotal");
        QTest::addColumn<QString>("list");
        QTest::addColumn<qint64>("listTotal");
        QTest::newRow("owing with penalties")
            << qint64(9600) << qint64(3000) << qint64(125) << "RESTANTA : 30.00 lei;  MAJORARI : 1.25"
            << qint64(12725) << "RESTANTA:30.00 lei; PENALITATI:1.25 lei" << qint64(12725);
        QTest::newRow("paid ahead by 15, more than the invoice")
            << qint64(1000) << qint64(-1500) << qint64(0) << "RESTANTA : -15.00 lei; " << qint64(0)
            << "AVANS: 15.00 lei; PENALITATI:0.00 lei" << qint64(-500);
        QTest::newRow("paid ahead by 15, less than the invoice")
            << qint64(2000) << qint64(-1500) << qint64(0) << "RESTANTA : -15.00 lei; " << qint64(500)
            << "AVANS: 15.00 lei; PENALITATI:0.00 lei" << qint64(500);
        // A zero balance sits on the debt side: the list says RESTANTA here, not AVANS.
        QTest::newRow("nothing owed")
            << qint64(2000) << qint64(0) << qint64(0) << "RESTANTA : 0.00 lei; " << qint64(2000)
            << "RESTANTA:0.00 lei; PENALITATI:0.00 lei" << qint64(2000);
    }
    void arrears()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, rest);
        QFETCH(qint64, penalties);
        QFETCH(QString, single);
        QFETCH(qint64, singleTotal);
        QFETCH(QString, list);
        QFETCH(qint64, listTotal);
        InvoiceRecord r;
        // The record holds lei as a double while InvoiceDebt holds whole bani, hence the division.
        r.TOTAL = double(total) / 100;
        const InvoiceDebt d{rest, penalties};
        QCOMPARE(SingleArrearsText(d), single);
        QCOMPARE(SingleGrandTotal(r, d), singleTotal);
        QCOMPARE(ListArrearsText(d, true), list);
        // With penalties off the list text ends just before that word, the space after the
        // semicolon included, so the expected text is cut from the full one.
        QCOMPARE(ListArrearsText(d, false), list.left(list.indexOf("PENALITATI")));
        QCOMPARE(ListGrandTotal(r, d), listTotal);
    }

    // The invoice of 29.02 counts the invoices and receipts up to that day: 146 - 20 billed
    // and paid, so 30.00 owed besides the invoice's own 96.00.
    void singleRtf()
    {
        DocumentFixture f;
        // 2 is the IDFACT, not the printed number, which is 5. The last argument gives the
        // penalties in lei, decided by the caller.
        const auto r = PrintInvoice(*f.db, f.ctx(), f.settings, 2, 1.25);
        QVERIFY(r);
        QCOMPARE(r->files.size(), 1);
        QCOMPARE(QFileInfo(r->files.first()).dir().path(), f.ctx().tempFolder);
        QVERIFY(QFileInfo(r->files.first()).fileName().startsWith("Fact"));
        QCOMPARE(f.ui.callsOf(UiCall::OpenResult).size(), 1);
        QVERIFY(f.ui.messages().isEmpty());

        const QString text = rtfText(r->files.first());
        QCOMPARE(placeholdersLeft(text), QStringList());
        // The document holds two copies of the invoice, so a phrase must occur exactly twice. The
        // quantity is 10 + 2 losses, and 96.00 + 30.00 + 1.25 gives the 127.25 to pay.
        for (const QString& s :
             {QString("POPESCU ION"), QString("CUI/CNP: 1800101123411"), QString("C.I.seria AX nr.123451"),
              QString("1. Taxa apa potabila mc 12.00 5.00 60.00"),
              QString("2. Taxa canal mc 12.00 3.00 36.00"), QString("Citit de Ion"),
              QString("Contor seria: AP1; Index vechi: 120; Index nou: 130; pierderi: 20.00 %"),
              QString("RESTANTA : 30.00 LEI; MAJORARI : 1.25"), QString("96.00"), QString("127.25")})
            QVERIFY2(text.count(s) == 2, qPrintable(s + " not twice in: " + text));
        QVERIFY(!text.contains("Taxa apa potabila 10.00")); // the other invoice stays out
    }

    void singleAdvanceNeverGoesBelowZero()
    {
        DocumentFixture f;
        // The invoice of 10.00 meets an advance of 15.00, so the amount to pay is held at 0
        // instead of -5.00, and the 4.00 of penalties passed in is dropped.
        const auto r = PrintInvoice(*f.db, f.ctx(), f.settings, 3, 4.0);
        QVERIFY(r);
        const QString text = rtfText(r->files.first());
        // "[RESTANTA]" is written in capitals in the template, so its value prints so.
        QVERIFY2(text.contains("RESTANTA : -15.00 LEI;"), qPrintable(text));
        QVERIFY(!text.contains("MAJORARI")); // no penalties while nothing is owed
        QVERIFY(text.contains("0.00 lei."));
    }

    // The list takes every invoice and receipt, orders by date, series and number, names the
    // advance, puts a page between invoices and logs the period.
    void listRtf()
    {
        DocumentFixture f;
        // PrintInvoiceList receives no penalty amount as PrintInvoice does; it works penalties out
        // itself when this is on.
        f.settings.penalties.PENAL = true;
        const auto r = PrintInvoiceList(*f.db, f.ctx(), f.settings, f.february());
        QVERIFY(r);
        QCOMPARE(r->invoices, 3);
        QCOMPARE(r->files, QStringList{f.ctx().programFolder + "/Fact0.rtf"});
        // Three invoices need two breaks, with none after the last. The space in the pattern keeps
        // longer RTF control words such as \pagebb from being counted.
        QCOMPARE(test::fileBytes(r->files.first()).count("\\page "), 2);
        const QString text = rtfText(r->files.first());
        QCOMPARE(placeholdersLeft(text), QStringList());
        const qsizetype avram = text.indexOf("AVRAM DAN"), ionescu = text.indexOf("IONESCU ANA"),
                        popescu = text.indexOf("POPESCU ION");
        // 15.02 comes first despite its number 9; the two of 29.02 share a series and follow by
        // number, 4 before 5. The chain also proves that the later two were found, since they must
        // exceed an index of at least 0.
        QVERIFY(avram >= 0 && avram < ionescu && ionescu < popescu);
        // Popescu: 146 billed, 120 paid -> an advance of 70 beside this invoice.
        QVERIFY2(text.contains("AVANS: 70.00 LEI; PENALITATI:0.00 LEI"), qPrintable(text));
        QVERIFY(text.contains("AVANS: 15.00 LEI;"));
        // Avram owes the invoice of December: penalties are due on it.
        const QRegularExpression avramDebt("RESTANTA:100.00 LEI; PENALITATI:([0-9.]+) LEI");
        // The exact penalty rests on rates that this test doesn't set, so the figure is captured
        // and only has to be positive.
        const QRegularExpressionMatch m = avramDebt.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QVERIFY(m.captured(1).toDouble() > 0);
        QCOMPARE(f.count("Log", "ACTIUNE = ?", {"Listare Facturi perioada 01.02.2024 - 29.02.2024"}), 1);
        QVERIFY(f.ui.progressText() == "Calculez..." && !f.ui.progressShown());
        QCOMPARE(f.ui.callsOf(UiCall::OpenResult).size(), 1);

        f.ui.clear();
        const auto valea = PrintInvoiceList(*f.db, f.ctx(), f.settings, f.february("Valea"));
        QVERIFY(valea);
        QCOMPARE(valea->invoices, 2);
        QCOMPARE(valea->files, QStringList{f.ctx().programFolder + "/Fact0.rtf"}); // replaced, not held
    }

    void listRtfNoFreeName()
    {
        DocumentFixture f;
        // Holding Fact0 to Fact99 open uses up the names the list can take, since a held file
        // can't be replaced. The call must then give up with a message.
        for (int i = 0; i < 100; ++i) {
            const QString name = f.ctx().programFolder + "/Fact" + QString::number(i) + ".rtf";
            test::writeBytes(name, "held");
            test::holdOpen(name);
        }
        QVERIFY(!PrintInvoiceList(*f.db, f.ctx(), f.settings, f.february()));
        QCOMPARE(f.ui.messageTexts(), QStringList{"Nu pot scrie in " + f.ctx().programFolder + "!"});
        QCOMPARE(f.count("Log"), 0);
    }

    // With VAT: every copy's amount to pay is the invoice's TOTAL plus its arrears and
    // penalties, and the due date is the invoice date plus ZIPEN days.
    void spreadsheet()
    {
        DocumentFixture f;
        f.settings.CUTVA = true;
        // The rate is needed as soon as CUTVA is on, because the value and VAT columns are split
        // by it.
        f.settings.vatRate = VatRateFromPercent(9);
        const auto single = PrintInvoice(*f.db, f.ctx(), f.settings, 2, 1.25);
        QVERIFY(single);
        QCOMPARE(QFileInfo(single->files.first()).fileName(), QString("Rap0.xls"));
        // The total is the same 127.25 as in the RTF form: VAT is contained in the prices and not
        // added on top.
        QCOMPARE(xlsCopies(single->files.first()),
                 (QStringList{"5|20.03.2024|127.25", "5|20.03.2024|127.25"}));
        // The lines carry the VAT split of the rate, their sum the invoice's 96.00.
        const auto cells = test::xlrdCells(single->files.first());
        // These cells are compared by type and number instead of displayed text, so a figure
        // stored as a string would fail.
        QStringList lines;
        for (int row = 1; row <= cells.size(); ++row)
            if (test::xlrdCell(cells, row, 2).text.startsWith("Taxa"))
                lines << test::xlrdCell(cells, row, 2).text + "|" +
                             test::describe(test::xlrdCell(cells, row, 8)) + "|" +
                             test::describe(test::xlrdCell(cells, row, 9));
        // mid(0, 2) takes the lines of the first copy. The net value is rounded and VAT is what
        // remains: 60.00 / 1.09 = 55.05 leaves 4.95, and 36.00 / 1.09 = 33.03 leaves 2.97.
        QCOMPARE(lines.mid(0, 2), (QStringList{"Taxa apa potabila|number:55.05|number:4.95",
                                               "Taxa canal|number:33.03|number:2.97"}));

        f.settings.penalties.PENAL = true;
        const auto list = PrintInvoiceList(*f.db, f.ctx(), f.settings, f.february());
        QVERIFY(list);
        QCOMPARE(list->files, QStringList{f.ctx().programFolder + "/Rap0.xls"}); // replaced, not held
        const QStringList copies = xlsCopies(list->files.first());
        QCOMPARE(copies.size(), 6);
        // Avram: 20.00 + 100.00 owed + the penalties printed beside them.
        const auto listCells = test::xlrdCells(list->files.first());
        // -1 means not found yet. The loop stops at the first MAJORARI row, which belongs to
        // consumer 3 because the list is ordered by date.
        double penalty = -1;
        for (int row = 1; row <= listCells.size() && penalty < 0; ++row)
            if (test::xlrdCell(listCells, row, 6).text == "MAJORARI:")
                penalty = test::xlrdCell(listCells, row, 8).number;
        QVERIFY(penalty > 0);
        const QString avram = "9|06.03.2024|" + QString::number(120 + penalty, 'f', 2);
        // An advance is not cut off at zero in a list: 10.00 - 15.00 stays -5.00. Consumer 1 pays
        // 96.00 - 70.00 = 26.00 now that the second receipt counts.
        QCOMPARE(copies, (QStringList{avram, avram, "4|20.03.2024|-5.00", "4|20.03.2024|-5.00",
                                      "5|20.03.2024|26.00", "5|20.03.2024|26.00"}));
    }

    void missingTemplateIsRefusedBeforeWriting_data()
    {
        QTest::addColumn<bool>("vat");
        QTest::addColumn<bool>("list");
        QTest::newRow("RTF invoice") << false << false;
        QTest::newRow("RTF list") << false << true;
        QTest::newRow("spreadsheet invoice") << true << false;
        QTest::newRow("spreadsheet list") << true << true;
    }
    void missingTemplateIsRefusedBeforeWriting()
    {
        QFETCH(bool, vat);
        QFETCH(bool, list);
        DocumentFixture f;
        // Has to come before templateFile() is asked for below, so that the template removed is
        // the one of the format under test.
        f.settings.CUTVA = vat;
        // The removal itself is verified; otherwise the test would run with the template still in
        // place.
        QVERIFY(QFile::remove(f.ctx().dataPath(f.settings.templateFile())));
        const bool printed = list ? bool(PrintInvoiceList(*f.db, f.ctx(), f.settings, f.february()))
                                  : bool(PrintInvoice(*f.db, f.ctx(), f.settings, 2, std::nullopt));
        QVERIFY(!printed);
        QCOMPARE(f.ui.messages().size(), 1);
        QCOMPARE(f.ui.messages().first().title, QString("Listare facturi"));
        QVERIFY(f.ui.messages().first().text.contains("Lipseste modelul de factura " +
                                                      f.ctx().dataPath(f.settings.templateFile())));
        // An empty list shows that the refusal came before an output file was created, not merely
        // before it was filled.
        QCOMPARE(f.documents(), QStringList());
        QCOMPARE(f.count("Log"), 0);
        QVERIFY(f.ui.callsOf(UiCall::OpenResult).isEmpty());
    }

    // A template not yet edited is no reason to refuse: both calls succeed with one warning. The
    // list's text begins with a carriage return that the single invoice's lacks.
    void unopenedTemplateOnlyWarns()
    {
        DocumentFixture f;
        f.settings.templateEdited = false;
        const QString text = "Completati mai intai datele in Modelul de Factura, de la butonul Administrare!";
        QVERIFY(PrintInvoice(*f.db, f.ctx(), f.settings, 2, std::nullopt));
        QCOMPARE(f.ui.messageTexts(), QStringList{text});
        // messageTexts() would otherwise still hold the first warning and the exact comparison
        // below would fail.
        f.ui.clear();
        QVERIFY(PrintInvoiceList(*f.db, f.ctx(), f.settings, f.february()));
        QCOMPARE(f.ui.messageTexts(), QStringList{"\r" + text});
        QCOMPARE(f.ui.messages().first().messageKind, int(MsgWarning));
    }

    // One sheet holds about a thousand invoices (1,026 page breaks); the rest goes on in
    // further workbooks, none left out.
    void longSpreadsheetListGoesOnInFurtherWorkbooks()
    {
        DocumentFixture f;
        f.settings.CUTVA = true;
        f.settings.vatRate = VatRateFromPercent(9);
        {
            // The rows go straight into the table as one batch, past f.db. The block ends the
            // table object's life before invalidate tells f.db that the file has changed.
            auto t = store::DbfTable::open(f.path("Facturi"));
            QList<QVariantList> rows;
            // IDFACT starts at 100 to stay clear of the fixture's 1 to 5, and the three consumers
            // take turns. NRF runs from 1000 to 3999 without repeats, which the counting of
            // numbers below relies on.
            for (int i = 0; i < 3000; ++i) {
                // One slot for each field of the table, found by name through fieldIndex; fields
                // not set here stay null values.
                QVariantList row(t->fields().size());
                const auto set = [&](const char* name, const QVariant& v) { row[t->fieldIndex(name)] = v; };
                set("IDFACT", 100 + i);
                set("IDOM", 1 + i % 3);
                set("CONSUMA", 2);
                set("PRETUA", 5);
                set("TOTAL", 10);
                set("NRLUNI", 1);
                set("SERIEF", "LL");
                set("NRF", 1000 + i);
                set("DATAF", QDate(2024, 3, 1));
                rows << row;
            }
            t->appendMany(rows);
        }
        f.db->invalidate(f.path("Facturi"));
        // The period is the single day 01.03, on which the fixture has no invoice of its own, so
        // the count is exactly 3000.
        const auto r =
            PrintInvoiceList(*f.db, f.ctx(), f.settings, {QDate(2024, 3, 1), QDate(2024, 3, 1), {}});
        QVERIFY(r);
        QCOMPARE(r->invoices, 3000);
        QCOMPARE(r->files.size(), 3);
        QCOMPARE(f.ui.callsOf(UiCall::OpenResult).size(), 3);
        QSet<QString> numbers;
        int copies = 0;
        for (const QString& file : r->files)
            QVERIFY(xls::Workbook::load(file).sheet(0).pageBreaks().size() <= xls::MaxPageBreaks);
        for (const QList<QStringList>& rows : test::ssconvertRowsOfEach(r->files)) {
            for (const QString& c : copiesIn(rows)) {
                numbers.insert(c.section('|', 0, 0));
                ++copies;
            }
        }
        // 3000 different numbers show that no invoice was dropped where one workbook ends and the
        // next begins; 6000 copies show that the total is still two per invoice.
        QCOMPARE(copies, 6000);
        QCOMPARE(numbers.size(), 3000);
        QVERIFY(numbers.contains("1000") && numbers.contains("3999"));
    }

    // The program runs as its own process, where the clock fixed in this one has no effect, so the
    // checks keep away from penalties and other figures that depend on the day.
    void commandLine()
    {
        DocumentFixture f;
        const QString out = f.program.root() + "/lista.rtf";
        QProcess p;
        // The two dates are written differently on purpose of coverage: day first with dots, and
        // ISO. Both must be accepted in one call.
        p.start(VODRACTL,
                {"invoices", "print", f.ctx().dataFolder, "01.02.2024", "2024-02-29", "Valea", out});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), out);
        const QString text = rtfText(out);
        // Two invoices of Valea, two copies each.
        QCOMPARE(text.count("F A C T U R A"), 4);
        QCOMPARE(placeholdersLeft(text), QStringList());

        // The locality may be left out. Here the start lies after the end, which must give exit
        // code 1 and the message on the error stream.
        p.start(VODRACTL, {"invoices", "print", f.ctx().dataFolder, "02.02.2024", "01.02.2024", out});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("Interval de timp incorect!"));
    }
};

// Creates a QCoreApplication without a GUI. The .moc include after it is needed because a class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestInvoiceDocuments)
#include "tst_invoice_documents.moc"
