#include "common/Settings.h"

#include "common/DataFolder.h"
#include "store/Cp1250.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <functional>
#include <limits>
#include <sys/stat.h>

namespace vodra {

namespace {

// The file text is Windows-1250 like the tables; every byte of a line read this way is
// written back as the same byte.
QString decodeText(const QByteArray& bytes)
{
    return store::fromCp1250(bytes);
}

QByteArray encodeText(const QString& text)
{
    return store::toCp1250(text);
}

// The file as lines, without their line breaks, and the line break it uses.
struct IniText
{
    QStringList lines;
    QString eol = "\r\n"; // new files get the traditional line break of this format
    bool utf8 = false;    // saved as UTF-8 with a byte-order mark by an editor; kept that way
};

const QByteArray Utf8Bom("\xEF\xBB\xBF");

IniText readIniText(const QString& file)
{
    IniText t;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QByteArray bytes = f.readAll();
    t.utf8 = bytes.startsWith(Utf8Bom);
    const QString text = t.utf8 ? QString::fromUtf8(bytes.mid(Utf8Bom.size())) : decodeText(bytes);
    const qsizetype firstLf = text.indexOf('\n');
    if (firstLf >= 0)
        t.eol = (firstLf > 0 && text.at(firstLf - 1) == '\r') ? "\r\n" : "\n";
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != '\n' && text.at(end) != '\r')
            ++end;
        t.lines.append(text.mid(start, end - start));
        if (end < text.size() && text.at(end) == '\r' && end + 1 < text.size() && text.at(end + 1) == '\n')
            start = end + 2;
        else
            start = end + 1;
    }
    return t;
}

bool isComment(const QString& trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The section name of a "[name]" line, or a null string for any other line.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

// The key of a "key=value" line, or a null string for any other line.
QString keyOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t) || !sectionOf(t).isNull())
        return QString();
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return QString();
    return t.left(eq).trimmed();
}

QString valueOf(const QString& line)
{
    return line.mid(line.indexOf('=') + 1).trimmed();
}

bool sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Line index range [begin, end) of the first section with that name: begin is the header line.
bool findSection(const QStringList& lines, const QString& section, qsizetype* begin, qsizetype* end)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines.at(i));
        if (s.isNull() || !sameName(s, section))
            continue;
        qsizetype j = i + 1;
        while (j < lines.size() && sectionOf(lines.at(j)).isNull())
            ++j;
        *begin = i;
        *end = j;
        return true;
    }
    return false;
}

QString lookup(const QStringList& lines, const QString& section, const QString& key)
{
    qsizetype begin = 0;
    qsizetype end = 0;
    if (!findSection(lines, section, &begin, &end))
        return QString("");
    for (qsizetype i = begin + 1; i < end; ++i) {
        const QString k = keyOf(lines.at(i));
        if (!k.isNull() && sameName(k, key))
            return valueOf(lines.at(i));
    }
    return QString("");
}

// A line break inside a value would end the line early and turn the rest into keys of
// their own, so the value is kept on one line.
QString oneLine(const QString& value)
{
    QString v = value;
    v.replace("\r\n", " ");
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

[[noreturn]] void cannotWrite(const QString& file, const QString& why);

void writeLocked(const QString& file, const QString& section, const QString& key, const QString& value)
{
    IniText t = readIniText(file);
    const QString v = oneLine(value);
    qsizetype begin = 0;
    qsizetype end = 0;
    if (findSection(t.lines, section, &begin, &end)) {
        qsizetype lastKey = begin;
        bool replaced = false;
        for (qsizetype i = begin + 1; i < end; ++i) {
            const QString k = keyOf(t.lines.at(i));
            if (k.isNull())
                continue;
            lastKey = i;
            if (sameName(k, key)) {
                t.lines[i] = k + "=" + v;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            t.lines.insert(lastKey + 1, key.trimmed() + "=" + v);
    } else {
        if (!t.lines.isEmpty() && !t.lines.constLast().trimmed().isEmpty())
            t.lines.append(QString());
        t.lines.append("[" + section.trimmed() + "]");
        t.lines.append(key.trimmed() + "=" + v);
    }

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        cannotWrite(file, out.errorString());
    QString text = t.lines.join(t.eol);
    text += t.eol;
    out.write(t.utf8 ? Utf8Bom + text.toUtf8() : encodeText(text));
    if (!out.commit())
        cannotWrite(file, out.errorString());
}

// Every change of a settings file is a read-modify-write; the lock file beside it keeps two
// processes (or two workstations on the shared folder) from losing each other's changes.
// The lock is held for milliseconds, so a lock older than the stale time was left by a
// process that died.
constexpr int StaleLockMs = 15000;
constexpr int LockWaitMs = 30000;

[[noreturn]] void cannotWrite(const QString& file, const QString& why)
{
    throw store::StoreError(
        QString("Nu se poate scrie fisierul de setari %1: %2").arg(QDir::toNativeSeparators(file), why));
}

void withFileLock(const QString& file, const std::function<void()>& work)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        cannotWrite(file, "folderul nu exista si nu poate fi creat");
    const QString lockPath = file + ".lock";
    QLockFile lock(lockPath);
    lock.setStaleLockTime(StaleLockMs);
    const auto lockProblem = [&](const QString& what) {
        cannotWrite(file, QString("%1 %2").arg(what, QDir::toNativeSeparators(lockPath)));
    };
    // Short polls instead of QLockFile's own doubling wait, so that processes taking counters
    // one after another are not held back by seconds.
    QDeadlineTimer deadline(LockWaitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::PermissionError)
            lockProblem("nu se poate crea fisierul de blocare");
        if (lock.error() != QLockFile::LockFailedError)
            lockProblem("fisierul de blocare nu poate fi folosit:");
        // Something that is no lock file of ours sits in its place (a folder, a device):
        // waiting would not help, and no other computer is to blame.
        struct stat st;
        if (::lstat(QFile::encodeName(lockPath).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            lockProblem("in locul fisierului de blocare se afla altceva (de exemplu un folder); "
                        "stergeti-l:");
        if (deadline.hasExpired()) {
            qint64 pid = 0;
            QString host, app;
            if (lock.getLockInfo(&pid, &host, &app) && !host.isEmpty())
                lockProblem(QString("este blocat de calculatorul %1 prin").arg(host));
            lockProblem("este blocat de alt calculator sau de un fisier de blocare ramas, care nu poate fi "
                        "sters:");
        }
        QThread::msleep(1 + QRandomGenerator::global()->bounded(5));
    }
    work();
}

// A missing counter counts as 1.  One whose text is not a number (damaged by hand or by a
// tool) does not start again at 1 over identifiers its table already holds: it continues
// after the largest of them, as the start-up setting of the counters does.
qint64 counterValue(const AppContext& ctx, const QString& name, const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (ok)
        return n;
    if (text.trimmed().isEmpty())
        return 1;
    try {
        store::Database db;
        return std::max<qint64>(1, LargestIdentifier(db, ctx, name) + 1);
    } catch (const store::StoreError&) {
        return 1;
    }
}

} // namespace

QString settingsFilePath(const QString& folder)
{
    return folder + "/Vodra.i";
}

QString readIniValue(const QString& file, const QString& section, const QString& key)
{
    return lookup(readIniText(file).lines, section, key);
}

void writeIniValue(const QString& file, const QString& section, const QString& key, const QString& value)
{
    withFileLock(file, [&] { writeLocked(file, section, key, value); });
}

QString ReadSetting(const AppContext& ctx, const QString& section, const QString& key)
{
    return readIniValue(settingsFilePath(ctx.dataFolder), section, key);
}

void WriteSetting(const AppContext& ctx, const QString& section, const QString& key, const QString& value)
{
    writeIniValue(settingsFilePath(ctx.dataFolder), section, key, value);
}

QString ReadLocalSetting(const AppContext& ctx, const QString& section, const QString& key)
{
    return readIniValue(settingsFilePath(ctx.localDataFolder), section, key);
}

void WriteLocalSetting(const AppContext& ctx, const QString& section, const QString& key,
                       const QString& value)
{
    writeIniValue(settingsFilePath(ctx.localDataFolder), section, key, value);
}

QString TakeCounter(const AppContext& ctx, const QString& name)
{
    return QString::number(TakeCounters(ctx, name, 1));
}

qint64 TakeCounters(const AppContext& ctx, const QString& name, qint64 count)
{
    const QString file = settingsFilePath(ctx.dataFolder);
    count = qMax<qint64>(count, 1);
    qint64 n = 1;
    withFileLock(file, [&] {
        n = counterValue(ctx, name, readIniValue(file, "INDEX", name));
        if (n > std::numeric_limits<qint64>::max() - count)
            throw store::StoreError(QString("Contorul %1 din fisierul de setari %2 a ajuns la cea mai mare "
                                            "valoare posibila (%3) si nu mai poate da numere noi.")
                                        .arg(name, QDir::toNativeSeparators(file))
                                        .arg(n));
        writeLocked(file, "INDEX", name, QString::number(n + count));
    });
    return n;
}

QString ReadCounter(const AppContext& ctx, const QString& name)
{
    return QString::number(counterValue(ctx, name, ReadSetting(ctx, "INDEX", name)));
}

void WriteCounter(const AppContext& ctx, const QString& name, const QString& value)
{
    WriteSetting(ctx, "INDEX", name, value);
}

} // namespace vodra
