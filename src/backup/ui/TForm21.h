#pragma once

#include "common/AppContext.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QPushButton;

namespace vodra {

// The backup window "Salvare - Restaurare": save the data into an archive of the operator's
// choice, restore them from one, or open the remote backup client.
class TForm21 : public QDialog
{
    Q_OBJECT
public:
    // The context must outlive the window (it is the one fixed at start-up).
    explicit TForm21(const AppContext& ctx, QWidget* parent = nullptr);

    QPushButton* BitBtn1; // "Salveaza baza de date"
    QPushButton* BitBtn2; // "Restaureaza baza de date"
    QPushButton* ServBut; // "Copie / Recupereaza date la Distanta"

    void BitBtn1Click();
    void BitBtn2Click();
    void ServButClick();

    // The remote backup client, opened with an archive to upload or "" for none.  While it is
    // not set, "Copie / Recupereaza date la Distanta" is hidden and no save offers an upload.
    void setRemoteClient(std::function<void(const QString& archivePath)> open);
    // Ends the program after a restore (the operator starts it again on the restored data);
    // by default it leaves every event loop of the application.
    std::function<void()> endProgram;

    // Working values between the steps: the scratch folder in use and the files listed there.
    const QString& scratchFolder() const { return m_scratchFolder; }
    const QStringList& fileList() const { return m_fileList; }

    static constexpr const char* ArchiveFilter = "Arhiva Vodra|*.vodra";

private:
    const AppContext* m_ctx;
    std::function<void(const QString&)> m_openRemote;
    QString m_scratchFolder;
    QStringList m_fileList;
};

} // namespace vodra
