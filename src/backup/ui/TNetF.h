#pragma once

#include "backup/RemoteSession.h"
#include "common/AppContext.h"
#include "common/RowTableModel.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace vodra {

// "Schimbare parola": the new password of the remote backup account.
class TEditPassF : public QDialog
{
    Q_OBJECT
public:
    explicit TEditPassF(QWidget* parent = nullptr);
    QLineEdit* Parola;      // "Parola noua"
    QPushButton* Memoreaza; // "&Memoreaza"
    QPushButton* Renunt;    // "&Renunt"
    void MemoreazaClick();
    // The tidied password after "&Memoreaza".
    QString password() const { return m_password; }

private:
    QString m_password;
};

// "Copie / Recupereaza date la Distanta": the remote backup client's window.
class TNetF : public QDialog
{
    Q_OBJECT
public:
    // secrets may be null (nothing remembered but the e-mail); both must outlive the window.
    TNetF(const AppContext& ctx, SecretStore* secrets, QWidget* parent = nullptr);
    ~TNetF() override;

    // Shows the window modally, opened with an archive to upload or "" for none.
    void OpenRemote(const QString& archivePath);
    // The steps of OpenRemote before the window is shown (tests call it, then drive the buttons).
    void Prepare(const QString& archivePath);

    backup::RemoteSession& session() { return *m_session; }

    QGroupBox *LoginP, *CodeP, *AccountP, *ActionsP, *ArchivesP, *ProgressP;
    QLineEdit *Email, *Parola;
    QCheckBox* Memoreaza;
    QPushButton *LoginB, *SendPassB;
    QLineEdit* Cod;
    QPushButton* CheckCodB;
    QLabel *ContEmail, *ContParola, *DataIn, *DataExp;
    QPushButton* PassChangeB;
    QPushButton *SaveBut, *LoadBut;
    QTableView* Grid;
    QPushButton *LoadSB, *DelSB, *BackBut;
    QLabel* Status;
    QProgressBar* Progress;

    void LoginBClick();
    void SendPassBClick();
    void CheckCodBClick();
    void PassChangeBClick();
    void SaveButClick();
    void LoadButClick();
    void LoadSBClick();
    void DelSBClick();
    void BackButClick();

    // Asked of the operator; tests replace them.
    std::function<bool(QString*)> askRemark;
    std::function<bool(QString*)> askNewPassword;
    std::function<void()> endProgram;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void syncFromSession();
    void syncToSession();
    int selectedRow() const;

    const AppContext& m_ctx;
    std::unique_ptr<backup::RemoteSession> m_session;
    RowTableModel<backup::StoredArchive>* m_model;
};

// The remote client as the backup window and the closing flow open it.
void OpenRemote(const AppContext& ctx, const QString& archivePath, QWidget* parent = nullptr);

} // namespace vodra
