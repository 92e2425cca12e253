#pragma once

#include "common/AppContext.h"
#include "common/RecordingUi.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace vodra::test {

// A throw-away program folder with Data and Temp created; XDG_DATA_HOME and XDG_CONFIG_HOME
// point inside it, so nothing of the real user is touched.
class TempProgram
{
public:
    TempProgram();
    const AppContext& ctx() const { return m_ctx; }
    AppContext& ctx() { return m_ctx; }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    AppContext m_ctx;
};

// The operator service of a test: a RecordingUi installed while this object lives.
class UiScope : public RecordingUi
{
public:
    UiScope() { Ui::setInstance(this); }
    ~UiScope() override { Ui::setInstance(nullptr); }
    UiScope(const UiScope&) = delete;
    UiScope& operator=(const UiScope&) = delete;
};

// The bytes of a file, empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// The same, but "<missing>" when it cannot be read, so a missing file never equals an empty one.
QByteArray fileBytesOrMissing(const QString& path);
// Writes the bytes to path, creating its folder first; fails the test when they are not all written.
void writeBytes(const QString& path, const QByteArray& bytes);
// Puts the lock file an office program keeps beside a document it has open next to path.
void holdOpen(const QString& path);

QString fixture(const QString& name);   // tests/fixtures/<name>
QString sharedPath(const QString& rel); // ../shared/<rel>
// The text unrtf reads from an RTF document, without unrtf's own heading lines; *exitCode
// gets unrtf's exit code (-1 when it did not finish).
QString unrtfText(const QString& path, int* exitCode = nullptr);
// Runs /usr/bin/python3 with the script text; returns stdout, fails the test on a non-zero exit.
QString runPython(const QString& script, const QStringList& args = {}, int* exitCode = nullptr);

} // namespace vodra::test
