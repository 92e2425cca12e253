/*
 * Answers dialog calls from two queues and logs them without showing a window. A message takes the
 * next number from the reply queue, the folder and file pickers take the next path from the pick
 * queue, and an empty queue counts as a cancel, so answers have to be queued before the code that
 * asks for them runs. Progress calls update a small state as well as the log. The log grows only
 * through record, which drops old entries when a limit is set.
 */
#include "common/RecordingUi.h"

#include <QVariant>

namespace vodra {

void RecordingUi::queueReplies(const QList<int>& results)
{
    for (int r : results)
        m_replies.enqueue(r);
}

QList<UiCall> RecordingUi::callsOf(UiCall::Kind kind) const
{
    QList<UiCall> out;
    for (const UiCall& c : m_calls) {
        if (c.kind == kind)
            out.append(c);
    }
    return out;
}

QStringList RecordingUi::messageTexts() const
{
    QStringList out;
    for (const UiCall& c : m_calls) {
        if (c.kind == UiCall::Mesaj)
            out.append(c.text);
    }
    return out;
}

void RecordingUi::record(const UiCall& call)
{
    // Drops the older half at once instead of one entry per call: with a limit of 4 and 4 calls
    // held, 2 go and the new one makes 3.
    if (m_callLimit > 0 && m_calls.size() >= m_callLimit)
        m_calls.remove(0, m_calls.size() / 2);
    m_calls.append(call);
}

// Returns to the starting state, unused answers included, but the call limit stays as set.
void RecordingUi::clear()
{
    m_calls.clear();
    m_replies.clear();
    m_picks.clear();
    m_openSucceeds = true;
    m_progressShown = false;
    m_progressText.clear();
    m_progressMax = 100;
    m_progressPos = 0;
}

// A message with none of the four buttons returns before the queue is touched, so it uses up no
// scripted reply and leaves no record.
int RecordingUi::mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton)
{
    // Nothing visible to press: the dialog is not shown at all.
    if ((buttons & (BtnDa | BtnNu | BtnOk | BtnRenunt)) == 0)
        return ResCancel;
    int result = m_replies.isEmpty() ? ResCancel : m_replies.dequeue();
    // ResCancel is accepted whatever the buttons are. Another reply without its button, such as
    // ResDa when only BtnOk is shown, is warned about but still recorded and returned.
    const bool offered = result == ResCancel || (result == ResDa && (buttons & BtnDa)) ||
                         (result == ResNu && (buttons & BtnNu)) || (result == ResOk && (buttons & BtnOk));
    if (!offered)
        qWarning("RecordingUi: scripted reply %d is not a button of the message \"%s\"", result,
                 qPrintable(text));
    UiCall c;
    c.kind = UiCall::Mesaj;
    c.title = title;
    c.text = text;
    c.messageKind = kind;
    c.buttons = buttons;
    c.defaultButton = defaultButton;
    c.result = result;
    record(c);
    return result;
}

// The control's names are copied as text, so a record does not depend on the control living on;
// without a control both stay empty.
void RecordingUi::balloon(UiCall::Kind kind, QObject* control, const QString& text)
{
    UiCall c;
    c.kind = kind;
    c.text = text;
    if (control) {
        c.control = control->objectName();
        // accessibleName is a property of widgets; read through the meta-object so that this
        // layer needs no widget library.
        c.controlName = control->property("accessibleName").toString();
    }
    record(c);
}

void RecordingUi::showProblem(QObject* control, const QString& text)
{
    balloon(UiCall::ShowProblem, control, text);
}

void RecordingUi::showInfo(QObject* control, const QString& text)
{
    balloon(UiCall::ShowInfo, control, text);
}

void RecordingUi::beginProgress()
{
    // Text, range and position keep what an earlier run left; only clear resets them.
    m_progressShown = true;
    UiCall c;
    c.kind = UiCall::BeginProgress;
    record(c);
}

void RecordingUi::setProgressText(const QString& descr)
{
    m_progressText = descr;
    UiCall c;
    c.kind = UiCall::SetProgressText;
    c.text = descr;
    record(c);
}

void RecordingUi::setProgressRange(int maximum)
{
    m_progressMax = maximum;
    UiCall c;
    c.kind = UiCall::SetProgressRange;
    c.result = maximum;
    record(c);
}

void RecordingUi::setProgressPosition(int position)
{
    m_progressPos = position;
    UiCall c;
    c.kind = UiCall::SetProgressPosition;
    c.result = position;
    record(c);
}

void RecordingUi::stepProgress()
{
    // The position is not held to the maximum, and the record gets the value after the step: from
    // 4 it stores 5.
    ++m_progressPos;
    UiCall c;
    c.kind = UiCall::StepProgress;
    c.result = m_progressPos;
    c.text = m_progressText;
    record(c);
}

void RecordingUi::endProgress()
{
    m_progressShown = false;
    UiCall c;
    c.kind = UiCall::EndProgress;
    record(c);
}

// The three pickers share this queue, so answers must be queued in the order the pickers are
// called.
QString RecordingUi::nextPick()
{
    return m_picks.isEmpty() ? QString() : m_picks.dequeue();
}

bool RecordingUi::browseForFolder(const QString& title, const QString& current, QString* chosen)
{
    UiCall c;
    c.kind = UiCall::BrowseForFolder;
    c.title = title;
    c.folder = current;
    c.path = nextPick();
    record(c);
    // A cancelled pick is already recorded by now, and *chosen keeps its old value.
    if (c.path.isEmpty())
        return false;
    if (chosen)
        *chosen = c.path;
    return true;
}

QString RecordingUi::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    UiCall c;
    c.kind = UiCall::OpenFileName;
    c.title = title;
    c.folder = folder;
    c.filter = filter;
    c.path = nextPick();
    record(c);
    return c.path;
}

QString RecordingUi::saveFileName(const QString& title, const QString& folder, const QString& fileName,
                                  const QString& filter)
{
    UiCall c;
    c.kind = UiCall::SaveFileName;
    c.title = title;
    c.folder = folder;
    c.fileName = fileName;
    c.filter = filter;
    c.path = nextPick();
    record(c);
    return c.path;
}

// Opens nothing: the outcome is the one set by setOpenResultSucceeds, success by default.
bool RecordingUi::openResult(const QString& path)
{
    UiCall c;
    c.kind = UiCall::OpenResult;
    c.path = path;
    c.result = m_openSucceeds ? 1 : 0;
    record(c);
    return m_openSucceeds;
}

void RecordingUi::beep()
{
    UiCall c;
    c.kind = UiCall::Beep;
    record(c);
}

} // namespace vodra
