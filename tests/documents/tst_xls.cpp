// The workbook layer: formulas as text and tokens, what row insertion and deletion do to
// references and to the things positioned on rows, and workbooks built from nothing.
// Results are read back by two readers that share no code with ours: python3-xlrd (cells,
// styles, merges, breaks, names) and gnumeric's ssconvert (formula results, page setup).

#include "TestSupport.h"
#include "documents/xls/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace vodra;
using namespace vodra::xls;

namespace {

// Runs one reader of tests/fixtures/xls/probe.py and returns the JSON object it prints.
QJsonObject pythonJson(const QString& what, const QStringList& args)
{
    QFile f(test::fixture(QStringLiteral("xls/probe.py")));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("probe.py is missing");
    const QString script = QString::fromUtf8(f.readAll());
    int rc = 0;
    const QString out = test::runPython(script, QStringList{what} + args, &rc);
    if (rc != 0)
        qWarning().noquote() << "python failed" << out;
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Every cell of every sheet through xlrd: {"sheets": [{"name", "cells": {"r,c": value}}]}.
QJsonObject xlrdCells(const QString& path)
{
    return pythonJson(QStringLiteral("cells"), {path});
}

// The first sheet as ssconvert computes it, one list of cell texts per row.
QList<QStringList> recalculated(const QString& path, int sheet = 0)
{
    QList<QStringList> rows;
    for (const QJsonValue& r :
         pythonJson(QStringLiteral("recalc"), {path, QString::number(sheet)})["rows"].toArray()) {
        QStringList cells;
        for (const QJsonValue& c : r.toArray())
            cells << c.toString();
        rows << cells;
    }
    return rows;
}

QString csvCell(const QList<QStringList>& rows, int row, int col)
{
    return row >= 1 && row <= rows.size() && col >= 1 && col <= rows[row - 1].size() ? rows[row - 1][col - 1]
                                                                                     : QString();
}

// "S!B5" -> sheet, row, column.
struct CellAddress
{
    QString sheet;
    int row = 0;
    int col = 0;
};

CellAddress address(const QString& text)
{
    CellAddress a;
    const int bang = int(text.indexOf('!'));
    a.sheet = text.left(bang);
    const QString ref = text.mid(bang + 1);
    int i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        a.col = a.col * 26 + (ref[i].unicode() - 'A' + 1);
        ++i;
    }
    a.row = ref.mid(i).toInt();
    return a;
}

} // namespace

class TstXls : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // --- formulas as text ---------------------------------------------------------------
    void formulaText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed"); // empty: the same as text

        QTest::newRow("sum times") << "=SUM(B2:B5)*2+A1/3"
                                   << "";
        QTest::newRow("absolute and mixed") << "=$A$1+A$2+$B3+C4"
                                            << "";
        QTest::newRow("precedence kept") << "=(1+2)*3-4/(5-6)"
                                         << "";
        QTest::newRow("brackets that change nothing stay") << "=((A1))"
                                                           << "";
        QTest::newRow("unary minus binds before power") << "=-2^2"
                                                        << "";
        QTest::newRow("percent and concat") << "=A1%&\"x\"\"y\""
                                            << "";
        QTest::newRow("comparisons") << "=IF(A1<>B1,A1>=B1,A1<=B1)"
                                     << "";
        QTest::newRow("if with two arguments") << "=IF(A1=1,\"da\")"
                                               << "";
        QTest::newRow("functions") << "=ROUND(AVERAGE(A1:A4),2)+ABS(MIN(B1,B2))+MAX(C1:C2)+COUNT(D:D)"
                                   << "";
        QTest::newRow("whole rows") << "=SUM(2:3)"
                                    << "";
        QTest::newRow("sheet references") << "=SUM(Sheet2!A1,'My sheet'!B2:C3)"
                                          << "";
        QTest::newRow("errors and booleans") << "=IF(TRUE,#N/A,#DIV/0!)"
                                             << "";
        QTest::newRow("numbers") << "=0.5+1E+20+65536+3"
                                 << "";
        QTest::newRow("missing argument") << "=ROUND(A1,)"
                                          << "";
        QTest::newRow("array constant") << "=SUM({1,2;3,4.5})"
                                        << "";
        QTest::newRow("lower case and spaces") << "= sum( a1:a3 ) * 2"
                                               << "=SUM(A1:A3)*2";
        QTest::newRow("defined name") << "=Rate*2"
                                      << "";
        QTest::newRow("volatile function") << "=TODAY()-A1"
                                           << "";
    }
    void formulaText()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        Workbook wb;
        Sheet& s = wb.addSheet("Sheet1");
        wb.addSheet("Sheet2");
        wb.addSheet("My sheet");
        wb.setDefinedName("Rate", "Sheet1!$A$1");
        s.setFormula(3, 3, text);
        const QString want = printed.isEmpty() ? text : printed;
        QCOMPARE(s.cellFormula(3, 3), want);
        // The same after a save and a load.
        Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
        QCOMPARE(again.sheet(0).cellFormula(3, 3), want);
    }

    // Token bytes compared with what the spreadsheet program itself writes.
    void formulaTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("hex");
        // IF with its jump tokens, as found in workbooks saved by the spreadsheet program.
        QTest::newRow("if") << "=IF(B8,C11,D11)"
                            << QByteArray("44070001c019020900240a0002c019080c00240a0003c01908030042030100");
        QTest::newRow("sum of an area") << "=SUM(A1:A10)" << QByteArray("250000090000c000c042010400");
        QTest::newRow("value reference and int") << "=A2*3" << QByteArray("44010000c01e030005");
        QTest::newRow("round is a fixed function") << "=ROUND(A1,2)" << QByteArray("44000000c01e0200411b00");
        QTest::newRow("volatile mark first") << "=NOW()" << QByteArray("19010000414a00");
        QTest::newRow("text") << "=\"ab\"" << QByteArray("17020061 62");
    }
    void formulaTokens()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, hex);
        Workbook wb;
        wb.addSheet("S");
        QCOMPARE(wb.parseFormula(text).tokens.toHex(), QByteArray::fromHex(hex.replace(" ", "")).toHex());
    }

    // Tokens this layer cannot print or walk are written back as they were read.
    void unknownTokensSurvive()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        const FormulaTokens odd{QByteArray::fromHex("1e0100"
                                                    "18011234"
                                                    "03"),
                                {}};
        s.setFormulaTokens(5, 1, odd);
        s.setFormula(6, 1, "=A5+1");
        QCOMPARE(s.cellFormula(5, 1), QString());
        s.insertRows(1, 2);
        Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
        QCOMPARE(again.sheet(0).cellFormulaTokens(7, 1), odd);
        QCOMPARE(again.sheet(0).cellFormula(8, 1), QStringLiteral("=A7+1"));
    }

    void formulaErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unclosed bracket") << "=SUM(A1"
                                          << "\")\" is missing";
        QTest::newRow("unknown function") << "=FOO(1)"
                                          << "unknown function FOO";
        QTest::newRow("operand missing") << "=A1+"
                                         << "ends too early";
        QTest::newRow("unknown sheet") << "=Nope!A1"
                                       << "no sheet \"Nope\"";
        QTest::newRow("open text") << "=\"abc"
                                   << "no closing quote";
        QTest::newRow("unknown name") << "=Price*2"
                                      << "neither a cell nor a defined name";
        QTest::newRow("wrong argument count") << "=ROUND(1)"
                                              << "ROUND takes 2 arguments";
        QTest::newRow("column past IV") << "=IW1"
                                        << "neither a cell";
        QTest::newRow("row past 65536") << "=A65537"
                                        << "neither a cell";
        QTest::newRow("trailing text") << "=1 2"
                                       << "unexpected";
    }
    void formulaErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        s.setNumber(1, 1, 5);
        try {
            s.setFormula(1, 1, text);
            QFAIL("no error");
        } catch (const XlsError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(s.cellText(1, 1), QStringLiteral("5")); // a refused formula changes nothing
    }

    // --- cell text ----------------------------------------------------------------------
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 3.0 << "3";
        QTest::newRow("negative integer") << -42.0 << "-42";
        QTest::newRow("half") << 2.5 << "2.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("money") << -1234.56 << "-1234.56";
        QTest::newRow("sum with a binary tail") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("large integer") << 123456789012.0 << "123456789012";
        QTest::newRow("huge") << 1e20 << "1E+20";
        QTest::newRow("tiny") << 1e-7 << "1E-07";
        QTest::newRow("negative zero") << -0.0 << "0";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        s.setNumber(2, 2, value);
        QCOMPARE(s.cellText(2, 2), text);
        Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
        QCOMPARE(again.sheet(0).cellText(2, 2), text);
        QCOMPARE(again.sheet(0).cellValue(2, 2).number, value);
    }

    // --- row insertion and deletion -------------------------------------------------------
    void rowOperations_data()
    {
        QTest::addColumn<QStringList>("before"); // "S!A7=formula", "name:N=formula"
        QTest::addColumn<QString>(
            "operation"); // "copy FIRST BLOCK AT COPIES", "insert AT N", "delete FIRST N"
        QTest::addColumn<QStringList>("after");

        QTest::newRow("total over the data row grows")
            << QStringList{"S!A7=SUM(A4:A5)"} << "copy 5 1 5 1" << QStringList{"S!A8=SUM(A4:A6)"};
        QTest::newRow("range at the insertion row moves")
            << QStringList{"S!A9=SUM(A5:A6)"} << "insert 5 2" << QStringList{"S!A11=SUM(A7:A8)"};
        QTest::newRow("range ending above stays")
            << QStringList{"S!A9=SUM(A1:A4)"} << "insert 5 1" << QStringList{"S!A10=SUM(A1:A4)"};
        QTest::newRow("copies: relative follow, absolute stay")
            << QStringList{"S!B5=A5*$C$1+A$2+$A$9"} << "copy 5 1 5 2"
            << QStringList{"S!B5=A5*$C$1+A$2+$A$11", "S!B6=A6*$C$1+A$2+$A$11", "S!B7=A7*$C$1+A$2+$A$11"};
        QTest::newRow("block copied below the sheet")
            << QStringList{"S!B2=B1+1"} << "copy 1 2 10 2"
            << QStringList{"S!B2=B1+1", "S!B11=B10+1", "S!B13=B12+1"};
        QTest::newRow("relative reference leaving the sheet")
            << QStringList{"S!B5=A3"} << "copy 5 1 1 1" << QStringList{"S!B1=#REF!", "S!B6=A4"};
        QTest::newRow("whole column stays")
            << QStringList{"S!B9=SUM(A:A)"} << "insert 5 3" << QStringList{"S!B12=SUM(A:A)"};
        QTest::newRow("another sheet follows") << QStringList{"T!A1=SUM(S!A4:A5)+S!B9"} << "copy 5 1 5 1"
                                               << QStringList{"T!A1=SUM(S!A4:A6)+S!B10"};
        QTest::newRow("several sheets stay")
            << QStringList{"T!A1=SUM(S:T!A4:A5)"} << "insert 5 1" << QStringList{"T!A1=SUM(S:T!A4:A5)"};
        QTest::newRow("defined name follows")
            << QStringList{"name:Data=S!$A$4:$A$5"} << "copy 5 1 5 3" << QStringList{"name:Data=S!$A$4:$A$8"};
        QTest::newRow("deletion narrows")
            << QStringList{"S!A9=SUM(A4:A7)"} << "delete 5 2" << QStringList{"S!A7=SUM(A4:A5)"};
        QTest::newRow("deletion of the first rows")
            << QStringList{"S!A9=SUM(A5:A7)"} << "delete 4 2" << QStringList{"S!A7=SUM(A4:A5)"};
        QTest::newRow("deleted range")
            << QStringList{"S!A9=SUM(A5:A6)"} << "delete 5 2" << QStringList{"S!A7=SUM(#REF!)"};
        QTest::newRow("deleted cell") << QStringList{"S!A9=A5+1", "T!A1=S!A5"} << "delete 5 1"
                                      << QStringList{"S!A8=#REF!+1", "T!A1=S!#REF!"};
        QTest::newRow("formula in the deleted rows goes")
            << QStringList{"S!A5=1+1", "S!A6=A5"} << "delete 5 1" << QStringList{"S!A5=#REF!"};
    }
    void rowOperations()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, operation);
        QFETCH(QStringList, after);
        Workbook wb;
        wb.addSheet("S");
        wb.addSheet("T");
        auto apply = [&](const QString& entry, bool check) {
            const int eq = int(entry.indexOf('='));
            const QString where = entry.left(eq), formula = entry.mid(eq);
            if (where.startsWith("name:")) {
                const QString name = where.mid(5);
                if (!check) {
                    wb.setDefinedName(name, formula.mid(1));
                    return;
                }
                for (const DefinedName& n : wb.definedNames())
                    if (n.name == name)
                        QCOMPARE("=" + n.formula, formula);
                return;
            }
            const CellAddress a = address(where);
            Sheet& sheet = *wb.sheetByName(a.sheet);
            if (check)
                QCOMPARE(sheet.cellFormula(a.row, a.col), formula);
            else
                sheet.setFormula(a.row, a.col, formula);
        };
        for (const QString& entry : before)
            apply(entry, false);
        const QStringList op = operation.split(' ');
        Sheet& s = *wb.sheetByName("S");
        if (op[0] == "copy")
            s.insertRowCopies(op[1].toInt(), op[2].toInt(), op[3].toInt(), op[4].toInt());
        else if (op[0] == "insert")
            s.insertRows(op[1].toInt(), op[2].toInt());
        else
            s.deleteRows(op[1].toInt(), op[2].toInt());
        for (const QString& entry : after)
            apply(entry, true);
        // The saved file reads the same.
        Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
        wb = std::move(again);
        for (const QString& entry : after)
            apply(entry, true);
    }

    // The filler's way: one copy of the pattern row per record, then the pattern goes.
    void filledReportThroughSsconvert_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("three records") << 3;
        QTest::newRow("one record") << 1;
        QTest::newRow("no record") << 0;
    }
    void filledReportThroughSsconvert()
    {
        QFETCH(int, records);
        Workbook tpl;
        Sheet& t = tpl.addSheet("Raport");
        t.setText(1, 1, "Nr");
        t.setText(1, 2, "Suma");
        t.setText(1, 3, "Dublu");
        t.setText(2, 1, "%NRCRT");
        t.setText(2, 2, "#SUMA");
        t.setFormula(2, 3, "=B2*2");
        t.setText(4, 1, "TOTAL");
        t.setFormula(4, 2, "=SUM(B1:B2)");
        t.setFormula(4, 3, "=SUM(C1:C2)");
        t.setFormula(5, 2, "=B4/$B$7");
        t.setNumber(7, 2, 4);
        tpl.save(path("tpl.xls"));

        Workbook wb = Workbook::load(path("tpl.xls"));
        Sheet& s = wb.currentSheet();
        int row = 2;
        for (int i = 1; i <= records; ++i) {
            s.insertRowCopies(row, row, 1);
            s.setInteger(row, 1, i);
            s.setNumber(row, 2, i * 1.5);
            ++row;
        }
        s.deleteRows(row, 1);
        wb.save(path("out.xls"));

        const auto rows = recalculated(path("out.xls"));
        double total = 0;
        for (int i = 1; i <= records; ++i) {
            QCOMPARE(csvCell(rows, 1 + i, 1), QString::number(i));
            QCOMPARE(csvCell(rows, 1 + i, 3), QString::number(i * 3.0));
            total += i * 1.5;
        }
        QCOMPARE(csvCell(rows, 3 + records, 1), QStringLiteral("TOTAL"));
        QCOMPARE(csvCell(rows, 3 + records, 2), QString::number(total));
        QCOMPARE(csvCell(rows, 3 + records, 3), QString::number(total * 2));
        QCOMPARE(csvCell(rows, 4 + records, 2), QString::number(total / 4));
        QCOMPARE(csvCell(rows, 6 + records, 2), QStringLiteral("4"));
    }

    // Merged cells, breaks, print area and row formats follow their rows and the copies.
    void positionedThingsMove()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        const int bold = wb.addStyle({.font = wb.addFont({.bold = true})});
        s.setText(1, 1, "Titlu");
        s.mergeCells({1, 1, 1, 4});
        s.setText(5, 1, "rand");
        s.setCellStyle(5, 1, bold);
        s.mergeCells({5, 5, 2, 3});
        s.setRowHeight(5, 30);
        s.setText(8, 1, "jos");
        s.mergeCells({8, 9, 1, 2});
        s.insertPageBreak(8);
        s.setPrintArea({1, 9, 1, 4});
        s.setPrintTitleRows(1, 2);

        s.insertRowCopies(5, 5, 2);
        QCOMPARE(s.pageBreaks(), QList<int>{10});
        QCOMPARE(*s.printArea(), (CellRange{1, 11, 1, 4}));
        QCOMPARE(*s.printTitleRows(), std::make_pair(1, 2));
        wb.save(path("moved.xls"));

        const QJsonObject r = pythonJson(QStringLiteral("moved"), {path("moved.xls")});
        const QJsonArray merged = r["merged"].toArray();
        // xlrd: (first row, past last row, first column, past last column), 0-based.
        const QString got = QJsonDocument(merged).toJson(QJsonDocument::Compact);
        QCOMPARE(got, QStringLiteral("[[0,1,0,4],[4,5,1,3],[5,6,1,3],[6,7,1,3],[9,11,0,2]]"));
        QCOMPARE(r["breaks"].toArray(), (QJsonArray{9}));
        QCOMPARE(r["heights"].toArray()[4].toInt(), 600);
        QCOMPARE(r["heights"].toArray()[6].toInt(), 600);
        QCOMPARE(r["bold"].toArray(), (QJsonArray{1, 1, 1}));
        QCOMPARE(r["texts"].toArray(), (QJsonArray{"rand", "rand", "rand", "", "", "jos"}));
        QCOMPARE(r["print_area"].toArray(), (QJsonArray{0, 11, 0, 4}));
        QCOMPARE(r["titles"].toArray(), (QJsonArray{0, 2, 0, 256}));

        // Deleting the copies narrows everything back.
        s.deleteRows(5, 2);
        QCOMPARE(s.pageBreaks(), QList<int>{8});
        QCOMPARE(*s.printArea(), (CellRange{1, 9, 1, 4}));
        QCOMPARE(s.mergedRanges().size(), 3);
        QCOMPARE(s.cellText(8, 1), QStringLiteral("jos"));
    }

    void refusedOperationsChangeNothing()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        s.setText(65000, 1, "end");
        s.setFormula(1, 2, "=A65000");
        QVERIFY_THROWS_EXCEPTION(XlsError, s.insertRowCopies(2, 2, 600));
        QCOMPARE(s.cellText(65000, 1), QStringLiteral("end"));
        QCOMPARE(s.cellFormula(1, 2), QStringLiteral("=A65000"));
        QVERIFY_THROWS_EXCEPTION(XlsError, s.insertRows(1, 537));
        s.insertRows(1, 536);
        QCOMPARE(s.cellText(65536, 1), QStringLiteral("end"));
        QVERIFY_THROWS_EXCEPTION(XlsError, s.setText(0, 1, "x"));
        QVERIFY_THROWS_EXCEPTION(XlsError, s.setText(1, 257, "x"));
        QVERIFY_THROWS_EXCEPTION(XlsError, s.mergeCells({1, 1, 1, 1}));
        s.mergeCells({3, 4, 1, 2});
        QVERIFY_THROWS_EXCEPTION(XlsError, s.mergeCells({4, 5, 2, 3}));
        QVERIFY_THROWS_EXCEPTION(XlsError, wb.addSheet("s"));
        QVERIFY_THROWS_EXCEPTION(XlsError, wb.addSheet("a/b"));
        QCOMPARE(wb.sheetCount(), 1);
        QVERIFY_THROWS_EXCEPTION(XlsError, Workbook().saveToMemory());
    }

    void pageBreakLimit()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        for (int r = 2; r < 2 + MaxPageBreaks; ++r)
            QVERIFY(s.insertPageBreak(r));
        QVERIFY(!s.insertPageBreak(5000));
        QVERIFY(!s.insertPageBreak(5));
        Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
        QCOMPARE(again.sheet(0).pageBreaks().size(), MaxPageBreaks);
    }

    // --- a workbook built from nothing ------------------------------------------------------
    void newWorkbookThroughXlrd()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("Facturi");
        Sheet& second = wb.addSheet("Ultima");
        const int boldFont = wb.addFont({.name = "Arial", .heightTwips = 240, .bold = true});
        const int money = wb.addNumberFormat("#,##0.00");
        const int date = wb.addNumberFormat("dd.mm.yyyy");
        QCOMPARE(wb.addNumberFormat("0.00"), 2);
        QCOMPARE(wb.addNumberFormat("#,##0.00"), money);
        CellStyle framed;
        framed.font = boldFont;
        framed.horizontal = HAlign::Center;
        framed.wrapText = true;
        framed.top = framed.bottom = {BorderStyle::Thin, 8};
        framed.left = framed.right = {BorderStyle::Medium, 8};
        const int header = wb.addStyle(framed);
        QCOMPARE(wb.addStyle(framed), header);
        const int moneyStyle = wb.addStyle({.numberFormat = money});
        const int dateStyle = wb.addStyle({.numberFormat = date});
        QCOMPARE(wb.style(header), framed);

        s.setText(1, 1, QStringLiteral("Factură către Ștefan Țăranu"));
        s.setCellStyle(1, 1, header);
        s.mergeCells({1, 2, 1, 3});
        s.setNumber(3, 1, 1234.5);
        s.setCellStyle(3, 1, moneyStyle);
        s.setInteger(3, 2, 45306);
        s.setCellStyle(3, 2, dateStyle);
        s.setBool(3, 3, true);
        s.setError(3, 4, CellError::Div0);
        s.setText(3, 5, QString());
        s.setCellStyle(4, 1, header);
        s.setColumnWidth(1, 30);
        s.setColumnsWidth(2, 3, 12.5);
        s.setRowHeight(2, 25.5);
        second.setText(1, 1, "b");
        wb.setCurrentSheet(1);
        wb.save(path("new.xls"));

        const QJsonObject r = pythonJson(QStringLiteral("newbook"), {path("new.xls")});
        QCOMPARE(r["names"].toArray(), (QJsonArray{"Facturi", "Ultima"}));
        QCOMPARE(r["a1"].toArray()[1].toString(), QStringLiteral("Factură către Ștefan Țăranu"));
        // xlrd types: 1 text, 2 number, 4 bool, 5 error (0x07 = #DIV/0!), 6 blank.
        QCOMPARE(QJsonDocument(r["row3"].toArray()).toJson(QJsonDocument::Compact),
                 QByteArray("[[2,1234.5],[3,45306],[4,1],[5,7],[1,\"\"]]"));
        const QJsonObject h = r["header"].toObject();
        QCOMPARE(h["font"].toArray(), (QJsonArray{"Arial", 240, 1}));
        QCOMPARE(h["align"].toInt(), 2);
        QCOMPARE(h["wrap"].toInt(), 1);
        QCOMPARE(h["border"].toArray(), (QJsonArray{2, 2, 1, 1, 8}));
        QCOMPARE(r["money"].toObject()["format"].toString(), QStringLiteral("#,##0.00"));
        QCOMPARE(r["money"].toObject()["font"].toArray(), (QJsonArray{"Arial", 200, 0}));
        QCOMPARE(r["date"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy"));
        QCOMPARE(r["styled_empty"].toArray(), (QJsonArray{6, QJsonArray{"Arial", 240, 1}}));
        QCOMPARE(QJsonDocument(r["merged"].toArray()).toJson(QJsonDocument::Compact),
                 QByteArray("[[0,2,0,3]]"));
        QCOMPARE(r["widths"].toArray(), (QJsonArray{30 * 256, 3200, 3200}));
        QCOMPARE(r["height"].toInt(), 510);
        QCOMPARE(r["active"].toArray(), (QJsonArray{false, true}));
    }

    // Page setup as gnumeric reads it from the file.
    void pageSetupThroughGnumeric()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        s.setText(1, 1, "x");
        PageSetup p;
        p.landscape = true;
        p.paperSize = 9;
        p.leftMargin = 0.5;
        p.topMargin = 0.75;
        p.fitToPages = true;
        p.fitWidth = 1;
        p.fitHeight = 0;
        p.centerHorizontally = true;
        p.header = "&CRaport";
        s.setPageSetup(p);
        QCOMPARE(s.pageSetup(), p);
        wb.save(path("setup.xls"));
        QCOMPARE(Workbook::load(path("setup.xls")).sheet(0).pageSetup(), p);

        const QJsonObject r = pythonJson(QStringLiteral("pagesetup"), {path("setup.xls")});
        QCOMPARE(r["orientation"].toString(), QStringLiteral("landscape"));
        QVERIFY2(r["paper"].toString().contains("a4", Qt::CaseInsensitive),
                 qPrintable(r["paper"].toString()));
        QCOMPARE(r["left"].toDouble(), 36.0);
    }

    // Texts longer than a record go on in CONTINUE records, the characters of one text
    // possibly in both one-byte and two-byte form.
    void longTextsSplitAcrossRecords()
    {
        Workbook wb;
        Sheet& s = wb.addSheet("S");
        QString narrow, wide, mixed;
        for (int i = 0; i < 20000; ++i)
            narrow += QChar('a' + i % 26);
        for (int i = 0; i < 9000; ++i)
            wide += QChar(0x0100 + i % 300);
        mixed = QString(8219, 'x') + QStringLiteral("ăîș") + QString(5000, 'y');
        s.setText(1, 1, narrow);
        s.setText(2, 1, wide);
        s.setText(3, 1, mixed);
        for (int i = 0; i < 3000; ++i)
            s.setText(4 + i, 2, QStringLiteral("text %1 ț").arg(i));
        s.setFormula(1, 3, "=A1&\"\""); // a long formula result goes in a STRING record
        wb.save(path("long.xls"));
        Workbook again = Workbook::load(path("long.xls"));
        QCOMPARE(again.sheet(0).cellText(1, 1), narrow);
        QCOMPARE(again.sheet(0).cellText(2, 1), wide);
        QCOMPARE(again.sheet(0).cellText(3, 1), mixed);
        QCOMPARE(again.sheet(0).cellText(3003, 2), QStringLiteral("text 2999 ț"));

        const QJsonObject r = xlrdCells(path("long.xls"));
        const QJsonObject cells = r["sheets"].toArray()[0].toObject()["cells"].toObject();
        QCOMPARE(cells["1,1"].toArray()[1].toString(), narrow);
        QCOMPARE(cells["2,1"].toArray()[1].toString(), wide);
        QCOMPARE(cells["3,1"].toArray()[1].toString(), mixed);
        QCOMPARE(cells["1503,2"].toArray()[1].toString(), QStringLiteral("text 1499 ț"));
        QCOMPARE(csvCell(recalculated(path("long.xls")), 1, 3), narrow);
    }

    // Chart series name their data with 3-D references: they follow the rows too.
    void chartSeriesFollowRows()
    {
        const QString src = test::sharedPath("corpus/xls/poi__SimpleChart.xls");
        if (!QFile::exists(src))
            QSKIP("corpus not present");
        Workbook wb = Workbook::load(src);
        wb.sheet(0).insertRowCopies(5, 5, 2);
        wb.sheet(0).deleteRows(1, 1);
        wb.save(path("chart.xls"));
        const QJsonObject r = pythonJson(QStringLiteral("chart"), {path("chart.xls")});
        QCOMPARE(r["series"].toArray(), (QJsonArray{"Sheet1!$A$1:$A$26", "Sheet1!$B$1:$B$26"}));
    }

    // Validation lying on a copied row extends to the copies; the one below moves.
    void validationFollowsRows()
    {
        const QString src = test::sharedPath("corpus/xls/phpss__DataValidation.xls");
        if (!QFile::exists(src))
            QSKIP("corpus not present");
        Workbook wb = Workbook::load(src);
        QCOMPARE(wb.sheet(0).cellText(2, 1), QStringLiteral("Age"));
        wb.sheet(0).insertRowCopies(2, 2, 3);
        wb.save(path("dv.xls"));
        const QJsonObject r = pythonJson(QStringLiteral("validation"), {path("dv.xls")});
        const QString text = QJsonDocument(r).toJson(QJsonDocument::Compact);
        QCOMPARE(text, QStringLiteral("{\"GNM_VALIDATION_TYPE_AS_INT\":[[2,2],[3,2],[4,2],[5,2]],"
                                      "\"GNM_VALIDATION_TYPE_IN_LIST\":[[6,2]]}"));
    }

    // Notes, pictures and hyperlinks below an insertion move with their rows.
    void notesPicturesLinksMove()
    {
        const QString src = test::sharedPath("corpus/xls/phpss__30template.xls");
        if (!QFile::exists(src))
            QSKIP("corpus not present");
        Workbook wb = Workbook::load(src);
        wb.sheet(0).insertRows(7, 2);
        wb.save(path("moved30.xls"));
        const QJsonObject r = pythonJson(QStringLiteral("objects"), {path("moved30.xls")});
        QCOMPARE(r["comments"].toArray(), (QJsonArray{"E6", "E9", "E10"}));
        QCOMPARE(r["pictures"].toArray(), (QJsonArray{"A1", "D17"}));
        QCOMPARE(r["links"].toArray(), (QJsonArray{20, 21}));
    }

    // A workbook of another program edited and saved: what it had stays.
    void editedCorpusWorkbook_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("merged ranges") << "calamine__merged_range.xls";
        QTest::newRow("comments and pictures") << "phpss__30template.xls";
        QTest::newRow("shared formulas") << "poi__SharedFormulaTest.xls";
        QTest::newRow("conditional formats and validation") << "poi__44891.xls";
    }
    void editedCorpusWorkbook()
    {
        QFETCH(QString, file);
        const QString src = test::sharedPath("corpus/xls/" + file);
        if (!QFile::exists(src))
            QSKIP("corpus not present");
        Workbook wb = Workbook::load(src);
        Sheet& s = wb.sheet(0);
        const int rows = s.rowCount();
        const QString last = s.cellText(rows, 1);
        s.insertRowCopies(2, 2, 3);
        s.deleteRows(3, 1);
        QCOMPARE(s.rowCount(), rows + 2);
        QCOMPARE(s.cellText(rows + 2, 1), last);
        wb.save(path("edited.xls"));
        const QJsonObject r = xlrdCells(path("edited.xls"));
        QCOMPARE(r["sheets"].toArray().size(), wb.sheetCount());
        QVERIFY(!recalculated(path("edited.xls")).isEmpty());
        Workbook again = Workbook::load(path("edited.xls"));
        QCOMPARE(again.sheet(0).cellText(rows + 2, 1), last);
    }
};

QTEST_GUILESS_MAIN(TstXls)
#include "tst_xls.moc"
