/*
 * Turns a request into one byte stream (command lines, a "#ATTACH name : size" line per file,
 * "/END", then the raw file bytes) and takes a server reply apart again. On the way out, start()
 * fixes the head and sizes, and readData() then delivers exactly what was announced. On the way
 * in, feed() takes pieces of any size in order: bytes collect until the lines end, and later bytes
 * go to scratch files placed by their distance from the reply's end. finish() must come last; it
 * gives those files their final names, and without it nothing is kept. The remaining functions
 * check or format small texts such as a host, an e-mail or login fields.
 */
#include "backup/RemoteFiles.h"

#include "backup/Archive.h"
#include "common/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace vodra::backup {

namespace {

// Large blocks: the attachments are archives of tens of megabytes.
constexpr qint64 kCopyBlock = 1 << 20;

// Spaces, line ends and letter case do not matter, so " /end\r\n" closes the lines too.
bool isEndLine(const QByteArray& line)
{
    return line.trimmed().compare("/END", Qt::CaseInsensitive) == 0;
}

} // namespace

RequestStream::~RequestStream()
{
    RequestStream::close();
}

// Opens every attachment before anything is sent, so an unreadable file fails here and not halfway
// through. The stream size is the head plus the announced sizes: the command "/A" and a 5-byte
// a.txt give 4 + 19 + 6 bytes of head and 5 of content, 34 in all.
bool RequestStream::start(const RemoteRequest& request, QString* error)
{
    close();
    m_head.clear();
    for (const QString& c : request.commands)
        m_head += c.toUtf8() + "\r\n";
    m_size = 0;
    for (const QString& a : request.attachments) {
        const QFileInfo fi(a);
        // A missing path or a folder is left out without an error, so fewer files may be announced
        // than were requested.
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
        // The size comes from the opened file and is used for the "#ATTACH" line, the total and
        // the later checks; the three must agree.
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

// Fills the buffer from the head first, then from the files in announced order, so one call may
// span several of them. m_headAt, m_current and m_fileAt carry the position from call to call. An
// error returns -1 even when this call had already copied bytes.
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
        // An empty attachment has nothing left to read, so n is 0 without an error and the step
        // below moves past it. No data while bytes are still owed means the file shrank.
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

// QSaveFile writes beside the target and replaces it only in commit(), so a failure at any step
// leaves an existing file at the path as it was.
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
        // Zero bytes before the full size also counts as a failure; otherwise the loop would never
        // end.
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

// Splits at the first space: "/pass  no" gives the command "/PASS" and the value "no". Only the
// command is put in capitals. Without a space the value stays null.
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

// A null result means the command is absent, while an empty one means it came without a value. The
// first match wins, and the command must be passed in capitals because that is how it is stored.
QString RemoteReply::value(const QString& command) const
{
    for (const ReplyLine& l : lines)
        if (l.command == command)
            return l.value.isNull() ? QString("") : l.value;
    return QString();
}

// The name is joined to the receiving folder, so it must not lead out of it. The limit counts
// UTF-8 bytes, not characters: 128 two-byte letters make 256 and are refused. Format characters
// are refused because they are invisible and can change how a name is displayed.
bool IsServerFileName(const QString& name)
{
    if (!IsBareFileName(name) || name.contains(QLatin1String("..")) || name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name)
        if (c == '\\' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

// The exact reply size must be known beforehand, since attachments are located from its end. A
// negative freeBytes turns the disk space check off.
ReplyReceiver::ReplyReceiver(const QString& folder, qint64 size, qint64 freeBytes)
    : m_folder(folder), m_size(size), m_free(freeBytes)
{
}

ReplyReceiver::~ReplyReceiver()
{
    cancel();
}

void ReplyReceiver::cancel()
{
    // The scratch files remove themselves.
    m_files.clear();
    // Files already renamed no longer remove themselves, so they are deleted by name.
    for (const QString& w : m_reply.written)
        QFile::remove(w);
    m_reply.written.clear();
    m_pending.clear();
}

// Failure is final: feed() refuses further data and finish() returns the reply with this error. It
// returns false so that callers can pass it straight on.
bool ReplyReceiver::fail(const QString& why)
{
    cancel();
    m_failed = true;
    m_reply.error = why;
    return false;
}

// pos is the offset of this piece in the whole reply; writeBody() needs it to find the attachment
// the bytes belong to.
bool ReplyReceiver::feed(const char* data, qint64 n)
{
    if (m_failed)
        return false;
    if (n > m_size - m_got)
        return fail("Raspuns eronat de la server.");
    const qint64 pos = m_got;
    m_got += n;
    if (!m_inHead)
        return writeBody(data, n, pos);
    m_pending.append(data, qsizetype(n));
    if (!readLines())
        return false;
    if (m_inHead)
        return true;
    // What came after the lines belongs to the attachments (or to the gap before them).
    const QByteArray rest = std::exchange(m_pending, QByteArray());
    return writeBody(rest.constData(), rest.size(), m_lineAt);
}

bool ReplyReceiver::readLines()
{
    // Lines are cut as a file's readLine(64 KiB) cuts them: at a line end or after 65,535 bytes.
    constexpr qsizetype kLine = 64 * 1024 - 1;
    qsizetype at = 0;
    bool ok = true;
    while (ok && m_inHead) {
        const qsizetype left = m_pending.size() - at;
        // Only an empty reply gets here, from finish(): there is no line to cut, so the head ends
        // with no commands.
        if (left == 0 && m_lineAt == m_size) {
            ok = endHead();
            break;
        }
        // Only bytes not searched before: a line arriving in small pieces is not searched anew
        // for each of them.
        const qsizetype span = qMin(left, kLine);
        // If "/O" arrives first, m_searched becomes 2 and the next call looks for the line end
        // from the third byte on.
        const qsizetype from = qMin(m_searched, span);
        qsizetype nl = QByteArrayView(m_pending).sliced(at + from, span - from).indexOf('\n');
        if (nl >= 0)
            nl += from;
        qsizetype len = 0;
        // A line is cut at its end, at the length limit, or where the reply itself ends; otherwise
        // it waits for more bytes. The limit also keeps a reply without line ends from piling up
        // in memory.
        if (nl >= 0)
            len = nl + 1;
        else if (left >= kLine)
            len = kLine;
        else if (m_lineAt + left == m_size)
            len = left;
        else {
            m_searched = span;
            break; // the rest of the line is still to come
        }
        QByteArray line = m_pending.mid(at, len);
        m_searched = 0;
        at += len;
        m_lineAt += len;
        // The reply's last line is never a command: it may be attachment bytes.
        if (m_lineAt == m_size || isEndLine(line)) {
            ok = endHead();
            break;
        }
        ok = takeLine(std::move(line));
    }
    // On failure cancel() has already emptied m_pending.
    if (ok)
        m_pending.remove(0, at);
    return ok;
}

bool ReplyReceiver::takeLine(QByteArray line)
{
    // After a refused password later lines are dropped, "#ATTACH" included, but the head is still
    // read up to its end.
    if (m_linesDone)
        return true;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const ReplyLine l = SplitReplyLine(QString::fromUtf8(line));
    if (l.command == "#ATTACH") {
        // "a.zip : 120" gives the name "a.zip" and the size 120. A colon inside the name leaves a
        // size that is not a number, and the reply is refused.
        const qsizetype colon = l.value.indexOf(QLatin1Char(':'));
        ReplyAttachment a;
        bool sizeOk = false;
        if (colon >= 0) {
            a.name = l.value.left(colon).trimmed();
            a.size = l.value.mid(colon + 1).trimmed().toLongLong(&sizeOk);
        }
        if (!sizeOk || a.size < 0)
            return fail("Raspuns eronat de la server: " + l.value.left(120));
        if (!IsServerFileName(a.name))
            return fail("Serverul a trimis un nume de fisier nepermis.");
        m_total += a.size;
        if (m_total > m_size)
            return fail("Serverul a anuntat fisiere mai mari decat raspunsul.");
        m_reply.attachments << a;
        return true;
    }
    m_reply.lines << l;
    // A refused password ends the reading.
    if (l.command == "/PASS" && l.value.compare("NO", Qt::CaseInsensitive) == 0)
        m_linesDone = true;
    return true;
}

bool ReplyReceiver::endHead()
{
    m_inHead = false;
    if (m_free >= 0 && m_total > m_free)
        return fail("Nu este spatiu suficient pe disc pentru fisierele primite.");
    // The attachments are the reply's last bytes; they must not overlap its lines.
    m_bodyAt = m_size - m_total;
    if (m_bodyAt < m_lineAt && m_total > 0)
        return fail("Serverul a anuntat fisiere mai mari decat raspunsul.");
    return true;
}

// Shares a piece out among the attachments it covers. With attachments of 300 and 500 starting at
// 200, 100 bytes at offset 450 put 50 in the first file and 50 in the second.
bool ReplyReceiver::writeBody(const char* data, qint64 n, qint64 pos)
{
    if (pos < m_bodyAt) {
        const qint64 skip = qMin(n, m_bodyAt - pos);
        data += skip;
        n -= skip;
        pos += skip;
    }
    while (n > 0) {
        // The attachment pos falls in, and where it starts.
        qint64 start = m_bodyAt;
        size_t i = 0;
        // Attachments end exactly at m_size and feed() accepts nothing beyond it, so this search
        // stops inside the list. The >= steps over empty attachments.
        while (pos >= start + m_reply.attachments[qsizetype(i)].size)
            start += m_reply.attachments[qsizetype(i++)].size;
        const ReplyAttachment& a = m_reply.attachments[qsizetype(i)];
        // Also creates files for empty attachments passed over, so that m_files keeps the same
        // indexes as the attachment list. They lie in the target folder, which makes the later
        // rename a move within one folder.
        while (m_files.size() <= i) {
            auto f = std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(".primit-XXXXXX"));
            if (!f->open())
                return fail("Fisierul primit " + a.name + " nu poate fi scris.");
            m_files.push_back(std::move(f));
        }
        const qint64 take = qMin(n, start + a.size - pos);
        if (m_files[i]->write(data, take) != take)
            return fail("Fisierul primit " + a.name + " nu poate fi scris.");
        data += take;
        n -= take;
        pos += take;
    }
    return true;
}

RemoteReply ReplyReceiver::finish()
{
    if (m_failed || (m_inHead && m_got == m_size && !readLines()))
        return m_reply;
    // Too few bytes, or lines that never ended, make the reply invalid before any file gets its
    // final name.
    if (m_got != m_size || m_inHead) {
        fail("Raspuns eronat de la server.");
        return m_reply;
    }
    for (qsizetype i = 0; i < m_reply.attachments.size(); ++i) {
        const ReplyAttachment& a = m_reply.attachments[i];
        if (m_files.size() <= size_t(i)) {
            // An empty attachment has no bytes to start its file.
            auto f = std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(".primit-XXXXXX"));
            if (!f->open()) {
                fail("Fisierul primit " + a.name + " nu poate fi scris.");
                return m_reply;
            }
            m_files.push_back(std::move(f));
        }
        QTemporaryFile& f = *m_files[size_t(i)];
        const QString target = QDir(m_folder).filePath(a.name);
        // Qt's rename does not overwrite, so a file with this name has to go first.
        QFile::remove(target);
        if (!f.rename(target)) {
            fail("Fisierul primit " + a.name + " nu poate fi scris.");
            return m_reply;
        }
        // Without this, clearing m_files would delete the file just delivered. Listing it in
        // written lets a failure on a later attachment remove it again.
        f.setAutoRemove(false);
        m_reply.written << target;
    }
    m_files.clear();
    // The copy must be taken before written is cleared, and the clearing stops the destructor's
    // cancel() from deleting the delivered files.
    RemoteReply done = m_reply;
    m_reply.written.clear(); // kept: the caller has them now
    return done;
}

// Runs a stored reply through the same receiver. A refused piece or a read error just ends the
// loop; finish() then reports the failure.
RemoteReply ReadReplyFile(const QString& path, const QString& folder, qint64 freeBytes)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        RemoteReply reply;
        reply.error = "Raspunsul nu poate fi citit.";
        return reply;
    }
    ReplyReceiver receiver(folder, in.size(), freeBytes);
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = in.read(block.data(), kCopyBlock)) > 0)
        if (!receiver.feed(block.constData(), n))
            break;
    return receiver.finish();
}

// The length check counts every line with a two-byte line end: a single line of 4 characters
// counts 6 and is refused, while 5 to 18 characters pass. Only the first line is returned, or null
// when refused.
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

// Needs at least 3 characters before the first @ and 5 after it. A second @ falls into the domain
// part and fails the character check. The ending is counted from the domain's first dot, so
// "abc.ro" has 2 and passes.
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

// "42" becomes "/CHECKCOD 000042". Text that is not a number is sent as 000000, and more than six
// digits are kept whole.
QString CheckCodeCommand(const QString& code)
{
    return "/CHECKCOD " + QString::number(code.trimmed().toLongLong()).rightJustified(6, QLatin1Char('0'));
}

QString UploadRemark(const QString& typed)
{
    QString r = CleanText(typed);
    // The remark is never sent empty; three stars stand in for it.
    if (r.isEmpty())
        r = "***";
    return r.left(120);
}

// Product 7 gives "007" directly followed by the e-mail.
QString LoginUserName(int productNumber, const QString& email)
{
    return QString::number(productNumber).rightJustified(3, QLatin1Char('0')) + email;
}

// Fixed columns: the password fills the first 40, the constant text starts at column 40 counted
// from 0, and spaces pad the whole to 140. Padding does not shorten, so a password above 40
// characters shifts the text.
QString LoginRoomText(const QString& password)
{
    return (password.leftJustified(40, QLatin1Char(' ')) + "UNITATEA/JUDET")
        .leftJustified(140, QLatin1Char(' '));
}

// Each three digits are one character code: "072105" gives 72 and 105, "Hi". A length that is not
// a multiple of three, or a code outside 1 to 255, rejects the whole text with a null result.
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
