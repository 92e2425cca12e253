#pragma once

// The SQLite module "dbf": one virtual table per table file named in a statement.
//
// A statement sees each table as it was when the statement started (files are opened and
// their record counts taken before preparing, and closed when it ends, so no table stays
// open between statements).  A statement that writes a table takes its write lock at its
// begin, before it reads, and keeps it to its end.  Writes are collected while the statement
// runs and applied at commit, with before-images in the table's journal until SQLite's last
// word, so a statement that fails part-way, or is killed, leaves every table as it was.
// Equality constraints
// are served from in-memory indexes per (file, column), kept while the file's signature
// (inode, size, modification time, header count) stays the same and updated by our own
// appends.

#include "store/DbfFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace vodra::store::detail {

// The slots of the number keys of an index.  Identifiers and invoice numbers are whole
// numbers below a million, which take their slot from a plain array by value: a lookup reads
// one entry where a hash table of 100,000 keys misses the cache (a distribution's joins look
// every consumer up twice).  The array grows only as far as the keys are dense; a key beyond
// that goes to the hash table and stays there.  Keys equal as doubles (0 and -0) are one.
class NumberKeys
{
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    // The slot of key; `next` when the key is new.
    std::uint32_t emplace(double key, std::uint32_t next)
    {
        const std::int64_t k = direct(key);
        if (k >= 0 && (size_t(k) < m_direct.size() || size_t(k) < kDenseFrom + 8 * size())) {
            if (size_t(k) >= m_direct.size())
                m_direct.resize(std::min(std::max(size_t(k) + 1, 2 * m_direct.size()), kDirectKeys), kNone);
            std::uint32_t& slot = m_direct[size_t(k)];
            if (slot == kNone) {
                const auto it = m_other.find(key); // placed there while the array was shorter
                if (it != m_other.end())
                    return it->second;
                slot = next;
                ++m_directCount;
            }
            return slot;
        }
        return m_other.emplace(key, next).first->second;
    }
    std::uint32_t find(double key) const
    {
        const std::int64_t k = direct(key);
        if (k >= 0 && size_t(k) < m_direct.size() && m_direct[size_t(k)] != kNone)
            return m_direct[size_t(k)];
        const auto it = m_other.find(key);
        return it == m_other.end() ? kNone : it->second;
    }
    size_t size() const { return m_directCount + m_other.size(); }

private:
    static constexpr size_t kDirectKeys = size_t(1) << 20;
    static constexpr size_t kDenseFrom = 4096;
    // The array index of a whole key below kDirectKeys, else -1.
    static std::int64_t direct(double key)
    {
        if (!(key >= 0 && key < double(kDirectKeys)))
            return -1;
        const auto k = std::int64_t(key);
        return double(k) == key ? k : -1;
    }
    std::vector<std::uint32_t> m_direct;
    size_t m_directCount = 0;
    std::unordered_map<double, std::uint32_t> m_other;
};

// Record numbers of every key of one column; a key is the value SQL sees (numbers as
// double, text and dates as UTF-8).  Built in one pass over the file: each key gets a slot,
// the records of all slots sit in one array in record order; records appended later go to
// `late`.
class ColumnIndex
{
public:
    explicit ColumnIndex(const FieldInfo& field);
    bool numeric() const { return m_numeric; }
    size_t keys() const { return m_numeric ? m_numberSlots.size() : m_textSlots.size(); }

    // Builds from records [0, count) of the file (a large one is read in parts side by side);
    // the numbers of its deleted records go to `deleted`, in record order.  Returns false when
    // the file turned out shorter than `count` (the index then holds what could be read).
    bool build(const DbfFile& file, qint64 count, std::vector<std::uint32_t>* deleted);
    // A record appended after build().
    void add(const char* record, std::uint32_t recordNumber);

    // Appends the record numbers of a key to out, in record order.
    void find(double number, std::vector<std::uint32_t>& out) const;
    void find(const std::string& text, std::vector<std::uint32_t>& out) const;

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    // The key of a record: false when it has none (blank, or of the other kind).
    bool keyOf(const FieldInfo& field, const char* record, double& number, std::string& text) const;
    void collect(std::uint32_t slot, std::vector<std::uint32_t>& out) const;

    FieldInfo m_field;
    bool m_numeric = true;
    NumberKeys m_numberSlots;
    std::unordered_map<std::string, std::uint32_t> m_textSlots;
    // Slot s holds m_records[m_starts[s] .. m_starts[s + 1]).
    std::vector<std::uint32_t> m_starts, m_records;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_late;
};

// The deletion flag and the bytes of one field (`length` bytes at `offset`) of records
// [0, count), in one pass of large reads; a large file is read in parts side by side on a
// few threads (copying 500 MB out of the page cache is what such a pass costs).  Calls
// fn(part, slices, firstRecord, n) for blocks of records, each slice the flag followed by
// the field.  Returns false when the file turned out shorter.
using SliceFn = std::function<void(int part, const char* slices, qint64 first, qint64 n)>;
int readParts(const DbfFile& file, qint64 count);
bool readColumn(const DbfFile& file, qint64 count, int offset, int length, const SliceFn& fn);
// The deletion flags of records [0, count) of a file, read ahead block by block on a few
// threads while a scan walks them (a COUNT(*) then costs little more than the read itself).
// The scan waits only for a block not read yet.  The file must outlive the object.
class FlagScan
{
public:
    struct Block
    {
        std::vector<std::uint32_t> deleted; // record numbers, in order
        bool whole = true;                  // false: the file ended inside the block
        std::exception_ptr error;
    };
    FlagScan(const DbfFile& file, qint64 count);
    ~FlagScan(); // stops the reading and waits for its threads
    FlagScan(const FlagScan&) = delete;
    FlagScan& operator=(const FlagScan&) = delete;

    qint64 blockRecords() const { return m_per; }
    // Block k (records from k * blockRecords()), once read; rethrows the error of its read.
    const Block& block(qint64 k);
    // Every deleted record, when all blocks were read whole; null otherwise.
    std::shared_ptr<std::vector<std::uint32_t>> all();

private:
    void read(qint64 k, std::vector<char>& buf);
    void run();
    const DbfFile& m_file;
    qint64 m_count;
    qint64 m_per;
    qint64 m_blocks;
    std::vector<Block> m_done;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::atomic<qint64> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_threads; // none for a small file
    std::vector<char> m_buf;            // then read here
};

// Test hook: files of at least partsFromBytes are read in parts, in reads of blockBytes
// (0: the defaults), so that small test tables take that path.
void setColumnReadForTests(qint64 partsFromBytes, qint64 blockBytes);

struct FileCache
{
    FileSignature signature;
    std::map<int, std::shared_ptr<ColumnIndex>> indexes; // shared: a cursor keeps its own alive
    // The records flagged deleted, in order, once a pass over the file has seen them.
    std::shared_ptr<const std::vector<std::uint32_t>> deleted;
};

// One quoted table name of SQL text and the file it stands for.
struct TableRef
{
    QString token; // the name as SQL writes it (between the quotes, quotes undoubled)
    QString path;  // the file
};

struct TableEntry
{
    int id = 0;
    QString token;
    QString path;
    QList<FieldInfo> declared;     // the columns SQLite was told about
    bool declaredLive = false;     // the virtual table exists in SQLite
    std::unique_ptr<DbfFile> file; // open for the running statement only

    // Whole data of a small table, read at most once per statement, when it scans the
    // table or has looked many records up.
    QByteArray snapshot;
    bool snapshotTried = false;
    int singleReads = 0;

    // Changes of the running statement, applied at commit.
    QByteArray appends;
    qint64 appendCount = 0;
    Overwrites overwrites;
    std::vector<int> touchedOffsets; // field offsets the applied overwrites wrote
    bool lockHeld = false;
    bool applied = false;
    UndoImage undo;
    FileSignature signatureBefore;
    qint64 firstAppended = 0;

    void clearChanges();
};

class DbfModule
{
public:
    explicit DbfModule(sqlite3* db);
    ~DbfModule();

    // Opens every table the statement names and declares (or re-declares) it to SQLite.
    void beginStatement(const QList<TableRef>& refs);
    // Closes what beginStatement opened.
    void endStatement();
    void invalidate(const QString& path);

    // For the SQLite callbacks.
    TableEntry* entry(int id) const;
    std::shared_ptr<ColumnIndex> index(TableEntry& e, int column);
    // The records of the file flagged deleted, in order, when a pass over this version of the
    // file has seen them all (null otherwise); keepDeleted records what a pass saw.
    std::shared_ptr<const std::vector<std::uint32_t>> knownDeleted(TableEntry& e);
    void keepDeleted(TableEntry& e, std::shared_ptr<const std::vector<std::uint32_t>> deleted);
    size_t indexedKeys(const TableEntry& e, int column) const; // 0 while there is no valid index
    void afterCommit(TableEntry& e);
    void forget(const QString& path);
    sqlite3* db() const { return m_db; }

private:
    void execOrThrow(const QString& sql);
    FileCache& cacheFor(const TableEntry& e); // emptied when the file changed
    sqlite3* m_db;
    std::vector<std::unique_ptr<TableEntry>> m_entries; // by id - 1
    QHash<QString, TableEntry*> m_byToken;              // by name as SQLite compares names
    QHash<QString, FileCache> m_caches;                 // by file path
    QList<TableEntry*> m_inUse;
};

// Names SQLite treats as the same table: ASCII letters compared without case.
QString sqlNameKey(const QString& name);

// The double-quoted names of SQL text that end in .dbf (any case), quotes undoubled, in
// order of appearance; string literals, comments and other quoting are skipped.
QStringList quotedDbfNames(const QString& sql);

} // namespace vodra::store::detail
