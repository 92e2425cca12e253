// The two callers of the e-invoice writer, driven through the recording dialog service: the
// bulk run (its checks, period, change log, progress, files, refusals listed at the end, the
// folder opened) and "Ro eFactura" of the records window (checks, save dialog, replace
// question, final message).  The lines are given by a small builder here, so these tests
// see the flows; the line rules have tests of their own.

#include "../billing/BillingFixture.h"
#include "admin/AppSettings.h"
#include "einvoice/EInvoiceRun.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace vodra;
using namespace vodra::einvoice;

namespace {

// One water line of CONSUMA at PRETUA, no VAT.
QList<Line> waterOnly(const Record& r)
{
    // Numbers are scaled to integers: the quantity in ten-thousandths, the price and the value in
    // bani. The 10 m3 at 5.2 used by these tests give 100000, 520 and 5200. The value is rounded
    // from the product of the original numbers, not from the rounded price.
    const qint64 q = qRound64(r.CONSUMA * 10000);
    const qint64 price = qRound64(r.PRETUA * 100);
    return {{"Apa potabila", "MTQ", q, price, qRound64(r.CONSUMA * r.PRETUA * 100), 0}};
}

// NRF is also stored as IDFACT by invoice() below, so within one test each invoice needs its own
// number, even under another series.
struct Invoice
{
    qint64 IDOM;
    QString SERIEF;
    qint64 NRF;
    QDate DATAF;
};

} // namespace

class TstEInvoiceRun : public QObject
{
    Q_OBJECT

private:
    // Holds the database, the data folder and the recorded dialogs. It is made anew for each test,
    // so rows and recorded calls do not pass from one to the next.
    std::unique_ptr<test::BillingFixture> f;
    AppSettings settings;
    // Unlike the fixture, this folder lives as long as the test object, so init() has to empty it.
    QTemporaryDir xmlDir;

    // An empty jud or cnp is a valid argument: the tests use it to get consumers that are refused.
    // Type "F" is a natural person and "J" a legal one, for whom a missing code has different
    // results.
    void consumer(qint64 idom, const QString& name, const QString& loc, const QString& jud,
                  const QString& cnp, const QString& tippf = "F")
    {
        f->db->exec(
            QString("INSERT INTO %1 (IDOM, NUMEP, LOC, JUD, CNP, TIPPF, ADRESA) VALUES (?, ?, ?, ?, ?, ?, ?)")
                .arg(f->q("Oameni")),
            {idom, name, loc, jud, cnp, tippf, "Str. Morii 1"});
    }
    // Each invoice is 10 m3 at 5.2, total 52. The tests vary just the consumer, the number and the
    // date, which decide the selection and the file name.
    void invoice(const Invoice& i)
    {
        f->db->exec(
            QString("INSERT INTO %1 (IDOM, IDFACT, SERIEF, NRF, DATAF, CONSUMA, PRETUA, NRLUNI, TOTAL) "
                    "VALUES (?, ?, ?, ?, ?, 10, 5.2, 1, 52)")
                .arg(f->q("Facturi")),
            {i.IDOM, i.NRF, i.SERIEF, i.NRF, i.DATAF});
    }
    // Sorted by name, so the tests can compare the whole list whatever order the files were
    // written in.
    QStringList xmlFiles() const { return QDir(xmlDir.path()).entryList({"*.xml"}, QDir::Files, QDir::Name); }
    // Answers the period question at once with the given period; std::nullopt plays the user who
    // cancels. The lines come from waterOnly.
    std::optional<BulkResult> run(const std::optional<PeriodChoice>& period)
    {
        return XMLBulk(
            *f->db, f->ctx(), settings, [period] { return period; }, waterOnly);
    }

private Q_SLOTS:
    // Leaves a complete and valid setup, from which a test spoils one setting at a time.
    void init()
    {
        f = std::make_unique<test::BillingFixture>();
        settings = AppSettings();
        settings.DENUMSOC = "APA DUMBRAVA";
        settings.CODFISC = "14567898";
        settings.ADRESA = "Str. Primariei 2";
        settings.LOCALIT = "DUMBRAVA";
        settings.JUDET = "NEAMT";
        settings.selectedAccount = "RO85TREZ4825069XXX000123";
        settings.CALEXML = xmlDir.path();
        for (const QString& name : xmlFiles())
            QFile::remove(xmlDir.filePath(name));
    }
    // Destroys the fixture right after the test, before init() makes the next one.
    void cleanup() { f.reset(); }

    // The field column is a key that bulkChecks() turns into one spoiled setting. A folder not set
    // and a folder that does not exist must give the same message.
    void bulkChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no folder set") << "CALEXML"
                                       << "Generare XML-uri RoFactura"
                                       << "\rDe la  butonul Administrare, alegeti Calea XML-urilor!";
        QTest::newRow("folder gone") << "CALEXML-gone"
                                     << "Generare XML-uri RoFactura"
                                     << "\rDe la  butonul Administrare, alegeti Calea XML-urilor!";
        QTest::newRow("no locality") << "LOCALIT"
                                     << "XML ANAF"
                                     << "\rCompletati la butonul Administrare denumirea Localitatii!";
        QTest::newRow("no account") << "account"
                                    << "XML ANAF"
                                    << "\rAdaugati un cont bancar la butonul Administrare - Date facturare!";
        QTest::newRow("utility without county")
            << "JUDET"
            << "XML ANAF"
            << "\rDatele unitatii (butonul Administrare): judetul \"\" nu este unul din cele 42 de judete!";
    }
    void bulkChecks()
    {
        QFETCH(QString, field);
        // A lone dash counts as no folder set.
        if (field == "CALEXML")
            settings.CALEXML = "-";
        else if (field == "CALEXML-gone")
            settings.CALEXML = xmlDir.filePath("gone");
        else if (field == "LOCALIT")
            settings.LOCALIT = " ";
        else if (field == "JUDET")
            settings.JUDET.clear();
        else
            settings.selectedAccount.clear();
        // A valid consumer and invoice within the period, so the spoiled setting is the one thing
        // that can stop the run.
        consumer(1, "ANA", "DUMBRAVA", "NEAMT", "1850615240177");
        invoice({1, "AB", 1, QDate(2025, 3, 31)});
        bool asked = false;
        // Calls XMLBulk directly instead of run(), because the callback has to record whether the
        // period was asked for.
        const auto result = XMLBulk(
            *f->db, f->ctx(), settings,
            [&asked] {
                asked = true;
                return std::optional<PeriodChoice>(PeriodChoice{QDate(2025, 3, 1), QDate(2025, 3, 31)});
            },
            waterOnly);
        QVERIFY(!result);
        // The settings are checked before the user is asked for a period, so he does not choose
        // one for a run that cannot start.
        QVERIFY(!asked);
        QCOMPARE(f->ui.messages().size(), 1);
        QFETCH(QString, title);
        QCOMPARE(f->ui.messages().at(0).title, title);
        QFETCH(QString, text);
        QCOMPARE(f->ui.messages().at(0).text, text);
        QCOMPARE(f->ui.messages().at(0).messageKind, int(MsgError));
        // A run stopped by a check leaves no trace: neither a file nor an entry in the change log.
        QVERIFY(xmlFiles().isEmpty());
        QCOMPARE(f->count("Log"), 0);
    }

    void cancelledPeriod()
    {
        QVERIFY(!run(std::nullopt));
        // calls() covers every kind of dialog, so cancelling shows no message, opens no folder and
        // starts no progress bar.
        QVERIFY(f->ui.calls().isEmpty());
        QCOMPARE(f->count("Log"), 0);
    }

    // The period and locality choose the invoices; files are named series + number; the
    // ones no valid file can be written for are listed at the end and leave no file.
    void bulkRun()
    {
        // Each consumer tests one rule: a name that needs escaping, a person without a code, a
        // company without a code, a missing county and another locality.
        consumer(1, "ANA & IOAN", "DUMBRAVA", "NEAMT", "1850615240177");
        consumer(2, "FARA COD", "DUMBRAVA", "NEAMT", "");
        consumer(3, "FIRMA FARA COD", "DUMBRAVA", "NEAMT", "", "J");
        consumer(4, "IMPORTAT", "DUMBRAVA", "", "1850615240177");
        consumer(5, "ALT SAT", "POIANA", "NEAMT", "1850615240177");
        // This date and the next are the first and last day of the period, and both invoices
        // count: the period includes its ends.
        invoice({1, "AB", 105, QDate(2025, 3, 1)});
        invoice({2, "AB", 106, QDate(2025, 3, 31)});
        invoice({3, "AB", 107, QDate(2025, 3, 15)});
        invoice({4, "AB", 108, QDate(2025, 3, 15)});
        invoice({5, "AB", 109, QDate(2025, 3, 15)});
        invoice({1, "AB", 110, QDate(2025, 4, 1)}); // after the period
        invoice({9, "AB", 111, QDate(2025, 3, 2)}); // its consumer is gone
        // Files of an earlier run under two names of this one. AB105 is written again, while AB107
        // is refused this time and its old file must go, or it could be taken for a current one.
        test::writeBytes(xmlDir.filePath("AB105.xml"), "earlier run");
        test::writeBytes(xmlDir.filePath("AB107.xml"), "earlier run");

        const auto result = run(PeriodChoice{QDate(2025, 3, 1), QDate(2025, 3, 31), QString("DUMBRAVA")});
        QVERIFY(result);
        // Invoices 105 to 108. AB109 belongs to another locality, AB110 is dated after the period,
        // and AB111 has no consumer whose locality could match.
        QCOMPARE(result->invoices, 4);
        QCOMPARE(xmlFiles(), QStringList({"AB105.xml", "AB106.xml"}));
        QVERIFY(test::fileBytes(xmlDir.filePath("AB105.xml")).contains("ANA &amp; IOAN"));
        // A natural person without a code is not refused: thirteen zeros take the place of the
        // CNP.
        QVERIFY(test::fileBytes(xmlDir.filePath("AB106.xml"))
                    .contains("<cbc:CompanyID>0000000000000</cbc:CompanyID>"));
        QCOMPARE(result->refused.size(), 2);
        QCOMPARE(result->refused.at(0).invoiceId, QString("AB107"));
        QCOMPARE(result->refused.at(1).invoiceId, QString("AB108"));

        // One log entry for the whole run, not one per invoice, with the period in the form
        // dd.MM.yyyy.
        QCOMPARE(
            f->count("Log", "ACTIUNE = ?", {"Generare XML-uri ROFacturi perioada 01.03.2025 - 31.03.2025"}),
            1);
        const QList<UiCall> m = f->ui.messages();
        QCOMPARE(m.size(), 1);
        QCOMPARE(m.at(0).title, QString("Generare XML-uri RO Factura"));
        // The run still returns a result and writes the good files, but a single refusal turns the
        // final message into an error.
        QCOMPARE(m.at(0).messageKind, int(MsgError));
        QVERIFY2(m.at(0).text.contains("Au fost generate 2 din 4 facturi"), qPrintable(m.at(0).text));
        QVERIFY(m.at(0).text.contains(
            "FIRMA FARA COD (cod 3, factura AB107): persoana juridica fara cod fiscal"));
        QVERIFY(m.at(0).text.contains("IMPORTAT (cod 4, factura AB108): judetul"));
        // The folder is opened even when some invoices were refused.
        QCOMPARE(f->ui.callsOf(UiCall::OpenResult).size(), 1);
        QCOMPARE(f->ui.callsOf(UiCall::OpenResult).at(0).path, xmlDir.path());
        QVERIFY(!f->ui.progressShown());

        // Every invoice of any locality; the one whose consumer is gone is refused.
        f->ui.clear();
        // Without a locality AB109 and AB111 join the four, which makes 6. AB107, AB108 and AB111
        // are refused and three files remain. AB111 comes first among the refusals although its
        // number is the highest.
        const auto any = run(PeriodChoice{QDate(2025, 3, 1), QDate(2025, 3, 31)});
        QCOMPARE(any->invoices, 6);
        QCOMPARE(xmlFiles(), QStringList({"AB105.xml", "AB106.xml", "AB109.xml"}));
        QCOMPARE(any->refused.size(), 3);
        QCOMPARE(any->refused.at(0).invoiceId, QString("AB111"));
    }

    // The final message lists the first ten refusals and counts the others.
    void summaryOfMany()
    {
        // The result is filled in by hand, as the summary needs nothing but these counts and
        // lists: 2 written + 12 refused = 14.
        BulkResult r;
        r.invoices = 14;
        r.written = {"a", "b"};
        // The semicolon closes each reason, so that a search for "motivul 1;" does not also match
        // "motivul 10;" or "motivul 11;".
        for (int i = 1; i <= 12; ++i)
            r.refused.append({QString("AB%1").arg(i), QString("motivul %1;").arg(i)});
        const QString text = BulkSummary(r);
        QVERIFY(text.contains("\rAu fost generate 2 din 14 facturi in format XML."));
        QVERIFY(text.contains("\rNu au fost generate 12 facturi:\rmotivul 1;"));
        QVERIFY(text.contains("\rmotivul 10;\r... si inca 2."));
        QVERIFY(!text.contains("motivul 11;"));
    }

    // A period of one day; an empty period still ends with the information and the folder.
    void periodEdges()
    {
        consumer(1, "ANA", "DUMBRAVA", "NEAMT", "1850615240177");
        invoice({1, "AB", 1, QDate(2025, 3, 30)});
        invoice({1, "AB", 2, QDate(2025, 3, 31)});
        // First and last day are the same. AB2 of 31 March is taken and AB1, one day earlier, is
        // not.
        auto result = run(PeriodChoice{QDate(2025, 3, 31), QDate(2025, 3, 31)});
        QCOMPARE(xmlFiles(), QStringList{"AB2.xml"});
        QCOMPARE(f->ui.messageTexts(),
                 QStringList{"\rFacturile in format XML au fost generate!\rUrmeaza transmiterea la ANAF."});
        // With no refusal the message is an information, against the error of bulkRun().
        QCOMPARE(f->ui.messages().at(0).messageKind, int(MsgInfo));

        // Drops the calls recorded so far, so the counts below belong to the second run.
        f->ui.clear();
        result = run(PeriodChoice{QDate(2025, 5, 1), QDate(2025, 5, 31)});
        QCOMPARE(result->invoices, 0);
        // AB2.xml is left from the first run: a run with no invoices does not clear the folder.
        QCOMPARE(xmlFiles(), QStringList{"AB2.xml"});
        QCOMPARE(f->ui.messageTexts(),
                 QStringList{"\rFacturile in format XML au fost generate!\rUrmeaza transmiterea la ANAF."});
        QCOMPARE(f->ui.callsOf(UiCall::OpenResult).size(), 1);
    }

    // 120 invoices: the bar's maximum is 2 and it advances twice.
    void progress()
    {
        consumer(1, "ANA", "DUMBRAVA", "NEAMT", "1850615240177");
        // The series P and the numbers 1 to 120 give 120 distinct file names.
        for (int n = 1; n <= 120; ++n)
            invoice({1, "P", n, QDate(2025, 3, 31)});
        run(PeriodChoice{QDate(2025, 3, 1), QDate(2025, 3, 31)});
        QCOMPARE(xmlFiles().size(), 120);
        QCOMPARE(f->ui.progressText(), QString("Creez XML-uri..."));
        // The maximum equals the number of steps counted below, so the bar ends full. It moves
        // once for a group of invoices, not for each one.
        QCOMPARE(f->ui.progressMaximum(), 2);
        QCOMPARE(f->ui.callsOf(UiCall::StepProgress).size(), 2);
        QCOMPARE(f->ui.callsOf(UiCall::BeginProgress).size(), 1);
        // One end for the one begin, so the bar does not stay on the screen after the run.
        QCOMPARE(f->ui.callsOf(UiCall::EndProgress).size(), 1);
    }

    // "Ro eFactura": the checks in their order, then the save dialog and the replace question.
    void single_data()
    {
        // The setup column is a key for what single() spoils, and the empty one leaves everything
        // valid. The first three rows stop at a check before any file is chosen.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("pick");      // the save dialog's answer ("" cancels)
        QTest::addColumn<int>("replace");       // the answer to the replace question, 0 when none
        QTest::addColumn<QStringList>("texts"); // the messages shown
        QTest::addColumn<bool>("written");
        const QString locality = "\rCompletati la butonul Administrare denumirea Localitatii!";
        const QString account = "\rAdaugati un cont bancar la butonul Administrare - Date facturare!";
        const QString code =
            "\rConsumatorul NU are Cod fiscal/CNP!\rApasati Modifica consumator si completati-l!";
        const QString done = "\rTerminat cu succes!";
        const QString replace = "\rInlocuim fisierul existent?";
        QTest::newRow("no locality") << "LOCALIT"
                                     << "" << 0 << QStringList{locality} << false;
        QTest::newRow("no account") << "account"
                                    << "" << 0 << QStringList{account} << false;
        QTest::newRow("no code") << "CNP"
                                 << "" << 0 << QStringList{code} << false;
        QTest::newRow("cancelled") << ""
                                   << "" << 0 << QStringList{} << false;
        QTest::newRow("new file") << ""
                                  << "new" << 0 << QStringList{done} << true;
        // The name is typed without an extension, and the file must still get .xml.
        QTest::newRow("no extension typed") << ""
                                            << "bare" << 0 << QStringList{done} << true;
        // The replace question is recorded among the messages, so it comes before the final text.
        // With Nu it is the last one.
        QTest::newRow("replace Da") << ""
                                    << "existing" << int(ResDa) << QStringList{replace, done} << true;
        QTest::newRow("replace Nu") << ""
                                    << "existing" << int(ResNu) << QStringList{replace} << false;
        // The code is present, so the first checks pass; the county is found wrong when the
        // invoice itself is checked. The message then names the consumer and the invoice, and no
        // file is left.
        QTest::newRow("county unknown") << "JUD"
                                        << "new" << 0
                                        << QStringList{"\rFactura nu poate fi generata in format "
                                                       "XML:\rConsumatorul ANA (cod 1, factura AB123): "
                                                       "judetul \"\" nu este unul din cele 42 de judete!"}
                                        << false;
    }
    void single()
    {
        QFETCH(QString, setup);
        QFETCH(QString, pick);
        QFETCH(int, replace);
        consumer(1, "ANA", "DUMBRAVA", setup == "JUD" ? "" : "NEAMT", setup == "CNP" ? "" : "1850615240177");
        // Inserted here rather than through invoice(), because the meter indexes are needed. The
        // id 42 differs from the number 123, so using one in place of the other would show in the
        // file name.
        f->db->exec(
            QString("INSERT INTO %1 (IDOM, IDFACT, SERIEF, NRF, DATAF, CONSUMA, PRETUA, NRLUNI, IDX0, IDX1) "
                    "VALUES (1, 42, 'AB', 123, '2025-03-31', 10, 5.2, 1, 120, 130)")
                .arg(f->q("Facturi")));
        if (setup == "LOCALIT")
            settings.LOCALIT.clear();
        else if (setup == "account")
            settings.selectedAccount.clear();
        const std::optional<Record> record = billing::ReadInvoice(*f->db, f->ctx(), 42);
        QVERIFY(record);
        QCOMPARE(record->NUMEP, QString("ANA"));
        QCOMPARE(record->IDX1, 130);
        const QString target = pick == "bare" ? xmlDir.filePath("factura") : xmlDir.filePath("AB123.xml");
        if (pick == "existing")
            test::writeBytes(target, "older");
        // The answers are queued before the call, since the dialogs take them from the queue while
        // RoEFactura runs. An empty path means the dialog was cancelled.
        f->ui.queuePick(pick.isEmpty() ? QString() : target);
        // A reply is queued just for the rows that expect the replace question.
        if (replace)
            f->ui.queueReply(replace);
        QFETCH(bool, written);
        QCOMPARE(RoEFactura(settings, *record, waterOnly), written);
        QFETCH(QStringList, texts);
        QCOMPARE(f->ui.messageTexts(), texts);
        const QList<UiCall> saves = f->ui.callsOf(UiCall::SaveFileName);
        // The path where the file must end up, which differs from the one picked when the
        // extension was left out.
        const QString file = pick == "bare" ? target + ".xml" : target;
        if (written) {
            QCOMPARE(saves.size(), 1);
            QCOMPARE(saves.at(0).title, QString("Unde punem XML-ul?"));
            // The name proposed is series and number, the same rule as in the bulk run.
            QCOMPARE(saves.at(0).fileName, QString("AB123.xml"));
            QCOMPARE(saves.at(0).filter, QString("Fisiere XML|*.xml"));
            QVERIFY(test::fileBytes(file).contains("<cbc:ID>AB123</cbc:ID>"));
            QVERIFY(test::fileBytes(file).contains("Index vechi 120, index nou:130"));
        } else if (pick == "existing") {
            // After Nu the existing file keeps its content byte for byte.
            QCOMPARE(test::fileBytes(file), QByteArray("older"));
        } else {
            QVERIFY(xmlFiles().isEmpty());
        }
    }

    // vodractl einvoice: one line per invoice, the settings of the data folder, and an exit
    // status that tells a script whether every invoice was written.
    void vodractl_data()
    {
        // The exit status is 0 when all invoices were written, 1 when some were refused and 2 when
        // the arguments are not usable, in which case no file is written.
        QTest::addColumn<QStringList>("args"); // after DATAFOLDER; OUTDIR is added
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("output"); // a text the standard output holds
        // AB3 belongs to a company without a fiscal code. It is refused, but the other two are
        // still written.
        QTest::newRow("one refused") << QStringList{"01.03.2025", "31.03.2025"} << 1
                                     << QStringList{"AB1.xml", "AB2.xml"}
                                     << "NOT WRITTEN AB3: Consumatorul FIRMA";
        // The dates are given as yyyy-MM-dd here and as dd.MM.yyyy in the row above, and both
        // forms are accepted. The locality leaves just AB2.
        QTest::newRow("locality, all written")
            << QStringList{"2025-03-01", "2025-03-31", "POIANA"} << 0 << QStringList{"AB2.xml"} << "/AB2.xml";
        QTest::newRow("reversed period")
            << QStringList{"31.03.2025", "01.03.2025"} << 2 << QStringList{} << "";
        QTest::newRow("not a date") << QStringList{"martie", "31.03.2025"} << 2 << QStringList{} << "";
    }
    void vodractl()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        // The command runs as a separate process and cannot see the settings member, so its
        // settings are written into the data folder it is given.
        const QString ini = settingsFilePath(f->ctx().dataFolder);
        for (const auto& [key, value] : {std::pair{"DENUMSOC", "APA DUMBRAVA"},
                                         {"CODFISC", "RO31782543"},
                                         {"ADRESA", "Str. Primariei 2"},
                                         {"LOCALIT", "DUMBRAVA"},
                                         {"JUDET", "NEAMT"},
                                         {"CUTVA", "DA"},
                                         {"TVA", "19"},
                                         {"MODTARIFAPA", "FIX"}})
            writeIniValue(ini, "CONST", key, value);
        // The bank account comes from this table, not from the settings file; without one the
        // invoices would lack the account the checks ask for.
        f->db->exec(
            QString("INSERT INTO %1 (IDCONT, CONT, BANCA) VALUES (1, 'RO85TREZ4825069XXX000123', 'T')")
                .arg(f->q("Conturi")));
        consumer(1, "ANA", "DUMBRAVA", "NEAMT", "1850615240177");
        // A natural person without a code, which does not prevent the invoice from being written.
        consumer(2, "ION", "POIANA", "NEAMT", "");
        consumer(3, "FIRMA", "DUMBRAVA", "NEAMT", "", "J");
        invoice({1, "AB", 1, QDate(2025, 3, 1)});
        invoice({2, "AB", 2, QDate(2025, 3, 2)});
        invoice({3, "AB", 3, QDate(2025, 3, 3)});
        QProcess p;
        // The output folder goes last, after the optional locality, so it has to be added behind
        // the arguments of the row.
        p.start(VODRACTL, QStringList{"einvoice", f->ctx().dataFolder} + args + QStringList{xmlDir.path()});
        // Also fails when the program could not be started or is still running after 60 seconds.
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), status);
        QFETCH(QStringList, files);
        QCOMPARE(xmlFiles(), files);
        QFETCH(QString, output);
        QVERIFY2(out.contains(output), qPrintable(out));
        // The code is the one written to the settings file above, not the 14567898 set by init(),
        // which shows that the command read the data folder. Just the locality row ends with
        // status 0, and AB2.xml is its file.
        if (status == 0)
            QVERIFY(test::fileBytes(xmlDir.filePath("AB2.xml"))
                        .contains("<cbc:CompanyID>RO31782543</cbc:CompanyID>"));
    }
};

// No window system is needed, as the dialogs are recorded and answered from the queue.
QTEST_GUILESS_MAIN(TstEInvoiceRun)
#include "tst_einvoice_run.moc"
