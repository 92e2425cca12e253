#pragma once

// One zlib stream made of blocks compressed on several threads.  Each block is raw deflate
// data primed with the 32 KiB of the file before it, so matches reach back across the joint
// as they would in one deflater; every block but the last ends on a byte boundary with an
// empty stored block (a sync flush), the last one is finished.  The blocks laid end to end
// after the header 78 DA, followed by the Adler-32 of the whole (combined from the blocks'),
// are an ordinary zlib stream that any inflater reads.  A file of one block comes out byte
// for byte as from a single level-9 deflater.

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zlib.h>

namespace vodra::backup::detail {

// An open file being compressed; closed when its last block is done with.
struct SourceFile
{
    int fd = -1;
    qint64 size = 0;
    QString path;
    int index = 0; // position in the archive
    ~SourceFile();
};

struct DeflateBlock
{
    std::shared_ptr<SourceFile> file; // null for an error found before compressing
    qint64 offset = 0;
    qint64 length = 0;
    bool last = false; // the last block of its file: finished rather than flushed
    // Results, valid once done.
    QString error;
    std::unique_ptr<unsigned char[]> out;
    size_t outSize = 0;
    uLong adler = 1; // Adler-32 of this block's bytes alone
    bool done = false;
};

// The zlib header of a level-9 stream with a 32 KiB window.
constexpr unsigned char kZlibHeader[2] = {0x78, 0xDA};

// Threads that deflate the blocks handed to them, in the order handed.  The owner keeps the
// blocks alive until the pool is destroyed (which waits for the blocks being compressed).
class DeflatePool
{
public:
    DeflatePool(int threads, qint64 blockSize);
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    void submit(DeflateBlock* block);
    // Waits until the block is done; meanwhile reports the bytes compressed so far, on the
    // calling thread, whenever any block completes.
    void waitFor(const DeflateBlock& block, const std::function<void(qint64)>& compressed);

private:
    void run();

    qint64 m_blockSize;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    std::deque<DeflateBlock*> m_todo;
    qint64 m_compressed = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Compresses one block with the given raw level-9 deflater; `in` is grown as needed.
void CompressBlock(DeflateBlock& block, z_stream& z, std::vector<unsigned char>& in);

} // namespace vodra::backup::detail
