/*
 * Composes the folder paths of the program as text, without creating anything.
 */
#include "common/AppContext.h"

#include <QDir>
#include <QStandardPaths>

namespace vodra {

AppContext AppContext::forProgramFolder(const QString& programFolder)
{
    AppContext c;
    c.programFolder = QDir::cleanPath(programFolder);
    c.windowsFolder = QDir::cleanPath(QDir::tempPath());
    c.localDataFolder = c.programFolder + "/Data";
    // Both folders start equal, which networkWork() reads as local work.
    c.dataFolder = c.localDataFolder;
    c.tempFolder = c.programFolder + "/Temp";
    return c;
}

QString AppContext::defaultProgramFolder()
{
    // An empty variable counts as unset and gets the home-folder default.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return QDir::cleanPath(base + "/Vodra");
}

} // namespace vodra
