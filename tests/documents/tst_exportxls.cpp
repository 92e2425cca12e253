// The spreadsheet template filler: markers, data rows from a query, invoice lines, the
// result name and the errors of a missing template.  Results are read back with ssconvert
// (formulas recomputed) and xlrd (cell types), which share no code with the writer.

#include "FolderFixture.h"
#include "tst_exportxls_support.h"

#include "common/RecordingUi.h"
#include "documents/ExportXlsModel.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vodra;
using namespace vodra::test;

namespace {

// The three records of most tests; FACT1 is an amount, DATAF a date as the store gives it.
const QString kThree = QStringLiteral("SELECT 'Ana' AS NUMEP, 10.5 AS FACT1, '2024-01-31' AS DATAF "
                                      "UNION ALL SELECT 'Bogdan', 20.25, '2024-02-29' "
                                      "UNION ALL SELECT 'Cristi', 30, '2024-03-31'");

// Row 2 holds a number outside every range, row 6 a text after the totals: a total that
// spans too much, or a pattern row left behind, shows in the result.
QList<TemplateCell> listTemplate()
{
    // Each entry is row, column, content, both counted from 1, and a leading "=" makes a formula.
    // Row 4 is the pattern row because E4 holds "#DBF". Both SUM ranges start at header row 3, so
    // they still have a valid cell when row 4 is deleted, and the header text adds nothing to a
    // sum.
    return {
        {1, 1, "#TITLU"}, {2, 3, "1000"},   {3, 1, "Nr"},          {3, 2, "Nume"},        {3, 3, "Suma"},
        {3, 6, "Dublu"},  {4, 1, "%NRCRT"}, {4, 2, "#NUMEP"},      {4, 3, "#FACT1"},      {4, 5, "#DBF"},
        {4, 6, "=C4*2"},  {5, 2, "TOTAL"},  {5, 3, "=SUM(C3:C4)"}, {5, 6, "=SUM(F3:F4)"}, {6, 2, "sfarsit"},
    };
}

} // namespace

// Each slot pairs with a "_data" function of the same name where it has one, and Qt Test runs the
// slot once per row listed there. The tests build a small template on disk, drive one
// TExportXLSModel through open, fill and Finish, then read the saved file back with another
// program instead of asking the model.
class TstExportXls : public QObject, protected FolderFixture
{
    Q_OBJECT

    QString path(const QString& name) const { return m_program->ctx().tempFolder + "/" + name; }

private Q_SLOTS:
    // Qt Test calls this before each data row, not just before each function. finish() depends on
    // that: its "held" row must create a plain file Rap0.xls, which would fail if the folder of
    // that name from the "dir" row were still there.
    void init() { openProgram(); }
    void cleanup() { closeFolder(); }

    // "start" is the 0-based record the query stands on when FillRows is called. The expected text
    // joins six columns with "|", so the two empty places before the last value are D, which the
    // template leaves blank, and E, whose "#DBF" must be gone.
    void fillRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected"); // rows 4.. of the result, columns A..F

        // The formula in F follows its row: "=C4*2" gives 21 for Ana and must become C5*2 for
        // Bogdan, 40.5. The totals grow with the inserted rows: 10.5 + 20.25 + 30 = 60.75, and
        // twice that is 121.5. Had C2 slipped into the range, the total would be 1000 higher.
        QTest::newRow("three records") << kThree << 0
                                       << "1|Ana|10.5|||21\n"
                                          "2|Bogdan|20.25|||40.5\n"
                                          "3|Cristi|30|||60\n"
                                          "|TOTAL|60.75|||121.5\n"
                                          "|sfarsit||||";
        // LIMIT appended after the last SELECT applies to the whole UNION ALL, not to its last
        // part. With one record the pattern row is filled in place, so TOTAL stays in row 5.
        QTest::newRow("one record") << kThree + " LIMIT 1" << 0
                                    << "1|Ana|10.5|||21\n"
                                       "|TOTAL|10.5|||21\n"
                                       "|sfarsit||||";
        // The pattern row is deleted, not blanked, so TOTAL moves up to row 4. The sum then covers
        // just the header text and gives 0 instead of a reference error.
        QTest::newRow("no record removes the data row") << kThree + " LIMIT 0" << 0
                                                        << "|TOTAL|0|||0\n"
                                                           "|sfarsit||||";
        QTest::newRow("from the current record") << kThree << 1
                                                 << "1|Bogdan|20.25|||40.5\n"
                                                    "2|Cristi|30|||60\n"
                                                    "|TOTAL|50.25|||100.5\n"
                                                    "|sfarsit||||";
    }
    void fillRows()
    {
        QFETCH(QString, sql);
        QFETCH(int, start);
        QFETCH(QString, expected);
        store::Database db;
        store::Query q = db.query(sql);
        // The position is set before filling because FillRows starts from wherever the query
        // stands.
        q.setPosition(start);

        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("t.xls"), listTemplate())));
        model.FillRows(q);
        // FillRows walks to the last record but must hand the query back on the record where it
        // found it, so a caller can go on using its current record.
        QCOMPARE(q.position(), start);
        const QString out = model.Finish(false);
        QVERIFY(!out.isEmpty());

        const QList<QStringList> rows = ssconvertRows(out);
        // The cells above the data row must come through untouched, including the number that lies
        // outside the sums.
        QCOMPARE(csvCell(rows, 2, 3), QStringLiteral("1000"));
        QCOMPARE(csvCell(rows, 3, 2), QStringLiteral("Nume"));
        // The number of expected lines also fixes the last row of the sheet. Three records give 5
        // lines, so rows 4 to 8 are compared and the sheet must have exactly 8 rows; a leftover
        // pattern row would make it 9.
        const int lines = int(expected.count('\n')) + 1;
        QCOMPARE(rowsText(rows, 4, 4 + lines - 1, 6), expected);
        QCOMPARE(rows.size(), 4 + lines - 1);
    }

    // One value of a query written into its marker cell.
    void fieldValues_data()
    {
        // The expression is pasted into the SELECT as it stands, so text cases carry their own SQL
        // quotes and bare numbers or NULL do not. The expected string is the cell type, a colon
        // and the value, which tells an empty cell from a cell with an empty text.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");

        QTest::newRow("amount") << "12.5"
                                << "number:12.5";
        QTest::newRow("whole number") << "7"
                                      << "number:7";
        // Zero is tested as an integer and as a real, since the store returns them as different
        // types and both must leave the cell empty, not show 0.
        QTest::newRow("zero leaves the cell empty") << "0"
                                                    << "empty:";
        QTest::newRow("zero amount leaves the cell empty") << "0.0"
                                                           << "empty:";
        QTest::newRow("NULL leaves the cell empty") << "NULL"
                                                    << "empty:";
        QTest::newRow("text") << "'ABC'"
                              << "text:ABC";
        // Unlike NULL, an empty string is a value: the cell exists and holds a text of length 0.
        QTest::newRow("empty text writes an empty text") << "''"
                                                         << "text:";
        // The type of the value decides, not its look. Converting '0012' to a number would lose
        // the leading zeros of a code.
        QTest::newRow("digits in a text stay a text") << "'0012'"
                                                      << "text:0012";
        // Spreadsheet day numbers count from 1899-12-30 as day 0. 2024-01-01 is day 45292, and 30
        // days later gives 45322.
        QTest::newRow("ISO date gives its day number") << "'2024-01-31'"
                                                       << "number:45322";
        // This date is day number 0, so it follows the same rule as a zero amount.
        QTest::newRow("the zero date leaves the cell empty") << "'1899-12-30'"
                                                             << "empty:";
        // Matching the shape of a date is not enough: February 2024 has 29 days, so the 30th must
        // stay as typed and not roll over to 1 March.
        QTest::newRow("an impossible date stays a text") << "'2024-02-30'"
                                                         << "text:2024-02-30";
        QTest::newRow("a date with a time stays a text") << "'2024-01-31 10:00'"
                                                         << "text:2024-01-31 10:00";
    }
    void fieldValues()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        store::Database db;
        store::Query q = db.query("SELECT " + expression + " AS V");
        TExportXLSModel model(m_program->ctx());
        // "#DBF" in B1 makes row 1 the data row. The "x" below it shows that a single record
        // neither inserts nor removes a row.
        QVERIFY(
            model.OpenTemplate(writeTemplate(path("t.xls"), {{1, 1, "#V"}, {1, 2, "#DBF"}, {2, 1, "x"}})));
        model.FillRows(q);
        const QString out = model.Finish(false);
        QCOMPARE(describe(xlrdCell(xlrdCells(out), 1, 1)), expected);
        QCOMPARE(describe(xlrdCell(xlrdCells(out), 2, 1)), QStringLiteral("text:x"));
    }

    // Marker matching in the data row and the type texts.
    void dataRowMarkers()
    {
        // The column is named NumeP in the query and is written in other cases in the template, so
        // the match must ignore case on both sides. TIP takes the values 0, 1, 2 and one outside
        // the known set, 7.
        store::Database db;
        store::Query q = db.query("SELECT 'Ana' AS NumeP, 0 AS TIP UNION ALL SELECT 'Bob', 1 "
                                  "UNION ALL SELECT 'Cor', 2 UNION ALL SELECT 'Dan', 7");
        TExportXLSModel model(m_program->ctx());
        // Column 3 has a marker inside a longer text, which is not replaced. Column 6 has blanks
        // around the marker, which are ignored. Column 5 names no query column. A marker must
        // therefore be the whole cell content after trimming.
        QVERIFY(model.OpenTemplate(writeTemplate(path("t.xls"), {
                                                                    {1, 1, "%nrcrt"},
                                                                    {1, 2, "#numep"},
                                                                    {1, 3, "Nume: #NUMEP"},
                                                                    {1, 4, "#Tip"},
                                                                    {1, 5, "#NECUNOSCUT"},
                                                                    {1, 6, "  #NUMEP "},
                                                                    {1, 7, "#dbf"},
                                                                })));
        model.FillRows(q);
        const auto cells = xlrdCells(model.Finish(false));
        // TIP is written as a word chosen by its number: 0 gives PAUSAL, 1 INDIVIDUAL, 2 COMUN.
        // This goes before the rule that a zero leaves the cell empty. A number outside the set,
        // here 7, gives an empty text, not an empty cell.
        const QStringList tips = {"PAUSAL", "INDIVIDUAL", "COMUN", ""};
        const QStringList names = {"Ana", "Bob", "Cor", "Dan"};
        // The unfilled texts of columns 3 and 5 are expected in all four rows, because the
        // inserted rows are copies of the pattern row.
        for (int r = 1; r <= 4; ++r) {
            QCOMPARE(describe(xlrdCell(cells, r, 1)), "number:" + QString::number(r));
            QCOMPARE(describe(xlrdCell(cells, r, 2)), "text:" + names.at(r - 1));
            QCOMPARE(describe(xlrdCell(cells, r, 3)), QStringLiteral("text:Nume: #NUMEP"));
            QCOMPARE(describe(xlrdCell(cells, r, 4)), "text:" + tips.at(r - 1));
            QCOMPARE(describe(xlrdCell(cells, r, 5)), QStringLiteral("text:#NECUNOSCUT"));
            QCOMPARE(describe(xlrdCell(cells, r, 6)), "text:" + names.at(r - 1));
            QCOMPARE(describe(xlrdCell(cells, r, 7)), QStringLiteral("empty:"));
        }
        QCOMPARE(cells.size(), 4);
    }

    // Without a TIP column "#TIP" is an ordinary marker nobody fills.
    void tipWithoutColumn()
    {
        store::Database db;
        // The word for TIP needs a column of that name in the query. Falling back to 0 here would
        // wrongly write PAUSAL.
        store::Query q = db.query("SELECT 'Ana' AS NUMEP");
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("t.xls"), {{1, 1, "#TIP"}, {1, 2, "#DBF"}})));
        model.FillRows(q);
        QCOMPARE(describe(xlrdCell(xlrdCells(model.Finish(false)), 1, 1)), QStringLiteral("text:#TIP"));
    }

    // The data row is the last row holding "#DBF"; every such cell is emptied.
    void lastDataRowWins()
    {
        store::Database db;
        store::Query q = db.query(kThree);
        TExportXLSModel model(m_program->ctx());
        // Rows 1 and 3 both hold "#DBF". Row 3 is filled, and row 1 keeps its "#NUMEP" although it
        // loses its own "#DBF".
        QVERIFY(model.OpenTemplate(writeTemplate(
            path("t.xls"),
            {{1, 1, "#NUMEP"}, {1, 3, "#DBF"}, {3, 1, "#NUMEP"}, {3, 2, "#DBF"}, {3, 3, "#DBF"}})));
        model.FillRows(q);
        const auto cells = xlrdCells(model.Finish(false));
        QCOMPARE(describe(xlrdCell(cells, 1, 1)), QStringLiteral("text:#NUMEP"));
        QCOMPARE(describe(xlrdCell(cells, 1, 3)), QStringLiteral("empty:"));
        QCOMPARE(describe(xlrdCell(cells, 3, 1)), QStringLiteral("text:Ana"));
        // Three records starting at row 3 end at row 5, which is also the last row of the sheet.
        QCOMPARE(describe(xlrdCell(cells, 5, 1)), QStringLiteral("text:Cristi"));
        QCOMPARE(describe(xlrdCell(cells, 3, 3)), QStringLiteral("text:#DBF")); // only the first per row
        QCOMPARE(cells.size(), 5);
    }

    void setMarkers_data()
    {
        // The number selects the call made in the switch of setMarkers(); the two must be changed
        // together.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QStringList>("expected"); // A1..A7

        // A2 holds the marker inside a sentence, so it stays as it is in all four operations.
        const QString unchanged = "text:Perioada: #PERIOADA";
        QTest::newRow("SetMarker, every capital and blank around")
            << 0
            << QStringList{"text:x", unchanged, "text:x", "text:#SUMA", "text:x", "text:#Suma", "text:#SUMA"};
        // The start row leaves A1 and A3 alone, although both match, and A5 is the one cell
        // changed. The blank after the marker in A3 is kept, since an unfilled cell is not
        // trimmed.
        QTest::newRow("SetMarkerFrom row 4")
            << 1 << QStringList{"text:#perioada", unchanged,    "text:#PERIOADA ", "text:#SUMA",
                                "text:x",         "text:#Suma", "text:#SUMA"};
        // A4 matches but lies above row 5, so it stays a text. A6 and A7 become true number cells,
        // not texts that look like numbers.
        QTest::newRow("SetNumberFrom row 5")
            << 2 << QStringList{"text:#perioada", unchanged,     "text:#PERIOADA ", "text:#SUMA",
                                "text:#PERIOADA", "number:12.5", "number:12.5"};
        // The amount is a whole number counting ten-thousandths, so 1234567 becomes 123.4567, with
        // all four decimals kept. This call has no start row, so A4 is filled too.
        QTest::newRow("SetAmount in ten-thousandths")
            << 3 << QStringList{"text:#perioada", unchanged,         "text:#PERIOADA ", "number:123.4567",
                                "text:#PERIOADA", "number:123.4567", "number:123.4567"};
    }
    void setMarkers()
    {
        QFETCH(int, operation);
        QFETCH(QStringList, expected);
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("t.xls"), {
                                                                    {1, 1, "#perioada"},
                                                                    {2, 1, "Perioada: #PERIOADA"},
                                                                    {3, 1, "#PERIOADA "},
                                                                    {4, 1, "#SUMA"},
                                                                    {5, 1, "#PERIOADA"},
                                                                    {6, 1, "#Suma"},
                                                                    {7, 1, "#SUMA"},
                                                                })));
        switch (operation) {
        case 0:
            model.SetMarker("#PERIOADA", "x");
            break;
        case 1:
            model.SetMarkerFrom("#PERIOADA", "x", 4);
            break;
        case 2:
            model.SetNumberFrom("#SUMA", 5, 12.5);
            break;
        case 3:
            model.SetAmount("#SUMA", 1234567);
            break;
        }
        const auto cells = xlrdCells(model.Finish(false));
        QStringList got;
        for (int r = 1; r <= 7; ++r)
            got << describe(xlrdCell(cells, r, 1));
        QCOMPARE(got, expected);
    }

    void addLine_data()
    {
        // Price, rate and quantity are whole numbers in ten-thousandths: 109000 is 10.90, 90000 is
        // 9 % and 30000 is 3. The price includes VAT; the three expected results are the price
        // without VAT, the line value without VAT and the VAT.
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("vat");

        // 10.90 / 1.09 = 10.00, times 3 is 30.00, and 9 % of that is 2.70.
        QTest::newRow("10.90 at 9 % times 3")
            << qint64(109000) << qint64(90000) << qint64(30000) << 10.00 << 30.00 << 2.70;
        QTest::newRow("rate 0 keeps the price")
            << qint64(123400) << qint64(0) << qint64(20000) << 12.34 << 24.68 << 0.0;
        QTest::newRow("19 %") << qint64(11900) << qint64(190000) << qint64(10000) << 1.00 << 1.00 << 0.19;
        // 10050 is 1.005, which lies exactly between two cents and must give 1.01. Plain floating
        // point can hold 1.005 slightly too low and round it down to 1.00.
        QTest::newRow("a half cent goes up")
            << qint64(10050) << qint64(0) << qint64(10000) << 1.01 << 1.01 << 0.0;
        // 5.50 / 1.09 is 5.04587, shown as 5.05. The value is taken from the unrounded price:
        // 5.04587 * 2.5 = 12.6147, so 12.61; using 5.05 would give 12.63. The VAT is not 9 % of
        // the rounded value either, as 12.61 * 0.09 = 1.1349 would give 1.13 instead of 1.14.
        QTest::newRow("fractional quantity, unrounded unit price")
            << qint64(55000) << qint64(90000) << qint64(25000) << 5.05 << 12.61 << 1.14;
        // The unit price does not depend on the quantity, so it is still worked out when value and
        // VAT are zero.
        QTest::newRow("quantity 0") << qint64(109000) << qint64(90000) << qint64(0) << 10.00 << 0.0 << 0.0;
    }
    void addLine()
    {
        QFETCH(qint64, price);
        QFETCH(qint64, rate);
        QFETCH(qint64, quantity);
        QFETCH(double, unitPrice);
        QFETCH(double, value);
        QFETCH(double, vat);
        TExportXLSModel model(m_program->ctx());
        // The order of arguments is name, unit, rate, price, quantity. The last three have the
        // same type, so the compiler does not notice a swap.
        QVERIFY(model.AddLine("Taxa apa potabila", "mc", rate, price, quantity));
        QCOMPARE(model.Lines().size(), 1);
        const InvoiceLine& l = model.Lines().first();
        QCOMPARE(l.quantity, double(quantity) / 10000.0);
        QCOMPARE(l.unitPrice, unitPrice);
        QCOMPARE(l.value, value);
        QCOMPARE(l.vat, vat);
    }

    void lineStore()
    {
        TExportXLSModel model(m_program->ctx());
        // The store is filled to its limit, each AddLine returning true, so that the next call is
        // the first one over it.
        for (int i = 0; i < TExportXLSModel::MaxLines; ++i)
            QVERIFY(model.AddLine(QString("Linia %1").arg(i + 1), "mc", 0, 10000, 10000));
        // A line too many is refused with false and changes nothing: the last line is still number
        // 12. Callers must check the result or they lose the line silently.
        QVERIFY(!model.AddLine("Linia 13", "mc", 0, 10000, 10000));
        QCOMPARE(model.Lines().size(), TExportXLSModel::MaxLines);
        QCOMPARE(model.Lines().last().name, QStringLiteral("Linia 12"));
        model.ClearLines();
        QVERIFY(model.Lines().isEmpty());
        // Adding works again after ClearLines. Overlong texts are cut, not refused: the name to
        // 100 characters, and the unit "bucati-lungi" to its first 6, "bucati".
        QVERIFY(model.AddLine(QString(120, 'N'), "bucati-lungi", 0, 10000, 10000));
        QCOMPARE(model.Lines().first().name.size(), 100);
        QCOMPARE(model.Lines().first().unit, QStringLiteral("bucati"));
    }

    // An invoice template holding two copies, each with its line row (marker in column J) and
    // its sums over the line rows.
    void writeLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line inserts no row") << 1;
        QTest::newRow("three lines") << 3;
    }
    void writeLines()
    {
        QFETCH(int, lines);
        const QList<TemplateCell> copy = {
            {1, 1, "Factura"}, {2, 1, "Nr"},     {2, 2, "Denumire"},    {2, 8, "Valoare"},
            {2, 9, "TVA"},     {3, 1, "%NRCRT"}, {3, 2, "#DENUMIRE"},   {3, 5, "mc"},
            {3, 6, "#CANT"},   {3, 7, "#PRETU"}, {3, 8, "=F3*G3"},      {3, 9, "=H3*9/100"},
            {3, 10, "#DBF"},   {4, 2, "TOTAL"},  {4, 8, "=SUM(H2:H3)"}, {4, 9, "=SUM(I2:I3)"},
        };
        QList<TemplateCell> cells = copy;
        // The second copy sits 5 rows lower, so its formulas must point 5 rows lower as well.
        // Replacing the digits 2 by 7 and 3 by 8 does that, "=F3*G3" becoming "=F8*G8". It works
        // because these formulas hold no other 2 or 3, such as in a factor; keep to that when
        // changing them.
        for (TemplateCell c : copy) {
            c.row += 5;
            if (c.content.startsWith('='))
                c.content.replace("2", "7").replace("3", "8");
            cells << c;
        }
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("f.xls"), cells)));
        // Name, price with VAT and quantity, the last two in ten-thousandths. At 9 % the prices
        // 10.90, 5.45 and 2.18 come to 10, 5 and 2 without VAT, which keeps the expected rows easy
        // to check.
        const QList<std::tuple<QString, qint64, qint64>> all = {{"Taxa apa potabila", 109000, 30000},
                                                                {"Taxa canal", 54500, 30000},
                                                                {"Abonament lunar", 21800, 10000}};
        for (int i = 0; i < lines; ++i)
            QVERIFY(model.AddLine(std::get<0>(all.at(i)), i == 2 ? "luna" : "mc", 90000,
                                  std::get<1>(all.at(i)), std::get<2>(all.at(i))));
        model.WriteLines(1);
        // The first call emptied its marker and inserted lines - 1 rows, so the second copy's
        // marker has moved from row 8 to row 10 when there are three lines. The start row lets
        // this call find that marker, and the same stored lines are written again.
        model.WriteLines(1 + lines + 1); // below the first copy, as the invoice list does
        const auto rows = ssconvertRows(model.Finish(false));

        const QStringList expectedLines = {"1|Taxa apa potabila|||mc|3|10|30|2.7",
                                           "2|Taxa canal|||mc|3|5|15|1.35",
                                           "3|Abonament lunar|||luna|1|2|2|0.18"};
        // Indexed by lines - 1; the middle entry is unused because no row tests two lines. For
        // three lines the sums are 30 + 15 + 2 = 47 and 2.7 + 1.35 + 0.18 = 4.23, which shows that
        // each copy's range grew over its inserted rows.
        const QStringList totals = {"|TOTAL||||||30|2.7", "", "|TOTAL||||||47|4.23"};
        for (int copyIndex = 0; copyIndex < 2; ++copyIndex) {
            // The first line row is 3 in the first copy. The second starts 5 rows lower plus the
            // rows inserted above it: 8 for one line, 3 + 7 = 10 for three.
            const int first = 3 + copyIndex * (5 + lines - 1);
            QCOMPARE(csvCell(rows, first - 1, 2), QStringLiteral("Denumire"));
            for (int k = 0; k < lines; ++k)
                QCOMPARE(rowsText(rows, first + k, first + k, 9), expectedLines.at(k));
            QCOMPARE(rowsText(rows, first + lines, first + lines, 9), totals.at(lines - 1));
            QCOMPARE(csvCell(rows, first, 10), QString()); // the marker is emptied
        }
    }

    void writeLinesMarkerTooFarLeft()
    {
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("f.xls"), {{3, 1, "x"}, {3, 3, "#DBF"}})));
        QVERIFY(model.AddLine("Taxa", "mc", 0, 10000, 10000));
        try {
            // Row 3, column 3 is cell C3, and the error must name it so the user can find the
            // marker in the template. If no error is raised, QFAIL ends the test.
            model.WriteLines(1);
            QFAIL("a marker in column C was accepted");
        } catch (const xls::XlsError& e) {
            QVERIFY2(e.message().contains("C3"), qPrintable(e.message()));
        }
        // Nothing was written: the marker is still there.
        QCOMPARE(model.CurrentSheet().cellText(3, 3), QStringLiteral("#DBF"));
    }

    void writeLinesWithoutMarkerBelow()
    {
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("f.xls"), {{2, 10, "#DBF"}, {5, 1, "jos"}})));
        QVERIFY(model.AddLine("Taxa", "mc", 0, 10000, 10000));
        // The search starts at row 3, below the marker in row 2. Finding none is not an error: the
        // call returns quietly and the sheet stays as it was.
        model.WriteLines(3);
        const auto cells = xlrdCells(model.Finish(false));
        QCOMPARE(describe(xlrdCell(cells, 2, 10)), QStringLiteral("text:#DBF"));
        QCOMPARE(describe(xlrdCell(cells, 5, 1)), QStringLiteral("text:jos"));
    }

    void pageBreakMarkers()
    {
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("p.xls"), {{1, 1, "a"},
                                                                 {3, 1, "#PageBreak"},
                                                                 {5, 1, "#PAGEBREAK"},
                                                                 {5, 2, "b"},
                                                                 {6, 2, "#PageBreak"},
                                                                 {7, 1, "inainte #PageBreak"}})));
        // The result is the number of breaks set. A3 and A5 count, in either case of letters; B6
        // does not because it is outside column A, and A7 does not because the marker is only part
        // of its text.
        QCOMPARE(model.MarkPageBreaks(), 2);
        const QString out = model.Finish(false);
        // xlrd loads page breaks only with formatting_info=True; without it the list would be
        // empty and the test would fail whatever the writer did.
        const QString breaks =
            runPython("import sys, xlrd\n"
                      "sh = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)\n"
                      "print(','.join(str(b[0]) for b in sh.horizontal_page_breaks))\n",
                      {out});
        QCOMPARE(breaks.trimmed(), QStringLiteral("2,4")); // 0-based rows: before rows 3 and 5
        const auto cells = xlrdCells(out);
        QCOMPARE(describe(xlrdCell(cells, 3, 1)), QStringLiteral("empty:"));
        QCOMPARE(describe(xlrdCell(cells, 5, 1)), QStringLiteral("empty:"));
        QCOMPARE(describe(xlrdCell(cells, 6, 2)), QStringLiteral("text:#PageBreak"));
        QCOMPARE(describe(xlrdCell(cells, 7, 1)), QStringLiteral("text:inainte #PageBreak"));
    }

    void finish_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("expected"); // file name, or "" when nothing is saved

        QTest::newRow("first name, opened") << "" << true << "Rap0.xls";
        QTest::newRow("first name, not opened") << "" << false << "Rap0.xls";
        QTest::newRow("an old result is replaced") << "file" << true << "Rap0.xls";
        QTest::newRow("a name that cannot be deleted is skipped") << "dir" << true << "Rap1.xls";
        QTest::newRow("a result open in another program is skipped") << "held" << true << "Rap1.xls";
        QTest::newRow("every name taken: nothing saved") << "all" << true << "";
    }
    void finish()
    {
        QFETCH(QString, setup);
        QFETCH(bool, open);
        QFETCH(QString, expected);
        const QString folder = m_program->ctx().programFolder;
        // Makes a folder with the name of a result file and another folder inside it. Such a name
        // can be neither deleted as a file nor overwritten, which stands for a result that cannot
        // be replaced.
        const auto block = [&](int n) { QDir().mkpath(folder + QString("/Rap%1.xls/inside").arg(n)); };
        if (setup == "file") {
            QFile f(folder + "/Rap0.xls");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        } else if (setup == "dir") {
            block(0);
        } else if (setup == "held") {
            QFile f(folder + "/Rap0.xls");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
            f.close();
            // Office programs leave a lock file of this name beside a document they have open.
            // Leaving the block closes the file but does not delete it, so it is still there when
            // Finish looks.
            QFile lock(folder + "/.~lock.Rap0.xls#");
            QVERIFY(lock.open(QIODevice::WriteOnly));
        } else if (setup == "all") {
            // Blocks Rap0 to Rap100, both ends included, so that Finish runs out of names.
            for (int n = 0; n <= 100; ++n)
                block(n);
        }
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(writeTemplate(path("t.xls"), {{1, 1, "#X"}})));
        model.SetMarker("#X", "gata");
        const QString out = model.Finish(open);
        // Finish closes the workbook even when no name was free and nothing was saved, so this is
        // checked before the cases part.
        QVERIFY(!model.IsOpen());
        const QList<UiCall> opened = m_ui.callsOf(UiCall::OpenResult);
        if (expected.isEmpty()) {
            QCOMPARE(out, QString());
            QVERIFY(opened.isEmpty());
            return;
        }
        QCOMPARE(out, folder + "/" + expected);
        QCOMPARE(describe(xlrdCell(xlrdCells(out), 1, 1)), QStringLiteral("text:gata"));
        // The recording interface notes the request to show the result and opens nothing. There
        // must be one request when asked for and none otherwise, with the same path that Finish
        // returned.
        QCOMPARE(opened.size(), open ? 1 : 0);
        if (open)
            QCOMPARE(opened.first().path, out);
        // Skipping the name is not enough: the file that is open elsewhere must still have its old
        // content.
        if (setup == "held") {
            QFile old(folder + "/Rap0.xls");
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old"));
        }
    }

    // A missing template: OpenTemplate says so, every operation on the workbook raises the
    // error the caller shows, Finish does nothing.
    void missingTemplate_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("SetMarker") << 0;
        QTest::newRow("SetMarkerFrom") << 1;
        QTest::newRow("SetNumberFrom") << 2;
        QTest::newRow("SetAmount") << 3;
        QTest::newRow("FillRows") << 4;
        QTest::newRow("WriteLines") << 5;
        QTest::newRow("MarkPageBreaks") << 6;
    }
    void missingTemplate()
    {
        QFETCH(int, operation);
        TExportXLSModel model(m_program->ctx());
        QVERIFY(!model.OpenTemplate(path("nu-exista.xls")));
        QVERIFY(!model.IsOpen());
        store::Database db;
        store::Query q = db.query(kThree);
        // Lines are kept in the model, not in the workbook, so adding one works without a
        // template. It also gives WriteLines something to write, so its error cannot be missed for
        // lack of lines.
        QVERIFY(model.AddLine("Taxa", "mc", 0, 10000, 10000));
        try {
            switch (operation) {
            case 0:
                model.SetMarker("#X", "y");
                break;
            case 1:
                model.SetMarkerFrom("#X", "y", 2);
                break;
            case 2:
                model.SetNumberFrom("#X", 2, 1.5);
                break;
            case 3:
                model.SetAmount("#X", 10000);
                break;
            case 4:
                model.FillRows(q);
                break;
            case 5:
                model.WriteLines(1);
                break;
            case 6:
                model.MarkPageBreaks();
                break;
            }
            QFAIL("no error without a workbook");
        } catch (const xls::XlsError& e) {
            // The error must say that no file is open and name the template that was asked for, so
            // the model has to remember the path after the failed open.
            QVERIFY2(e.message().startsWith("Nu exista niciun fisier deschis"), qPrintable(e.message()));
            QVERIFY2(e.message().contains("nu-exista.xls"), qPrintable(e.message()));
        }
        // Even when asked to open the result, Finish returns an empty name, makes no call to the
        // interface and leaves no file behind.
        QCOMPARE(model.Finish(true), QString());
        QVERIFY(m_ui.calls().isEmpty());
        QVERIFY(!QFile::exists(m_program->ctx().programFolder + "/Rap0.xls"));
    }

    void damagedTemplate()
    {
        QFile f(path("stricat.xls"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists but is plain text, so the failure comes from reading it, not from
        // finding it. It is closed before opening so that the text has reached the disk.
        f.write("nu este un registru de calcul");
        f.close();
        TExportXLSModel model(m_program->ctx());
        QVERIFY(!model.OpenTemplate(f.fileName()));
        // A damaged file ends in the same state as a missing one: the reason can be read from
        // LastError, and later operations raise XlsError.
        QVERIFY(model.LastError().startsWith("Nu exista niciun fisier deschis"));
        QVERIFY_THROWS_EXCEPTION(xls::XlsError, model.SetMarker("#X", "y"));
    }

    // The built-in list of consumers connected to sewage, compiled from its text source at
    // build time: three records give rows 1, 2, 3 and totals over exactly those rows.
    void builtInConCan_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QStringList>("expected"); // rows 4.. columns A..G
        // The totals count the records, 3, and add up the persons, 2 + 3 + 4 = 9. TIP 0, 1 and 2
        // appear as words, and ROL is a text in the query.
        QTest::newRow("three consumers")
            << ""
            << QStringList{"1|Ana Pop|Deal|Str. Mare 1|12|PAUSAL|2",
                           "2|Ion Pop|Deal|Str. Mare 2|13|INDIVIDUAL|3",
                           "3|Vasile Ilie|Vale|Str. Mica 5|7|COMUN|4", "TOTAL consumatori:||||3|persoane:|9"};
        // Without records the data row is deleted, so the totals line moves up to row 4 and both
        // totals must be 0.
        QTest::newRow("no consumer") << " LIMIT 0" << QStringList{"TOTAL consumatori:||||0|persoane:|0"};
    }
    void builtInConCan()
    {
        QFETCH(QString, limit);
        QFETCH(QStringList, expected);
        QFile res(":/templates/MODEL/ConCan.xls");
        QVERIFY2(res.open(QIODevice::ReadOnly), "the compiled ConCan template is missing from the resources");
        // The template is copied from the resources to a real file first, because OpenTemplate is
        // given a path on disk, as for the other templates here.
        QFile out(path("ConCan1.xls"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(res.readAll());
        out.close();

        store::Database db;
        // The union is wrapped in a subquery so that ORDER BY sorts the joined records and the
        // limit, added at the end, applies after sorting.
        store::Query q = db.query(
            "SELECT * FROM (SELECT 'Ana Pop' AS NUMEP, 'Deal' AS LOC, 'Str. Mare 1' AS ADRESA, '12' AS ROL, "
            "0 AS TIP, "
            "2 AS NRPERS, 'DA' AS CANAL UNION ALL SELECT 'Ion Pop', 'Deal', 'Str. Mare 2', '13', 1, 3, 'DA' "
            "UNION ALL SELECT 'Vasile Ilie', 'Vale', 'Str. Mica 5', '7', 2, 4, 'DA') ORDER BY LOC, NUMEP" +
            limit);
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(out.fileName()));
        model.FillRows(q);
        const QString result = model.Finish(false);
        const auto rows = ssconvertRows(result);
        QCOMPARE(csvCell(rows, 1, 1), QStringLiteral("Lista consumatorilor cu canalizare"));
        QCOMPARE(csvCell(rows, 3, 2), QStringLiteral("Nume si prenume"));
        // Four expected lines mean rows 4 to 7, seven columns each. The sheet must end there, so
        // no pattern row may remain below the totals.
        QCOMPARE(rowsText(rows, 4, 4 + int(expected.size()) - 1, 7), expected.join('\n'));
        QCOMPARE(rows.size(), 4 + int(expected.size()) - 1);
    }
};

// Starts the tests with a core application and no window system, so they run on a machine without
// a display. The .moc include after it is needed because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TstExportXls)
#include "tst_exportxls.moc"
