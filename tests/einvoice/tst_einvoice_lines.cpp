// The lines of the e-invoice file as the invoice-line builder gives them: tiers, the
// per-person threshold, the four sewage modes, the subscription, their unit codes and VAT;
// and, for the same stored invoice, the line amounts of the spreadsheet invoice the clerk
// prints, read back with xlrd (which shares no code with the program), equal those of the
// file to the ban.

#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "billing/InvoiceDocuments.h"
#include "common/DataFolder.h"
#include "common/LineAmounts.h"
#include "documents/Templates.h"
#include "einvoice/EInvoiceRun.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QtTest>

using namespace vodra;
using namespace vodra::billing;

namespace {

// A vat of 0 turns CUTVA off but still stores the rate 9, so the rows without VAT also show that a
// stored rate adds no tax while CUTVA is false. The tariff is one price and the sewage is per
// cubic metre until a test changes them.
AppSettings settings(int vat)
{
    AppSettings s;
    s.DENUMSOC = "APA DUMBRAVA";
    s.CODFISC = "RO31782543";
    s.ADRESA = "Str. Primariei 2";
    s.LOCALIT = "DUMBRAVA";
    s.JUDET = "NEAMT";
    s.selectedAccount = "RO85TREZ4825069XXX000123";
    s.CUTVA = vat != 0;
    s.TVA = QString::number(vat ? vat : 9);
    s.DENUMIRE_APA = "Apa";
    s.DENUMIRE_CANAL = "Canal";
    s.ABONAMENTNUME = "Abonament";
    s.tariffModel = TariffModel::Fix;
    s.sewageMode = SewageMode::PerMc;
    return s;
}

// Switches the settings to tiers. The caller passes at least three limits and four prices: PRET4
// has no limit of its own, being the price of what exceeds PRAG3.
void tiers(AppSettings& s, const QStringList& limits, const QList<double>& prices)
{
    s.tariffModel = TariffModel::Variabil;
    double* const p[] = {&s.PRAG1, &s.PRAG2, &s.PRAG3};
    for (int i = 0; i < 3; ++i) {
        *p[i] = limits.at(i).toDouble();
        // The limit is stored as a number and as text, and both must come from the same entry so
        // that they agree.
        s.setStoredText(QString("PRAG%1").arg(i + 1), limits.at(i));
    }
    s.PRET1 = prices.at(0), s.PRET2 = prices.at(1), s.PRET3 = prices.at(2), s.PRET4 = prices.at(3);
}

// PRETUA is the price with VAT, so with a rate of 19 a price of 11.90 becomes 10.00 in the file.
// The caller gives a TOTAL that fits the other amounts, since nothing is calculated here. NRPERS
// is fixed at 3, which the per-person tariff and the per-person sewage rows count on. PRETUC and
// ABONAMENT keep the defaults of the record, and the rows that need them set them afterwards.
einvoice::Record invoice(double consuma, double pretua, double nrluni, double total)
{
    einvoice::Record r;
    r.IDOM = 1;
    r.hasConsumer = true;
    r.NUMEP = "POPESCU ION";
    r.TIPPF = "F";
    r.CNP = "1850615240177";
    r.LOC = "DUMBRAVA";
    r.JUD = "NEAMT";
    r.ADRESA = "Str. Morii 1";
    r.SERIEF = "AB";
    r.NRF = 1;
    r.DATAF = QDate(2025, 3, 31);
    r.CONSUMA = consuma;
    r.PRETUA = pretua;
    r.NRLUNI = nrluni;
    r.NRPERS = 3;
    r.TOTAL = total;
    return r;
}

// The amounts stay as text, exactly as written in the file, so that a comparison also catches a
// wrong number of decimals, such as 10.0 in place of 10.0000.
struct FileLine
{
    QString name, unit, quantity, price, value;
};

// The lines and the totals of a file.
struct FileContent
{
    QList<FileLine> lines;
    QString taxAmount, payable, category;
};

// Walks the XML with a stack of the open element names and picks values by their full path. The
// path tells apart elements of the same name: the TaxAmount directly under TaxTotal is taken, one
// inside a TaxSubtotal is not. A parse error ends the loop too, so a broken file gives what was
// read up to there and fails in the comparisons of the caller.
FileContent read(const QByteArray& xml)
{
    FileContent c;
    QXmlStreamReader r(xml);
    QStringList path;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path.append(r.qualifiedName().toString());
            const QString p = path.join('/');
            // The entry is added when the line opens, so last() is valid for the elements nested
            // in it.
            if (p == "Invoice/cac:InvoiceLine")
                c.lines.append(FileLine{});
            else if (p == "Invoice/cac:InvoiceLine/cbc:InvoicedQuantity")
                c.lines.last().unit = r.attributes().value("unitCode").toString();
            // A lambda rather than a value, because reading the text moves the reader to the end
            // tag. It must run only for elements known to hold plain text: on one with children
            // readElementText reports an error and the parsing stops. The unitCode attribute is
            // taken above for the same reason, while the reader is still on the start tag.
            const auto text = [&r] { return r.readElementText(); };
            if (p == "Invoice/cac:InvoiceLine/cbc:InvoicedQuantity")
                c.lines.last().quantity = text();
            else if (p == "Invoice/cac:InvoiceLine/cbc:LineExtensionAmount")
                c.lines.last().value = text();
            else if (p == "Invoice/cac:InvoiceLine/cac:Item/cbc:Name")
                c.lines.last().name = text();
            else if (p == "Invoice/cac:InvoiceLine/cac:Price/cbc:PriceAmount")
                c.lines.last().price = text();
            else if (p == "Invoice/cac:TaxTotal/cbc:TaxAmount")
                c.taxAmount = text();
            else if (p == "Invoice/cac:LegalMonetaryTotal/cbc:PayableAmount")
                c.payable = text();
            else if (p == "Invoice/cac:TaxTotal/cac:TaxSubtotal/cac:TaxCategory/cbc:ID")
                c.category = text();
            else
                continue;
            path.removeLast(); // readElementText consumed the end tag
        } else if (r.isEndElement()) {
            // Reached for the elements whose text was not read, so each name pushed at a start tag
            // is popped once, here or above.
            path.removeLast();
        }
    }
    return c;
}

// Takes the steps in the order of a real run: supplier, lines, check, XML. A problem found by the
// check is only printed as a warning and the file is still built, so the test fails on the
// differing line or total, with the reason in its output.
QByteArray fileOf(const AppSettings& s, const einvoice::Record& r)
{
    const einvoice::Supplier supplier = einvoice::Supplier::fromSettings(s);
    const QList<einvoice::Line> lines = einvoice::PrintedLines(s)(r);
    const QString problem = einvoice::Problem(supplier, r, lines);
    if (!problem.isEmpty())
        qWarning("%s", qPrintable(problem));
    return einvoice::BuildXml(einvoice::HeaderTemplate(), supplier, r, lines);
}

} // namespace

// The two types travel through the data table as QVariant, so addColumn and QFETCH need them
// declared as metatypes. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AppSettings)
Q_DECLARE_METATYPE(einvoice::Record)

class TstEInvoiceLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<AppSettings>("s");
        QTest::addColumn<einvoice::Record>("r");
        QTest::addColumn<QStringList>("expected"); // "name|unit|quantity|price|value" per line
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("payable");

        // The price is taken out of VAT first: 11.90 / 1.19 = 10.00, then 10 x 10.00 = 100.00 and
        // 19.00 of VAT, together the 119.00 of the invoice.
        QTest::newRow("VAT 19: 11.90 x 10") << settings(19) << invoice(10, 11.90, 1, 119)
                                            << QStringList{"Apa|MTQ|10.0000|10.00|100.00"} << "19.00"
                                            << "119.00";
        QTest::newRow("no VAT") << settings(0) << invoice(9, 5.20, 1, 46.80)
                                << QStringList{"Apa|MTQ|9.0000|5.20|46.80"} << "0.00"
                                << "46.80";
        {
            // The limits are monthly, so over 2 months they double: of 50 m3, 20 go at 1, 20 at 2
            // and the last 10 at 3, which makes 20 + 40 + 30 = 90. PRETUA holds the average, 90 /
            // 50 = 1.8, and does not appear in the lines.
            AppSettings s = settings(0);
            tiers(s, {"10", "20", "30"}, {1, 2, 3, 4});
            QTest::newRow("tiers, 2 months of 25 m3")
                << s << invoice(50, 1.8, 2, 90)
                << QStringList{"Apa pana in 10 mc|MTQ|20.0000|1.00|20.00",
                               "Apa pana in 20 mc|MTQ|20.0000|2.00|40.00",
                               "Apa pana in 30 mc|MTQ|10.0000|3.00|30.00"}
                << "0.00"
                << "90.00";
            // With no consumption one line of quantity zero remains, at the price of the first
            // tier, so the invoice is not left without lines.
            QTest::newRow("tiers, nothing consumed")
                << s << invoice(0, 0, 1, 0) << QStringList{"Apa pana in 10 mc|MTQ|0.0000|1.00|0.00"} << "0.00"
                << "0.00";
        }
        {
            // The threshold is multiplied by the persons: 3 x 5 = 15 m3 at OM2 and the other 5 m3
            // at OM3, so 30 + 15 = 45. OM1 is the threshold, OM2 and OM3 are prices.
            AppSettings s = settings(0);
            s.tariffModel = TariffModel::DupaOm;
            s.OM1 = 5, s.OM2 = 2, s.OM3 = 3;
            s.setStoredText("OM1", "5");
            QTest::newRow("per person, 3 x 5 of 20 m3")
                << s << invoice(20, 2.25, 1, 45)
                << QStringList{"Apa pana in 5 mc/pers|MTQ|15.0000|2.00|30.00",
                               "Apa peste 5 mc/pers|MTQ|5.0000|3.00|15.00"}
                << "0.00"
                << "45.00";
        }
        // Builds one row of the sewage table: 10 m3 of water at 1.00 over 2 months, then the
        // sewage line given. PROCVAL is 50 in all four modes, yet only the percent mode may let it
        // change the quantity.
        const auto sewage = [](SewageMode mode, double pretuc, double total, const QString& line) {
            AppSettings s = settings(0);
            s.sewageMode = mode;
            s.PROCVAL = 50;
            einvoice::Record r = invoice(10, 1, 2, total);
            r.PRETUC = pretuc;
            return std::tuple{s, r, QStringList{"Apa|MTQ|10.0000|1.00|10.00", line}};
        };
        // What PRETUC means depends on the mode. Fixed: 6.00 covers the whole period, so 2 months
        // at 3.00. Per m3: 10 x 0.50. Per person: 3 persons at 2.00, with no multiplication by the
        // months. Percent: 50% of 10 m3, so 5 at 1.00. Each total is the 10.00 of water plus the
        // sewage.
        for (const auto& [name, mode, pretuc, total, line] :
             {std::tuple{"sewage fixed", SewageMode::Fixed, 6.0, 16.0, QString("Canal|H87|2.0000|3.00|6.00")},
              {"sewage per m3", SewageMode::PerMc, 0.5, 15.0, QString("Canal|MTQ|10.0000|0.50|5.00")},
              {"sewage per person", SewageMode::PerPerson, 2.0, 16.0, QString("Canal|H87|3.0000|2.00|6.00")},
              {"sewage percent", SewageMode::Percent, 1.0, 15.0, QString("Canal|MTQ|5.0000|1.00|5.00")}}) {
            const auto [s, r, lines] = sewage(mode, pretuc, total, line);
            QTest::newRow(name) << s << r << lines << "0.00" << QString::number(total, 'f', 2);
        }
        {
            // ABONAMENT is the amount for the whole period, so 4 over 2 months becomes a quantity
            // of 2 at 2.00.
            einvoice::Record r = invoice(10, 1, 2, 14);
            r.ABONAMENT = 4;
            QTest::newRow("subscription of 2 months")
                << settings(0) << r
                << QStringList{"Apa|MTQ|10.0000|1.00|10.00", "Abonament|H87|2.0000|2.00|4.00"} << "0.00"
                << "14.00";
        }
    }
    void lines()
    {
        QFETCH(AppSettings, s);
        QFETCH(einvoice::Record, r);
        QFETCH(QStringList, expected);
        QFETCH(QString, tax);
        QFETCH(QString, payable);
        const FileContent c = read(fileOf(s, r));
        // Each line is joined into one string in the format of the expected column, so that a
        // failure shows the whole line and a missing or extra line fails as well.
        QStringList got;
        for (const FileLine& l : c.lines)
            got.append(QStringList{l.name, l.unit, l.quantity, l.price, l.value}.join('|'));
        QCOMPARE(got, expected);
        QCOMPARE(c.taxAmount, tax);
        QCOMPARE(c.payable, payable);
        // The tax category code is S when VAT is charged and O when it is not.
        QCOMPARE(c.category, s.CUTVA ? "S" : "O");
    }

    // The invoice as "Listeaza Factura" prints it and the file of the same stored invoice:
    // in both copies of the printed page, every line's name, quantity, unit price and value,
    // and the VAT, to the ban.
    void sameAsPrinted()
    {
        test::TempProgram program;
        test::UiScope ui;
        const AppContext& ctx = program.ctx();
        store::Database db;
        CreateMissingTables(db, ctx);
        QCOMPARE(WriteMissingTemplates(ctx), QStringList()); // FacturaTVA4.xls, the built-in one
        db.exec("INSERT INTO " + store::quoted(ctx.oameniPath()) +
                " (IDOM, NUMEP, TIPPF, CNP, LOC, JUD, ADRESA, NRPERS, CANAL) VALUES (1, 'POPESCU ION', "
                "'F', '1850615240177', 'DUMBRAVA', 'NEAMT', 'Str. Morii 1', 3, 'DA')");
        // Serves as both the id and the number of the invoice. It grows with each combination, so
        // the twelve invoices stay distinct in the table.
        qint64 IDFACT = 0;
        int compared = 0;
        for (int vat : {19, 21, 9}) {
            for (SewageMode mode :
                 {SewageMode::PerMc, SewageMode::Fixed, SewageMode::PerPerson, SewageMode::Percent}) {
                AppSettings s = settings(vat);
                // Over 3 months the limits become 10.5, 21 and 36, and the 41.37 m3 pass all of
                // them, so the four tiers all give lines. The uneven prices and quantities make
                // nearly every value need rounding, which is where the two outputs could part.
                tiers(s, {"3.5", "7", "12"}, {2.37, 3.11, 4.19, 5.03});
                s.sewageMode = mode;
                s.PROCVAL = 73;
                ++IDFACT;
                // A TOTAL off by a few bani, as the distribution's one rounding leaves it.
                db.exec(
                    "INSERT INTO " + store::quoted(ctx.facturiPath()) +
                        " (IDFACT, IDOM, CONSUMA, PIERDERE, PRETUA, PRETUC, ABONAMENT, NRLUNI, TOTAL, "
                        "SERIEF, NRF, DATAF) VALUES (?, 1, 41.37, 1.29, 3.3, 2.17, 7.45, 3, 199.99, 'AB', "
                        "?, ?)",
                    {IDFACT, IDFACT, QDate(2025, 3, 31)});
                // The file is built from this record, while PrintInvoice gets just the id, so the
                // two outputs start from the same stored row.
                const std::optional<InvoiceRecord> r = ReadInvoice(db, ctx, IDFACT);
                QVERIFY(r);
                const FileContent file = read(fileOf(s, *r));

                InvoiceDocumentSettings printing = InvoiceDocumentSettings::from(ctx, s);
                printing.templateEdited = true;
                const QString xls = ctx.tempFolder + "/Factura.xls";
                const auto printed = PrintInvoice(db, ctx, printing, IDFACT, std::nullopt, {xls, false});
                // When printing fails, the text of the last recorded dialog becomes the failure
                // message.
                QVERIFY2(printed, qPrintable(ui.calls().isEmpty() ? QString() : ui.calls().last().text));
                QCOMPARE(printed->files, QStringList{xls});
                // Every run of line rows (number, name, unit, quantity, price, value, VAT): one
                // per copy of the invoice on the page.
                const QString json =
                    test::runPython("import sys, json, xlrd\n"
                                    "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                                    "copies, run = [], []\n"
                                    "for r in range(s.nrows):\n"
                                    "    if (s.cell_type(r, 0) == xlrd.XL_CELL_NUMBER and s.cell_value(r, 0) "
                                    "== len(run) + 1\n"
                                    "            and s.cell_type(r, 1) == xlrd.XL_CELL_TEXT):\n"
                                    "        run.append([s.cell_value(r, c) for c in (1, 5, 6, 7, 8)])\n"
                                    "    elif run:\n"
                                    "        copies.append(run)\n"
                                    "        run = []\n"
                                    "if run:\n"
                                    "    copies.append(run)\n"
                                    "print(json.dumps(copies))\n",
                                    {xls});
                // The script starts a run at a row numbered 1 and ends it at the first row that
                // does not continue the count. If it printed no valid JSON, the array is empty and
                // the check of two copies fails.
                const QJsonArray copies = QJsonDocument::fromJson(json.toUtf8()).array();
                QCOMPARE(copies.size(), 2);
                // Amounts are compared as whole bani, so the binary error of a double, as in 2.37
                // * 100, cannot cause a false difference.
                const auto bani = [](double x) { return qRound64(x * 100); };
                const auto fileBani = [](const QString& t) { return qRound64(t.toDouble() * 100); };
                for (const QJsonValue& copy : copies) {
                    const QJsonArray rows = copy.toArray();
                    // Checked before the loop, which uses one index for both lists.
                    QCOMPARE(rows.size(), file.lines.size());
                    qint64 vatSum = 0;
                    for (int k = 0; k < rows.size(); ++k) {
                        // The positions are those of the script's list, not of the sheet: 0 name,
                        // 1 quantity, 2 price, 3 value, 4 VAT.
                        const QJsonArray row = rows.at(k).toArray();
                        const FileLine& l = file.lines.at(k);
                        QCOMPARE(row.at(0).toString(), l.name);
                        // Quantities are compared to four decimals, the precision the file writes.
                        QCOMPARE(qRound64(row.at(1).toDouble() * 10000),
                                 qRound64(l.quantity.toDouble() * 10000));
                        QCOMPARE(bani(row.at(2).toDouble()), fileBani(l.price));
                        QCOMPARE(bani(row.at(3).toDouble()), fileBani(l.value));
                        // The sheet shows VAT per line and the file is read for its total, so the
                        // lines of the copy are added up before the comparison.
                        vatSum += bani(row.at(4).toDouble());
                        ++compared;
                    }
                    QCOMPARE(vatSum, fileBani(file.taxAmount));
                }
                // The amount to pay must be the stored TOTAL, 199.99 for each of the twelve
                // invoices.
                QCOMPARE(fileBani(file.payable), bani(r->TOTAL));
                // The next combination prints to the same path, so the workbook is removed first.
                QFile::remove(xls);
            }
        }
        // Guards against loops that pass without comparing: 2 copies x 12 invoices x at least 4
        // lines, 96 in all.
        QVERIFY(compared >= 2 * 12 * 4);
    }
};

QTEST_GUILESS_MAIN(TstEInvoiceLines)
#include "tst_einvoice_lines.moc"
