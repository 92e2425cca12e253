// The template compiler: a source using every statement of the text format, checked with
// xlrd (cells, fonts, borders, formats, widths, heights, merges, names, breaks, panes) and
// ssconvert (formula results); and the mistakes it must report with their line.

#include "tst_exportxls_support.h"

#include "documents/xls/Workbook.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace vodra;
using namespace vodra::test;

namespace {

QString compilerPath()
{
    return QFileInfo(QStringLiteral(VODRACTL)).absolutePath() + QStringLiteral("/vodra_tplc");
}

struct Run
{
    int exitCode = -1;
    QString errors;
};

Run compile(const QString& sourcePath, const QString& outPath)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start(compilerPath(), {sourcePath, outPath});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

QString writeSource(const QTemporaryDir& dir, const QString& text)
{
    const QString path = dir.filePath("sursa.xlst");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return path;
}

// Written line by line: a raw string with lines starting with "#" would upset moc.
const char* kFullSource =
    "# every statement once\n"
    "sheet \"Foaie 1\"\n"
    "\n"
    "style title font=\"Times New Roman\" size=14 bold italic align=center\n"
    "style head  bold border=thin align=center valign=center wrap\n"
    "style money border=thin format=\"0.00\" align=right\n"
    "style total like=money bold border-top=double\n"
    "columns A=6 B:C=20 D=12.5\n"
    "rows 1=30 3:4=25\n"
    "\n"
    "A1 title \"Titlu \\\"citat\\\"\\nrandul doi\"\n"
    "merge A1:D1\n"
    "a3 head \"Nr\"\n"
    "B3 head \"Nume\"\n"
    "A4 1\n"
    "B4 \"#NUMEP\"\n"
    "C4 money 2.5\n"
    "C5 money -3.25\n"
    "D4 =C4*2\n"
    "D5 =IF(C5<0,\"minus\",\"plus\")\n"
    "C6 total =SUM(C4:C5)+C4-C5*2/2\n"
    "B6 ='A doua'!B1*2\n"
    "A7:D7 head\n"
    "pagebreak 20 40\n"
    "page A4 landscape margins=2,1.5cm,10mm,0.5in fit=1x0 center=horizontal footer=\"&CPagina &P\"\n"
    "printarea A1:D40\n"
    "printtitles 3:4\n"
    "freeze A4\n"
    "gridlines off\n"
    "\n"
    "sheet \"A doua\"\n"
    "A1 \"x\"\n"
    "B1 21\n";

const char* kInspect = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
def style(r, c):
    xf = book.xf_list[sh.cell_xf_index(r, c)]
    f = book.font_list[xf.font_index]
    b = xf.border
    return {'font': f.name, 'points': f.height / 20, 'bold': f.weight >= 700, 'italic': bool(f.italic),
            'borders': [b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style],
            'format': book.format_map[xf.format_key].format_str,
            'align': xf.alignment.hor_align, 'valign': xf.alignment.vert_align,
            'wrap': xf.alignment.text_wrapped}
names = {}
for n in book.name_obj_list:
    names[n.name] = None
    if n.name == 'Print_Area':
        try:
            names[n.name] = list(n.area2d(clipped=False)[1:])
        except Exception as e:
            names[n.name] = str(e)
print(json.dumps({
    'sheets': book.sheet_names(),
    'A1': sh.cell_value(0, 0), 'B4': sh.cell_value(3, 1), 'A4': sh.cell_value(3, 0),
    'A1style': style(0, 0), 'A3style': style(2, 0), 'C4style': style(3, 2), 'C6style': style(5, 2),
    'D7style': style(6, 3),
    'widths': [sh.colinfo_map[c].width / 256 for c in range(4)],
    'heights': [sh.rowinfo_map[r].height / 20 for r in (0, 2, 3)],
    'merged': [list(m) for m in sh.merged_cells],
    'breaks': [b[0] for b in sh.horizontal_page_breaks],
    'frozen': bool(sh.panes_are_frozen), 'split': sh.horz_split_pos,
    'grid': bool(sh.show_grid_lines),
    'names': sorted(names.keys()),
    'printArea': names.get('Print_Area'),
}))
)";

} // namespace

class TstTplc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(compilerPath()).isExecutable(), qPrintable(compilerPath())); }

    void everyStatement()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out.xls");
        const Run run = compile(writeSource(dir, kFullSource), out);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

        const QJsonObject j = QJsonDocument::fromJson(runPython(kInspect, {out}).toUtf8()).object();
        QCOMPARE(j.value("sheets").toArray(), (QJsonArray{"Foaie 1", "A doua"}));
        QCOMPARE(j.value("A1").toString(), QStringLiteral("Titlu \"citat\"\nrandul doi"));
        QCOMPARE(j.value("B4").toString(), QStringLiteral("#NUMEP"));
        QCOMPARE(j.value("A4").toDouble(), 1.0);

        const QJsonObject title = j.value("A1style").toObject();
        QCOMPARE(title.value("font").toString(), QStringLiteral("Times New Roman"));
        QCOMPARE(title.value("points").toDouble(), 14.0);
        QVERIFY(title.value("bold").toBool());
        QVERIFY(title.value("italic").toBool());
        QCOMPARE(title.value("align").toInt(), 2); // centred

        const QJsonObject head = j.value("A3style").toObject();
        QCOMPARE(head.value("font").toString(), QStringLiteral("Arial"));
        QCOMPARE(head.value("points").toDouble(), 10.0);
        QVERIFY(head.value("bold").toBool());
        QCOMPARE(head.value("borders").toArray(), (QJsonArray{1, 1, 1, 1}));
        QCOMPARE(head.value("valign").toInt(), 1);
        QCOMPARE(head.value("wrap").toInt(), 1);
        QCOMPARE(j.value("D7style").toObject(), head); // a style on a block of empty cells

        const QJsonObject money = j.value("C4style").toObject();
        QCOMPARE(money.value("format").toString(), QStringLiteral("0.00"));
        QCOMPARE(money.value("align").toInt(), 3);
        QVERIFY(!money.value("bold").toBool());
        const QJsonObject total = j.value("C6style").toObject();
        QCOMPARE(total.value("format").toString(), QStringLiteral("0.00")); // inherited with like=
        QVERIFY(total.value("bold").toBool());
        QCOMPARE(total.value("borders").toArray(), (QJsonArray{1, 1, 6, 1}));

        const QJsonArray widths = j.value("widths").toArray();
        const QList<double> expectedWidths = {6, 20, 20, 12.5};
        for (int c = 0; c < 4; ++c)
            QVERIFY2(qAbs(widths.at(c).toDouble() - expectedWidths.at(c)) < 0.2,
                     qPrintable(QString::number(c)));
        QCOMPARE(j.value("heights").toArray(), (QJsonArray{30, 25, 25}));
        QCOMPARE(j.value("merged").toArray(), (QJsonArray{QJsonArray{0, 1, 0, 4}}));
        QCOMPARE(j.value("breaks").toArray(), (QJsonArray{19, 39}));
        QVERIFY(j.value("frozen").toBool());
        QCOMPARE(j.value("split").toInt(), 3);
        QVERIFY(!j.value("grid").toBool());
        QVERIFY(j.value("names").toArray().contains("Print_Area"));
        QVERIFY(j.value("names").toArray().contains("Print_Titles"));
        QCOMPARE(j.value("printArea").toArray(), (QJsonArray{0, 40, 0, 4}));

        // Formulas, computed by another program.
        const auto rows = ssconvertRows(out);
        QCOMPARE(csvCell(rows, 4, 4), QStringLiteral("5"));
        QCOMPARE(csvCell(rows, 5, 4), QStringLiteral("minus"));
        QCOMPARE(csvCell(rows, 6, 2), QStringLiteral("42"));   // a sheet written further on
        QCOMPARE(csvCell(rows, 6, 3), QStringLiteral("5.00")); // 2.5 - 3.25 + 2.5 + 3.25, as "0.00"

        // Page setup as stored.
        const xls::Workbook book = xls::Workbook::load(out);
        const xls::PageSetup p = book.sheet(0).pageSetup();
        QCOMPARE(p.paperSize, 9);
        QVERIFY(p.landscape);
        QVERIFY(p.fitToPages);
        QCOMPARE(p.fitWidth, 1);
        QCOMPARE(p.fitHeight, 0);
        QVERIFY(p.centerHorizontally);
        QVERIFY(!p.centerVertically);
        QCOMPARE(p.footer, QStringLiteral("&CPagina &P"));
        QVERIFY(qAbs(p.leftMargin - 2 / 2.54) < 1e-6);
        QVERIFY(qAbs(p.rightMargin - 1.5 / 2.54) < 1e-6);
        QVERIFY(qAbs(p.topMargin - 1 / 2.54) < 1e-6);
        QVERIFY(qAbs(p.bottomMargin - 0.5) < 1e-6);
        const auto titles = book.sheet(0).printTitleRows();
        QVERIFY(titles.has_value());
        QCOMPARE(titles->first, 3);
        QCOMPARE(titles->second, 4);
    }

    void mistakes_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("fragment");

        QTest::newRow("unknown statement") << "sheet S\n\nfoo bar" << 3 << "unknown statement";
        QTest::newRow("cell before any sheet") << "# x\nA1 \"x\"" << 2 << "no sheet";
        QTest::newRow("no sheet at all") << "# only a comment\n" << 0 << "has no sheet";
        QTest::newRow("undefined style") << "sheet S\nA1 nope \"x\"" << 2 << "not defined";
        QTest::newRow("like= of a later style")
            << "sheet S\nstyle a like=b\nstyle b bold" << 2 << "not defined";
        QTest::newRow("text without closing quote") << "sheet S\nA1 \"abc" << 2 << "closing quote";
        QTest::newRow("formula that does not parse") << "sheet S\nA1 =SUM(" << 2 << "";
        QTest::newRow("value into a block") << "sheet S\nA1:B2 \"x\"" << 2 << "one cell";
        QTest::newRow("something after the value") << "sheet S\nA1 \"x\" \"y\"" << 2 << "nothing may follow";
        QTest::newRow("cell without style or value") << "sheet S\nB2" << 2 << "neither";
        QTest::newRow("width out of range") << "sheet S\ncolumns A=300" << 2 << "0 to 255";
        QTest::newRow("unknown border") << "sheet S\nstyle s border=fat" << 2 << "unknown border";
        QTest::newRow("unknown style attribute")
            << "sheet S\nstyle s boldly" << 2 << "unknown style attribute";
        QTest::newRow("style named like a cell") << "sheet S\nstyle A1 bold" << 2 << "reads as a cell";
        QTest::newRow("overlapping merges") << "sheet S\nmerge A1:B2\nmerge B2:C3" << 3 << "";
        QTest::newRow("two margins") << "sheet S\npage margins=1,2" << 2 << "four lengths";
        QTest::newRow("unknown paper") << "sheet S\npage paper=B5" << 2 << "unknown paper";
        QTest::newRow("same sheet name twice") << "sheet S\nsheet s" << 2 << "";
        QTest::newRow("page break on row 1") << "sheet S\npagebreak 1" << 2 << "from 2";
        QTest::newRow("column past IV") << "sheet S\nIW1 \"x\"" << 2 << "unknown statement";
    }
    void mistakes()
    {
        QFETCH(QString, source);
        QFETCH(int, line);
        QFETCH(QString, fragment);
        QTemporaryDir dir;
        const QString src = writeSource(dir, source);
        const QString out = dir.filePath("out.xls");
        const Run run = compile(src, out);
        QCOMPARE(run.exitCode, 1);
        const QString where = line > 0 ? QString("%1:%2: ").arg(src).arg(line) : src + ": ";
        QVERIFY2(run.errors.startsWith(where), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(fragment), qPrintable(run.errors));
        QVERIFY(!QFile::exists(out));
    }

    void usage()
    {
        QProcess p;
        p.start(compilerPath(), {"numai-unul.xlst"});
        p.waitForFinished(60000);
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("usage"));
    }
};

QTEST_GUILESS_MAIN(TstTplc)
#include "tst_tplc.moc"
