/*
 * Fills a spreadsheet template in memory and saves it under a temporary name. OpenWorkbook loads
 * the template and reserves the path, ReplaceTag and WriteRows change the first sheet, and
 * CloseWorkbook saves and lets go of the workbook. The open workbook in m_book is the shared
 * state: when it is null, the filling steps return without doing anything. Matching of tags and
 * markers and the writing of typed values are borrowed from TExportXLSModel, so both fillers treat
 * dates and empty values alike.
 */
#include "documents/ExpXlsOle.h"

#include "common/Helpers.h"
#include "common/Ui.h"
#include "documents/ExportXlsModel.h"
#include "store/Database.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace vodra {

TExpXLSOLE::TExpXLSOLE(const AppContext& ctx) : m_ctx(ctx) {}

TExpXLSOLE::~TExpXLSOLE() = default;

bool TExpXLSOLE::OpenWorkbook(const QString& templatePath, bool useAutomation)
{
    // No spreadsheet program can be driven on this platform: the file is filled directly,
    // which is the fall-back the automation way takes when its program is missing.
    Q_UNUSED(useAutomation);
    // Whatever was open before is dropped unsaved, so a failed opening cannot leave an older
    // workbook or path behind.
    m_book.reset();
    m_workingCopy.clear();
    m_error.clear();
    if (templatePath.isEmpty() || !QFileInfo(templatePath).isFile()) {
        m_error = QStringLiteral("Sablonul ") + templatePath + QStringLiteral(" lipseste.");
        return false;
    }
    try {
        // The workbook stays in a local until the path is found as well; each failure below
        // therefore leaves m_book null and IsOpen() false. The XlsError for a template without
        // sheets is caught here and ends up in m_error.
        auto book = std::make_unique<xls::Workbook>(xls::Workbook::load(templatePath));
        if (book->sheetCount() == 0)
            throw xls::XlsError(QStringLiteral("Sablonul ") + templatePath +
                                QStringLiteral(" nu are nicio foaie."));
        book->setCurrentSheet(0);
        const QString copy = TempFileName(m_ctx, QStringLiteral("XLSTmp"), QStringLiteral(".xls"));
        if (copy.isEmpty()) {
            m_error = QStringLiteral("Nu pot scrie in ") + m_ctx.tempFolder + QStringLiteral(" !");
            return false;
        }
        m_book = std::move(book);
        m_workingCopy = copy;
    } catch (const xls::XlsError& e) {
        m_error = e.message();
        return false;
    }
    return true;
}

QString TExpXLSOLE::ValueText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Whole values below 1e15 in size go through qint64, so 12.0 gives "12". From 1e15 on, and
        // for fractions, the 15-digit form applies: 0.5 gives "0.5", 1e15 gives "1e+15".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    default:
        return value.toString();
    }
}

void TExpXLSOLE::ReplaceTag(const QString& tag, const QVariant& value)
{
    if (!m_book || tag.isEmpty())
        return;
    xls::Sheet& sheet = m_book->currentSheet();
    // FoldCase changes only a to z and keeps the length, so a position found in the folded text is
    // valid in the original text. A folding that could lengthen the text would break the cutting
    // below.
    const QString upperTag = TExportXLSModel::FoldCase(tag);
    const QString valueText = ValueText(value);
    const bool dates1904 = m_book->dates1904();
    const int rows = sheet.rowCount();
    const int cols = sheet.columnCount();
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (sheet.cellType(r, c) != xls::CellType::Text)
                continue;
            const QString text = sheet.cellText(r, c);
            const QString upper = TExportXLSModel::FoldCase(text);
            qsizetype at = upper.indexOf(upperTag);
            if (at < 0)
                continue;
            // The cell contains the tag and, trimmed, is just as long, so it holds nothing else: "
            // [UNITATE] " counts as the tag alone.
            if (text.trimmed().size() == tag.size()) {
                // The whole cell is the tag: the value keeps its type.
                if (value.typeId() == QMetaType::QString || !value.isValid())
                    sheet.setText(r, c, value.toString());
                else if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
                    TExportXLSModel::WriteFieldValue(sheet, r, c, value, dates1904);
                else if (value.canConvert<double>())
                    sheet.setNumber(r, c, value.toDouble());
                else
                    sheet.setText(r, c, valueText);
                continue;
            }
            // Inside a longer text: every occurrence, the search going on after the value put
            // in, so a value holding its own tag is written once.
            QString out;
            // from marks the end of the part already copied. For "[AN]-[AN]" and the value 2024:
            // the tag is found at 0, from becomes 4, the next one is at 5, from becomes 9, and the
            // result is "2024-2024".
            qsizetype from = 0;
            while (at >= 0) {
                out += QStringView(text).mid(from, at - from);
                out += valueText;
                from = at + upperTag.size();
                at = upper.indexOf(upperTag, from);
            }
            out += QStringView(text).mid(from);
            sheet.setText(r, c, out);
        }
    }
}

void TExpXLSOLE::RepeatRow(int row, int count)
{
    if (!m_book || count < 1 || row < 1)
        return;
    m_book->currentSheet().insertRowCopies(row, row, count);
}

void TExpXLSOLE::WriteRows(store::Query& query)
{
    if (!m_book)
        return;
    xls::Sheet& sheet = m_book->currentSheet();
    const int rows = sheet.rowCount();
    const int cols = sheet.columnCount();
    const QString dbf = QStringLiteral("#DBF");
    int dataRow = 0;
    for (int r = 1; r <= rows && dataRow == 0; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (sheet.cellType(r, c) == xls::CellType::Text &&
                TExportXLSModel::IsMarkerText(sheet.cellText(r, c), dbf)) {
                // The marker goes before the row is repeated, or each copy would carry it.
                sheet.setEmpty(r, c);
                dataRow = r;
                break;
            }
        }
    }
    if (dataRow == 0)
        return;

    // The copies hold what the data row holds, so its markers are read once.
    struct Action
    {
        int col;
        int field; // -1: the record count
    };
    // One entry per column in query order, so an index found here is also the index into a record.
    // When two columns fold to the same name, the first is used.
    QStringList upperNames;
    for (const QString& n : query.columns())
        upperNames << QLatin1Char('#') + TExportXLSModel::FoldCase(n);
    QList<Action> actions;
    for (int c = 1; c <= cols; ++c) {
        if (sheet.cellType(dataRow, c) != xls::CellType::Text)
            continue;
        const QString t = TExportXLSModel::FoldCase(sheet.cellText(dataRow, c).trimmed());
        // Markers have to fill the cell. A "#" text that names no column gets no action and stays
        // as it stands, in the copies too.
        if (t == QLatin1String("%NRCRT")) {
            actions.append({c, -1});
        } else if (t.startsWith('#')) {
            const int field = int(upperNames.indexOf(t));
            if (field >= 0)
                actions.append({c, field});
        }
    }

    const int remembered = query.position();
    const QVector<QVariantList>& data = query.rows();
    const int count = int(data.size());
    // The data row itself takes the first record: 3 records need 2 copies. For 1 or 0 records the
    // number is 0 or -1, which RepeatRow ignores; with none, the row's other markers stay.
    RepeatRow(dataRow, count - 1);
    const bool dates1904 = m_book->dates1904();
    for (int n = 0; n < count; ++n) {
        const QVariantList& record = data.at(n);
        const int row = dataRow + n;
        for (const Action& a : actions) {
            if (a.field < 0)
                sheet.setInteger(row, a.col, n + 1);
            else
                TExportXLSModel::WriteFieldValue(
                    sheet, row, a.col, a.field < record.size() ? record.at(a.field) : QVariant(), dates1904);
        }
    }
    query.setPosition(remembered);
}

// The workbook is moved out first, so the filler is closed even when save throws. m_workingCopy
// keeps the path until the next OpenWorkbook.
QString TExpXLSOLE::CloseWorkbook(bool show)
{
    if (!m_book)
        return QString();
    std::unique_ptr<xls::Workbook> book = std::move(m_book);
    const QString path = m_workingCopy;
    book->save(path);
    book.reset();
    if (show)
        OpenResult(path);
    return path;
}

} // namespace vodra
