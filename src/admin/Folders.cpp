/*
 * Lets the operator pick or drop the network, backup and e-invoice folders, keeping the settings
 * object and the stored keys in step. A choice goes through pickFolder and the checks of the
 * folder, and only then is it set in AppSettings, written to its store and reported. A removal
 * first looks at the label to see whether there is anything to drop, then asks for confirmation.
 * The returned outcome tells the caller whether anything changed or the program must end.
 */
#include "admin/Folders.h"

#include "common/MachineStore.h"
#include "common/Settings.h"
#include "common/Ui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace vodra::admin {

namespace {

// Gives a path one textual form for comparing: native separators become slashes, and redundant
// separators, "." and ".." are removed without looking at the disk.
QString normalised(const QString& folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

// Letter case is ignored, so "/Date/Apa/" and "/date/apa" are the same folder. Only the text is
// compared, so links are not followed.
bool sameFolder(const QString& a, const QString& b)
{
    return normalised(a).compare(normalised(b), Qt::CaseInsensitive) == 0;
}

// The picker's answer without a trailing separator; empty when cancelled.
QString pickFolder(const QString& title, const QString& current)
{
    QString chosen;
    // The "-" of a switched-off folder is a mark, not a path, so the picker gets an empty start
    // folder instead. A blank answer counts as a cancel.
    if (!BrowseForFolder(title, current == "-" ? QString() : current, &chosen) || chosen.trimmed().isEmpty())
        return QString();
    return normalised(chosen);
}

QString cannotWrite(const QString& folder)
{
    return "Nu pot scrie in " + folder + " !" + "\r" + "Alegeti alta cale, unde sa pot scrie!";
}

} // namespace

QString NetworkFolderLabel(const AppSettings& s)
{
    return s.Cale.isEmpty() ? QStringLiteral("-") : s.Cale;
}

QString BackupFolderLabel(const AppSettings& s)
{
    return s.CALESALVARI.isEmpty() ? QStringLiteral("-") : s.CALESALVARI;
}

QString XmlFolderLabel(const AppSettings& s)
{
    return s.CALEXML.isEmpty() ? QStringLiteral("-") : s.CALEXML;
}

bool CanWriteIn(const QString& folder)
{
    if (!QDir(folder).exists())
        return false;
    // The six X are replaced to give a name not yet in use, and the probe object deletes its file
    // when it goes out of scope.
    QTemporaryFile probe(folder + "/test.XXXXXX.txt");
    return probe.open();
}

FolderOutcome ChangeNetworkFolder(const AppContext& ctx, AppSettings& s)
{
    const QString folder = pickFolder("Indicati baza de date din retea", s.Cale);
    if (folder.isEmpty())
        return FolderOutcome::Unchanged;
    if (sameFolder(folder, ctx.dataFolder) || sameFolder(folder, ctx.localDataFolder)) {
        Mesaj("Selectare Cale salvari", "Baza de date este cea locala!", MsgError, BtnOk);
        return FolderOutcome::Unchanged;
    }
    // The presence of Distrib.dbf is the whole test of a database here; the file is not opened.
    if (!QFile::exists(folder + "/Distrib.dbf")) {
        Mesaj("Conectare server",
              "Baza de date " + folder + "\r" + "NU este corecta!" + "\r" + "Verificati ce-ati ales!",
              MsgError, BtnOk);
        return FolderOutcome::Unchanged;
    }
    s.Cale = folder;
    WriteLocalSetting(ctx, "SERVER", "Cale", folder);
    Mesaj("Conectat la server", "Conectarea la server a reusit!\rPorniti programul din nou !", MsgInfo,
          BtnOk);
    // The new path is only stored at this point; the caller has to end the program so that the
    // next start can use it.
    return FolderOutcome::EndProgram;
}

FolderOutcome RemoveNetworkFolder(const AppContext& ctx, AppSettings& s, QObject* label)
{
    // Without a network folder the label is "-", of size 1, and falls under the limit; a path
    // needs at least seven characters to get past it.
    if (NetworkFolderLabel(s).size() < 7) {
        ShowProblem(label, "Nu aveti ce sterge.");
        return FolderOutcome::Unchanged;
    }
    if (Mesaj("Stergere cale server", "Doriti sa va deconectati de la server?", MsgConfirm, BtnDa | BtnNu) !=
        ResDa)
        return FolderOutcome::Unchanged;
    // For this key local work is marked by an empty value, not by "-".
    s.Cale.clear();
    WriteLocalSetting(ctx, "SERVER", "Cale", QString());
    Mesaj("Deconectat de la server", "Sunteti deconectat de la server!\rPorniti programul din nou !", MsgInfo,
          BtnOk);
    return FolderOutcome::EndProgram;
}

FolderOutcome ChooseBackupFolder(const AppContext& ctx, AppSettings& s)
{
    const QString folder = pickFolder("Indicati calea salvarilor automate", s.CALESALVARI);
    if (folder.isEmpty())
        return FolderOutcome::Unchanged;
    // Tested before CanWriteIn, so that no probe file is made in a folder refused here.
    if (sameFolder(folder, ctx.dataFolder)) {
        Mesaj("Stabilire cale salvari", "Nu puteti salva in baza de date a programului !\rAlegeti alta cale!",
              MsgError, BtnOk);
        return FolderOutcome::Unchanged;
    }
    if (!CanWriteIn(folder)) {
        Mesaj("Stabilire cale salvari", cannotWrite(folder), MsgError, BtnOk);
        return FolderOutcome::Unchanged;
    }
    s.CALESALVARI = folder;
    MachineStore::write("CALESALVARI", folder);
    Mesaj("Salvari automate", "Calea pentru Salvari Automate este acum\r" + folder + ".", MsgInfo, BtnOk);
    return FolderOutcome::Changed;
}

FolderOutcome RemoveBackupFolder(AppSettings& s, QObject* label)
{
    // An empty setting and "-" both give the label "-", whose size 1 is below 2, so either one
    // means nothing to remove.
    if (BackupFolderLabel(s).size() < 2) {
        ShowProblem(label, "Nu aveti ce sterge.");
        return FolderOutcome::Unchanged;
    }
    if (Mesaj("Stergere cale salvari", "Doriti sa dezactivati salvarea automata?", MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return FolderOutcome::Unchanged;
    // Stored as "-" rather than cleared: a missing CALESALVARI calls for a default backup folder,
    // while "-" keeps the backup switched off.
    s.CALESALVARI = "-";
    MachineStore::write("CALESALVARI", "-");
    Mesaj("Salvare Automata", "Salvarea automata a fost dezactivata!", MsgInfo, BtnOk);
    return FolderOutcome::Changed;
}

FolderOutcome ChangeXmlFolder(const AppContext& ctx, AppSettings& s)
{
    const QString folder = pickFolder("Indicati calea unde punem XML-urile pentru ANAF", s.CALEXML);
    if (folder.isEmpty())
        return FolderOutcome::Unchanged;
    if (sameFolder(folder, ctx.dataFolder)) {
        Mesaj("Stabilire cale XML-uri ANAF",
              "Calea nu poate fi in baza de date a programului !\rAlegeti alta cale!", MsgError, BtnOk);
        return FolderOutcome::Unchanged;
    }
    if (!CanWriteIn(folder)) {
        Mesaj("Stabilire cale XML-uri ANAF", cannotWrite(folder), MsgError, BtnOk);
        return FolderOutcome::Unchanged;
    }
    // Reached only after a successful probe, so a refused folder leaves the old path both in the
    // object and in the local settings.
    s.CALEXML = folder;
    WriteLocalSetting(ctx, "CONST", "CALEXML", folder);
    Mesaj("XML-uri ANAF", "\rCalea pentru XML-uri ANAF este acum\r" + folder + ".", MsgInfo, BtnOk);
    return FolderOutcome::Changed;
}

FolderOutcome RemoveXmlFolder(const AppContext& ctx, AppSettings& s, QObject* label)
{
    if (XmlFolderLabel(s).size() < 2) {
        ShowProblem(label, "Nu aveti ce sterge.");
        return FolderOutcome::Unchanged;
    }
    if (Mesaj("Stergere cale XML-uri ANAF", "Doriti sa stergeti calea XML-urilor ANAF?", MsgConfirm,
              BtnDa | BtnNu) != ResDa)
        return FolderOutcome::Unchanged;
    s.CALEXML = "-";
    WriteLocalSetting(ctx, "CONST", "CALEXML", "-");
    Mesaj("Cale XML-uri ANAF", "Calea XML-urilor ANAF a fost stearsa!", MsgInfo, BtnOk);
    return FolderOutcome::Changed;
}

} // namespace vodra::admin
