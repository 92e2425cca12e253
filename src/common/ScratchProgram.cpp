/*
 * Points a temporary program folder at the given data folder and installs the recording dialogs
 * once that folder exists.
 */
#include "common/ScratchProgram.h"

#include <QDir>

namespace vodra {

ScratchProgram::ScratchProgram(const QString& dataFolder)
{
    if (!m_folder.isValid())
        return;
    ctx = AppContext::forProgramFolder(m_folder.path());
    ctx.dataFolder = dataFolder;
    ctx.localDataFolder = dataFolder;
    QDir().mkpath(ctx.tempFolder);
    Ui::setInstance(&ui);
}

ScratchProgram::~ScratchProgram()
{
    // This body runs before the member ui is destroyed, so the instance never points at a dead
    // object.
    if (isValid())
        Ui::setInstance(nullptr);
}

} // namespace vodra
