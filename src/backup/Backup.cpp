/*
 * Packs a copy of the data folder into an archive and swaps an unpacked archive into the data
 * folder, telling the operator through dialogs and a progress window. SaveDataTo checks the
 * tables, then runs MakeScratchCopy, DetachProductionIndex and WriteArchive in that order, so the
 * indexes are detached in the copy only. RestoreArchive unpacks first and calls ExchangeDataFiles
 * only when files came out. Both exchanges move old entries to DataBAK and then call
 * placeNewFiles. The lists of finished moves are all that rollBack knows of what to undo, so a
 * move must be recorded as soon as it succeeds.
 */
#include "backup/Backup.h"

#include "common/Ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vodra::backup {

// The extern declaration in Backup.h gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const char* const kRestoreSuccessText =
    "Restaurare incheiata cu succes !\r\nVa rog sa porniti programul din nou !";

namespace {

// Forwards the archive's progress to the progress window.
class UiProgress : public ArchiveProgress
{
public:
    void setMaximum(int maximum) override { Ui::instance().setProgressRange(maximum); }
    void setPosition(int position) override { Ui::instance().setProgressPosition(position); }
};

QString nameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Cuts an existing file to 0 bytes as well, which lets rollBack turn a new file back into the
// empty one it replaced.
bool createEmptyFile(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

// Puts the data folder back as it was: the new files out, the previous entries back.
RestoreOutcome rollBack(const AppContext& ctx, const QStringList& placed, const QStringList& replacedEmpty,
                        const QStringList& moved, const QString& error)
{
    const QString bak = DataBakFolder(ctx);
    // Each call below stands to the left of "&& complete", so it runs even after an earlier
    // failure and as much as possible is put back.
    bool complete = true;
    // The new files must go before the old ones return: a name can be in both placed and moved,
    // and deleting it later would destroy the previous file.
    for (const QString& name : placed)
        complete = DeleteFolderTree(ctx.dataFolder + "/" + name) && complete;
    // These were files of size 0 that never went to DataBAK, so they are made again rather than
    // moved back.
    for (const QString& name : replacedEmpty)
        complete = createEmptyFile(ctx.dataFolder + "/" + name) && complete;
    for (auto it = moved.crbegin(); it != moved.crend(); ++it)
        complete = MoveEntry(bak + "/" + *it, ctx.dataFolder + "/" + *it) && complete;
    // One failure decides the status: with 10 entries moved aside and 9 put back, the operator is
    // pointed to DataBAK for the tenth.
    return {complete ? RestoreStatus::DataKept : RestoreStatus::PreviousInBak, error};
}

// Moves the new files into the data folder; on failure everything done so far is undone.
RestoreOutcome placeNewFiles(const AppContext& ctx, const QStringList& newFiles, const QStringList& moved)
{
    QStringList placed;
    QStringList replacedEmpty;
    for (const QString& f : newFiles) {
        const QString name = nameOf(f);
        const QString target = ctx.dataFolder + "/" + name;
        // Looked up before MoveEntry, which replaces the target. ExchangeDataFiles leaves files of
        // size 0 in the data folder, so a new file can land on one; a name already in placed is
        // one of the new files and does not count.
        const QFileInfo existing(target);
        const bool wasEmptyFile = existing.exists() && existing.isFile() && !existing.isSymLink() &&
                                  existing.size() == 0 && !placed.contains(name);
        QString error;
        if (!MoveEntry(f, target, &error))
            return rollBack(ctx, placed, replacedEmpty, moved, error);
        // The list chosen here decides whether rollBack empties the file again or deletes it. A
        // file whose move failed is in neither list.
        if (wasEmptyFile)
            replacedEmpty << name;
        else if (!placed.contains(name))
            placed << name;
    }
    return {RestoreStatus::Restored, {}};
}

} // namespace

void DetachProductionIndex(const QString& tableFile)
{
    // Without O_CREAT a missing table stays missing instead of appearing as an empty file.
    const int fd = ::open(QFile::encodeName(tableFile).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Offset 28 is the 29th byte, so a file of 29 bytes is the shortest one accepted; at 28 bytes
    // the write would append.
    struct stat st;
    // A file shorter than a table header is left alone rather than extended by the write.
    const bool isTable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 28;
    const char zero = 0;
    const bool written = isTable && ::pwrite(fd, &zero, 1, 28) == 1;
    ::close(fd);
    // The index file is deleted only after the flag is cleared. The other way round, a failed
    // write would leave a table that still announces an index which is gone.
    if (!written)
        return;
    const QFileInfo fi(tableFile);
    // Takes for granted an ending of four characters: "STOC.DBF" gives "STOC.mdx".
    const QString mdx = fi.fileName().left(fi.fileName().size() - 4) + ".mdx";
    const QDir dir = fi.absoluteDir();
    // The folder is searched because file names may be case-sensitive: STOC.MDX and stoc.mdx can
    // both exist, and both would be removed.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.compare(mdx, Qt::CaseInsensitive) == 0)
            QFile::remove(dir.filePath(name));
    }
}

ScratchFolder MakeScratchCopy(const AppContext& ctx, ArchiveProgress* progress, QString* error)
{
    QString why;
    const QStringList files = ListDataFiles(ctx.dataFolder, &why);
    // ListDataFiles returns an empty list in two cases: with a reason when a table blocks the
    // save, without one when there is nothing to save. Only the second needs a text from here.
    if (files.isEmpty()) {
        if (error)
            *error =
                why.isEmpty() ? QStringLiteral("Nu sunt fisiere de salvat in %1.").arg(ctx.dataFolder) : why;
        return {};
    }
    ScratchFolder scratch = ScratchFolder::takeSave(ctx.windowsFolder);
    if (!scratch.isValid()) {
        if (error)
            *error =
                QStringLiteral("Nu este liber niciun dosar de lucru Zelvik in %1.").arg(ctx.windowsFolder);
        return scratch;
    }
    // The unit here is files, while WriteArchive later counts bytes, so each phase sets its own
    // maximum. With 3 files the maximum is 3 and the positions are 0, 1 and 2, each set before its
    // copy starts.
    if (progress)
        progress->setMaximum(int(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (progress)
            progress->setPosition(int(i));
        if (!CopyFileReplacing(files[i], scratch.path() + "/" + nameOf(files[i]), error)) {
            // A partial copy is never handed out, as the caller would pack it as if it were
            // complete. CopyFileReplacing has already filled in the error.
            scratch.release();
            return {};
        }
    }
    return scratch;
}

QString DataBakFolder(const AppContext& ctx)
{
    return ctx.programFolder + "/DataBAK";
}

RestoreOutcome ReplaceDataFolder(const AppContext& ctx, const QStringList& newFiles)
{
    const QString bak = DataBakFolder(ctx);
    QString error;
    // The DataBAK of an earlier restore is given up here, before the new exchange has succeeded.
    // No data file has moved yet, so DataKept holds without a rollBack.
    if (!DeleteFolderTree(bak, &error) || !QDir().mkpath(bak) || !QDir().mkpath(ctx.dataFolder))
        return {RestoreStatus::DataKept,
                error.isEmpty() ? QStringLiteral("Nu pot crea %1.").arg(bak) : error};
    // The entries are moved one by one rather than the folder itself: the data folder keeps
    // its owner and rights, which matters for a shared folder.
    const QStringList entries =
        QDir(ctx.dataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList moved;
    for (const QString& name : entries) {
        // No new file has been placed at this point, so only the moves into DataBAK need undoing.
        if (!MoveEntry(ctx.dataFolder + "/" + name, bak + "/" + name, &error))
            return rollBack(ctx, {}, {}, moved, error);
        moved << name;
    }
    return placeNewFiles(ctx, newFiles, moved);
}

RestoreOutcome ExchangeDataFiles(const AppContext& ctx, const QStringList& newFiles)
{
    const QString bak = DataBakFolder(ctx);
    QString error;
    if (!QDir().mkpath(bak))
        return {RestoreStatus::DataKept, QStringLiteral("Nu pot crea %1.").arg(bak)};
    // Unlike ReplaceDataFolder, which deletes the whole tree, this leaves the subfolders of
    // DataBAK in place.
    if (!EmptyFolder(bak, &error))
        return {RestoreStatus::DataKept, error};
    if (!QDir().mkpath(ctx.dataFolder))
        return {RestoreStatus::DataKept, QStringLiteral("Nu pot crea %1.").arg(ctx.dataFolder)};
    QStringList moved;
    // ListNonEmptyFiles is used rather than ListDataFiles, so a table's journal moves away too.
    // Left behind, it would stand beside a restored table of the same name.
    for (const QString& f : ListNonEmptyFiles(ctx.dataFolder)) {
        const QString name = nameOf(f);
        if (!MoveEntry(f, bak + "/" + name, &error))
            return rollBack(ctx, {}, {}, moved, error);
        moved << name;
    }
    return placeNewFiles(ctx, newFiles, moved);
}

SaveStatus SaveDataTo(const AppContext& ctx, const QString& archivePath, QString* error)
{
    Ui& ui = Ui::instance();
    UiProgress progress;
    QString why;
    // A table in the middle of a change on another workstation is not saved half written.
    if (ListDataFiles(ctx.dataFolder, &why).isEmpty() && !why.isEmpty()) {
        // Reached only when ListDataFiles gave a reason. An empty data folder gives none and goes
        // on to MakeScratchCopy, which supplies the error text.
        Mesaj(QStringLiteral("Salvare"), why, MsgError, BtnOk);
        if (error)
            *error = why;
        // NoScratch is returned after a message was shown, here as below; WriteFailed shows none
        // and leaves the report to the caller.
        return SaveStatus::NoScratch;
    }
    ui.beginProgress();
    ui.setProgressText(QStringLiteral("Pregatesc datele..."));
    ScratchFolder scratch = MakeScratchCopy(ctx, &progress, &why);
    ui.endProgress();
    if (!scratch.isValid()) {
        Mesaj(QStringLiteral("Salvare"), QStringLiteral("Nu pot scrie pe harddisk!!"), MsgError, BtnOk);
        if (error)
            *error = why;
        return SaveStatus::NoScratch;
    }
    // Must come before WriteArchive, so that the archived tables have the flag cleared and their
    // .mdx files are not packed.
    for (const QString& f : ListNonEmptyFiles(scratch.path())) {
        if (QFileInfo(f).suffix().toUpper() == QLatin1String("DBF"))
            DetachProductionIndex(f);
    }
    ui.beginProgress();
    ui.setProgressText(QStringLiteral("Salvez datele..."));
    const ArchiveResult written = WriteArchive(scratch.path(), archivePath, &progress);
    // Released before the result is examined, so the copy is given up after a failed write too.
    scratch.release();
    ui.endProgress();
    if (!written.ok) {
        if (error)
            *error = written.error;
        return SaveStatus::WriteFailed;
    }
    return SaveStatus::Saved;
}

bool SaveArchive(const AppContext& ctx, const QString& archivePath, QString* error)
{
    // The file already at the path is replaced when the new archive is complete, so a save
    // that fails leaves the previous archive rather than nothing.
    return SaveDataTo(ctx, archivePath, error) == SaveStatus::Saved;
}

// Tells the operator where the previous data are, which depends on how far rollBack got.
QString restoreFailureText(const RestoreOutcome& outcome, const AppContext& ctx)
{
    switch (outcome.status) {
    case RestoreStatus::DataKept:
        return QStringLiteral("Restaurare esuata!\r%1\rDatele anterioare au ramas neschimbate.")
            .arg(outcome.error);
    case RestoreStatus::PreviousInBak:
        // Both values go in through one arg call, so a "%2" inside the error text is not taken for
        // a placeholder.
        return QStringLiteral("Restaurare esuata!\r%1\rDatele anterioare se afla in %2.")
            .arg(outcome.error, DataBakFolder(ctx));
    // Covers BadArchive, where the data folder was not touched. The reason is not shown here;
    // RestoreArchive passes it on through its error parameter.
    default:
        return QStringLiteral("Restaurare esuata!");
    }
}

bool RestoreArchive(const AppContext& ctx, const QString& archivePath, QString* error)
{
    ScratchFolder scratch = ScratchFolder::takeRestore(ctx.tempFolder);
    if (!scratch.isValid()) {
        Mesaj(QStringLiteral("Incarcare date"), QStringLiteral("\rNu pot scrie pe harddisk!"), MsgError,
              BtnOk);
        if (error)
            *error = QStringLiteral("Nu este liber niciun dosar de lucru BkRst in %1.").arg(ctx.tempFolder);
        return false;
    }
    Ui& ui = Ui::instance();
    UiProgress progress;
    ui.beginProgress();
    ui.setProgressText(QStringLiteral("Desfac baza de date..."));
    const ArchiveResult read = ReadArchive(archivePath, scratch.path(), &progress);
    // An archive can read well and still give nothing: a count of 0, or entries that all have size
    // 0, leaves this list empty. The outcome then stays BadArchive and the current data are kept.
    const QStringList files = read.ok ? ListNonEmptyFiles(scratch.path()) : QStringList();
    RestoreOutcome outcome{RestoreStatus::BadArchive,
                           read.ok ? QStringLiteral("Arhiva nu contine niciun fisier.") : read.error};
    if (!files.isEmpty())
        outcome = ExchangeDataFiles(ctx, files);
    // The progress window goes before the message, so that nothing stands above the dialog.
    ui.endProgress();
    // By now the new files were moved into the data folder or the exchange was undone, so nothing
    // in the scratch folder is needed while the dialog waits.
    scratch.release();
    if (outcome.ok())
        Mesaj(QStringLiteral("Informatie"), QString::fromLatin1(kRestoreSuccessText), MsgInfo, BtnOk);
    else
        Mesaj(QStringLiteral("Restaurare date"), restoreFailureText(outcome, ctx), MsgError, BtnOk);
    // Written on success too, where it becomes an empty string and clears an older text.
    if (error)
        *error = outcome.error;
    return outcome.ok();
}

} // namespace vodra::backup
