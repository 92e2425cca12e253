#include "backup/BlockDeflate.h"

#include "backup/BackupFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vodra::backup::detail {

namespace {

// What deflate can reach back: the dictionary each block is primed with.
constexpr qint64 kWindow = 32768;

// Reads up to n bytes at the offset; fewer only at the end of the file.
ssize_t readAt(int fd, unsigned char* buf, size_t n, qint64 offset)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, off_t(offset + qint64(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

} // namespace

SourceFile::~SourceFile()
{
    if (fd >= 0)
        ::close(fd);
}

void CompressBlock(DeflateBlock& b, z_stream& z, std::vector<unsigned char>& in)
{
    const SourceFile& f = *b.file;
    const qint64 dictStart = std::max<qint64>(0, b.offset - kWindow);
    const size_t dictLen = size_t(b.offset - dictStart);
    const size_t length = size_t(b.length);
    // The last block asks for one byte more: a file that grew since it was measured shows.
    const size_t want = dictLen + length + (b.last ? 1 : 0);
    if (in.size() < want)
        in.resize(want);
    const ssize_t got = readAt(f.fd, in.data(), want, dictStart);
    if (got < 0) {
        b.error = f.path + ": " + systemErrorText(errno);
        return;
    }
    if (size_t(got) != dictLen + length) {
        b.error = QStringLiteral("Fisierul %1 s-a schimbat in timpul salvarii.").arg(f.path);
        return;
    }
    const unsigned char* data = in.data() + dictLen;
    if (deflateReset(&z) != Z_OK ||
        (dictLen > 0 && deflateSetDictionary(&z, in.data(), uInt(dictLen)) != Z_OK)) {
        b.error = f.path + ": zlib";
        return;
    }
    // A block that is not the last ends with a sync flush: the bits so far, then an empty
    // stored block, which leaves the stream on a byte boundary for the next block.
    const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t cap = deflateBound(&z, uLong(length)) + 16;
    b.out.reset(new unsigned char[cap]);
    b.outSize = 0;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(length);
    for (;;) {
        z.next_out = b.out.get() + b.outSize;
        z.avail_out = uInt(cap - b.outSize);
        const int rc = deflate(&z, flush);
        b.outSize = cap - z.avail_out;
        if (rc == Z_STREAM_ERROR) {
            b.error = f.path + ": zlib";
            return;
        }
        if (b.last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0))
            break;
        // The bound leaves room for everything; should zlib still want more, give it more.
        cap *= 2;
        std::unique_ptr<unsigned char[]> bigger(new unsigned char[cap]);
        std::memcpy(bigger.get(), b.out.get(), b.outSize);
        b.out = std::move(bigger);
    }
    b.adler = adler32_z(adler32_z(0, nullptr, 0), data, length);
}

DeflatePool::DeflatePool(int threads, qint64 blockSize) : m_blockSize(blockSize)
{
    m_threads.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

DeflatePool::~DeflatePool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_todo.clear();
    }
    m_work.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void DeflatePool::submit(DeflateBlock* block)
{
    {
        const std::lock_guard lock(m_mutex);
        m_todo.push_back(block);
    }
    m_work.notify_one();
}

void DeflatePool::waitFor(const DeflateBlock& block, const std::function<void(qint64)>& compressed)
{
    qint64 reported = -1;
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return block.done || m_compressed != reported; });
        const bool done = block.done;
        const qint64 now = m_compressed;
        lock.unlock();
        if (now != reported) {
            reported = now;
            if (compressed)
                compressed(now);
        }
        if (done)
            return;
    }
}

void DeflatePool::run()
{
    // Raw deflate at level 9 with the 32 KiB window and default memory: the same choices
    // as a zlib stream at level 9, whose header and trailer the writer adds.
    z_stream z{};
    const bool zOk =
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<unsigned char> in;
    in.reserve(size_t(m_blockSize + kWindow + 1));
    for (;;) {
        DeflateBlock* b = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return m_stop || !m_todo.empty(); });
            if (m_stop)
                break;
            b = m_todo.front();
            m_todo.pop_front();
        }
        if (zOk)
            CompressBlock(*b, z, in);
        else
            b->error = b->file->path + ": zlib";
        {
            const std::lock_guard lock(m_mutex);
            b->done = true;
            m_compressed += b->length;
        }
        m_finished.notify_all();
    }
    if (zOk)
        deflateEnd(&z);
}

} // namespace vodra::backup::detail
