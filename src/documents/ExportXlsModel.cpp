/*
 * Fills a report or invoice template and saves it as a numbered file or under a given path.
 * OpenTemplate comes first; after it, markers are replaced by values, a pattern row is multiplied
 * for the records of a query, or invoice lines gathered beforehand are written beside a marker.
 * Finish or SaveAs ends the work and gives up the workbook. Filling without an open workbook
 * throws the error kept from the failed opening, with the exception of WriteLines when it has no
 * lines. The static helpers for markers and values need no open workbook.
 */
#include "documents/ExportXlsModel.h"

#include "common/Helpers.h"
#include "common/LineAmounts.h"
#include "common/Ui.h"
#include "documents/RtfReplace.h"
#include "store/Database.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace vodra {

namespace {

const QString kNoOpenFile = QStringLiteral("Nu exista niciun fisier deschis");

// Column letters have no zero digit, hence the c - 1 in both steps. Column 28: 27 % 26 = 1 gives
// B, 27 / 26 = 1 gives A, so row 5 reads "AB5".
QString cellName(int row, int col)
{
    QString letters;
    for (int c = col; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// upperMarker has to be folded already; only the cell's text is folded here.
bool isMarkerCell(const xls::Sheet& sheet, int row, int col, const QString& upperMarker)
{
    return sheet.cellType(row, col) == xls::CellType::Text &&
           TExportXLSModel::IsMarkerText(sheet.cellText(row, col), upperMarker);
}

// Day number of the workbook's date system: days since 30.12.1899 (so 1 is 31.12.1899 and the
// leap day the 1900 system counts falls before every date we write), or since 1.1.1904.
double dayNumber(const QDateTime& when, bool dates1904)
{
    const QDate base = dates1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const double days = double(base.daysTo(when.date()));
    // The time of day is the fraction of the day, counted in milliseconds: 18:00 adds 0.75.
    return days + when.time().msecsSinceStartOfDay() / 86400000.0;
}

// The store gives dates in SQL results as ISO text.
bool isoDate(const QString& text, QDate* date)
{
    if (text.size() != 10 || text.at(4) != '-' || text.at(7) != '-')
        return false;
    // Checking the digits one by one keeps other ten-character texts with dashes in these places
    // from being tried as dates. A well-formed but impossible day such as 2024-02-30 fails the
    // isValid test and so stays text.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    }
    *date = QDate::fromString(text, Qt::ISODate);
    return date->isValid();
}

// Halves go away from zero. This takes off the tail that a division in binary can leave, before
// the number reaches a cell.
double round4(double x)
{
    return std::round(x * 10000.0) / 10000.0;
}

// Numbers held as text count too, so "1" gives INDIVIDUAL. Text that is no number, or a number
// other than 0, 1 and 2, gives an empty text.
QString typeText(const QVariant& value)
{
    bool ok = false;
    const double t = value.toDouble(&ok);
    if (!ok)
        return QString();
    if (t == 0)
        return QStringLiteral("PAUSAL");
    if (t == 1)
        return QStringLiteral("INDIVIDUAL");
    if (t == 2)
        return QStringLiteral("COMUN");
    return QString();
}

} // namespace

TExportXLSModel::TExportXLSModel(const AppContext& ctx) : m_ctx(ctx) {}

TExportXLSModel::~TExportXLSModel() = default;

// Only the letters a to z change; letters with diacritics stay as they are, and so does the
// length. TExpXLSOLE::ReplaceTag relies on the equal length for its positions.
QString TExportXLSModel::FoldCase(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= 'a' && c <= 'z')
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return out;
}

// upperMarker has to come trimmed and in capitals, since only the cell's side is adjusted: "#dbf"
// passed here would match nothing. The size is compared first, which spares folding most texts.
bool TExportXLSModel::IsMarkerText(const QString& cellText, const QString& upperMarker)
{
    const QString t = cellText.trimmed();
    return t.size() == upperMarker.size() && FoldCase(t) == upperMarker;
}

// The type of the value decides the type of the cell. Text stays text even when it looks like a
// number, except for an ISO date, which becomes a day number. Null or invalid values empty the
// cell, so a marker in it does not survive.
void TExportXLSModel::WriteFieldValue(xls::Sheet& sheet, int row, int col, const QVariant& value,
                                      bool dates1904)
{
    if (!value.isValid() || value.isNull()) {
        sheet.setEmpty(row, col);
        return;
    }
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        QDate date;
        if (!isoDate(text, &date)) {
            sheet.setText(row, col, text);
            return;
        }
        number = dayNumber(QDateTime(date, QTime(0, 0)), dates1904);
        break;
    }
    case QMetaType::QByteArray:
        sheet.setText(row, col, QString::fromUtf8(value.toByteArray()));
        return;
    case QMetaType::QDate:
        number = dayNumber(QDateTime(value.toDate(), QTime(0, 0)), dates1904);
        break;
    case QMetaType::QDateTime:
        number = dayNumber(value.toDateTime(), dates1904);
        break;
    default: {
        bool ok = false;
        number = value.toDouble(&ok);
        // A value that cannot be read as a finite number becomes 0, and the test below then
        // empties the cell.
        if (!ok || !std::isfinite(number))
            number = 0;
        break;
    }
    }
    // Zero shows as an empty cell, for amounts and day numbers alike; in the 1904 system that
    // includes 1.1.1904 at midnight, which is day 0.
    if (number == 0)
        sheet.setEmpty(row, col);
    else
        sheet.setNumber(row, col, number);
}

// The earlier workbook is dropped before anything is tested. On failure m_error holds the reason,
// which sheetOrThrow later throws if the caller goes on filling.
bool TExportXLSModel::OpenTemplate(const QString& path)
{
    m_book.reset();
    m_error.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_error = kNoOpenFile + QStringLiteral(": sablonul ") + path + QStringLiteral(" lipseste.");
        return false;
    }
    try {
        auto book = std::make_unique<xls::Workbook>(xls::Workbook::load(path));
        if (book->sheetCount() == 0)
            throw xls::XlsError(QStringLiteral("Sablonul ") + path + QStringLiteral(" nu are nicio foaie."));
        book->setCurrentSheet(0);
        m_book = std::move(book);
    } catch (const xls::XlsError& e) {
        m_error = kNoOpenFile + QStringLiteral(": ") + e.message();
        return false;
    }
    return true;
}

bool TExportXLSModel::IsOpen() const
{
    return m_book != nullptr;
}

// Each step that needs a sheet comes through here, so a failed opening is reported with its own
// reason, and one that was not attempted with the general text.
xls::Sheet& TExportXLSModel::sheetOrThrow()
{
    if (!m_book)
        throw xls::XlsError(m_error.isEmpty() ? kNoOpenFile : m_error);
    return m_book->currentSheet();
}

xls::Sheet& TExportXLSModel::CurrentSheet()
{
    return sheetOrThrow();
}

xls::Workbook& TExportXLSModel::CurrentWorkbook()
{
    // Called just for its check: it throws before a null m_book could be dereferenced.
    sheetOrThrow();
    return *m_book;
}

// Goes through all rows from firstRow on and replaces each cell that consists of the marker alone;
// a marker inside a longer text is left. A Double becomes a number cell, where 0 is written as 0,
// unlike in WriteFieldValue. Other types are written as text.
void TExportXLSModel::replaceMarker(const QString& marker, int firstRow, const QVariant& value)
{
    xls::Sheet& sheet = sheetOrThrow();
    const QString upper = FoldCase(marker.trimmed());
    const int rows = sheet.rowCount();
    const int cols = sheet.columnCount();
    for (int r = std::max(1, firstRow); r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (!isMarkerCell(sheet, r, c, upper))
                continue;
            if (value.typeId() == QMetaType::Double)
                sheet.setNumber(r, c, value.toDouble());
            else
                sheet.setText(r, c, value.toString());
        }
    }
}

void TExportXLSModel::SetMarker(const QString& marker, const QString& text)
{
    replaceMarker(marker, 1, text);
}

void TExportXLSModel::SetMarkerFrom(const QString& marker, const QString& text, int firstRow)
{
    replaceMarker(marker, firstRow, text);
}

void TExportXLSModel::SetNumberFrom(const QString& marker, int firstRow, double number)
{
    replaceMarker(marker, firstRow, QVariant(number));
}

// amount counts ten-thousandths: 125000 is written as 12.5.
void TExportXLSModel::SetAmount(const QString& marker, qint64 amount)
{
    replaceMarker(marker, 1, QVariant(double(amount) / 10000.0));
}

// Writes the records from the query's current one to the last, so the caller chooses the start by
// positioning the query.
void TExportXLSModel::FillRows(store::Query& query)
{
    xls::Sheet& sheet = sheetOrThrow();
    const QString dbf = QStringLiteral("#DBF");
    const int rows = sheet.rowCount();
    const int cols = sheet.columnCount();
    int dataRow = 0;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (isMarkerCell(sheet, r, c, dbf)) {
                // Emptied before the row is copied, so that no copy shows the marker.
                sheet.setEmpty(r, c);
                dataRow = r;
                break;
            }
        }
    }
    if (dataRow == 0)
        return;

    // Every copy of the pattern row holds the same markers, so they are read once.
    enum class Kind
    {
        Count,
        Type,
        Field,
    };
    struct Action
    {
        int col;
        Kind kind;
        int field;
    };
    const QStringList& names = query.columns();
    QStringList upperNames;
    for (const QString& n : names)
        upperNames << QLatin1Char('#') + FoldCase(n);
    // The TIP column is written as a word, so its marker is tested before the general "#" case,
    // which would write the bare number. Without such a column the index is -1 and the marker
    // stays as text.
    const int tipField = int(upperNames.indexOf(QStringLiteral("#TIP")));
    QList<Action> actions;
    for (int c = 1; c <= cols; ++c) {
        if (sheet.cellType(dataRow, c) != xls::CellType::Text)
            continue;
        const QString t = FoldCase(sheet.cellText(dataRow, c).trimmed());
        if (t == QLatin1String("%NRCRT")) {
            actions.append({c, Kind::Count, -1});
        } else if (t == QLatin1String("#TIP") && tipField >= 0) {
            actions.append({c, Kind::Type, tipField});
        } else if (t.startsWith('#')) {
            const int field = int(upperNames.indexOf(t));
            if (field >= 0)
                actions.append({c, Kind::Field, field});
        }
    }

    const int start = query.position();
    const QVector<QVariantList>& data = query.rows();
    // With 10 records and the query on index 4, 6 are written. A position outside the data gives
    // 0, and then only the pattern row is removed.
    const int count = start >= 0 && start < data.size() ? int(data.size()) - start : 0;
    const bool dates1904 = m_book->dates1904();
    // One insertion of all copies gives the same sheet as one copy per record inserted at the
    // moving pattern row, at the cost of a single shift of the rows below.
    if (count > 0)
        sheet.insertRowCopies(dataRow, dataRow, count);
    for (int i = 0; i < count; ++i) {
        const int row = dataRow + i;
        const QVariantList& record = data.at(start + i);
        for (const Action& a : actions) {
            const QVariant v = a.field >= 0 && a.field < record.size() ? record.at(a.field) : QVariant();
            switch (a.kind) {
            case Kind::Count:
                sheet.setInteger(row, a.col, i + 1);
                break;
            case Kind::Type:
                sheet.setText(row, a.col, typeText(v));
                break;
            case Kind::Field:
                WriteFieldValue(sheet, row, a.col, v, dates1904);
                break;
            }
        }
    }
    // There is one copy per record besides the pattern, so one row is left over at the end. With
    // the pattern in row 10 and 3 records, rows 10 to 12 are filled and row 13 goes; with no
    // record, row 10 itself goes.
    sheet.deleteRows(dataRow + count, 1);
    // Puts the query back where the caller had it.
    query.setPosition(start);
}

void TExportXLSModel::ClearLines()
{
    m_lines.clear();
}

// SplitLine works out the unit price, the value and the VAT; the line is then stored the same way
// as one whose amounts are already known. False means the list is full and the line was not taken.
bool TExportXLSModel::AddLine(const QString& name, const QString& unit, qint64 vatRate, qint64 price,
                              qint64 quantity)
{
    if (m_lines.size() >= MaxLines)
        return false;
    const LineAmounts a = SplitLine(vatRate, price, quantity);
    return AddLineAmounts(name, unit, quantity, a.unitPrice, a.value, a.vat);
}

// The quantity comes in ten-thousandths, the amounts in hundredths: quantity 25000 is 2.5 and
// value 1250 is 12.50. Longer names are cut to 100 characters and units to 6.
bool TExportXLSModel::AddLineAmounts(const QString& name, const QString& unit, qint64 quantity,
                                     qint64 unitPrice, qint64 value, qint64 vat)
{
    if (m_lines.size() >= MaxLines)
        return false;
    InvoiceLine line;
    line.name = name.left(100);
    line.unit = unit.left(6);
    line.quantity = double(quantity) / 10000.0;
    line.unitPrice = double(unitPrice) / 100.0;
    line.value = double(value) / 100.0;
    line.vat = double(vat) / 100.0;
    m_lines.append(line);
    return true;
}

// Writes the gathered lines to the left of the first "#DBF" found from firstRow on. Without lines
// it returns before asking for a sheet, leaving the marker in place. The lines are kept
// afterwards, so a new invoice needs ClearLines first.
void TExportXLSModel::WriteLines(int firstRow)
{
    if (m_lines.isEmpty())
        return;
    xls::Sheet& sheet = sheetOrThrow();
    const QString dbf = QStringLiteral("#DBF");
    const int rows = sheet.rowCount();
    const int cols = sheet.columnCount();
    int row = 0;
    int col = 0;
    for (int r = std::max(1, firstRow); r <= rows && row == 0; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (isMarkerCell(sheet, r, c, dbf)) {
                row = r;
                col = c;
                break;
            }
        }
    }
    if (row == 0)
        return;
    // The leftmost cell written is col - 9, which has to be at least column 1, hence the limit of
    // 10. The test runs before the sheet is changed.
    if (col < 10)
        throw xls::XlsError(QStringLiteral("Marcajul #DBF din celula %1 trebuie sa stea in coloana J sau mai "
                                           "la dreapta: liniile facturii se scriu in cele noua coloane "
                                           "din stanga lui.")
                                .arg(cellName(row, col)));
    sheet.setEmpty(row, col);
    const int n = int(m_lines.size());
    // The marker row takes the first line, so n lines need n - 1 copies.
    if (n > 1)
        sheet.insertRowCopies(row, row, n - 1);
    for (int k = 0; k < n; ++k) {
        const InvoiceLine& line = m_lines.at(k);
        const int r = row + k;
        // With the marker in J: number in A, name in B, unit in E, quantity in F, unit price in G,
        // value in H and VAT in I. C and D are left alone and keep what the template has there.
        sheet.setInteger(r, col - 9, k + 1);
        sheet.setText(r, col - 8, line.name);
        sheet.setText(r, col - 5, line.unit);
        sheet.setNumber(r, col - 4, round4(line.quantity));
        sheet.setNumber(r, col - 3, round4(line.unitPrice));
        sheet.setNumber(r, col - 2, round4(line.value));
        sheet.setNumber(r, col - 1, round4(line.vat));
    }
}

// Looks in the first column only. The marker is emptied in each case, but row 1 gets no break,
// having nothing above it. The result counts the breaks the sheet accepted.
int TExportXLSModel::MarkPageBreaks()
{
    xls::Sheet& sheet = sheetOrThrow();
    const QString marker = QStringLiteral("#PAGEBREAK");
    int set = 0;
    const int rows = sheet.rowCount();
    for (int r = 1; r <= rows; ++r) {
        if (!isMarkerCell(sheet, r, 1, marker))
            continue;
        sheet.setEmpty(r, 1);
        if (r >= 2 && sheet.insertPageBreak(r))
            ++set;
    }
    return set;
}

// The workbook is given up at the start, so the model is closed whatever follows. An empty result
// means that nothing was open or that no name could be had, and then nothing is saved.
QString TExportXLSModel::Finish(bool openAfter, const QStringList& keep)
{
    if (!m_book)
        return QString();
    std::unique_ptr<xls::Workbook> book = std::move(m_book);
    QString path;
    QDir().mkpath(m_ctx.programFolder);
    // Takes the first of Rap0.xls to Rap100.xls that is not in keep and that DeleteUnheldFile
    // reports as cleared. The entries of keep are compared as whole paths, so they have to be
    // spelled as candidate is built here.
    for (int n = 0; n <= 100; ++n) {
        const QString candidate = m_ctx.programFolder + QStringLiteral("/Rap") + QString::number(n) + ".xls";
        if (keep.contains(candidate))
            continue;
        if (DeleteUnheldFile(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return QString();
    // Saved and released before the file is opened for the operator, so the result is complete on
    // disk by then.
    book->save(path);
    book.reset();
    if (openAfter)
        OpenResult(path);
    return path;
}

// Closes the model as Finish does, but takes the path as given and does not open the result. A
// second call finds nothing open and returns.
void TExportXLSModel::SaveAs(const QString& path)
{
    if (!m_book)
        return;
    std::unique_ptr<xls::Workbook> book = std::move(m_book);
    book->save(path);
}

} // namespace vodra
