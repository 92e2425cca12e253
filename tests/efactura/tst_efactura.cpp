// Sending e-invoices to the national system, against a fake of the service over HTTPS on the
// loopback (tests/efactura/fake_service.py, a certificate made here with openssl): the
// authorisation through the loopback redirect, 50 invoices sent, polled to their final
// state, the signed ZIPs fetched, nothing sent twice, an expired token renewed, the call
// limit stopping the run cleanly and the next run resuming, a lost upload answer found again
// in the message list, and TLS refusing a certificate nobody said to trust.

#include "../billing/BillingFixture.h"
#include "FakeService.h"
#include "MemorySecretStore.h"
#include "admin/AppSettings.h"
#include "efactura/Sending.h"
#include "efactura/Zip.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QtTest>

using namespace vodra;
using namespace vodra::efactura;

namespace {

// Two separate dates give two periods, so the December run sees none of the November invoices.
const QDate November(2026, 11, 30);
const QDate December(2026, 12, 15);

// Turns a record into a single invoice line in whole numbers: quantity in ten-thousandths, price
// and value in hundredths. A consumption of 11 at 5.2 gives 110000, 520 and 5720. Rounding rather
// than truncating matters because 5.2 has no exact binary form and a product just under 520 would
// otherwise become 519.
QList<einvoice::Line> waterOnly(const einvoice::Record& r)
{
    const qint64 q = qRound64(r.CONSUMA * 10000);
    const qint64 price = qRound64(r.PRETUA * 100);
    return {{"Apa potabila", "MTQ", q, price, qRound64(r.CONSUMA * r.PRETUA * 100), 0}};
}

} // namespace

// Most tests follow one order: startFake(), configure(), consumers(), authorise(), client(),
// send(). configure() needs the port of a running server, client() reads the settings that
// configure() wrote, and authorise() leaves the tokens in secrets, where later clients find them.
// The database, the secrets and the server process are new for each test, and for each row of a
// test with data; only the certificate is shared.
class TstEFactura : public QObject
{
    Q_OBJECT

private:
    // Holds the certificate made once in initTestCase(); its server is started by each test that
    // needs one, with options of its own.
    test::FakeService fake;
    std::unique_ptr<test::BillingFixture> f;
    std::unique_ptr<test::MemorySecretStore> secrets;
    // A local object handed to the code under test, not the shared AppSettings::instance().
    AppSettings settings;

    void startFake(const QStringList& extra) { QVERIFY(fake.start(extra)); }
    QByteArray control(const QString& what) { return fake.control(what); }
    QJsonObject uploadsPerInvoice() { return fake.uploadsPerInvoice(); }
    void configure(bool trustTestCertificate = true)
    {
        fake.configure(f->ctx().dataFolder, trustTestCertificate);
    }
    // Writes one person and one invoice per id, with IDOM, IDFACT and NRF all equal to the id, so
    // invoice AB5 is the row with IDFACT 5. Ids that divide by 4 become companies: 4 gets RO1004
    // and type J, 5 gets no code and type F. Consumption cycles from 10 to 16 with the position,
    // so with firstNumber 1 invoice AB5 has 14. Calls within one test need ranges that do not
    // overlap, or two invoices would share a number.
    void consumers(int count, const QDate& date, int firstNumber)
    {
        for (int i = 0; i < count; ++i) {
            const qint64 id = firstNumber + i;
            const bool company = id % 4 == 0;
            f->db->exec(
                QString("INSERT INTO %1 (IDOM, NUMEP, LOC, JUD, CNP, TIPPF, ADRESA) VALUES (?, ?, ?, ?, ?, "
                        "?, ?)")
                    .arg(f->q("Oameni")),
                {id, QStringLiteral("Consumator %1").arg(id), "DUMBRAVA", "NEAMT",
                 company ? QStringLiteral("RO%1").arg(1000 + id) : QString(), company ? "J" : "F",
                 "Str. Morii 1"});
            f->db->exec(
                QString("INSERT INTO %1 (IDOM, IDFACT, SERIEF, NRF, DATAF, CONSUMA, PRETUA, NRLUNI, TOTAL) "
                        "VALUES (?, ?, 'AB', ?, ?, ?, 5.2, 1, 52)")
                    .arg(f->q("Facturi")),
                {id, id, id, date, 10 + i % 7});
        }
    }
    QList<einvoice::Record> invoices(const QDate& first, const QDate& last)
    {
        return billing::ReadInvoices(*f->db, f->ctx(), first, last);
    }
    std::unique_ptr<Client> client()
    {
        // Settings are loaded at this moment, so anything written to the settings file must be
        // there before the call.
        return std::make_unique<Client>(ServiceSettings::load(f->ctx()), *secrets);
    }
    void authorise()
    {
        QNetworkAccessManager net;
        auto c = client();
        // Authorize gives back the problem as text, so a null string means success. The client
        // made here is dropped afterwards; what remains of the authorisation is the tokens in the
        // secret store.
        QCOMPARE(Authorize(*c, fake.browser(net, this), 10000), QString());
    }
    QHash<QString, Upload> rowsById()
    {
        QHash<QString, Upload> out;
        // insert() replaces an earlier value, so an invoice with several rows is represented by
        // the last one that all() lists.
        for (const Upload& u : StatusTable(*f->db, f->ctx()).all())
            out.insert(u.invoiceId(), u);
        return out;
    }
    // Builds a new Service for every run, so whatever one run knows about an earlier one comes
    // from the database, the files or the client. The invoices are read again too, which lets a
    // test change a row between two runs.
    SendResult send(Client& c, const QDate& first, const QDate& last, bool resend = false)
    {
        Service s(c, *f->db, f->ctx(), settings.CODFISC);
        SendOptions o;
        o.resendChanged = resend;
        return s.send(invoices(first, last), einvoice::Supplier::fromSettings(settings), waterOnly, o);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(fake.makeCertificate()); }
    void init()
    {
        f = std::make_unique<test::BillingFixture>();
        secrets = std::make_unique<test::MemorySecretStore>();
        // The name has to match the CLIENTID that configure() writes, since the secret is looked
        // up by client.
        secrets->write(SecretKey("client-test"), "secret-test");
        settings = AppSettings();
        settings.DENUMSOC = "APA DUMBRAVA";
        settings.CODFISC = "RO14567898";
        settings.ADRESA = "Str. Primariei 2";
        settings.LOCALIT = "DUMBRAVA";
        settings.JUDET = "NEAMT";
        settings.selectedAccount = "RO85TREZ4825069XXX000123";
    }
    void cleanup()
    {
        // Stopped after each test so that the next one can start the server with other options and
        // with its counts at zero.
        fake.stop();
        f.reset();
    }

    void wholeFlow()
    {
        startFake({"--pending-polls", "2", "--reject", "AB7,AB13"});
        configure();
        // Ids 1 to 50 contain 12 multiples of 4, hence 12 companies and 38 natural persons, the
        // number the b2c count is checked against.
        consumers(50, November, 1);
        authorise();
        // Kept to show later that the renewal replaced the refresh token as well.
        const QString refresh = secrets->read(RefreshKey("client-test"));
        QVERIFY(!refresh.isEmpty());
        QVERIFY(!secrets->read(AccessKey("client-test")).isEmpty());

        auto c = client();
        SendResult r = send(*c, November, November);
        QVERIFY2(r.stopped.isEmpty(), qPrintable(r.stopped));
        QCOMPARE(r.sent, 50);
        QVERIFY(r.failures.isEmpty());
        QJsonObject per = uploadsPerInvoice();
        QCOMPARE(per.size(), 50);
        // A company's invoice goes to upload, a natural person's to uploadb2c.
        QCOMPARE(QJsonDocument::fromJson(control("stats")).object()["b2c"].toInt(), 38);

        Service s(*c, *f->db, f->ctx(), settings.CODFISC);
        int rounds = 0;
        PollResult p;
        do {
            p = s.poll();
            QVERIFY2(p.stopped.isEmpty(), qPrintable(p.stopped));
            // A bound on the loop, so that an invoice stuck in processing fails the test instead
            // of hanging it.
            QVERIFY(++rounds <= 5);
        } while (p.processing > 0);
        // Two polls are answered with "still processing", as asked by --pending-polls 2, and the
        // third brings the final states.
        QCOMPARE(rounds, 3);
        QHash<QString, Upload> rows = rowsById();
        QCOMPARE(rows.size(), 50);
        for (const Upload& u : rows) {
            const bool rejected = u.invoiceId() == "AB7" || u.invoiceId() == "AB13";
            QCOMPARE(u.STARE, rejected ? StateNok : StateOk);
            QVERIFY(!u.VERIFICAT.isEmpty());
            // A rejection carries more than one broken rule, and the row must keep them all, not
            // just the first.
            if (rejected)
                QVERIFY2(u.EROARE.contains("BR-RO-010") && u.EROARE.contains("BR-CO-15"),
                         qPrintable(u.EROARE));
        }

        FetchResult fr = s.fetch();
        QVERIFY2(fr.stopped.isEmpty(), qPrintable(fr.stopped));
        // 50 sent less the 2 rejected, which get no ZIP in the data folder.
        QCOMPARE(fr.downloaded, 48);
        const QString zip = f->ctx().dataPath("eFactura/2026/AB5.zip");
        const QList<ZipEntry> entries = ReadZip(test::fileBytes(zip));
        QCOMPARE(entries.size(), 2);
        // The first entry must be the very file that was sent, so its hash is compared with the
        // one recorded in the row.
        QCOMPARE(FileHash(entries.at(0).data), rows.value("AB5").HASH);
        QVERIFY(!QFileInfo::exists(f->ctx().dataPath("eFactura/2026/AB7.zip")));
        // The files are already in place, so a second fetch has nothing left to do.
        QCOMPARE(s.fetch().downloaded, 0);

        // Sent again: nothing goes out; the rejected ones, unchanged, are named.
        r = send(*c, November, November);
        // The three groups do not overlap: 0 sent, 48 already sent and 2 failures make up the 50
        // invoices.
        QCOMPARE(r.sent, 0);
        QCOMPARE(r.alreadySent, 48);
        QCOMPARE(r.failures.size(), 2);
        // The server's own counts are compared as well, since the program's result alone could not
        // show an upload it failed to report.
        QCOMPARE(uploadsPerInvoice(), per);

        // An expired access token is renewed with the refresh token, and kept.
        control("expire");
        // With its file gone, AB5 has to be downloaded again, and that forces a call with the
        // expired token.
        QFile::remove(zip);
        QCOMPARE(s.fetch().downloaded, 1);
        // The renewal hands out a new refresh token too; if the old one stayed in the store this
        // would fail.
        QVERIFY(secrets->read(RefreshKey("client-test")) != refresh);

        // A changed invoice goes again only when the operator asks.
        f->db->exec("UPDATE " + f->q("Facturi") + " SET CONSUMA = 99 WHERE IDFACT = 5");
        // The consumption of AB5 went from 14 to 99, so its file no longer matches what was sent.
        // Without the resend option it is listed in changed and stays here.
        r = send(*c, November, November);
        QCOMPARE(r.sent, 0);
        QCOMPARE(r.changed.size(), 1);
        QCOMPARE(r.changed.at(0).invoiceId, QString("AB5"));
        r = send(*c, November, November, true);
        QCOMPARE(r.sent, 1);
        // One upload from the first run and one from the resend.
        QCOMPARE(uploadsPerInvoice()["AB5"].toInt(), 2);

        // The call limit stops the run; the next one resumes where it stopped.
        consumers(10, December, 101);
        control("limit?n=5"); // the message list is not asked: nothing is pending
        // Ten new invoices against a limit of five calls: AB101 to AB105 fit, then the run stops
        // with a reason and keeps what it has done.
        r = send(*c, December, December);
        QCOMPARE(r.sent, 5);
        QVERIFY(r.stopped.contains("limita"));
        control("limit?n=-1");
        // With the limit lifted, the five already sent are recognised and the other five go out.
        r = send(*c, December, December);
        QVERIFY2(r.stopped.isEmpty(), qPrintable(r.stopped));
        QCOMPARE(r.sent, 5);
        QCOMPARE(r.alreadySent, 5);
        per = uploadsPerInvoice();
        // The run broken in the middle must not have sent an invoice twice, so each count is
        // exactly 1.
        for (int id = 101; id <= 110; ++id)
            QCOMPARE(per[QStringLiteral("AB%1").arg(id)].toInt(), 1);

        // The change log says what was sent, and no file of the data folder holds a token.
        LogSending(*f->db, f->ctx(), "01.12.2026 - 31.12.2026", r);
        // The tokens are read now, after the renewal, and the first refresh token is added so that
        // a leftover of the old one is found as well.
        const QStringList secretsNow = {secrets->read(AccessKey("client-test")),
                                        secrets->read(RefreshKey("client-test")), refresh, "secret-test"};
        // Walks the whole program folder rather than the data folder alone, which covers the
        // database, settings, logs and ZIPs. The same pass looks for the log entry, whose 5 is the
        // sent count of the last run.
        QDirIterator it(f->ctx().programFolder, QDir::Files, QDirIterator::Subdirectories);
        bool logged = false;
        while (it.hasNext()) {
            const QByteArray bytes = test::fileBytes(it.next());
            for (const QString& t : secretsNow)
                QVERIFY2(!bytes.contains(t.toUtf8()), qPrintable(it.filePath()));
            logged =
                logged || bytes.contains("Trimitere e-Factura perioada 01.12.2026 - 31.12.2026: 5 trimise");
        }
        QVERIFY(logged);
    }

    void lostAnswerIsFoundBeforeSendingAgain()
    {
        startFake({"--pending-polls", "0"});
        configure();
        consumers(3, November, 1);
        authorise();
        auto c = client();
        // Set after the authorisation and right before the run, so that it hits the first upload,
        // that of AB1. The server counts this upload although its answer is lost.
        control("drop-next-upload");
        SendResult r = send(*c, November, November);
        // A lost answer stops the whole run, so AB2 and AB3 are not tried either.
        QVERIFY(!r.stopped.isEmpty());
        QCOMPARE(r.sent, 0);
        // The intent was written before the upload: the invoice is known to be in doubt.
        QCOMPARE(rowsById().value("AB1").STARE, StatePending);

        r = send(*c, November, November);
        QVERIFY2(r.stopped.isEmpty(), qPrintable(r.stopped));
        // AB1 is found in the message list and counts both as recovered and as already sent; AB2
        // and AB3 are the two sent now.
        QCOMPARE(r.recovered, 1);
        QCOMPARE(r.sent, 2);
        QCOMPARE(r.alreadySent, 1);
        // Still one upload: sending again on doubt would have made it 2.
        QCOMPARE(uploadsPerInvoice()["AB1"].toInt(), 1);
        const Upload u = rowsById().value("AB1");
        QCOMPARE(u.STARE, StateOk);
        QVERIFY(!u.IDINC.isEmpty());
        // Recovery goes all the way: the row has its final state and index, and the ZIP is fetched
        // within the same run.
        QVERIFY(QFileInfo::exists(ZipPath(f->ctx(), u)));
    }

    void schemaBreachIsNotUploaded()
    {
        startFake({"--pending-polls", "0"});
        configure();
        consumers(3, November, 1);
        authorise();
        auto c = client();
        // A note before the customisation identifier: elements out of the schema's order.
        const QByteArray broken = einvoice::HeaderTemplate() + "<cbc:Note>x</cbc:Note>\r\n";
        {
            // This service lives in its own block, so the later sends start from one without the
            // broken header.
            Service s(*c, *f->db, f->ctx(), settings.CODFISC);
            s.useHeader(broken);
            const SendResult r =
                s.send(invoices(November, November), einvoice::Supplier::fromSettings(settings), waterOnly);
            QVERIFY2(r.stopped.isEmpty(), qPrintable(r.stopped));
            QCOMPARE(r.sent, 0);
            // A file that fails the schema is a failure of that invoice alone: the run goes on,
            // stopped stays empty and all three are reported.
            QCOMPARE(r.failures.size(), 3);
            const QString reason = r.failures.at(0).reason;
            QVERIFY2(reason.contains("schema UBL 2.1") && reason.contains("linia 3: Element 'cbc:Note'"),
                     qPrintable(reason));
            QVERIFY(SendSummary(r).contains("AB1: nu respecta schema"));
        }
        QVERIFY(uploadsPerInvoice().isEmpty());
        QVERIFY(rowsById().isEmpty()); // nothing was sent, so nothing is recorded as sent

        // Invoices sent before whose file has changed since (here by the header): their newest
        // rows say why the new files did not go, and keep their state.
        QCOMPARE(send(*c, November, November).sent, 3);
        Service s(*c, *f->db, f->ctx(), settings.CODFISC);
        s.useHeader(broken);
        SendOptions o;
        // Without this the invoices would only be listed as changed, and their new files would not
        // get as far as the failure tested here.
        o.resendChanged = true;
        const SendResult r =
            s.send(invoices(November, November), einvoice::Supplier::fromSettings(settings), waterOnly, o);
        QCOMPARE(r.sent, 0);
        QCOMPARE(r.failures.size(), 3);
        const QHash<QString, Upload> rows = rowsById();
        QCOMPARE(rows.size(), 3);
        for (const Upload& row : rows) {
            // The state still describes the upload that did go out, which the server has yet to
            // decide; only the reason text is new.
            QCOMPARE(row.STARE, StateProcessing);
            QVERIFY2(row.EROARE.startsWith("nu respecta schema UBL 2.1"), qPrintable(row.EROARE));
        }
        QJsonObject per = uploadsPerInvoice();
        QCOMPARE(per.size(), 3);
        // One upload each, from the good run; the broken files added none.
        for (const QJsonValue& count : per)
            QCOMPARE(count.toInt(), 1);
    }

    void authorisationRefusals_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("problem");
        QTest::newRow("wrong secret") << "other"
                                      << ""
                                      << "refuzata";
        QTest::newRow("redirect off this computer") << "secret-test"
                                                    << "http://example.org:8765/cb"
                                                    << "acest calculator";
        QTest::newRow("redirect not plain http on the loopback") << "secret-test"
                                                                 << "https://localhost:8765/cb"
                                                                 << "acest calculator";
    }
    void authorisationRefusals()
    {
        QFETCH(QString, secret);
        QFETCH(QString, redirect);
        QFETCH(QString, problem);
        startFake({});
        configure();
        if (!redirect.isEmpty())
            writeIniValue(settingsFilePath(f->ctx().dataFolder), "EFACTURA", "REDIRECT", redirect);
        // Replaces the secret stored by init(), so the first row presents one that the server does
        // not accept.
        secrets->write(SecretKey("client-test"), secret);
        QNetworkAccessManager net;
        auto c = client();
        const QString error = Authorize(*c, fake.browser(net, this), 10000);
        QVERIFY2(error.contains(problem), qPrintable(error));
        // A refused authorisation must leave no access token behind, or the program would take
        // itself for authorised.
        QVERIFY(secrets->read(AccessKey("client-test")).isEmpty());
    }

    void certificateNotTrustedIsRefused()
    {
        startFake({});
        configure(false);
        consumers(1, November, 1);
        // Tokens are put in the store by hand, since a real authorisation would already fail on
        // the untrusted certificate.
        secrets->write(AccessKey("client-test"), "a");
        secrets->write(RefreshKey("client-test"), "b");
        auto c = client();
        const SendResult r = send(*c, November, November);
        QCOMPARE(r.sent, 0);
        QVERIFY(!r.stopped.isEmpty());
        // This question can still be asked, because FakeService adds the certificate to its own
        // requests whatever CATEST says.
        QVERIFY(uploadsPerInvoice().isEmpty());
    }

    // DATA stands for the data folder, which does not exist yet when the rows are built: QTest
    // calls this function before init() has made the fixture.
    void ctlRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no verb") << QStringList{"efactura"};
        QTest::newRow("unknown verb") << QStringList{"efactura", "trimite", "DATA"};
        QTest::newRow("send without a period") << QStringList{"efactura", "send", "DATA"};
        QTest::newRow("period backwards")
            << QStringList{"efactura", "status", "DATA", "30.11.2026", "01.11.2026"};
        QTest::newRow("resend outside send") << QStringList{"efactura", "fetch", "DATA", "--resend-changed"};
        QTest::newRow("no such folder") << QStringList{"efactura", "status", "/nonexistent/vodra"};
    }
    void ctlRefusesBadArguments()
    {
        QFETCH(QStringList, args);
        // The pattern is anchored at both ends, so only an argument that is exactly DATA is
        // replaced.
        args.replaceInStrings(QRegularExpression("^DATA$"), f->ctx().dataFolder);
        QProcess ctl;
        ctl.start(VODRACTL, args);
        QVERIFY(ctl.waitForFinished(20000));
        // Code 2 is expected for every row, along with some text on standard error.
        QCOMPARE(ctl.exitCode(), 2);
        QVERIFY(!ctl.readAllStandardError().isEmpty());
        // Nothing was created in the data folder.
        QVERIFY(!QFileInfo::exists(f->ctx().dataPath("eFactura")));
    }

    // cut is the number of bytes removed and flip the offset of the byte to change, with -1 for
    // none. The first row is the control case: without it, a reader that refuses everything would
    // pass.
    void damagedZipIsRefused_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("flip");
        QTest::newRow("whole") << 0 << -1;
        QTest::newRow("cut short") << 40 << -1;
        QTest::newRow("a byte of the data changed") << 0 << 45;
        QTest::newRow("not a zip") << 100000 << -1;
    }
    void damagedZipIsRefused()
    {
        QFETCH(int, cut);
        QFETCH(int, flip);
        // A stored entry "a.xml" holding "<x/>", made by hand.
        QProcess py;
        py.start(
            "/usr/bin/python3",
            {"-c",
             "import io,zipfile,sys\nb=io.BytesIO()\nz=zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED)\n"
             "z.writestr('a.xml','<x>'+'w'*200+'</x>')\nz.close()\nsys.stdout.buffer.write(b.getvalue())"});
        QVERIFY(py.waitForFinished(10000));
        QByteArray zip = py.readAllStandardOutput();
        // Makes sure that both a cut of 40 and offset 45 fall inside the archive.
        QVERIFY(zip.size() > 60);
        // A cut larger than the archive selects plain text instead. Otherwise right() keeps the
        // tail, so the 40 bytes lost are the first ones: the local header is gone while the
        // directory at the end remains.
        if (cut >= zip.size())
            zip = "PK not really";
        else if (cut > 0)
            zip = zip.right(zip.size() - cut);
        // Changes a single bit. The local header takes 30 bytes and the name a.xml 5, so offset 45
        // lies in the compressed data and the headers stay intact.
        if (flip >= 0)
            zip[flip] = char(zip[flip] ^ 0x20);
        if (cut == 0 && flip < 0) {
            const QList<ZipEntry> e = ReadZip(zip);
            QCOMPARE(e.size(), 1);
            // Comparing the full content shows that the entry was really inflated, not just
            // listed.
            QCOMPARE(e.at(0).data, QByteArray("<x>") + QByteArray(200, 'w') + "</x>");
        } else {
            QVERIFY_THROWS_EXCEPTION(ZipError, ReadZip(zip));
        }
    }
};

QTEST_MAIN(TstEFactura)
#include "tst_efactura.moc"
