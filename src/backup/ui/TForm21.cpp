/*
 * Runs a whole save or restore inside one button click, with the window disabled during the long
 * work. A save settles the file name and removes the old file before SaveDataTo writes the new
 * one. A restore unpacks into a scratch folder first and reaches ReplaceDataFolder only when that
 * gave files to put back. After success the window closes; a save may then pass its file to the
 * remote client, while a restore ends the program.
 */
#include "backup/ui/TForm21.h"

#include "backup/Backup.h"
#include "common/Ui.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

using namespace vodra::backup;

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them.
    b->setAutoDefault(false);
    b->setMinimumHeight(40);
    return b;
}

} // namespace

TForm21::TForm21(const AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(&ctx)
{
    setObjectName("TForm21");
    setWindowTitle("Salvare - Restaurare");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // The window keeps to its layout's size, so it grows by itself when setRemoteClient shows the
    // third button.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    BitBtn1 = makeButton(this, "BitBtn1", "Salveaza baza de date");
    BitBtn2 = makeButton(this, "BitBtn2", "Restaureaza baza de date");
    ServBut = makeButton(this, "ServBut", "Copie / Recupereaza date la Distanta");
    for (QPushButton* b : {BitBtn1, BitBtn2, ServBut}) {
        b->setMinimumWidth(320);
        layout->addWidget(b);
    }
    ServBut->setVisible(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm21::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm21::BitBtn2Click);
    connect(ServBut, &QPushButton::clicked, this, &TForm21::ServButClick);
    endProgram = [] { QCoreApplication::exit(0); };
}

void TForm21::setRemoteClient(std::function<void(const QString&)> open)
{
    m_openRemote = std::move(open);
    // Passing an empty function takes the client away again and hides the button.
    ServBut->setVisible(bool(m_openRemote));
}

void TForm21::BitBtn1Click()
{
    QString path = Ui::instance().saveFileName("Unde salvam arhiva ?", QString(), QString(), ArchiveFilter);
    if (path.isEmpty())
        return;
    // Done before the test for an existing file, so the question names the file that will be
    // written. "copie" becomes "copie.vodra"; "copie.zip" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".vodra";
    // exists() follows links and is false for one whose target is gone; isSymLink() catches that
    // case. The removal below takes the link itself, not its target.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        if (Mesaj("Atentionare", "Vreti sa inlocuiti salvarea " + path + "?", MsgWarning, BtnDa | BtnNu) !=
            ResDa)
            return;
        if (!QFile::remove(path)) {
            Mesaj("Salvare", "Fisierul " + path + " nu poate fi sters?", MsgError, BtnOk);
            return;
        }
    }
    setEnabled(false);
    QString error;
    const SaveStatus status = SaveDataTo(*m_ctx, path, &error);
    setEnabled(true);
    // Without a scratch folder the window stays open for another try; with any other status it
    // closes before the result is shown.
    if (status == SaveStatus::NoScratch)
        return;
    accept();
    if (status == SaveStatus::WriteFailed) {
        Mesaj("Salvare", error, MsgError, BtnOk);
        return;
    }
    Mesaj("Informatie", "\rSalvare incheiata cu succes !", MsgInfo, BtnOk);
    if (m_openRemote && Mesaj("Copie la Distanta", "\rDoriti sa transmiteti salvarea si pe Server?",
                              MsgConfirm, BtnDa | BtnNu) == ResDa)
        m_openRemote(path);
}

void TForm21::BitBtn2Click()
{
    const QString path =
        Ui::instance().openFileName("Indicati salvarea precedenta Vodra.", QString(), ArchiveFilter);
    if (path.isEmpty())
        return;
    // Turns away a folder as well as a missing file.
    if (!QFileInfo(path).isFile()) {
        Mesaj("Eroare", "Salvarea " + path + " nu exista !", MsgError, BtnOk);
        return;
    }
    ScratchFolder scratch = ScratchFolder::takeSave(m_ctx->windowsFolder);
    if (!scratch.isValid()) {
        Mesaj("Salvare date", "Nu pot scrie pe harddisk!", MsgError, BtnOk);
        return;
    }
    // Readable through scratchFolder() and fileList() while the restore runs; the ways out below
    // clear both again.
    m_scratchFolder = scratch.path();
    m_fileList.clear();

    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Ui& ui = Ui::instance();
    ui.beginProgress();
    ui.setProgressText("Desfac baza de date...");
    // Passes the archive reader's progress on to the shared Ui, between its beginProgress and
    // endProgress.
    struct Progress : ArchiveProgress
    {
        void setMaximum(int m) override { Ui::instance().setProgressRange(m); }
        void setPosition(int p) override { Ui::instance().setProgressPosition(p); }
    } progress;
    const ArchiveResult read = ReadArchive(path, scratch.path(), &progress);
    ui.endProgress();
    QApplication::restoreOverrideCursor();
    setEnabled(true);

    if (read.ok)
        m_fileList = ListNonEmptyFiles(scratch.path());
    // An archive that unpacks to no non-empty file counts as failed, so ReplaceDataFolder never
    // gets an empty list.
    if (!read.ok || m_fileList.isEmpty()) {
        Mesaj("Restaurare date", "Restaurare esuata!", MsgError, BtnOk);
        scratch.release();
        m_scratchFolder.clear();
        m_fileList.clear();
        return;
    }
    const RestoreOutcome outcome = ReplaceDataFolder(*m_ctx, m_fileList);
    scratch.release();
    m_scratchFolder.clear();
    m_fileList.clear();
    // After a failed replacement the window stays open and the program goes on; only success leads
    // to endProgram.
    if (!outcome.ok()) {
        Mesaj("Restaurare date", restoreFailureText(outcome, *m_ctx), MsgError, BtnOk);
        return;
    }
    Mesaj("Informatie", QString::fromLatin1(kRestoreSuccessText), MsgInfo, BtnOk);
    accept();
    if (endProgram)
        endProgram();
}

void TForm21::ServButClick()
{
    if (!m_openRemote)
        return;
    // Hidden while the client runs and accepted only when it returns, so a caller waiting in
    // exec() goes on after the client is finished.
    hide();
    m_openRemote(QString());
    accept();
}

} // namespace vodra
