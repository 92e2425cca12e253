#pragma once

// The state of a folder tree in one comparable value, to show that an operation changed
// exactly what it should and nothing else.

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace vodra::test {

// Every entry under the folder with its content ("<dir>" for folders, "<link to ...>" for
// links, which are not followed); empty when the folder does not exist.
inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : infos) {
        if (fi.isSymLink()) {
            out.insert(fi.fileName(), "<link to " + fi.symLinkTarget().toUtf8() + ">");
        } else if (fi.isDir()) {
            out.insert(fi.fileName() + "/", "<dir>");
            const auto sub = snapshot(fi.absoluteFilePath());
            for (auto it = sub.cbegin(); it != sub.cend(); ++it)
                out.insert(fi.fileName() + "/" + it.key(), it.value());
        } else {
            out.insert(fi.fileName(), fileBytesOrMissing(fi.absoluteFilePath()));
        }
    }
    return out;
}

} // namespace vodra::test
