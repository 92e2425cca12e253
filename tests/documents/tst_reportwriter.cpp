// The new-workbook writer of reports written cell by cell, read back with xlrd's formatting
// information (fonts, borders, number formats, column widths).

#include "tst_exportxls_support.h"

#include "documents/XlsReportWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace vodra;
using namespace vodra::test;

namespace {

// For one cell: value, font name, size in points, bold, the four border styles (1 = thin)
// and the number format; plus the column widths in characters.
const char* kInspect = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
cells = {}
for r in range(sh.nrows):
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        xf = book.xf_list[sh.cell_xf_index(r, c)]
        font = book.font_list[xf.font_index]
        b = xf.border
        cells['%d,%d' % (r + 1, c + 1)] = {
            'value': cell.value if cell.ctype in (1, 2) else None,
            'type': cell.ctype,
            'font': font.name, 'points': font.height / 20, 'bold': font.weight >= 700,
            'borders': [b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style],
            'format': book.format_map[xf.format_key].format_str,
        }
widths = {str(c + 1): sh.colinfo_map[c].width / 256 for c in sh.colinfo_map}
print(json.dumps({'sheet': sh.name, 'cells': cells, 'widths': widths}))
)";

} // namespace

// Each data row writes one cell into a new workbook and checks everything about it at once: value,
// font, borders, number format, and the column widths of the sheet.
class TstReportWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cells_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("value"); // "text:..." or "number:..."
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("format");

        // An empty format column means that no number format was asked for. The row and column
        // numbers count from 1, as in the writer.
        QTest::newRow("title in bold")
            << 2 << 3 << "text:SITUATIE CONSUMATORI LA DATA DE 31.01.2024" << true << false << "";
        QTest::newRow("regular text") << 5 << 4 << "text:ROL 12" << false << false << "";
        QTest::newRow("framed bold header") << 8 << 5 << "text:Rest de plata" << true << true << "";
        // Frame, weight and number format vary independently across the rows, so a style that
        // loses one attribute when another is set shows up.
        QTest::newRow("framed amount") << 9 << 5 << "number:1234.5" << false << true << "0.00";
        QTest::newRow("negative amount") << 9 << 6 << "number:-2.3" << false << true << "0.00";
        QTest::newRow("bold total") << 10 << 8 << "number:99.99" << true << false << "0.00";
        QTest::newRow("plain number") << 5 << 1 << "number:3" << false << false << "";
    }
    void cells()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, value);
        QFETCH(bool, bold);
        QFETCH(bool, framed);
        QFETCH(QString, format);

        QTemporaryDir dir;
        XlsReportWriter writer(QStringLiteral("Situatie"));
        writer.setColumnWidths({4, 2, 26, 11, 17, 9, 14, 10});
        // A neighbour in another format, so that styles are not simply shared by all cells.
        writer.writeText(1, 1, QStringLiteral("vecin"), {true, true, "0.000"});
        // The format is built field by field from the data row. The value's prefix then picks the
        // writer call: mid(5) drops "text:" and mid(7) drops "number:".
        ReportCellFormat f;
        f.bold = bold;
        f.framed = framed;
        f.numberFormat = format;
        if (value.startsWith("text:"))
            writer.writeText(row, col, value.mid(5), f);
        else
            writer.writeNumber(row, col, value.mid(7).toDouble(), f);
        const QString out = dir.filePath("Rap1.xls");
        writer.save(out);

        const QJsonObject all = QJsonDocument::fromJson(runPython(kInspect, {out}).toUtf8()).object();
        QCOMPARE(all.value("sheet").toString(), QStringLiteral("Situatie"));
        // The inspection script keys its cells as "row,col" from 1, so the cell in row 9, column 5
        // is found under "9,5".
        const QJsonObject cell =
            all.value("cells").toObject().value(QString("%1,%2").arg(row).arg(col)).toObject();
        // A missing key would read as an empty string, 0 and false further down, and some of those
        // could pass as real results. This stops with a clear message instead.
        QVERIFY2(!cell.isEmpty(), "the cell is missing");
        if (value.startsWith("text:"))
            QCOMPARE(cell.value("value").toString(), value.mid(5));
        else
            QCOMPARE(cell.value("value").toDouble(), value.mid(7).toDouble());
        QCOMPARE(cell.value("font").toString(), QStringLiteral("Arial"));
        // The file stores font height in twentieths of a point, so 10 points is a stored height of
        // 200, divided by 20 in the script.
        QCOMPARE(cell.value("points").toDouble(), 10.0);
        QCOMPARE(cell.value("bold").toBool(), bold);
        // A framed cell needs a thin line on all four sides, and an unframed one must have none,
        // although its neighbour at row 1, column 1 is framed.
        const int side = framed ? 1 : 0;
        QCOMPARE(cell.value("borders").toArray(), (QJsonArray{side, side, side, side}));
        // General is the name the file format gives to a cell without a number format of its own.
        QCOMPARE(cell.value("format").toString(), format.isEmpty() ? QStringLiteral("General") : format);

        const QJsonObject widths = all.value("widths").toObject();
        // Must stay equal to the list given to setColumnWidths. Widths are stored in 1/256 of a
        // character, and the writer may add a little to them, so a difference below 0.2 is
        // accepted.
        const QList<double> expected = {4, 2, 26, 11, 17, 9, 14, 10};
        for (int c = 0; c < expected.size(); ++c)
            QVERIFY2(qAbs(widths.value(QString::number(c + 1)).toDouble() - expected.at(c)) < 0.2,
                     qPrintable(QString("column %1: %2")
                                    .arg(c + 1)
                                    .arg(widths.value(QString::number(c + 1)).toDouble())));
    }

    void saveFailure()
    {
        XlsReportWriter writer;
        writer.writeText(1, 1, "x");
        // The folder does not exist, so the file cannot be created. The failure must reach the
        // caller as an XlsError and not pass silently.
        QVERIFY_THROWS_EXCEPTION(xls::XlsError, writer.save("/nu/exista/dosarul/Rap1.xls"));
    }
};

QTEST_GUILESS_MAIN(TstReportWriter)
#include "tst_reportwriter.moc"
