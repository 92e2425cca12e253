// The workbook layer, timed on the two shapes of work the template fillers give it:
//   1. a 10,000-record report: a copy of the pattern row inserted above it per record (the
//      pattern moving down), six cells written per record, the pattern deleted, the workbook
//      saved - one by one as a filler does it, and all copies in one call (budget: 1 s each);
//   2. invoice blocks of 49 rows (merges, formulas, two line rows per invoice copy) copied
//      below the last block, their line rows copied once more inside the new block, then
//      the template block deleted, page breaks set and the result saved.  A sheet holds at
//      most 65,536 rows, so 1,200 blocks (52 rows each with their line rows and the gap) fill one; 2,000
//      blocks must be refused with an error, not written as a broken file.
// Prints the times; exit status 1 when a budget is exceeded or a check fails.

#include "documents/xls/Workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace vodra::xls;

namespace {

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QByteArray reportTemplate()
{
    Workbook wb;
    Sheet& s = wb.addSheet("Raport");
    const int bold = wb.addStyle({.font = wb.addFont({.bold = true})});
    const int money = wb.addStyle({.numberFormat = wb.addNumberFormat("#,##0.00")});
    s.setText(1, 1, "LISTA");
    s.mergeCells({1, 1, 1, 8});
    const char* titles[] = {"Nr", "Nume", "Adresa", "Cantitate", "Pret", "Valoare", "TVA", "Total"};
    for (int c = 0; c < 8; ++c) {
        s.setText(3, c + 1, titles[c]);
        s.setCellStyle(3, c + 1, bold);
    }
    s.setText(4, 1, "%NRCRT");
    s.setText(4, 2, "#NUMEP");
    s.setText(4, 3, "#ADRESA");
    s.setText(4, 4, "#CANT");
    s.setText(4, 5, "#PRET");
    s.setFormula(4, 6, "=ROUND(D4*E4,2)");
    s.setFormula(4, 7, "=ROUND(F4*0.19,2)");
    s.setFormula(4, 8, "=F4+G4");
    for (int c = 4; c <= 8; ++c)
        s.setCellStyle(4, c, money);
    s.setText(4, 9, "#DBF");
    s.setText(6, 2, "TOTAL");
    for (int c = 4; c <= 8; ++c)
        s.setFormula(6, c,
                     QStringLiteral("=SUM(%1:%2)")
                         .arg(QChar('A' + c - 1) + QString("3"), QChar('A' + c - 1) + QString("4")));
    return wb.saveToMemory();
}

void fillRecord(Sheet& s, int row, int i)
{
    s.setInteger(row, 1, i);
    s.setText(row, 2, QStringLiteral("Consumator %1").arg(i));
    s.setText(row, 3, QStringLiteral("Str. Principala %1").arg(i % 300));
    s.setNumber(row, 4, 10 + i % 17);
    s.setNumber(row, 5, 4.37);
    s.setEmpty(row, 9);
}

bool checkReport(const QByteArray& bytes, int records)
{
    Workbook wb = Workbook::loadFromMemory(bytes);
    Sheet& s = wb.sheet(0);
    const int total = 4 + records + 1;
    const QString want = QStringLiteral("=SUM(D3:D%1)").arg(3 + records);
    if (s.cellFormula(total, 4) != want ||
        s.cellFormula(4 + records - 1, 6) != QStringLiteral("=ROUND(D%1*E%1,2)").arg(3 + records)) {
        std::printf("  wrong result: %s\n", qPrintable(s.cellFormula(total, 4)));
        return false;
    }
    return true;
}

// 49 rows: two invoice copies of 23 rows with a separator and a page-break row.
QByteArray invoiceTemplate()
{
    Workbook wb;
    Sheet& s = wb.addSheet("Facturi");
    const int framed = wb.addStyle([] {
        CellStyle st;
        st.left = st.right = st.top = st.bottom = {BorderStyle::Thin, 8};
        return st;
    }());
    for (int copy = 0; copy < 2; ++copy) {
        const int top = 1 + copy * 25;
        s.setText(top, 1, "SOCIETATEA");
        s.setText(top + 1, 1, "Cod Fiscal");
        s.setText(top + 2, 5, "F A C T U R A");
        s.mergeCells({top + 2, top + 2, 5, 8});
        s.setText(top + 3, 5, "Seria");
        s.setText(top + 3, 6, "#SR");
        s.setText(top + 4, 5, "Numarul");
        s.setText(top + 4, 6, "#NR");
        s.setText(top + 5, 1, "Cumparator");
        s.setText(top + 5, 2, "#CUMPARATOR");
        s.mergeCells({top + 5, top + 5, 2, 4});
        const int line = top + 9;
        s.setText(line - 1, 1, "Nr. crt.");
        s.setText(line, 1, "%NRCRT");
        s.setText(line, 2, "#DENUMIRE");
        s.mergeCells({line, line, 2, 4});
        s.setText(line, 5, "mc");
        s.setText(line, 6, "#CANT");
        s.setText(line, 7, "#PRETU");
        s.setFormula(line, 8, QStringLiteral("=F%1*G%1").arg(line));
        s.setFormula(line, 9, QStringLiteral("=H%1*$C$%2/100").arg(line).arg(top + 6));
        s.setText(line, 10, "#DBF");
        for (int c = 1; c <= 9; ++c)
            s.setCellStyle(line, c, framed);
        s.setText(line + 2, 7, "Total");
        s.setFormula(line + 2, 8, QStringLiteral("=SUM(H%1:H%2)").arg(line - 1).arg(line));
        s.setFormula(line + 2, 9, QStringLiteral("=SUM(I%1:I%2)").arg(line - 1).arg(line));
        s.setFormula(line + 3, 8, QStringLiteral("=H%1+I%1").arg(line + 2));
        s.setText(top + 20, 1, "Semnatura");
    }
    s.setText(25, 1, "- - - - - - - - - - - - - - - - - - - - - - - - -");
    s.setText(49, 1, "#PageBreak");
    return wb.saveToMemory();
}

// Returns the time, or -1 when a block was refused.
double invoices(int count, QByteArray* out, QString* error)
{
    Workbook wb = Workbook::loadFromMemory(invoiceTemplate());
    Sheet& s = wb.sheet(0);
    const int block = 49;
    QElapsedTimer t;
    t.start();
    try {
        for (int i = 0; i < count; ++i) {
            const int at = s.rowCount() + 2;
            s.insertRowCopies(1, block, at, 1);
            s.setText(at + 3, 6, "A");
            s.setInteger(at + 4, 6, 1000 + i);
            s.setText(at + 5, 2, QStringLiteral("Consumator %1").arg(i));
            for (int copy = 0; copy < 2; ++copy) {
                const int line = at + 9 + copy * 26; // the second copy moved by one row
                s.insertRowCopies(line, line, 1);
                for (int k = 0; k < 2; ++k) {
                    s.setInteger(line + k, 1, k + 1);
                    s.setText(line + k, 2, k ? "Canalizare" : "Apa potabila");
                    s.setNumber(line + k, 6, 12.5);
                    s.setNumber(line + k, 7, 5.03);
                }
            }
        }
        s.deleteRows(1, block + 1);
        for (int r = 1; r <= s.rowCount(); ++r)
            if (s.cellText(r, 1).compare(QLatin1String("#PAGEBREAK"), Qt::CaseInsensitive) == 0) {
                s.setEmpty(r, 1);
                if (r > 1)
                    s.insertPageBreak(r);
            }
        *out = wb.saveToMemory();
    } catch (const XlsError& e) {
        *error = e.message();
        return -1;
    }
    return ms(t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool ok = true;
    const int records = 10000;

    {
        Workbook wb = Workbook::loadFromMemory(reportTemplate());
        Sheet& s = wb.sheet(0);
        QElapsedTimer t;
        t.start();
        int row = 4;
        for (int i = 1; i <= records; ++i) {
            s.insertRowCopies(row, row, 1);
            fillRecord(s, row, i);
            ++row;
        }
        s.deleteRows(row, 1);
        const double fill = ms(t);
        const QByteArray bytes = wb.saveToMemory();
        const double total = ms(t);
        std::printf(
            "report, one copy per record: %d records filled in %.0f ms, saved in %.0f ms, %.0f ms in all "
            "(%lld bytes)\n",
            records, fill, total - fill, total, qlonglong(bytes.size()));
        ok &= checkReport(bytes, records) && total <= 1000;
    }
    {
        Workbook wb = Workbook::loadFromMemory(reportTemplate());
        Sheet& s = wb.sheet(0);
        QElapsedTimer t;
        t.start();
        s.insertRowCopies(4, 4, records);
        for (int i = 1; i <= records; ++i)
            fillRecord(s, 3 + i, i);
        s.deleteRows(4 + records, 1);
        const QByteArray bytes = wb.saveToMemory();
        const double total = ms(t);
        std::printf("report, all copies at once: %.0f ms with the save\n", total);
        ok &= checkReport(bytes, records) && total <= 1000;
    }
    {
        QByteArray bytes;
        QString error;
        const double t = invoices(1200, &bytes, &error);
        std::printf("1,200 invoice blocks of 49 rows: %.0f ms with the save (%lld bytes)\n", t,
                    qlonglong(bytes.size()));
        if (t < 0) {
            std::printf("  refused: %s\n", qPrintable(error));
            ok = false;
        } else {
            Workbook wb = Workbook::loadFromMemory(bytes);
            const int breaks = int(wb.sheet(0).pageBreaks().size());
            std::printf("  %d rows, %d page breaks\n", wb.sheet(0).rowCount(), breaks);
            ok &= breaks == MaxPageBreaks;
        }
    }
    {
        QByteArray bytes;
        QString error;
        QElapsedTimer t;
        t.start();
        const double r = invoices(2000, &bytes, &error);
        std::printf("2,000 invoice blocks: %s after %.0f ms: %s\n", r < 0 ? "refused" : "ACCEPTED", ms(t),
                    qPrintable(error));
        ok &= r < 0;
    }
    return ok ? 0 : 1;
}
