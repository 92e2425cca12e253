/*
 * Unpacks a whole ZIP archive from memory into named byte arrays. ReadZip finds the end record by
 * searching backwards, follows the central directory from the offset given there, and takes each
 * entry's data from behind its local header, through inflateRaw when it is deflated. Header
 * numbers are read through u16 and u32, which throw ZipError outside the buffer. One bad entry
 * therefore discards the whole result.
 */
#include "efactura/Zip.h"

#include <zlib.h>

namespace vodra::efactura {

namespace {

// An answer of the service is a few invoices' size; this bounds what a hostile archive may
// make us allocate.
constexpr qint64 MaxEntry = 64 * 1024 * 1024;

// Little-endian whatever the machine: the bytes 34 12 (hex) give 0x1234, or 4660. The bounds check
// here covers u32 too.
quint32 u16(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 2 > b.size())
        throw ZipError("Arhiva ZIP este deteriorata.");
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
}

quint32 u32(const QByteArray& b, qint64 at)
{
    return u16(b, at) | u16(b, at + 2) << 16;
}

QByteArray inflateRaw(const QByteArray& in, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream s{};
    // Negative window bits tell zlib to expect raw deflate data, as ZIP stores it without the zlib
    // header.
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        throw ZipError("Arhiva ZIP nu poate fi citita.");
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = inflate(&s, Z_FINISH);
    const qint64 produced = qint64(s.total_out);
    inflateEnd(&s);
    // Both tests are needed: the stream must come to its end and fill exactly the size the
    // directory gave.
    if (rc != Z_STREAM_END || produced != size)
        throw ZipError("Arhiva ZIP este deteriorata.");
    return out;
}

} // namespace

QList<ZipEntry> ReadZip(const QByteArray& zip)
{
    // The end-of-central-directory record is within the last 64 KiB + 22 bytes.
    qint64 eocd = -1;
    for (qint64 i = zip.size() - 22; i >= 0 && i >= zip.size() - 22 - 65535; --i) {
        if (u32(zip, i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        throw ZipError("Raspunsul nu este o arhiva ZIP.");
    const quint32 count = u16(zip, eocd + 10);
    qint64 at = u32(zip, eocd + 16);
    QList<ZipEntry> entries;
    for (quint32 n = 0; n < count; ++n) {
        if (u32(zip, at) != 0x02014b50)
            throw ZipError("Arhiva ZIP este deteriorata.");
        const quint32 method = u16(zip, at + 10);
        const quint32 crc = u32(zip, at + 16);
        const qint64 packed = u32(zip, at + 20);
        const qint64 size = u32(zip, at + 24);
        const qint64 nameLen = u16(zip, at + 28);
        const qint64 extraLen = u16(zip, at + 30);
        const qint64 commentLen = u16(zip, at + 32);
        const qint64 local = u32(zip, at + 42);
        // mid() would silently shorten a name that runs past the end.
        if (at + 46 + nameLen > zip.size())
            throw ZipError("Arhiva ZIP este deteriorata.");
        ZipEntry e;
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLen));
        at += 46 + nameLen + extraLen + commentLen;
        // Must come before inflateRaw, which allocates size bytes at once.
        if (size > MaxEntry || packed > MaxEntry)
            throw ZipError("Arhiva ZIP are un fisier prea mare.");
        if (u32(zip, local) != 0x04034b50)
            throw ZipError("Arhiva ZIP este deteriorata.");
        // The lengths are read from the local header, whose extra field may differ from the
        // central one.
        const qint64 dataAt = local + 30 + u16(zip, local + 26) + u16(zip, local + 28);
        if (dataAt + packed > zip.size())
            throw ZipError("Arhiva ZIP este deteriorata.");
        const QByteArray raw = zip.mid(dataAt, packed);
        // A stored entry whose two sizes differ falls through to the refusal below.
        if (method == 0 && packed == size)
            e.data = raw;
        else if (method == 8)
            e.data = inflateRaw(raw, size);
        else
            throw ZipError("Arhiva ZIP foloseste o compresie necunoscuta.");
        if (crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())) != crc)
            throw ZipError("Arhiva ZIP este deteriorata.");
        entries.append(e);
    }
    return entries;
}

} // namespace vodra::efactura
