// Upload and download of one archive through the remote backup client to the reference
// server, side by side with copying the same bytes from a file to a file over a plain TLS
// connection to the same server process.  Run by bench/remote_bench.sh, which starts the
// server.
//
//   bench_remote PORT CERT ADDRESS_URL STATE_FOLDER MEGABYTES [ROUNDS]
//
// Each figure is the best of ROUNDS (default 3) runs, the four kinds taking turns.

#include "backup/RemoteSession.h"
#include "common/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <cstdio>

using namespace vodra;
using namespace vodra::backup;

namespace {

void setMode(const QString& state, const char* mode)
{
    QFile f(state + "/mode");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(mode);
}

QSslSocket* connectPlain(int port, const QString& cert)
{
    auto* s = new QSslSocket;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(conf.caCertificates() + QSslCertificate::fromPath(cert));
    s->setSslConfiguration(conf);
    s->connectToHostEncrypted("localhost", quint16(port));
    if (!s->waitForEncrypted(10000)) {
        std::fprintf(stderr, "plain TLS: %s\n", qPrintable(s->errorString()));
        std::exit(1);
    }
    return s;
}

struct PlainUpload
{
    double handedOver = 0; // the last byte has left the client's socket
    double received = 0;   // the server has the last byte (it then closes)
};

// Writes the file's bytes to the server, which closes once it has as many as its source file
// holds: stored in a file ("sink"), as an upload stores them, or dropped ("drain").
PlainUpload plainUpload(int port, const QString& cert, const QString& file)
{
    QElapsedTimer t;
    t.start();
    QSslSocket* s = connectPlain(port, cert);
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    while (!in.atEnd()) {
        s->write(in.read(1 << 16));
        while (s->encryptedBytesToWrite() + s->bytesToWrite() > (1 << 20))
            s->waitForBytesWritten(10000);
    }
    while (s->bytesToWrite() + s->encryptedBytesToWrite() > 0)
        s->waitForBytesWritten(10000);
    PlainUpload r;
    r.handedOver = t.elapsed() / 1000.0;
    if (s->state() != QAbstractSocket::UnconnectedState)
        s->waitForDisconnected(10000);
    r.received = t.elapsed() / 1000.0;
    delete s;
    return r;
}

// Reads the source's bytes into a file until the server closes.
double plainDownload(int port, const QString& cert, const QString& file, qint64 expected)
{
    QElapsedTimer t;
    t.start();
    QSslSocket* s = connectPlain(port, cert);
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 got = 0;
    while (got < expected) {
        if (s->bytesAvailable() == 0 && !s->waitForReadyRead(10000))
            break;
        const QByteArray b = s->readAll();
        out.write(b);
        got += b.size();
    }
    out.close();
    delete s;
    if (got != expected)
        std::fprintf(stderr, "plain download got %lld of %lld bytes\n", got, expected);
    return t.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "bench_remote PORT CERT ADDRESS_URL STATE MEGABYTES\n");
        return 2;
    }
    const int port = QString(argv[1]).toInt();
    const QString cert = argv[2], url = argv[3], state = argv[4];
    const qint64 size = QString(argv[5]).toLongLong() << 20;
    const int rounds = argc > 6 ? qMax(1, QString(argv[6]).toInt()) : 3;

    QTemporaryDir dir;
    AppContext ctx = AppContext::forProgramFolder(dir.path() + "/Vodra");
    QDir().mkpath(ctx.dataFolder);
    QDir().mkpath(ctx.tempFolder);
    WriteSetting(ctx, "CONST", kAddressUrlKey, url);
    WriteSetting(ctx, "CONST", kTrustedCertKey, cert);
    WriteSetting(ctx, "CONST", kPortKey, QString::number(port));

    // An archive does not compress further: random bytes stand for one.
    const QString archive = dir.path() + "/archive.bin";
    {
        QFile f(archive);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 done = 0; done < size; done += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    QFile::copy(archive, state + "/source.bin");

    RemoteSession session(ctx, nullptr);
    session.email = "bench@apa-sat.ro";
    session.password = "BENCH";
    double bestUp = 1e9, bestDown = 1e9, bestPlainUp = 1e9, bestPlainDown = 1e9, bestDrained = 1e9,
           bestHandedOver = 1e9;
    for (int round = 0; round < rounds; ++round) {
        setMode(state, "normal");
        QFile::remove(ctx.tempFolder + "/Srv");
        QFile::copy(archive, ctx.tempFolder + "/Srv");
        QElapsedTimer t;
        t.start();
        RemoteReply reply;
        QString error;
        if (!session.exchange({"/PUT_FILE bench"}, ctx.tempFolder + "/Srv", &reply, &error)) {
            std::fprintf(stderr, "upload: %s\n", qPrintable(error));
            return 1;
        }
        bestUp = std::min(bestUp, t.elapsed() / 1000.0);

        t.restart();
        if (!session.exchange({"/GET_FILE " + QString::number(round + 1)}, QString(), &reply, &error) ||
            QFileInfo(ctx.tempFolder + "/" + QString::number(round + 1)).size() != size) {
            std::fprintf(stderr, "download: %s\n", qPrintable(error));
            return 1;
        }
        bestDown = std::min(bestDown, t.elapsed() / 1000.0);
        QFile::remove(ctx.tempFolder + "/" + QString::number(round + 1));

        setMode(state, "sink");
        bestPlainUp = std::min(bestPlainUp, plainUpload(port, cert, archive).received);
        setMode(state, "drain");
        const PlainUpload dropped = plainUpload(port, cert, archive);
        bestDrained = std::min(bestDrained, dropped.received);
        bestHandedOver = std::min(bestHandedOver, dropped.handedOver);
        setMode(state, "source");
        bestPlainDown = std::min(bestPlainDown, plainDownload(port, cert, dir.path() + "/plain.bin", size));
    }
    setMode(state, "normal");
    std::printf("%lld MB, best of %d\n", size >> 20, rounds);
    // Both plain copies go from a file to a file, as the client's exchanges do; the upload's is
    // also shown with the server dropping the bytes, and timed until they left the client.
    std::printf("upload:   client %.3f s   plain TLS %.3f s   ratio %.2f (limit 1.50)\n", bestUp, bestPlainUp,
                bestUp / bestPlainUp);
    std::printf("          plain TLS, server dropping the bytes: %.3f s (ratio %.2f); until they left the "
                "client: %.3f s (ratio %.2f)\n",
                bestDrained, bestUp / bestDrained, bestHandedOver, bestUp / bestHandedOver);
    std::printf("download: client %.3f s   plain TLS %.3f s   ratio %.2f (limit 1.50)\n", bestDown,
                bestPlainDown, bestDown / bestPlainDown);
    return (bestUp / bestPlainUp <= 1.5 && bestDown / bestPlainDown <= 1.5) ? 0 : 1;
}
