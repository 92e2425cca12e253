#include "common/MachineStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vodra {

QString MachineStore::filePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return QDir::cleanPath(base + "/Norvexa/Vodra.ini");
}

namespace {
QString keyOf(const QString& name, int product)
{
    return QString::number(product) + "/" + name;
}
} // namespace

QString MachineStore::read(const QString& name, int product)
{
    QSettings s(filePath(), QSettings::IniFormat);
    return s.value(keyOf(name, product)).toString();
}

namespace {
// The file holds the administrator password's hash: readable by its owner only.  It is
// created so before the first value goes in (the rewrite keeps the permissions of the file
// it replaces), and a file of an earlier version is closed up at its next write.
void keepPrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}
} // namespace

void MachineStore::write(const QString& name, const QString& value, int product)
{
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    keepPrivate(filePath());
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(keyOf(name, product), value);
    s.sync();
}

void MachineStore::remove(const QString& name, int product)
{
    if (QFileInfo::exists(filePath()))
        keepPrivate(filePath());
    QSettings s(filePath(), QSettings::IniFormat);
    s.remove(keyOf(name, product));
    s.sync();
}

} // namespace vodra
