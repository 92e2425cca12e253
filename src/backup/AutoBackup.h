#pragma once

// The automatic backup offered when the main window closes: an archive of the day's data in
// the automatic backup folder, named dd.MM.yyyy_n.vodra with the first free n.

#include "common/AppContext.h"

#include <QDate>
#include <QString>
#include <functional>

namespace vodra::backup {

enum class AutoBackupOutcome
{
    EndProgram, // nothing more to do: the program ends
    StayOpen,   // the backup failed; the main window stays open so the operator can retry
};

// Called with the archive just written when the operator agrees to send it to the server.
// Empty while there is no remote backup client: the question is then not asked.
using SendToServer = std::function<void(const QString& archivePath)>;

// The closing flow after "Inchidere Program." was logged.  backupFolder is the machine-wide
// value CALESALVARI: "-" (or nothing set) switches the backup off; network work never backs
// up here.  A folder that cannot be written to ends the program without a message.
AutoBackupOutcome AutoBackupAtClose(const AppContext& ctx, const QString& backupFolder,
                                    const SendToServer& sendToServer = {});

// backupFolder + "/" + day as dd.MM.yyyy + "_" + n + ".vodra", n the first number from 0 for
// which no such entry exists; empty when none is free.
QString AutoBackupFileName(const QString& backupFolder, const QDate& day);

} // namespace vodra::backup
