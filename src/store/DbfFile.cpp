#include "store/DbfFile.h"

#include "base/Clock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vodra::store::detail {

namespace {

// Lock bytes: far beyond the 2 GiB that a dBase file can address, so they never cover data.
constexpr off_t kPresenceByte = 0x7FFFFFF0;
constexpr off_t kWriteByte = 0x7FFFFFF1;

WriteHook& writeHook()
{
    static WriteHook hook;
    return hook;
}
int g_writeNumber = 0;
bool g_sync = true;

QString& scratchFolder()
{
    static QString folder;
    return folder;
}

QString sysError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Writes n bytes at offset, retrying short writes; 0 when all were written, else the error.
// A test hook may make the write stop half way with the error it names, as a full disk would.
int pwriteFully(int fd, const char* buf, qint64 n, qint64 offset)
{
    int injected = writeHook() ? writeHook()(++g_writeNumber) : 0;
    const qint64 limit = injected ? n / 2 : n;
    if (injected == kKillAfterHalf) {
        // A power cut or kill in the middle of one write.
        if (limit > 0 && ::pwrite(fd, buf, size_t(limit), offset) < 0)
            ::_exit(97);
        ::raise(SIGKILL);
    }
    qint64 done = 0;
    while (done < limit) {
        const ssize_t w = ::pwrite(fd, buf + done, size_t(limit - done), offset + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : ENOSPC;
        done += w;
    }
    return injected;
}

enum class LockResult
{
    Taken,
    Conflict,
    Unsupported,
};

LockResult ofdLock(int fd, short type, off_t start, bool wait)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return LockResult::Taken;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EACCES)
            return LockResult::Conflict;
        return LockResult::Unsupported; // EINVAL, ENOLCK, EOPNOTSUPP: a file system without locks
    }
}

void warnNoLocks(const QString& path)
{
    // Tables are opened on several threads at once.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        qWarning().noquote() << "vodra: the file system of" << path
                             << "does not support file locks; tables there are not protected "
                                "against concurrent writers";
    }
}

// A writer waits this long for another's write lock, then gives up with a message.
constexpr int kWriteLockWaitMs = 30000;

constexpr char kJournalMagic[8] = {'V', 'D', 'R', 'J', 'R', 'N', 'L', '1'};
constexpr qint64 kJournalFixed = 8 + 4 + 4 + 8 + 8; // magic, lengths, old size, entries
constexpr qint64 kJournalEntryHead = 8 + 4;         // offset, length

} // namespace

quint64 journalChecksum(const char* p, qint64 n)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) {
        h ^= std::uint8_t(p[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

namespace {

template <typename T> void putLe(QByteArray& out, T v)
{
    char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = char((quint64(v) >> (8 * i)) & 0xFF);
    out.append(b, sizeof(T));
}

template <typename T> T getLe(const char* p)
{
    quint64 v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= quint64(std::uint8_t(p[i])) << (8 * i);
    return T(v);
}

void syncFolderOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool fileExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 mtimeNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

void setSyncForTests(bool on)
{
    g_sync = on;
}

void setWriteHook(WriteHook hook)
{
    writeHook() = std::move(hook);
    g_writeNumber = 0;
}

DbfFile::~DbfFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the description releases its locks
}

QString DbfFile::fileName() const
{
    return m_fileName;
}

std::unique_ptr<DbfFile> DbfFile::open(const QString& path, OpenMode mode, Access access)
{
    std::unique_ptr<DbfFile> f(new DbfFile);
    f->m_path = resolveTablePath(path);
    // Named in the messages of every encoded value: taken apart once, not per field.
    f->m_fileName = QFileInfo(f->m_path).fileName();
    f->m_exclusive = (mode == OpenMode::Exclusive);
    const QByteArray native = QFile::encodeName(f->m_path);
    bool readOnly = (access == Access::ReadOnly) && !f->m_exclusive;
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(native.constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (fd < 0 && !readOnly && access == Access::ReadWriteIfPossible && !f->m_exclusive &&
            (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR)) {
            readOnly = true;
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT)
                throw StoreError(QStringLiteral("Tabela %1 nu exista.").arg(f->m_path));
            throw StoreError(
                QStringLiteral("Tabela %1 nu poate fi deschisa: %2.").arg(f->m_path, sysError(err)));
        }
        f->m_fd = fd;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            f->m_fd = -1;
            throw StoreError(QStringLiteral("%1 nu este un fisier de tabela.").arg(f->m_path));
        }
        switch (ofdLock(fd, f->m_exclusive ? F_WRLCK : F_RDLCK, kPresenceByte, false)) {
        case LockResult::Taken:
            break;
        case LockResult::Unsupported:
            warnNoLocks(f->m_path);
            break;
        case LockResult::Conflict:
            ::close(fd);
            f->m_fd = -1;
            if (f->m_exclusive)
                throw StoreError(
                    QStringLiteral("Tabela %1 este deschisa de alt utilizator sau de alta operatie; "
                                   "operatia cere acces exclusiv. Incercati din nou dupa ce "
                                   "tabela este inchisa.")
                        .arg(f->m_path));
            throw StoreError(
                QStringLiteral("Tabela %1 este deschisa exclusiv de alt utilizator (impachetare sau "
                               "modificarea structurii). Incercati din nou.")
                    .arg(f->m_path));
        }
        // A table replaced by a rewrite between our open() and the lock: open the new one.
        struct stat now;
        if (::stat(native.constData(), &now) == 0 && (now.st_ino != st.st_ino || now.st_dev != st.st_dev) &&
            attempt < 5) {
            ::close(fd);
            f->m_fd = -1;
            continue;
        }
        break;
    }
    f->m_readOnly = readOnly;
    const QString& scratch = scratchFolder();
    f->m_synced =
        g_sync && (scratch.isEmpty() || !QFileInfo(f->m_path).absoluteFilePath().startsWith(scratch));
    f->recoverIfNeeded(false);
    f->readHeaderAndLayout();
    f->refresh();
    return f;
}

std::unique_ptr<DbfFile> DbfFile::create(const QString& path, const QList<FieldDef>& fields)
{
    const DbfLayout layout = layoutForFields(checkedNewFields(fields));
    const QByteArray native = QFile::encodeName(path);
    QByteArray bytes = headerBytes(layout, 0, vodra::Clock::today());
    bytes.append(kEndOfFile);
    // 0 when the new file was written whole; else the error, and *made whether the file could
    // be made at all (a file that could not be written whole is removed again).
    const auto writeNew = [&bytes](const QByteArray& file, bool* made) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        *made = fd >= 0;
        if (fd < 0)
            return errno;
        const int err = pwriteFully(fd, bytes.constData(), bytes.size(), 0);
        ::close(fd);
        if (err != 0)
            ::unlink(file.constData());
        return err;
    };
    // The header is written beside the table under a hidden name and linked in whole: a process
    // killed between creating the file and writing it would leave an empty table that no one
    // could open again, and that the next start would not create anew.
    const QFileInfo fi(path);
    const QByteArray staging = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                                                 QStringLiteral(".new") + QString::number(::getpid()));
    ::unlink(staging.constData()); // left by a killed process that had this number
    bool made = false;
    int err = writeNew(staging, &made);
    if (err == 0) {
        err = ::link(staging.constData(), native.constData()) == 0 ? 0 : errno;
        ::unlink(staging.constData());
        // A file system without hard links (some network shares) gets the table written in
        // place; that attempt also tells what else may have kept the link from being made.
        if (err != 0 && err != EEXIST)
            err = writeNew(native, &made);
    } else if (!made) {
        // Where no hidden name can be made, the table is written in place: that attempt also
        // tells whether the table exists already or what keeps it from being made.
        err = writeNew(native, &made);
    }
    if (err == EEXIST)
        throw StoreError(QStringLiteral("Tabela %1 exista deja.").arg(path));
    if (err != 0)
        throw StoreError(QStringLiteral("Tabela %1 nu poate fi creata: %2.").arg(path, sysError(err)));
    // The file is new: a journal of an earlier table of that name belongs to nothing now.
    ::unlink(QFile::encodeName(journalPathFor(path)).constData());
    return open(path, OpenMode::Shared, Access::ReadWrite);
}

void DbfFile::readHeaderAndLayout()
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw StoreError(QStringLiteral("Tabela %1 nu poate fi citita: %2.").arg(m_path, sysError(errno)));
    // The fixed part tells the header's length; read that much (at least the 521 bytes of a
    // dBase II header), not more: over a network every byte counts.
    char fixed[32] = {};
    if (st.st_size >= 32)
        preadAll(fixed, 32, 0);
    const qint64 stated = std::uint8_t(fixed[8]) | (std::uint8_t(fixed[9]) << 8);
    const qint64 want = std::min<qint64>({st.st_size, kMaxHeaderBytes, std::max<qint64>(stated, 600)});
    QByteArray head(want, '\0');
    qint64 got = 0;
    while (got < want) {
        const ssize_t r = ::pread(m_fd, head.data() + got, size_t(want - got), got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw StoreError(
                QStringLiteral("Tabela %1 nu poate fi citita: %2.").arg(m_path, sysError(errno)));
        if (r == 0)
            break;
        got += r;
    }
    m_layout = parseLayout(head.constData(), got, st.st_size, fileName());
}

void DbfFile::preadAll(char* buf, qint64 n, qint64 offset) const
{
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::pread(m_fd, buf + got, size_t(n - got), offset + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw StoreError(
                QStringLiteral("Tabela %1 nu poate fi citita: %2.").arg(m_path, sysError(errno)));
        if (r == 0) {
            std::memset(buf + got, 0, size_t(n - got));
            return;
        }
        got += r;
    }
}

void DbfFile::pwriteAll(const char* buf, qint64 n, qint64 offset)
{
    if (const int err = pwriteFully(m_fd, buf, n, offset))
        throw StoreError(QStringLiteral("Scrierea in tabela %1 a esuat: %2.").arg(m_path, sysError(err)));
}

qint64 DbfFile::refresh()
{
    refreshLocked();
    return m_count;
}

void DbfFile::refreshLocked()
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw StoreError(QStringLiteral("Tabela %1 nu poate fi citita: %2.").arg(m_path, sysError(errno)));
    char h[8] = {};
    preadAll(h, 8, 0);
    std::uint32_t headerCount;
    if (m_layout.dbase2)
        headerCount = std::uint8_t(h[1]) | (std::uint32_t(std::uint8_t(h[2])) << 8);
    else
        headerCount = std::uint8_t(h[4]) | (std::uint32_t(std::uint8_t(h[5])) << 8) |
                      (std::uint32_t(std::uint8_t(h[6])) << 16) | (std::uint32_t(std::uint8_t(h[7])) << 24);
    const qint64 hl = m_layout.headerLength;
    const qint64 rl = m_layout.recordLength;
    const qint64 complete = st.st_size > hl ? (st.st_size - hl) / rl : 0;
    qint64 count;
    if (qint64(headerCount) >= complete) {
        count = complete; // a header that claims more than the file holds: only whole records
    } else {
        // The header lags behind (a writer stopped between record and count): trust the
        // whole records after it whose deletion flag was written.
        count = headerCount;
        const qint64 chunk = std::max<qint64>(1, (1 << 20) / rl);
        QByteArray buf;
        bool stop = false;
        while (!stop && count < complete) {
            const qint64 n = std::min(chunk, complete - count);
            buf.resize(n * rl);
            preadAll(buf.data(), n * rl, recordOffset(count));
            for (qint64 i = 0; i < n; ++i) {
                const char flag = buf[i * rl];
                if (flag != ' ' && flag != '*') {
                    stop = true;
                    break;
                }
                ++count;
            }
        }
    }
    m_count = count;
    m_sig.device = quint64(st.st_dev);
    m_sig.inode = quint64(st.st_ino);
    m_sig.size = st.st_size;
    m_sig.mtimeNs = mtimeNs(st);
    m_sig.headerCount = headerCount;
}

qint64 DbfFile::readRecords(qint64 first, qint64 n, char* buf) const
{
    if (first < 0 || first >= m_count || n <= 0)
        return 0;
    n = std::min(n, m_count - first);
    const qint64 rl = m_layout.recordLength;
    qint64 got = 0;
    const qint64 want = n * rl;
    const qint64 offset = recordOffset(first);
    while (got < want) {
        const ssize_t r = ::pread(m_fd, buf + got, size_t(want - got), offset + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw StoreError(
                QStringLiteral("Tabela %1 nu poate fi citita: %2.").arg(m_path, sysError(errno)));
        if (r == 0)
            break; // the file shrank under us: hand out only what is there
        got += r;
    }
    return got / rl;
}

void DbfFile::checkWritable() const
{
    if (m_readOnly)
        throw StoreError(QStringLiteral("Tabela %1 este doar pentru citire.").arg(m_path));
    if (!m_layout.writable)
        throw StoreError(
            QStringLiteral("Tabela %1 nu poate fi modificata: %2.").arg(m_path, m_layout.readOnlyReason));
}

void DbfFile::lockWrite()
{
    if (m_writeLocks > 0) {
        ++m_writeLocks;
        return;
    }
    if (m_readOnly)
        throw StoreError(QStringLiteral("Tabela %1 este doar pentru citire.").arg(m_path));
    // Short polls rather than a blocking wait, so that a writer on another workstation that
    // keeps the table too long ends in a message instead of a frozen window.
    QDeadlineTimer deadline(kWriteLockWaitMs);
    int pause = 1;
    for (;;) {
        const LockResult r = ofdLock(m_fd, F_WRLCK, kWriteByte, false);
        if (r == LockResult::Taken)
            break;
        if (r == LockResult::Unsupported) {
            warnNoLocks(m_path);
            break;
        }
        if (deadline.hasExpired())
            throw StoreError(
                QStringLiteral("Tabela %1 nu poate fi scrisa: este blocata de alt calculator.").arg(m_path));
        QThread::usleep(quint64(pause * 1000 / 2 + QRandomGenerator::global()->bounded(pause * 1000)));
        pause = std::min(pause * 2, 8);
    }
    m_writeLocks = 1;
    try {
        recoverIfNeeded(true);
    } catch (...) {
        m_writeLocks = 0;
        ofdLock(m_fd, F_UNLCK, kWriteByte, false);
        throw;
    }
}

void DbfFile::unlockWrite()
{
    if (m_writeLocks <= 0 || --m_writeLocks > 0)
        return;
    ofdLock(m_fd, F_UNLCK, kWriteByte, false);
}

void DbfFile::touch()
{
    // The kernel stamps writes with a coarse clock (milliseconds apart), too coarse to tell
    // two quick writes apart: stamp the file ourselves, always later than before.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    qint64 ns = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (ns <= m_sig.mtimeNs)
        ns = m_sig.mtimeNs + 1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ns / 1000000000);
    times[1].tv_nsec = long(ns % 1000000000);
    ::futimens(m_fd, times);
}

namespace {

struct WriteLockGuard
{
    DbfFile& f;
    explicit WriteLockGuard(DbfFile& file) : f(file) { f.lockWrite(); }
    ~WriteLockGuard() { f.unlockWrite(); }
};

} // namespace

void Overwrites::add(qint64 record, int offset, const char* data, int length)
{
    m_spans.push_back(Span{record, offset, length, m_bytes.size()});
    m_bytes.append(data, length);
}

void Overwrites::normalize()
{
    // Stable: of two spans for the same place the one added later ends up last.
    std::stable_sort(m_spans.begin(), m_spans.end(), [](const Span& a, const Span& b) {
        return a.record != b.record ? a.record < b.record : a.offset < b.offset;
    });
    std::vector<Span> kept;
    kept.reserve(m_spans.size());
    for (size_t i = 0; i < m_spans.size(); ++i) {
        if (i + 1 < m_spans.size() && m_spans[i + 1].record == m_spans[i].record &&
            m_spans[i + 1].offset == m_spans[i].offset)
            continue;
        kept.push_back(m_spans[i]);
    }
    m_spans.swap(kept);
}

void Overwrites::clear()
{
    m_spans.clear();
    m_bytes.clear();
}

void DbfFile::writeSpans(const Overwrites& spans, Overwrites* old)
{
    constexpr qint64 kGap = 8 << 10;   // read and rewrite up to this much between two spans
    constexpr qint64 kBlock = 1 << 20; // largest block patched at once
    const auto& list = spans.spans();
    QByteArray block;
    size_t i = 0;
    while (i < list.size()) {
        const qint64 start = recordOffset(list[i].record) + list[i].offset;
        qint64 end = start + list[i].length;
        size_t j = i + 1;
        while (j < list.size()) {
            const qint64 s = recordOffset(list[j].record) + list[j].offset;
            if (s > end + kGap || s + list[j].length - start > kBlock)
                break;
            end = std::max(end, s + qint64(list[j].length));
            ++j;
        }
        if (j == i + 1 && !old) {
            pwriteAll(spans.data(list[i]), list[i].length, start);
        } else {
            block.resize(end - start);
            preadAll(block.data(), block.size(), start);
            for (size_t k = i; k < j; ++k) {
                const qint64 at = recordOffset(list[k].record) + list[k].offset - start;
                if (old)
                    old->add(list[k].record, list[k].offset, block.constData() + at, list[k].length);
                std::memcpy(block.data() + at, spans.data(list[k]), size_t(list[k].length));
            }
            pwriteAll(block.constData(), block.size(), start);
        }
        i = j;
    }
}

qint64 DbfFile::apply(const QByteArray& records, Overwrites overwrites, UndoImage* undoOut)
{
    checkWritable();
    const qint64 rl = m_layout.recordLength;
    if (records.size() % rl != 0)
        throw StoreError(QStringLiteral("Inregistrare de lungime gresita pentru tabela %1.").arg(m_path));
    const qint64 k = records.size() / rl;
    return applyBatch(
        k, k, [&](qint64 first, qint64) { return records.constData() + first * rl; }, std::move(overwrites),
        undoOut);
}

qint64 DbfFile::append(qint64 count, const RecordFill& fill)
{
    checkWritable();
    const qint64 rl = m_layout.recordLength;
    const qint64 blockRecords = std::max<qint64>(1, (1 << 20) / rl);
    std::vector<char> buffer(size_t(std::min(count, blockRecords) * rl));
    return applyBatch(
        count, blockRecords,
        [&](qint64 first, qint64 n) {
            std::memset(buffer.data(), ' ', size_t(n * rl));
            fill(first, n, buffer.data());
            return static_cast<const char*>(buffer.data());
        },
        {}, nullptr);
}

qint64 DbfFile::applyBatch(qint64 k, qint64 blockRecords, const RecordBlocks& block, Overwrites overwrites,
                           UndoImage* undoOut)
{
    const qint64 rl = m_layout.recordLength;
    overwrites.normalize();
    WriteLockGuard guard(*this);
    refreshLocked();
    const qint64 n = m_count;
    for (const auto& o : overwrites.spans()) {
        if (o.record < 0 || o.record >= n || o.offset < 0 || o.offset + o.length > rl)
            throw StoreError(
                QStringLiteral("Inregistrarea %1 nu exista in tabela %2.").arg(o.record + 1).arg(m_path));
    }

    UndoImage img;
    img.header.resize(32);
    preadAll(img.header.data(), 32, 0);
    img.size = m_sig.size;
    img.tailOffset = recordOffset(n);
    if (k > 0 && img.size > img.tailOffset) {
        img.tail.resize(img.size - img.tailOffset);
        preadAll(img.tail.data(), img.tail.size(), img.tailOffset);
    }
    img.active = true;
    // Every byte the batch replaces is read first and journaled, synced, before the table
    // changes: a process killed from here on leaves a journal that puts it back.
    collectOld(overwrites, &img.old);
    writeJournal(img);

    try {
        writeSpans(overwrites, nullptr);
        char head[7];
        putHeaderDate(head, vodra::Clock::today());
        if (k > 0) {
            const qint64 pos = recordOffset(n);
            // Everything but the first deletion flag, then the end mark: until that flag is
            // written the old end mark still closes the table at `pos`.
            char firstFlag = ' ';
            for (qint64 first = 0; first < k; first += blockRecords) {
                const qint64 m = std::min(blockRecords, k - first);
                const char* bytes = block(first, m);
                const qint64 skip = first == 0 ? 1 : 0;
                if (first == 0)
                    firstFlag = bytes[0];
                pwriteAll(bytes + skip, m * rl - skip, pos + first * rl + skip);
            }
            pwriteAll(&kEndOfFile, 1, pos + k * rl);
            pwriteAll(&firstFlag, 1, pos);
            const auto count = std::uint32_t(n + k);
            for (int i = 0; i < 4; ++i)
                head[3 + i] = char((count >> (8 * i)) & 0xFF);
            pwriteAll(head, 7, 1);
        } else if (!overwrites.isEmpty() && std::memcmp(head, img.header.constData() + 1, 3) != 0) {
            pwriteAll(head, 3, 1);
        }
        touch();
        // On the disk before the journal goes: a removal that reached the disk before the
        // table's pages would leave a torn table with nothing to put it back.
        syncTable();
    } catch (const StoreError& e) {
        try {
            undo(img);
        } catch (const StoreError& e2) {
            throw StoreError(e.message() + QLatin1Char(' ') + e2.message());
        }
        throw;
    } catch (...) {
        undo(img); // a record that could not be made: nothing of the batch stays
        throw;
    }
    refreshLocked();
    if (undoOut)
        *undoOut = std::move(img);
    else
        commitBatch();
    return n;
}

void DbfFile::syncTable()
{
    // The data and the length, not the times: fdatasync is enough to read the batch back.
    if (m_synced && ::fdatasync(m_fd) != 0 && errno != EINVAL)
        throw StoreError(QStringLiteral("Scrierea in tabela %1 a esuat: %2.").arg(m_path, sysError(errno)));
}

void DbfFile::collectOld(const Overwrites& spans, Overwrites* old)
{
    constexpr qint64 kBlock = 1 << 20;
    const auto& list = spans.spans();
    QByteArray block;
    size_t i = 0;
    while (i < list.size()) {
        const qint64 start = recordOffset(list[i].record) + list[i].offset;
        qint64 end = start + list[i].length;
        size_t j = i + 1;
        while (j < list.size()) {
            const qint64 s = recordOffset(list[j].record) + list[j].offset;
            if (s + list[j].length - start > kBlock)
                break;
            end = std::max(end, s + qint64(list[j].length));
            ++j;
        }
        block.resize(end - start);
        preadAll(block.data(), block.size(), start);
        for (size_t k = i; k < j; ++k) {
            const qint64 at = recordOffset(list[k].record) + list[k].offset - start;
            old->add(list[k].record, list[k].offset, block.constData() + at, list[k].length);
        }
        i = j;
    }
}

void DbfFile::writeJournal(const UndoImage& img)
{
    QByteArray j;
    const auto& old = img.old.spans();
    qint64 entries = 1 + qint64(old.size()) + (img.tail.isEmpty() ? 0 : 1);
    qint64 bytes = kJournalFixed + 8 + entries * kJournalEntryHead + img.header.size() + img.tail.size();
    for (const auto& sp : old)
        bytes += sp.length;
    j.reserve(bytes);
    j.append(kJournalMagic, 8);
    putLe<std::uint32_t>(j, m_layout.headerLength);
    putLe<std::uint32_t>(j, m_layout.recordLength);
    putLe<qint64>(j, img.size);
    putLe<qint64>(j, entries);
    putLe<qint64>(j, 0);
    putLe<std::uint32_t>(j, std::uint32_t(img.header.size()));
    j.append(img.header);
    for (const auto& sp : old) {
        putLe<qint64>(j, recordOffset(sp.record) + sp.offset);
        putLe<std::uint32_t>(j, std::uint32_t(sp.length));
        j.append(img.old.data(sp), sp.length);
    }
    if (!img.tail.isEmpty()) {
        putLe<qint64>(j, img.tailOffset);
        putLe<std::uint32_t>(j, std::uint32_t(img.tail.size()));
        j.append(img.tail);
    }
    putLe<quint64>(j, journalChecksum(j.constData(), j.size()));

    const QString path = journalPathFor(m_path);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    auto fail = [&](int err) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(native.constData());
        throw StoreError(QStringLiteral("Jurnalul tabelei %1 nu poate fi scris (%2): %3.")
                             .arg(m_path, path, sysError(err)));
    };
    if (fd < 0)
        fail(errno);
    if (const int err = pwriteFully(fd, j.constData(), j.size(), 0))
        fail(err);
    // Synced before the table is touched; the folder entry travels with the file's own sync
    // on the journaling file systems a data folder lives on, so the folder is not synced.
    // Appends too: without it a power cut could leave the new count on the disk without the
    // first new flag, which this store and readers that stop at the end mark read apart.
    if (m_synced && ::fdatasync(fd) != 0 && errno != EINVAL)
        fail(errno);
    ::close(fd);
    m_journalLive = true;
}

void DbfFile::removeJournal()
{
    if (!m_journalLive)
        return;
    m_journalLive = false;
    const QString path = journalPathFor(m_path);
    // Not synced: should the removal be lost with the power, the journal only takes back a
    // batch that was complete, which leaves the table as it was before, still whole.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        qWarning().noquote() << "vodra: the journal" << path << "cannot be removed:" << sysError(errno);
}

void DbfFile::commitBatch()
{
    removeJournal();
}

void DbfFile::recoverIfNeeded(bool lockHeld)
{
    const QString jpath = journalPathFor(m_path);
    if (!fileExists(jpath))
        return;
    int fd = m_fd;
    int own = -1;
    if (m_readOnly) {
        own = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC);
        if (own < 0)
            throw StoreError(QStringLiteral("Tabela %1 are o modificare neterminata (%2) si nu poate fi "
                                            "readusa la starea dinainte: %3.")
                                 .arg(m_path, jpath, sysError(errno)));
        fd = own;
    }
    struct Close
    {
        int fd;
        ~Close()
        {
            if (fd >= 0)
                ::close(fd); // releases the lock taken on it
        }
    } closer{own};
    if (!lockHeld) {
        const LockResult r = ofdLock(fd, F_WRLCK, kWriteByte, false);
        if (r == LockResult::Conflict)
            return; // a live writer's journal: it finishes or undoes its batch itself
        if (r == LockResult::Unsupported)
            warnNoLocks(m_path);
    }
    try {
        if (fileExists(jpath))
            restoreFromJournal(fd, m_path, jpath);
        m_journalLive = false;
    } catch (...) {
        if (!lockHeld && own < 0)
            ofdLock(fd, F_UNLCK, kWriteByte, false);
        throw;
    }
    if (!lockHeld && own < 0)
        ofdLock(fd, F_UNLCK, kWriteByte, false);
}

void DbfFile::undo(const UndoImage& img)
{
    if (!img.active)
        return;
    try {
        writeSpans(img.old, nullptr);
        if (!img.tail.isEmpty())
            pwriteAll(img.tail.constData(), img.tail.size(), img.tailOffset);
        if (::ftruncate(m_fd, img.size) != 0)
            throw StoreError(
                QStringLiteral("Scrierea in tabela %1 a esuat: %2.").arg(m_path, sysError(errno)));
        pwriteAll(img.header.constData(), img.header.size(), 0);
        touch();
        syncTable();
        refreshLocked();
        removeJournal();
    } catch (const StoreError& e) {
        throw StoreError(
            QStringLiteral("Tabela %1 nu a putut fi readusa la starea dinainte (%2); verificati-o "
                           "si refaceti-o din salvare daca este nevoie.")
                .arg(m_path, e.message()));
    }
}

void DbfFile::rewrite(const DbfLayout& newLayout, const std::function<bool(const char*, char*)>& convert)
{
    if (!m_exclusive)
        throw StoreError(
            QStringLiteral("Tabela %1 trebuie deschisa exclusiv pentru aceasta operatie.").arg(m_path));
    checkWritable();
    refreshLocked();

    const QFileInfo fi(m_path);
    const QString dir = fi.absolutePath();
    QString tmpPath;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        tmpPath = dir + QStringLiteral("/.%1.%2.tmp")
                            .arg(fi.fileName())
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(tmpPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw StoreError(
            QStringLiteral("Nu pot crea un fisier temporar langa %1: %2.").arg(m_path, sysError(errno)));
    // The new file is ours alone until it is renamed; holding its presence lock from now on
    // keeps the table exclusive without a gap.
    if (ofdLock(fd, F_WRLCK, kPresenceByte, false) == LockResult::Unsupported)
        warnNoLocks(m_path);

    auto cleanup = [&] {
        ::close(fd);
        ::unlink(QFile::encodeName(tmpPath).constData());
    };
    auto writeAll = [&](const char* p, qint64 n, qint64 off) {
        if (const int err = pwriteFully(fd, p, n, off))
            throw StoreError(
                QStringLiteral("Tabela %1 nu a putut fi rescrisa: %2.").arg(m_path, sysError(err)));
    };

    try {
        const qint64 oldRl = m_layout.recordLength;
        const qint64 newRl = newLayout.recordLength;
        const qint64 chunk = std::max<qint64>(1, (1 << 20) / oldRl);
        QByteArray in(chunk * oldRl, '\0');
        QByteArray out;
        out.reserve(chunk * newRl);
        QByteArray newRec(newRl, ' ');
        qint64 kept = 0;
        qint64 offset = newLayout.headerLength;
        for (qint64 first = 0; first < m_count; first += chunk) {
            const qint64 n = readRecords(first, chunk, in.data());
            out.clear();
            for (qint64 i = 0; i < n; ++i) {
                std::memset(newRec.data(), ' ', size_t(newRl));
                if (convert(in.constData() + i * oldRl, newRec.data())) {
                    out.append(newRec);
                    ++kept;
                }
            }
            writeAll(out.constData(), out.size(), offset);
            offset += out.size();
            reportPassProgress(m_path, std::min(m_count, first + chunk), m_count);
        }
        const char eof = kEndOfFile;
        writeAll(&eof, 1, offset);
        const QByteArray header = headerBytes(newLayout, std::uint32_t(kept), vodra::Clock::today());
        writeAll(header.constData(), header.size(), 0);
        struct stat st;
        if (::fstat(m_fd, &st) == 0) {
            ::fchmod(fd, st.st_mode & 07777);
            [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
        }
        if (::fsync(fd) != 0)
            throw StoreError(
                QStringLiteral("Tabela %1 nu a putut fi rescrisa: %2.").arg(m_path, sysError(errno)));
        if (::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(m_path).constData()) != 0)
            throw StoreError(
                QStringLiteral("Tabela %1 nu a putut fi inlocuita: %2.").arg(m_path, sysError(errno)));
    } catch (...) {
        cleanup();
        throw;
    }
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    ::close(m_fd);
    m_fd = fd;
    m_writeLocks = 0;
    readHeaderAndLayout();
    refreshLocked();
}

QString journalPathFor(const QString& tablePath)
{
    return tablePath + QStringLiteral("-journal");
}

void restoreFromJournal(int fd, const QString& tablePath, const QString& journalPath)
{
    const QByteArray native = QFile::encodeName(journalPath);
    auto damaged = [&](const QString& why) {
        return StoreError(QStringLiteral("Jurnalul %1 al tabelei %2 este deteriorat (%3); tabela nu a fost "
                                         "modificata. Verificati tabela si refaceti-o din salvare daca este "
                                         "nevoie, apoi stergeti jurnalul.")
                              .arg(journalPath, tablePath, why));
    };
    const int jfd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (jfd < 0) {
        if (errno == ENOENT)
            return;
        throw damaged(sysError(errno));
    }
    QByteArray j;
    {
        struct stat st;
        const bool regular = ::fstat(jfd, &st) == 0 && S_ISREG(st.st_mode);
        // A journal holds at most the bytes of one table, which dBase keeps under 4 GiB.
        if (!regular || st.st_size > (qint64(1) << 33)) {
            ::close(jfd);
            throw damaged(QStringLiteral("nu este un fisier de jurnal"));
        }
        j.resize(st.st_size);
        qint64 got = 0;
        while (got < j.size()) {
            const ssize_t r = ::pread(jfd, j.data() + got, size_t(j.size() - got), got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        ::close(jfd);
        j.resize(got);
    }
    auto discard = [&] {
        // Never completed, so its writer had not touched the table yet.
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw damaged(sysError(errno));
        syncFolderOf(journalPath);
    };
    const qint64 n = j.size();
    const char* p = j.constData();
    if (n < kJournalFixed + 8 || std::memcmp(p, kJournalMagic, 8) != 0 ||
        getLe<quint64>(p + n - 8) != journalChecksum(p, n - 8)) {
        discard();
        return;
    }
    const auto headerLength = getLe<std::uint32_t>(p + 8);
    const auto recordLength = getLe<std::uint32_t>(p + 12);
    const auto sizeBefore = getLe<qint64>(p + 16);
    const auto entries = getLe<qint64>(p + 24);

    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw damaged(sysError(errno));
    char head[12] = {};
    if (st.st_size >= 12 && ::pread(fd, head, 12, 0) != 12)
        throw damaged(sysError(errno));
    const std::uint32_t hl = std::uint8_t(head[8]) | (std::uint32_t(std::uint8_t(head[9])) << 8);
    const std::uint32_t rl = std::uint8_t(head[10]) | (std::uint32_t(std::uint8_t(head[11])) << 8);
    // The writer never changes these header bytes nor shrinks the file: a journal that says
    // otherwise was written for another table.
    if (hl != headerLength || rl != recordLength || sizeBefore < 0 || sizeBefore > st.st_size)
        throw damaged(QStringLiteral("scris pentru alta tabela"));

    struct Entry
    {
        qint64 offset;
        qint64 length;
        qint64 at;
    };
    std::vector<Entry> list;
    qint64 at = kJournalFixed;
    for (qint64 i = 0; i < entries; ++i) {
        if (n - 8 - at < kJournalEntryHead)
            throw damaged(QStringLiteral("inregistrare incompleta"));
        const auto offset = getLe<qint64>(p + at);
        const qint64 length = getLe<std::uint32_t>(p + at + 8);
        at += kJournalEntryHead;
        if (offset < 0 || length > n - 8 - at || offset > sizeBefore || length > sizeBefore - offset)
            throw damaged(QStringLiteral("scriere in afara tabelei"));
        list.push_back({offset, length, at});
        at += length;
    }
    if (at != n - 8)
        throw damaged(QStringLiteral("lungime gresita"));

    auto failed = [&](int err) {
        return StoreError(QStringLiteral("Tabela %1 nu a putut fi readusa la starea dinainte din jurnalul "
                                         "%2: %3.")
                              .arg(tablePath, journalPath, sysError(err)));
    };
    for (const Entry& e : list) {
        if (const int err = pwriteFully(fd, p + e.at, e.length, e.offset))
            throw failed(err);
    }
    if (::ftruncate(fd, sizeBefore) != 0)
        throw failed(errno);
    if (g_sync && ::fsync(fd) != 0 && errno != EINVAL)
        throw failed(errno);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw failed(errno);
    syncFolderOf(journalPath);
    qWarning().noquote() << "vodra: table" << tablePath << "was put back from its journal";
}

} // namespace vodra::store::detail

namespace vodra::store {

void setScratchFolder(const QString& folder)
{
    detail::scratchFolder() =
        folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + '/';
}

bool isTableJournal(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".dbf-journal"), Qt::CaseInsensitive);
}

bool recoverTable(const QString& path)
{
    const QString resolved = resolveTablePath(path);
    if (!QFileInfo(resolved).isFile())
        return true; // a journal without its table has nothing to put back
    detail::DbfFile::open(resolved, OpenMode::Shared, detail::Access::ReadWriteIfPossible);
    return !QFileInfo::exists(detail::journalPathFor(resolved));
}

QString resolveTablePath(const QString& path)
{
    QFileInfo fi(path);
    if (fi.exists())
        return path;
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return path;
    QString found;
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : all) {
        if (name.compare(fi.fileName(), Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty())
                return path; // two candidates: ambiguous, keep the exact name
            found = name;
        }
    }
    return found.isEmpty() ? path : dir.filePath(found);
}

bool tableExists(const QString& path)
{
    return QFileInfo(resolveTablePath(path)).isFile();
}

} // namespace vodra::store
