// Fuzzes the dBase reader and writer: each input is a table file.  It is opened, every
// value of every record is read through the cursor and through SQL, and when the store
// accepts it for writing, a record is appended, one is updated and deleted, and the table
// is packed; afterwards the table must still open and count what was written.  Anything
// but a StoreError is a finding.
//
// An input holding the journal mark "VDRJRNL1" is a table followed by a hot journal left
// beside it (its check is made to match unless the input ends in 0xFF, so the entries are
// reached): opening the table recovers from it, which must never write outside the table
// (the file never grows, nothing else appears in the folder) nor crash.

#include "store/Database.h"
#include "store/DbfFile.h"
#include "store/SqlText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    const QString journal = detail::journalPathFor(path);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype mark = input.indexOf("VDRJRNL1");
    const QByteArray table = mark < 0 ? input : input.left(mark);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(table);
    }
    QFile::remove(journal);
    if (mark >= 0) {
        QByteArray j = input.mid(mark);
        if (j.size() >= 16 && std::uint8_t(j.back()) != 0xFF) {
            const quint64 sum = detail::journalChecksum(j.constData(), j.size() - 8);
            for (int i = 0; i < 8; ++i)
                j[j.size() - 8 + i] = char((sum >> (8 * i)) & 0xFF);
        }
        QFile f(journal);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(j);
        f.close();
        const QStringList before = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        try {
            recoverTable(path);
        } catch (const StoreError&) {
        }
        if (QFileInfo(path).size() > table.size())
            std::abort(); // the recovery wrote past the table's end
        QStringList after = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : after) {
            if (!before.contains(name))
                std::abort(); // the recovery wrote beside the table
        }
        QFile::remove(journal);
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
