#pragma once

#include <QString>

namespace vodra::store {

// A table path as it stands in SQL text: in double quotes, any quote inside doubled, so a
// folder name can never change what a statement does.
inline QString quoted(const QString& path)
{
    QString p = path;
    p.replace('"', "\"\"");
    return '"' + p + '"';
}

} // namespace vodra::store
