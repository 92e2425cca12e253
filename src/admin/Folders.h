#pragma once

// The three folder pairs of the administration window: the network data folder, the
// automatic backup folder and the e-invoice folder.  Each choice asks and reports through
// vodra::Ui and changes nothing when refused.

#include "admin/AppSettings.h"

#include <QObject>

namespace vodra::admin {

enum class FolderOutcome
{
    Unchanged,  // cancelled or refused
    Changed,    // the setting and its label changed
    EndProgram, // the network folder changed: the window closes and the program ends
};

// What the labels show for each folder ("-" when there is none).
QString NetworkFolderLabel(const AppSettings& s);
QString BackupFolderLabel(const AppSettings& s);
QString XmlFolderLabel(const AppSettings& s);

// `label` is the control the "Nu aveti ce sterge." balloon points at.
FolderOutcome ChangeNetworkFolder(const AppContext& ctx, AppSettings& s);
FolderOutcome RemoveNetworkFolder(const AppContext& ctx, AppSettings& s, QObject* label);
FolderOutcome ChooseBackupFolder(const AppContext& ctx, AppSettings& s);
FolderOutcome RemoveBackupFolder(AppSettings& s, QObject* label);
FolderOutcome ChangeXmlFolder(const AppContext& ctx, AppSettings& s);
FolderOutcome RemoveXmlFolder(const AppContext& ctx, AppSettings& s, QObject* label);

// True when a file can be created in the folder (a probe file of its own name is made and
// removed, so nothing that is already there is touched).
bool CanWriteIn(const QString& folder);

} // namespace vodra::admin
