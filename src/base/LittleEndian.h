#pragma once

// Little-endian fields of the stored formats (workbook records, backup archives, tables), read
// and written byte by byte so that neither the host's byte order nor alignment matters.

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

// GCC follows QByteArray's shared empty buffer into inlined reads that the callers' size
// checks already exclude, and reports them as out of bounds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

namespace vodra::le {

inline quint16 get16(const char* p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}
inline quint32 get32(const char* p)
{
    return quint32(get16(p)) | (quint32(get16(p + 2)) << 16);
}
inline quint64 get64(const char* p)
{
    return quint64(get32(p)) | (quint64(get32(p + 4)) << 32);
}
inline double getDouble(const char* p)
{
    const quint64 v = get64(p);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

inline void put16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
inline void put32(char* p, quint32 v)
{
    put16(p, quint16(v & 0xFFFF));
    put16(p + 2, quint16(v >> 16));
}
inline void put64(char* p, quint64 v)
{
    put32(p, quint32(v & 0xFFFFFFFFu));
    put32(p + 4, quint32(v >> 32));
}

// The field as its own bytes, for building records and archives.
inline QByteArray bytes16(quint16 v)
{
    QByteArray b(2, '\0');
    put16(b.data(), v);
    return b;
}
inline QByteArray bytes32(quint32 v)
{
    QByteArray b(4, '\0');
    put32(b.data(), v);
    return b;
}

} // namespace vodra::le

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
