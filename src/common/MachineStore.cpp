#include "common/MachineStore.h"

#include <QDir>
#include <QSettings>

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

void MachineStore::write(const QString& name, const QString& value, int product)
{
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(keyOf(name, product), value);
    s.sync();
}

void MachineStore::remove(const QString& name, int product)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.remove(keyOf(name, product));
    s.sync();
}

} // namespace vodra
