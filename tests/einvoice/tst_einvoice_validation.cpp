// Every file the bulk run writes passes the official checks: the UBL 2.1 schema, the
// European norm's rules and the Romanian national rules (../shared/validation).  Invoices
// are computed by the tariff calculation over every water tariff model, sewage mode, VAT
// setting and kind of person, with drawn quantities, months, prices and names that carry
// diacritics and XML's special characters; they are written through the bulk run, one
// folder, and the whole folder is validated in one run of validate-ubl-dir.sh.
// Skipped only when java or Saxon is missing (the CI installs both).

#include "../billing/BillingFixture.h"
#include "admin/AppSettings.h"
#include "common/Helpers.h"
#include "einvoice/EInvoiceRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

using namespace vodra;
using namespace vodra::billing;

namespace {

// Drawn at random for the consumers: quotes, ampersands, angle brackets and "]]>" all need
// escaping in XML text, and "]]>" may not stand there literally even though ">" alone may.
const QStringList Names = {"POPESCU ION",        "Ştefan & Fiii SRL",         "IONUŢ <APA> VALE",
                           "Măria \"Bătrâna\"",  "Întreprinderea 'Izvor' SA", "CARAMAN & CO <S.R.L.>",
                           "ŢĂRANU ÎNVĂŢĂTORUL", "Apă & Canal ]]> Test"};
const QStringList Counties = {"NEAMT", "ALBA", "MUNICIPIUL BUCURESTI", "SATU MARE", "VALCEA", "CLUJ"};

// One point of the grid of settings. The loops build 3 models x 4 sewage modes x 5 VAT values = 60
// of them, and each is billed to eight consumers, which gives 480 files.
struct Combo
{
    TariffModel model;
    SewageMode sewage;
    int vat; // 0: the utility charges no VAT
};

} // namespace

class TstEInvoiceValidation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFileValid()
    {
        const QString script = test::sharedPath("validation/validate-ubl-dir.sh");
        const QString saxon = qEnvironmentVariable("SAXON_JAR", "/usr/share/java/Saxon-HE.jar");
        if (QStandardPaths::findExecutable("java").isEmpty())
            QSKIP("java is missing (apt-get install default-jre-headless): the files cannot be validated");
        if (!QFileInfo::exists(saxon))
            QSKIP("Saxon-HE is missing (apt-get install libsaxonhe-java): the files cannot be validated");
        if (QStandardPaths::findExecutable("xmllint").isEmpty())
            QSKIP("xmllint is missing (apt-get install libxml2-utils): the files cannot be validated");
        // The validators are data kept beside the source tree, not in it; a checkout without
        // them cannot run this check.
        if (!QFileInfo::exists(script))
            QSKIP(qPrintable("the e-invoice validators are not present (" + script +
                             "): the files cannot be validated"));

        test::BillingFixture f;
        QTemporaryDir xml;
        // The fixed seed makes every run draw the same values, so a combination and consumer named
        // in a failure can be reproduced. Adding or removing a draw shifts all the values drawn
        // after it.
        QRandomGenerator rng(15);
        // Both ends are included: bounded(n) gives 0 to n - 1, hence the + 1. Prices are drawn as
        // whole hundredths and divided, so draw(300, 900) / 100.0 lies between 3.00 and 9.00.
        const auto draw = [&rng](int lo, int hi) { return lo + int(rng.bounded(hi - lo + 1)); };

        QList<Combo> combos;
        for (TariffModel m : {TariffModel::Fix, TariffModel::Variabil, TariffModel::DupaOm})
            for (SewageMode s :
                 {SewageMode::PerMc, SewageMode::Fixed, SewageMode::PerPerson, SewageMode::Percent})
                for (int vat : {0, 9, 11, 19, 21})
                    combos.append({m, s, vat});

        int expected = 0;
        // Both counters run on over all combinations, because the rows of every combination stay
        // in the same two tables.
        qint64 idom = 0, idfact = 0;
        for (int k = 0; k < combos.size(); ++k) {
            const Combo& c = combos.at(k);
            AppSettings s;
            s.DENUMSOC = k % 2 ? "Serviciul Public \"Apă & Canal\" <Dumbrava>" : "APA DUMBRAVA";
            s.CODFISC = k % 3 ? "RO31782543" : "31782543";
            s.ADRESA = "Str. Primăriei nr. 2";
            // Locality and county switch on the same condition, since a Bucharest address is
            // accepted only with a sector as its locality.
            s.LOCALIT = k % 5 ? "DUMBRAVA" : "SECTOR2";
            s.JUDET = k % 5 ? "NEAMT" : "MUNICIPIUL BUCURESTI";
            s.selectedAccount = "RO85TREZ4825069XXX000123";
            s.CALEXML = xml.path();
            s.CUTVA = c.vat != 0;
            // The combination without VAT still stores a rate, 9, next to a CUTVA that is off; its
            // file must come out as one without VAT all the same.
            s.TVA = QString::number(c.vat ? c.vat : 9);
            s.tariffModel = c.model;
            s.sewageMode = c.sewage;
            s.PROCVAL = draw(50, 100);
            s.PRETUA = s.PRETUAJ = draw(300, 900) / 100.0;
            s.PRETUC = draw(150, 500) / 100.0;
            s.ABDA = k % 2 == 0;
            s.ABVAL = draw(100, 800) / 100.0;
            // The thresholds exist as text here and as numbers on the next line. The two must
            // agree, because the text is stored below beside the numeric members.
            const QStringList tiers = {"10", "20", "30.5"};
            s.PRAG1 = 10, s.PRAG2 = 20, s.PRAG3 = 30.5;
            // The ranges meet at their ends (3 to 5, 5 to 7, 7 to 9, 9 to 12), so a later tier is
            // never cheaper than an earlier one.
            s.PRET1 = draw(300, 500) / 100.0, s.PRET2 = draw(500, 700) / 100.0;
            s.PRET3 = draw(700, 900) / 100.0, s.PRET4 = draw(900, 1200) / 100.0;
            s.OM1 = draw(2, 6), s.OM2 = draw(300, 600) / 100.0, s.OM3 = draw(600, 1000) / 100.0;
            for (const auto& [key, value] : {std::pair{"PRAG1", tiers[0]},
                                             {"PRAG2", tiers[1]},
                                             {"PRAG3", tiers[2]},
                                             {"OM1", QString::number(s.OM1)}})
                s.setStoredText(key, value);
            s.DENUMIRE_APA = "Apă potabilă";
            s.DENUMIRE_CANAL = "Canalizare & epurare";
            // Taken once every setting is in place: the amounts are computed from t while the bulk
            // run receives s, and both have to describe the same tariff.
            const TariffSettings t = s.tariff();

            // Eight consumers a combination: natural persons with and without a personal
            // code, companies with and without "RO", every distribution type.
            const int year = 1990 + k;
            // Series and number together name the invoice and its file. Combination 1 gives S1X100
            // to S1X107, so no two combinations share a file name in the common folder.
            const QString series = QStringLiteral("S%1X").arg(k);
            for (int i = 0; i < 8; ++i) {
                ++idom;
                const bool company = i % 2 == 1;
                // Consumer 2 is the person without a code and consumer 3 the company without "RO";
                // 0, 4 and 6 carry the personal code, 1, 5 and 7 the prefixed one.
                const QString cnp =
                    !company ? (i == 2 ? "" : "1850615240177") : (i == 3 ? "43725100" : "RO43725100");
                const QString county = Counties.at(draw(0, int(Counties.size()) - 1));
                const QString loc = county == "MUNICIPIUL BUCURESTI" ? QString("Sector %1").arg(draw(1, 6))
                                                                     : QString("Satu Nou");
                InvoiceInput in;
                in.type = i % 3;
                in.naturalPerson = !company;
                in.COTA = in.type == Pausal ? draw(100, 900) / 100.0 : draw(1, 3);
                in.NRPERS = draw(1, 6);
                in.CANAL = i != 5;
                in.months = in.type == ApometruIndividual ? draw(1, 3) : 1;
                in.oldIndex = draw(0, 500);
                // Consumer 4 keeps its old index, so a meter that did not move is billed too; the
                // others advance by 0.01 to 90.00.
                in.newIndex = in.oldIndex + (i == 4 ? 0 : draw(1, 9000) / 100.0);
                in.losses = draw(0, 300) / 100.0;
                in.subscription = Subscription(t, in.months);
                // Kept above the consumer's own COTA, so the consumer holds only a part of the sum
                // and the sum is never zero.
                in.weightSum = in.COTA + 2;
                const InvoiceAmounts a = ComputeInvoice(t, in);
                QVERIFY2(a.ok(), qPrintable(QString("combination %1, consumer %2").arg(k).arg(i)));
                // Consumer 6 gets a null street, which must still lead to a valid file.
                f.db->exec(
                    QString("INSERT INTO %1 (IDOM, NUMEP, TIPPF, CNP, ADRESA, LOC, JUD, TIP, NRPERS, COTA) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                        .arg(f.q("Oameni")),
                    {idom, Names.at(draw(0, int(Names.size()) - 1)), company ? "J" : "F", cnp,
                     i == 6 ? QString() : QString("Str. Ştefan cel Mare & Sfânt nr. %1").arg(i), loc, county,
                     in.type, in.NRPERS, in.COTA});
                // Day 28 exists in every month, so any drawn month makes a valid date inside the
                // combination's year.
                const QDate date(year, draw(1, 12), 28);
                // The index stored as IDX1 is the one the calculation returned, not the one passed
                // in, and only the total is rounded here.
                f.db->exec(
                    QString("INSERT INTO %1 (IDOM, IDFACT, CONSUMA, PIERDERE, PRETUA, PRETUC, ABONAMENT, "
                            "TOTAL, NRLUNI, SERIEF, NRF, DATAF, IDX0, IDX1) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                        .arg(f.q("Facturi")),
                    {idom, ++idfact, a.CONSUMA, a.PIERDERE, a.PRETUA, a.PRETUC, a.ABONAMENT,
                     RoundAmount(a.TOTAL), a.NRLUNI, series, 100 + i, date, in.oldIndex, a.newIndex});
                ++expected;
            }
            // The period answered by the callback is the combination's own year, 1990 + k. That
            // keeps the invoices of earlier combinations, still in the table, out of this run;
            // otherwise the count of eight would be exceeded from the second combination on.
            const auto result = einvoice::XMLBulk(
                *f.db, f.ctx(), s,
                [year] {
                    return std::optional<PeriodChoice>({QDate(year, 1, 1), QDate(year, 12, 31)});
                },
                einvoice::PrintedLines(s));
            QVERIFY(result);
            // The refusals are printed before the checks, because a failed check leaves the
            // function at once and their reasons would be lost.
            for (const einvoice::Refused& r : result->refused)
                qWarning("%s: %s", qPrintable(r.invoiceId), qPrintable(r.reason));
            QVERIFY(result->error.isEmpty());
            QCOMPARE(result->refused.size(), 0);
            QCOMPARE(result->written.size(), 8);
        }
        // Counts the files really on disk: two invoices with one name would overwrite each other
        // here even though each run reported eight written.
        QCOMPARE(QDir(xml.path()).entryList({"*.xml"}, QDir::Files).size(), expected);
        // A floor under the 480 files of the full grid, so that a shortened list of combinations
        // cannot pass unnoticed.
        QVERIFY(expected >= 300);

        QElapsedTimer timer;
        timer.start();
        QProcess p;
        p.start("/bin/sh", {script, xml.path()});
        // Ten minutes for the whole folder, since the default wait of QProcess is 30 seconds.
        QVERIFY(p.waitForFinished(600000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        qInfo("validate-ubl-dir.sh over %d files: %.1f s", expected, timer.elapsed() / 1000.0);
        if (p.exitCode() != 0) {
            // The invalid files with their failed rules, then the count.
            for (const QString& line : out.split('\n'))
                if (!line.startsWith("valid "))
                    qWarning("%s", qPrintable(line));
            qWarning("%s", qPrintable(err));
        }
        QCOMPARE(p.exitCode(), 0);
        // arg() fills both places of %1, so the text sought is "480 of 480 files valid". The exit
        // code alone would not show that the script had looked at every file.
        QVERIFY(out.contains(QString("%1 of %1 files valid").arg(expected)));
    }
};

QTEST_GUILESS_MAIN(TstEInvoiceValidation)
#include "tst_einvoice_validation.moc"
