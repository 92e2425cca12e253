#pragma once

// A program folder of its own for a command-line run over a given data folder: the run's
// scratch files and results go to a temporary folder that is removed afterwards, and the
// operator dialogs are recorded instead of shown, so their messages can be printed.

#include "common/AppContext.h"
#include "common/RecordingUi.h"

#include <QTemporaryDir>

namespace vodra {

class ScratchProgram
{
public:
    explicit ScratchProgram(const QString& dataFolder);
    ~ScratchProgram();
    ScratchProgram(const ScratchProgram&) = delete;
    ScratchProgram& operator=(const ScratchProgram&) = delete;

    // False when no temporary folder could be made; nothing else is then usable.
    bool isValid() const { return m_folder.isValid(); }

private:
    QTemporaryDir m_folder;

public:
    AppContext ctx;
    RecordingUi ui;
};

} // namespace vodra
