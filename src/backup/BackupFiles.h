#pragma once

// File and folder operations of the backup: scratch folders, silent tree removal, copies and
// moves that survive a move across file systems.  Everything works on the entry itself and
// never follows a symbolic link found inside a folder it cleans.

#include <QString>
#include <QStringList>

namespace vodra::backup {

// A scratch folder taken by the numbering rule (prefix + n for n = 0 .. count-1 in a base
// folder).  While the object lives the folder is held: it carries an advisory lock, so
// another save or restore running at the same time sees it as held and takes the next
// number, as it would a folder whose files are open elsewhere.  A number is held when its
// entry is not a folder of ours (a file, a link, another user's folder), when it is locked,
// or when its content cannot be deleted.  Releasing removes the folder with its content.
class ScratchFolder
{
public:
    ScratchFolder() = default;
    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&& other) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    bool isValid() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    // Deletes the folder tree and lets go of it; returns whether the tree is gone.
    bool release();

    // The first free number, the base folder created when missing; invalid when none.
    static ScratchFolder take(const QString& base, const QString& prefix, int count);
    // "Zelvik" 0..99 in the system temporary folder (the save and the interactive restore).
    static ScratchFolder takeSave(const QString& windowsFolder);
    // "BkRst" 0..49 in the temp folder (RestoreArchive).
    static ScratchFolder takeRestore(const QString& tempFolder);

private:
    QString m_path;
    int m_fd = -1;
};

// Every existing regular file of size above 0 directly in the folder (hidden ones too), as
// full paths in name order; empty when there is none or the folder cannot be read.
QStringList ListNonEmptyFiles(const QString& folder);
// The files of a data folder that a backup keeps: ListNonEmptyFiles without the tables'
// rollback journals.  A journal left by a writer that died is first applied to its table;
// while a writer is still changing a table the backup must wait, so the list is then empty
// and `error` names the table.
QStringList ListDataFiles(const QString& folder, QString* error);

// Removes a folder with everything in it (a file or link at the path is simply removed).
// True when nothing is left at the path; a missing path counts as removed.
bool DeleteFolderTree(const QString& path, QString* error = nullptr);
// Deletes every file (and link) directly in the folder, leaving its subfolders.
bool EmptyFolder(const QString& folder, QString* error = nullptr);

// Copies one regular file, replacing the target; keeps the modification time.
bool CopyFileReplacing(const QString& from, const QString& to, QString* error = nullptr);
// Renames within a file system; across file systems copies (files and whole trees) and then
// removes the source.  The target is replaced when it is a file.
bool MoveEntry(const QString& from, const QString& to, QString* error = nullptr);

// Text of the last system error, for messages.
QString systemErrorText(int err);

} // namespace vodra::backup
