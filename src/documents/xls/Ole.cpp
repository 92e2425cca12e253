/*
 * Unpacks a compound file into a tree of entries held in memory and packs such a tree back into
 * bytes, using libgsf for the container format. Reading walks the folders recursively, copies each
 * stream under one shared size budget, then takes the workbook stream out of the top level and
 * leaves the remaining entries in their order. Writing goes the other way, with the workbook
 * stream placed first and class ids restored where 16 bytes were kept. Failures detected on either
 * path are thrown as XlsError, and GObject references are released by scope.
 */
#include "documents/xls/Ole.h"

#include "documents/xls/Workbook.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace vodra::xls::detail {

namespace {

// libgsf reports damaged containers through GLib criticals before it returns its error; the
// caller gets our own message instead, so these are not printed on the terminal.
void quietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Both entry points call this before touching libgsf; call_once makes repeated and concurrent
// calls harmless, so the setup runs a single time per process.
void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        g_log_set_handler("libgsf:msole", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                          quietLog, nullptr);
    });
}

// Owns one GObject reference and drops it at scope end, also when an XlsError unwinds. Copying is
// disabled because two owners would release the same reference twice. Null is allowed, so callers
// test p after construction.
template <typename T> struct GObjectPtr
{
    T* p = nullptr;
    explicit GObjectPtr(T* q = nullptr) : p(q) {}
    ~GObjectPtr()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

// Bytes that may still be read from one container. It is passed by reference through the whole
// recursion, so the limit covers the sum of the streams and not each one separately.
struct Budget
{
    qint64 left;
};

QByteArray readStream(GsfInput* in, Budget& budget)
{
    const gsf_off_t size = gsf_input_size(in);
    // The size is the container's own claim, so it is checked before memory is allocated for it.
    if (size < 0 || size > budget.left)
        throw XlsError(
            QStringLiteral("The file is damaged: a stream of the compound file is larger than the file."));
    budget.left -= size;
    QByteArray data;
    data.resize(qsizetype(size));
    gsf_off_t done = 0;
    while (done < size) {
        // Reads at most 1 MiB per call: a stream of 2.5 MiB takes three rounds, of 1, 1 and 0.5
        // MiB. An empty stream skips the loop.
        const gsf_off_t chunk = std::min<gsf_off_t>(size - done, 1 << 20);
        if (!gsf_input_read(in, size_t(chunk), reinterpret_cast<guint8*>(data.data() + done)))
            throw XlsError(
                QStringLiteral("The file is damaged: a stream of the compound file cannot be read."));
        done += chunk;
    }
    return data;
}

void readChildren(GsfInfile* dir, std::vector<OleEntry>& out, Budget& budget, int depth)
{
    // The root is depth 0, so folders are followed down to depth 16 and the next level throws,
    // which bounds the recursion.
    if (depth > 16)
        throw XlsError(QStringLiteral("The file is damaged: the compound file's folders nest too deeply."));
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GObjectPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
        if (!child.p)
            throw XlsError(
                QStringLiteral("The file is damaged: an entry of the compound file cannot be read."));
        OleEntry e;
        const char* name = gsf_infile_name_by_index(dir, i);
        e.name = QString::fromUtf8(name ? name : "");
        // The type test alone does not settle it: a child that is a GsfInfile but reports a
        // negative child count is read as a stream. An empty folder reports 0 and stays a storage.
        if (GSF_IS_INFILE(child.p) && gsf_infile_num_children(GSF_INFILE(child.p)) >= 0) {
            e.storage = true;
            if (GSF_IS_INFILE_MSOLE(child.p)) {
                guint8 id[16];
                if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.p), id))
                    e.clsid = QByteArray(reinterpret_cast<const char*>(id), 16);
            }
            readChildren(GSF_INFILE(child.p), e.children, budget, depth + 1);
        } else {
            e.data = readStream(child.p, budget);
        }
        out.push_back(std::move(e));
    }
}

// Each child is closed before its next sibling is created, and a storage is filled recursively
// before it is closed.
void writeChildren(GsfOutfile* dir, const std::vector<OleEntry>& entries)
{
    for (const OleEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        GObjectPtr<GsfOutput> child(gsf_outfile_new_child(dir, name.constData(), e.storage));
        if (!child.p)
            throw XlsError(
                QStringLiteral("The workbook could not be written (compound file entry %1).").arg(e.name));
        if (e.storage) {
            if (e.clsid.size() == 16 && GSF_IS_OUTFILE_MSOLE(child.p))
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child.p),
                                               reinterpret_cast<const guint8*>(e.clsid.constData()));
            writeChildren(GSF_OUTFILE(child.p), e.children);
        } else if (!e.data.isEmpty() &&
                   !gsf_output_write(child.p, size_t(e.data.size()),
                                     reinterpret_cast<const guint8*>(e.data.constData()))) {
            throw XlsError(
                QStringLiteral("The workbook could not be written (compound file entry %1).").arg(e.name));
        }
        gsf_output_close(child.p);
    }
}

} // namespace

OleFile readOle(const QByteArray& file)
{
    initGsf();
    if (file.size() < 512 || !file.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        throw XlsError(
            QStringLiteral("The file is not an Excel 97-2003 workbook (it is not a compound document)."));
    // FALSE leaves the buffer with the caller: libgsf reads straight from file's bytes, which must
    // stay alive until the streams have been copied out below.
    GObjectPtr<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()), file.size(), FALSE));
    GError* err = nullptr;
    GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(input.p, &err));
    if (err)
        g_error_free(err);
    if (!ole.p)
        throw XlsError(
            QStringLiteral("The file is damaged: its compound-document structure cannot be read."));

    // Four times the file size plus 1 MiB: a 2 MiB file may yield 9 MiB of stream data in total.
    Budget budget{4 * qint64(file.size()) + (1 << 20)};
    OleFile result;
    guint8 id[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole.p), id))
        result.rootClsid = QByteArray(reinterpret_cast<const char*>(id), 16);
    std::vector<OleEntry> all;
    readChildren(ole.p, all, budget, 0);

    int found = -1;
    // The outer loop runs over the names, so "Workbook" wins even if "Book" comes earlier in the
    // directory; the "Book" stream then stays among the other entries. Only top-level streams
    // count, and case is ignored.
    for (const QString& wanted : {QStringLiteral("Workbook"), QStringLiteral("Book")}) {
        for (size_t i = 0; i < all.size() && found < 0; ++i)
            if (!all[i].storage && all[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
                found = int(i);
        if (found >= 0)
            break;
    }
    if (found < 0)
        throw XlsError(
            QStringLiteral("The file holds no workbook (no Workbook stream in the compound document)."));
    result.workbookName = all[found].name;
    result.workbook = std::move(all[found].data);
    for (size_t i = 0; i < all.size(); ++i)
        if (int(i) != found)
            result.others.push_back(std::move(all[i]));
    return result;
}

QByteArray writeOle(const OleFile& file)
{
    initGsf();
    GObjectPtr<GsfOutput> mem(gsf_output_memory_new());
    {
        // The inner scope closes and releases the compound-file writer before the memory output is
        // read, since closing is what completes the container.
        GObjectPtr<GsfOutfile> ole(gsf_outfile_msole_new(mem.p));
        if (!ole.p)
            throw XlsError(QStringLiteral("The workbook could not be written (compound file)."));
        if (file.rootClsid.size() == 16)
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p),
                                           reinterpret_cast<const guint8*>(file.rootClsid.constData()));
        OleEntry wb;
        wb.name = QStringLiteral("Workbook");
        wb.data = file.workbook;
        std::vector<OleEntry> entries;
        entries.push_back(wb);
        for (const OleEntry& e : file.others)
            entries.push_back(e);
        writeChildren(ole.p, entries);
        if (!gsf_output_close(GSF_OUTPUT(ole.p)))
            throw XlsError(QStringLiteral("The workbook could not be written (compound file)."));
    }
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem.p));
    const gsf_off_t size = gsf_output_size(mem.p);
    // Makes a deep copy, because the bytes belong to mem and go away with it on return.
    return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
}

} // namespace vodra::xls::detail
