/*
 * Showing the window arms a one-second timer whose handler runs the whole start-up on the GUI
 * thread: formats, folders, the context stored in AppState, then the database steps. Those steps
 * report back through hooks that move the bar and the status text. An exception is kept as text
 * until the main window is visible, and finished() comes last whether or not one was caught.
 */
#include "app/ui/TForm1.h"

#include "app/AppState.h"
#include "app/ui/TForm3.h"
#include "base/Error.h"
#include "common/Ui.h"
#include "common/ui/RunAction.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vodra {

TForm1::TForm1(TForm3* mainWindow, const QString& programFolder)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_main(mainWindow),
      m_programFolder(programFolder)
{
    setObjectName("TForm1");
    setCursor(Qt::WaitCursor);
    auto* layout = new QVBoxLayout(this);
    ProductLabel = new QLabel(VersionText, this);
    ProductLabel->setObjectName("ProductLabel");
    QFont big = ProductLabel->font();
    big.setPointSize(big.pointSize() + 10);
    big.setBold(true);
    ProductLabel->setFont(big);
    SubtitleLabel = new QLabel("Facturare apa si canalizare", this);
    SubtitleLabel->setObjectName("SubtitleLabel");
    StatusLabel = new QLabel("Incarcare date", this);
    StatusLabel->setObjectName("StatusLabel");
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProductLabel);
    layout->addWidget(SubtitleLabel);
    layout->addWidget(StatusLabel);
    layout->addWidget(ProgressBar);
    resize(420, 180);
    // rect().center() is the offset from the window's corner to its middle. On a free area of 1920
    // x 1040 at the origin, (959, 519) minus (209, 89) puts the corner at (750, 430).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_started)
        Timer1->start();
}

void TForm1::Timer1Timer()
{
    if (m_started)
        return;
    // Set before any work, because the event processing and message boxes below could otherwise
    // let a second call or show start the sequence again.
    m_started = true;
    Timer1->stop();
    AppState& app = AppState::instance();
    QString error;
    try {
        FixFormats();
        FolderResult folders = PrepareFolders(m_programFolder);
        app.ctx = folders.ctx;
        // Must follow the assignment above, which replaces the whole context and would wipe the
        // identity.
        app.ctx.userIdentity = ReadUserIdentity();
        if (!folders.networkError.isEmpty())
            Mesaj("Conectare server", folders.networkError, MsgError, BtnOk);
        m_main->setWorkMode(WorkModeText(app.ctx));
        if (hooks.writeMissingTemplates)
            hooks.writeMissingTemplates();
        // The guarded block: whatever fails, the main window still appears.
        StartupHooks steps = hooks;
        // The callbacks go into a copy, so the public hooks stay as they were installed.
        // Processing events in them repaints the window while the steps occupy the thread.
        steps.progress = [this](int p) {
            ProgressBar->setValue(p);
            QApplication::processEvents();
        };
        steps.status = [this](const QString& s) {
            StatusLabel->setText(s);
            QApplication::processEvents();
        };
        RunDatabaseSteps(app.db, app.ctx, steps);
    } catch (const std::exception& ex) {
        error = ErrorText(ex);
    }
    unsetCursor();
    hide();
    m_main->show();
    QApplication::processEvents();
    if (!error.isEmpty())
        ShowError(error);
    Q_EMIT finished();
}

} // namespace vodra
