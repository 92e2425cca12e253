/*
 * Gives the tests a temporary folder tree, byte-level file helpers and wrappers that run unrtf and
 * python3 as child processes. TempProgram sets environment variables for the whole process, so it
 * has to exist before code that looks those folders up runs. The wrappers block until the child
 * ends or the time limit passes.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace vodra::test {

TempProgram::TempProgram()
{
    const QString root = m_dir.path();
    qputenv("XDG_DATA_HOME", (root + "/xdg-data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/xdg-config").toUtf8());
    m_ctx = AppContext::forProgramFolder(root + "/xdg-data/Vodra");
    QDir().mkpath(m_ctx.localDataFolder);
    QDir().mkpath(m_ctx.tempFolder);
    m_ctx.userIdentity = "TEST - tester";
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray fileBytesOrMissing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

void holdOpen(const QString& path)
{
    const QFileInfo fi(path);
    // For /d/a.rtf this writes /d/.~lock.a.rtf#, so the lock sits in the document's own folder;
    // the document itself is not created.
    writeBytes(fi.absolutePath() + "/.~lock." + fi.fileName() + "#", "user,host;");
}

QString fixture(const QString& name)
{
    return QStringLiteral(VODRA_FIXTURES) + "/" + name;
}

QString sharedPath(const QString& rel)
{
    return QDir::cleanPath(QStringLiteral(VODRA_SHARED_DIR) + "/" + rel);
}

QString unrtfText(const QString& path, int* exitCode)
{
    int rc = 0;
    QProcess p;
    p.start("unrtf", {"--text", path});
    // A program that cannot be started also makes the wait return false, so a missing unrtf gives
    // -1 just as a timeout does.
    if (!p.waitForFinished(60000)) {
        rc = -1;
    } else {
        // A crash leaves no meaningful exit code and is reported as -1 too.
        rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    if (exitCode)
        *exitCode = rc;
    if (rc == -1)
        return QString();
    QString out = QString::fromLatin1(p.readAllStandardOutput());
    // unrtf starts with comment lines of its own ("### ...") and a rule.
    const qsizetype rule = out.indexOf("-----------------\n");
    // Only the first rule ends the heading; output without one is returned whole.
    return rule >= 0 ? out.mid(rule + 18) : out;
}

QString runPython(const QString& script, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start("/usr/bin/python3", QStringList{"-c", script} + args);
    p.waitForFinished(300000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (exitCode)
        *exitCode = p.exitCode();
    else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning().noquote() << "python failed:" << err;
    return out;
}

} // namespace vodra::test
