#pragma once

// The ".vodra" backup archive: a signed 32-bit little-endian count N, then N entries, each
// the name length L, the bare file name in Windows-1250, the file size S and the file's
// content as one complete zlib stream at level 9.  Nothing else: no signature, no
// compressed length; a reader finds the next entry where the zlib stream ends.
//
// The reader treats an archive as outside input: every name must be a bare file name, every
// length must fit in what is left of the archive, every stream must inflate to exactly S
// bytes, and the whole of the declared content must fit on the target's disk.  Files are
// only ever created directly inside the target folder.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

namespace vodra::backup {

// Progress of a long archive operation: the maximum once, then the position as it advances.
class ArchiveProgress
{
public:
    virtual ~ArchiveProgress() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
};

struct ArchiveEntry
{
    QString name;
    qint64 size = 0;
    bool operator==(const ArchiveEntry&) const = default;
};

struct ArchiveResult
{
    bool ok = false;
    QString error;               // why it failed, for messages and logs
    QList<ArchiveEntry> entries; // entries written, or read so far
};

// S is a signed 32-bit field: a larger file cannot be stored faithfully.
constexpr qint64 MaxEntrySize = std::numeric_limits<qint32>::max();
// Longest name a reader accepts (a file name on the platforms the archive travels between).
constexpr int MaxNameLength = 255;

// The bare name in the archive's code page; false when a character has no Windows-1250 form.
bool EncodeArchiveName(const QString& name, QByteArray* out);
// False for bytes outside Windows-1250 and for control characters.
bool DecodeArchiveName(const QByteArray& bytes, QString* out);
// A bare file name: not empty, not "." or "..", no path separator, no drive colon.
bool IsBareFileName(const QString& name);

// A file larger than this is deflated in blocks of this size on several threads, joined
// into its one stream; a file no larger is deflated whole, exactly as by a single deflater.
// The archive's bytes depend on the block size only, never on the number of threads.
constexpr qint64 DefaultBlockSize = qint64(4) << 20;
constexpr qint64 MaxBlockSize = qint64(1) << 30;

// How a save spreads its work.  The defaults follow the machine; tests choose both.
struct ArchiveOptions
{
    int threads = 0;      // 0: one per core this process may run on
    qint64 blockSize = 0; // 0: DefaultBlockSize
};

// The cores this process may run on, at least one.
int MachineThreads();

// Writes the archive from the given files (full paths) in their order, each stored under its
// bare name.  The archive appears at the path only when it is complete; on failure nothing
// is left there.  Files larger than MaxEntrySize fail the write.  The progress runs over the
// bytes of the files (scaled down to fit an int) and advances as blocks are compressed.
ArchiveResult WriteArchiveFiles(const QStringList& files, const QString& archivePath,
                                ArchiveProgress* progress = nullptr, const ArchiveOptions& options = {});
// Lists the folder (non-empty files) and writes them; an empty folder writes nothing and fails.
ArchiveResult WriteArchive(const QString& folder, const QString& archivePath,
                           ArchiveProgress* progress = nullptr, const ArchiveOptions& options = {});

// Unpacks into the target folder (which must exist).  On failure the target may hold some
// files of the entries before the fault; callers unpack into a scratch folder.  N of 0 reads
// as a success with no entry.
ArchiveResult ReadArchive(const QString& archivePath, const QString& targetFolder,
                          ArchiveProgress* progress = nullptr);
ArchiveResult ReadArchiveData(const QByteArray& archive, const QString& targetFolder,
                              ArchiveProgress* progress = nullptr);
// Checks every entry (names, sizes, streams) without writing anything.
ArchiveResult ListArchive(const QString& archivePath);

} // namespace vodra::backup
