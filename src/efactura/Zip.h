#pragma once

// The entries of a ZIP archive held in memory (the service's answers: the invoice with its
// signature, or the error report).  Stored and deflated entries; anything else, a damaged
// archive or an entry over the size limit is refused with ZipError.

#include "base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vodra::efactura {

class ZipError : public Error
{
public:
    using Error::Error;
};

struct ZipEntry
{
    QString name;
    QByteArray data;
};

QList<ZipEntry> ReadZip(const QByteArray& zip);

} // namespace vodra::efactura
