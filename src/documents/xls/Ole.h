#pragma once

// The OLE2 compound-file container around a workbook stream, read and written through
// libgsf.  Streams and storages other than the workbook stream (document properties,
// macros) are carried over unchanged.

#include <QByteArray>
#include <QString>

#include <vector>

namespace vodra::xls::detail {

struct OleEntry
{
    QString name;
    bool storage = false;
    QByteArray data;  // streams
    QByteArray clsid; // storages: 16 bytes, empty when unknown
    std::vector<OleEntry> children;
};

struct OleFile
{
    QByteArray rootClsid;         // 16 bytes, empty when unknown
    QString workbookName;         // name the workbook stream had ("Workbook", "Book", ...)
    QByteArray workbook;          // the workbook stream
    std::vector<OleEntry> others; // every other top-level entry
};

// Throws XlsError when the bytes are not a compound file or hold no workbook stream.
OleFile readOle(const QByteArray& file);
// Writes the compound file: the workbook stream as "Workbook", then the other entries.
QByteArray writeOle(const OleFile& file);

} // namespace vodra::xls::detail
