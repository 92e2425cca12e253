// Fuzzes the dBase reader and writer: each input is a table file.  It is opened, every
// value of every record is read through the cursor and through SQL, and when the store
// accepts it for writing, a record is appended, one is updated and deleted, and the table
// is packed; afterwards the table must still open and count what was written.  Anything
// but a StoreError is a finding.

#include "store/Database.h"
#include "store/SqlText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace vodra::store;

namespace {

// In the current folder: run_fuzz.sh starts the target in a scratch folder it removes.
QString scratchPath()
{
    static const QString path = [] {
        const QString dir = QDir::currentPath() + QStringLiteral("/fuzz_dbf.%1").arg(::getpid());
        QDir().mkpath(dir);
        return dir + QStringLiteral("/in.dbf");
    }();
    return path;
}

void readAll(const QString& path)
{
    auto t = DbfTable::open(path, OpenMode::Shared, true);
    for (qint64 r = 0; r < t->recordCount(); ++r) {
        t->isDeleted(r);
        t->record(r);
    }
    if (!t->fields().isEmpty()) {
        t.reset();
        Database db;
        db.query("SELECT * FROM " + quoted(path));
        db.query("SELECT COUNT(*) FROM " + quoted(path) + " A JOIN " + quoted(path) +
                 " B ON A.rowid = B.rowid");
    }
}

// Packing syncs the file to disk, which costs more than everything else: one input in four.
void writeSome(const QString& path, bool pack)
{
    qint64 before = 0;
    {
        auto t = DbfTable::open(path);
        if (!t->isWritable() || t->fields().isEmpty())
            return;
        before = t->recordCount();
        t->append({});
        t->update(before, 0, QVariant());
        t->setDeleted(before, true);
        if (t->recordCount() != before + 1)
            std::abort();
    }
    if (!pack)
        return;
    packTable(path);
    auto t = DbfTable::open(path, OpenMode::Shared, true);
    if (t->recordCount() > before)
        std::abort(); // the deleted record survived the pack
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString path = scratchPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        readAll(path);
        writeSome(path, size % 4 == 0);
        readAll(path);
    } catch (const StoreError&) {
        // refusing a bad file is the expected outcome
    }
    return 0;
}
