#pragma once

// One open table file: descriptor, locks, the record count as readers may trust it, reads
// of whole records and batches of writes that can be undone.  DbfTable and the SQL module
// are built on it.
//
// Crash safety: a new record's bytes are written with the end-of-file mark after them while
// the byte at the record's start still holds the old end mark; only then is the record's
// deletion flag written, and last the header count.  A process killed at any point leaves
// either no new record or a complete one, for us and for readers that stop at the end mark.
//
// Locks are open-file-description locks on bytes far beyond any record, so they never
// cover data and readers take none: every opener holds a read lock on the presence byte
// (an exclusive opener a write lock, refused while anyone else holds one), and writers
// serialise on the write byte for the few system calls of a batch.
//
// Rollback journal: before a batch changes a byte of the table, the bytes it will replace,
// the header and the old length go to "<table>-journal" beside it, synced; the table is
// changed and synced; then the journal is removed.  Whoever opens the table or takes its
// write lock next and finds a journal that no live writer holds (its owner died with the
// lock) puts the table back from it first.

#include "store/DbfFormat.h"
#include "store/DbfTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace vodra::store::detail {

// What identifies the state of a table file: when any of it changes, cached indexes are stale.
struct FileSignature
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    std::uint32_t headerCount = 0;
    bool operator==(const FileSignature&) const = default;
};

// New bytes for parts of existing records, kept compact: an UPDATE of every record of a
// large table makes one span per record and field.
class Overwrites
{
public:
    struct Span
    {
        qint64 record = 0;
        int offset = 0; // from the record start; 0 is the deletion flag
        int length = 0;
        qint64 at = 0; // in bytes()
    };
    void add(qint64 record, int offset, const char* data, int length);
    bool isEmpty() const { return m_spans.empty(); }
    size_t size() const { return m_spans.size(); }
    const std::vector<Span>& spans() const { return m_spans; }
    const char* data(const Span& s) const { return m_bytes.constData() + s.at; }
    // Orders the spans by place; of two for the same place the later one stays.
    void normalize();
    void clear();

private:
    std::vector<Span> m_spans;
    QByteArray m_bytes;
};

// Everything a batch changed, to put the file back byte for byte.
struct UndoImage
{
    bool active = false;
    QByteArray header; // the fixed 32 header bytes before
    qint64 size = 0;   // the file size before
    qint64 tailOffset = 0;
    QByteArray tail; // bytes from the first appended record to the old end
    Overwrites old;  // the bytes the overwrites replaced
};

enum class Access
{
    ReadWrite,
    ReadOnly,
    ReadWriteIfPossible, // read-only when the file or its medium cannot be written
};

class DbfFile
{
public:
    static std::unique_ptr<DbfFile> open(const QString& path, OpenMode mode, Access access);
    // Creates the file (never replacing one) and opens it shared for writing.
    static std::unique_ptr<DbfFile> create(const QString& path, const QList<FieldDef>& fields);
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const QString& path() const { return m_path; }
    QString fileName() const;
    const DbfLayout& layout() const { return m_layout; }
    bool isExclusive() const { return m_exclusive; }
    bool isReadOnly() const { return m_readOnly; }

    // Re-reads the header count and the file size; returns the records readers may trust.
    qint64 refresh();
    qint64 recordCount() const { return m_count; }
    const FileSignature& signature() const { return m_sig; }
    qint64 recordOffset(qint64 rec) const
    {
        return qint64(m_layout.headerLength) + rec * qint64(m_layout.recordLength);
    }

    // Reads up to n whole records starting at `first` (of those counted at the last
    // refresh) into buf; returns how many were read.
    qint64 readRecords(qint64 first, qint64 n, char* buf) const;

    // The write lock, counted so that a holder may call apply() inside.
    void lockWrite();
    void unlockWrite();

    // Applies overwrites and appends (whole records, recordLength bytes each) as one batch
    // under the write lock.  On failure the file is put back and StoreError is thrown.  When
    // `undo` is given it receives the before-images, so the caller can still take the batch
    // back (it must then hold the write lock until it decides).  Returns the number of the
    // first appended record.
    qint64 apply(const QByteArray& records, Overwrites overwrites, UndoImage* undo = nullptr);
    // Appends `count` records made block by block: fill(first, n, out) writes records
    // [first, first + n) of the batch into out.  A long batch then passes through one buffer
    // of a megabyte instead of being held whole.  What fill throws undoes the batch.
    using RecordFill = std::function<void(qint64 first, qint64 n, char* out)>;
    qint64 append(qint64 count, const RecordFill& fill);
    // Puts back what a batch changed and removes its journal; throws StoreError when that
    // fails too.
    void undo(const UndoImage& image);
    // The batch applied with an undo image is final: removes its journal.
    void commitBatch();
    bool hasLiveJournal() const { return m_journalLive; }

    void checkWritable() const;

    // Rewrites the whole table with a new layout through a temporary file renamed over this
    // one (exclusive opens only); `convert` builds each new record from an old one and
    // returns false to leave it out.  This object then refers to the new file.
    void rewrite(const DbfLayout& newLayout,
                 const std::function<bool(const char* oldRec, char* newRec)>& convert);

private:
    DbfFile() = default;
    void readHeaderAndLayout();
    void refreshLocked();
    void preadAll(char* buf, qint64 n, qint64 offset) const;
    void pwriteAll(const char* buf, qint64 n, qint64 offset);
    // Writes the spans (sorted, not overlapping) in few large writes: spans close together
    // are patched into a block read from the file.  With `old` the replaced bytes are kept.
    void writeSpans(const Overwrites& spans, Overwrites* old);
    // Reads the bytes the spans will replace into `old`, writing nothing.
    void collectOld(const Overwrites& spans, Overwrites* old);
    void touch();
    void syncTable();
    void writeJournal(const UndoImage& img);
    void removeJournal();
    // Puts the table back from a journal left by a writer that died; with `lockHeld` the
    // caller holds the write lock, else it is tried and a live writer's journal is left alone.
    void recoverIfNeeded(bool lockHeld);
    // apply() and append(): k records in blocks of blockRecords, each handed out by
    // block(first, n) (valid until the next call).
    using RecordBlocks = std::function<const char*(qint64 first, qint64 n)>;
    qint64 applyBatch(qint64 k, qint64 blockRecords, const RecordBlocks& block, Overwrites overwrites,
                      UndoImage* undoOut);

    int m_fd = -1;
    bool m_journalLive = false;
    bool m_synced = true; // journal and table go to the disk before a batch counts as done
    QString m_path;
    QString m_fileName;
    DbfLayout m_layout;
    bool m_exclusive = false;
    bool m_readOnly = false;
    int m_writeLocks = 0;
    qint64 m_count = 0;
    FileSignature m_sig;
};

// "<table file>-journal": the rollback journal of a table file.
QString journalPathFor(const QString& tablePath);
// Reads, checks and applies a journal to the table descriptor (opened for writing, write
// lock held), syncs and removes the journal.  A journal that was never completed (its
// writer died before it touched the table) is only removed.  Throws StoreError for a
// journal that does not belong to the table or asks for writes outside it, leaving both.
void restoreFromJournal(int fd, const QString& tablePath, const QString& journalPath);
// The 64-bit check ending a journal (over every byte before it): tells a complete journal
// from one whose writer died while writing it, or a damaged one.
quint64 journalChecksum(const char* p, qint64 n);

// Test hook: called before each write to a table file or its journal with a running number;
// a non-zero result fails that write with this errno after half of its bytes were written;
// kKillAfterHalf writes half of them and kills the process.
constexpr int kKillAfterHalf = -9;
using WriteHook = std::function<int(int writeNumber)>;
void setWriteHook(WriteHook hook);
// Test hook: journals and tables are not synced to the disk (a kill loses nothing by it, a
// power cut would); for tests that run many statements.
void setSyncForTests(bool on);

} // namespace vodra::store::detail
