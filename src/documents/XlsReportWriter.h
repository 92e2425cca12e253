#pragma once

// A new workbook written cell by cell, for reports that have no template: texts and
// numbers in Arial 10, regular or bold, optionally framed with thin borders, numbers with a
// format such as "0.00", column widths in characters.  Rows and columns count from 1.

#include "documents/xls/Workbook.h"

#include <QList>
#include <QString>

namespace vodra {

struct ReportCellFormat
{
    bool bold = false;
    bool framed = false;  // thin border on all four sides
    QString numberFormat; // empty: General
    xls::HAlign align = xls::HAlign::General;
    bool wrap = false;
    bool operator==(const ReportCellFormat&) const = default;
};

class XlsReportWriter
{
public:
    explicit XlsReportWriter(const QString& sheetName = QStringLiteral("Sheet1"));
    XlsReportWriter(const XlsReportWriter&) = delete;
    XlsReportWriter& operator=(const XlsReportWriter&) = delete;

    // Width of column col in characters; the list form sets columns 1, 2, ... in order.
    void setColumnWidth(int col, double characters);
    void setColumnWidths(const QList<double>& characters);
    void setRowHeight(int row, double points);

    void writeText(int row, int col, const QString& text, const ReportCellFormat& format = {});
    void writeNumber(int row, int col, double value, const ReportCellFormat& format = {});
    // Formats a cell without a value (a framed empty cell of a table).
    void formatCell(int row, int col, const ReportCellFormat& format);
    void merge(int firstRow, int firstCol, int lastRow, int lastCol);

    // Last row written to (0 before the first cell).
    int lastRow() const { return m_sheet->rowCount(); }

    // Writes the workbook; the file at path is replaced only once it is complete.  Throws
    // xls::XlsError when it cannot be written.
    void save(const QString& path) const;

    xls::Workbook& workbook() { return m_book; }
    xls::Sheet& sheet() { return *m_sheet; }

private:
    int styleFor(const ReportCellFormat& format);

    xls::Workbook m_book;
    xls::Sheet* m_sheet = nullptr;
    int m_regularFont = 0;
    int m_boldFont = 0;
    QList<std::pair<ReportCellFormat, int>> m_styles;
};

} // namespace vodra
