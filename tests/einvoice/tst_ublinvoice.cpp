// The e-invoice file of one invoice: the values and their formats, the parties, the county
// codes, the refusals that name the consumer, the sum rules, the layout (header verbatim,
// one element per CR LF line, comments) and the safe write.  Files are read back with
// QXmlStreamReader, which shares nothing with the writer.

#include "TestSupport.h"
#include "documents/ExportXlsModel.h"
#include "einvoice/UblInvoice.h"

#include <QDir>
#include <QFile>
#include <QMultiMap>
#include <QXmlStreamReader>
#include <QtTest>

using namespace vodra;
using namespace vodra::einvoice;

namespace {

// A supplier that Problem() accepts, which the tests then damage one field at a time. The rate is
// the percentage times 10000, so 190000 is 19 %; without VAT the rate argument is ignored, the
// rate is 0 and the fiscal code has no "RO".
einvoice::Supplier supplier(bool vat, qint64 rate = 190000)
{
    einvoice::Supplier s;
    s.DENUMSOC = "SERVICIUL PUBLIC DE APA DUMBRAVA";
    s.CODFISC = vat ? "RO31782543" : "14567898";
    s.Adresa = "Str. Primariei nr. 2";
    s.Localit = "DUMBRAVA";
    s.Judet = "NEAMT";
    s.vat = vat;
    s.vatRate = vat ? rate : 0;
    // Days from the issue date to the due date: header() expects 2025-04-15 for an invoice of
    // 2025-03-31.
    s.ZIPEN = 15;
    s.account = "RO85TREZ4825069XXX000123";
    return s;
}

// A consumer and invoice that pass Problem() unchanged, so a refusal in a test comes from the
// field the test altered. IDOM, SERIEF and NRF return in the refusals as "(cod 7, factura AB123)".
Record record()
{
    Record r;
    r.IDOM = 7;
    r.hasConsumer = true;
    r.NUMEP = "POPESCU ION";
    r.TIPPF = "F";
    r.CNP = "1850615240177";
    r.ADRESA = "Str. Morii nr. 17";
    r.LOC = "DUMBRAVA";
    r.JUD = "NEAMT";
    r.SERIEF = "AB";
    r.NRF = 123;
    // The last day of March makes the due date cross into the next month.
    r.DATAF = QDate(2025, 3, 31);
    r.IDX0 = 120;
    r.IDX1 = 134;
    return r;
}

// Lines split by the spreadsheet engine's line store: price with VAT and quantity in lei / m3.
QList<Line> lines(qint64 rate, const QList<std::pair<double, double>>& priceQuantity)
{
    // The model does the split into net and VAT, so the tests feed the writer amounts made by the
    // program's own arithmetic and not by a copy of it.
    TExportXLSModel model(AppContext{});
    for (const auto& [p, q] : priceQuantity)
        model.AddLine("Apa potabila", "MTQ", rate, qRound64(p * 10000), qRound64(q * 10000));
    // The scales differ by field: quantities are kept in ten-thousandths, money in hundredths. A
    // line of 10 m3 at 11.90 with 19 % VAT becomes quantity 100000, unit price 1000, value 10000
    // and VAT 1900. Rounding, not truncating, keeps a double just under a whole number from losing
    // a unit.
    QList<Line> out;
    for (const InvoiceLine& l : model.Lines())
        out.append({l.name, l.unit, qRound64(l.quantity * 10000), qRound64(l.unitPrice * 100),
                    qRound64(l.value * 100), qRound64(l.vat * 100)});
    return out;
}

// Element paths ("Invoice/cac:TaxTotal/cbc:TaxAmount") to their texts, in document order;
// an attribute is a path ending in "@name".
QMultiMap<QString, QString> parse(const QByteArray& xml)
{
    QMultiMap<QString, QString> out;
    QXmlStreamReader r(xml);
    // The stack of open elements: a start tag pushes its qualified name, the end tag pops it, and
    // the joined names are the key.
    QStringList path;
    QString text;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path.append(r.qualifiedName().toString());
            // Cleared at every start and end tag, so a parent does not inherit the text of its
            // children and is stored as an empty string. It is still stored, which lets the tests
            // count containers such as cac:PartyTaxScheme.
            text.clear();
            for (const auto& a : r.attributes())
                out.insert(path.join('/') + "@" + a.qualifiedName().toString(), a.value().toString());
        } else if (r.isCharacters()) {
            // Appended, because the reader may hand over the text of one element in several
            // pieces. Comments are a token type of their own and fall through all the branches.
            text += r.text();
        } else if (r.isEndElement()) {
            // Trimming drops line ends between elements, but also blanks at either end of a real
            // value, so comparisons made through this map cannot see those.
            out.insert(path.join('/'), text.trimmed());
            path.removeLast();
            text.clear();
        }
    }
    // The map is returned after an error too and then holds what was read up to that point.
    if (r.hasError())
        qWarning("%s", qPrintable(r.errorString()));
    return out;
}

// The prefixes end in a slash, so a child path is appended directly.
const QString Seller = "Invoice/cac:AccountingSupplierParty/cac:Party/";
const QString Buyer = "Invoice/cac:AccountingCustomerParty/cac:Party/";
const QString LinePath = "Invoice/cac:InvoiceLine/";

// Every value of a path in document order (QMultiMap keeps the latest first).
QStringList all(const QMultiMap<QString, QString>& m, const QString& path)
{
    // value() on a repeated path would give only the last element, such as the last invoice line;
    // this gives them all.
    QStringList v = m.values(path);
    std::reverse(v.begin(), v.end());
    return v;
}

} // namespace

// The tests share the helpers above and no state: a case starts from supplier() and record(),
// changes what it examines, and gets its lines from lines(). Problem() comes before BuildXml(), as
// its empty answer is what says that a file can be written; parse() then turns the bytes into
// paths to compare. Refusals stop at the text of Problem().
class TstUblInvoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countyCodes_data()
    {
        QTest::addColumn<QString>("county");
        QTest::addColumn<QString>("code");
        QTest::newRow("first") << "ALBA"
                               << "RO-AB";
        QTest::newRow("order differs from the codes") << "BRASOV"
                                                      << "RO-BV";
        QTest::newRow("braila") << "BRAILA"
                                << "RO-BR";
        QTest::newRow("two words") << "SATU MARE"
                                   << "RO-SM";
        QTest::newRow("valcea before vrancea") << "VALCEA"
                                               << "RO-VL";
        // Bucharest is known only by this full name; the short form in the last row yields no
        // code.
        QTest::newRow("bucharest") << "MUNICIPIUL BUCURESTI"
                                   << "RO-B";
        // Blanks around the name and its letter case do not matter.
        QTest::newRow("case and blanks") << "  neamt "
                                         << "RO-NT";
        // An unknown or empty county gives an empty code instead of an error here; it is Problem()
        // that turns it into a refusal.
        QTest::newRow("empty after an import") << ""
                                               << "";
        QTest::newRow("no county") << "BUCURESTI"
                                   << "";
    }
    void countyCodes()
    {
        QFETCH(QString, county);
        QFETCH(QString, code);
        QCOMPARE(CountyCode(county), code);
    }

    // The file's amounts and categories with and without VAT.
    void amounts_data()
    {
        QTest::addColumn<bool>("vat");
        QTest::addColumn<qint64>("rate");
        // The price includes VAT, as the consumer pays it, while the expected unit price and value
        // are net.
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("payable");
        QTest::addColumn<QString>("percent");
        // 11.90 / 1.19 = 10.00 net a unit, times 10 = 100.00, with 19.00 VAT on top.
        QTest::newRow("VAT 19: 11.90 x 10") << true << qint64(190000) << 11.90 << 10.0 << "10.00"
                                            << "100.00"
                                            << "19.00"
                                            << "119.00"
                                            << "19.00";
        QTest::newRow("VAT 21 taken as a number") << true << qint64(210000) << 12.10 << 10.0 << "10.00"
                                                  << "100.00"
                                                  << "21.00"
                                                  << "121.00"
                                                  << "21.00";
        // 5.45 x 3.3332 = 18.166, so 18.17 is payable; divided by 1.09 the line is 16.67 net, and
        // 1.50 is left as VAT. The three rounded amounts still add up.
        QTest::newRow("VAT 9, rounding of the line") << true << qint64(90000) << 5.45 << 3.3332 << "5.00"
                                                     << "16.67"
                                                     << "1.50"
                                                     << "18.17"
                                                     << "9.00";
        // Without VAT the price is taken as it is, 5.20 x 9 = 46.80, and no percentage is
        // expected.
        QTest::newRow("no VAT") << false << qint64(0) << 5.20 << 9.0 << "5.20"
                                << "46.80"
                                << "0.00"
                                << "46.80"
                                << "";
        // A line without consumption is still written with its unit price, 6.43 / 1.19 = 5.40, and
        // its VAT rate; only the amounts are zero.
        QTest::newRow("quantity 0") << true << qint64(190000) << 6.43 << 0.0 << "5.40"
                                    << "0.00"
                                    << "0.00"
                                    << "0.00"
                                    << "19.00";
    }
    void amounts()
    {
        QFETCH(bool, vat);
        QFETCH(qint64, rate);
        QFETCH(double, price);
        QFETCH(double, quantity);
        const Supplier s = supplier(vat, rate);
        const QList<Line> l = lines(s.vatRate, {{price, quantity}});
        // Asserted first, so that a case the writer would refuse fails here with the reason and
        // not later on a missing value.
        QCOMPARE(Problem(s, record(), l), QString());
        const auto m = parse(BuildXml(HeaderTemplate(), s, record(), l));
        QFETCH(QString, unitPrice);
        QCOMPARE(m.value(LinePath + "cac:Price/cbc:PriceAmount"), unitPrice);
        QFETCH(QString, value);
        QCOMPARE(m.value(LinePath + "cbc:LineExtensionAmount"), value);
        // With a single line, the line amount, the net totals and the taxable amount are all the
        // same number.
        QCOMPARE(m.value("Invoice/cac:LegalMonetaryTotal/cbc:LineExtensionAmount"), value);
        QCOMPARE(m.value("Invoice/cac:LegalMonetaryTotal/cbc:TaxExclusiveAmount"), value);
        QCOMPARE(m.value("Invoice/cac:TaxTotal/cac:TaxSubtotal/cbc:TaxableAmount"), value);
        QFETCH(QString, tax);
        QCOMPARE(m.value("Invoice/cac:TaxTotal/cbc:TaxAmount"), tax);
        QCOMPARE(m.value("Invoice/cac:TaxTotal/cac:TaxSubtotal/cbc:TaxAmount"), tax);
        QFETCH(QString, payable);
        QCOMPARE(m.value("Invoice/cac:LegalMonetaryTotal/cbc:TaxInclusiveAmount"), payable);
        QCOMPARE(m.value("Invoice/cac:LegalMonetaryTotal/cbc:PayableAmount"), payable);
        QCOMPARE(m.value("Invoice/cac:TaxTotal/cbc:TaxAmount@currencyID"), QString("RON"));
        // Quantities carry four decimals whatever their value, so 10 is written as 10.0000.
        QCOMPARE(m.value(LinePath + "cbc:InvoicedQuantity"), QString::number(quantity, 'f', 4));
        QCOMPARE(m.value(LinePath + "cbc:InvoicedQuantity@unitCode"), QString("MTQ"));
        const QString category = "Invoice/cac:TaxTotal/cac:TaxSubtotal/cac:TaxCategory/";
        const QString lineCategory = LinePath + "cac:Item/cac:ClassifiedTaxCategory/";
        QFETCH(QString, percent);
        QCOMPARE(m.value(category + "cbc:ID"), vat ? "S" : "O");
        QCOMPARE(m.value(lineCategory + "cbc:ID"), vat ? "S" : "O");
        // value() gives an empty string for a path that is not in the file, so the empty
        // expectation of the row without VAT is met when there is no percentage at all. The
        // exemption texts below work the other way round: they are expected only without VAT.
        QCOMPARE(m.value(category + "cbc:Percent"), percent);
        QCOMPARE(m.value(lineCategory + "cbc:Percent"), percent);
        QCOMPARE(m.value(category + "cbc:TaxExemptionReasonCode"), vat ? "" : "VATEX-EU-O");
        QCOMPARE(m.value(category + "cbc:TaxExemptionReason"),
                 vat ? "" : "Regim special de scutire pentru intreprinderile mici");
        QCOMPARE(m.value(category + "cac:TaxScheme/cbc:ID"), QString("VAT"));
    }

    // The parties: tax schemes only with a VAT identifier, the buyer's code, the street.
    void parties_data()
    {
        QTest::addColumn<bool>("vat");
        QTest::addColumn<QString>("tippf");
        QTest::addColumn<QString>("cnp");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("sellerVatId"); // "" when the seller has no tax scheme
        QTest::addColumn<QString>("buyerVatId");
        QTest::addColumn<QString>("buyerCode");
        QTest::addColumn<QString>("street");
        QTest::newRow("natural person, VAT") << true << "F"
                                             << "1850615240177"
                                             << "Str. Morii 17"
                                             << "RO31782543"
                                             << ""
                                             << "1850615240177"
                                             << "Str. Morii 17";
        QTest::newRow("company with RO, VAT") << true << "J"
                                              << "RO43725100"
                                              << "Str. Morii 17"
                                              << "RO31782543"
                                              << "RO43725100"
                                              << "RO43725100"
                                              << "Str. Morii 17";
        // The code is normalised only for the VAT identifier: "ro 43725100" becomes RO43725100
        // there, while the legal entity keeps it as it was entered.
        QTest::newRow("company with ro in lower case") << true << "J"
                                                       << "ro 43725100"
                                                       << "x"
                                                       << "RO31782543"
                                                       << "RO43725100"
                                                       << "ro 43725100"
                                                       << "x";
        // A company without the prefix has no VAT identifier, so no tax scheme is written for it,
        // though its code still appears under the legal entity.
        QTest::newRow("company without RO, VAT") << true << "J"
                                                 << "43725100"
                                                 << "x"
                                                 << "RO31782543"
                                                 << ""
                                                 << "43725100"
                                                 << "x";
        // The seller decides as well: when it charges no VAT, even a buyer with "RO" gets no tax
        // scheme.
        QTest::newRow("company with RO, no VAT") << false << "J"
                                                 << "RO43725100"
                                                 << "x"
                                                 << ""
                                                 << ""
                                                 << "RO43725100"
                                                 << "x";
        QTest::newRow("natural person, no VAT") << false << "F"
                                                << "1850615240177"
                                                << "x"
                                                << ""
                                                << ""
                                                << "1850615240177"
                                                << "x";
        // A missing personal code is no reason for refusal; thirteen zeros are written in its
        // place.
        QTest::newRow("no personal code") << true << "F"
                                          << ""
                                          << "x"
                                          << "RO31782543"
                                          << ""
                                          << "0000000000000"
                                          << "x";
        // A street of blanks counts as empty and is replaced by a fixed text, so the element is
        // never empty.
        QTest::newRow("blank address") << true << "F"
                                       << "1850615240177"
                                       << "   "
                                       << "RO31782543"
                                       << ""
                                       << "1850615240177"
                                       << "str. Principala";
    }
    void parties()
    {
        QFETCH(bool, vat);
        Record r = record();
        QFETCH(QString, tippf);
        r.TIPPF = tippf;
        QFETCH(QString, cnp);
        r.CNP = cnp;
        QFETCH(QString, address);
        r.ADRESA = address;
        const Supplier s = supplier(vat);
        const QList<Line> l = lines(s.vatRate, {{6.43, 15}});
        QCOMPARE(Problem(s, r, l), QString());
        const auto m = parse(BuildXml(HeaderTemplate(), s, r, l));
        QFETCH(QString, sellerVatId);
        QFETCH(QString, buyerVatId);
        // Counted, because value() alone could not tell an absent tax scheme from one with an
        // empty identifier.
        QCOMPARE(m.count(Seller + "cac:PartyTaxScheme"), sellerVatId.isEmpty() ? 0 : 1);
        QCOMPARE(m.value(Seller + "cac:PartyTaxScheme/cbc:CompanyID"), sellerVatId);
        QCOMPARE(m.count(Buyer + "cac:PartyTaxScheme"), buyerVatId.isEmpty() ? 0 : 1);
        QCOMPARE(m.value(Buyer + "cac:PartyTaxScheme/cbc:CompanyID"), buyerVatId);
        if (!buyerVatId.isEmpty())
            QCOMPARE(m.value(Buyer + "cac:PartyTaxScheme/cac:TaxScheme/cbc:ID"), QString("VAT"));
        // The fiscal code stands under the legal entity with or without VAT, so a seller without a
        // tax scheme is still identified.
        QCOMPARE(m.value(Seller + "cac:PartyLegalEntity/cbc:CompanyID"), s.CODFISC);
        QFETCH(QString, buyerCode);
        QCOMPARE(m.value(Buyer + "cac:PartyLegalEntity/cbc:CompanyID"), buyerCode);
        QFETCH(QString, street);
        QCOMPARE(m.value(Buyer + "cac:PostalAddress/cbc:StreetName"), street);
    }

    // The header values, the dates, the note, the county codes and the escaped names.
    void header()
    {
        Record r = record();
        // Holds the characters that need escaping, and diacritics in both encodings, comma below
        // (Ș) and cedilla (ţ).
        r.NUMEP = "Ana & Ion <SRL> \"Șoimul\" ţ";
        const Supplier s = supplier(true);
        const QList<Line> l = lines(s.vatRate, {{6.43, 15}, {3.87, 15}});
        const QByteArray xml = BuildXml(HeaderTemplate(), s, r, l);
        const auto m = parse(xml);
        QCOMPARE(m.value("Invoice/cbc:CustomizationID"), CustomizationID);
        // Series and number are joined without a separator, and the file takes the same name.
        QCOMPARE(m.value("Invoice/cbc:ID"), QString("AB123"));
        QCOMPARE(FileName(r), QString("AB123.xml"));
        QCOMPARE(m.value("Invoice/cbc:IssueDate"), QString("2025-03-31"));
        QCOMPARE(m.value("Invoice/cbc:DueDate"), QString("2025-04-15"));
        QCOMPARE(m.value("Invoice/cbc:InvoiceTypeCode"), QString("380"));
        QCOMPARE(m.value("Invoice/cbc:Note"), QString("Index vechi 120, index nou:134"));
        QCOMPARE(m.value("Invoice/cbc:DocumentCurrencyCode"), QString("RON"));
        QCOMPARE(m.value(Seller + "cac:PostalAddress/cbc:CountrySubentity"), QString("RO-NT"));
        QCOMPARE(m.value(Buyer + "cac:PostalAddress/cbc:CountrySubentity"), QString("RO-NT"));
        // The reader undoes the escaping, so this shows that the name survives the round trip; the
        // two checks on the raw bytes show that it was escaped and that the diacritics stand there
        // as plain UTF-8, not as character references.
        QCOMPARE(m.value(Buyer + "cac:PartyLegalEntity/cbc:RegistrationName"), r.NUMEP);
        QVERIFY(xml.contains("Ana &amp; Ion &lt;SRL&gt;"));
        QVERIFY(xml.contains(QString("Șoimul").toUtf8()));
        QCOMPARE(m.value("Invoice/cac:PaymentMeans/cbc:PaymentMeansCode"), QString("53"));
        QCOMPARE(m.value("Invoice/cac:PaymentMeans/cac:PayeeFinancialAccount/cbc:ID"), s.account);
        QCOMPARE(all(m, LinePath + "cbc:ID"), QStringList({"1", "2"}));
        // The net amount comes from the line with VAT, not from the rounded unit price: 6.43 x 15
        // = 96.45, and 96.45 / 1.19 = 81.05, whereas 5.40 x 15 would give 81.00. Likewise 58.05 /
        // 1.19 = 48.78. The payable 154.50 below is 96.45 + 58.05.
        QCOMPARE(all(m, LinePath + "cbc:LineExtensionAmount"), QStringList({"81.05", "48.78"}));
        QCOMPARE(m.value("Invoice/cac:LegalMonetaryTotal/cbc:PayableAmount"), QString("154.50"));
    }

    // The layout: the header template verbatim, then one element a line with CR LF, the
    // comments on the lines of their elements, and children in their fixed order.
    void layout()
    {
        const Supplier s = supplier(true);
        const QByteArray header = HeaderTemplate();
        const QByteArray xml = BuildXml(header, s, record(), lines(s.vatRate, {{6.43, 15}}));
        QVERIFY(xml.startsWith(header));
        QVERIFY(
            header.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Invoice "));
        QVERIFY(xml.endsWith("</Invoice>\r\n"));
        // Equal counts mean that no line feed stands without its carriage return.
        QCOMPARE(xml.count("\n"), xml.count("\r\n"));
        // Splitting at the line feed leaves the carriage return on each piece, which is why the
        // expected lines end in "\r".
        const QList<QByteArray> l = xml.split('\n');
        // Whole lines are compared, so indentation or a comment moved to another line would fail.
        // The city appears twice on purpose: both parties are in DUMBRAVA, and only the buyer's
        // line carries a comment.
        for (const char* expected :
             {"<cbc:ID>AB123</cbc:ID><!--BT-1-->\r", "<cac:AccountingSupplierParty><!--BG-4-->\r",
              "<cbc:CityName>DUMBRAVA</cbc:CityName>\r",
              "<cbc:CityName>DUMBRAVA</cbc:CityName><!--BT-52-->\r",
              "<cbc:InvoicedQuantity unitCode=\"MTQ\">15.0000</cbc:InvoicedQuantity><!--BT-129 BT-130-->\r",
              "<cac:Item><!--BG-31-->\r", "<cbc:ID>S</cbc:ID><!--BT-151-->\r", "<cac:Price><!--BG-29-->\r",
              "<cbc:PriceAmount currencyID=\"RON\">5.40</cbc:PriceAmount><!--BT-146-->\r"})
            QVERIFY2(l.contains(expected), expected);
        // The order of the top-level elements.
        QStringList order;
        // The first start element is the root, and continuing without skipping it descends into
        // its children. Each child is then skipped as a whole, so only the top level is collected,
        // and the loop ends at the root's end tag.
        QXmlStreamReader r(xml);
        while (r.readNextStartElement()) {
            if (r.name() == QLatin1String("Invoice"))
                continue;
            order.append(r.qualifiedName().toString());
            r.skipCurrentElement();
        }
        // UBL declares these elements as a sequence, so a file with the same elements in another
        // order does not pass the schema.
        QCOMPARE(order, QStringList({"cbc:CustomizationID", "cbc:ID", "cbc:IssueDate", "cbc:DueDate",
                                     "cbc:InvoiceTypeCode", "cbc:Note", "cbc:DocumentCurrencyCode",
                                     "cac:AccountingSupplierParty", "cac:AccountingCustomerParty",
                                     "cac:PaymentMeans", "cac:TaxTotal", "cac:LegalMonetaryTotal",
                                     "cac:InvoiceLine"}));
    }

    // Invoices no valid file can be written for: each refusal names the consumer.
    void refused_data()
    {
        // A key for the chain of conditions in refused(), not always a member of Record: BUC,
        // NAME_AND_JUD and LINES stand for changes of their own.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason"); // "" when the file is written
        QTest::newRow("county empty after an import") << "JUD"
                                                      << ""
                                                      << "judetul";
        QTest::newRow("county unknown") << "JUD"
                                        << "BUCURESTI"
                                        << "judetul \"BUCURESTI\"";
        QTest::newRow("legal person without code") << "TIPPF"
                                                   << "J"
                                                   << "persoana juridica fara cod fiscal";
        // A single blank, which must count as no locality.
        QTest::newRow("no locality") << "LOC"
                                     << " "
                                     << "lipseste localitatea";
        QTest::newRow("no name") << "NUMEP"
                                 << ""
                                 << "lipseste numele";
        QTest::newRow("bucharest without sector") << "BUC"
                                                  << "BUCURESTI"
                                                  << "sector";
        // The accepted counterpart of the row above: the same county, with a sector as locality.
        QTest::newRow("bucharest sector") << "BUC"
                                          << "Sector 3"
                                          << "";
        // The name holds place markers of QString::arg(). If the message were filled in by chained
        // calls, a later argument would land inside the name, so the name must come out untouched.
        QTest::newRow("percent signs in the name") << "NAME_AND_JUD"
                                                   << "A %2 %3"
                                                   << "Consumatorul A %2 %3 (cod 7";
        QTest::newRow("no date") << "DATAF"
                                 << ""
                                 << "nu are data";
        QTest::newRow("no line") << "LINES"
                                 << ""
                                 << "nu are nicio linie";
    }
    void refused()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        Record r = record();
        QList<Line> l = lines(190000, {{6.43, 15}});
        // Each key spoils one thing in an otherwise valid invoice. TIPPF clears the code as well,
        // since a missing code is refused only for a legal person; NAME_AND_JUD empties the county
        // merely to provoke a message that quotes the name.
        if (field == "JUD")
            r.JUD = value;
        else if (field == "TIPPF")
            r.TIPPF = value, r.CNP.clear();
        else if (field == "LOC")
            r.LOC = value;
        else if (field == "NUMEP")
            r.NUMEP = value;
        else if (field == "NAME_AND_JUD")
            r.NUMEP = value, r.JUD.clear();
        else if (field == "BUC")
            r.JUD = "MUNICIPIUL BUCURESTI", r.LOC = value;
        else if (field == "DATAF")
            r.DATAF = QDate();
        else if (field == "LINES")
            l.clear();
        const QString problem = Problem(supplier(true), r, l);
        // Only the sector row comes this way, and the expectations are its own: "Sector 3" is
        // written as SECTOR3 under RO-B. Another row with an empty reason would need expectations
        // of its own.
        if (reason.isEmpty()) {
            QCOMPARE(problem, QString());
            const auto m = parse(BuildXml(HeaderTemplate(), supplier(true), r, l));
            QCOMPARE(m.value(Buyer + "cac:PostalAddress/cbc:CityName"), QString("SECTOR3"));
            QCOMPARE(m.value(Buyer + "cac:PostalAddress/cbc:CountrySubentity"), QString("RO-B"));
            return;
        }
        QVERIFY2(problem.contains(reason), qPrintable(problem));
        // Checked for every refusal, even those for a missing name or date, because the code and
        // invoice number are what lets a user find the record.
        QVERIFY2(problem.contains(QString("(cod 7, factura AB123)")), qPrintable(problem));
    }

    void supplierRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("reason");
        QTest::newRow("county") << "Judet"
                                << "judetul";
        QTest::newRow("bucharest without sector") << "Bucuresti"
                                                  << "sector";
        QTest::newRow("no account") << "account"
                                    << "contul bancar";
        QTest::newRow("no fiscal code") << "CODFISC"
                                        << "codul fiscal";
        QTest::newRow("no address") << "Adresa"
                                    << "adresa";
    }
    void supplierRefused()
    {
        QFETCH(QString, field);
        Supplier s = supplier(true);
        // The Bucharest case leaves DUMBRAVA as the locality, which is no sector. The fiscal code
        // is cut down to "RO" instead of being cleared, to show that a prefix without digits
        // counts as missing.
        if (field == "Judet")
            s.Judet.clear();
        else if (field == "Bucuresti")
            s.Judet = "MUNICIPIUL BUCURESTI";
        else if (field == "account")
            s.account.clear();
        else if (field == "CODFISC")
            s.CODFISC = "RO";
        else if (field == "Adresa")
            s.Adresa.clear();
        // Record and lines are valid here, so the refusal can only come from the supplier, and its
        // text must begin with the utility's data and not with a consumer.
        const QString problem = Problem(s, record(), lines(190000, {{6.43, 15}}));
        QVERIFY2(problem.startsWith("Datele unitatii"), qPrintable(problem));
        QFETCH(QString, reason);
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }

    // The VAT of the lines against the VAT of their sum: refused from one leu of
    // difference on, whatever way the lines rounded.
    void totals_data()
    {
        QTest::addColumn<bool>("vat");
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("tax");
        QTest::addColumn<bool>("ok");
        // On a net of 100.00 at 19 % the expected VAT is 19.00. The rows step around it: 19.99 and
        // 18.01 are 0.99 away and pass, 20.00 and 18.00 are a full leu away and do not.
        QTest::newRow("exact") << true << 100.0 << 19.0 << true;
        QTest::newRow("0.99 above") << true << 100.0 << 19.99 << true;
        QTest::newRow("one leu above") << true << 100.0 << 20.0 << false;
        QTest::newRow("0.99 below") << true << 100.0 << 18.01 << true;
        QTest::newRow("one leu below") << true << 100.0 << 18.0 << false;
        // Negative sums follow the same rule: -19.50 is half a leu from the expected -19.00.
        QTest::newRow("negative net") << true << -100.0 << -19.5 << true;
        QTest::newRow("no VAT, none") << false << 100.0 << 0.0 << true;
        // The tolerance does not apply without VAT: a single ban of tax is refused.
        QTest::newRow("no VAT, a ban") << false << 100.0 << 0.01 << false;
    }
    void totals()
    {
        QFETCH(bool, vat);
        QFETCH(double, net);
        QFETCH(double, tax);
        // Split in three lines, so the sums are made over lines.
        QList<Line> l;
        // Each line starts with a value of 0.01 and no VAT.
        for (int i = 0; i < 3; ++i)
            l.append({"Apa", "MTQ", 10000, 0, 1, 0});
        // Two less, for the 0.01 on each of the other two lines: 9998 + 1 + 1 = 10000, the 100.00
        // of the row.
        l[0].value = qRound64(net * 100) - 2;
        // All the VAT sits on the first line, so the lines do not match the rate one by one and
        // only their sums can satisfy the check.
        l[0].vat = qRound64(tax * 100);
        QFETCH(bool, ok);
        QCOMPARE(TotalsProblem(l, supplier(vat)).isEmpty(), ok);
        QCOMPARE(SumLines(l).net, qRound64(net * 100));
    }

    // Characters XML cannot carry are written as blanks and the file stays well formed.
    void controlCharacters()
    {
        Record r = record();
        // U+0001 is not allowed in XML 1.0, and a surrogate without its partner is no character at
        // all. The tab in the address is legal XML but is expected as a blank as well.
        r.NUMEP = QString("POPESCU") + QChar(1) + "ION" + QChar(0xD800);
        r.ADRESA = QString("Str.\tMorii");
        const Supplier s = supplier(true);
        const QByteArray xml = BuildXml(HeaderTemplate(), s, r, lines(s.vatRate, {{6.43, 15}}));
        const auto m = parse(xml);
        // The surrogate stood at the end of the name, so whatever blank replaced it is gone after
        // the trimming in parse(); the blank for U+0001 is the one visible here.
        QCOMPARE(m.value(Buyer + "cac:PartyLegalEntity/cbc:RegistrationName"), QString("POPESCU ION"));
        QCOMPARE(m.value(Buyer + "cac:PostalAddress/cbc:StreetName"), QString("Str. Morii"));
    }

    // The write goes through a temporary file beside the target, renamed over it: the earlier
    // file is replaced and no temporary file stays; a failed write names the file.
    void writeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("AB123.xml");
        const Supplier s = supplier(true);
        const QList<Line> l = lines(s.vatRate, {{6.43, 15}});
        // Puts a file in the way, so the write has to replace an existing target and not just
        // create a new one.
        test::writeBytes(path, "older file");
        WriteFile(path, HeaderTemplate(), s, record(), l);
        // Compared with a second call of BuildXml() on the same input: the writer adds nothing of
        // its own to the bytes, and nothing of the older text remains.
        QCOMPARE(test::fileBytes(path), BuildXml(HeaderTemplate(), s, record(), l));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"AB123.xml"});

        // A target whose folder is gone: an error naming the file, and nothing created.
        const QString lost = dir.filePath("gone/AB123.xml");
        try {
            WriteFile(lost, HeaderTemplate(), s, record(), l);
            QFAIL("no error for a folder that does not exist");
        } catch (const EInvoiceError& e) {
            // The full path is expected in the message, so the user learns which file of a run
            // failed.
            QVERIFY2(e.message().contains(lost), qPrintable(e.message()));
        }
        // The writer must not create the missing folder; the listing after it shows that the
        // failed attempt left nothing beside the earlier file either.
        QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"AB123.xml"});
    }
};

// Runs the private slots in the order of their declaration, pairing each with its _data slot,
// under a QCoreApplication, so no display is needed. The .moc include after it is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstUblInvoice)
#include "tst_ublinvoice.moc"
