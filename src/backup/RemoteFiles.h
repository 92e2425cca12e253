#pragma once

// The files exchanged with the backup server and the small rules around them.  A request
// and a reply share one layout: command lines, one "#ATTACH name : size" line per attached
// file, "/END", then the attached files' bytes one after another.  Lines end with CR LF.

#include "common/AppContext.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>
#include <vector>

namespace vodra::backup {

// The request built line by line; attachments that do not exist are left out.
struct RemoteRequest
{
    QStringList commands;
    QStringList attachments; // paths; the file's bare name goes on the "#ATTACH" line
};

// The request's bytes read in order without a file of their own: the lines, then each
// attachment straight from its file.  An attachment whose size changes after start() makes
// the read fail, since its "#ATTACH" line already announced the size.
class RequestStream : public QIODevice
{
public:
    RequestStream() = default;
    ~RequestStream() override;
    // Opens the attachments and the stream; false (and *error) when one cannot be opened.
    bool start(const RemoteRequest& request, QString* error = nullptr);
    qint64 size() const override { return m_size; }
    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    qint64 m_headAt = 0;
    std::vector<std::unique_ptr<QFile>> m_files;
    QList<qint64> m_announced;
    int m_current = 0;
    qint64 m_fileAt = 0;
    qint64 m_size = 0;
};

// Writes the request file; false (and *error) when it cannot be written completely.
bool WriteRequestFile(const RemoteRequest& request, const QString& path, QString* error = nullptr);

// One reply line up to "/END", split at its first blank.
struct ReplyLine
{
    QString command; // trimmed, upper case
    QString value;   // trimmed, at most 1000 characters
};
ReplyLine SplitReplyLine(const QString& line);

struct ReplyAttachment
{
    QString name;
    qint64 size = 0;
};

// What a reply file held.  The attachments are written to the temp folder only when every
// announced name is a bare file name and their sizes fit in the reply and on the disk; a
// reply that breaks one of these writes nothing (error then says why).
struct RemoteReply
{
    QList<ReplyLine> lines; // commands before "/END", "#ATTACH" lines excluded
    QList<ReplyAttachment> attachments;
    QStringList written; // paths of the attachments written
    QString error;
    bool ok() const { return error.isEmpty(); }
    // The value of the first line with this command, or a null string.
    QString value(const QString& command) const;
    bool has(const QString& command) const { return !value(command).isNull(); }
};

// A name the server may give to an attached file: a bare file name (Archive.h) without "..",
// backslash or control character, at most 255 bytes in UTF-8.
bool IsServerFileName(const QString& name);

// A reply read as its bytes arrive, in pieces of any size: the lines as far as "/END", then
// each attachment's bytes straight into its file in folder, under a scratch name until the
// reply is complete, so a reply cut short or found wrong leaves nothing behind.  freeBytes is
// the space the caller found free there (-1: not known, not checked).
class ReplyReceiver
{
public:
    // size: the reply's length, known before its first byte.
    ReplyReceiver(const QString& folder, qint64 size, qint64 freeBytes = -1);
    ~ReplyReceiver();
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;

    // False once the reply is found wrong or cannot be written (error() says why); what it
    // wrote is then gone and further bytes are ignored.
    bool feed(const char* data, qint64 n);
    const QString& error() const { return m_reply.error; }
    // After the last byte: the attachments take their names.  A reply short of its size fails.
    RemoteReply finish();
    // The reply is given up (a dropped connection): nothing it wrote is left.
    void cancel();

private:
    bool readLines();
    bool takeLine(QByteArray line);
    bool endHead();
    bool writeBody(const char* data, qint64 n, qint64 pos);
    bool fail(const QString& why);

    QString m_folder;
    qint64 m_size = 0;
    qint64 m_free = -1;
    qint64 m_got = 0;         // bytes fed so far
    QByteArray m_pending;     // bytes of the lines not read yet
    qint64 m_lineAt = 0;      // where m_pending starts in the reply
    qsizetype m_searched = 0; // bytes at the start of m_pending known to hold no line end
    bool m_inHead = true;     // still reading lines
    bool m_linesDone = false; // a refused password: the lines after it are not commands
    qint64 m_total = 0;       // bytes of every attachment announced
    qint64 m_bodyAt = 0;      // where the first attachment starts
    bool m_failed = false;
    RemoteReply m_reply;
    std::vector<std::unique_ptr<QTemporaryFile>> m_files; // one per attachment, as they start
};

// Reads the reply file and writes its attachments into folder, by ReplyReceiver's rules.
RemoteReply ReadReplyFile(const QString& path, const QString& folder, qint64 freeBytes = -1);

// The server's host from the text of the address file: trimmed, written back with CR LF after
// each line it must be 7 to 20 characters long; the host is its first line.  "" for none.
QString HostFromAddressText(const QByteArray& text);

// The e-mail rules of the log-in.
bool IsValidEmail(const QString& email);
// "/CHECKCOD " + the code zero-padded to six digits.
QString CheckCodeCommand(const QString& code);
// The remark of an upload: tidied, "***" when empty, at most 120 characters.
QString UploadRemark(const QString& typed);

// The transport's user name and room text of a log-in.
QString LoginUserName(int productNumber, const QString& email);
QString LoginRoomText(const QString& password);

// Values kept by earlier versions in "Local.set": every character as three decimal digits.
// A text that is not such a code reads as "".
QString DecodeDigitTriples(const QString& code);

// "Local.set" in the program folder.
QString LocalSetPath(const AppContext& ctx);

} // namespace vodra::backup
