// The e-invoice service's windows against the fake service: "Trimite la ANAF" with its
// progress window, the failures named at the end and the question before changed invoices
// go again; "Stare e-Factura" refreshing the states and showing a rejected invoice's
// messages; the "e-Factura" page keeping the secret out of the settings file and
// authorising through the browser and the loopback redirect.

#include "../../billing/BillingFixture.h"
#include "../FakeService.h"
#include "MemorySecretStore.h"
#include "admin/AppSettings.h"
#include "efactura/Actions.h"
#include "efactura/ui/EFacturaPage.h"
#include "efactura/ui/TStareEFactura.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace vodra;
using namespace vodra::efactura;

namespace {
const QDate November(2026, 11, 30);

// Same scaling as the service expects elsewhere: a consumption of 10 at 5.2 becomes 100000
// ten-thousandths, a price of 520 and a value of 5200 hundredths.
QList<einvoice::Line> waterOnly(const einvoice::Record& r)
{
    return {{"Apa potabila", "MTQ", qRound64(r.CONSUMA * 10000), qRound64(r.PRETUA * 100),
             qRound64(r.CONSUMA * r.PRETUA * 100), 0}};
}
} // namespace

// Drives the windows and SendToAnaf without a person: the fixture's ui records messages and
// answers questions from a queue, and the server stands in for the service. init() starts the
// server with the same options for every test, so AB2 is always the one rejected and a state
// becomes final at the second poll.
class TstEFacturaWindows : public QObject
{
    Q_OBJECT

private:
    test::FakeService fake;
    std::unique_ptr<test::BillingFixture> f;
    std::unique_ptr<test::MemorySecretStore> secrets;

    // The county is a parameter because an unknown one is how a test gets an invoice that cannot
    // be made into a valid file.
    void invoice(qint64 id, const QString& county)
    {
        f->db->exec(
            QString("INSERT INTO %1 (IDOM, NUMEP, LOC, JUD, TIPPF, ADRESA) VALUES (?, ?, 'DUMBRAVA', ?, 'F', "
                    "'Str. Morii 1')")
                .arg(f->q("Oameni")),
            {id, QStringLiteral("Consumator %1").arg(id), county});
        f->db->exec(
            QString("INSERT INTO %1 (IDOM, IDFACT, SERIEF, NRF, DATAF, CONSUMA, PRETUA, NRLUNI, TOTAL) "
                    "VALUES (?, ?, 'AB', ?, ?, 10, 5.2, 1, 52)")
                .arg(f->q("Facturi")),
            {id, id, id, November});
    }
    void authorise()
    {
        QNetworkAccessManager net;
        Client c(ServiceSettings::load(f->ctx()), *secrets);
        QCOMPARE(Authorize(c, fake.browser(net, this), 10000), QString());
    }
    // Fills in the process-wide AppSettings instance and returns it, so the values stay set for
    // the tests that follow. Each call writes the same ones again.
    AppSettings& settings()
    {
        AppSettings& s = AppSettings::instance();
        s.DENUMSOC = "APA DUMBRAVA";
        s.CODFISC = "RO14567898";
        s.ADRESA = "Str. Primariei 2";
        s.LOCALIT = "DUMBRAVA";
        s.JUDET = "NEAMT";
        s.selectedAccount = "RO85TREZ4825069XXX000123";
        s.CUTVA = false;
        return s;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(fake.makeCertificate()); }
    void init()
    {
        f = std::make_unique<test::BillingFixture>();
        secrets = std::make_unique<test::MemorySecretStore>();
        secrets->write(SecretKey("client-test"), "secret-test");
        // The server has to run before configure(), which writes its port into the settings.
        QVERIFY(fake.start({"--pending-polls", "1", "--reject", "AB2"}));
        fake.configure(f->ctx().dataFolder);
    }
    void cleanup()
    {
        fake.stop();
        f.reset();
    }

    void sendingNamesEveryFailureAndAsksBeforeSendingChangedOnes()
    {
        invoice(1, "NEAMT");
        invoice(2, "NEAMT");
        invoice(3, "Atlantida"); // no such county: no valid file
        // Read once and passed to both of the first two attempts, so these records do not follow
        // later changes in the database.
        const QList<einvoice::Record> all = billing::ReadInvoices(*f->db, f->ctx(), November, November);

        // Not authorised: said, and nothing sent.
        QVERIFY(
            !SendToAnaf(*f->db, f->ctx(), settings(), *secrets, all, "30.11.2026 - 30.11.2026", waterOnly));
        QCOMPARE(f->ui.messageTexts().constLast(),
                 QString("\rAutorizati programul la butonul Administrare - e-Factura!"));
        QVERIFY(fake.uploadsPerInvoice().isEmpty());

        // Between the two attempts only the tokens in secrets change; the same call now goes
        // through.
        authorise();
        std::optional<SendResult> r =
            SendToAnaf(*f->db, f->ctx(), settings(), *secrets, all, "30.11.2026 - 30.11.2026", waterOnly);
        QVERIFY(r);
        // AB3 has no valid file and stays behind. AB2 counts as sent, because the service rejects
        // it only later, when its state is asked for.
        QCOMPARE(r->sent, 2);
        const UiCall last = f->ui.messages().constLast();
        // Part of the run succeeded, yet the closing message is an error, so that the invoice left
        // behind is not overlooked.
        QCOMPARE(last.messageKind, int(MsgError));
        QVERIFY2(last.text.startsWith(
                     "\rAu fost trimise la ANAF 2 din 3 facturi.\rNu au fost trimise 1 facturi:\rAB3: "),
                 qPrintable(last.text));
        QVERIFY(!f->ui.callsOf(UiCall::BeginProgress).isEmpty());

        // A changed invoice: asked, and sent again on "Da".
        f->db->exec("UPDATE " + f->q("Facturi") + " SET CONSUMA = 12 WHERE IDFACT = 1");
        // The answer has to be waiting before the call, which asks its question while it runs.
        f->ui.queueReplies({ResDa});
        // The invoices are read again, as the earlier list still has the old consumption of AB1.
        // Taking just the first keeps AB3 and its failure out of this run.
        r = SendToAnaf(*f->db, f->ctx(), settings(), *secrets,
                       billing::ReadInvoices(*f->db, f->ctx(), November, November).mid(0, 1),
                       "30.11.2026 - 30.11.2026", waterOnly);
        QVERIFY(r);
        QVERIFY(f->ui.messageTexts().contains(
            "\r1 facturi au fost modificate dupa ce au fost trimise.\rLe trimitem din nou?"));
        QCOMPARE(r->sent, 1);
        // The first upload and the confirmed second one.
        QCOMPARE(fake.uploadsPerInvoice()["AB1"].toInt(), 2);
    }

    void statusWindowRefreshesAndShowsTheErrorReport()
    {
        invoice(1, "NEAMT");
        invoice(2, "NEAMT");
        authorise();
        QVERIFY(SendToAnaf(*f->db, f->ctx(), settings(), *secrets,
                           billing::ReadInvoices(*f->db, f->ctx(), November, November), "p", waterOnly));
        TStareEFactura w(*f->db, f->ctx(), *secrets);
        w.Open(November, November, false);
        QCOMPARE(w.rows().size(), 2);
        // Opening the window shows the stored states: both invoices were accepted but not yet
        // decided.
        QCOMPARE(w.rows().at(0).STARE, StateProcessing);
        w.BActualizeazaClick(); // still in processing at the first question
        // --pending-polls 1 gives one "processing" answer, so the second click is the one that
        // brings the final states and the ZIP.
        w.BActualizeazaClick();
        QCOMPARE(w.rows().at(0).STARE, StateOk);
        QCOMPARE(w.rows().at(1).STARE, StateNok);
        QVERIFY(QFileInfo::exists(f->ctx().dataPath("eFactura/2026/AB1.zip")));
        // Row 1 is AB2, the rejected invoice; selecting it is what fills the memo with its
        // messages.
        w.DBGrid1->selectRow(1);
        QVERIFY2(w.MemoMesaje->toPlainText().contains("BR-RO-010"), qPrintable(w.MemoMesaje->toPlainText()));
        // Only AB1 was accepted, so there is one signed file for two invoices.
        QVERIFY2(w.LStare->text().contains("1 facturi semnate descarcate"), qPrintable(w.LStare->text()));
        w.resize(900, 400);
        // Leaves a picture of the window in the temporary folder for looking at; the test does not
        // depend on it.
        w.grab().save(QDir::temp().filePath("vodra-stare-efactura.png"));
    }

    void pageKeepsTheSecretOutOfTheSettingsFileAndAuthorises()
    {
        // init() stored this secret already. It is removed so that finding it later proves the
        // page saved it.
        secrets->remove(SecretKey("client-test"));
        EFacturaPage page(f->ctx(), *secrets);
        QNetworkAccessManager net;
        // Replaces the opening of a real browser with the function that follows the redirect by
        // itself.
        page.openBrowser = fake.browser(net, this);
        page.EClientId->setText("client-test");
        page.EClientSecret->setText("secret-test");
        // The second entry is stored as MEDIU=prod. The authorisation below still reaches the
        // local server, through the addresses that init() wrote to the settings.
        page.CMediu->setCurrentIndex(1);
        page.BSalveazaEFClick();
        const QByteArray ini = test::fileBytes(settingsFilePath(f->ctx().dataFolder));
        QVERIFY(ini.contains("CLIENTID=client-test"));
        QVERIFY(ini.contains("MEDIU=prod"));
        QVERIFY(!ini.contains("secret-test"));
        QCOMPARE(secrets->read(SecretKey("client-test")), QString("secret-test"));
        // The field is emptied once the secret is stored, so it does not stay on the screen.
        QVERIFY(page.EClientSecret->text().isEmpty());

        // Uses what was just saved, so it has to come after the save: the client id from the
        // settings file and the secret from the store.
        page.BAutorizeazaClick();
        QCOMPARE(f->ui.messageTexts().constLast(), QString("\rProgramul a fost autorizat la e-Factura."));
        QCOMPARE(page.LAutorizare->text(), QString("Programul este autorizat."));
        QVERIFY(!test::fileBytes(settingsFilePath(f->ctx().dataFolder))
                     .contains(secrets->read(RefreshKey("client-test")).toUtf8()));

        // A redirect off this computer is refused before anything is saved.
        page.ERedirect->setText("http://example.org:8765/cb");
        page.BSalveazaEFClick();
        // The file itself is checked rather than the message, since the refusal must come before
        // the write.
        QVERIFY(!test::fileBytes(settingsFilePath(f->ctx().dataFolder)).contains("example.org"));
    }
};

QTEST_MAIN(TstEFacturaWindows)
#include "tst_efactura_windows.moc"
