#include "backup/Archive.h"

#include "backup/BackupFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
        unsigned char b[4];
        qToLittleEndian(v, b);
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

class Deflater
{
public:
    Deflater() { m_ok = deflateInit(&m_z, Z_BEST_COMPRESSION) == Z_OK; }
    ~Deflater()
    {
        if (m_ok)
            deflateEnd(&m_z);
    }
    bool ok() const { return m_ok; }

    // Compresses the open file into the archive as one stream; the bytes read are counted.
    bool compress(int in, qint64 expected, ArchiveOut& out, const QString& name)
    {
        deflateReset(&m_z);
        qint64 total = 0;
        bool atEnd = false;
        while (!atEnd) {
            const ssize_t n = ::read(in, m_in.data(), m_in.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                out.fail(errText(name, errno));
                return false;
            }
            atEnd = n == 0;
            total += n;
            m_z.next_in = m_in.data();
            m_z.avail_in = uInt(n);
            const int flush = atEnd ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            do {
                m_z.next_out = out.room();
                m_z.avail_out = uInt(out.roomSize());
                rc = deflate(&m_z, flush);
                if (rc == Z_STREAM_ERROR) {
                    out.fail(name + ": zlib");
                    return false;
                }
                out.commitRoom(out.roomSize() - m_z.avail_out);
                if (!out.ok())
                    return false;
            } while (m_z.avail_in > 0 || (atEnd && rc != Z_STREAM_END));
        }
        if (total != expected) {
            out.fail(QStringLiteral("Fisierul %1 s-a schimbat in timpul salvarii.").arg(name));
            return false;
        }
        return true;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
    std::vector<unsigned char> m_in = std::vector<unsigned char>(kChunk);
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
    *v = qFromLittleEndian<qint32>(in.next);
    in.consume(4);
    return true;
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

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return fail(QStringLiteral("zlib"));
    struct InflateEnd
    {
        z_stream* z;
        ~InflateEnd() { inflateEnd(z); }
    } inflateGuard{&z};
    // Grown to what the entries need, at most 4 MiB, and left uninitialised: inflate writes
    // before anything is read from it.
    size_t outSize = 0;
    std::unique_ptr<unsigned char[]> out;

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

        const size_t wanted = size_t(std::min<qint64>(4 * qint64(kChunk), qint64(size) + 1));
        if (wanted > outSize) {
            out.reset(new unsigned char[wanted]);
            outSize = wanted;
        }
        QString error;
        if (!sink.begin(name, size, &error))
            return fail(error);
        inflateReset(&z);
        qint64 produced = 0;
        for (;;) {
            if (in.avail == 0 && !in.refill())
                return fail(in.error ? systemErrorText(in.error) : truncated);
            const size_t inBefore = std::min<size_t>(in.avail, std::numeric_limits<uInt>::max());
            // Room for one byte more than declared: a stream that goes on is caught at once.
            const size_t outBefore = size_t(std::min<qint64>(qint64(outSize), qint64(size) + 1 - produced));
            z.next_in = const_cast<unsigned char*>(in.next);
            z.avail_in = uInt(inBefore);
            z.next_out = out.get();
            z.avail_out = uInt(outBefore);
            const int rc = inflate(&z, Z_NO_FLUSH);
            in.consume(inBefore - z.avail_in);
            const size_t got = outBefore - z.avail_out;
            produced += qint64(got);
            if (produced > size)
                return fail(QStringLiteral("%1 se desface in mai mult de %2 octeti.").arg(name).arg(size));
            if (got > 0 && !sink.write(out.get(), got, &error))
                return fail(error);
            if (rc == Z_STREAM_END)
                break;
            if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_in == 0))
                continue;
            return fail(QStringLiteral("Date deteriorate in %1.").arg(name));
        }
        if (produced != size)
            return fail(
                QStringLiteral("%1 se desface in %2 octeti in loc de %3.").arg(name).arg(produced).arg(size));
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

ArchiveResult WriteArchiveFiles(const QStringList& files, const QString& archivePath,
                                ArchiveProgress* progress)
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
    Deflater deflater;
    ArchiveOut out(archivePath);
    if (!deflater.ok())
        out.fail(QStringLiteral("zlib"));
    if (!out.ok()) {
        r.error = out.error();
        return r;
    }
    if (progress)
        progress->setMaximum(int(files.size()));
    out.appendInt(qint32(files.size()));
    for (qsizetype i = 0; i < files.size() && out.ok(); ++i) {
        if (progress)
            progress->setPosition(int(i));
        const QString& path = files[i];
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            out.fail(errText(path, errno));
            break;
        }
        struct stat st;
        if (::fstat(in, &st) != 0) {
            out.fail(errText(path, errno));
            ::close(in);
            break;
        }
        if (st.st_size > MaxEntrySize) {
            out.fail(QStringLiteral("Fisierul %1 este prea mare pentru arhiva (%2 octeti).")
                         .arg(path)
                         .arg(st.st_size));
            ::close(in);
            break;
        }
        out.appendInt(qint32(names[i].size()));
        out.append(names[i].constData(), size_t(names[i].size()));
        out.appendInt(qint32(st.st_size));
        const bool ok = deflater.compress(in, st.st_size, out, path);
        ::close(in);
        if (!ok)
            break;
        r.entries.append({QFileInfo(path).fileName(), qint64(st.st_size)});
    }
    if (!out.ok() || !out.finish()) {
        r.error = out.error();
        r.entries.clear();
        return r;
    }
    r.ok = true;
    return r;
}

ArchiveResult WriteArchive(const QString& folder, const QString& archivePath, ArchiveProgress* progress)
{
    QString why;
    const QStringList files = ListDataFiles(folder, &why);
    if (files.isEmpty()) {
        ArchiveResult r;
        r.error = why.isEmpty() ? QStringLiteral("Nu sunt fisiere de salvat in %1.").arg(folder) : why;
        return r;
    }
    return WriteArchiveFiles(files, archivePath, progress);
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
