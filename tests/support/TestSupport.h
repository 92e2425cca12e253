#pragma once

#include "common/AppContext.h"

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

QString fixture(const QString& name);  // tests/fixtures/<name>
QString sharedPath(const QString& rel); // ../shared/<rel>
// Runs /usr/bin/python3 with the script text; returns stdout, fails the test on a non-zero exit.
QString runPython(const QString& script, const QStringList& args = {}, int* exitCode = nullptr);

} // namespace vodra::test
