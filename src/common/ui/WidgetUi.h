#pragma once

// The window implementation of the operator dialogs, installed by main():
//   vodra::WidgetUi ui;  vodra::Ui::setInstance(&ui);

#include "common/Ui.h"

#include <QPointer>

class QWidget;

namespace vodra {

class TContor;

class WidgetUi : public Ui
{
public:
    WidgetUi();
    ~WidgetUi() override;
    WidgetUi(const WidgetUi&) = delete;
    WidgetUi& operator=(const WidgetUi&) = delete;

    int mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton) override;
    void showProblem(QObject* control, const QString& text) override;
    void showInfo(QObject* control, const QString& text) override;
    void beginProgress() override;
    void setProgressText(const QString& descr) override;
    void setProgressRange(int maximum) override;
    void setProgressPosition(int position) override;
    void stepProgress() override;
    void endProgress() override;
    bool browseForFolder(const QString& title, const QString& current, QString* chosen) override;
    QString openFileName(const QString& title, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& folder, const QString& fileName,
                         const QString& filter) override;
    bool openResult(const QString& path) override;
    void beep() override;

    TContor* progressWindow();

    // File filters are written "Description|*.ext|Other|*.a;*.b"; the dialogs want
    // "Description (*.ext);;Other (*.a *.b)".  A filter without "|" is taken as it is.
    static QString qtFilter(const QString& filter);
    // The extension of the first pattern ("xml" for "Fisiere XML|*.xml"), "" when none.
    static QString defaultSuffix(const QString& filter);

private:
    // Parent of a dialog: the progress window while it shows, else the active window.
    QWidget* dialogParent();

    QPointer<TContor> m_contor;
};

} // namespace vodra
