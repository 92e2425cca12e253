// The request and reply files of the remote backup client and the small rules of its log-in:
// layouts byte for byte, the reading rules of a reply, and what a hostile reply must not do.

#include "FolderSnapshot.h"
#include "TestSupport.h"
#include "backup/RemoteFiles.h"

#include <QDir>
#include <QSet>
#include <QTest>

using namespace vodra;
using namespace vodra::backup;
using namespace vodra::test;

namespace {

// The reply fed to a ReplyReceiver in pieces of the given size, as packets bring it; 0 reads
// it from a file as a whole.
RemoteReply readReply(const TempProgram& p, const QByteArray& bytes, int piece, qint64 freeBytes = -1)
{
    if (piece == 0) {
        const QString in = p.root() + "/Primit1.cmd";
        writeBytes(in, bytes);
        const RemoteReply r = ReadReplyFile(in, p.ctx().tempFolder, freeBytes);
        QFile::remove(in);
        return r;
    }
    ReplyReceiver receiver(p.ctx().tempFolder, bytes.size(), freeBytes);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        if (!receiver.feed(bytes.constData() + at, qMin<qsizetype>(piece, bytes.size() - at)))
            break;
    return receiver.finish();
}

// Whole, byte by byte, and in pieces that end inside lines and attachments.
const QList<int> kPieces{0, 1, 7};

} // namespace

class TstRemoteFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestLayout();
    void requestSkipsMissingAttachment();
    void requestAttachmentChanged_data();
    void requestAttachmentChanged();
    void replyAttachments_data();
    void replyAttachments();
    void replyLines_data();
    void replyLines();
    void hostileReply_data();
    void hostileReply();
    void replyCutShort_data();
    void replyCutShort();
    void replyLongerThanAnnounced();
    void bareNames_data();
    void bareNames();
    void addressText_data();
    void addressText();
    void email_data();
    void email();
    void smallRules_data();
    void smallRules();
    void loginData();
};

void TstRemoteFiles::requestLayout()
{
    TempProgram p;
    QByteArray body(1000, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    writeBytes(p.ctx().tempFolder + "/Srv", body);
    const QString out = p.ctx().tempFolder + "/Comanda1cmd";
    QVERIFY(WriteRequestFile({{"/PUT_FILE remarca", "/INFO"}, {p.ctx().tempFolder + "/Srv"}}, out));
    QCOMPARE(fileBytes(out),
             QByteArray("/PUT_FILE remarca\r\n/INFO\r\n#ATTACH Srv : 1000\r\n/END\r\n") + body);
}

void TstRemoteFiles::requestSkipsMissingAttachment()
{
    TempProgram p;
    const QString out = p.ctx().tempFolder + "/req";
    QVERIFY(WriteRequestFile({{"/GET_STOC"}, {p.ctx().tempFolder + "/none"}}, out));
    QCOMPARE(fileBytes(out), QByteArray("/GET_STOC\r\n/END\r\n"));
}

void TstRemoteFiles::requestAttachmentChanged_data()
{
    QTest::addColumn<QByteArray>("changedTo");
    QTest::newRow("shorter") << QByteArray(50, 'x');
    QTest::newRow("longer") << QByteArray(150, 'x');
    QTest::newRow("same size") << QByteArray(100, 'y');
}

// The "#ATTACH" line announces the size when the stream starts: a file that changes size
// while the request is sent must fail the read, never send a request of the wrong length.
void TstRemoteFiles::requestAttachmentChanged()
{
    QFETCH(QByteArray, changedTo);
    TempProgram p;
    const QString srv = p.ctx().tempFolder + "/Srv";
    writeBytes(srv, QByteArray(100, 'x'));
    RequestStream stream;
    QVERIFY(stream.start({{"/PUT_FILE r"}, {srv}}));
    const qint64 size = stream.size();
    QCOMPARE(size, qint64(QByteArray("/PUT_FILE r\r\n#ATTACH Srv : 100\r\n/END\r\n").size() + 100));
    writeBytes(srv, changedTo);
    QByteArray got(int(size), Qt::Uninitialized);
    qint64 at = 0, n = 0;
    while (at < size && (n = stream.read(got.data() + at, 7)) > 0)
        at += n;
    if (changedTo.size() == 100)
        QCOMPARE(got.right(100), changedTo);
    else
        QVERIFY(n < 0 && stream.errorString().contains("s-a schimbat"));
}

void TstRemoteFiles::replyAttachments_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");
    const QByteArray ten = "0123456789", twenty = "abcdefghijklmnopqrst";
    QTest::newRow("10 and 20 bytes")
        << QByteArray("/MSG_DLG gata\r\n#ATTACH a.bin : 10\r\n#ATTACH b.bin : 20\r\n/END\r\n") + ten + twenty
        << QStringList{"a.bin", "b.bin"} << QList<QByteArray>{ten, twenty};
    // Bytes between "/END" and the attachments are not part of them: they sit at the end.
    QTest::newRow("counted from the end")
        << QByteArray("#ATTACH a : 3\r\n/END\r\nxxxxABC") << QStringList{"a"} << QList<QByteArray>{"ABC"};
    QTest::newRow("attachment with line ends") << QByteArray("#attach  c.txt  :  6 \r\n/end\r\n\r\n/X\r\n")
                                               << QStringList{"c.txt"} << QList<QByteArray>{"\r\n/X\r\n"};
    QTest::newRow("empty attachment")
        << QByteArray("#ATTACH z : 0\r\n/END\r\n") << QStringList{"z"} << QList<QByteArray>{""};
}

void TstRemoteFiles::replyAttachments()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);
    for (const int piece : kPieces) {
        TempProgram p;
        const RemoteReply r = readReply(p, reply, piece);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.written.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(r.attachments[i].name, names[i]);
            QCOMPARE(fileBytesOrMissing(p.ctx().tempFolder + "/" + names[i]), contents[i]);
        }
        // Nothing else: no scratch file stays beside the attachments.
        QCOMPARE(QDir(p.ctx().tempFolder).entryList(QDir::Files | QDir::Hidden).size(),
                 QSet<QString>(names.begin(), names.end()).size());
    }
}

void TstRemoteFiles::replyLines_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("value"); // "<none>": the command is not there
    QTest::newRow("pass no lower case") << QByteArray("/pass no\r\n/END\r\n") << "/PASS"
                                        << "no";
    QTest::newRow("value trimmed") << QByteArray("/DATAIN    01.02.2026  \r\n/END\r\n") << "/DATAIN"
                                   << "01.02.2026";
    QTest::newRow("command alone") << QByteArray("/codconf\r\n/END\r\n") << "/CODCONF"
                                   << "";
    QTest::newRow("split at first blank") << QByteArray("/MSG_DLG a  b c\r\n/END\r\n") << "/MSG_DLG"
                                          << "a  b c";
    QTest::newRow("after /END not read") << QByteArray("/END\r\n/MSG_DLG x\r\n") << "/MSG_DLG"
                                         << "<none>";
    QTest::newRow("last line never a command") << QByteArray("/INFO\r\n/MSG_DLG x") << "/MSG_DLG"
                                               << "<none>";
    QTest::newRow("refused password stops reading")
        << QByteArray("/PASS NO\r\n/DATAIN 1\r\n/END\r\n") << "/DATAIN"
        << "<none>";
    QTest::newRow("value cut to 1000") << QByteArray("/MSG_DLG " + QByteArray(1200, 'v') + "\r\n/END\r\n")
                                       << "/MSG_DLG" << QString(1000, 'v');
    // Lines are read 65,535 bytes at a time: the rest of a longer one is a line of its own,
    // and the line after it stays whole.
    QTest::newRow("line over 64 KiB")
        << QByteArray("/MSG_DLG " + QByteArray(70000, 'v') + "\r\n/DATAIN 5\r\n/END\r\n") << "/DATAIN"
        << "5";
    QTest::newRow("64 KiB cut") << QByteArray(QByteArray(65535, 'v') + "/DATAIN 6\r\n/END\r\n") << "/DATAIN"
                                << "6";
}

void TstRemoteFiles::replyLines()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, command);
    QFETCH(QString, value);
    for (const int piece : kPieces) {
        TempProgram p;
        const RemoteReply r = readReply(p, reply, piece);
        QVERIFY(r.ok());
        if (value == "<none>")
            QVERIFY(!r.has(command));
        else
            QCOMPARE(r.value(command), value);
    }
}

void TstRemoteFiles::hostileReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("freeBytes");
    QTest::newRow("parent folder") << QByteArray("#ATTACH ../evil : 4\r\n/END\r\nevil") << qint64(-1);
    QTest::newRow("absolute path") << QByteArray("#ATTACH /tmp/evil : 4\r\n/END\r\nevil") << qint64(-1);
    QTest::newRow("backslash") << QByteArray("#ATTACH ..\\evil : 4\r\n/END\r\nevil") << qint64(-1);
    QTest::newRow("control character") << QByteArray("#ATTACH a\x01 b : 4\r\n/END\r\nevil") << qint64(-1);
    QTest::newRow("good then bad") << QByteArray("#ATTACH ok : 2\r\n#ATTACH sub/x : 2\r\n/END\r\nokxx")
                                   << qint64(-1);
    QTest::newRow("longer than the reply")
        << QByteArray("#ATTACH Stoc.dbf : 99999999\r\n/END\r\nab") << qint64(-1);
    QTest::newRow("overlaps its own lines") << QByteArray("#ATTACH a : 20\r\n/END\r\nab") << qint64(-1);
    QTest::newRow("more than the free space") << QByteArray("#ATTACH a : 4\r\n/END\r\nabcd") << qint64(3);
    QTest::newRow("size not a number") << QByteArray("#ATTACH a : 4x\r\n/END\r\nabcd") << qint64(-1);
    QTest::newRow("negative size") << QByteArray("#ATTACH a : -4\r\n/END\r\nabcd") << qint64(-1);
    QTest::newRow("name over 255 bytes")
        << QByteArray("#ATTACH " + QByteArray(256, 'n') + " : 1\r\n/END\r\nx") << qint64(-1);
}

void TstRemoteFiles::hostileReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, freeBytes);
    for (const int piece : kPieces) {
        TempProgram p;
        QDir().mkpath(p.ctx().tempFolder + "/sub");
        const auto before = snapshot(p.root());
        const RemoteReply r = readReply(p, reply, piece, freeBytes);
        QVERIFY(!r.ok());
        QVERIFY(r.written.isEmpty());
        QCOMPARE(snapshot(p.root()), before);
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/evil"));
    }
}

void TstRemoteFiles::replyCutShort_data()
{
    QTest::addColumn<int>("cutAt"); // bytes fed before the reply ends
    QTest::addColumn<bool>("drop"); // the connection dropped (cancel) rather than ended early
    const QByteArray head = "#ATTACH a.bin : 10\r\n#ATTACH b.bin : 20\r\n/END\r\n";
    QTest::newRow("in the lines") << 10 << false;
    QTest::newRow("inside the first attachment") << int(head.size()) + 5 << false;
    QTest::newRow("inside the second attachment") << int(head.size()) + 15 << false;
    QTest::newRow("one byte short") << int(head.size()) + 29 << false;
    QTest::newRow("dropped inside the second attachment") << int(head.size()) + 15 << true;
    QTest::newRow("dropped after the last byte") << int(head.size()) + 30 << true;
}

// A reply that stops before its announced size (or whose connection drops) leaves neither an
// attachment nor a scratch file, not even the attachments it had complete.
void TstRemoteFiles::replyCutShort()
{
    QFETCH(int, cutAt);
    QFETCH(bool, drop);
    TempProgram p;
    const QByteArray reply = QByteArray("#ATTACH a.bin : 10\r\n#ATTACH b.bin : 20\r\n/END\r\n") +
                             QByteArray(10, 'a') + QByteArray(20, 'b');
    const auto before = snapshot(p.root());
    {
        ReplyReceiver receiver(p.ctx().tempFolder, reply.size());
        QVERIFY(receiver.feed(reply.constData(), cutAt));
        if (drop) {
            receiver.cancel();
        } else {
            const RemoteReply r = receiver.finish();
            QVERIFY(!r.ok());
            QVERIFY(r.written.isEmpty());
        }
        QCOMPARE(snapshot(p.root()), before);
    }
    QCOMPARE(snapshot(p.root()), before);
}

void TstRemoteFiles::replyLongerThanAnnounced()
{
    TempProgram p;
    const QByteArray reply = "#ATTACH a : 3\r\n/END\r\nabc";
    ReplyReceiver receiver(p.ctx().tempFolder, reply.size() - 1);
    QVERIFY(!receiver.feed(reply.constData(), reply.size()));
    QVERIFY(!receiver.finish().ok());
    QCOMPARE(QDir(p.ctx().tempFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstRemoteFiles::bareNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("plain") << "Stoc.dbf" << true;
    QTest::newRow("digits") << "12" << true;
    QTest::newRow("255 bytes") << QString(255, 'a') << true;
    QTest::newRow("256 bytes") << QString(256, 'a') << false;
    QTest::newRow("255 bytes counted in UTF-8") << QString(128, QChar(0x103)) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("dots inside") << "a..b" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("delete") << QString("a") + QChar(0x7f) << false;
}

void TstRemoteFiles::bareNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    QCOMPARE(IsServerFileName(name), bare);
}

void TstRemoteFiles::addressText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("host");
    QTest::newRow("one line of 18") << QByteArray("backup.example.net") << "backup.example.net";
    QTest::newRow("one line of 19") << QByteArray("backup1.example.net") << "";
    QTest::newRow("one line of 5") << QByteArray("  a.b.c \r\n") << "a.b.c";
    QTest::newRow("one line of 4") << QByteArray("a.bc") << "";
    QTest::newRow("two lines") << QByteArray("h.ro\r\nx.ro\r\n") << "h.ro";
    QTest::newRow("two lines too long") << QByteArray("hostname.ro\r\nxhost.ro\r\n") << "";
    QTest::newRow("empty") << QByteArray(" \r\n") << "";
}

void TstRemoteFiles::addressText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, host);
    QCOMPARE(HostFromAddressText(text), host);
}

void TstRemoteFiles::email_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three before, abcd.ro") << "abc@abcd.ro" << true;
    QTest::newRow("three letter ending") << "abc@abcd.com" << true;
    QTest::newRow("two before") << "ab@abcd.ro" << false;
    QTest::newRow("four after the dot") << "abc@abcd.info" << false;
    QTest::newRow("one after the dot") << "abc@abcd.r" << false;
    QTest::newRow("first dot decides") << "abc@ab.cd.ro" << false;
    QTest::newRow("allowed signs") << "a-b.c_d@ab-c.ro" << true;
    QTest::newRow("blank in name") << "ab c@abcd.ro" << false;
    QTest::newRow("no at sign") << "abcabcd.ro" << false;
    QTest::newRow("short domain") << "abc@a.ro" << false;
    QTest::newRow("no dot") << "abc@abcdef" << false;
}

void TstRemoteFiles::email()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(IsValidEmail(email), valid);
}

void TstRemoteFiles::smallRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("code padded") << "code"
                                 << "1234"
                                 << "/CHECKCOD 001234";
    QTest::newRow("code of six") << "code"
                                 << "987654"
                                 << "/CHECKCOD 987654";
    QTest::newRow("empty remark") << "remark"
                                  << "   "
                                  << "***";
    QTest::newRow("remark tidied") << "remark"
                                   << "  copie   lunara "
                                   << "copie lunara";
    QTest::newRow("remark of 150") << "remark" << QString(150, 'r') << QString(120, 'r');
    QTest::newRow("old code") << "decode"
                              << "097098049"
                              << "ab1";
    QTest::newRow("old code broken") << "decode"
                                     << "09709"
                                     << "";
    QTest::newRow("not a code") << "decode"
                                << "abc@abcd.ro"
                                << "";
}

void TstRemoteFiles::smallRules()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (kind == "code")
        QCOMPARE(CheckCodeCommand(input), expected);
    else if (kind == "remark")
        QCOMPARE(UploadRemark(input), expected);
    else
        QCOMPARE(DecodeDigitTriples(input), expected);
}

void TstRemoteFiles::loginData()
{
    QCOMPARE(LoginUserName(37, "abc@abcd.ro"), QString("037abc@abcd.ro"));
    const QString room = LoginRoomText("PAROLA");
    QCOMPARE(room.size(), 140);
    QCOMPARE(room.left(40), QString("PAROLA").leftJustified(40));
    QCOMPARE(room.mid(40).trimmed(), QString("UNITATEA/JUDET"));
}

QTEST_GUILESS_MAIN(TstRemoteFiles)
#include "tst_remotefiles.moc"
