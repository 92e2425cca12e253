#include "backup/Archive.h"

#include "backup/BackupFiles.h"
#include "backup/BlockDeflate.h"
#include "base/LittleEndian.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace vodra::backup {

namespace {

// Windows-1250 bytes 0x80..0xFF; 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kCp1250High[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr size_t kChunk = size_t(1) << 20;
// The smallest possible entry: L, a one-byte name, S and an empty zlib stream (8 bytes).
constexpr qint64 kMinEntryBytes = 4 + 1 + 4 + 8;

QString errText(const QString& what, int err)
{
    return what + ": " + systemErrorText(err);
}

bool writeAll(int fd, const unsigned char* data, size_t n, int* err)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

// ---- writing -----------------------------------------------------------------------------

// The archive being written: a hidden temporary file beside the target, renamed over the
// target when complete, so a failed or interrupted save never leaves half an archive.
class ArchiveOut
{
public:
    explicit ArchiveOut(const QString& path) : m_path(path), m_buf(kChunk)
    {
        const QFileInfo fi(path);
        m_tmp = QFile::encodeName(fi.absolutePath() + "/." + fi.fileName() + ".XXXXXX");
        m_fd = ::mkostemp(m_tmp.data(), O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errText(path, errno);
            return;
        }
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    ~ArchiveOut()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_tmp.constData());
        }
    }
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    void append(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        while (ok() && n > 0) {
            const size_t take = std::min(n, m_buf.size() - m_used);
            std::memcpy(m_buf.data() + m_used, p, take);
            m_used += take;
            p += take;
            n -= take;
            if (m_used == m_buf.size())
                flush();
        }
    }
    void appendInt(qint32 v)
    {
        char b[4];
        le::put32(b, quint32(v));
        append(b, 4);
    }
    // Free room at the end of the buffer, for deflate to write into.
    unsigned char* room() { return m_buf.data() + m_used; }
    size_t roomSize() const { return m_buf.size() - m_used; }
    void commitRoom(size_t n)
    {
        m_used += n;
        if (m_used == m_buf.size())
            flush();
    }
    void flush()
    {
        int err = 0;
        if (ok() && m_used > 0 && !writeAll(m_fd, m_buf.data(), m_used, &err))
            m_error = errText(m_path, err);
        m_used = 0;
    }
    bool finish()
    {
        flush();
        if (!ok())
            return false;
        if (::fdatasync(m_fd) != 0 || ::close(m_fd) != 0) {
            m_error = errText(m_path, errno);
            m_fd = -1;
            ::unlink(m_tmp.constData());
            return false;
        }
        m_fd = -1;
        if (::rename(m_tmp.constData(), QFile::encodeName(m_path).constData()) != 0) {
            m_error = errText(m_path, errno);
            ::unlink(m_tmp.constData());
            return false;
        }
        return true;
    }
    void fail(const QString& error)
    {
        if (ok())
            m_error = error;
    }

private:
    QString m_path;
    QByteArray m_tmp;
    int m_fd = -1;
    std::vector<unsigned char> m_buf;
    size_t m_used = 0;
    QString m_error;
};

// ---- reading -----------------------------------------------------------------------------

// A window on the archive bytes: the memory archive is one window, a file is read through a
// buffer that keeps the bytes the inflater has not consumed.
class Input
{
public:
    virtual ~Input() = default;
    const unsigned char* next = nullptr;
    size_t avail = 0;
    int error = 0; // errno of a failed read

    // Adds bytes after the current ones; false at the end of the archive or on an error.
    virtual bool refill() = 0;
    virtual qint64 totalSize() const = 0;

    bool need(size_t n)
    {
        while (avail < n) {
            if (!refill())
                return false;
        }
        return true;
    }
    void consume(size_t n)
    {
        next += n;
        avail -= n;
    }
};

class MemoryInput : public Input
{
public:
    explicit MemoryInput(const QByteArray& data) : m_size(data.size())
    {
        next = reinterpret_cast<const unsigned char*>(data.constData());
        avail = size_t(data.size());
    }
    bool refill() override { return false; }
    qint64 totalSize() const override { return m_size; }

private:
    qint64 m_size;
};

class FileInput : public Input
{
public:
    // A small archive gets a small buffer; the largest read outside a stream is a name.
    FileInput(int fd, qint64 size)
        : m_fd(fd), m_size(size), m_cap(size_t(std::clamp<qint64>(size, 64 * 1024, 4 * qint64(kChunk)))),
          m_buf(new unsigned char[m_cap])
    {
        next = m_buf.get();
    }
    bool refill() override
    {
        if (next != m_buf.get() && avail > 0)
            std::memmove(m_buf.get(), next, avail);
        next = m_buf.get();
        if (avail == m_cap)
            return false; // never happens: no single read asks for more than the buffer
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buf.get() + avail, m_cap - avail);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                return false;
            avail += size_t(n);
            return true;
        }
    }
    qint64 totalSize() const override { return m_size; }

private:
    int m_fd;
    qint64 m_size;
    size_t m_cap;
    std::unique_ptr<unsigned char[]> m_buf;
};

// Where the entries go: files directly inside the target folder, or nowhere (checking).
class Sink
{
public:
    virtual ~Sink() = default;
    virtual bool begin(const QString& name, qint64 size, QString* error) = 0;
    virtual bool write(const unsigned char* data, size_t n, QString* error) = 0;
    virtual bool end(QString* error) = 0;
};

class NullSink : public Sink
{
public:
    bool begin(const QString&, qint64, QString*) override { return true; }
    bool write(const unsigned char*, size_t, QString*) override { return true; }
    bool end(QString*) override { return true; }
};

class FolderSink : public Sink
{
public:
    explicit FolderSink(const QString& folder) : m_folder(folder)
    {
        m_dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dirFd < 0) {
            m_openError = errText(folder, errno);
            return;
        }
        struct statvfs vfs;
        if (::fstatvfs(m_dirFd, &vfs) == 0)
            m_free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    }
    ~FolderSink() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_dirFd >= 0)
            ::close(m_dirFd);
    }
    const QString& openError() const { return m_openError; }

    bool begin(const QString& name, qint64 size, QString* error) override
    {
        // What the archive declares must fit on the disk as a whole, so a crafted archive
        // cannot fill it; the inflater itself never writes more than the declared size.
        m_declared += size;
        if (m_free >= 0 && m_declared > m_free) {
            *error = QStringLiteral("Nu este loc pe disc pentru %1 (%2 octeti).").arg(name).arg(size);
            return false;
        }
        m_name = name;
        m_fd = ::openat(m_dirFd, QFile::encodeName(name).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            *error = errText(m_folder + "/" + name, errno);
            return false;
        }
        return true;
    }
    bool write(const unsigned char* data, size_t n, QString* error) override
    {
        int err = 0;
        if (!writeAll(m_fd, data, n, &err)) {
            *error = errText(m_folder + "/" + m_name, err);
            return false;
        }
        return true;
    }
    bool end(QString* error) override
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            *error = errText(m_folder + "/" + m_name, errno);
            return false;
        }
        return true;
    }

private:
    QString m_folder;
    QString m_openError;
    QString m_name;
    int m_dirFd = -1;
    int m_fd = -1;
    qint64 m_free = -1;
    qint64 m_declared = 0;
};

bool readInt(Input& in, qint32* v)
{
    if (!in.need(4))
        return false;
    *v = qint32(le::get32(reinterpret_cast<const char*>(in.next)));
    in.consume(4);
    return true;
}

// Checks and writes what the inflater produces, each on a thread of its own, so that
// inflating the next bytes overlaps with the Adler-32 and with the disk.  The inflater fills
// one of a few buffers while the two stages work through the others; at the end of each
// entry it drains them and compares the Adler-32 before the entry counts as read.
class OutputStage
{
public:
    explicit OutputStage(Sink& sink) : m_sink(sink)
    {
        for (auto& b : m_buffers)
            m_free.push_back(&b);
        m_check.thread = std::thread([this] { run(m_check, false); });
        m_write.thread = std::thread([this] { run(m_write, true); });
    }
    ~OutputStage()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_check.thread.join();
        m_write.thread.join();
    }
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;

    struct Buffer
    {
        std::unique_ptr<unsigned char[]> data;
        size_t capacity = 0;
        size_t used = 0;
        int holders = 0; // stages still working on it
    };

    // A free buffer of at least the size (left uninitialised: inflate writes before anything
    // reads); null once a write has failed.
    Buffer* acquire(size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return !m_free.empty() || !m_error.isEmpty(); });
        if (!m_error.isEmpty())
            return nullptr;
        Buffer* b = m_free.front();
        m_free.pop_front();
        lock.unlock();
        if (b->capacity < size) {
            b->data.reset(new unsigned char[size]);
            b->capacity = size;
        }
        b->used = 0;
        return b;
    }
    // Hands a buffer back: with bytes it goes to both stages, without them to the free ones.
    void push(Buffer* b)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (b->used > 0) {
                b->holders = 2;
                m_check.queue.push_back(b);
                m_write.queue.push_back(b);
            } else {
                m_free.push_back(b);
            }
        }
        m_wake.notify_all();
        m_done.notify_all();
    }
    void beginEntry()
    {
        const std::lock_guard lock(m_mutex);
        m_adler = adler32_z(0, nullptr, 0);
    }
    // Waits until all that was handed over is checked and written: the Adler-32 of the entry's
    // bytes, or false with the error of a failed write.
    bool drain(uLong* adler, QString* error)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return (idle(m_check) && idle(m_write)) || !m_error.isEmpty(); });
        if (!m_error.isEmpty()) {
            *error = m_error;
            return false;
        }
        if (adler)
            *adler = m_adler;
        return true;
    }

private:
    struct Worker
    {
        std::deque<Buffer*> queue;
        bool busy = false;
        std::thread thread;
    };
    static bool idle(const Worker& w) { return w.queue.empty() && !w.busy; }

    void run(Worker& w, bool writes)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !w.queue.empty(); });
            if (m_stop)
                return;
            Buffer* b = w.queue.front();
            w.queue.pop_front();
            w.busy = true;
            // Only this thread touches the Adler-32 while buffers are queued.
            uLong adler = m_adler;
            lock.unlock();
            QString error;
            bool ok = true;
            if (writes)
                ok = m_sink.write(b->data.get(), b->used, &error);
            else
                adler = adler32_z(adler, b->data.get(), b->used);
            lock.lock();
            if (!writes)
                m_adler = adler;
            if (!ok && m_error.isEmpty())
                m_error = error;
            w.busy = false;
            if (--b->holders == 0)
                m_free.push_back(b);
            m_done.notify_all();
        }
    }

    Sink& m_sink;
    std::array<Buffer, 4> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_wake; // for the stages: work or stop
    std::condition_variable m_done; // for the inflater: a buffer free, or all done
    std::deque<Buffer*> m_free;
    Worker m_check;
    Worker m_write;
    uLong m_adler = 1;
    bool m_stop = false;
    QString m_error;
};

// The two bytes before the deflate data, as zlib checks them: deflate method, a window of at
// most 32 KiB, the check bits, and no preset dictionary (the archive carries none).
bool zlibHeaderOk(const unsigned char* h)
{
    return (h[0] & 0x0f) == Z_DEFLATED && (h[0] >> 4) + 8 <= MAX_WBITS && ((h[0] << 8) | h[1]) % 31 == 0 &&
           (h[1] & 0x20) == 0;
}

ArchiveResult readEntries(Input& in, Sink& sink, ArchiveProgress* progress)
{
    ArchiveResult r;
    const QString truncated = QStringLiteral("Arhiva este trunchiata.");
    auto fail = [&r](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    qint32 count = 0;
    if (!readInt(in, &count))
        return fail(in.error ? systemErrorText(in.error) : truncated);
    if (count < 0)
        return fail(QStringLiteral("Numar de fisiere imposibil: %1.").arg(count));
    if (count > (in.totalSize() - 4) / kMinEntryBytes)
        return fail(QStringLiteral("Numar de fisiere imposibil pentru marimea arhivei: %1.").arg(count));
    if (progress)
        progress->setMaximum(count);

    // Raw inflate: the stream's header and trailer are checked here, its Adler-32 computed on
    // the output stage's thread.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return fail(QStringLiteral("zlib"));
    struct InflateEnd
    {
        z_stream* z;
        ~InflateEnd() { inflateEnd(z); }
    } inflateGuard{&z};
    // Declared after the inflater and before the result is returned: its thread is gone
    // before the sink's file is closed.
    OutputStage stage(sink);

    for (qint32 i = 1; i <= count; ++i) {
        if (progress)
            progress->setPosition(i);
        qint32 nameLen = 0;
        if (!readInt(in, &nameLen))
            return fail(truncated);
        if (nameLen <= 0 || nameLen > MaxNameLength)
            return fail(QStringLiteral("Lungime de nume imposibila in intrarea %1: %2.").arg(i).arg(nameLen));
        if (!in.need(size_t(nameLen)))
            return fail(truncated);
        const QByteArray nameBytes(reinterpret_cast<const char*>(in.next), nameLen);
        in.consume(size_t(nameLen));
        QString name;
        if (!DecodeArchiveName(nameBytes, &name) || !IsBareFileName(name) ||
            name.toUtf8().size() > MaxNameLength)
            return fail(QStringLiteral("Nume de fisier nepermis in intrarea %1.").arg(i));
        qint32 size = 0;
        if (!readInt(in, &size))
            return fail(truncated);
        if (size < 0)
            return fail(QStringLiteral("Marime imposibila pentru %1: %2.").arg(name).arg(size));

        // Room for one byte more than declared: a stream that goes on is caught at once.
        const size_t wanted = size_t(std::min<qint64>(qint64(kChunk), qint64(size) + 1));
        QString error;
        if (!sink.begin(name, size, &error))
            return fail(error);
        const QString damaged = QStringLiteral("Date deteriorate in %1.").arg(name);
        if (!in.need(2))
            return fail(in.error ? systemErrorText(in.error) : truncated);
        if (!zlibHeaderOk(in.next))
            return fail(damaged);
        in.consume(2);
        inflateReset(&z);
        stage.beginEntry();
        qint64 produced = 0;
        // A failing entry's last buffer is not written: it stays with the stage, unqueued.
        OutputStage::Buffer* buf = nullptr;
        auto handOver = [&] {
            if (buf)
                stage.push(buf);
            buf = nullptr;
        };
        for (;;) {
            if (in.avail == 0 && !in.refill())
                return fail(in.error ? systemErrorText(in.error) : truncated);
            if (!buf) {
                buf = stage.acquire(wanted);
                if (!buf) {
                    stage.drain(nullptr, &error); // takes the write's error
                    return fail(error);
                }
            }
            const size_t inBefore = std::min<size_t>(in.avail, std::numeric_limits<uInt>::max());
            const size_t outBefore =
                size_t(std::min<qint64>(qint64(buf->capacity - buf->used), qint64(size) + 1 - produced));
            z.next_in = const_cast<unsigned char*>(in.next);
            z.avail_in = uInt(inBefore);
            z.next_out = buf->data.get() + buf->used;
            z.avail_out = uInt(outBefore);
            const int rc = inflate(&z, Z_NO_FLUSH);
            in.consume(inBefore - z.avail_in);
            const size_t got = outBefore - z.avail_out;
            buf->used += got;
            produced += qint64(got);
            if (produced > size)
                return fail(QStringLiteral("%1 se desface in mai mult de %2 octeti.").arg(name).arg(size));
            if (buf->used == buf->capacity || rc == Z_STREAM_END)
                handOver();
            if (rc == Z_STREAM_END)
                break;
            if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_in == 0))
                continue;
            return fail(damaged);
        }
        if (produced != size)
            return fail(
                QStringLiteral("%1 se desface in %2 octeti in loc de %3.").arg(name).arg(produced).arg(size));
        if (!in.need(4))
            return fail(in.error ? systemErrorText(in.error) : truncated);
        const quint32 stored = qFromBigEndian<quint32>(in.next);
        in.consume(4);
        uLong adler = 0;
        if (!stage.drain(&adler, &error))
            return fail(error);
        if (quint32(adler) != stored)
            return fail(damaged);
        if (!sink.end(&error))
            return fail(error);
        r.entries.append({name, size});
    }
    if (in.need(1))
        return fail(QStringLiteral("Date in plus dupa ultimul fisier."));
    if (in.error)
        return fail(systemErrorText(in.error));
    r.ok = true;
    return r;
}

ArchiveResult readFile(const QString& archivePath, Sink& sink, ArchiveProgress* progress)
{
    ArchiveResult r;
    const int fd = ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = errText(archivePath, errno);
        return r;
    }
    struct stat st;
    const bool statOk = ::fstat(fd, &st) == 0;
    if (!statOk || !S_ISREG(st.st_mode)) {
        r.error = errText(archivePath, !statOk ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        return r;
    }
    FileInput in(fd, st.st_size);
    r = readEntries(in, sink, progress);
    ::close(fd);
    return r;
}

} // namespace

bool EncodeArchiveName(const QString& name, QByteArray* out)
{
    out->clear();
    out->reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out->append(char(u));
            continue;
        }
        const auto* hit = std::find(std::begin(kCp1250High), std::end(kCp1250High), u);
        if (hit == std::end(kCp1250High))
            return false;
        out->append(char(0x80 + (hit - std::begin(kCp1250High))));
    }
    return true;
}

bool DecodeArchiveName(const QByteArray& bytes, QString* out)
{
    out->clear();
    out->reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F)
            return false;
        if (b < 0x80) {
            out->append(QChar(b));
            continue;
        }
        const char16_t u = kCp1250High[b - 0x80];
        if (u == 0)
            return false;
        out->append(QChar(u));
    }
    return true;
}

bool IsBareFileName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(':') && !name.contains(QChar(0));
}

int MachineThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

ArchiveResult WriteArchiveFiles(const QStringList& files, const QString& archivePath,
                                ArchiveProgress* progress, const ArchiveOptions& options)
{
    ArchiveResult r;
    // Every name is checked first, so a file that could not come back from the archive fails
    // the save before anything is written.
    QList<QByteArray> names;
    for (const QString& f : files) {
        const QString bare = QFileInfo(f).fileName();
        QByteArray enc;
        QString back;
        // The name must fit both as stored and as the file a restore creates (UTF-8 here).
        if (!IsBareFileName(bare) || !EncodeArchiveName(bare, &enc) || enc.size() > MaxNameLength ||
            bare.toUtf8().size() > MaxNameLength || !DecodeArchiveName(enc, &back)) {
            r.error = QStringLiteral("Numele fisierului %1 nu poate fi pastrat in arhiva.").arg(f);
            return r;
        }
        names << enc;
    }
    const qint64 blockSize =
        std::clamp<qint64>(options.blockSize > 0 ? options.blockSize : DefaultBlockSize, 1, MaxBlockSize);
    // The sizes now give the progress its span and the pool its width; each file is measured
    // again when it is opened, and that measure is the one stored.
    qint64 totalBytes = 0;
    qint64 totalBlocks = 0;
    for (const QString& f : files) {
        struct stat st;
        if (::stat(QFile::encodeName(f).constData(), &st) == 0 && st.st_size > 0) {
            totalBytes += st.st_size;
            totalBlocks += (st.st_size + blockSize - 1) / blockSize;
        }
    }
    const int wanted = options.threads > 0 ? std::min(options.threads, 256) : MachineThreads();
    const int threads = int(std::clamp<qint64>(totalBlocks, 1, wanted));
    // Blocks handed out and not yet written: what bounds the memory, whatever the file sizes.
    const size_t maxInFlight = size_t(2 * threads);
    const qint64 scale = std::max<qint64>(1, (totalBytes + std::numeric_limits<int>::max() - 1) /
                                                 std::numeric_limits<int>::max());

    ArchiveOut out(archivePath);
    if (!out.ok()) {
        r.error = out.error();
        return r;
    }
    if (progress)
        progress->setMaximum(int(totalBytes / scale));
    out.appendInt(qint32(files.size()));

    // Declared before the pool, so that the pool's threads are gone before the blocks are.
    std::deque<std::unique_ptr<detail::DeflateBlock>> inFlight;
    detail::DeflatePool pool(threads, blockSize);

    // Hands out the next blocks in archive order while there is room.  A file that cannot be
    // opened becomes a block carrying its error, met by the writer in its turn.
    qsizetype nextFile = 0;
    std::shared_ptr<detail::SourceFile> current;
    qint64 nextOffset = 0;
    bool producing = true;
    auto produce = [&] {
        while (producing && inFlight.size() < maxInFlight) {
            if (!current) {
                if (nextFile == files.size()) {
                    producing = false;
                    break;
                }
                const QString& path = files[nextFile];
                auto failed = [&](const QString& error) {
                    auto b = std::make_unique<detail::DeflateBlock>();
                    b->error = error;
                    b->done = true;
                    inFlight.push_back(std::move(b));
                    producing = false;
                };
                auto file = std::make_shared<detail::SourceFile>();
                file->path = path;
                file->index = int(nextFile);
                file->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
                struct stat st;
                if (file->fd < 0 || ::fstat(file->fd, &st) != 0) {
                    failed(errText(path, errno));
                    break;
                }
                if (st.st_size > MaxEntrySize) {
                    failed(QStringLiteral("Fisierul %1 este prea mare pentru arhiva (%2 octeti).")
                               .arg(path)
                               .arg(st.st_size));
                    break;
                }
                file->size = st.st_size;
                current = std::move(file);
                nextOffset = 0;
                ++nextFile;
            }
            auto b = std::make_unique<detail::DeflateBlock>();
            b->file = current;
            b->offset = nextOffset;
            b->length = std::min(blockSize, current->size - nextOffset);
            b->last = nextOffset + b->length >= current->size;
            nextOffset += b->length;
            if (b->last)
                current.reset();
            pool.submit(b.get());
            inFlight.push_back(std::move(b));
        }
    };

    // Writes the blocks in order as they are done; the Adler-32 of a file is combined from
    // its blocks' and closes its stream.
    uLong adler = 1;
    const auto reportProgress = [&](qint64 compressed) {
        if (progress)
            progress->setPosition(int(compressed / scale));
    };
    for (;;) {
        produce();
        if (inFlight.empty())
            break;
        const detail::DeflateBlock& b = *inFlight.front();
        pool.waitFor(b, reportProgress);
        if (!b.error.isEmpty()) {
            out.fail(b.error);
            break;
        }
        const detail::SourceFile& f = *b.file;
        if (b.offset == 0) {
            const QByteArray& name = names[f.index];
            out.appendInt(qint32(name.size()));
            out.append(name.constData(), size_t(name.size()));
            out.appendInt(qint32(f.size));
            out.append(detail::kZlibHeader, sizeof detail::kZlibHeader);
            adler = b.adler;
        } else {
            adler = adler32_combine64(adler, b.adler, b.length);
        }
        out.append(b.out.get(), b.outSize);
        if (b.last) {
            unsigned char trailer[4];
            qToBigEndian(quint32(adler), trailer);
            out.append(trailer, 4);
            r.entries.append({QFileInfo(f.path).fileName(), f.size});
        }
        inFlight.pop_front();
        if (!out.ok())
            break;
    }
    if (!out.ok() || !out.finish()) {
        r.error = out.error();
        r.entries.clear();
        return r;
    }
    r.ok = true;
    return r;
}

ArchiveResult WriteArchive(const QString& folder, const QString& archivePath, ArchiveProgress* progress,
                           const ArchiveOptions& options)
{
    QString why;
    const QStringList files = ListDataFiles(folder, &why);
    if (files.isEmpty()) {
        ArchiveResult r;
        r.error = why.isEmpty() ? QStringLiteral("Nu sunt fisiere de salvat in %1.").arg(folder) : why;
        return r;
    }
    return WriteArchiveFiles(files, archivePath, progress, options);
}

ArchiveResult ReadArchive(const QString& archivePath, const QString& targetFolder, ArchiveProgress* progress)
{
    FolderSink sink(targetFolder);
    if (!sink.openError().isEmpty()) {
        ArchiveResult r;
        r.error = sink.openError();
        return r;
    }
    return readFile(archivePath, sink, progress);
}

ArchiveResult ReadArchiveData(const QByteArray& archive, const QString& targetFolder,
                              ArchiveProgress* progress)
{
    FolderSink sink(targetFolder);
    if (!sink.openError().isEmpty()) {
        ArchiveResult r;
        r.error = sink.openError();
        return r;
    }
    MemoryInput in(archive);
    return readEntries(in, sink, progress);
}

ArchiveResult ListArchive(const QString& archivePath)
{
    NullSink sink;
    return readFile(archivePath, sink, nullptr);
}

} // namespace vodra::backup
