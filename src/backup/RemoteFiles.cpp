#include "backup/RemoteFiles.h"

#include "backup/Archive.h"
#include "common/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vodra::backup {

namespace {

// Large blocks: the attachments are archives of tens of megabytes.
constexpr qint64 kCopyBlock = 1 << 20;

bool isEndLine(const QByteArray& line)
{
    return line.trimmed().compare("/END", Qt::CaseInsensitive) == 0;
}

} // namespace

RequestStream::~RequestStream()
{
    RequestStream::close();
}

bool RequestStream::start(const RemoteRequest& request, QString* error)
{
    close();
    m_head.clear();
    for (const QString& c : request.commands)
        m_head += c.toUtf8() + "\r\n";
    m_size = 0;
    for (const QString& a : request.attachments) {
        const QFileInfo fi(a);
        if (!fi.isFile())
            continue;
        auto in = std::make_unique<QFile>(a);
        if (!in->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            if (error)
                *error = in->errorString();
            m_files.clear();
            m_announced.clear();
            return false;
        }
        const qint64 size = in->size();
        m_head += "#ATTACH " + fi.fileName().toUtf8() + " : " + QByteArray::number(size) + "\r\n";
        m_files.push_back(std::move(in));
        m_announced << size;
        m_size += size;
    }
    m_head += "/END\r\n";
    m_size += m_head.size();
    m_headAt = m_fileAt = 0;
    m_current = 0;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void RequestStream::close()
{
    m_files.clear();
    m_announced.clear();
    if (isOpen())
        QIODevice::close();
}

qint64 RequestStream::readData(char* data, qint64 maxSize)
{
    qint64 got = 0;
    if (m_headAt < m_head.size()) {
        const qint64 n = qMin(maxSize, qint64(m_head.size()) - m_headAt);
        memcpy(data, m_head.constData() + m_headAt, size_t(n));
        m_headAt += n;
        got += n;
    }
    while (got < maxSize && m_current < int(m_files.size())) {
        QFile& in = *m_files[size_t(m_current)];
        const qint64 left = m_announced[m_current] - m_fileAt;
        const qint64 n = left > 0 ? in.read(data + got, qMin(left, maxSize - got)) : 0;
        if (left > 0 && n <= 0) {
            setErrorString("Fisierul " + in.fileName() + " s-a schimbat in timpul scrierii.");
            return -1;
        }
        m_fileAt += n;
        got += n;
        if (m_fileAt == m_announced[m_current]) {
            // The file must end where its "#ATTACH" line said.
            if (in.size() != m_announced[m_current]) {
                setErrorString("Fisierul " + in.fileName() + " s-a schimbat in timpul scrierii.");
                return -1;
            }
            ++m_current;
            m_fileAt = 0;
        }
    }
    return got;
}

bool WriteRequestFile(const RemoteRequest& request, const QString& path, QString* error)
{
    QSaveFile out(path);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        out.cancelWriting();
        return false;
    };
    RequestStream stream;
    if (!stream.start(request, error))
        return false;
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < stream.size()) {
        const qint64 n = stream.read(block.data(), kCopyBlock);
        if (n <= 0)
            return fail(n < 0 ? stream.errorString() : out.errorString());
        if (out.write(block.constData(), n) != n)
            return fail(out.errorString());
        copied += n;
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

ReplyLine SplitReplyLine(const QString& line)
{
    ReplyLine r;
    const QString t = line.trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        r.command = t.toUpper();
        return r;
    }
    r.command = t.left(blank).trimmed().toUpper();
    r.value = t.mid(blank + 1).left(1000).trimmed();
    return r;
}

QString RemoteReply::value(const QString& command) const
{
    for (const ReplyLine& l : lines)
        if (l.command == command)
            return l.value.isNull() ? QString("") : l.value;
    return QString();
}

bool IsServerFileName(const QString& name)
{
    if (!IsBareFileName(name) || name.contains(QLatin1String("..")) || name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name)
        if (c == '\\' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

RemoteReply ReadReplyFile(const QString& path, const QString& folder, qint64 freeBytes)
{
    RemoteReply reply;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        reply.error = "Raspunsul nu poate fi citit.";
        return reply;
    }
    const qint64 fileSize = in.size();
    // Lines up to "/END"; the file's last line is never a command (it may be attachment bytes).
    QList<QByteArray> raw;
    while (!in.atEnd()) {
        QByteArray line = in.readLine(64 * 1024);
        if (in.atEnd())
            break; // the last line of the file
        if (isEndLine(line))
            break;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        raw << line;
    }
    qint64 total = 0;
    for (const QByteArray& b : raw) {
        const QString text = QString::fromUtf8(b);
        const ReplyLine l = SplitReplyLine(text);
        if (l.command == "#ATTACH") {
            const qsizetype colon = l.value.indexOf(QLatin1Char(':'));
            ReplyAttachment a;
            bool sizeOk = false;
            if (colon >= 0) {
                a.name = l.value.left(colon).trimmed();
                a.size = l.value.mid(colon + 1).trimmed().toLongLong(&sizeOk);
            }
            if (!sizeOk || a.size < 0) {
                reply.error = "Raspuns eronat de la server: " + l.value.left(120);
                return reply;
            }
            if (!IsServerFileName(a.name)) {
                reply.error = "Serverul a trimis un nume de fisier nepermis.";
                return reply;
            }
            total += a.size;
            if (total > fileSize) {
                reply.error = "Serverul a anuntat fisiere mai mari decat raspunsul.";
                return reply;
            }
            reply.attachments << a;
            continue;
        }
        reply.lines << l;
        // A refused password ends the reading.
        if (l.command == "/PASS" && l.value.compare("NO", Qt::CaseInsensitive) == 0)
            break;
    }
    if (freeBytes >= 0 && total > freeBytes) {
        reply.error = "Nu este spatiu suficient pe disc pentru fisierele primite.";
        return reply;
    }
    qint64 at = fileSize - total;
    if (at < in.pos() && total > 0) {
        // The attachments would overlap the reply's own lines.
        reply.error = "Serverul a anuntat fisiere mai mari decat raspunsul.";
        return reply;
    }
    for (const ReplyAttachment& a : reply.attachments) {
        const QString target = QDir(folder).filePath(a.name);
        QSaveFile out(target);
        bool ok = out.open(QIODevice::WriteOnly) && in.seek(at);
        qint64 left = a.size;
        while (ok && left > 0) {
            const QByteArray block = in.read(qMin(left, kCopyBlock));
            ok = !block.isEmpty() && out.write(block) == block.size();
            left -= block.size();
        }
        if (!ok || !out.commit()) {
            out.cancelWriting();
            for (const QString& w : reply.written)
                QFile::remove(w);
            reply.written.clear();
            reply.error = "Fisierul primit " + a.name + " nu poate fi scris.";
            return reply;
        }
        reply.written << target;
        at += a.size;
    }
    return reply;
}

QString HostFromAddressText(const QByteArray& text)
{
    const QString trimmed = QString::fromLatin1(text).trimmed();
    QStringList lines = trimmed.split(QLatin1Char('\n'));
    QString rewritten;
    for (QString& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
        rewritten += l + "\r\n";
    }
    if (trimmed.isEmpty() || rewritten.size() < 7 || rewritten.size() > 20)
        return QString();
    return lines.first().trimmed();
}

bool IsValidEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 3 || email.size() - at - 1 < 5)
        return false;
    const QString user = email.left(at);
    const QString domain = email.mid(at + 1);
    auto allowed = [](const QString& part) {
        for (const QChar c : part)
            if (!(c.isLetterOrNumber() || c == '-' || c == '.' || c == '_'))
                return false;
        return true;
    };
    if (!allowed(user) || !allowed(domain))
        return false;
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const qsizetype tail = domain.size() - dot - 1;
    return tail == 2 || tail == 3;
}

QString CheckCodeCommand(const QString& code)
{
    return "/CHECKCOD " + QString::number(code.trimmed().toLongLong()).rightJustified(6, QLatin1Char('0'));
}

QString UploadRemark(const QString& typed)
{
    QString r = CleanText(typed);
    if (r.isEmpty())
        r = "***";
    return r.left(120);
}

QString LoginUserName(int productNumber, const QString& email)
{
    return QString::number(productNumber).rightJustified(3, QLatin1Char('0')) + email;
}

QString LoginRoomText(const QString& password)
{
    return (password.leftJustified(40, QLatin1Char(' ')) + "UNITATEA/JUDET")
        .leftJustified(140, QLatin1Char(' '));
}

QString DecodeDigitTriples(const QString& code)
{
    const QString t = code.trimmed();
    if (t.size() % 3 != 0)
        return QString();
    QString out;
    for (qsizetype i = 0; i < t.size(); i += 3) {
        bool ok = false;
        const int v = t.mid(i, 3).toInt(&ok);
        if (!ok || v <= 0 || v > 255)
            return QString();
        out += QChar(v);
    }
    return out;
}

QString LocalSetPath(const AppContext& ctx)
{
    return ctx.programFolder + "/Local.set";
}

} // namespace vodra::backup
