// Times SaveArchive and RestoreArchive on a program folder whose "Data" folder holds the
// tables to save:  bench_archive PROGRAMFOLDER ARCHIVE
// Prints "threads N" (the save's threads), "save SECONDS" and "restore SECONDS"; the restore puts the archive
// back over the same data folder (the previous files go to DataBAK, as in the program).

#include "backup/Backup.h"
#include "common/AppContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: bench_archive PROGRAMFOLDER ARCHIVE\n";
        return 2;
    }
    const vodra::AppContext ctx = vodra::AppContext::forProgramFolder(QDir(args[1]).absolutePath());
    QDir().mkpath(ctx.tempFolder);
    const QString archive = QDir(args[2]).absolutePath();

    out << "threads " << vodra::backup::MachineThreads() << "\n";
    QElapsedTimer t;
    t.start();
    QString error;
    if (!vodra::backup::SaveArchive(ctx, archive, &error)) {
        err << "save failed: " << error << "\n";
        return 1;
    }
    out << "save " << QString::number(t.nsecsElapsed() / 1e9, 'f', 3) << "\n";
    out.flush();

    t.restart();
    if (!vodra::backup::RestoreArchive(ctx, archive, &error)) {
        err << "restore failed: " << error << "\n";
        return 1;
    }
    out << "restore " << QString::number(t.nsecsElapsed() / 1e9, 'f', 3) << "\n";
    return 0;
}
