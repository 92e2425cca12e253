#pragma once

// The operator dialogs of vodractl: messages go to the terminal (errors and warnings to
// stderr), nothing ever waits for an answer, pickers are cancelled and nothing is opened.

#include "common/Ui.h"

namespace vodra {

class ConsoleUi : public Ui
{
public:
    int mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton) override;
    void showProblem(QObject*, const QString&) override {}
    void showInfo(QObject*, const QString&) override {}
    void beginProgress() override {}
    void setProgressText(const QString&) override {}
    void setProgressRange(int) override {}
    void setProgressPosition(int) override {}
    void stepProgress() override {}
    void endProgress() override {}
    bool browseForFolder(const QString&, const QString&, QString*) override { return false; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    bool openResult(const QString&) override { return false; }
    void beep() override {}
};

// Installs a ConsoleUi while it lives.
struct ConsoleUiScope
{
    ConsoleUi ui;
    ConsoleUiScope() { Ui::setInstance(&ui); }
    ~ConsoleUiScope() { Ui::setInstance(nullptr); }
    ConsoleUiScope(const ConsoleUiScope&) = delete;
    ConsoleUiScope& operator=(const ConsoleUiScope&) = delete;
};

} // namespace vodra
