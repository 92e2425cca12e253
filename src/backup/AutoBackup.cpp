#include "backup/AutoBackup.h"

#include "backup/Backup.h"
#include "base/Clock.h"
#include "common/Ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vodra::backup {

namespace {

QString withoutTrailingSeparator(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\')))
        folder.chop(1);
    return folder;
}

// The folder is writable when a file can be created in it.  The probe "Test.txt" is created
// only when no such file exists, so an operator's own Test.txt is never overwritten or lost.
bool folderWritable(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    const QByteArray probe = QFile::encodeName(folder + "/Test.txt");
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }
    if (errno != EEXIST)
        return false;
    QTemporaryFile other(folder + "/Test_XXXXXX.txt");
    return other.open();
}

} // namespace

QString AutoBackupFileName(const QString& backupFolder, const QDate& day)
{
    const QString stem = withoutTrailingSeparator(backupFolder) + "/" + day.toString("dd.MM.yyyy") + "_";
    for (int n = 0; n < 100000; ++n) {
        const QString path = stem + QString::number(n) + ".vodra";
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink())
            return path;
    }
    return QString();
}

AutoBackupOutcome AutoBackupAtClose(const AppContext& ctx, const QString& backupFolder,
                                    const SendToServer& sendToServer)
{
    // An empty value means no folder was ever chosen; it must not become the root folder.
    const QString folder = withoutTrailingSeparator(backupFolder.trimmed());
    if (folder.isEmpty() || folder == "-" || ctx.networkWork())
        return AutoBackupOutcome::EndProgram;
    if (!folderWritable(folder))
        return AutoBackupOutcome::EndProgram;
    if (Mesaj(QStringLiteral("Salvare Automata"),
              QStringLiteral("\rDoriti sa facem o copie la datele de azi?"), MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return AutoBackupOutcome::EndProgram;
    const QString archive = AutoBackupFileName(folder, Clock::today());
    if (archive.isEmpty() || !SaveArchive(ctx, archive)) {
        Mesaj(QStringLiteral("Salvare automata"), QStringLiteral("\rEroare la salvare!"), MsgError, BtnOk);
        return AutoBackupOutcome::StayOpen;
    }
    // The offer to send the archive to the remote backup service.
    if (sendToServer && Mesaj(QStringLiteral("Copie la Distanta"),
                              QStringLiteral("\rDoriti sa transmiteti salvarea si pe Server?"), MsgConfirm,
                              BtnDa | BtnNu) == ResDa)
        sendToServer(archive);
    return AutoBackupOutcome::EndProgram;
}

} // namespace vodra::backup
