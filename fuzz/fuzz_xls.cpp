// Fuzzes the workbook reader.  An input that starts like a compound file is read as a whole
// .xls file; any other input is taken as the workbook stream itself and wrapped in a
// container first, so that the record parser, not only the container, meets the mutations.
// What loads is edited a little (rows copied and deleted), saved and read again: the saved
// bytes must load.

#include "documents/xls/Ole.h"
#include "documents/xls/Workbook.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace vodra::xls;

namespace {

void touch(Workbook& wb)
{
    for (int s = 0; s < wb.sheetCount(); ++s) {
        Sheet& sheet = wb.sheet(s);
        const int rows = std::min(sheet.rowCount(), 200);
        const int cols = std::min(sheet.columnCount(), 40);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                (void)sheet.cellText(r, c);
                (void)sheet.cellFormula(r, c);
            }
        if (!sheet.isWorksheet() || rows == 0)
            continue;
        try {
            sheet.insertRowCopies(1, std::min(rows, 3), std::min(rows, 2), 2);
            sheet.deleteRows(std::min(rows, 2), 3);
            sheet.insertPageBreak(2);
        } catch (const XlsError&) {
            // refusals (arrays cut, sheet full) are expected outcomes
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        if (!bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) {
            vodra::xls::detail::OleFile f;
            f.workbook = bytes;
            bytes = vodra::xls::detail::writeOle(f);
        }
        Workbook wb = Workbook::loadFromMemory(bytes);
        touch(wb);
        const QByteArray saved = wb.saveToMemory();
        try {
            Workbook again = Workbook::loadFromMemory(saved);
            if (again.sheetCount() != wb.sheetCount())
                std::abort();
        } catch (const XlsError& e) {
            // A workbook we wrote must always read back.
            std::fprintf(stderr, "saved workbook does not load: %s\n", e.what());
            std::abort();
        }
    } catch (const XlsError&) {
    }
    return 0;
}
