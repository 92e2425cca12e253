// The built-in spreadsheet templates the program carries: each opens in an independent
// reader (gnumeric's ssconvert) with its markers where the reports look for them, and the
// reports' fills give rows and totals that add up.  The invoice template is also put
// through the single invoice and the invoice list the way the billing code uses it.

#include "tst_exportxls_support.h"

#include "documents/ExpXlsOle.h"
#include "documents/ExportXlsModel.h"
#include "documents/Templates.h"
#include "documents/xls/Workbook.h"
#include "store/Database.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace vodra;
using namespace vodra::test;

namespace {

// One sheet as ssconvert shows it: rows of cell texts.
struct CsvSheet
{
    // The sheet's name, taken from the name of the file ssconvert wrote for it.
    QString name;
    QList<QStringList> rows;

    // Rows and columns count from 1, as in the spreadsheet. A place outside the exported text
    // gives an empty string, so a check such as "A10=" holds both for an empty cell and for a row
    // that is not there.
    QString cell(int row, int col) const
    {
        if (row < 1 || row > rows.size())
            return QString();
        const QStringList& r = rows.at(row - 1);
        return col >= 1 && col <= r.size() ? r.at(col - 1) : QString();
    }
    // "B12" -> the text of that cell.
    QString cell(const QString& ref) const
    {
        static const QRegularExpression re(QStringLiteral("^([A-Z]{1,2})([0-9]+)$"));
        const auto m = re.match(ref);
        // A mistyped reference gives a text of its own, not an empty one, so a check that expects
        // an empty cell cannot pass by mistake.
        if (!m.hasMatch())
            return QStringLiteral("<bad reference %1>").arg(ref);
        // Column letters are read as a number in base 26 with A as 1: B is 2, and AB is 1 * 26 + 2
        // = 28.
        int col = 0;
        for (QChar c : m.captured(1))
            col = col * 26 + (c.unicode() - 'A' + 1);
        return cell(m.captured(2).toInt(), col);
    }
};

// Every sheet of the workbook, in workbook order.
QList<CsvSheet> ssconvertSheets(const QString& xlsPath)
{
    QTemporaryDir dir;
    QProcess p;
    // Cells as the spreadsheet shows them: number formats applied, formulas recomputed.
    p.start(QStringLiteral("ssconvert"),
            {QStringLiteral("--recalc"), QStringLiteral("--export-type=Gnumeric_stf:stf_assistant"),
             QStringLiteral("-O"), QStringLiteral("separator=, format=preserve"), QStringLiteral("-S"),
             xlsPath, dir.filePath(QStringLiteral("%n-%s.csv"))});
    // A converter that is not installed, hangs for two minutes, crashes or reports an error gives
    // an empty list; the callers check for that before they look at the first sheet.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("ssconvert failed on %s: %s", qPrintable(xlsPath), p.readAllStandardError().constData());
        return {};
    }
    QList<CsvSheet> sheets;
    // One file per sheet is written, named by number and sheet name, such as "0-Facturi.csv".
    // Asking for the numbers in turn keeps workbook order, which a listing by name would lose from
    // the tenth sheet on; the first number without a file ends the list.
    for (int n = 0;; ++n) {
        const QStringList found = QDir(dir.path()).entryList({QString::number(n) + "-*.csv"}, QDir::Files);
        if (found.isEmpty())
            break;
        QFile f(dir.filePath(found.first()));
        if (!f.open(QIODevice::ReadOnly))
            break;
        CsvSheet s;
        // From "0-Facturi.csv" the number and its dash are cut at the front and ".csv" at the
        // back, which leaves "Facturi". The length of the number is measured, so two digits work
        // too.
        s.name = found.first().mid(QString::number(n).size() + 1).chopped(4);
        // Formatted negative numbers come with the typographic minus sign.
        s.rows = parseCsv(QString::fromUtf8(f.readAll()).replace(QChar(0x2212), QLatin1Char('-')));
        sheets << s;
    }
    return sheets;
}

// The cells of a sheet that show a spreadsheet error, as "B7:#REF!".
QStringList errorCells(const CsvSheet& s)
{
    // Matched against the whole text of a cell, so a longer text that merely mentions one of them
    // is not reported.
    static const QStringList errors = {"#REF!", "#VALUE!", "#NAME?", "#DIV/0!", "#N/A", "#NUM!", "#NULL!"};
    QStringList out;
    // The indexes count from 0 and the report from 1: an error at index 6 of the rows and 1 of the
    // columns is given as R7C2:#REF!.
    for (int r = 0; r < s.rows.size(); ++r)
        for (int c = 0; c < s.rows.at(r).size(); ++c)
            if (errors.contains(s.rows.at(r).at(c)))
                out << QStringLiteral("R%1C%2:%3").arg(r + 1).arg(c + 1).arg(s.rows.at(r).at(c));
    return out;
}

// Copies the compiled template out of the program's resources.
QString builtinCopy(const QString& type, const QString& name, const QString& folder)
{
    // Type and name make up the resource path, for example ":/templates/Incluse/RC.xls".
    QFile res(QStringLiteral(":/templates/%1/%2.xls").arg(type, name));
    // A template that is not compiled in gives an empty path, which the callers test before they
    // try to open it.
    if (!res.open(QIODevice::ReadOnly))
        return QString();
    const QString path = folder + "/" + name + ".xls";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // The file closes when the function returns, so everything is written out before the caller
    // opens the path.
    out.write(res.readAll());
    return path;
}

// Checks "A1=#TITLU" (the cell's whole text is the marker, letter case ignored, as the
// fillers match markers), "A3~[perioada]" (the text holds the tag, as tags are replaced
// inside longer texts) and "*=#DBF" (some cell of the sheet holds it).  Returns the
// checks that fail.
QStringList failedMarkerChecks(const CsvSheet& s, const QStringList& checks)
{
    QStringList failed;
    for (const QString& check : checks) {
        // The first "=" or "~" splits the check. What follows belongs to the marker, and the sign
        // itself says whether the whole text or just a part of it must match.
        const qsizetype at = check.indexOf(QRegularExpression(QStringLiteral("[=~]")));
        const QString where = check.left(at);
        const bool inside = check.at(at) == '~';
        const QString marker = check.mid(at + 1);
        // Blanks around the text are ignored when the whole cell has to be the marker. For a tag
        // inside a longer text they do not matter.
        auto holds = [&](const QString& text) {
            return inside ? text.contains(marker, Qt::CaseInsensitive)
                          : text.trimmed().compare(marker, Qt::CaseInsensitive) == 0;
        };
        bool ok = false;
        // For tags whose place does not matter, every cell of the sheet is tried and one match is
        // enough.
        if (where == QLatin1String("*")) {
            for (const QStringList& row : s.rows)
                for (const QString& text : row)
                    ok = ok || holds(text);
        } else {
            ok = holds(s.cell(where));
        }
        // The text actually found goes into the message, so a marker that has moved can be told
        // from one that is missing. A search over the whole sheet has no single cell to show.
        if (!ok)
            failed << check + " (found \"" + (where == "*" ? QString() : s.cell(where)) + "\")";
    }
    return failed;
}

// Checks "K9=132.75": the cell shows exactly that text.
QStringList failedCellChecks(const CsvSheet& s, const QStringList& checks)
{
    QStringList failed;
    for (const QString& check : checks) {
        // Just the first "=" splits, so the wanted text may hold another one. A check that ends in
        // "=", such as "J7=", wants the cell to show nothing.
        const qsizetype at = check.indexOf('=');
        const QString ref = check.left(at);
        const QString want = check.mid(at + 1);
        // Compared exactly, letter case and number format included: "33.75" passes where "33.8" or
        // "33,75" would not. Marker checks are looser.
        if (s.cell(ref) != want)
            failed << ref + ": want \"" + want + "\", got \"" + s.cell(ref) + "\"";
    }
    return failed;
}

// A report fill: the template, the table its query reads, the three records, the values
// the report gives its header markers or tags, and what the result must show.
struct FillCase
{
    // Together with the name this finds the template in the resources; the name also serves for
    // the table and the row in the test output.
    QString type;
    QString name;
    bool tags = false; // filled by the tag-and-rows filler instead of the template filler
    // Their order is also the order of the values in each record. Without fields no table is made
    // and just the tags are replaced.
    QList<store::FieldDef> fields;
    // One list of values per record. A null value, as in the DATAF of ListaFactPen, has to come
    // out as an empty cell.
    QList<QVariantList> records;
    // Goes into the ORDER BY as it stands and so decides which record becomes row 1; the expected
    // cells depend on it.
    QString orderBy;
    // The values keep their type for the tag filler, which gets numbers and a date among them. The
    // template filler takes text, so there they are turned into strings.
    QList<QPair<QString, QVariant>> markers;
    int dataRow = 0;          // where the template's data row stands
    QStringList expected;     // "CELL=text" after the fill with the three records
    QStringList totalColumns; // columns of the totals row, which sum to 0 without records
};

using F = store::FieldDef;

QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

// The table of all fills, built on the first call and kept, so the references the tests take into
// it stay valid. Three records fill the data row and the two below it, and the totals follow:
// BordApaF has its data row at 6, its totals at 9 and I9 = 10.50 + 20.00 + 3.25 = 33.75. A cell
// past the end is expected empty, which shows that no row was left over.
const QList<FillCase>& fillCases()
{
    static const QList<FillCase> cases = {
        {"Incluse",
         "BordApaF",
         false,
         {F::Char("SERIEF", 24), F::Decimal("NRF", 12, 0), F::Date("DATAF"), F::Decimal("NRLUNI", 6, 2),
          F::Char("NUMEP", 40), F::Char("CNP", 13), F::Char("CANAL", 2), F::Decimal("CONSUMA", 10, 2),
          F::Decimal("PIERDERE", 10, 2), F::Decimal("PRET", 10, 2)},
         {{"APA", 101, d(2024, 1, 15), 1, "Ana Pop", "2800101123456", "DA", 10.5, 0.5, 44.0},
          {"APA", 102, d(2024, 1, 16), 2, "Ion Pop", "1700202123456", "NU", 20, 0, 70.25},
          {"APA", 103, d(2024, 1, 17), 1, "Vasile Ilie", "RO123456", "DA", 3.25, 1.25, 18.5}},
         "NRF",
         {{"#perioada", "perioada 01.01.2024 - 31.01.2024"}, {"#LOC", "Localitatea : Deal"}},
         6,
         {"A2=perioada 01.01.2024 - 31.01.2024",
          "A3=Localitatea : Deal",
          "A6=1",
          "A7=2",
          "A8=3",
          "B6=APA",
          "C7=102",
          "D6=15.01.2024",
          "E7=2",
          "F8=Vasile Ilie",
          "G6=2800101123456",
          "H7=NU",
          "I6=10.50",
          "J7=",
          "K8=18.50",
          "A9=TOTAL",
          "I9=33.75",
          "J9=1.75",
          "K9=132.75",
          "A10="},
         {"I", "J", "K"}},
        {"Incluse",
         "BordAnalitic",
         false,
         {F::Char("NUMEP", 40), F::Char("CNP", 13), F::Decimal("SOLDI", 10, 2), F::Decimal("FACT1", 10, 2),
          F::Decimal("CHIT1", 10, 2)},
         {{"Ana Pop", "2800101123456", 10, 50.5, 40},
          {"Ion Pop", "1700202123456", -5, 30, 0},
          {"Vasile Ilie", "RO123456", 0, 12.25, 12.25}},
         "NUMEP",
         {{"#perioada", "perioada 01.01.2024 - 31.03.2024"}},
         5,
         {"A2=perioada 01.01.2024 - 31.03.2024", "A5=1", "A7=3", "B6=Ion Pop", "C7=RO123456", "D6=-5.00",
          "F6=", "G5=20.50", "G6=25.00", "G7=0.00", "A8=TOTAL", "D8=5.00", "E8=92.75", "F8=52.25", "G8=45.50",
          "A9="},
         {"D", "E", "F", "G"}},
        {"Incluse",
         "JurnalV",
         false,
         {F::Char("SERIEF", 24), F::Decimal("NRF", 12, 0), F::Date("DATAF"), F::Char("NUMEP", 40),
          F::Char("CNP", 13), F::Decimal("TOTAL", 10, 2), F::Decimal("BAZA", 10, 2),
          F::Decimal("TVA", 10, 2)},
         {{"APA", 1, d(2024, 2, 1), "Ana Pop", "2800101123456", 109, 100, 9},
          {"APA", 2, d(2024, 2, 2), "Ion Pop", "1700202123456", 54.5, 50, 4.5},
          {"APA", 3, d(2024, 2, 3), "Vasile Ilie", "RO123456", 21.8, 20, 1.8}},
         "SERIEF, NRF",
         {{"#PERIOADA", "in perioada 01.02.2024 - 29.02.2024"}, {"[TVA]", "9"}},
         6,
         {"A2=in perioada 01.02.2024 - 29.02.2024", "H3=9", "A6=1", "A8=3", "C8=3", "D7=02.02.2024",
          "E6=Ana Pop", "F8=RO123456", "G6=109.00", "H7=50.00", "I8=1.80", "A9=TOTAL", "G9=185.30",
          "H9=170.00", "I9=15.30", "A10="},
         {"G", "H", "I"}},
        {"Incluse",
         "ListaChit",
         false,
         {F::Date("DATAC"), F::Char("SERIEC", 24), F::Decimal("NRC", 12, 0), F::Char("NUMEP", 60),
          F::Char("TIPPF", 1), F::Char("ADRESA", 120), F::Decimal("SUMA", 10, 2),
          F::Decimal("RESTANTA", 10, 2), F::Decimal("PENAL", 10, 2), F::Decimal("ALTEINC", 10, 2)},
         {{d(2024, 3, 1), "CH", 10, "Ana Pop", "F", "Deal, Str. Mare 1", 50, 20, 1.5, 0},
          {d(2024, 3, 2), "CH", 11, "Ion Pop", "F", "Deal, Str. Mare 2", 30, 0, 0, 0},
          {d(2024, 3, 3), "DP", 5, "Taxa racord", "F", "", 0, 0, 0, 12}},
         "DATAC, SERIEC, NRC",
         {{"[TITLU]", "Lista chitantelor incasate"},
          {"#PERIOADA", "01.03.2024 - 31.03.2024"},
          {"[CHITANTA]", "Chitanta"},
          {"[PAPA]", "2.50"},
          {"[PCANAL]", "1.20"}},
         7,
         {"A1=Lista chitantelor incasate",
          "A2=01.03.2024 - 31.03.2024",
          "C5=Chitanta",
          "F3=2.50",
          "J3=1.20",
          "A7=1",
          "A9=3",
          "B8=02.03.2024",
          "C9=DP",
          "D7=10",
          "E8=Ion Pop",
          "F7=Deal, Str. Mare 1",
          "G7=50.00",
          "H7=20.00",
          "I7=1.50",
          "J9=12.00",
          "K7=71.50",
          "K8=30.00",
          "K9=12.00",
          "A10=TOTAL",
          "G10=80.00",
          "H10=20.00",
          "I10=1.50",
          "J10=12.00",
          "K10=113.50",
          "A11="},
         {"G", "H", "I", "J", "K"}},
        {"Incluse",
         "ListaFactPen",
         false,
         {F::Date("DATAF"), F::Char("SERIEF", 24), F::Decimal("NRF", 12, 0), F::Char("NUMEP", 40),
          F::Char("ADRESA", 120), F::Decimal("TOTAL", 10, 2), F::Decimal("PENAL", 10, 2)},
         {{d(2024, 1, 10), "APA", 7, "Ana Pop", "Str. Mare 1", 40.25, 1.1},
          {d(2024, 2, 10), "APA", 19, "Ana Pop", "Str. Mare 1", 35, 0.35},
          {QVariant(), "L.R.", 0, "Ion Pop", "Str. Mare 2", 12, 0.6}},
         "NUMEP, ADRESA, DATAF",
         {{"[DATA]", "la data de 31.03.2024"}},
         5,
         {"A2=la data de 31.03.2024", "A5=1", "A7=3", "B5=10.01.2024", "B7=", "C7=L.R.", "D6=19",
          "D7=", "E7=Ion Pop", "F5=Str. Mare 1", "G6=35.00", "H7=0.60", "I5=41.35", "I7=12.60", "A8=TOTAL",
          "G8=87.25", "H8=2.05", "I8=89.30", "A9="},
         {"G", "H", "I"}},
        {"Incluse",
         "Sit2",
         false,
         {F::Char("NUMEP", 40), F::Char("CNP", 13), F::Char("ROL", 9), F::Char("LOC", 32),
          F::Char("ADRESA", 120), F::Char("TIPAP", 12), F::Char("CANAL", 2), F::Date("DATAP"),
          F::Char("SERIEC", 40), F::Decimal("IDX", 10, 0), F::Decimal("DATORIE", 10, 2),
          F::Decimal("PENAL", 10, 2)},
         {{"Ana Pop", "2800101123456", "12", "Deal", "Str. Mare 1", "PAUSAL", "DA", d(2023, 1, 31), "", 0,
           100.5, 3.25},
          {"Ion Pop", "1700202123456", "13", "Deal", "Str. Mare 2", "INDIVIDUAL", "NU", d(2023, 2, 28),
           "A123", 345, -20, 0},
          {"Vasile Ilie", "RO123456", "7", "Vale", "Str. Mica 5", "COMUN", "DA", d(2023, 3, 31), "C9", 1200,
           40, 1.75}},
         "LOC, NUMEP",
         {{"[LADATA]", "SITUATIA CONSUMATORILOR LA DATA DE 31.03.2024"}, {"[LOCALIT]", "*"}},
         5,
         {"A1=SITUATIA CONSUMATORILOR LA DATA DE 31.03.2024",
          "A2=*",
          "A5=1",
          "A7=3",
          "B6=Ion Pop",
          "C5=2800101123456",
          "D7=7",
          "E7=Vale",
          "F6=Str. Mare 2",
          "G6=INDIVIDUAL",
          "H5=DA",
          "I6=28.02.2023",
          "J7=C9",
          "K5=",
          "K7=1200",
          "L6=-20.00",
          "M6=",
          "A8=TOTAL",
          "L8=120.50",
          "M8=5.00",
          "A9="},
         {"L", "M"}},
        {"MODEL",
         "Solduri",
         false,
         {F::Char("LOC", 32), F::Char("NUMEP", 40), F::Char("ROL", 9), F::Char("ADRESA", 120),
          F::Decimal("REST", 10, 2), F::Decimal("FR", 10, 2), F::Decimal("FC", 10, 2),
          F::Decimal("TC", 10, 2), F::Decimal("SOLD", 10, 2)},
         {{"Deal", "Ana Pop", "12", "Str. Mare 1", 10, 100, 50, 60, 100},
          {"Deal", "Ion Pop", "13", "Str. Mare 2", 0, 30, 0, 45.5, -15.5},
          {"Vale", "Vasile Ilie", "7", "Str. Mica 5", -5, 0, 20.25, 0, 15.25}},
         "LOC, NUMEP",
         {{"#TITLU", "Lista soldurilor la data de 31.03.2024"}},
         4,
         {"A1=Lista soldurilor la data de 31.03.2024", "A4=1", "A6=3", "B6=Vale", "C5=Ion Pop", "D4=12",
          "E6=Str. Mica 5", "F6=-5.00", "G4=100.00", "H5=", "I5=45.50", "J5=-15.50", "A7=TOTAL", "F7=5.00",
          "G7=130.00", "H7=70.25", "I7=105.50", "J7=99.75", "A8="},
         {"F", "G", "H", "I", "J"}},
        {"Incluse",
         "RC",
         false,
         {F::Decimal("IDTMP", 10, 0), F::Date("DATAR"), F::Char("DOCJUS", 24), F::Char("SERIE", 24),
          F::Decimal("NR", 12, 0), F::Char("REPREZ", 60), F::Decimal("INCASAT", 10, 2),
          F::Decimal("PLATIT", 10, 2)},
         {{-1, d(2024, 3, 1), "CHITANTA", "CH", 10, "incasare Ana Pop", 71.5, 0},
          {3, d(2024, 3, 1), "DISPOZITIE PLATA", "DP", 4, "Materiale", 0, 25},
          {4, d(2024, 3, 2), "FACTURA", "F", 77, "Taxa racord", 12, 0}},
         "DATAR, PLATIT, DOCJUS, SERIE, NR",
         {{"#PERIOADA", "perioada 01.03.2024 - 31.03.2024"}, {"#SOLDP", "100.00"}},
         7,
         {"A1=REGISTRU DE CASA",
          "A2=perioada 01.03.2024 - 31.03.2024",
          "A4=SOLD PRECEDENT",
          "F4=100.00",
          "A7=1",
          "A9=3",
          "B8=01.03.2024",
          "C8=DISPOZITIE PLATA",
          "D9=F",
          "E7=10",
          "F7=71.50",
          "F8=",
          "G8=25.00",
          "H9=Taxa racord",
          "A10=TOTAL",
          "F10=83.50",
          "G10=25.00",
          "A11=SOLD FINAL",
          "F11=158.50",
          "A12="},
         {"F", "G"}},
        {"MODEL",
         "SitFin",
         true,
         {F::Date("DATAX"), F::Char("DOCJUS", 60), F::Decimal("DEBIT", 10, 2), F::Decimal("CREDIT", 10, 2),
          F::Decimal("SOLD", 10, 2)},
         {{d(1899, 12, 30), "L.R.", 0, 25, 25},
          {d(2024, 1, 31), "Fact.APA nr.7", 0, 40.25, 65.25},
          {d(2024, 2, 15), "CHITANTA CH nr.10", 50, 0, 15.25}},
         "DATAX",
         {{"[NUME]", "Ana Pop"}, {"[ADRESA]", "Str. Mare 1"}, {"[LADATA]", "la data de 31.03.2024"}},
         6,
         {"A1=Situatie financiara la data de 31.03.2024",
          "A2=Abonat: Ana Pop",
          "A3=Adresa: Str. Mare 1",
          "A6=1",
          "A8=3",
          "B6=",
          "B7=31.01.2024",
          "C6=L.R.",
          "C8=CHITANTA CH nr.10",
          "D6=25.00",
          "D7=40.25",
          "D8=",
          "E7=",
          "E8=50.00",
          "F7=65.25",
          "A9=TOTAL",
          "D9=65.25",
          "E9=50.00",
          "F9=15.25",
          "A10="},
         {}},
        {"MODEL",
         "DeIncasat",
         true,
         {F::Char("NUMEP", 40), F::Char("ADRESA", 154), F::Decimal("IDX0", 10, 0), F::Decimal("IDX1", 10, 0),
          F::Decimal("TOTAL", 10, 0), F::Decimal("PENAL", 10, 0)},
         {{"Ana Pop", "Deal", 100, 110, 45, 2},
          {"Ion Pop", "Deal", 0, 345, 0, 0},
          {"Vasile Ilie", "Deal", 1200, 1210, -2, 0}},
         "NUMEP",
         {{"[DATA]", d(2024, 3, 31)}, {"[LOCALIT]", "Deal"}},
         6,
         {"A2=Localitatea: Deal", "A3=la data de 31.03.2024", "A6=1", "A8=3", "B7=Ion Pop", "C6=Deal",
          "D7=", "E7=345", "F6=45", "F7=", "F8=-2", "G6=2", "A9=TOTAL", "F9=43", "G9=2", "A10="},
         {}},
        {"MODEL",
         "CenIns",
         true,
         {F::Char("UNR", 16), F::Date("UDATA"), F::Char("NUMEP", 40), F::Char("ROL", 9), F::Char("CNP", 13),
          F::Char("LOC", 32), F::Char("ADRESA", 120), F::Decimal("TOTAL", 10, 2)},
         {{"12", d(2024, 3, 5), "Ana Pop", "12", "2800101123456", "Deal", "Str. Mare 1", 120.5},
          {"13", d(2024, 3, 6), "Ion Pop", "13", "1700202123456", "Deal", "Str. Mare 2", 80},
          {"14", d(2024, 3, 7), "Vasile Ilie", "7", "RO123456", "Vale", "Str. Mica 5", 15.25}},
         "UDATA, UNR",
         {{"[UNITATE]", "Apa Deal"},
          {"[TIPACT]", "Centralizator Instiintari"},
          {"[PERIOADA]", "01.03.2024 - 31.03.2024"}},
         6,
         {"A1=Apa Deal", "A2=Centralizator Instiintari", "A3=eliberate in perioada 01.03.2024 - 31.03.2024",
          "A6=1", "A8=3", "B7=13", "C6=05.03.2024", "D8=Vasile Ilie", "E6=12", "F7=1700202123456", "G8=Vale",
          "H6=Str. Mare 1", "I7=80.00", "A9=TOTAL", "I9=215.75", "A10="},
         {}},
        {"Incluse",
         "BordSintetic",
         true,
         {},
         {},
         QString(),
         {{"[perioada]", "perioada 01.03.2024 - 31.03.2024"},
          {"[SOLD0]", 100.0},
          {"[TFACT]", 50.5},
          {"[TCHIT]", 30.25},
          {"[PENI]", 1.5},
          {"[TALTE]", 7.0}},
         0,
         {"A2=perioada 01.03.2024 - 31.03.2024", "C5=100.00", "C6=50.50", "C7=30.25", "C8=1.50", "C9=7.00",
          "C10=120.25", "C11=38.75"},
         {}},
    };
    // Some expected cells come from no record but from the template: in BordAnalitic G5 is 10.00 +
    // 50.50 - 40.00 = 20.50, in RC F11 is 100.00 + 83.50 - 25.00 = 158.50, and in BordSintetic C10
    // is 100.00 + 50.50 - 30.25 = 120.25. Zero amounts are often expected as empty cells, so a
    // change of number format in a template shows up here.
    return cases;
}

} // namespace

// Each test gets a program folder of its own, copies a template out of the resources into it and
// fills the copy with the same classes the reports use. The saved result then goes through
// ssconvert, so cells and formulas are judged by a reader that shares no code with the writer.
// Markers are checked before any fill, then the fills with and without records, and last the
// invoice template, first alone and then as a list.
class TstBuiltinXls : public QObject
{
    Q_OBJECT

private:
    // Made by init and dropped by cleanup around each test and each data row, so tables and copies
    // of one case never meet those of another. The helpers below need it to be set.
    std::unique_ptr<TempProgram> m_program;

    QString folder() const { return m_program->ctx().tempFolder; }

    // Creates the case's table in the data folder, writes its records and runs the query
    // the report would run (no records when empty is true).
    store::Query query(store::Database& db, const FillCase& c, bool empty)
    {
        // The table is named after the template and lies in the program's data folder; its full
        // path, in quotes, serves as the table name in the SQL.
        const QString table = m_program->ctx().dataPath(c.name + ".dbf");
        db.createTable(table, c.fields);
        QStringList names;
        QStringList marks;
        // One placeholder per field, so the values are bound and not pasted into the statement;
        // quotes or commas in a name need no care.
        for (const store::FieldDef& f : c.fields) {
            names << f.name;
            marks << "?";
        }
        // The table is created in either case. Without records the query still has its columns and
        // just no rows, which is what a report meets in an empty period.
        if (!empty) {
            for (const QVariantList& r : c.records)
                db.exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                            .arg(table, names.join(','), marks.join(',')),
                        r);
        }
        // The sort text must not be empty here. BordSintetic has none, but it has no fields
        // either, so fill() does not come this far for it.
        return db.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY %2").arg(table, c.orderBy));
    }

    // Fills the case's template as its report does; returns the saved result.
    QString fill(const FillCase& c, bool empty)
    {
        const QString tpl = builtinCopy(c.type, c.name, folder());
        // Each step that fails ends with an empty path, and the tests turn that into one message.
        if (tpl.isEmpty())
            return QString();
        // Declared before the fillers and the query, so it is destroyed after them.
        store::Database db;
        // Two fillers serve the reports: this one replaces tags inside longer texts and writes the
        // rows, the other matches whole-cell markers and fills the data row.
        if (c.tags) {
            TExpXLSOLE ole(m_program->ctx());
            if (!ole.OpenWorkbook(tpl, false))
                return QString();
            for (const auto& [tag, value] : c.markers)
                ole.ReplaceTag(tag, value);
            // BordSintetic is made of tags alone. Without this test a table with no columns would
            // be created and sorted by nothing.
            if (!c.fields.isEmpty()) {
                store::Query q = query(db, c, empty);
                ole.WriteRows(q);
            }
            return ole.CloseWorkbook(false);
        }
        TExportXLSModel model(m_program->ctx());
        if (!model.OpenTemplate(tpl))
            return QString();
        // This filler takes text, so a value in the table has to turn into exactly the text the
        // cell should show; the balance of RC is given as "100.00" for that reason.
        for (const auto& [marker, value] : c.markers)
            model.SetMarker(marker, value.toString());
        store::Query q = query(db, c, empty);
        model.FillRows(q);
        // Returns the path of the saved result, which is what ssconvert then opens.
        return model.Finish(false);
    }

private Q_SLOTS:
    void init() { m_program.reset(new TempProgram); }
    void cleanup() { m_program.reset(); }

    // Every spreadsheet template of the registry is compiled into the program.
    void everyRegisteredSpreadsheetIsBuiltIn()
    {
        // Problems are gathered, not reported one at a time, so a single run names every template
        // that is missing or cannot be read.
        QStringList missing;
        // The two registries are walked by address, which spares a copy of each list.
        for (const auto* list : {&DataFolderTemplates(), &ScratchTemplates()}) {
            for (const TemplateInfo& t : *list) {
                // The registries hold other kinds of templates too; just the spreadsheets belong
                // here.
                if (t.extension != QLatin1String(".xls"))
                    continue;
                QByteArray bytes;
                QString message;
                if (!BuiltinTemplateBytes(t.name, t.type, &bytes, &message)) {
                    missing << t.resourcePath() + ": " + message;
                    continue;
                }
                // Being compiled in is not enough: the bytes must also load as a workbook with at
                // least one sheet. An error while loading is noted and the loop goes on to the
                // next template.
                try {
                    const xls::Workbook book = xls::Workbook::loadFromMemory(bytes);
                    if (book.sheetCount() == 0)
                        missing << t.resourcePath() + ": no sheet";
                } catch (const xls::XlsError& e) {
                    missing << t.resourcePath() + ": " + e.message();
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    }

    // Markers where the reports look for them, on the first sheet (the one the fillers
    // work on), read by an independent reader.
    void markers_data()
    {
        // The sheet column names the first sheet, which is not always called like the template:
        // FacturaTVA has "Facturi", RC "Reg_Casa" and CenIns "Centralizator".
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("checks");

        // Has its markers checked here but no case among the fills.
        QTest::newRow("ConCan") << "MODEL"
                                << "ConCan"
                                << "ConCan" << QStringList{"A3=Nr. crt.", "A4=%NRCRT",  "B4=#NUMEP",
                                                           "C4=#LOC",     "D4=#ADRESA", "E4=#ROL",
                                                           "F4=#TIP",     "G4=#NRPERS", "H4=#DBF"};
        QTest::newRow("BordApaF") << "Incluse"
                                  << "BordApaF"
                                  << "BordApaF"
                                  << QStringList{"A2=#perioada",    "A3=#LOC",  "A5=Nr. crt.", "A6=%NRCRT",
                                                 "B6=#SERIEF",      "C6=#NRF",  "D6=#DATAF",   "E6=#NRLUNI",
                                                 "F6=#NUMEP",       "G6=#CNP",  "H6=#CANAL",   "I6=#CONSUMA",
                                                 "J6=#PIERDERE",    "K6=#PRET", "L6=#DBF",     "A7=TOTAL",
                                                 "K5=Valoare (lei)"};
        // G has no marker here although it lies before #DBF. It is worked out in the row, and the
        // fills check it: 10.00 + 50.50 - 40.00 = 20.50.
        QTest::newRow("BordAnalitic")
            << "Incluse"
            << "BordAnalitic"
            << "BordAnalitic" << QStringList{"A2=#perioada", "A5=%NRCRT", "B5=#NUMEP", "C5=#CNP", "D5=#SOLDI",
                                             "E5=#FACT1",    "F5=#CHIT1", "H5=#DBF",   "A6=TOTAL"};
        // Two copies of one invoice stand below each other, the second 25 rows lower: the line row
        // 14 is 39 there, the TOTAL of row 22 is in 47. Row 49 holds the page end and nothing
        // follows it. The invoice tests count on these distances and on the 49 rows.
        QTest::newRow("FacturaTVA")
            << "Incluse"
            << "FacturaTVA"
            << "Facturi"
            << QStringList{
                   // first copy, rows 1-23
                   "A1=SOCIETATEA", "A2=Cod Fiscal", "A3=Registru comertului", "A4=Adresa", "A5=Judetul",
                   "A6=Telefon", "A7=capital social", "A8=Cont", "A9=F A C T U R A", "B10=Seria", "C10=#SR",
                   "D10=Numarul", "E10=#NR", "G10=Data", "H10=#Data", "F1=Cumparator", "G1=#Cumparator",
                   "G3=#CI", "F2=CUI/CNP", "G2=#CUIC", "F4=Adresa:", "G4=#AdresaC", "G6=#ROL", "G11=TVA %",
                   "H11=[TVA]", "A12=Nr. crt.", "B12=Denumirea produselor sau a serviciilor", "E12=U.M.",
                   "F12=Cantitatea", "G12=Pret unitar", "H12=Valoare", "I12=T.V.A.", "H13=- lei -",
                   "I13=- lei -", "A14=%NRCRT", "B14=#DENUMIRE", "E14=mc", "F14=#CANT", "G14=#PRETU",
                   "J14=#DBF", "B15=#INDEX", "B16=#OBS1", "B17=#OBS2", "B18=#Detalii",
                   "A19=Data scadentei :", "F20=RESTANTA:", "H20=#RESTANTA", "H21=#MAJORARI", "F22=TOTAL",
                   // second copy, rows 26-48, then the page end
                   "A26=SOCIETATEA", "A33=Cont", "A34=F A C T U R A", "C35=#SR", "E35=#NR", "H35=#Data",
                   "G26=#Cumparator", "G27=#CUIC", "G28=#CI", "G29=#AdresaC", "G31=#ROL", "H36=[TVA]",
                   "A39=%NRCRT", "B39=#DENUMIRE", "E39=mc", "F39=#CANT", "G39=#PRETU", "J39=#DBF",
                   "B40=#INDEX", "B41=#OBS1", "B42=#OBS2", "B43=#Detalii",
                   "A44=Data scadentei :", "H45=#RESTANTA", "H46=#MAJORARI", "F47=TOTAL", "A49=#PageBreak",
                   "A50="};
        // The heads take two rows, 5 and 6, so the data row is the seventh. The two rows below it,
        // TOTAL and SOLD FINAL, move down together when records are put in.
        QTest::newRow("RC") << "Incluse"
                            << "RC"
                            << "Reg_Casa" << QStringList{"A1=REGISTRU DE CASA",
                                                         "A2=#PERIOADA",
                                                         "A4=SOLD PRECEDENT",
                                                         "F4=#SOLDP",
                                                         "A5=Nr. crt.",
                                                         "B5=Data",
                                                         "C5=Document",
                                                         "C6=Tip",
                                                         "D6=Seria",
                                                         "E6=Numar",
                                                         "F5=Incasat",
                                                         "G5=Platit",
                                                         "H5=Reprezentand",
                                                         "A7=%NRCRT",
                                                         "B7=#DATAR",
                                                         "C7=#DOCJUS",
                                                         "D7=#SERIE",
                                                         "E7=#NR",
                                                         "F7=#INCASAT",
                                                         "G7=#PLATIT",
                                                         "H7=#REPREZ",
                                                         "I7=#DBF",
                                                         "A8=TOTAL",
                                                         "A9=SOLD FINAL"};
        QTest::newRow("JurnalV") << "Incluse"
                                 << "JurnalV"
                                 << "JurnalV"
                                 << QStringList{"A2=#PERIOADA", "H3=[TVA]",  "A6=%NRCRT", "B6=#SERIEF",
                                                "C6=#NRF",      "D6=#DATAF", "E6=#NUMEP", "F6=#CNP",
                                                "G6=#TOTAL",    "H6=#BAZA",  "I6=#TVA",   "J6=#DBF",
                                                "A7=TOTAL"};
        // K is the sum of its row and carries no marker: the first record of the fill gives 50.00
        // + 20.00 + 1.50 = 71.50 there.
        QTest::newRow("ListaChit") << "Incluse"
                                   << "ListaChit"
                                   << "ListaChit"
                                   << QStringList{"A1=[TITLU]",   "A2=#PERIOADA", "C5=[CHITANTA]",
                                                  "F3=[PAPA]",    "J3=[PCANAL]",  "A7=%NRCRT",
                                                  "B7=#DATAC",    "C7=#SERIEC",   "D7=#NRC",
                                                  "E7=#NUMEP",    "F7=#ADRESA",   "G7=#SUMA",
                                                  "H7=#RESTANTA", "I7=#PENAL",    "J7=#ALTEINC",
                                                  "L7=#DBF",      "A8=TOTAL"};
        // The field CREDIT stands under the head Debit and DEBIT under Credit. The fill expects
        // the same crossing, an invoice of 40.25 in D and a receipt of 50.00 in E, so swapping the
        // markers breaks both tests.
        QTest::newRow("SitFin") << "MODEL"
                                << "SitFin"
                                << "SitFin"
                                << QStringList{"A1~[LaData]", "A2~[Nume]", "A3~[Adresa]", "D5=Debit",
                                               "E5=Credit",   "A6=%NRCRT", "B6=#DATAX",   "C6=#DOCJUS",
                                               "D6=#CREDIT",  "E6=#DEBIT", "F6=#SOLD",    "G6=#DBF",
                                               "A7=TOTAL"};
        QTest::newRow("Solduri") << "MODEL"
                                 << "Solduri"
                                 << "Solduri"
                                 << QStringList{"A1=#TITLU",  "A4=%NRCRT", "B4=#LOC", "C4=#NUMEP", "D4=#ROL",
                                                "E4=#ADRESA", "F4=#REST",  "G4=#FR",  "H4=#FC",    "I4=#TC",
                                                "J4=#SOLD",   "K4=#DBF",   "A5=TOTAL"};
        // The total of each row, in column I, has no marker; the fill checks it as 40.25 + 1.10 =
        // 41.35.
        QTest::newRow("ListaFactPen")
            << "Incluse"
            << "ListaFactPen"
            << "ListaFactPen" << QStringList{"A2=[data]", "A5=%NRCRT",          "B5=#DATAF",  "C5=#SERIEF",
                                             "D5=#NRF",   "E5=#NUMEP",          "F5=#ADRESA", "G5=#TOTAL",
                                             "H5=#PENAL", "G4=Rest de incasat", "J5=#DBF",    "A6=TOTAL"};
        QTest::newRow("Sit2") << "Incluse"
                              << "Sit2"
                              << "Sit2"
                              << QStringList{"A1=[LADATA]", "A2=[Localit]", "A5=%NRCRT", "B5=#NUMEP",
                                             "C5=#CNP",     "D5=#ROL",      "E5=#LOC",   "F5=#ADRESA",
                                             "G5=#TIPAP",   "H5=#CANAL",    "I5=#DATAP", "J5=#SERIEC",
                                             "K5=#IDX",     "L5=#DATORIE",  "M5=#PENAL", "N5=#DBF",
                                             "A6=TOTAL"};
        // No data row here, so no cell of the sheet may hold #DBF. The places of the tags are not
        // fixed by this test but by the fill, which reads C5 to C11.
        QTest::newRow("BordSintetic")
            << "Incluse"
            << "BordSintetic"
            << "BordSintetic"
            << QStringList{"*~[perioada]", "*=[SOLD0]", "*=[TFACT]", "*=[TCHIT]", "*=[PENI]", "*=[TALTE]"};
        // The #DBF is looked for anywhere, and that form still counts as one named data row in the
        // check below.
        QTest::newRow("DeIncasat") << "MODEL"
                                   << "DeIncasat"
                                   << "DeIncasat"
                                   << QStringList{"*~[Localit]", "*~[Data]", "A6=%NRCRT", "B6=#NUMEP",
                                                  "C6=#ADRESA",  "D6=#IDX0", "E6=#IDX1",  "F6=#TOTAL",
                                                  "G6=#PENAL",   "*=#DBF",   "A7=TOTAL"};
        QTest::newRow("CenIns") << "MODEL"
                                << "CenIns"
                                << "Centralizator"
                                << QStringList{
                                       "*=[Unitate]",    "*=[TIPACT]", "*=eliberate in perioada [perioada]",
                                       "A5=Nr. crt.",    "B5=Numar",   "C5=Data",
                                       "D5=Abonat",      "E5=ROL",     "F5=C.N.P.",
                                       "G5=Localitatea", "H5=Adresa",  "I5=Suma totala",
                                       "A6=%NRCRT",      "B6=#UNR",    "C6=#UDATA",
                                       "D6=#NUMEP",      "E6=#ROL",    "F6=#CNP",
                                       "G6=#LOC",        "H6=#Adresa", "I6=#TOTAL",
                                       "J6=#DBF",        "A7=TOTAL"};
    }
    void markers()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, sheet);
        QFETCH(QStringList, checks);
        const QString path = builtinCopy(type, name, folder());
        // Kept apart from the next check, so a template left out of the resources is not mistaken
        // for one that ssconvert cannot open.
        QVERIFY2(!path.isEmpty(), qPrintable(type + "/" + name + " is not among the program's resources"));
        const QList<CsvSheet> sheets = ssconvertSheets(path);
        QVERIFY2(!sheets.isEmpty(), "ssconvert could not open the template");
        // The fillers work on the first sheet, so a sheet put before it in the template would take
        // the markers out of their reach.
        QCOMPARE(sheets.first().name, sheet);
        const QStringList failed = failedMarkerChecks(sheets.first(), checks);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
        // No data row besides those named above: the template filler takes the last "#DBF"
        // row and the tag filler the first, so a stray one would move the rows elsewhere.
        int named = 0;
        // Counts "A4=#DBF" as well as "*=#DBF"; FacturaTVA names two, one for each copy.
        for (const QString& check : checks)
            named += check.endsWith(QLatin1String("=#DBF"), Qt::CaseInsensitive) ? 1 : 0;
        int dataRows = 0;
        // A row counts once, and just a cell whose whole text is the marker counts, in capitals or
        // not.
        for (const QStringList& row : sheets.first().rows)
            dataRows += row.contains(QStringLiteral("#DBF"), Qt::CaseInsensitive) ? 1 : 0;
        QCOMPARE(dataRows, named);
    }

    // The reports' fills with three records: numbered rows, values in their columns,
    // totals over exactly those rows, no error anywhere; and without records, totals of 0.
    void fills_data()
    {
        QTest::addColumn<int>("index");
        // The rows carry an index into the table, not the case itself, which would have to be
        // registered as a type with Qt first.
        for (int i = 0; i < fillCases().size(); ++i)
            QTest::newRow(qPrintable(fillCases().at(i).name)) << i;
    }
    void fills()
    {
        QFETCH(int, index);
        const FillCase& c = fillCases().at(index);
        const QString result = fill(c, false);
        // An empty path covers a missing template, one that does not open and a result that was
        // not saved.
        QVERIFY2(!result.isEmpty(), "the template could not be filled");
        const QList<CsvSheet> sheets = ssconvertSheets(result);
        QVERIFY(!sheets.isEmpty());
        const QStringList failed = failedCellChecks(sheets.first(), c.expected);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
        // Looks at the whole sheet, so a broken formula is also found in a cell that no
        // expectation names.
        const QStringList errors = errorCells(sheets.first());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(' ')));
    }

    // Without records the template filler removes the data row: the totals row moves up
    // onto it and its sums still refer to a range that exists.
    void fillsWithoutRecords_data()
    {
        QTest::addColumn<int>("index");
        // Just the cases of the template filler: with the data row gone they have TOTAL at
        // dataRow, and their totalColumns are filled in. The cases with tags leave that list
        // empty.
        for (int i = 0; i < fillCases().size(); ++i)
            if (!fillCases().at(i).tags)
                QTest::newRow(qPrintable(fillCases().at(i).name)) << i;
    }
    void fillsWithoutRecords()
    {
        QFETCH(int, index);
        const FillCase& c = fillCases().at(index);
        const QString result = fill(c, true);
        QVERIFY2(!result.isEmpty(), "the template could not be filled");
        const QList<CsvSheet> sheets = ssconvertSheets(result);
        QVERIFY(!sheets.isEmpty());
        const CsvSheet& s = sheets.first();
        // BordApaF has its data row at 6 and TOTAL at 7 in the template, so after the row is
        // removed A6 has to show TOTAL.
        QCOMPARE(s.cell(c.dataRow, 1), QStringLiteral("TOTAL"));
        for (const QString& col : c.totalColumns) {
            const QString total = s.cell(col + QString::number(c.dataRow));
            QVERIFY2(!total.isEmpty() && total.toDouble() == 0.0, qPrintable(col + ": " + total));
        }
        const QStringList errors = errorCells(s);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(' ')));
    }

    // The single invoice: markers from row 1, two lines written into both copies, the
    // page end marked.  Sums, total and due date of each copy follow the lines.
    void singleInvoice()
    {
        const QString tpl = builtinCopy("Incluse", "FacturaTVA", folder());
        QVERIFY(!tpl.isEmpty());
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(tpl));
        // The last number is the row the search starts from; 1 takes in the whole template. One
        // call is enough for both copies, as the checks further down show.
        model.SetMarkerFrom("#CUMPARATOR", "Ana Pop", 1);
        model.SetMarkerFrom("#INDEX", "Contor seria: A1, Index nou: 120", 1);
        model.SetMarkerFrom("#CUIC", "2800101123456", 1);
        model.SetMarkerFrom("#CI", "C.I.seria XT nr.123456", 1);
        model.SetMarkerFrom("#ADRESAC", "Str. Mare 1, Deal", 1);
        model.SetMarkerFrom("#ROL", "12", 1);
        model.SetMarkerFrom("#SR", "APA", 1);
        model.SetMarkerFrom("#NR", "101", 1);
        model.SetMarkerFrom("#DATA", "15.01.2024", 1);
        model.SetMarkerFrom("#OBS1", "Obs unu", 1);
        model.SetMarkerFrom("#OBS2", "Obs doi", 1);
        model.SetMarkerFrom("[TVA]", "9", 1);
        model.SetMarkerFrom("#DETALII", "Index vechi: 100;   pierderi: 0.00 %", 1);
        // Here the row comes before the value, the other way round than in SetMarkerFrom; swapped
        // numbers would still compile. The amounts go in as numbers because the final total of
        // each copy adds them.
        model.SetNumberFrom("#RESTANTA", 1, 12.5);
        model.SetNumberFrom("#MAJORARI", 1, 0.75);
        // The lines are collected in the model first and written afterwards, so it has to start
        // empty.
        model.ClearLines();
        // Rate, price with VAT and quantity are in ten-thousandths: 9 %, 10.90 and 3. Without VAT
        // the price is 10.00, and three of them give 30.00 and 2.70.
        QVERIFY(model.AddLine("Taxa apa potabila", "mc", 90000, 109000, 30000)); // 30.00 + 2.70
        // 5.45 with VAT is 5.00 without it, and the quantity is 2.
        QVERIFY(model.AddLine("Taxa canal", "mc", 90000, 54500, 20000));         // 10.00 + 0.90
        // One call writes the lines into one copy and the next call into the other, so there have
        // to be as many calls as copies. The collected lines stay in the model between them.
        model.WriteLines(1);
        model.WriteLines(1);
        // The template has one page end for both copies together, so one break is counted.
        QCOMPARE(model.MarkPageBreaks(), 1);
        const QString result = model.Finish(false);
        QVERIFY(!result.isEmpty());

        const QList<CsvSheet> sheets = ssconvertSheets(result);
        QVERIFY(!sheets.isEmpty());
        const CsvSheet& s = sheets.first();
        // The second line pushes everything below the line row of each copy down by one.
        for (int o : {0, 26}) {
            // Rows are given as in the first copy. The second lies 25 rows lower in the template
            // and the added line makes it 26, so A14 is matched by A40.
            auto at = [&](const char* col, int row) { return QString(col) + QString::number(row + o); };
            // The lower cells follow from the lines: 30.00 + 10.00 is 40.00, the VAT 3.60,
            // together 43.60, and with 12.50 and 0.75 the last one shows 56.85. The due date is 15
            // days after 15.01.2024.
            const QStringList failed =
                failedCellChecks(s, {at("G", 1) + "=Ana Pop",
                                     at("G", 2) + "=2800101123456",
                                     at("G", 3) + "=C.I.seria XT nr.123456",
                                     at("G", 4) + "=Str. Mare 1, Deal",
                                     at("G", 6) + "=12",
                                     at("C", 10) + "=APA",
                                     at("E", 10) + "=101",
                                     at("H", 10) + "=15.01.2024",
                                     at("H", 11) + "=9",
                                     at("A", 14) + "=1",
                                     at("B", 14) + "=Taxa apa potabila",
                                     at("E", 14) + "=mc",
                                     at("F", 14) + "=3.00",
                                     at("G", 14) + "=10.00",
                                     at("H", 14) + "=30.00",
                                     at("I", 14) + "=2.70",
                                     at("A", 15) + "=2",
                                     at("B", 15) + "=Taxa canal",
                                     at("H", 15) + "=10.00",
                                     at("I", 15) + "=0.90",
                                     at("B", 16) + "=Contor seria: A1, Index nou: 120",
                                     at("B", 17) + "=Obs unu",
                                     at("B", 18) + "=Obs doi",
                                     at("B", 19) + "=Index vechi: 100;   pierderi: 0.00 %",
                                     at("C", 20) + "=30.01.2024",
                                     at("H", 20) + "=40.00",
                                     at("I", 20) + "=3.60",
                                     at("H", 21) + "=12.50",
                                     at("H", 22) + "=0.75",
                                     at("H", 23) + "=43.60",
                                     at("H", 24) + "=56.85"});
            QVERIFY2(failed.isEmpty(),
                     qPrintable(QStringLiteral("copy at +%1:\n").arg(o) + failed.join('\n')));
        }
        // The page end stood in row 49 and two added lines, one in each copy, moved it to 51. Its
        // marker must not be left to print.
        QCOMPARE(s.cell("A51"), QString());
        const QStringList errors = errorCells(s);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(' ')));
        // The exported text carries no page breaks, so the saved workbook is opened again with the
        // program's own reader for them.
        const xls::Workbook book = xls::Workbook::load(result);
        QCOMPARE(book.sheet(0).pageBreaks(), QList<int>{51});
    }

    // The invoice list: the template block (rows 1-49) copied two rows below the last row
    // once per invoice and filled from there, the template block and the blank row after
    // it deleted, the page ends marked.  Every copy keeps formulas of its own rows.
    void invoiceList()
    {
        const QString tpl = builtinCopy("Incluse", "FacturaTVA", folder());
        QVERIFY(!tpl.isEmpty());
        TExportXLSModel model(m_program->ctx());
        QVERIFY(model.OpenTemplate(tpl));
        // A reference to the sheet the model fills, so rows put in here are seen by the marker
        // calls and the other way round.
        xls::Sheet& sheet = model.CurrentSheet();
        const int k = sheet.rowCount();
        // The copies and the expected rows below are counted from this height; a template that
        // grows or shrinks has to stop here first.
        QCOMPARE(k, 49);
        struct Invoice
        {
            QString date;
            QList<qint64> prices; // with VAT, ten-thousandths; quantity 1 each
        };
        // One line and three lines, so the two invoices end up with different heights. That shows
        // whether the second is placed by the real end of the first and not by a fixed step.
        const QList<Invoice> invoices = {{"31.01.2024", {109000}}, {"29.02.2024", {109000, 54500, 21800}}};
        QList<int> starts;
        for (const Invoice& inv : invoices) {
            // Read again for each invoice, because the lines of the one before may have added
            // rows.
            const int last = sheet.rowCount();
            // The copy starts at last + 2 and leaves last + 1 blank. With 49 rows the first goes
            // to 51 through 99, and the second then starts at 101.
            sheet.insertRowCopies(1, k, last + 2, 1);
            // The search starts at the blank row, below the template and the finished invoices.
            // From row 1 the markers of the template would be filled, and the next copy would
            // carry the old values.
            const int from = last + 1;
            model.SetMarkerFrom("#DATA", inv.date, from);
            model.SetMarkerFrom("[TVA]", "9", from);
            model.SetNumberFrom("#RESTANTA", from, 0);
            model.SetNumberFrom("#MAJORARI", from, 0);
            // Drops the lines of the invoice before; without it the second would show four lines
            // and not three.
            model.ClearLines();
            for (qint64 p : inv.prices)
                QVERIFY(model.AddLine("Linie", "mc", 90000, p, 10000));
            // Twice again, once for each copy within the invoice.
            model.WriteLines(from);
            model.WriteLines(from);
            // Where the invoice will start once the template and its blank row, 50 rows together,
            // are gone: 51 becomes 1 and 101 becomes 51.
            starts << last + 2 - (k + 1);
        }
        // Comes after the loop, because every copy is taken from these rows. It also comes before
        // the page ends are marked, or the one of the template would count as a third.
        sheet.deleteRows(1, k + 1);
        QCOMPARE(model.MarkPageBreaks(), 2);
        const QString result = model.Finish(false);
        QVERIFY(!result.isEmpty());

        const QList<CsvSheet> sheets = ssconvertSheets(result);
        QVERIFY(!sheets.isEmpty());
        const CsvSheet& s = sheets.first();
        // value, VAT, TOTAL and due date of each invoice, in both copies.
        const QList<QStringList> want = {{"10.00", "0.90", "10.90", "15.02.2024"},
                                         {"17.00", "1.53", "18.53", "15.03.2024"}};
        for (int i = 0; i < invoices.size(); ++i) {
            // Lines beyond the first are the rows each copy has grown by: 0 for the first invoice
            // and 2 for the second.
            const int extra = int(invoices.at(i).prices.size()) - 1;
            for (int copy : {0, 1}) {
                // The second copy lies 25 rows below the first plus the rows the first has grown
                // by: 1 and 26 for the first invoice, 51 and 78 for the second.
                const int top = starts.at(i) + copy * (25 + extra);
                // The row of the sums is the 19th of a copy with one line, so 18 below its top,
                // and each further line moves it down. The second invoice has its sums in 71 and
                // 98.
                const int sums = top + 18 + extra;
                // The date stands above the lines and does not move. TOTAL is three rows below the
                // sums. The second invoice adds 10.00, 5.00 and 2.00 to 17.00, with 0.90 + 0.45 +
                // 0.18 = 1.53 of VAT.
                const QStringList failed =
                    failedCellChecks(s, {"H" + QString::number(top + 9) + "=" + invoices.at(i).date,
                                         "H" + QString::number(sums) + "=" + want.at(i).at(0),
                                         "I" + QString::number(sums) + "=" + want.at(i).at(1),
                                         "H" + QString::number(sums + 3) + "=" + want.at(i).at(2),
                                         "C" + QString::number(sums) + "=" + want.at(i).at(3)});
                QVERIFY2(failed.isEmpty(),
                         qPrintable(QStringLiteral("invoice %1 copy %2:\n").arg(i + 1).arg(copy + 1) +
                                    failed.join('\n')));
            }
        }
        // A copied formula that still pointed into the deleted template would show as a reference
        // error.
        const QStringList errors = errorCells(s);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(' ')));
        const xls::Workbook book = xls::Workbook::load(result);
        // The first invoice keeps its 49 rows. The second starts at 51, has its page end 48 rows
        // further, and its two added lines in each of two copies move that by 4, to 103.
        QCOMPARE(book.sheet(0).pageBreaks(), (QList<int>{49, 51 + 48 + 4}));
    }
};

QTEST_GUILESS_MAIN(TstBuiltinXls)
#include "tst_builtin_xls.moc"
