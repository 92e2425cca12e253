#pragma once

// Saving the data folder into a backup archive and putting a saved state back.
//
// A save copies the data folder's non-empty files into a scratch folder, detaches the
// production indexes there (the live tables are never touched) and packs the copy.  A
// restore unpacks the whole archive into a scratch folder and checks it before anything of
// the data folder is touched; the previous data then go to "DataBAK" in the program folder.
// If anything fails after the previous data were moved aside, they are put back.

#include "backup/Archive.h"
#include "backup/BackupFiles.h"
#include "common/AppContext.h"

#include <QString>
#include <QStringList>

namespace vodra::backup {

// Writes the byte 00 at offset 28 of the table (its production-index flag) and deletes the
// table's ".mdx" (the name less its last four characters, plus ".mdx", letter case ignored).
// Nothing is done when the table cannot be opened for writing or is too short to be a table.
void DetachProductionIndex(const QString& tableFile);

// Takes a save scratch folder and copies the data folder's non-empty files into it.  Invalid
// when no scratch folder could be had, the data folder holds no non-empty file or a copy
// failed (*error then says which).
ScratchFolder MakeScratchCopy(const AppContext& ctx, ArchiveProgress* progress = nullptr,
                              QString* error = nullptr);

// "DataBAK" in the program folder.
QString DataBakFolder(const AppContext& ctx);

// How a restore ended, for the caller's message.
enum class RestoreStatus
{
    Restored,
    NoScratch,     // no scratch folder could be had
    BadArchive,    // unpacking failed or gave no file: the data folder was not touched
    DataKept,      // the exchange failed; the previous data are (back) in place
    PreviousInBak, // the exchange failed and not all previous data could be put back:
                   // what is missing is in DataBAK
};

struct RestoreOutcome
{
    RestoreStatus status = RestoreStatus::BadArchive;
    QString error; // the reason, for the operator and the logs
    bool ok() const { return status == RestoreStatus::Restored; }
};

// The interactive restore's exchange: the whole previous data folder (subfolders too) goes
// to a fresh "DataBAK" and the data folder then holds exactly the given files.
RestoreOutcome ReplaceDataFolder(const AppContext& ctx, const QStringList& newFiles);
// RestoreArchive's exchange: "DataBAK" (created when missing) is emptied of files, the data
// folder's non-empty files move into it and the given files take their place; files of size
// 0 and subfolders stay where they are.
RestoreOutcome ExchangeDataFiles(const AppContext& ctx, const QStringList& newFiles);

// What a save produced.
enum class SaveStatus
{
    Saved,
    NoScratch,   // "Nu pot scrie pe harddisk!!" was shown
    WriteFailed, // the archive could not be written; *error holds the system's text
};

// Steps shared by SaveArchive and the backup window: scratch copy with the progress window
// ("Pregatesc datele..."), detaching the indexes, writing ("Salvez datele...") and removing
// the scratch folder in every case.  A file already at the path is replaced only once the
// new archive is complete.
SaveStatus SaveDataTo(const AppContext& ctx, const QString& archivePath, QString* error = nullptr,
                      const ArchiveOptions& options = {});

// Writes the current data into an archive at the path, replacing any file there without a
// question.  True when the archive was written; on a write failure *error holds the reason
// (the caller reports it).
bool SaveArchive(const AppContext& ctx, const QString& archivePath, QString* error = nullptr,
                 const ArchiveOptions& options = {});

// Replaces the data folder's files by the archive's content and tells the operator how it
// went.  True when the data were replaced; the program is not ended (the caller decides).
bool RestoreArchive(const AppContext& ctx, const QString& archivePath, QString* error = nullptr);

// Message texts shared by the restore flows.
QString restoreFailureText(const RestoreOutcome& outcome, const AppContext& ctx);
extern const char* const kRestoreSuccessText;

} // namespace vodra::backup
