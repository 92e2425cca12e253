#pragma once

// Fills spreadsheet templates (.xls workbooks the utility may edit) for reports and VAT
// invoices.  A template is an ordinary workbook whose cells hold marker texts: the engine
// replaces markers by values, repeats a marked data row once per record of a query, writes
// invoice lines into a marked row, saves the result as "Rap<n>.xls" in the program folder
// and hands it to the desktop's "open" action.  Totals stay formulas of the template; the
// spreadsheet program computes them when it opens the result.
//
// Marker cells: a text cell is a marker when its whole text, trimmed, equals the marker,
// letters a-z compared without regard to case.  A marker inside a longer text is not one.
//
//   "#DBF"          in the data row: the row repeated per record or per invoice line
//   "%NRCRT"        in the data row: the running number 1, 2, ...
//   "#<COLUMN>"     in the data row: the value of that query column
//   "#TIP"          in the data row: the consumer type as text (when the query has TIP)
//   "#PageBreak"    first column: a page break goes before that row (invoice documents)
//   anything else   replaced by a value the caller gives (SetMarker, SetAmount, ...)
//
// Errors: every operation that needs the workbook throws xls::XlsError when none is open
// (OpenTemplate failed or was never called); its message names the reason and is fit to be
// shown as it is.  Errors of the workbook layer (a full sheet, a damaged file, a failed save)
// are XlsError as well.  Finish without an open workbook does nothing.

#include "common/AppContext.h"
#include "documents/xls/Workbook.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace vodra::store {
class Query;
}

namespace vodra {

// One invoice line as the line store keeps it, every amount already rounded.
struct InvoiceLine
{
    QString name;         // at most 100 characters
    QString unit;         // at most 6 characters
    double quantity = 0;  // four decimals
    double unitPrice = 0; // without VAT, two decimals
    double value = 0;     // without VAT, two decimals
    double vat = 0;       // two decimals
};

class TExportXLSModel
{
public:
    // The line store holds this many lines; AddLine refuses more.
    static constexpr int MaxLines = 12;

    explicit TExportXLSModel(const AppContext& ctx);
    ~TExportXLSModel();
    TExportXLSModel(const TExportXLSModel&) = delete;
    TExportXLSModel& operator=(const TExportXLSModel&) = delete;

    // Opens the workbook at path and makes its first sheet current; a workbook still open
    // is dropped unsaved.  False (and nothing open) when the file does not exist or cannot
    // be read as a workbook; LastError() then tells why.
    bool OpenTemplate(const QString& path);
    bool IsOpen() const;
    QString LastError() const { return m_error; }

    // Every marker cell of the sheet receives the text.
    void SetMarker(const QString& marker, const QString& text);
    // The same, for the rows from firstRow to the last row.
    void SetMarkerFrom(const QString& marker, const QString& text, int firstRow);
    // The same, writing a number.
    void SetNumberFrom(const QString& marker, int firstRow, double number);
    // Every marker cell receives the amount, given in ten-thousandths, as a number.
    void SetAmount(const QString& marker, qint64 amount);

    // Repeats the data row (the last row holding "#DBF"; every "#DBF" cell is emptied) once
    // per record from the query's current position to its end, then deletes the pattern
    // row, so that totals over a range ending on the data row sum exactly the records.  In
    // each copy: "%NRCRT" gets the record's count; "#TIP" the type text of column TIP (0
    // "PAUSAL", 1 "INDIVIDUAL", 2 "COMUN"); "#" + a column name (the first matching column)
    // the column's value: a text as text, a number as number, a date as its day number
    // (the cell's format shows it as a date), 0 and NULL leave the cell empty.  A value is
    // a date when it is a date or a text of the ISO form YYYY-MM-DD (how the store gives
    // dates in SQL results); any other text is a text.  The query returns to the record it
    // stood on.  Nothing happens without a data row.
    void FillRows(store::Query& query);

    // The invoice-line store.
    void ClearLines();
    // Adds one line: name, unit, VAT rate in percent, price with VAT and quantity, the last
    // three in ten-thousandths.  The amounts are those of SplitLine (common/LineAmounts.h):
    // unit price without VAT u = P / (1 + r / 100) and value u x Q rounded to two decimals,
    // halves upward, and VAT the rest of P x Q so rounded.  False, and nothing added, when
    // the store already holds MaxLines lines.
    bool AddLine(const QString& name, const QString& unit, qint64 vatRate, qint64 price, qint64 quantity);
    // Adds one line whose amounts are already computed (the invoice documents take them from
    // the invoice-line builder): quantity in ten-thousandths, unit price, value and VAT in bani.
    bool AddLineAmounts(const QString& name, const QString& unit, qint64 quantity, qint64 unitPrice,
                        qint64 value, qint64 vat);
    const QList<InvoiceLine>& Lines() const { return m_lines; }
    // Writes the lines at the first "#DBF" row at or below firstRow: that cell is emptied,
    // the row is repeated once per line, and line k fills, counting columns to the left of
    // the marker, 9: k; 8: name; 5: unit; 4: quantity; 3: unit price; 2: value; 1: VAT.
    // The lines stay, so a second call fills the next copy of the invoice.  Nothing happens
    // without lines or without a "#DBF" row below firstRow.  A marker left of column J
    // leaves no room for the line columns: XlsError naming the cell.
    void WriteLines(int firstRow);

    // Every row whose first cell reads "#PageBreak" (letters a-z in any case) gets an empty
    // first cell and a page break before it.  Returns the number of breaks set.
    int MarkPageBreaks();

    // The current sheet and its workbook, for documents that also copy or delete blocks of
    // rows (the invoice list); XlsError when nothing is open.
    xls::Sheet& CurrentSheet();
    xls::Workbook& CurrentWorkbook();

    // Saves the result in the program folder under the first of "Rap0.xls" ... "Rap100.xls"
    // that does not exist or can be deleted, closes the workbook and, when asked, opens the
    // result with the desktop's "open" action.  When every name is taken the workbook is
    // closed unsaved.  Returns the path saved, empty when nothing was saved.  Does nothing
    // when no workbook is open.  A failed save closes the workbook and throws XlsError.
    // Names in `keep` are passed over (earlier parts of the same document).
    QString Finish(bool openAfter, const QStringList& keep = {});
    // Saves the result under path and closes the workbook (for callers that name the file
    // themselves); XlsError when it cannot be saved.  Does nothing when no workbook is open.
    void SaveAs(const QString& path);

    // Shared by the fillers: the marker test and a value of a query written into a cell.
    static bool IsMarkerText(const QString& cellText, const QString& upperMarker);
    static QString FoldCase(const QString& text); // letters a-z in upper case, nothing else
    static void WriteFieldValue(xls::Sheet& sheet, int row, int col, const QVariant& value, bool dates1904);

private:
    xls::Sheet& sheetOrThrow();
    void replaceMarker(const QString& marker, int firstRow, const QVariant& value);

    AppContext m_ctx;
    std::unique_ptr<xls::Workbook> m_book;
    QString m_error;
    QList<InvoiceLine> m_lines;
};

} // namespace vodra
