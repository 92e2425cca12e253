// Spreadsheet template filling, timed:
//   1. a report of 10,000 records filled into the built-in consumer list and saved, beside
//      ssconvert merely converting that result from .xls to .xls (budget: 1 s, and faster
//      than the conversion);
//   2. 2,000 VAT-invoice blocks of 49 rows, each copied below the last one, its markers set
//      and its lines written twice (budget: 5 s).  One sheet of the format holds at most
//      65,536 rows and 1,026 page breaks, so the 2,000 invoices go into two documents of
//      1,000, the way a long invoice list has to be split.
// Exit status 1 when a budget is exceeded.

#include "common/AppContext.h"
#include "common/RecordingUi.h"
#include "documents/ExportXlsModel.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace vodra;

namespace {

// Reads the timer without stopping it, so one timer can give several figures, as the fill and the
// fill-and-save times in main do.
double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// One invoice copy of 23 rows starting at row `top` (the shipped invoice's layout).
void invoiceCopy(xls::Workbook& book, xls::Sheet& s, int top)
{
    // Registers the bordered two-decimal style once per call; the returned index is then shared by
    // the four amount cells of the line row.
    const int money = [&] {
        xls::CellStyle st;
        st.numberFormat = book.addNumberFormat("0.00");
        st.left.style = st.right.style = st.top.style = st.bottom.style = xls::BorderStyle::Thin;
        return book.addStyle(st);
    }();
    // Turns a row of the invoice, counted from 1, into a row of the sheet: with top 26, r(13) is
    // 38. The formulas below use it too, so each copy refers to its own cells.
    const auto r = [&](int k) { return top + k - 1; };
    const QStringList issuer = {"SOCIETATEA", "Cod Fiscal", "Registru comertului", "Adresa",
                                "Judetul",    "Telefon",    "capital social",      "Cont"};
    for (int i = 0; i < issuer.size(); ++i)
        s.setText(r(1 + i), 1, issuer.at(i));
    s.setText(r(2), 5, "F A C T U R A");
    s.setText(r(3), 5, "Seria");
    s.setText(r(3), 6, "#SR");
    s.setText(r(4), 5, "Numarul");
    s.setText(r(4), 6, "#NR");
    s.setText(r(5), 5, "Data");
    s.setText(r(5), 6, "#Data");
    s.setText(r(2), 8, "Cumparator");
    s.setText(r(3), 8, "#Cumparator");
    s.setText(r(4), 8, "#CI");
    s.setText(r(5), 8, "CUI/CNP");
    s.setText(r(5), 9, "#CUIC");
    s.setText(r(6), 8, "Adresa:");
    s.setText(r(6), 9, "#AdresaC");
    s.setText(r(9), 8, "TVA %");
    s.setText(r(9), 9, "[TVA]");
    const QStringList head = {"Nr. crt.",
                              "Denumirea produselor sau a serviciilor",
                              "",
                              "",
                              "U.M.",
                              "Cantitatea",
                              "Pret unitar",
                              "Valoare",
                              "T.V.A."};
    for (int c = 0; c < head.size(); ++c)
        s.setText(r(11), c + 1, head.at(c));
    s.setText(r(12), 8, "- lei -");
    s.setText(r(12), 9, "- lei -");
    s.setText(r(13), 1, "%NRCRT");
    s.setText(r(13), 2, "#DENUMIRE");
    s.setText(r(13), 5, "mc");
    s.setText(r(13), 6, "#CANT");
    s.setText(r(13), 7, "#PRETU");
    // For the copy at row 1 this gives =F13*G13, and the next line =H13*$I$9/100. I9 is the cell
    // of the [TVA] marker, absolute because one rate serves all lines of the invoice.
    s.setFormula(r(13), 8, QString("=F%1*G%1").arg(r(13)));
    s.setFormula(r(13), 9, QString("=H%1*$I$%2/100").arg(r(13)).arg(r(9)));
    for (int c = 6; c <= 9; ++c)
        s.setCellStyle(r(13), c, money);
    s.setText(r(13), 10, "#DBF");
    s.setText(r(14), 2, "#INDEX");
    s.setText(r(15), 2, "#OBS1");
    s.setText(r(16), 2, "#OBS2");
    s.setText(r(17), 2, "#Detalii");
    s.setText(r(18), 1, "Data scadentei :");
    s.setFormula(r(18), 3, QString("=F%1+15").arg(r(5)));
    s.setText(r(18), 7, "Total");
    // The range begins one row above the line row. That row holds the text "- lei -", which SUM
    // ignores.
    s.setFormula(r(18), 8, QString("=SUM(H%1:H%2)").arg(r(12)).arg(r(13)));
    s.setFormula(r(18), 9, QString("=SUM(I%1:I%2)").arg(r(12)).arg(r(13)));
    s.setText(r(19), 7, "RESTANTA:");
    s.setText(r(19), 8, "#RESTANTA");
    s.setText(r(20), 7, "MAJORARI:");
    s.setText(r(20), 8, "#MAJORARI");
    s.setText(r(21), 7, "TOTAL");
    // At top 1 this is =H18+I18+H19+H20: the net and VAT sums, then the RESTANTA and MAJORARI
    // cells, which therefore have to hold numbers.
    s.setFormula(r(21), 8, QString("=H%1+I%1+H%2+H%3").arg(r(18)).arg(r(19)).arg(r(20)));
    s.setText(r(22), 1, "Date privind expeditia:");
    s.setText(r(23), 7, "Semnatura de primire");
}

// Lays out one block of 49 rows: an invoice in rows 1 to 23, a dashed line in row 25, a second
// copy in rows 26 to 48 and the page break marker in row 49. The constant K in invoiceDocument has
// to match this height.
QString invoiceTemplate(const QString& path)
{
    xls::Workbook book;
    xls::Sheet& s = book.addSheet("Facturi");
    invoiceCopy(book, s, 1);
    s.setText(25, 1, "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -");
    invoiceCopy(book, s, 26);
    s.setText(49, 1, "#PageBreak");
    s.setColumnWidth(2, 30);
    book.save(path);
    return path;
}

// One invoice list document of `count` invoices; returns the seconds it took.
double invoiceDocument(const AppContext& ctx, const QString& tpl, int count, int firstNumber)
{
    // The timing covers opening the template, filling and saving.
    QElapsedTimer t;
    t.start();
    TExportXLSModel model(ctx);
    if (!model.OpenTemplate(tpl))
        throw xls::XlsError(model.LastError());
    const int K = 49;
    for (int i = 0; i < count; ++i) {
        xls::Sheet& s = model.CurrentSheet();
        // Read anew on each pass, so the next block lands below the last one however many rows its
        // lines took up.
        const int last = s.rowCount();
        // Rows 1 to 49 stay an unfilled pattern and are copied below everything else, with one
        // empty row between. On the first pass last is 49, so the copy starts at row 51 and from
        // is 50.
        s.insertRowCopies(1, K, last + 2, 1);
        const int from = last + 1;
        // Searching from this row keeps the pattern above and the earlier invoices untouched; as
        // the new block is the last on the sheet, everything from here down belongs to this
        // invoice.
        model.SetMarkerFrom("#CUMPARATOR", QString("Consumator %1").arg(i), from);
        model.SetMarkerFrom("#INDEX", "Contor seria: A1, Index nou: 1234", from);
        model.SetMarkerFrom("#CUIC", "1800101123456", from);
        model.SetMarkerFrom("#CI", "C.I.seria XZ nr.123456", from);
        model.SetMarkerFrom("#ADRESAC", "Str. Mare 1, Deal", from);
        model.SetMarkerFrom("#ROL", QString::number(i), from);
        model.SetMarkerFrom("#SR", "VDR", from);
        model.SetMarkerFrom("#NR", QString::number(firstNumber + i), from);
        model.SetMarkerFrom("#DATA", "31.01.2024", from);
        model.SetMarkerFrom("#OBS1", "Observatie", from);
        model.SetMarkerFrom("#OBS2", "", from);
        model.SetMarkerFrom("[TVA]", "9", from);
        // Stored as numbers, since the total formula adds these two cells. Note the order of
        // arguments: the row comes before the value here, but after it in SetMarkerFrom.
        model.SetNumberFrom("#RESTANTA", from, 12.5);
        model.SetNumberFrom("#MAJORARI", from, 0.37);
        model.SetMarkerFrom("#DETALII", "Index vechi: 1200;   pierderi: 0.00 %", from);
        // The model is shared by all invoices of the document, so the lines of the previous one
        // have to go before new ones are added.
        model.ClearLines();
        model.AddLine("Taxa apa potabila", "mc", 90000, 50000, 340000);
        model.AddLine("Taxa canal", "mc", 90000, 30000, 340000);
        model.AddLine("Abonament lunar", "luna", 90000, 50000, 10000);
        // Once for each of the two invoice copies in the block, which have a row of line markers
        // each.
        model.WriteLines(from);
        model.WriteLines(from);
    }
    // Removes the pattern and the empty row after it, 50 rows in all. This has to wait until the
    // last copy is made, and comes before MarkPageBreaks so that the pattern's own #PageBreak does
    // not add a break to the count checked below.
    model.CurrentSheet().deleteRows(1, K + 1);
    model.MarkPageBreaks();
    const QString out = model.Finish(false);
    if (out.isEmpty())
        throw xls::XlsError("no result name was free");
    // Taken before the document is loaded again, so the check below is not part of the figure.
    const double elapsed = seconds(t);

    // The document really holds the invoices: one break per invoice, the last number at the end.
    const xls::Workbook check = xls::Workbook::load(out);
    const xls::Sheet& s = check.sheet(0);
    // Walks up from the bottom to the last "Numarul" label, which stands in the second copy of the
    // last invoice; the cell to its right holds the number. With firstNumber 1001 and 1,000
    // invoices it must read 2000.
    int numberRow = s.rowCount();
    while (numberRow > 1 && s.cellText(numberRow, 5) != "Numarul")
        --numberRow;
    if (s.pageBreaks().size() != count ||
        s.cellText(numberRow, 6) != QString::number(firstNumber + count - 1))
        throw xls::XlsError(QString("the invoice document is not what was filled (%1 breaks, %2 rows)")
                                .arg(s.pageBreaks().size())
                                .arg(s.rowCount()));
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RecordingUi ui;
    Ui::setInstance(&ui);
    QTemporaryDir dir;
    const AppContext ctx = AppContext::forProgramFolder(dir.filePath("Vodra"));
    QDir().mkpath(ctx.tempFolder);
    bool ok = true;

    try {
        // --- 1. a 10,000-record report -----------------------------------------------------
        QFile res(":/templates/MODEL/ConCan.xls");
        if (!res.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "the compiled ConCan template is missing\n");
            return 1;
        }
        // The template is compiled into the program, while OpenTemplate takes a path, so it is
        // written out to the temporary folder first.
        const QString tpl = ctx.tempFolder + "/ConCan1.xls";
        QFile out(tpl);
        out.open(QIODevice::WriteOnly);
        out.write(res.readAll());
        out.close();

        store::Database db;
        // The recursive query makes up its 10,000 records as it runs, so no table is needed. The
        // column aliases are the field names the report sees.
        store::Query q = db.query(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
            "SELECT 'Consumator ' || i AS NUMEP, 'Localitatea ' || (i % 20) AS LOC, "
            "'Strada Mare nr. ' || i AS ADRESA, CAST(i AS TEXT) AS ROL, i % 3 AS TIP, 1 + i % 5 AS NRPERS, "
            "'DA' AS CANAL FROM n");

        QElapsedTimer t;
        t.start();
        TExportXLSModel model(ctx);
        if (!model.OpenTemplate(tpl))
            throw xls::XlsError(model.LastError());
        model.FillRows(q);
        // An interim reading: the timer runs on, so the figure after Finish includes the filling
        // as well as the saving.
        const double fillOnly = seconds(t);
        const QString result = model.Finish(false);
        const double fill = seconds(t);

        QElapsedTimer c;
        c.start();
        QProcess p;
        p.start("ssconvert", {"--export-type=Gnumeric_Excel:excel_biff8", result, dir.filePath("copie.xls")});
        p.waitForFinished(600000);
        const double convert = seconds(c);
        const bool converted = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;

        const xls::Workbook check = xls::Workbook::load(result);
        const xls::Sheet& s = check.sheet(0);
        // The first record is in row 4, so record 10,000 is in row 10003 and the sum formula right
        // below it. Its range must have grown to cover all records; it starts at row 3, one above
        // the first.
        if (s.cellText(4 + 9999, 1) != "10000" || s.cellText(4 + 9999, 2) != "Consumator 10000" ||
            s.cellFormula(4 + 10000, 7) != "=SUM(G3:G10003)")
            throw xls::XlsError("the filled report is not what was filled");

        std::printf("report of %d records: fill %.3f s, fill and save %.3f s (budget 1 s); "
                    "ssconvert .xls to .xls %.3f s%s\n",
                    q.recordCount(), fillOnly, fill, convert, converted ? "" : " (ssconvert failed)");
        // The fill has to be strictly faster than the conversion, but a conversion that failed is
        // no yardstick, and then only the 1 s limit decides. A miss here clears ok and lets the
        // second part run.
        if (fill > 1.0 || (converted && fill >= convert)) {
            std::printf("  FAIL: over budget\n");
            ok = false;
        }

        // --- 2. 2,000 VAT-invoice blocks -----------------------------------------------------
        const QString invoices = invoiceTemplate(ctx.tempFolder + "/FacturaTVA4.xls");
        // The second document carries on the numbering at 1001. The budget applies to both times
        // together.
        const double first = invoiceDocument(ctx, invoices, 1000, 1);
        const double second = invoiceDocument(ctx, invoices, 1000, 1001);
        std::printf("2000 invoice blocks in two documents of 1000: %.3f s + %.3f s = %.3f s (budget 5 s)\n",
                    first, second, first + second);
        if (first + second > 5.0) {
            std::printf("  FAIL: over budget\n");
            ok = false;
        }
    } catch (const xls::XlsError& e) {
        // Wrong contents are thrown as XlsError too, so they end the run at once, unlike a missed
        // budget.
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
    Ui::setInstance(nullptr);
    return ok ? 0 : 1;
}
