// vodractl archive: save a data folder into a backup archive, restore one, list one.

#include "app/CtlCommand.h"
#include "backup/Archive.h"
#include "backup/Backup.h"
#include "common/ConsoleUi.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace {

using namespace vodra;

// The folders of a program whose data folder is the one named: "DataBAK" and the temp
// folder sit beside it, as they do beside "Data" in the program folder.
AppContext contextFor(const QString& dataFolder)
{
    const QString data = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    AppContext ctx = AppContext::forProgramFolder(QFileInfo(data).absolutePath());
    ctx.localDataFolder = data;
    ctx.dataFolder = data;
    return ctx;
}

int fail(const QString& text)
{
    QTextStream(stderr) << "vodractl archive: " << text << "\n";
    return 1;
}

// "--threads N" and "--block-size BYTES" before the folders of a save: how it spreads its
// work (the defaults follow the machine; tests compare archives written both ways).
bool takeSaveOptions(QStringList* args, backup::ArchiveOptions* options)
{
    while (args->size() >= 3 && args->at(1).startsWith("--")) {
        bool ok = false;
        const qint64 value = args->at(2).toLongLong(&ok);
        if (!ok || value <= 0)
            return false;
        if (args->at(1) == "--threads")
            options->threads = int(std::min<qint64>(value, 256));
        else if (args->at(1) == "--block-size")
            options->blockSize = std::min(value, backup::MaxBlockSize);
        else
            return false;
        args->remove(1, 2);
    }
    return true;
}

int runArchive(const QStringList& given)
{
    QStringList args = given;
    const QString verb = args.value(0);
    backup::ArchiveOptions options;
    if (verb == "save" && takeSaveOptions(&args, &options) && args.size() == 3) {
        const AppContext ctx = contextFor(args[1]);
        if (!QFileInfo(ctx.dataFolder).isDir())
            return fail(QStringLiteral("%1 nu este un dosar.").arg(ctx.dataFolder));
        ConsoleUiScope ui;
        QString error;
        if (!backup::SaveArchive(ctx, QFileInfo(args[2]).absoluteFilePath(), &error, options))
            return fail(error.isEmpty() ? QStringLiteral("salvarea nu a reusit.") : error);
        return 0;
    }
    if (verb == "restore" && args.size() == 3) {
        if (!QFileInfo(args[1]).isFile())
            return fail(QStringLiteral("Salvarea %1 nu exista !").arg(args[1]));
        const AppContext ctx = contextFor(args[2]);
        if (!QDir().mkpath(ctx.dataFolder))
            return fail(QStringLiteral("Nu pot crea %1.").arg(ctx.dataFolder));
        const bool hadTemp = QFileInfo::exists(ctx.tempFolder);
        bool ok;
        QString error;
        {
            ConsoleUiScope ui;
            ok = backup::RestoreArchive(ctx, QFileInfo(args[1]).absoluteFilePath(), &error);
        }
        if (!hadTemp)
            QDir().rmdir(ctx.tempFolder); // only when it is empty again
        return ok ? 0 : fail(error.isEmpty() ? QStringLiteral("restaurarea nu a reusit.") : error);
    }
    if (verb == "list" && args.size() == 2) {
        const backup::ArchiveResult r = backup::ListArchive(args[1]);
        if (!r.ok)
            return fail(r.error);
        QTextStream out(stdout);
        for (const backup::ArchiveEntry& e : r.entries)
            out << e.name << "\t" << e.size << "\n";
        return 0;
    }
    return fail(QStringLiteral("usage: archive save [--threads N] [--block-size BYTES] DATAFOLDER FILE | "
                               "archive restore FILE DATAFOLDER | archive list FILE"));
}

} // namespace

VODRA_CTL_COMMAND(
    archive,
    "archive save [--threads N] [--block-size BYTES] DATAFOLDER FILE | restore FILE DATAFOLDER | list FILE",
    runArchive)
