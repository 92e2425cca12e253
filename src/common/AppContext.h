#pragma once

#include <QString>

namespace vodra {

// The folders, user identity and table paths fixed at start-up and read by every subsystem.
struct AppContext
{
    QString programFolder;   // $XDG_DATA_HOME/Vodra
    QString windowsFolder;   // the system temporary folder
    QString localDataFolder; // programFolder + "/Data"; never changes
    QString dataFolder;      // localDataFolder, or the network folder in network work
    QString tempFolder;      // programFolder + "/Temp"
    QString userIdentity;    // computer name + " - " + user name

    bool networkWork() const { return dataFolder != localDataFolder; }
    QString dataPath(const QString& fileName) const { return dataFolder + "/" + fileName; }
    // The bank-account table has kept the upper-case extension of the oldest data folders.
    QString tablePath(const QString& table) const
    {
        return dataPath(table + (table == QLatin1String("Conturi") ? ".DBF" : ".dbf"));
    }

    QString oameniPath() const { return tablePath("Oameni"); }
    QString facturiPath() const { return tablePath("Facturi"); }
    QString chitantePath() const { return tablePath("Chitante"); }
    QString platiPath() const { return tablePath("Plati"); }

    // A context rooted in programFolder with local work; nothing is created on disk.
    static AppContext forProgramFolder(const QString& programFolder);
    // The program folder of this platform ($XDG_DATA_HOME/Vodra, default ~/.local/share/Vodra).
    static QString defaultProgramFolder();
};

} // namespace vodra
