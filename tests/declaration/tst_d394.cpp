// The VAT declaration 394: the dialog's checks and period, the rounding of both sets, the
// document read back by an independent reader, the structure and rates of the period, and
// the run that writes the folder.

#include "../collections/ReportsFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "collections/Registers.h"
#include "common/Settings.h"
#include "declaration/D394.h"
#include "store/SqlText.h"
#include "suppliers/SupplierInvoices.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace vodra;
using namespace vodra::declaration;
using test::ConsumerSpec;

namespace {

// Data that pass every check for a run in early October 2025. A test changes just the fields it is
// about, so whatever CheckD394 then reports comes from that change.
D394Data validData()
{
    D394Data d;
    d.Tip_D394 = 0;
    // Months are kept as a position counted from 0, so August is 7 and September 8. The document
    // writes the calendar number instead: position 5 comes out as luna="06".
    d.Luna = 8; // 09
    // A position too: 0 is the year of the day the run takes as today, 1 the year before. December
    // reported in January therefore needs 1.
    d.An = 0;
    d.CUI = "18547290";
    d.CAEN = "3600";
    d.Den = "APA COM SA";
    d.Adresa = "STR. MARE 1, ALBA IULIA";
    d.Telefon = "0258123456";
    d.DenR = "POPESCU ION";
    d.Functie_Reprez = "DIRECTOR";
    d.AdresaR = "STR. MICA 2";
    d.Tip_Intocmit = true;
    d.Den_Intocmit = "CONTA SRL";
    // The prefix RO is taken off by CheckD394; tidiedAndStored depends on it being here.
    d.Cif_Intocmit = "RO12345674";
    d.Calitate_Intocmit = "CONTABIL";
    return d;
}

// A report folder with helpers that put in sales and supplier invoices by their totals. Its
// constructor also sets the VAT settings, so a test that needs another rate has to set it after
// the fixture is built.
struct Fixture : test::ReportFolder
{
    Fixture()
    {
        // The settings are one object for the whole process. Setting them here again keeps the
        // rate of one test, such as the 21 of vodractl, from reaching the next test that builds a
        // fixture.
        AppSettings::instance().CUTVA = true;
        AppSettings::instance().TVA = "9";
    }
    // Takes the total in bani and stores it with its two parts: 5950 at 19 % goes in as a base of
    // 50.00 and VAT of 9.50.
    void supplier(qint64 n, const QDate& d, const QString& name, const QString& cui, int rate,
                  qint64 totalBani)
    {
        const suppliers::BaseAndVat s = suppliers::SplitSupplierTotal(totalBani, rate);
        suppliers::InsertSupplierInvoice(db, ctx(),
                                         {0, "F", n, d, name, cui, "", s.base, rate, s.vat, totalBani, ""});
    }
    // One invoice of one cubic metre at the total, so the VAT split is that of the total.
    void sale(qint64 id, qint64 idom, const QDate& d, double total, const QString& serie = "VA")
    {
        // The id serves as the invoice number too, which is why the quarter's series VA runs from
        // 1 to 4 and VB holds just 3.
        invoice(id, idom, d, 1, 0, total, total, serie);
    }
};

// Runs the reader over the document with the journal of the period; its summary line.
QString readBack(const QByteArray& xml, const QList<collections::JournalRow>& journal)
{
    QTemporaryDir dir;
    test::writeBytes(dir.filePath("D394.xml"), xml);
    QJsonArray rows;
    // The reader gets series, number and total of each journal row as a short array beside the
    // document, so it has amounts that do not come from the XML itself.
    for (const collections::JournalRow& r : journal)
        rows.append(QJsonArray{r.SERIEF, r.NRF, r.TOTAL});
    test::writeBytes(dir.filePath("journal.json"), QJsonDocument(QJsonObject{{"journal", rows}}).toJson());
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(VODRA_SOURCE_DIR "/tests/declaration/d394_reader.py"),
                                 dir.filePath("D394.xml"), dir.filePath("journal.json")});
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A reader that ends with an error gives its own message as the result, so the failed
    // comparison in the test shows the cause; the whole document goes to the log.
    if (p.exitCode() != 0) {
        qWarning().noquote() << err << "\n" << QString::fromUtf8(xml);
        return "failed: " + err.trimmed();
    }
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    // An exit code of 0 is not enough: the first line must be "ok", and the second is then the
    // summary. Empty output gives "failed", since value() returns an empty string past the end of
    // the list.
    return out.value(0) == "ok" ? out.value(1) : "failed";
}

// Every element of a name, each as its attributes "name=value" joined with blanks.
QStringList elements(const QByteArray& xml, const QString& name)
{
    QStringList out;
    // The blank required after the name keeps a longer name with the same start from matching, and
    // elements without attributes are not found. The lazy group leaves the closing slash and the
    // blanks before it out of the captured text.
    const QRegularExpression re("<" + name + "( [^>]*?)\\s*/?>");
    for (auto it = re.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        QString attrs = it.next().captured(1).trimmed();
        // With the quotes gone an empty attribute stays visible as "cuiP=", which differs from an
        // attribute that is not written at all.
        attrs.remove('"');
        out << attrs;
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in turn, and a slot ending in _data fills the table over whose
// rows the slot of the same name runs. The first tests call the checks, the rounding and the
// choice of structure on plain values; the later ones put invoices into a Fixture, build the
// document from its tables and read it back, and the last run the export as a user or the command
// line would.
class TestD394 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, failed ones included, so a time set on the shared
    // clock does not stay for the next.
    void cleanup() { Clock::setFixed(QDateTime()); }

    // Types are 0 monthly, 1 quarterly, 2 half-yearly and 3 annual. The month column holds
    // calendar numbers, 1 to 12, which period() turns into positions.
    void period_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("expected"); // first - last, or the message
        const QDate july(2025, 7, 10);
        QTest::newRow("monthly, ended") << 0 << 6 << july << "01.06.2025-30.06.2025";
        QTest::newRow("monthly, this month not ended")
            << 0 << 7 << july << "Luna de raportat nu s-a incheiat!";
        // The period has to be over: on 31 July the month of July is still refused, and on 1
        // August it is accepted.
        QTest::newRow("monthly, on its last day")
            << 0 << 7 << QDate(2025, 7, 31) << "Luna de raportat nu s-a incheiat!";
        QTest::newRow("monthly, the day after") << 0 << 7 << QDate(2025, 8, 1) << "01.07.2025-31.07.2025";
        // For the longer types the month names the end of the period: June as a quarter starts on
        // 1 April, as a half-year on 1 January. A month that cannot end such a period is refused.
        QTest::newRow("quarterly June") << 1 << 6 << july << "01.04.2025-30.06.2025";
        QTest::newRow("quarterly May") << 1 << 5 << july << "Luna trebuie sa fie 03,06,09 sau 12!";
        QTest::newRow("half-yearly June") << 2 << 6 << july << "01.01.2025-30.06.2025";
        QTest::newRow("half-yearly March") << 2 << 3 << july << "Luna trebuie sa fie 06 sau 12!";
        QTest::newRow("annual December of last year")
            << 3 << 12 << QDate(2026, 1, 5) << "01.01.2025-31.12.2025";
        QTest::newRow("annual June") << 3 << 6 << july << "Luna trebuie sa fie 12!";
    }
    void period()
    {
        QFETCH(int, type);
        QFETCH(int, month);
        QFETCH(QDate, today);
        QFETCH(QString, expected);
        D394Data d = validData();
        d.Tip_D394 = type;
        d.Luna = month - 1;
        // January is the one case in the table that reports the year before: on 5 January 2026
        // position 1 gives December 2025, which has ended, while 0 would give December 2026.
        d.An = today.month() == 1 ? 1 : 0;
        const std::optional<D394Problem> p = CheckD394(d, today);
        const Period per = D394Period(d, today);
        // The message stands in for the dates when there is a problem, so a period refused for
        // another reason than the expected one fails too.
        QCOMPARE(p ? p->message : per.first.toString("dd.MM.yyyy") + "-" + per.last.toString("dd.MM.yyyy"),
                 expected);
        // Both kinds of refusal, a month not ended and a month that does not fit the type, point
        // at the field of the month.
        if (p)
            QCOMPARE(p->field, QString("Luna"));
    }

    // The change column holds "field=value" parts separated by semicolons, plus a bare "PF" that
    // makes the preparer a person. Everything else stays as in validData, and an empty field
    // column means that no problem is expected.
    void checksInOrder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // Blanks alone count as missing, just as an empty value does.
        QTest::newRow("representative") << "DenR=  "
                                        << "DenR"
                                        << "Lipseste Nume reprezentant!";
        QTest::newRow("function") << "Functie_Reprez="
                                  << "Functie_Reprez"
                                  << "Lipseste Functie reprezentant!";
        QTest::newRow("representative's address") << "AdresaR="
                                                  << "AdresaR"
                                                  << "Lipseste Adresa reprezentantului!";
        // Just the last digit differs from the valid 18547290. It is a check digit: 1854729
        // weighted by 3, 2, 1, 7, 5, 3, 2 sums to 111, and 1110 leaves 10 on division by 11, which
        // counts as 0, not 1.
        QTest::newRow("declarant's code") << "CUI=18547291"
                                          << "CUI"
                                          << "Cod fiscal incorect!";
        QTest::newRow("declarant's code of one digit") << "CUI=1"
                                                       << "CUI"
                                                       << "Cod fiscal incorect!";
        QTest::newRow("preparer's fiscal code") << "Cif_Intocmit=12345675"
                                                << "Cif_Intocmit"
                                                << "Cod fiscal incorect!";
        // The number is a valid fiscal code, so it passes for a firm; for a person the same field
        // is held to the rules of the 13-digit personal code and the message changes.
        QTest::newRow("preparer person: personal code") << "PF;Cif_Intocmit=12345674"
                                                        << "Cif_Intocmit"
                                                        << "C.N.P. incorect!";
        QTest::newRow("preparer's name") << "Den_Intocmit="
                                         << "Den_Intocmit"
                                         << "Lipseste Denumire intocmit!";
        QTest::newRow("preparer's quality") << "Calitate_Intocmit="
                                            << "Calitate_Intocmit"
                                            << "Lipseste Calitate intocmit!";
        QTest::newRow("CAEN 0") << "CAEN=0000"
                                << "CAEN"
                                << "Cod C.A.E.N. incorect!";
        QTest::newRow("name") << "Den="
                              << "Den"
                              << "Lipseste Denumirea!";
        QTest::newRow("address") << "Adresa="
                                 << "Adresa"
                                 << "Lipseste Adresa!";
        QTest::newRow("telephone") << "Telefon="
                                   << "Telefon"
                                   << "Lipseste Telefonul!";
        // The earlier check speaks first.
        QTest::newRow("telephone and representative") << "Telefon=;DenR="
                                                      << "DenR"
                                                      << "Lipseste Nume reprezentant!";
        // The check digit fits: the weighted sum of the first twelve digits is 74, which leaves 8
        // on division by 11.
        QTest::newRow("preparer person with a valid personal code") << "PF;Cif_Intocmit=1800101000018"
                                                                    << ""
                                                                    << "";
    }
    void checksInOrder()
    {
        QFETCH(QString, change);
        QFETCH(QString, field);
        QFETCH(QString, message);
        D394Data d = validData();
        for (const QString& c : change.split(';')) {
            // Everything after the first "=" is the value, and it is empty both for "DenR=" and
            // for a bare "PF".
            const QString key = c.section('=', 0, 0), value = c.section('=', 1);
            if (key == "PF")
                d.Tip_Intocmit = false;
            else if (key == "DenR")
                d.DenR = value;
            else if (key == "Functie_Reprez")
                d.Functie_Reprez = value;
            else if (key == "AdresaR")
                d.AdresaR = value;
            else if (key == "CUI")
                d.CUI = value;
            else if (key == "Cif_Intocmit")
                d.Cif_Intocmit = value;
            else if (key == "Den_Intocmit")
                d.Den_Intocmit = value;
            else if (key == "Calitate_Intocmit")
                d.Calitate_Intocmit = value;
            else if (key == "CAEN")
                d.CAEN = value;
            else if (key == "Den")
                d.Den = value;
            else if (key == "Adresa")
                d.Adresa = value;
            else if (key == "Telefon")
                d.Telefon = value;
        }
        // September 2025 is over on this day, so the period raises no problem and the checks of
        // the other fields decide.
        const std::optional<D394Problem> p = CheckD394(d, QDate(2025, 10, 2));
        // No problem is compared as two empty strings, which is what the row with the valid
        // personal code expects.
        QCOMPARE(p ? p->field : QString(), field);
        QCOMPARE(p ? p->message : QString(), message);
    }

    void tidiedAndStored()
    {
        test::TempProgram program;
        D394Data d = validData();
        d.DenR = "  POPESCU    ION ";
        // The check works on the caller's data: it trims and joins the blanks in place, so what is
        // saved afterwards is the tidied text.
        QVERIFY(!CheckD394(d, QDate(2025, 10, 2)));
        QCOMPARE(d.DenR, QString("POPESCU ION"));
        QCOMPARE(d.Cif_Intocmit, QString("12345674")); // without its RO, as its check leaves it
        // These values differ from those of validData, so the comparisons after loading cannot
        // pass on the values the test started with.
        d.An = 1;
        d.Tip_D394 = 3;
        d.Luna = 11;
        SaveD394(program.ctx(), d);
        // The flag is stored as the word DA and the month as its position, 11 for December; data
        // folders already saved depend on both forms.
        QCOMPARE(ReadSetting(program.ctx(), "D394", "Tip_Intocmit"), QString("DA"));
        QCOMPARE(ReadSetting(program.ctx(), "D394", "Luna"), QString("11"));
        const D394Data back = LoadD394(program.ctx());
        QCOMPARE(back.DenR, d.DenR);
        QCOMPARE(back.An, 1);
        QCOMPARE(back.Tip_D394, 3);
        QCOMPARE(back.Luna, 11);
        QCOMPARE(back.Tip_Intocmit, true);
    }

    // Amounts go in as bani and come out as whole lei, written as base and VAT with their signs.
    void rounding_data()
    {
        QTest::addColumn<bool>("sales");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("vat");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("expected");
        // Base and VAT of a sale are rounded each by itself: 9.05 goes down to 9 while 100.50 goes
        // up to 101. Halves move away from zero, so a credit of -100.50 becomes -101, the mirror
        // of the sale.
        QTest::newRow("100.40 + 9.04") << true << qint64(10040) << qint64(904) << 9 << "100+9";
        QTest::newRow("100.50 + 9.05") << true << qint64(10050) << qint64(905) << 9 << "101+9";
        QTest::newRow("credit -100.50 - 9.05") << true << qint64(-10050) << qint64(-905) << 9 << "-101-9";
        QTest::newRow("purchases 119.00 at 19") << false << qint64(10000) << qint64(1900) << 19 << "100+19";
        // The base is taken again from the sum, whatever split the invoices carried.
        QTest::newRow("purchases split by hand") << false << qint64(10500) << qint64(1400) << 19 << "100+19";
        QTest::newRow("purchases 121.49 at 21") << false << qint64(10040) << qint64(2109) << 21 << "100+21";
    }
    void rounding()
    {
        QFETCH(bool, sales);
        QFETCH(qint64, base);
        QFETCH(qint64, vat);
        QFETCH(int, rate);
        QFETCH(QString, expected);
        qint64 b = 0, t = 0;
        // Purchases need the rate because their base is worked out from the sum: 105.00 + 14.00 is
        // 119.00, and 119.00 / 1.19 gives 100, where rounding the given base would leave 105.
        if (sales)
            RoundSalesRow(base, vat, &b, &t);
        else
            RoundPurchasesRow(base, vat, rate, &b, &t);
        // A negative VAT brings its own minus sign, so a plus is put in just for zero and above.
        QCOMPARE(QString::number(b) + (t < 0 ? "" : "+") + QString::number(t), expected);
    }

    void structureOfThePeriod_data()
    {
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QString>("ns");
        QTest::newRow("2024") << QDate(2024, 6, 30) << "mfp:anaf:dgti:d394:declaratie:v4";
        QTest::newRow("July 2025") << QDate(2025, 7, 31) << "mfp:anaf:dgti:d394:declaratie:v4";
        QTest::newRow("August 2025") << QDate(2025, 8, 31) << "mfp:anaf:dgti:d394:declaratie:v5";
        // The last day decides: this quarter starts before August and still takes v5.
        QTest::newRow("third quarter 2025") << QDate(2025, 9, 30) << "mfp:anaf:dgti:d394:declaratie:v5";
    }
    void structureOfThePeriod()
    {
        QFETCH(QDate, last);
        QFETCH(QString, ns);
        // The first day lies two months back, so the periods ending in August and September 2025
        // both start before the change and must still get v5.
        QCOMPARE(D394StructureFor({last.addMonths(-2), last}).ns, ns);
    }

    // A quarter of 2024 with sales at 9 % and purchases at 19, 9, 5 and 0: the document read
    // back, and the places of each amount.
    void quarterReadBack()
    {
        Fixture f;
        test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA ANA").cnp("1800101000011"));
        test::insertConsumer(f.db, f.ctx(), ConsumerSpec(2, "BETA BOB"));
        // At 9 % this is 100.40 + 9.04 and the next 100.50 + 9.05, so their bases round to
        // different whole lei.
        f.sale(1, 1, QDate(2024, 4, 30), 109.44);
        f.sale(2, 1, QDate(2024, 5, 31), 109.55);
        f.sale(3, 1, QDate(2024, 6, 30), 109.00, "VB");
        f.sale(4, 2, QDate(2024, 6, 15), 10.90);
        f.sale(5, 2, QDate(2024, 3, 31), 1000.00); // the quarter before
        // Two invoices that have to be added before rounding: together they are 119.00, so 100 +
        // 19. Rounded one by one, each VAT of 9.50 would become 10 and the sum 20.
        f.supplier(1, QDate(2024, 4, 2), "ENERGIA SA", "RO18547290", 19, 5950);
        f.supplier(2, QDate(2024, 5, 2), "ENERGIA SA", "RO18547290", 19, 5950);
        f.supplier(3, QDate(2024, 5, 3), "CLOR SRL", "12345674", 9, 10900);
        f.supplier(4, QDate(2024, 5, 4), "MICUL SRL", "", 5, 2100);
        // At rate 0 this purchase appears in no op1 and is not counted among the three of the
        // summary.
        f.supplier(5, QDate(2024, 5, 5), "SCUTIT SRL", "34521003", 0, 5000);
        f.supplier(6, QDate(2024, 7, 1), "ENERGIA SA", "RO18547290", 19, 99900); // after the quarter

        D394Data d = validData();
        // Type 1 with month position 5 is the quarter April to June; position 1 for the year, seen
        // from January 2025, is 2024.
        d.Tip_D394 = 1;
        d.Luna = 5;
        d.An = 1;
        const QDate today(2025, 1, 15);
        const D394Content c = BuildD394(f.db, f.ctx(), AppSettings::instance(), d, today);
        QCOMPARE(c.structure->ns, QString("mfp:anaf:dgti:d394:declaratie:v4"));
        QCOMPARE(f.leftovers(), QStringList()); // the journal table is gone
        const QByteArray xml = D394Xml(c);

        // The journal is computed a second time over the same three months, because the table
        // behind the one in BuildD394 is already gone.
        const QList<collections::JournalRow> journal = collections::ComputeSalesJournal(
            f.db, f.ctx(), AppSettings::instance(), QDate(2024, 4, 1), QDate(2024, 6, 30));
        QCOMPARE(journal.size(), 4);
        // 4 sales at 9 %: 100+9, 101+9, 100+9, 10+1; purchases 100 (2 invoices), 100 and 20.
        QCOMPARE(readBack(xml, journal), QString("sales 4 311 28 purchases 3 220 rezumat2 9,19,20,5 "
                                                 "op2 total=339,baza9=311,TVA9=28"));

        // The order is compared too. The two invoices of ENERGIA SA stand in one element with
        // nrFact=2, the code loses its RO, and a supplier without a code has no cuiP at all.
        QCOMPARE(elements(xml, "op1").filter("tip=A"),
                 QStringList(
                     {"tip=A tip_partener=1 cota=9 cuiP=12345674 denP=CLOR SRL nrFact=1 baza=100 tva=9",
                      "tip=A tip_partener=1 cota=19 cuiP=18547290 denP=ENERGIA SA nrFact=2 baza=100 tva=19",
                      "tip=A tip_partener=1 cota=5 denP=MICUL SRL nrFact=1 baza=20 tva=1"}));
        // Sales stay one element per invoice, in order of series and then number: VA 1, 2, 4, then
        // VB 3. A consumer without a personal code keeps an empty cuiP, unlike a supplier without
        // one.
        QCOMPARE(
            elements(xml, "op1").filter("tip=L"),
            QStringList(
                {"tip=L tip_partener=2 cota=9 cuiP=1800101000011 denP=ALFA ANA nrFact=1 baza=100 tva=9",
                 "tip=L tip_partener=2 cota=9 cuiP=1800101000011 denP=ALFA ANA nrFact=1 baza=101 tva=9",
                 "tip=L tip_partener=2 cota=9 cuiP= denP=BETA BOB nrFact=1 baza=10 tva=1",
                 "tip=L tip_partener=2 cota=9 cuiP=1800101000011 denP=ALFA ANA nrFact=1 baza=100 tva=9"}));
        const QStringList r1 = elements(xml, "rezumat1");
        QCOMPARE(r1.size(), 4);
        QVERIFY(r1.at(0).startsWith("tip_partener=2 cota=9 facturiL=4 bazaL=311 tvaL=28"));
        QVERIFY(r1.at(1).startsWith("tip_partener=1 cota=5 "));
        QVERIFY(r1.at(2).contains("cota=9 facturiL=0 bazaL=0 tvaL=0 facturiA=1 bazaA=100 tvaA=9"));
        // facturiA counts op1 elements, not invoices, so the two of ENERGIA SA count as 1.
        QVERIFY(r1.at(3).contains("cota=19 facturiL=0 bazaL=0 tvaL=0 facturiA=1 bazaA=100 tvaA=19"));
        // Here sales and purchases of one rate share an element, whatever the kind of partner, and
        // the rate of the sales comes first.
        const QStringList r2 = elements(xml, "rezumat2");
        QVERIFY(r2.at(0).contains("nrFacturiL=4 bazaL=311 tvaL=28 nrFacturiA=1 bazaA=100 tvaA=9"));
        QVERIFY(r2.at(0).contains("baza_incasari_i2=311 tva_incasari_i2=28"));
        QVERIFY(r2.at(1).contains("nrFacturiL=0 bazaL=0 tvaL=0 nrFacturiA=1 bazaA=100 tvaA=19"));
        // Each series has two elements: tip=1 with the whole range and tip=2 with the lowest and
        // highest number of the period. VA ends at 4 because number 5 is from March.
        QCOMPARE(elements(xml, "serieFacturi"),
                 QStringList({"tip=1 serieI=VA nrI=1 nrF=1000000", "tip=2 serieI=VA nrI=1 nrF=4",
                              "tip=1 serieI=VB nrI=1 nrF=1000000", "tip=2 serieI=VB nrI=3 nrF=3"}));
        const QString head = QString::fromUtf8(xml.left(xml.indexOf('>') + 1));
        QVERIFY2(head.contains("luna=\"06\" an=\"2024\" tip_D394=\"T\" sistemTVA=\"0\" op_efectuate=\"1\""),
                 qPrintable(head));
        QVERIFY(head.contains("totalPlata_A=\"538\"")); // 3 + 4 + 311 + 220
        QVERIFY(head.contains("tip_intocmit=\"0\""));
    }

    // The sales of op2 follow the utility's rate; a rate the structure lacks stops the run.
    void salesRate_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("op2"); // non-zero amounts, or the start of the error
        QTest::newRow("9 in 2024") << "9" << QDate(2024, 5, 1) << "total=218,baza9=200,TVA9=18";
        // Each invoice of 109.00 is 91.60 + 17.40 and rounds to 92 + 17, so two give 184 and 34.
        // Rounding the sums 183.20 and 34.80 would give 183 and 35.
        QTest::newRow("19 in 2024") << "19" << QDate(2024, 5, 1) << "total=218,baza19=184,TVA19=34";
        QTest::newRow("21 in September 2025") << "21" << QDate(2025, 9, 1) << "total=218,baza21=180,TVA21=38";
        QTest::newRow("11 in September 2025") << "11" << QDate(2025, 9, 1) << "total=218,baza11=196,TVA11=22";
        // A period that ends in July 2025 still takes v4, which has no rate of 21.
        QTest::newRow("21 in July 2025") << "21" << QDate(2025, 7, 1) << "error";
    }
    void salesRate()
    {
        QFETCH(QString, rate);
        QFETCH(QDate, month);
        QFETCH(QString, op2);
        Fixture f;
        AppSettings::instance().TVA = rate;
        test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA ANA"));
        f.sale(1, 1, month.addDays(3), 109.00);
        f.sale(2, 1, month.addDays(4), 109.00);
        D394Data d = validData();
        d.Luna = month.month() - 1;
        d.An = 0;
        // At the end of the same year the month is over and year position 0 fits every row.
        const QDate today(month.year(), 12, 31);
        try {
            const D394Content c = BuildD394(f.db, f.ctx(), AppSettings::instance(), d, today);
            const QList<collections::JournalRow> journal = collections::ComputeSalesJournal(
                f.db, f.ctx(), AppSettings::instance(), c.period.first, c.period.last);
            const QString summary = readBack(D394Xml(c), journal);
            QCOMPARE(summary.section(" op2 ", 1), op2);
            QVERIFY(summary.contains("rezumat2 " + rate + ","));
        } catch (const D394Error& e) {
            // Also catches an error in a row that expects amounts: "error" then differs from them.
            // The other way round, a July run that builds a document fails above on its summary.
            QCOMPARE(QString("error"), op2);
            // The message names both invoices, so the run gathers every sale at the unknown rate
            // before it stops.
            QVERIFY2(e.message().contains("factura VA 1 din ") && e.message().contains("cota 21%") &&
                         e.message().contains("factura VA 2 din "),
                     qPrintable(e.message()));
            QCOMPARE(f.leftovers(), QStringList());
        }
    }

    void purchasesAtAnUnknownRateStopBeforeWriting()
    {
        Fixture f;
        f.supplier(7, QDate(2025, 7, 20), "NOUA SRL", "12345674", 21, 12100);
        f.supplier(8, QDate(2025, 7, 21), "VECHE SRL", "12345674", 19, 11900);
        D394Data d = validData();
        d.Luna = 6;
        const QTemporaryDir out;
        // The result of an earlier run, which has to survive a run that stops on an error.
        test::writeBytes(out.filePath("Decl394ANAF/D394.xml"), "earlier");
        try {
            WriteD394Into(f.db, f.ctx(), AppSettings::instance(), d, QDate(2025, 8, 5), out.path());
            QFAIL("written");
        } catch (const D394Error& e) {
            QVERIFY2(e.message().contains("factura furnizor F 7 din 20.07.2025, NOUA SRL: cota 21%"),
                     qPrintable(e.message()));
            QVERIFY(!e.message().contains("VECHE"));
        }
        QCOMPARE(test::fileBytes(out.filePath("Decl394ANAF/D394.xml")), QByteArray("earlier"));
        // In August the structure knows 21.
        f.supplier(9, QDate(2025, 8, 20), "NOUA SRL", "12345674", 21, 12100);
        d.Luna = 7;
        const D394Content c = BuildD394(f.db, f.ctx(), AppSettings::instance(), d, QDate(2025, 9, 5));
        // Just the August invoice is taken; the two of July lie outside the period.
        QCOMPARE(c.purchases.size(), 1);
        QCOMPARE(c.purchases.first().TVAP, 21);
        QVERIFY(D394Xml(c).contains("<rezumat1 tip_partener=\"1\" cota=\"21\""));
    }

    void emptyPeriod()
    {
        Fixture f;
        D394Data d = validData();
        const D394Content c = BuildD394(f.db, f.ctx(), AppSettings::instance(), d, QDate(2025, 10, 1));
        const QByteArray xml = D394Xml(c);
        // Every rate of the v5 structure has its rezumat2 even without invoices, while op2 has no
        // amount to show.
        QCOMPARE(readBack(xml, {}), QString("sales 0 0 0 purchases 0 0 rezumat2 9,19,20,5,21,11 op2 "));
        QVERIFY(xml.contains("op_efectuate=\"0\""));
        for (const char* none : {"<rezumat1", "<serieFacturi", "<op1"})
            QVERIFY(!xml.contains(none));
        QVERIFY(xml.contains("xmlns=\"mfp:anaf:dgti:d394:declaratie:v5\""));
    }

    // The run: the folder question, the replacement question, the two files, the information
    // and the folder opened.
    void run()
    {
        Fixture f;
        test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ŞTEFĂNESCU ŢICU"));
        f.sale(1, 1, QDate(2025, 9, 3), 109.00);
        D394Data d = validData();
        const QDate today(2025, 10, 2);
        const QTemporaryDir out;
        const QString target = out.filePath("Decl394ANAF");

        // Cancelled picker: nothing.
        QCOMPARE(WriteD394(f.db, f.ctx(), AppSettings::instance(), d, today), QString());
        QVERIFY(!QFileInfo::exists(target));

        f.ui.queuePick(out.path());
        QCOMPARE(WriteD394(f.db, f.ctx(), AppSettings::instance(), d, today), target);
        const QByteArray xml = test::fileBytes(target + "/D394.xml");
        QVERIFY2(xml.startsWith("<declaratie394 xmlns="), xml.left(80).constData());
        QVERIFY(xml.contains("denP=\"ŞTEFĂNESCU ŢICU\"")); // UTF-8
        QCOMPARE(f.lastOpened(), target);
        QVERIFY(f.ui.messageTexts().last().contains("D394.xml"));
        QVERIFY(!f.ui.progressShown());
        // Python's zipfile opens the archive apart from the program's own code: one entry, whose
        // text mentions both D394.xml and anaf.ro.
        const QString zipList = test::runPython(
            "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nn = z.namelist()\n"
            "t = z.read(n[0]).decode('utf-8')\nprint(len(n), 'D394.xml' in t, 'anaf.ro' in t)",
            {target + "/Dist.zip"});
        QCOMPARE(zipList.trimmed(), QString("1 True True"));

        // An existing folder kept on Nu, replaced on Da.
        test::writeBytes(target + "/other.txt", "x");
        f.ui.queuePick(out.path());
        f.ui.queueReply(ResNu);
        QCOMPARE(WriteD394(f.db, f.ctx(), AppSettings::instance(), d, today), QString());
        QVERIFY(QFileInfo::exists(target + "/other.txt"));
        QVERIFY(f.ui.messageTexts().last().contains("Il inlocuim?"));
        f.ui.queuePick(out.path());
        f.ui.queueReply(ResDa);
        QCOMPARE(WriteD394(f.db, f.ctx(), AppSettings::instance(), d, today), target);
        // The folder is replaced as a whole, so a file that does not belong to the declaration
        // goes as well.
        QVERIFY(!QFileInfo::exists(target + "/other.txt"));
        QCOMPARE(test::fileBytes(target + "/D394.xml"), xml);
    }

    void vodractl()
    {
        Fixture f;
        test::insertConsumer(f.db, f.ctx(), ConsumerSpec(1, "ALFA ANA"));
        f.sale(1, 1, QDate(2025, 9, 3), 121.00);
        AppSettings::instance().TVA = "21";
        // The command runs as its own process and cannot see the settings object of this one, so
        // the rate has to be stored in the data folder.
        WriteSetting(f.ctx(), "CONST", "CUTVA", "DA");
        WriteSetting(f.ctx(), "CONST", "TVA", "21");
        D394Data d = validData();
        // A year kept as a position: 0 is the year vodractl runs in, so the month before now.
        const QDate now = QDate::currentDate().addMonths(-1);
        d.Luna = now.month() - 1;
        d.An = now.year() == QDate::currentDate().year() ? 0 : 1;
        // Moves the sale into last month, because the command takes its period from the real date
        // and not from one the test can hand it.
        f.db.exec("UPDATE " + store::quoted(f.ctx().facturiPath()) + " SET DATAF = ?", {now});
        const QTemporaryDir out;
        const auto run = [&](int* code) {
            QProcess p;
            p.start(VODRACTL, {"d394", f.ctx().dataFolder, out.path()});
            p.waitForFinished(120000);
            *code = p.exitCode();
            // Both outputs are joined, so the checks do not depend on which of them a message goes
            // to.
            return QString::fromUtf8(p.readAllStandardError()) + QString::fromUtf8(p.readAllStandardOutput());
        };
        int code = 0;
        // The saved data lack the telephone, so the command has to refuse with code 1 and the same
        // message as the dialog's check.
        d.Telefon.clear();
        SaveD394(f.ctx(), d);
        QString text = run(&code);
        QCOMPARE(code, 1);
        QVERIFY2(text.contains("Lipseste Telefonul!"), qPrintable(text));
        d.Telefon = "0258";
        SaveD394(f.ctx(), d);
        text = run(&code);
        QVERIFY2(code == 0, qPrintable(text));
        const QByteArray xml = test::fileBytes(out.filePath("Decl394ANAF/D394.xml"));
        // 121.00 at 21 % is 100 + 21, so the stored rate reached the other process.
        QVERIFY2(xml.contains("baza21=\"100\"") && xml.contains("TVA21=\"21\""), xml.constData());
    }
};

QTEST_GUILESS_MAIN(TestD394)
#include "tst_d394.moc"
