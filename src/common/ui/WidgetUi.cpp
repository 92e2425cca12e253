/*
 * Carries out the operator dialogs with Qt windows: messages, balloons, a progress window and the
 * file choosers. The progress calls share one TContor, created by the first that needs it and
 * reused afterwards. dialogParent() looks at that same window, so messages and file dialogs opened
 * during a long task belong to it. The two filter helpers translate the caller's filter text
 * before a file dialog is built from it.
 */
#include "common/ui/WidgetUi.h"

#include "common/ui/AccessibleFocus.h"
#include "common/ui/TBalloon.h"
#include "common/ui/TContor.h"
#include "common/ui/TErori.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>

namespace vodra {

WidgetUi::WidgetUi()
{
    InstallAccessibleFocus();
}

WidgetUi::~WidgetUi()
{
    // Deleting a null pointer does nothing, which covers a run that created no progress window.
    delete m_contor;
}

TContor* WidgetUi::progressWindow()
{
    if (!m_contor)
        m_contor = new TContor;
    return m_contor;
}

QWidget* WidgetUi::dialogParent()
{
    // While the progress window shows, the calling window is disabled and the progress window
    // stays above every other: a question asked then belongs to the progress window, so that
    // it is stacked above it and takes input.
    if (m_contor && m_contor->isVisible())
        return m_contor;
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    if (w && w->isEnabled() && !(w->windowFlags() & Qt::ToolTip))
        return w;
    return nullptr;
}

int WidgetUi::mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton)
{
    TErori dialog(dialogParent());
    return dialog.Mesaj(title, text, kind, buttons, defaultButton);
}

void WidgetUi::showProblem(QObject* control, const QString& text)
{
    // A null or non-widget control gives null here; the focus step is then skipped and the balloon
    // is still requested, with no widget.
    QWidget* w = qobject_cast<QWidget*>(control);
    if (w)
        w->setFocus(Qt::OtherFocusReason);
    TBalloon::showAt(w, text, TBalloon::Problem);
}

void WidgetUi::showInfo(QObject* control, const QString& text)
{
    // Makes no focus change of its own, unlike showProblem().
    TBalloon::showAt(qobject_cast<QWidget*>(control), text, TBalloon::Info);
}

void WidgetUi::beginProgress()
{
    progressWindow()->BeginProgress();
}

void WidgetUi::setProgressText(const QString& descr)
{
    progressWindow()->Descr->setText(descr);
}

void WidgetUi::setProgressRange(int maximum)
{
    progressWindow()->Bar->setRange(0, maximum);
}

void WidgetUi::setProgressPosition(int position)
{
    progressWindow()->Bar->setValue(position);
}

void WidgetUi::stepProgress()
{
    progressWindow()->StepProgress();
}

void WidgetUi::endProgress()
{
    // Tests m_contor instead of calling progressWindow(), which would create a window just to end
    // it.
    if (m_contor)
        m_contor->EndProgress();
}

bool WidgetUi::browseForFolder(const QString& title, const QString& current, QString* chosen)
{
    const QString start = (!current.isEmpty() && QFileInfo(current).isDir()) ? current : QString();
    const QString dir = QFileDialog::getExistingDirectory(dialogParent(), title, start);
    // An empty path means the operator cancelled; *chosen then keeps its old value.
    if (dir.isEmpty())
        return false;
    if (chosen)
        *chosen = QDir::cleanPath(dir);
    return true;
}

QString WidgetUi::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    QFileDialog dialog(dialogParent(), title, folder, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

QString WidgetUi::saveFileName(const QString& title, const QString& folder, const QString& fileName,
                               const QString& filter)
{
    QFileDialog dialog(dialogParent(), title, folder, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt adds this to a name typed without an extension: with "Fisiere XML|*.xml", "raport" comes
    // back as "raport.xml".
    dialog.setDefaultSuffix(defaultSuffix(filter));
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

bool WidgetUi::openResult(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void WidgetUi::beep()
{
    QApplication::beep();
}

QString WidgetUi::qtFilter(const QString& filter)
{
    if (!filter.contains('|'))
        return filter;
    const QStringList parts = filter.split('|');
    QStringList out;
    // Takes description and patterns in pairs; the bound drops a last description without
    // patterns. "Date|*.csv; *.txt|Toate" splits into three parts and gives "Date (*.csv *.txt)",
    // because i = 2 has no partner.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        out.append(parts.at(i).trimmed() + " (" + patterns.join(' ') + ")");
    }
    return out.join(";;");
}

QString WidgetUi::defaultSuffix(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QString pattern = filter.contains('|') ? parts.value(1) : QString();
    if (!filter.contains('|')) {
        // "Description (*.ext ...)"
        const qsizetype open = filter.indexOf('(');
        // "Imagini (*.png *.jpg)" is cut to "*.png *.jpg" and then, at the first space, to
        // "*.png". Without a parenthesis the whole text counts as the pattern.
        pattern = open >= 0 ? filter.mid(open + 1).section(')', 0, 0) : filter;
        pattern = pattern.section(' ', 0, 0);
    }
    pattern = pattern.section(';', 0, 0).trimmed();
    if (!pattern.startsWith("*."))
        return QString();
    const QString ext = pattern.mid(2);
    // A suffix with wildcards can't be appended to a name: "*.*" leaves "*" and gives none, while
    // "*.tar.gz" gives "tar.gz".
    return (ext.contains('*') || ext.contains('?')) ? QString() : ext;
}

} // namespace vodra
