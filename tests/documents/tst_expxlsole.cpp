// The tag-and-rows filler of reports: bracketed tags, the data row filled from a query, the
// working copy in the temp folder.  Results are read back with ssconvert and xlrd.

#include "FolderFixture.h"
#include "tst_exportxls_support.h"

#include "common/RecordingUi.h"
#include "documents/ExpXlsOle.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vodra;
using namespace vodra::test;

namespace {

// UNION ALL takes its column names from the first SELECT, so the aliases there serve all three
// records. Their capitals differ from the markers on purpose: total must fill #TOTAL and NUMEP
// must fill #NumeP. The 0.0 of the second record drives the empty-cell check in writeRows. A LIMIT
// appended to this text applies to the whole union, not to its last SELECT.
const QString kActs = QStringLiteral("SELECT 5 AS UNR, '2024-01-15' AS UDATA, 'Ana' AS NUMEP, 100.5 AS total "
                                     "UNION ALL SELECT 6, '2024-01-16', 'Bob', 0.0 "
                                     "UNION ALL SELECT 7, '2024-01-17', 'Cor', 20");

// A centralizer: title tags, the column titles in row 5, the data row 6 and a total whose
// range starts on the titles and ends on the data row.
QList<TemplateCell> centralizer()
{
    // SUM skips texts, so starting the range on the title in E5 adds nothing to the total. It also
    // leaves the range an end to grow from when rows are inserted: three records fill rows 6 to 8
    // and the total moves to row 9. #DBF has no column of that name in the query, and the expected
    // blocks show column F blank in each case.
    return {
        {1, 1, "[Unitate]"},   {2, 1, "eliberate in perioada [perioada]"},
        {5, 1, "Nr"},          {5, 2, "Numar"},
        {5, 3, "Data"},        {5, 4, "Abonat"},
        {5, 5, "Suma"},        {6, 1, "%NRCRT"},
        {6, 2, "#UNR"},        {6, 3, "#UDATA"},
        {6, 4, "#NumeP"},      {6, 5, "#TOTAL"},
        {6, 6, "#DBF"},        {7, 4, "TOTAL"},
        {7, 5, "=SUM(E5:E6)"},
    };
}

} // namespace

// Templates and working copies share the temp folder that path() points to, so a template must not
// be named like an XLSTmp result. The fixture base supplies m_program and m_ui.
class TstExpXlsOle : public QObject, protected FolderFixture
{
    Q_OBJECT

    QString path(const QString& name) const { return m_program->ctx().tempFolder + "/" + name; }

private Q_SLOTS:
    // Qt Test calls this before every data row, not once per function. The rows rely on it, since
    // one of them leaves a folder named XLSTmp1.xls and missingTemplate expects that name to be
    // absent.
    void init() { openProgram(); }
    void cleanup() { closeFolder(); }

    void writeRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("automation");
        QTest::addColumn<QString>("expected"); // rows 6.. columns A..F

        // Dates come back as serial day numbers because the template cells have no date format:
        // 2024-01-15 is 45306. The second record has an amount of zero, hence the two adjoining
        // bars, and the total is 100.5 + 0 + 20 = 120.5.
        const QString three = "1|5|45306|Ana|100.5|\n"
                              "2|6|45307|Bob||\n"
                              "3|7|45308|Cor|20|\n"
                              "|||TOTAL|120.5|";
        QTest::newRow("three records") << kActs << false << three;
        QTest::newRow("automation asked: the same workbook") << kActs << true << three;
        // The template's own data row holds the first record, so n records need n - 1 inserted
        // rows. With one record the total stays in row 7.
        QTest::newRow("one record inserts no row") << kActs + " LIMIT 1" << false
                                                   << "1|5|45306|Ana|100.5|\n"
                                                      "|||TOTAL|100.5|";
        // The sum range then covers only the texts Suma and #TOTAL, which gives 0.
        QTest::newRow("no record: markers stay, nothing written") << kActs + " LIMIT 0" << false
                                                                  << "%NRCRT|#UNR|#UDATA|#NumeP|#TOTAL|\n"
                                                                     "|||TOTAL|0|";
    }
    void writeRows()
    {
        QFETCH(QString, sql);
        QFETCH(bool, automation);
        QFETCH(QString, expected);
        store::Database db;
        store::Query q = db.query(sql);
        // Starts from position 1 when there are several records. WriteRows must still write them
        // all, the first included, and put the cursor back where the caller had it.
        q.setPosition(q.recordCount() > 1 ? 1 : 0);
        const int position = q.position();

        TExpXLSOLE filler(m_program->ctx());
        QVERIFY(filler.OpenWorkbook(writeTemplate(path("CenIns1.xls"), centralizer()), automation));
        // Holds for both values of the automation argument: asking for it changes nothing in how
        // the workbook is filled.
        QVERIFY(!filler.UsesAutomation());
        filler.WriteRows(q);
        QCOMPARE(q.position(), position);
        const QString out = filler.CloseWorkbook(false);
        QCOMPARE(out, path("XLSTmp1.xls"));

        const auto rows = ssconvertRows(out);
        // Three records give an expected text with 3 line breaks, so lines is 4 and rows 6 to 9
        // are compared. The row count must then be exactly 9, which catches a leftover or surplus
        // row below the total.
        const int lines = int(expected.count('\n')) + 1;
        QCOMPARE(rowsText(rows, 6, 6 + lines - 1, 6), expected);
        QCOMPARE(rows.size(), 6 + lines - 1);
        QCOMPARE(csvCell(rows, 5, 4), QStringLiteral("Abonat"));
        // A zero amount is an empty cell, not a 0.
        if (lines > 2)
            QCOMPARE(describe(xlrdCell(xlrdCells(out), 7, 5)), QStringLiteral("empty:"));
    }

    void replaceTag_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("tag in other capitals")
            << "[Unitate]"
            << "[UNITATE]" << QVariant("Primaria Deal") << "text:Primaria Deal";
        QTest::newRow("text before the tag stays") << "eliberate in perioada [perioada]"
                                                   << "[PERIOADA]" << QVariant("01.01.2024 - 31.01.2024")
                                                   << "text:eliberate in perioada 01.01.2024 - 31.01.2024";
        // When the tag is the entire cell, the cell takes the type of the value, so formulas that
        // refer to it can still calculate. Inside a longer text the same 1234.5 becomes part of
        // the text.
        QTest::newRow("only the tag: the number stays a number")
            << "[SOLD0]"
            << "[SOLD0]" << QVariant(1234.5) << "number:1234.5";
        QTest::newRow("only the tag, blanks around") << " [SOLD0] "
                                                     << "[SOLD0]" << QVariant(-2.25) << "number:-2.25";
        // The type comes from the QVariant and not from how the value reads: the string 9 must not
        // turn into a number.
        QTest::newRow("only the tag: a text stays a text") << "[TVA]"
                                                           << "[TVA]" << QVariant("9") << "text:9";
        QTest::newRow("a number inside a text") << "Sold: [SOLD0] lei"
                                                << "[SOLD0]" << QVariant(1234.5) << "text:Sold: 1234.5 lei";
        QTest::newRow("a whole number inside a text") << "Total [N]"
                                                      << "[N]" << QVariant(3.0) << "text:Total 3";
        QTest::newRow("every occurrence") << "[X] si [x]"
                                          << "[X]" << QVariant("a") << "text:a si a";
        // The search has to go on after the inserted value. Starting again from the beginning
        // would find two new tags for each one replaced and would not end.
        QTest::newRow("a value holding its tag is written once")
            << "<[X]>"
            << "[X]" << QVariant("[X][X]") << "text:<[X][X]>";
        QTest::newRow("another tag is left alone") << "[Y]"
                                                   << "[X]" << QVariant("a") << "text:[Y]";
    }
    void replaceTag()
    {
        QFETCH(QString, cell);
        QFETCH(QString, tag);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        TExpXLSOLE filler(m_program->ctx());
        // The 12 in B2 is stored as a number by writeTemplate. It shows that cells without a tag
        // keep both value and type.
        QVERIFY(filler.OpenWorkbook(writeTemplate(path("t.xls"), {{1, 1, cell}, {2, 2, "12"}}), false));
        filler.ReplaceTag(tag, value);
        const auto cells = xlrdCells(filler.CloseWorkbook(false));
        QCOMPARE(describe(xlrdCell(cells, 1, 1)), expected);
        QCOMPARE(describe(xlrdCell(cells, 2, 2)), QStringLiteral("number:12"));
    }

    void repeatRow()
    {
        TExpXLSOLE filler(m_program->ctx());
        QVERIFY(filler.OpenWorkbook(
            writeTemplate(path("t.xls"), {{1, 1, "sus"}, {2, 1, "3"}, {2, 2, "=A2*2"}, {3, 1, "jos"}}),
            false));
        // The second argument counts the extra copies: row 2 plus two copies fills rows 2 to 4 and
        // pushes the text of row 3 down to row 5. The call with 0 must leave the sheet as it is.
        filler.RepeatRow(2, 2);
        filler.RepeatRow(2, 0);
        const auto rows = ssconvertRows(filler.CloseWorkbook(false));
        QCOMPARE(rowsText(rows, 1, 5, 2), QStringLiteral("sus|\n3|6\n3|6\n3|6\njos|"));
    }

    // The result goes to the first free "XLSTmp" name; the template itself is never changed.
    void workingCopy_data()
    {
        QTest::addColumn<bool>("firstTaken");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first name, shown") << false << true << "XLSTmp1.xls";
        QTest::newRow("first name, not shown") << false << false << "XLSTmp1.xls";
        // The name is blocked by a folder with a subfolder inside, which an ordinary file delete
        // cannot remove, so the next number has to be taken.
        QTest::newRow("a name that cannot be deleted is skipped") << true << true << "XLSTmp2.xls";
    }
    void workingCopy()
    {
        QFETCH(bool, firstTaken);
        QFETCH(bool, show);
        QFETCH(QString, expected);
        if (firstTaken)
            QDir().mkpath(path("XLSTmp1.xls/inside"));
        const QString tpl = writeTemplate(path("CenIns1.xls"), centralizer());
        QFile before(tpl);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();

        TExpXLSOLE filler(m_program->ctx());
        QVERIFY(filler.OpenWorkbook(tpl, true));
        // The name is settled when the workbook is opened, and CloseWorkbook must return the same
        // one.
        QCOMPARE(filler.WorkingCopy(), path(expected));
        filler.ReplaceTag("[UNITATE]", "Primaria Deal");
        QCOMPARE(filler.CloseWorkbook(show), path(expected));
        QVERIFY(!filler.IsOpen());
        QCOMPARE(describe(xlrdCell(xlrdCells(path(expected)), 1, 1)), QStringLiteral("text:Primaria Deal"));
        const QList<UiCall> opened = m_ui.callsOf(UiCall::OpenResult);
        QCOMPARE(opened.size(), show ? 1 : 0);
        if (show)
            QCOMPARE(opened.first().path, path(expected));
        // Compares the template byte for byte with what was read before filling, so even a re-save
        // with equal content would show if it changed a byte.
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), original);
    }

    // After a failed open the filling calls must do nothing rather than throw, because callers may
    // go on with them. Closing then returns an empty path, opens nothing even with show set, and
    // leaves no working copy behind.
    void missingTemplate()
    {
        TExpXLSOLE filler(m_program->ctx());
        QVERIFY(!filler.OpenWorkbook(path("CenIns1.xls"), true));
        QVERIFY(!filler.IsOpen());
        QVERIFY(filler.ErrorText().contains("CenIns1.xls"));
        store::Database db;
        store::Query q = db.query(kActs);
        filler.ReplaceTag("[UNITATE]", "x");
        filler.RepeatRow(1, 3);
        filler.WriteRows(q);
        QCOMPARE(filler.CloseWorkbook(true), QString());
        QVERIFY(m_ui.calls().isEmpty());
        QVERIFY(!QFile::exists(path("XLSTmp1.xls")));
    }
};

QTEST_GUILESS_MAIN(TstExpXlsOle)
#include "tst_expxlsole.moc"
