// Vodra: billing for a small public water and sewage service.

#include "app/AppState.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/TForm1.h"
#include "app/ui/TForm3.h"
#include "app/ui/Wiring.h"
#include "common/AppContext.h"
#include "common/ui/WidgetUi.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QToolTip>
#include <unistd.h>

// Builds both windows, wires them and shows only the start-up window; the event loop then runs
// until the program ends.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vodra");
    QApplication::setApplicationDisplayName("Vodra");

    const QString programFolder = vodra::AppContext::defaultProgramFolder();
    // The key joins user id and a hash of the program folder, so another user or another folder
    // normally gets a separate instance.
    vodra::SingleInstance instance("vodra-" + QString::number(getuid()) + "-" +
                                   QString::number(qHash(programFolder)));
    if (instance.alreadyRunning())
        return 0;

    // Installed before the windows exist, so that messages raised while they are built already
    // find it.
    vodra::WidgetUi ui;
    vodra::Ui::setInstance(&ui);

    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, Qt::white);
    QToolTip::setPalette(tips);

    vodra::TForm3 mainWindow;
    vodra::TForm1 startup(&mainWindow, programFolder);
    vodra::WireStartup(startup);
    vodra::WireMainWindow(mainWindow);
    instance.listen(&mainWindow);
    startup.show();
    const int rc = app.exec();
    // ui is a local object, so the shared pointer to it is cleared before it is destroyed on
    // return.
    vodra::Ui::setInstance(nullptr);
    return rc;
}
