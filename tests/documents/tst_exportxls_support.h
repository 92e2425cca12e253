#pragma once

// Helpers of the spreadsheet filler tests: templates built in a few lines, and two readers
// of the results that share no code with ours: gnumeric's ssconvert (which recomputes the
// formulas) and python3-xlrd (which tells empty, text and number cells apart).

#include "TestSupport.h"
#include "documents/xls/Workbook.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace vodra::test {

// A template written to folder/name from cell texts: "=..." is a formula, a text that
// reads as a number is a number, anything else a text.  Rows and columns from 1.
struct TemplateCell
{
    int row;
    int col;
    QString content;
};

inline QString writeTemplate(const QString& path, const QList<TemplateCell>& cells,
                             const std::function<void(xls::Workbook&, xls::Sheet&)>& extra = {})
{
    xls::Workbook book;
    xls::Sheet& sheet = book.addSheet(QStringLiteral("Foaie"));
    for (const TemplateCell& c : cells) {
        bool isNumber = false;
        const double n = c.content.toDouble(&isNumber);
        if (c.content.startsWith('='))
            sheet.setFormula(c.row, c.col, c.content);
        else if (isNumber)
            sheet.setNumber(c.row, c.col, n);
        else
            sheet.setText(c.row, c.col, c.content);
    }
    if (extra)
        extra(book, sheet);
    book.save(path);
    return path;
}

// Comma-separated text as ssconvert writes it: fields in double quotes may hold commas,
// line breaks and doubled quotes.  One list of field texts per line.
inline QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// The first sheet of each workbook as ssconvert computes it (without --recalc it would show
// the results stored in the file, and a filled template stores none) and shows it through
// the cells' number formats: one list of cell texts per row.  The conversions run side by
// side; an empty list for a workbook ssconvert could not read.
inline QList<QList<QStringList>> ssconvertRowsOfEach(const QStringList& xlsPaths)
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < xlsPaths.size(); ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("ssconvert"),
                 {QStringLiteral("--recalc"), QStringLiteral("--export-type=Gnumeric_stf:stf_assistant"),
                  QStringLiteral("--export-options=format=preserve separator=,"), xlsPaths.at(i),
                  dir.filePath(QStringLiteral("out%1.csv").arg(i))});
        runs.push_back(std::move(p));
    }
    QList<QList<QStringList>> out;
    for (int i = 0; i < xlsPaths.size(); ++i) {
        QProcess& p = *runs[size_t(i)];
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            qWarning("ssconvert failed: %s", p.readAllStandardError().constData());
            out.append(QList<QStringList>());
            continue;
        }
        QFile f(dir.filePath(QStringLiteral("out%1.csv").arg(i)));
        out.append(f.open(QIODevice::ReadOnly) ? parseCsv(QString::fromUtf8(f.readAll()))
                                               : QList<QStringList>());
    }
    return out;
}

inline QList<QStringList> ssconvertRows(const QString& xlsPath)
{
    return ssconvertRowsOfEach({xlsPath}).first();
}

// Cell text of ssconvert's result, "" outside; row and col from 1.
inline QString csvCell(const QList<QStringList>& rows, int row, int col)
{
    if (row < 1 || row > rows.size())
        return QString();
    const QStringList& r = rows.at(row - 1);
    return col >= 1 && col <= r.size() ? r.at(col - 1) : QString();
}

// Rows from..to, columns 1..cols of ssconvert's result, cells joined by '|' and rows by
// newlines, to compare a block of the sheet at once.
inline QString rowsText(const QList<QStringList>& rows, int from, int to, int cols)
{
    QStringList out;
    for (int r = from; r <= to; ++r) {
        QStringList cells;
        for (int c = 1; c <= cols; ++c)
            cells << csvCell(rows, r, c);
        out << cells.join('|');
    }
    return out.join('\n');
}

// A cell as xlrd reads it: type "empty", "text", "number", "bool", "error" (blank cells
// with only a style read as "empty").
struct XlrdCell
{
    QString type;
    QString text;
    double number = 0;
};

// Every cell of the first sheet through xlrd; sheet[row-1][col-1].
inline QList<QList<XlrdCell>> xlrdCells(const QString& xlsPath, int sheetIndex = 0)
{
    const QString script = QStringLiteral(R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sh = book.sheet_by_index(int(sys.argv[2]))
names = {xlrd.XL_CELL_EMPTY: 'empty', xlrd.XL_CELL_BLANK: 'empty', xlrd.XL_CELL_TEXT: 'text',
         xlrd.XL_CELL_NUMBER: 'number', xlrd.XL_CELL_DATE: 'number', xlrd.XL_CELL_BOOLEAN: 'bool',
         xlrd.XL_CELL_ERROR: 'error'}
out = []
for r in range(sh.nrows):
    row = []
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        t = names[cell.ctype]
        row.append({'t': t, 'v': cell.value if t in ('text', 'number') else ''})
    out.append(row)
print(json.dumps(out))
)");
    const QString json = runPython(script, {xlsPath, QString::number(sheetIndex)});
    QList<QList<XlrdCell>> rows;
    for (const QJsonValue& r : QJsonDocument::fromJson(json.toUtf8()).array()) {
        QList<XlrdCell> row;
        for (const QJsonValue& c : r.toArray()) {
            XlrdCell cell;
            cell.type = c.toObject().value("t").toString();
            const QJsonValue v = c.toObject().value("v");
            if (cell.type == QLatin1String("number"))
                cell.number = v.toDouble();
            else
                cell.text = v.toString();
            row << cell;
        }
        rows << row;
    }
    return rows;
}

inline XlrdCell xlrdCell(const QList<QList<XlrdCell>>& rows, int row, int col)
{
    if (row < 1 || row > rows.size() || col < 1 || col > rows.at(row - 1).size())
        return {QStringLiteral("empty"), QString(), 0};
    return rows.at(row - 1).at(col - 1);
}

// "number:12.5", "text:Ana", "empty:" - one string per cell, easy to compare in QCOMPARE.
inline QString describe(const XlrdCell& c)
{
    if (c.type == QLatin1String("number"))
        return QStringLiteral("number:") + QString::number(c.number, 'g', 15);
    return c.type + ':' + c.text;
}

} // namespace vodra::test
