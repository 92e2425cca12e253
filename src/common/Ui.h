#pragma once

// The one service through which rules and windows ask the operator anything: messages,
// field balloons, the progress window, folder and file pickers and the desktop's "open".
// Windows install the widget implementation; tests install RecordingUi, which records what
// was shown and answers scripted replies.

#include <QObject>
#include <QString>
#include <QStringList>

namespace vodra {

// Message kinds of Mesaj.
enum MessageKind
{
    MsgWarning = 0,
    MsgError = 1,
    MsgInfo = 2,
    MsgConfirm = 3,
};

// Button bits of Mesaj and the results they give.
enum MessageButton
{
    BtnDa = 1,     // result 6
    BtnNu = 2,     // result 7
    BtnOk = 4,     // result 1
    BtnRenunt = 8, // result 2
};
enum MessageResult
{
    ResOk = 1,
    ResCancel = 2,
    ResDa = 6,
    ResNu = 7,
};

class Ui
{
public:
    virtual ~Ui() = default;

    // Modal message; no visible button returns 2 without showing anything; Esc gives 2.
    // defaultButton is the button bit that Enter presses (0: the first one shown); a warning
    // names the answer that changes nothing, so that a hurried Enter leaves the data alone.
    virtual int mesaj(const QString& title, const QString& text, int kind, int buttons,
                      int defaultButton) = 0;
    // Balloons at a control ("Problema !" / "Informatie !"), closing after 5 s.
    virtual void showProblem(QObject* control, const QString& text) = 0;
    virtual void showInfo(QObject* control, const QString& text) = 0;

    // Progress window TContor: the caller sets the line Descr and the bar's maximum/position.
    virtual void beginProgress() = 0;
    virtual void setProgressText(const QString& descr) = 0;
    virtual void setProgressRange(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void stepProgress() = 0;
    virtual void endProgress() = 0;

    // Pickers: empty result (or false) when the operator cancels.
    virtual bool browseForFolder(const QString& title, const QString& current, QString* chosen) = 0;
    virtual QString openFileName(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString saveFileName(const QString& title, const QString& folder, const QString& fileName,
                                 const QString& filter) = 0;
    // The desktop's "open" action on a document or folder; false when it could not start.
    virtual bool openResult(const QString& path) = 0;
    virtual void beep() = 0;

    static Ui& instance();
    static void setInstance(Ui* ui); // not owned; nullptr returns to RecordingUi's default
};

// Short forms used everywhere.
inline int Mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton = 0)
{
    return Ui::instance().mesaj(title, text, kind, buttons, defaultButton);
}
inline void ShowProblem(QObject* control, const QString& text)
{
    Ui::instance().showProblem(control, text);
}
inline void ShowInfo(QObject* control, const QString& text)
{
    Ui::instance().showInfo(control, text);
}
inline bool BrowseForFolder(const QString& title, const QString& current, QString* chosen)
{
    return Ui::instance().browseForFolder(title, current, chosen);
}
inline bool OpenResult(const QString& path)
{
    return Ui::instance().openResult(path);
}

} // namespace vodra
