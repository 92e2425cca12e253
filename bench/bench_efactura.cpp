// Sending e-invoices against the fake service on the loopback (tests/efactura/fake_service.py
// over HTTPS, a certificate made with openssl): 1,000 invoices uploaded (budget: 30 s of our
// own CPU time, the fake's share excluded), then 1,000 states polled (budget: 10 s).  Our
// time is this process's user + system CPU time; the wall time is printed beside it.  The
// share of the UBL schema check in the sending (the schema parsed once, 1,000 files checked)
// is measured on its own afterwards.
//   bench_efactura            exit status 1 when a step exceeds its budget

#include "../tests/support/MemorySecretStore.h"
#include "admin/AppSettings.h"
#include "common/DataFolder.h"
#include "common/Settings.h"
#include "efactura/Sending.h"
#include "einvoice/InvoiceSchema.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>
#include <sys/resource.h>

using namespace vodra;

namespace {

// Adds user and system time of this process, all its threads included. RUSAGE_SELF leaves out
// child processes, so neither openssl nor the fake service counts. Callers take a reading before
// and after a step and subtract.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int Count = 1000;
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    if (QProcess::execute("openssl",
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1"}) != 0)
        return 2;
    QProcess fake;
    // Only the error output is passed through; standard output stays readable here, because the
    // service announces its port on it.
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start("/usr/bin/python3",
               {QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../tests/efactura/fake_service.py",
                cert, key, "--pending-polls", "0"});
    if (!fake.waitForReadyRead(10000))
        return 2;
    // The first line the service prints is its port, and both the API and the OAuth address are
    // built on it.
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(fake.readLine().trimmed().toInt());

    AppContext ctx;
    ctx.dataFolder = dir.filePath("Data");
    ctx.localDataFolder = ctx.dataFolder;
    QDir().mkpath(ctx.dataFolder);
    store::Database db;
    CreateMissingTables(db, ctx);
    const QString ini = settingsFilePath(ctx.dataFolder);
    // These entries have to be in the file before ServiceSettings::load runs below. CATEST names
    // the generated certificate.
    writeIniValue(ini, "EFACTURA", "CLIENTID", "client-test");
    writeIniValue(ini, "EFACTURA", "URLAPI", base + "/api");
    writeIniValue(ini, "EFACTURA", "URLOAUTH", base + "/oauth");
    writeIniValue(ini, "EFACTURA", "CATEST", cert);
    const QString oameni = "\"" + tablePath(ctx, "Oameni") + "\"";
    const QString facturi = "\"" + tablePath(ctx, "Facturi") + "\"";
    // Every invoice carries this one date, so the one-day period given to ReadInvoices below takes
    // in all of them.
    const QDate date(2026, 11, 30);
    // One invoice per consumer, with i serving as IDOM, IDFACT and NRF. The amounts agree with
    // each other: 10 at 5.2 makes the TOTAL of 52.
    for (int i = 1; i <= Count; ++i) {
        db.exec("INSERT INTO " + oameni +
                    " (IDOM, NUMEP, LOC, JUD, TIPPF, ADRESA) VALUES (?, ?, 'DUMBRAVA', 'NEAMT', 'F', 'Str. "
                    "Morii 1')",
                {i, QStringLiteral("Consumator %1").arg(i)});
        db.exec("INSERT INTO " + facturi +
                    " (IDOM, IDFACT, SERIEF, NRF, DATAF, CONSUMA, PRETUA, NRLUNI, TOTAL) VALUES (?, ?, 'AB', "
                    "?, ?, 10, 5.2, 1, 52)",
                {i, i, i, date});
    }
    AppSettings settings;
    settings.DENUMSOC = "APA DUMBRAVA";
    settings.CODFISC = "RO14567898";
    settings.ADRESA = "Str. Primariei 2";
    settings.LOCALIT = "DUMBRAVA";
    settings.JUDET = "NEAMT";
    settings.selectedAccount = "RO85TREZ4825069XXX000123";

    test::MemorySecretStore secrets;
    // Stored under the key of the same client id that was written as CLIENTID above; the two have
    // to stay equal.
    secrets.write(efactura::SecretKey("client-test"), "secret-test");
    efactura::Client client(efactura::ServiceSettings::load(ctx), secrets);
    {
        // The authorisation page answers with a redirect that carries the code.
        QNetworkAccessManager net;
        QNetworkRequest req(client.authorizeUrl("s"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This network manager is separate from the client and knows nothing of its settings, so
        // it needs the self-signed certificate added here, or the TLS handshake would fail.
        tls.addCaCertificates(QSslCertificate::fromPath(cert));
        req.setSslConfiguration(tls);
        // Following the redirect would lose the reply whose Location header holds the code.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* r = net.get(req);
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Takes the code out of the query of the redirect address and hands it to the client. This
        // comes before any sending and outside the timed steps.
        client.exchangeCode(
            QUrlQuery(r->header(QNetworkRequest::LocationHeader).toUrl()).queryItemValue("code"));
        delete r;
    }
    efactura::Service service(client, db, ctx, settings.CODFISC);
    // Turns the amounts into scaled integers: a CONSUMA of 10 becomes 100000, a PRETUA of 5.2
    // becomes 520 and their product 5200. Rounding rather than truncating keeps a product that
    // lands just under a whole number from losing one unit.
    const auto lines = [](const einvoice::Record& r) {
        return QList<einvoice::Line>{{"Apa potabila", "MTQ", qRound64(r.CONSUMA * 10000),
                                      qRound64(r.PRETUA * 100), qRound64(r.CONSUMA * r.PRETUA * 100), 0}};
    };
    const QList<einvoice::Record> invoices = billing::ReadInvoices(db, ctx, date, date);

    double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const efactura::SendResult sent =
        service.send(invoices, einvoice::Supplier::fromSettings(settings), lines);
    const double sendCpu = cpuSeconds() - cpu;
    const double sendWall = wall.elapsed() / 1000.0;
    std::printf("send %d invoices: %.2f s CPU (ours), %.2f s wall, %d sent%s\n", Count, sendCpu, sendWall,
                sent.sent, sent.stopped.isEmpty() ? "" : qPrintable(" STOPPED: " + sent.stopped));

    cpu = cpuSeconds();
    wall.restart();
    // A single call, so all 1,000 invoices must reach a final state in this one pass for the exit
    // status to be 0.
    const efactura::PollResult polled = service.poll();
    const double pollCpu = cpuSeconds() - cpu;
    const double pollWall = wall.elapsed() / 1000.0;
    std::printf("poll %d states: %.2f s CPU (ours), %.2f s wall, %d final\n", polled.checked, pollCpu,
                pollWall, polled.finals);

    cpu = cpuSeconds();
    // Builds the same invoices again outside the service, so that building, parsing the schema and
    // checking can each be timed alone.
    const einvoice::Supplier supplier = einvoice::Supplier::fromSettings(settings);
    const QByteArray header = einvoice::HeaderTemplate();
    QList<QByteArray> files;
    for (const einvoice::Record& r : invoices)
        files.append(einvoice::BuildXml(header, supplier, r, lines(r)));
    const double buildCpu = cpuSeconds() - cpu;
    cpu = cpuSeconds();
    const einvoice::InvoiceSchema schema;
    const double parseCpu = cpuSeconds() - cpu;
    int broken = 0;
    for (const QByteArray& xml : files)
        broken += schema.check(xml).isEmpty() ? 0 : 1;
    // The reading in cpu dates from before the schema was parsed, so the parse is taken off: 1.25
    // s in all with 0.05 s of parsing leaves 1.20 s of checks.
    const double checkCpu = cpuSeconds() - cpu - parseCpu;
    std::printf(
        "schema check of %lld files: %.2f s CPU (parse %.2f s, checks %.2f s; %d broken), files built "
        "in %.2f s\n",
        qlonglong(files.size()), parseCpu + checkCpu, parseCpu, checkCpu, broken, buildCpu);
    fake.kill();
    fake.waitForFinished();
    // Speed alone is not enough: an invoice not sent, a state not final or a file the schema
    // rejects also gives 1. The schema check's own time has no limit.
    const bool ok =
        sent.sent == Count && polled.finals == Count && broken == 0 && sendCpu <= 30 && pollCpu <= 10;
    return ok ? 0 : 1;
}
