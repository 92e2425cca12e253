/*
 * Shows the state of a RemoteSession as panels and turns clicks into calls on it; the work and the
 * decisions are the session's. Whenever the session calls changed, syncFromSession copies its
 * fields into the widgets. In the other direction syncToSession copies the typed fields back
 * before the calls that need them. The session reaches the operator through callbacks set in the
 * constructor, for a remark, a new password, closing the window or ending the program. The free
 * function OpenRemote builds the window for one modal run.
 */
#include "backup/ui/TNetF.h"

#include "common/Helpers.h"
#include "common/Ui.h"
#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"
#include "common/ui/ReadOnlyGrid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

using namespace vodra::backup;

// Takes over a password only through Memoreaza; Renunt and Escape reject the dialog, so the caller
// must see Accepted before reading password().
TEditPassF::TEditPassF(QWidget* parent) : QDialog(parent)
{
    setObjectName("TEditPassF");
    setWindowTitle("Schimbare parola");
    setModal(true);
    auto* form = new QFormLayout(this);
    Parola = MakeLineEdit(this, "Parola", 40, true);
    AddLabelledRow(form, "Parola noua", Parola);
    auto* buttons = new QHBoxLayout;
    Memoreaza = MakeButton(this, "Memoreaza", "&Memoreaza");
    Renunt = MakeButton(this, "Renunt", "&Renunt");
    buttons->addWidget(Memoreaza);
    buttons->addWidget(Renunt);
    form->addRow(buttons);
    connect(Memoreaza, &QPushButton::clicked, this, &TEditPassF::MemoreazaClick);
    connect(Renunt, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this)->pressOnEnter(Parola, Memoreaza);
}

void TEditPassF::MemoreazaClick()
{
    // The password is handed on in upper case, whatever way it was typed. Text that is empty after
    // cleaning keeps the dialog open with the problem shown at the field.
    const QString p = CleanText(Parola->text()).toUpper();
    if (p.isEmpty()) {
        ShowProblem(Parola, "Nu ati scris nicio parola!");
        return;
    }
    m_password = p;
    accept();
}

namespace {

// Makes an empty group box inside the given layout; the caller then fills it with a layout of its
// own.
QGroupBox* panel(QWidget* parent, const char* name, const QString& title, QVBoxLayout* into)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    into->addWidget(g);
    return g;
}

} // namespace

// Builds all six panels once, and from then on they are only shown or hidden. The secret store is
// handed to the session as a plain pointer and stays the caller's, so it must outlive this window.
TNetF::TNetF(const AppContext& ctx, SecretStore* secrets, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_session(std::make_unique<RemoteSession>(ctx, secrets))
{
    setObjectName("TNetF");
    setWindowTitle("Copie / Recupereaza date la Distanta");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // Ties the window to its layout's size, so it shrinks and grows with the panels that are
    // visible.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    LoginP = panel(this, "LoginP", "Contul dvs.:", layout);
    auto* lf = new QFormLayout(LoginP);
    Email = MakeLineEdit(LoginP, "Email", 100, false);
    Parola = MakeLineEdit(LoginP, "Parola", 40, true);
    Parola->setEchoMode(QLineEdit::Password);
    AddLabelledRow(lf, "E-mail", Email);
    AddLabelledRow(lf, "Parola", Parola);
    Memoreaza = new QCheckBox("Memoreaza-mi datele", LoginP);
    Memoreaza->setObjectName("Memoreaza");
    lf->addRow(Memoreaza);
    LoginB = MakeButton(LoginP, "LoginB", "Conectare la cont");
    SendPassB = MakeButton(LoginP, "SendPassB", "Trimte-mi parola pe email !");
    lf->addRow(LoginB);
    lf->addRow(SendPassB);

    CodeP = panel(this, "CodeP", "Introduceti codul de verificare primit pe e-mail:", layout);
    auto* cf = new QFormLayout(CodeP);
    Cod = MakeLineEdit(CodeP, "Cod", 8, false);
    // Lets in digits only, at most eight. The empty text is valid too, so the field can be
    // cleared.
    Cod->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), Cod));
    AddLabelledRow(cf, "Cod de verificare", Cod);
    CheckCodB = MakeButton(CodeP, "CheckCodB", "Verifica Codul");
    cf->addRow(CheckCodB);

    AccountP = panel(this, "AccountP", "Contul dvs.", layout);
    auto* af = new QFormLayout(AccountP);
    ContEmail = new QLabel(AccountP);
    ContParola = new QLabel(AccountP);
    DataIn = new QLabel(AccountP);
    DataExp = new QLabel(AccountP);
    AddLabelledRow(af, "E-mail", ContEmail);
    AddLabelledRow(af, "Parola", ContParola);
    AddLabelledRow(af, "Data crearii", DataIn);
    AddLabelledRow(af, "Data Expirarii", DataExp);
    PassChangeB = MakeButton(AccountP, "PassChangeB", "Schimba Parola");
    af->addRow(PassChangeB);

    ActionsP = panel(this, "ActionsP", QString(), layout);
    auto* acl = new QVBoxLayout(ActionsP);
    SaveBut = MakeButton(ActionsP, "SaveBut", "Salveaza o copie a datelor");
    LoadBut = MakeButton(ActionsP, "LoadBut", "Incarca o salvare anterioara");
    for (QPushButton* b : {SaveBut, LoadBut}) {
        b->setMinimumHeight(36);
        acl->addWidget(b);
    }

    ArchivesP = panel(this, "ArchivesP", QString(), layout);
    auto* arl = new QVBoxLayout(ArchivesP);
    // Built on first use and shared by later windows, which works because the column functions
    // capture nothing. Date and time are two views of the same when() value.
    static const QList<RowColumn<StoredArchive>> columns = {
        {"Data", [](const StoredArchive& a) { return a.when().toString("dd.MM.yyyy"); }},
        {"Ora", [](const StoredArchive& a) { return a.when().toString("HH:mm:ss"); }},
        {"Observatii", [](const StoredArchive& a) { return a.obs; }},
    };
    m_model = new RowTableModel<StoredArchive>(columns, this);
    Grid = MakeReadOnlyGrid(ArchivesP, "Grid", "Salvari pe server", m_model, {.columnWidths = {90, 80}});
    Grid->setMinimumSize(520, 220);
    arl->addWidget(Grid);
    auto* gb = new QHBoxLayout;
    LoadSB = MakeButton(ArchivesP, "LoadSB", "Incarca datele in program");
    DelSB = MakeButton(ArchivesP, "DelSB", "Sterge salvarea");
    BackBut = MakeButton(ArchivesP, "BackBut", "Inapoi");
    gb->addWidget(LoadSB);
    gb->addWidget(DelSB);
    gb->addWidget(BackBut);
    arl->addLayout(gb);

    ProgressP = panel(this, "ProgressP", QString(), layout);
    auto* pl = new QVBoxLayout(ProgressP);
    Status = new QLabel(ProgressP);
    Status->setObjectName("Status");
    Progress = new QProgressBar(ProgressP);
    Progress->setObjectName("Progress");
    pl->addWidget(Status);
    pl->addWidget(Progress);

    for (QGroupBox* g : {LoginP, CodeP, AccountP, ActionsP, ArchivesP, ProgressP})
        g->setMinimumWidth(420);

    connect(LoginB, &QPushButton::clicked, this, &TNetF::LoginBClick);
    connect(SendPassB, &QPushButton::clicked, this, &TNetF::SendPassBClick);
    connect(CheckCodB, &QPushButton::clicked, this, &TNetF::CheckCodBClick);
    connect(PassChangeB, &QPushButton::clicked, this, &TNetF::PassChangeBClick);
    connect(SaveBut, &QPushButton::clicked, this, &TNetF::SaveButClick);
    connect(LoadBut, &QPushButton::clicked, this, &TNetF::LoadButClick);
    connect(LoadSB, &QPushButton::clicked, this, &TNetF::LoadSBClick);
    connect(DelSB, &QPushButton::clicked, this, &TNetF::DelSBClick);
    connect(BackBut, &QPushButton::clicked, this, &TNetF::BackButClick);
    auto* keys = installKeyboardConventions(this);
    keys->pressOnEnter(Parola, LoginB);
    keys->pressOnEnter(Cod, CheckCodB);

    // The session gets plain pointers to widgets of this window. They stay good for its whole
    // life, since m_session, a member, is destroyed before the base class deletes the child
    // widgets.
    RemoteSession& s = *m_session;
    s.emailControl = Email;
    s.passwordControl = Parola;
    s.codeControl = Cod;
    s.changed = [this] { syncFromSession(); };
    s.closeWindow = [this] { accept(); };
    // Looks at the window's own endProgram at the time of the call, so a function put there after
    // construction is the one that runs, and an empty one does nothing.
    s.endProgram = [this] {
        if (endProgram)
            endProgram();
    };
    // A function set in the window's askRemark takes the place of the input box. On Cancel the
    // remark is overwritten with an empty text, so the result must be tested, not the text; an
    // empty remark confirmed with OK is accepted.
    s.askRemark = [this](QString* remark) {
        if (askRemark)
            return askRemark(remark);
        bool ok = false;
        *remark = QInputDialog::getText(this, "Transmitere salvare", "Observatii", QLineEdit::Normal,
                                        QString(), &ok);
        return ok;
    };
    // Unlike the remark, the dialog's password is written to *pass only when it was accepted.
    s.askNewPassword = [this](QString* pass) {
        if (askNewPassword)
            return askNewPassword(pass);
        TEditPassF dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *pass = dialog.password();
        return true;
    };
    endProgram = [] { QCoreApplication::exit(0); };
    // Brings the widgets in line with the session's starting state before the window is first
    // shown.
    syncFromSession();
}

TNetF::~TNetF()
{
    // Done while the widgets still exist, so a changed call made while stopping still finds them.
    m_session->stop();
    m_session->closeList();
}

// Redraws everything from the session, whatever it was that changed, and can be repeated at will.
// Text typed but not yet copied by syncToSession is replaced by the session's value, so a handler
// that relies on typed fields must copy them first.
void TNetF::syncFromSession()
{
    const RemoteSession& s = *m_session;
    // The panels are bits of one value, so several can be visible at the same time.
    LoginP->setVisible(s.panels & PanelLogin);
    CodeP->setVisible(s.panels & PanelCode);
    AccountP->setVisible(s.panels & PanelAccount);
    ActionsP->setVisible(s.panels & PanelActions);
    ArchivesP->setVisible(s.panels & PanelArchives);
    ProgressP->setVisible(s.panels & PanelProgress);
    SendPassB->setVisible(s.sendPassVisible);
    // Written only when different, because setText moves the cursor to the end and drops the
    // selection even for the same text.
    if (Email->text() != s.email)
        Email->setText(s.email);
    if (Parola->text() != s.password)
        Parola->setText(s.password);
    Memoreaza->setChecked(s.remember);
    if (Cod->text() != s.code)
        Cod->setText(s.code);
    ContEmail->setText(s.accountEmail);
    // Shows one dot for each character of the password, so six characters give six dots.
    ContParola->setText(QString(s.password.size(), QChar(0x25CF)));
    DataIn->setText(s.dataIn);
    DataExp->setText(s.dataExp);
    // While the list is visible, rows are set again only when their number changes, so an ordinary
    // refresh keeps the operator's selection. After one of five archives is deleted, the four left
    // are loaded and the last, row 3, is selected.
    if (m_model->rowCount() != s.archives.size() || !(s.panels & PanelArchives)) {
        m_model->setRows(s.archives);
        if (!s.archives.isEmpty())
            Grid->selectRow(int(s.archives.size()) - 1);
    }
    // With no archives there is no row to act on, so both buttons are off.
    LoadSB->setEnabled(!s.archives.isEmpty());
    DelSB->setEnabled(!s.archives.isEmpty());
    Status->setText(s.progressText);
    // The bar counts in kilobytes so that archives over 2 GB still fit its range.
    Progress->setMaximum(int(qMax<qint64>(1, s.progressMax / 1024)));
    // The position is held to the maximum, so it can't run past the end of the bar: 3,145,728
    // bytes give a range of 3072, and position 1,572,864 gives 1536, half of it. The maximum is at
    // least 1 because Qt draws a range of 0 to 0 as a busy indicator.
    Progress->setValue(int(qMin(s.progressPos, s.progressMax) / 1024));
    // The progress panel is left out, so its text and bar don't turn grey while the work they
    // describe is running.
    for (QWidget* w : {static_cast<QWidget*>(LoginP), static_cast<QWidget*>(CodeP),
                       static_cast<QWidget*>(ActionsP), static_cast<QWidget*>(ArchivesP)})
        w->setEnabled(!s.busy);
    // The height follows the visible panels; the window stays centred on the screen.
    adjustSize();
    // Moves the window so that its middle falls on the middle of the free screen area: with that
    // at (959, 519) and a window of 500 x 400, whose own middle is (249, 199), it goes to (710,
    // 320). A window not yet shown is left where it is.
    if (isVisible())
        if (QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
}

// The counterpart of syncFromSession, for just the four values the operator can type or tick.
void TNetF::syncToSession()
{
    m_session->email = Email->text();
    m_session->password = Parola->text();
    m_session->remember = Memoreaza->isChecked();
    m_session->code = Cod->text();
}

// Gives -1 when no row is current; the load and delete handlers pass that on to the session as it
// is.
int TNetF::selectedRow() const
{
    const QModelIndex i = Grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Apart from OpenRemote so that the window can be made ready without entering a modal loop.
void TNetF::Prepare(const QString& archivePath)
{
    m_session->open(archivePath);
    Email->setFocus();
}

void TNetF::OpenRemote(const QString& archivePath)
{
    Prepare(archivePath);
    // Blocks until the session's closeWindow accepts the dialog or the operator rejects it; the
    // list is closed after either.
    exec();
    m_session->closeList();
}

void TNetF::LoginBClick()
{
    // login() works from the session's own fields, so what was typed has to be copied there first;
    // the password mail and the code check do the same.
    syncToSession();
    m_session->login();
}

void TNetF::SendPassBClick()
{
    syncToSession();
    m_session->sendPassword();
}

void TNetF::CheckCodBClick()
{
    syncToSession();
    m_session->checkCode();
}

void TNetF::PassChangeBClick()
{
    // Nothing to copy first: the new password comes through the askNewPassword callback, not from
    // a field of this window.
    m_session->changePassword();
}

void TNetF::SaveButClick()
{
    m_session->upload();
}

void TNetF::LoadButClick()
{
    m_session->loadList();
}

void TNetF::LoadSBClick()
{
    m_session->loadArchive(selectedRow());
}

void TNetF::DelSBClick()
{
    m_session->deleteArchive(selectedRow());
}

void TNetF::BackButClick()
{
    m_session->back();
}

void TNetF::closeEvent(QCloseEvent* e)
{
    // For a visible dialog QDialog::closeEvent calls reject(), and the destructor stops the
    // session once more, so stop() must bear being called several times for one closing.
    m_session->stop();
    QDialog::closeEvent(e);
}

// Escape comes straight here without a close event, so the session has to be stopped in this place
// as well.
void TNetF::reject()
{
    m_session->stop();
    QDialog::reject();
}

void OpenRemote(const AppContext& ctx, const QString& archivePath, QWidget* parent)
{
    // Declared before the window and so destroyed after it, because the window's session holds a
    // plain pointer to the store until the end.
    std::unique_ptr<SecretStore> secrets = DesktopSecretStore();
    TNetF window(ctx, secrets.get(), parent);
    window.OpenRemote(archivePath);
}

} // namespace vodra
