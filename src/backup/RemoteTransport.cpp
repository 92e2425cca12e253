/*
 * Moves framed messages over one TLS socket and keeps the state of one stream out and one stream
 * in. Bytes arriving go from onReadyRead, which cuts them into frames, to handleFrame, which
 * checks each against the current state and emits a signal. Outgoing data moves in sendPackets,
 * started by a grant from the server and resumed as the socket drains. The owner connects, calls
 * sendStream after accepted(), acceptStream after incomingStream(), then askMore as it uses up
 * packets. Errors meet in fail(), and m_done keeps an ending from being reported twice.
 */
#include "backup/RemoteTransport.h"

#include <QIODevice>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtEndian>

namespace vodra::backup {

namespace {
// Packets read and written at a time while sending, and the bytes left queued in the socket
// before more are written.
constexpr int kBatchPackets = 4;
// The limit is tested before a batch is built, so the queue can pass 1,048,576 bytes by about one
// batch, 4 x 65,540 = 262,160 bytes.
constexpr qint64 kQueuedBytes = 1 << 20;
} // namespace

// The caller keeps the payload within kMaxPayload, since onReadyRead on the other end of such a
// link ends the connection on a longer one. A More frame granting 32 packets comes out as 11 00 00
// 00 04 00 00 00 20.
QByteArray frame::encode(quint8 type, const QByteArray& payload)
{
    QByteArray f(5, Qt::Uninitialized);
    f[0] = char(type);
    qToBigEndian<quint32>(quint32(payload.size()), f.data() + 1);
    f += payload;
    return f;
}

RemoteTransport::RemoteTransport(QObject* parent) : QObject(parent)
{
    // Restarted by each read that brings bytes, so it runs out only after a full silence. On a
    // quiet link it is the answers to the pings that restart it, so the ping time has to stay well
    // above the 10 s between pings.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { fail("Serverul nu mai raspunde."); });
    m_ping.setInterval(10000);
    connect(&m_ping, &QTimer::timeout, this, [this] { send(frame::Ping); });
}

RemoteTransport::~RemoteTransport()
{
    if (m_socket)
        m_socket->abort();
}

bool RemoteTransport::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void RemoteTransport::connectToServer()
{
    if (m_socket) {
        // The old socket is unhooked before abort(), whose disconnected signal would otherwise
        // reach fail() and be reported as a failure. deleteLater() is used because this may run
        // inside one of that socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_in.clear();
    m_reading = false;
    m_accepted = m_done = m_inComplete = false;
    m_out = nullptr;
    m_outSize = m_outSent = m_credit = 0;
    // -1 means that no stream was announced; 0 is a real, empty stream. Only a new connection sets
    // it back, so each connection takes one incoming stream.
    m_inSize = -1;
    m_inGot = m_inGranted = 0;

    m_socket = new QSslSocket(this);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = conf.caCertificates();
    // The extra certificates join the default ones instead of replacing them, and verification of
    // the server stays required.
    cas += m_extraCa;
    conf.setCaCertificates(cas);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(conf);
    m_socket->setPeerVerifyName(m_host);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        const QByteArray user = m_userName.toUtf8();
        QByteArray hello(2, Qt::Uninitialized);
        // The length in front lets the server tell where the name ends; the room text is whatever
        // follows. The name "Ana" gives 00 03 41 6E 61 and then the room text.
        qToBigEndian<quint16>(quint16(qMin<qsizetype>(user.size(), 65535)), hello.data());
        hello += user.left(65535) + m_roomText.toUtf8();
        send(frame::Hello, hello);
        m_ping.start();
    });
    connect(m_socket, &QSslSocket::readyRead, this, &RemoteTransport::onReadyRead);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &RemoteTransport::sendPackets);
    // Comes before the socket's general handshake error, so the operator reads the certificate's
    // own problem. fail() unhooks the socket, and the later error is not reported.
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        fail("Certificatul serverului nu este de incredere: " +
             (errors.isEmpty() ? QString() : errors.first().errorString()));
    });
    // The server closing the connection after our Received is the normal end, although Qt reports
    // it as an error. The disconnected signal follows for the same close; m_done makes whichever
    // comes first the one that emits closed().
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError && m_inComplete) {
            if (!m_done) {
                m_done = true;
                m_ping.stop();
                m_idle.stop();
                Q_EMIT closed();
            }
            return;
        }
        fail(m_socket->errorString());
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_inComplete && !m_done) {
            m_done = true;
            m_ping.stop();
            m_idle.stop();
            Q_EMIT closed();
            return;
        }
        fail("Conexiunea a fost inchisa.");
    });
    // Started before the connection is made, so the time limit also covers a host that doesn't
    // answer and a handshake that hangs.
    m_idle.start(m_maxPing);
    m_socket->connectToHostEncrypted(m_host, m_port);
}

void RemoteTransport::disconnectFromServer()
{
    // Set before the socket goes, so a frame loop further up the stack stops when a slot calls
    // this. No signal is emitted for an ending the owner asked for.
    m_done = true;
    m_ping.stop();
    m_idle.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

// Without a connected socket the frame is dropped silently; callers hear of a lost connection
// through the failure signals, not from here.
void RemoteTransport::send(quint8 type, const QByteArray& payload)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(frame::encode(type, payload));
}

// The first reason wins and later ones are ignored. The socket is released and m_socket cleared
// before the signal, so callers must test m_socket or m_done again after anything that can fail.
// Until Accept has arrived every failure is reported as refused(), a time-out or a network error
// included.
void RemoteTransport::fail(const QString& reason)
{
    if (m_done)
        return;
    m_done = true;
    m_ping.stop();
    m_idle.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (!m_accepted)
        Q_EMIT refused(reason);
    else
        Q_EMIT failed(reason);
}

void RemoteTransport::onReadyRead()
{
    // Frames are handed on in place (packet() gets a view into m_in), so a slot that spun the
    // event loop must not refill m_in underneath: a nested call leaves the bytes to this one.
    if (m_reading)
        return;
    m_reading = true;
    // Loops until the socket is empty because bytes that came during a slot had their nested
    // readyRead turned away, and no other signal need follow for them.
    while (m_socket && !m_done && m_socket->bytesAvailable() > 0) {
        // Read straight behind what is buffered, without a block of its own.
        const qsizetype old = m_in.size();
        const qint64 avail = m_socket->bytesAvailable();
        m_in.resize(old + qsizetype(avail));
        const qint64 got = m_socket->read(m_in.data() + old, avail);
        m_in.resize(old + qsizetype(qMax<qint64>(got, 0)));
        if (got <= 0)
            break;
        // Any bytes count as a sign of life, not only whole frames, so a large packet on a slow
        // line does not time out.
        m_idle.start(m_maxPing);
        // Counts the bytes used up, so m_in is cut once per read and not per frame. If 8 bytes
        // hold an Accept and 3 bytes of the next header, at stops at 5 and those 3 bytes move to
        // the front to wait for the rest.
        qsizetype at = 0;
        while (!m_done && m_in.size() - at >= 5) {
            const quint8 type = quint8(m_in[at]);
            const quint32 len = qFromBigEndian<quint32>(m_in.constData() + at + 1);
            // Compared as unsigned and before waiting for the payload, so a length such as
            // FFFFFFFF is refused at once and not buffered for.
            if (len > quint32(frame::kMaxPayload)) {
                fail("Raspuns eronat de la server.");
                break;
            }
            if (m_in.size() - at - 5 < qsizetype(len))
                break;
            const QByteArrayView payload(m_in.constData() + at + 5, qsizetype(len));
            at += 5 + len;
            handleFrame(type, payload);
        }
        if (m_done)
            break;
        m_in.remove(0, at);
    }
    m_reading = false;
}

void RemoteTransport::handleFrame(quint8 type, QByteArrayView payload)
{
    switch (type) {
    case frame::Accept:
        if (m_accepted)
            return fail("Raspuns eronat de la server.");
        m_accepted = true;
        Q_EMIT accepted();
        return;
    case frame::Refuse:
        if (m_accepted)
            return fail(QString::fromUtf8(payload));
        return fail(QString::fromUtf8(payload));
    case frame::More: {
        if (!m_accepted || !m_out || payload.size() != 4)
            return fail("Raspuns eronat de la server.");
        // Grants add up: 10 packets left and a grant of 32 make 42. sendPackets is called directly
        // because with nothing queued in the socket no encryptedBytesWritten would come to start
        // it.
        m_credit += qFromBigEndian<quint32>(payload.constData());
        sendPackets();
        return;
    }
    case frame::Received:
        if (!m_out || m_outSent != m_outSize)
            return fail("Raspuns eronat de la server.");
        // Cleared before the signal, so the slot may delete the device or start another stream.
        m_out = nullptr;
        Q_EMIT streamDelivered();
        return;
    case frame::Stream: {
        if (!m_accepted || m_inSize >= 0 || payload.size() < 8)
            return fail("Raspuns eronat de la server.");
        // A size of 2^63 or more turns negative here and is refused, which also keeps it apart
        // from the -1 of "no stream".
        const qint64 size = qint64(qFromBigEndian<quint64>(payload.constData()));
        if (size < 0)
            return fail("Raspuns eronat de la server.");
        m_inSize = size;
        m_inGot = 0;
        Q_EMIT incomingStream(size, QString::fromUtf8(payload.sliced(8)));
        return;
    }
    case frame::Data:
        // A packet must fit both the grant and the announced size. For a stream of 100,000 bytes,
        // after a first packet of 65,535 the next may hold 34,465 at most.
        if (m_inSize < 0 || m_inGranted <= 0 || payload.isEmpty() || m_inGot + payload.size() > m_inSize)
            return fail("Raspuns eronat de la server.");
        --m_inGranted;
        m_inGot += payload.size();
        Q_EMIT packet(payload);
        // m_done is tested again because the packet slot may have disconnected. m_inComplete is
        // set before Received goes out, so that the close which follows counts as a normal end.
        if (!m_done && m_inGot == m_inSize && !m_inComplete) {
            m_inComplete = true;
            send(frame::Received);
            Q_EMIT streamReceived();
        }
        return;
    case frame::Ping:
        send(frame::Pong);
        return;
    case frame::Pong:
        return;
    case frame::Abort:
    case frame::Kick:
        return fail(QString::fromUtf8(payload));
    default:
        return fail("Raspuns eronat de la server.");
    }
}

// Only announces the stream; no data leaves before the server's first More. Credit starts at zero
// because grants belong to one stream. The device must be able to deliver size bytes, or
// sendPackets fails the connection.
void RemoteTransport::sendStream(QIODevice* device, qint64 size, const QString& info)
{
    m_out = device;
    m_outSize = size;
    m_outSent = 0;
    m_credit = 0;
    QByteArray p(8, Qt::Uninitialized);
    qToBigEndian<quint64>(quint64(size), p.data());
    send(frame::Stream, p + info.toUtf8());
}

void RemoteTransport::sendPackets()
{
    // The packets granted go out in writes of whole frames, each read straight from the device
    // into its place, so a block is copied once into the socket and never re-framed.  Only a
    // little is left queued in the socket at a time: a socket handed megabytes at once spends
    // longer shuffling its buffers than the network takes to carry them.  The rest follows as
    // the queued bytes leave (encryptedBytesWritten).
    if (!m_out)
        return;
    QByteArray& batch = m_batch;
    if (batch.isEmpty())
        batch.resize(qsizetype(kBatchPackets) * (5 + frame::kMaxPacket));
    while (m_out && m_credit > 0 && m_outSent < m_outSize && m_socket &&
           m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kQueuedBytes) {
        qsizetype at = 0;
        while (m_credit > 0 && m_outSent < m_outSize && at + 5 + frame::kMaxPacket <= batch.size()) {
            const qint64 want = qMin<qint64>(frame::kMaxPacket, m_outSize - m_outSent);
            const qint64 got = m_out->read(batch.data() + at + 5, want);
            // The server was promised m_outSize bytes and would wait for the rest, so a device
            // that ends early ends the connection too.
            if (got <= 0) {
                if (at)
                    m_socket->write(batch.constData(), at);
                return fail("Cererea nu poate fi citita.");
            }
            batch[at] = char(frame::Data);
            // The length is what was really read: a short read makes a smaller packet, which still
            // costs one credit.
            qToBigEndian<quint32>(quint32(got), batch.data() + at + 1);
            at += 5 + got;
            --m_credit;
            m_outSent += got;
        }
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(batch.constData(), at);
        // A slot may end the transfer here, which is why the outer loop tests m_out and m_socket
        // again.
        Q_EMIT sent(m_outSent);
    }
}

void RemoteTransport::acceptStream()
{
    // An empty stream brings no Data frame, so the completion in handleFrame would never run; it
    // is done here instead.
    if (m_inSize == 0 && !m_inComplete) {
        m_inComplete = true;
        send(frame::Received);
        Q_EMIT streamReceived();
        return;
    }
    askMore();
}

// Called by the receiver as it uses up packets, so its own pace limits the sender. The packets
// still due are rounded up: 100,000 bytes left give 165,534 / 65,535 = 2.
void RemoteTransport::askMore()
{
    if (m_inSize < 0 || m_inComplete)
        return;
    // Keep a window of packets granted so the sender never waits for each one.
    const qint64 due = (m_inSize - m_inGot + frame::kMaxPacket - 1) / frame::kMaxPacket;
    // Grants go out in batches, half a window at a time.
    if (m_inGranted > m_window / 2)
        return;
    // With a window of 64, nothing is asked while 33 or more are outstanding; at 32 another 32 are
    // granted. Near the end the packets due set the limit: 20 due and 20 granted ask for nothing.
    const qint64 want = qMin<qint64>(m_window, due) - m_inGranted;
    if (want <= 0)
        return;
    m_inGranted += want;
    QByteArray p(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(want), p.data());
    send(frame::More, p);
}

} // namespace vodra::backup
