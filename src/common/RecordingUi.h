#pragma once

// The test double of the operator dialogs: every call is recorded in order, questions and
// pickers are answered from scripted replies.  It is also what runs when no window layer is
// installed (vodractl, rule tests), so nothing ever waits for a person there.

#include "common/Ui.h"

#include <QList>
#include <QQueue>
#include <QString>

namespace vodra {

struct UiCall
{
    enum Kind
    {
        Mesaj,
        ShowProblem,
        ShowInfo,
        BeginProgress,
        SetProgressText,
        SetProgressRange,
        SetProgressPosition,
        StepProgress,
        EndProgress,
        BrowseForFolder,
        OpenFileName,
        SaveFileName,
        OpenResult,
        Beep,
    };

    Kind kind = Mesaj;
    QString title;         // Mesaj, pickers
    QString text;          // Mesaj, balloons, progress text
    int messageKind = 0;   // Mesaj
    int buttons = 0;       // Mesaj
    int defaultButton = 0; // Mesaj: the button bit Enter presses, 0 for the first one shown
    int result = 0;        // Mesaj: the answer given; progress: range or position after the call
    QString control;       // balloons: the control's objectName
    QString controlName;   // balloons: the control's accessibleName, when it has one
    QString folder;        // pickers: current or starting folder
    QString fileName;      // save picker: proposed name
    QString filter;        // open and save pickers
    QString path;          // pickers: the answer ("" when cancelled); OpenResult: the path opened
};

class RecordingUi : public Ui
{
public:
    // Scripted answers, taken in order.  When the queue is empty a message gets 2 (as if
    // closed with Esc) and a picker is cancelled.
    void queueReply(int result) { m_replies.enqueue(result); }
    void queueReplies(const QList<int>& results);
    // A picker answer; an empty text cancels that picker.
    void queuePick(const QString& path) { m_picks.enqueue(path); }
    void setOpenResultSucceeds(bool ok) { m_openSucceeds = ok; }
    // Keeps at most about this many of the latest calls (0: all), for a long-lived default.
    void setCallLimit(int limit) { m_callLimit = limit; }

    const QList<UiCall>& calls() const { return m_calls; }
    QList<UiCall> callsOf(UiCall::Kind kind) const;
    QList<UiCall> messages() const { return callsOf(UiCall::Mesaj); }
    // Texts of the messages shown, in order (convenient for comparisons).
    QStringList messageTexts() const;
    int pendingReplies() const { return int(m_replies.size()); }
    int pendingPicks() const { return int(m_picks.size()); }
    void clear();

    // Progress window state as the calls left it.
    bool progressShown() const { return m_progressShown; }
    QString progressText() const { return m_progressText; }
    int progressMaximum() const { return m_progressMax; }
    int progressPosition() const { return m_progressPos; }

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

private:
    void record(const UiCall& call);
    void balloon(UiCall::Kind kind, QObject* control, const QString& text);
    QString nextPick();

    QList<UiCall> m_calls;
    QQueue<int> m_replies;
    QQueue<QString> m_picks;
    bool m_openSucceeds = true;
    int m_callLimit = 0;
    bool m_progressShown = false;
    QString m_progressText;
    int m_progressMax = 100;
    int m_progressPos = 0;
};

} // namespace vodra
