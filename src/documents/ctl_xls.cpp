// vodractl xls: look into .xls workbooks the way the program reads them.
//   xls dump FILE          one line per cell: sheet, row, column, type, value or formula
//                          (formulas add their stored result), tab-separated
//   xls roundtrip IN OUT   opens IN and saves it unchanged as OUT

#include "app/CtlCommand.h"
#include "documents/xls/Workbook.h"

#include <QTextStream>

namespace {

using namespace vodra::xls;

// The backslash goes first; done later, it would double the backslashes that the other
// replacements add. A tab inside a cell comes out as the two characters \t, so each cell keeps to
// one line and its columns.
QString escaped(QString s)
{
    s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    s.replace(QLatin1String("\t"), QLatin1String("\\t"));
    s.replace(QLatin1String("\n"), QLatin1String("\\n"));
    s.replace(QLatin1String("\r"), QLatin1String("\\r"));
    return s;
}

// There is no default case, so a compiler can warn when a new CellType is not handled; "?" covers
// values outside the enum.
const char* typeName(CellType t)
{
    switch (t) {
    case CellType::Empty:
        return "empty";
    case CellType::Number:
        return "number";
    case CellType::Text:
        return "text";
    case CellType::Bool:
        return "bool";
    case CellType::Error:
        return "error";
    case CellType::Formula:
        return "formula";
    }
    return "?";
}

// The workbook is loaded whole before the first line is printed, so a file that fails to load
// gives no partial output.
int dump(const QString& path, QTextStream& out)
{
    Workbook wb = Workbook::load(path);
    for (int s = 0; s < wb.sheetCount(); ++s) {
        const Sheet& sheet = wb.sheet(s);
        const QString name = escaped(sheet.name());
        for (int r = 1; r <= sheet.rowCount(); ++r) {
            for (int c = 1; c <= sheet.columnCount(); ++c) {
                const CellType t = sheet.cellType(r, c);
                // Cells that carry only formatting are left out as well.
                if (t == CellType::Empty)
                    continue;
                out << name << '\t' << r << '\t' << c << '\t' << typeName(t) << '\t';
                if (t == CellType::Formula) {
                    const QString f = sheet.cellFormula(r, c);
                    // The placeholder keeps the formula column filled, so the stored result stays
                    // in the sixth column.
                    out << (f.isEmpty() ? QStringLiteral("<unprintable formula>") : escaped(f)) << '\t'
                        << escaped(sheet.cellText(r, c));
                } else {
                    out << escaped(sheet.cellText(r, c));
                }
                out << '\n';
            }
        }
    }
    return 0;
}

// Returns 0 on success, 1 when a workbook cannot be read or written, and 2 for wrong arguments. A
// known word with the wrong number of arguments falls through to the usage text.
int runXls(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        if (args.size() == 2 && args[0] == QLatin1String("dump"))
            return dump(args[1], out);
        if (args.size() == 3 && args[0] == QLatin1String("roundtrip")) {
            Workbook::load(args[1]).save(args[2]);
            return 0;
        }
    } catch (const XlsError& e) {
        err << "vodractl xls: " << e.message() << "\n";
        return 1;
    }
    err << "usage: vodractl xls dump FILE | vodractl xls roundtrip IN OUT\n";
    return 2;
}

} // namespace

VODRA_CTL_COMMAND(xls, "xls dump FILE | xls roundtrip IN OUT", runXls)
