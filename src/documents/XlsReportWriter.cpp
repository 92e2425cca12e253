/*
 * Builds a one-sheet workbook in memory and writes it out on save(). Each write sets a cell's
 * content and then its style, which styleFor looks up or creates from a ReportCellFormat. The two
 * fonts are registered in the constructor, so later styles only refer to their indexes.
 */
#include "documents/XlsReportWriter.h"

namespace vodra {

XlsReportWriter::XlsReportWriter(const QString& sheetName)
{
    m_sheet = &m_book.addSheet(sheetName);
    m_book.setCurrentSheet(m_sheet->index());
    xls::Font regular;
    regular.name = QStringLiteral("Arial");
    // A twip is a twentieth of a point, so 200 is 10 points.
    regular.heightTwips = 200;
    m_regularFont = m_book.addFont(regular);
    xls::Font bold = regular;
    bold.bold = true;
    m_boldFont = m_book.addFont(bold);
}

void XlsReportWriter::setColumnWidth(int col, double characters)
{
    m_sheet->setColumnWidth(col, characters);
}

void XlsReportWriter::setColumnWidths(const QList<double>& characters)
{
    // The list counts from 0 and the columns from 1: the first width goes to column 1.
    for (int i = 0; i < characters.size(); ++i)
        m_sheet->setColumnWidth(i + 1, characters.at(i));
}

void XlsReportWriter::setRowHeight(int row, double points)
{
    m_sheet->setRowHeight(row, points);
}

// Equal formats share one workbook style, so a table of a thousand framed cells adds a single
// style. The search is linear, which suits the few formats of a report.
int XlsReportWriter::styleFor(const ReportCellFormat& format)
{
    for (const auto& [f, index] : m_styles) {
        if (f == format)
            return index;
    }
    xls::CellStyle style;
    style.font = format.bold ? m_boldFont : m_regularFont;
    // Index 0 is the General format, so an empty format registers nothing.
    style.numberFormat = format.numberFormat.isEmpty() ? 0 : m_book.addNumberFormat(format.numberFormat);
    style.horizontal = format.align;
    style.wrapText = format.wrap;
    if (format.framed) {
        const xls::Border thin{xls::BorderStyle::Thin, xls::ColorAutomatic};
        style.left = style.right = style.top = style.bottom = thin;
    }
    const int index = m_book.addStyle(style);
    m_styles.append({format, index});
    return index;
}

void XlsReportWriter::writeText(int row, int col, const QString& text, const ReportCellFormat& format)
{
    m_sheet->setText(row, col, text);
    m_sheet->setCellStyle(row, col, styleFor(format));
}

void XlsReportWriter::writeNumber(int row, int col, double value, const ReportCellFormat& format)
{
    m_sheet->setNumber(row, col, value);
    m_sheet->setCellStyle(row, col, styleFor(format));
}

void XlsReportWriter::formatCell(int row, int col, const ReportCellFormat& format)
{
    m_sheet->setCellStyle(row, col, styleFor(format));
}

void XlsReportWriter::merge(int firstRow, int firstCol, int lastRow, int lastCol)
{
    m_sheet->mergeCells({firstRow, lastRow, firstCol, lastCol});
}

void XlsReportWriter::save(const QString& path) const
{
    m_book.save(path);
}

} // namespace vodra
