// The UBL 2.1 schema check made before an upload: files of the writer pass, with and without
// VAT; a file with a mandatory element missing, elements out of order, a value of the wrong
// type, an element the schema does not know, another document type or broken XML fails, with
// the line of the first breach and a message that names the element by its prefix.

#include "documents/ExportXlsModel.h"
#include "einvoice/InvoiceSchema.h"
#include "einvoice/UblInvoice.h"

#include <QtTest>

using namespace vodra;
using namespace vodra::einvoice;

namespace {

Supplier supplier(bool vat)
{
    Supplier s;
    s.DENUMSOC = "SERVICIUL PUBLIC DE APA DUMBRAVA";
    s.CODFISC = vat ? "RO31782543" : "14567898";
    s.Adresa = "Str. Primariei nr. 2";
    s.Localit = "DUMBRAVA";
    s.Judet = "NEAMT";
    s.vat = vat;
    s.vatRate = vat ? 190000 : 0;
    s.ZIPEN = 15;
    s.account = "RO85TREZ4825069XXX000123";
    return s;
}

QByteArray invoiceFile(bool vat)
{
    Record r;
    r.IDOM = 7;
    r.hasConsumer = true;
    r.NUMEP = "Ştefan & Fiii <SRL>";
    r.TIPPF = "J";
    r.CNP = "RO1234567";
    r.ADRESA = "Str. Morii nr. 17";
    r.LOC = "DUMBRAVA";
    r.JUD = "NEAMT";
    r.SERIEF = "AB";
    r.NRF = 123;
    r.DATAF = QDate(2025, 3, 31);
    TExportXLSModel model(AppContext{});
    model.AddLine("Apa potabila", "MTQ", vat ? 190000 : 0, 52000, 120000);
    model.AddLine("Canalizare", "MTQ", vat ? 190000 : 0, 31000, 120000);
    QList<Line> lines;
    for (const InvoiceLine& l : model.Lines())
        lines.append({l.name, l.unit, qRound64(l.quantity * 10000), qRound64(l.unitPrice * 100),
                      qRound64(l.value * 100), qRound64(l.vat * 100)});
    const Supplier s = supplier(vat);
    if (!Problem(s, r, lines).isEmpty())
        qFatal("%s", qPrintable(Problem(s, r, lines)));
    return BuildXml(HeaderTemplate(), s, r, lines);
}

// The 1-based line of the first line holding the text.
int lineOf(const QByteArray& xml, const QByteArray& text)
{
    const qsizetype at = xml.indexOf(text);
    return at < 0 ? -1 : int(xml.left(at).count('\n')) + 1;
}

QByteArray removeLine(QByteArray xml, const QByteArray& start)
{
    const qsizetype at = xml.indexOf(start);
    return xml.remove(at, xml.indexOf('\n', at) + 1 - at);
}

} // namespace

class TstInvoiceSchema : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InvoiceSchema> schema;

private Q_SLOTS:
    void initTestCase() { schema = std::make_unique<InvoiceSchema>(); }

    void writerFilesPass_data()
    {
        QTest::addColumn<bool>("vat");
        QTest::newRow("without VAT") << false;
        QTest::newRow("with VAT") << true;
    }
    void writerFilesPass()
    {
        QFETCH(bool, vat);
        int total = -1;
        const QList<SchemaProblem> problems = schema->check(invoiceFile(vat), 3, &total);
        QVERIFY2(problems.isEmpty(), qPrintable(SchemaProblemsText(problems)));
        QCOMPARE(total, 0);
    }

    void brokenFilesFail_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("at");   // text on the line of the first breach ("" for none)
        QTest::addColumn<QString>("message"); // part of the first breach's message

        const QByteArray good = invoiceFile(false);
        QTest::newRow("mandatory element missing")
            << removeLine(good, "<cbc:IssueDate>") << QByteArray("<cbc:DueDate>") << "cbc:IssueDate";
        {
            // The whole monetary total, which the schema requires once.
            QByteArray xml = good;
            const qsizetype from = xml.indexOf("<cac:LegalMonetaryTotal");
            const qsizetype to = xml.indexOf("</cac:LegalMonetaryTotal>") + 25;
            xml.remove(from, to - from);
            QTest::newRow("mandatory aggregate missing")
                << xml << QByteArray("<cac:InvoiceLine") << "cac:LegalMonetaryTotal";
        }
        {
            QByteArray xml = good;
            const qsizetype due = xml.indexOf("<cbc:DueDate>");
            const QByteArray dueLine = xml.mid(due, xml.indexOf('\n', due) + 1 - due);
            xml.remove(due, dueLine.size());
            xml.insert(xml.indexOf('\n', xml.indexOf("<cbc:InvoiceTypeCode>")) + 1, dueLine);
            QTest::newRow("elements out of order") << xml << QByteArray("<cbc:DueDate>") << "cbc:DueDate";
        }
        QByteArray date = good;
        date.replace("<cbc:IssueDate>2025-03-31", "<cbc:IssueDate>31.03.2025");
        QTest::newRow("value of the wrong type") << date << QByteArray("<cbc:IssueDate>") << "xs:date";
        QByteArray unknown = good;
        unknown.replace("<cbc:DocumentCurrencyCode>",
                        "<cbc:Culoare>albastru</cbc:Culoare><cbc:DocumentCurrencyCode>");
        QTest::newRow("element the schema does not know")
            << unknown << QByteArray("<cbc:Culoare>") << "cbc:Culoare";
        QByteArray other = good;
        other.replace("<Invoice ", "<Factura ").replace("</Invoice>", "</Factura>");
        QTest::newRow("another document type") << other << QByteArray("<Factura ") << "'Factura'";
        QTest::newRow("not well-formed")
            << good.left(good.indexOf("</cac:AccountingSupplierParty>")) << QByteArray() << "";
        QTest::newRow("empty") << QByteArray() << QByteArray() << "";
    }
    void brokenFilesFail()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, at);
        QFETCH(QString, message);
        int total = 0;
        const QList<SchemaProblem> problems = schema->check(xml, 3, &total);
        QVERIFY(!problems.isEmpty());
        QVERIFY(total >= problems.size() && problems.size() <= 3);
        const SchemaProblem& first = problems.first();
        if (!at.isEmpty())
            QCOMPARE(first.line, lineOf(xml, at));
        QVERIFY2(first.message.contains(message), qPrintable(first.message));
        // The UBL namespaces are written as their prefixes.
        QVERIFY2(!first.message.contains("urn:oasis"), qPrintable(first.message));
        const QString text = SchemaProblemsText(problems, total);
        QVERIFY2(first.line == 0 || text.startsWith(QStringLiteral("linia %1: ").arg(first.line)),
                 qPrintable(text));
    }

    // Only the first breaches are kept; the text says how many more there were.
    void manyBreachesAreCounted()
    {
        QByteArray xml = invoiceFile(false);
        xml.replace(" currencyID=\"RON\"", ""); // required on every amount
        xml.replace("<cbc:IssueDate>2025-03-31", "<cbc:IssueDate>ieri");
        int total = 0;
        const QList<SchemaProblem> problems = schema->check(xml, 2, &total);
        QCOMPARE(problems.size(), 2);
        QVERIFY(total > 2);
        QVERIFY(problems.at(0).line < problems.at(1).line);
        QVERIFY(SchemaProblemsText(problems, total).endsWith(QStringLiteral(" (si inca %1)").arg(total - 2)));
    }
};

QTEST_GUILESS_MAIN(TstInvoiceSchema)
#include "tst_invoice_schema.moc"
