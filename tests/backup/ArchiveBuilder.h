#pragma once

// Builds archive bytes by hand in tests, so that every field can be set to a wrong value.

#include "base/LittleEndian.h"

#include <QByteArray>
#include <QList>
#include <optional>
#include <zlib.h>

namespace vodra::test {

inline QByteArray le32(qint32 v)
{
    return le::bytes32(quint32(v));
}

inline QByteArray zlibStream(const QByteArray& data, int level = 9)
{
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(int(len), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), level);
    out.resize(int(len));
    return out;
}

struct RawEntry
{
    QByteArray name;                  // bytes as stored
    qint32 size = 0;                  // S as stored
    QByteArray stream;                // bytes after S
    std::optional<qint32> nameLength; // L as stored; by default the name's length

    RawEntry(const QByteArray& n, qint32 s, const QByteArray& z, std::optional<qint32> l = std::nullopt)
        : name(n), size(s), stream(z), nameLength(l)
    {
    }

    static RawEntry of(const QByteArray& name, const QByteArray& content)
    {
        return {name, qint32(content.size()), zlibStream(content)};
    }
};

inline QByteArray rawArchive(qint32 count, const QList<RawEntry>& entries, const QByteArray& tail = {})
{
    QByteArray a = le32(count);
    for (const RawEntry& e : entries) {
        a += le32(e.nameLength.value_or(qint32(e.name.size())));
        a += e.name;
        a += le32(e.size);
        a += e.stream;
    }
    return a + tail;
}

inline QByteArray rawArchive(const QList<RawEntry>& entries)
{
    return rawArchive(qint32(entries.size()), entries);
}

} // namespace vodra::test
