#pragma once

// The message transport between the remote backup client and its server: a log-in, then
// streams of bytes sent in packets with flow control, over one TLS connection.
//
// Wire format (a server can be written from this alone).  After the TLS handshake both
// sides send frames:
//
//     type    1 byte
//     length  4 bytes, unsigned, big-endian: the payload's size (at most 65,599)
//     payload length bytes
//
//   type  name      sent by   payload
//   0x01  HELLO     client    u16 BE n, n bytes user name (UTF-8), then the room text (UTF-8)
//   0x02  ACCEPT    server    none: the log-in was accepted
//   0x03  REFUSE    server    reason (UTF-8); the server closes the connection after it
//   0x10  STREAM    sender    u64 BE size of the stream, then the info text (UTF-8)
//   0x11  MORE      receiver  u32 BE n: the receiver takes n more DATA packets (the first
//                             MORE after a STREAM accepts the stream)
//   0x12  DATA      sender    1 to 65,535 bytes of the stream
//   0x13  RECEIVED  receiver  none: every byte of the stream has arrived
//   0x14  ABORT     either    reason (UTF-8): the stream is given up; the connection closes
//   0x20  PING      either    none; answered with PONG
//   0x21  PONG      either    none
//   0x30  KICK      server    reason (UTF-8): the server throws the client out
//
// One exchange: client HELLO; server ACCEPT (or REFUSE); client STREAM (the request, info
// "trimit"); server MORE…; client DATA… within the packets granted; server RECEIVED; server
// STREAM (the reply); client MORE…; server DATA…; client RECEIVED; the server closes the
// connection.  Frames of an unknown type, a DATA beyond the announced size or the packets
// granted, or a frame too long end the connection as a protocol error.  A side that has heard
// nothing for the ping time (30 s) gives the connection up; an idle side sends PING every 10 s.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

class QIODevice;
class QSslSocket;

namespace vodra::backup {

namespace frame {
enum Type : quint8
{
    Hello = 0x01,
    Accept = 0x02,
    Refuse = 0x03,
    Stream = 0x10,
    More = 0x11,
    Data = 0x12,
    Received = 0x13,
    Abort = 0x14,
    Ping = 0x20,
    Pong = 0x21,
    Kick = 0x30,
};
inline constexpr int kMaxPacket = 65535;
inline constexpr int kMaxPayload = kMaxPacket + 64;
QByteArray encode(quint8 type, const QByteArray& payload = {});
} // namespace frame

class RemoteTransport : public QObject
{
    Q_OBJECT
public:
    explicit RemoteTransport(QObject* parent = nullptr);
    ~RemoteTransport() override;

    void setHost(const QString& host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setUserName(const QString& name) { m_userName = name; }
    void setRoomText(const QString& text) { m_roomText = text; }
    // Certificates trusted besides the system's store (a utility's own server).
    void setExtraCaCertificates(const QList<QSslCertificate>& certs) { m_extraCa = certs; }
    void setMaxPingTime(int ms) { m_maxPing = ms; }
    // Packets asked for at a time while receiving.
    void setReceiveWindow(int packets) { m_window = packets; }

    void connectToServer();
    void disconnectFromServer();
    bool isConnected() const;

    // Announces a stream of size bytes read from device (kept by the caller until
    // streamDelivered or a failure) and sends it as the server asks for packets.
    void sendStream(QIODevice* device, qint64 size, const QString& info);
    // Accepts the incoming stream announced by incomingStream.
    void acceptStream();
    // Asks for the next packets of the incoming stream while more is due.
    void askMore();

Q_SIGNALS:
    void accepted();
    void refused(const QString& reason);
    void failed(const QString& reason); // disconnection, time-out, kick, abort, TLS or protocol error
    void sent(qint64 bytesSent);        // after each write of packets
    void streamDelivered();             // the server has the whole stream
    void incomingStream(qint64 size, const QString& info);
    void packet(QByteArrayView bytes); // valid only during the call: it points into the buffer
    void streamReceived();             // every byte of the incoming stream has arrived
    void closed();                     // the connection closed normally after a received stream

private:
    void onReadyRead();
    void handleFrame(quint8 type, QByteArrayView payload);
    void sendPackets();
    void fail(const QString& reason);
    void send(quint8 type, const QByteArray& payload = {});

    QSslSocket* m_socket = nullptr;
    QString m_host;
    quint16 m_port = 1235;
    QString m_userName;
    QString m_roomText;
    QList<QSslCertificate> m_extraCa;
    int m_maxPing = 30000;
    int m_window = 64;
    QTimer m_idle;
    QTimer m_ping;
    QByteArray m_in;
    bool m_reading = false;
    bool m_accepted = false;
    bool m_done = false; // a failure or a normal end was reported
    // Sending.
    QIODevice* m_out = nullptr;
    qint64 m_outSize = 0;
    qint64 m_outSent = 0;
    qint64 m_credit = 0;
    QByteArray m_batch; // the packets of one write, kept between writes
    // Receiving.
    qint64 m_inSize = -1;
    qint64 m_inGot = 0;
    qint64 m_inGranted = 0;
    bool m_inComplete = false;
};

} // namespace vodra::backup
