/*
 * Runs AddConsumption, and in one test CheckDistribution and WriteDistribution directly, against a
 * fixture with its own tables, counters and recorded user interface. A test seeds consumers,
 * builds a DistributionInput, queues the answers the dialogs will get, makes the call, and then
 * reads back the recorded UI calls and the tables. Refused and declined runs are judged by
 * comparing the files before and after, while accepted runs are judged by invoice rows, counters
 * and meter indexes. The order of preparation matters: consumers must exist before the input is
 * built, because the input holds rows listed from the fixture, and replies must be queued before
 * the call that asks for them.
 */
#include "BillingFixture.h"
#include "billing/Distribution.h"
#include "common/Helpers.h"

#include <QMap>
#include <QTest>
#include <functional>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;
using vodra::test::Consumer;

namespace {

using Setup = std::function<void(BillingFixture&, DistributionInput&, TariffSettings&)>;

// Gives an ordinary consumer 5 + 3 = 8 per mc, one with TIPPF "J" 6 + 3 = 9, and one with CANAL
// "NU" only 5. The totals in distributionOfThree and the common meter test follow from these
// prices, so changing one here changes the expected rows there.
TariffSettings fixTariff()
{
    TariffSettings t;
    t.model = TariffModel::Fix;
    t.PRETUA = 5;
    t.PRETUAJ = 6;
    t.PRETUC = 3;
    t.sewage = SewageMode::PerMc;
    return t;
}

// Consumers of every test: two on individual meters, three flat-rate ones, and the two
// whose price cannot be computed under some models.
void addConsumers(BillingFixture& f)
{
    f.add({.IDOM = 1,
           .NUMEP = "Avram Ana",
           .ROL = "1",
           .TIP = 1,
           .SERIEC = "M1",
           .IDX = 120,
           .COTA = 2,
           .NRPERS = 2});
    f.add({.IDOM = 2, .NUMEP = "Bratu Ion", .ROL = "2", .TIP = 1, .SERIEC = "M2", .IDX = 50, .COTA = 1});
    f.add({.IDOM = 3, .NUMEP = "Cazan Dan", .ROL = "3", .TIP = 0, .IDX = 10, .COTA = 3});
    // CANAL "NU" brings PRETUC to 0 on the invoice, so this one costs 2.5 x 5 = 12.5. The
    // fractional quota also shows what happens to a meter index that would end in .5.
    f.add({.IDOM = 4, .NUMEP = "Dima Eva", .ROL = "4", .TIP = 0, .IDX = 0, .COTA = 2.5, .CANAL = "NU"});
    // TIPPF "J" selects PRETUAJ instead of PRETUA: 1 x (6 + 3) = 9.
    f.add({.IDOM = 5, .NUMEP = "Enache Gil", .ROL = "5", .TIP = 0, .IDX = 7, .COTA = 1, .TIPPF = "J"});
    // Quota 0 is what the tiered model refuses with ZeroQuota. Tests that need a distribution to
    // succeed leave this consumer out of their ids.
    f.add({.IDOM = 6, .NUMEP = "Fulga Ilie", .LOC = "Deal", .ROL = "6", .TIP = 0, .COTA = 0});
    // With NRPERS 0 the per-person model has nothing to divide by and refuses with ZeroPersons.
    f.add({.IDOM = 7, .NUMEP = "Gavril Ion", .LOC = "Deal", .ROL = "7", .TIP = 1, .IDX = 5, .NRPERS = 0});
}

// Filters without reordering: the result follows the order of the listed rows, not that of ids.
// Invoice numbers are handed out in that order, so gridOrderGivesTheNumbers depends on it. An id
// that is not listed is silently skipped, and empty ids give an empty list.
QList<consumers::ConsumerRow> only(const QList<consumers::ConsumerRow>& all, const QList<qint64>& ids)
{
    QList<consumers::ConsumerRow> out;
    for (const consumers::ConsumerRow& c : all)
        if (ids.contains(c.IDOM))
            out.append(c);
    return out;
}

// Builds a complete input dated like the fixed clock, with numbers starting at 100. It reads the
// consumers from the fixture at the moment of the call, so they must have been added first. Setups
// assign the whole result to their input, so their own changes to single fields have to come after
// it.
DistributionInput baseInput(BillingFixture& f, int type, const QList<qint64>& ids)
{
    DistributionInput in;
    // These filter entries are not only for listing: LOC and SERIEC are written to the Distrib
    // record, which distributionOfThree checks.
    in.LOC = AnyEntry;
    in.NUMEP = AnyEntry;
    in.ROL = AnyEntry;
    in.SERIEC = AnyMeterEntry;
    in.type = type;
    in.series = "AB";
    in.firstNumber = 100;
    in.date = QDate(2024, 3, 20);
    in.consumers = only(f.listed(type), ids);
    return in;
}

// Plain QObjects take the place of the dialog's widgets. Their object names are what a recorded
// ShowProblem call is compared with, so they must match the "control" column of the test data.
struct Controls
{
    Controls()
    {
        grid.setObjectName("grid");
        series.setObjectName("series");
        number.setObjectName("number");
        newIndex.setObjectName("newIndex");
        months.setObjectName("months");
    }
    // Hands out the addresses of the members, so the Controls object has to outlive the call that
    // uses them. The initialiser is positional and must keep the field order of
    // DistributionControls.
    DistributionControls all() { return {&grid, &series, &number, &newIndex, &months}; }
    QObject grid, series, number, newIndex, months;
};

} // namespace

// Lets a std::function travel through a test data column and QFETCH. The macro specialises a
// template of the global namespace, so it cannot move into the anonymous namespace above.
Q_DECLARE_METATYPE(Setup)

class TestDistribution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each data row, not once per class. The day is the one baseInput puts
    // on the invoices, so "this year" and "this month" mean the same for the clock and for the
    // input.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void refusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("control"); // "" for a message
        QTest::addColumn<QString>("text");

        // Makes setups for a single metered consumer. The inner lambda captures by value because
        // it runs in the test function, after this data function has returned and its locals are
        // gone.
        const auto individual = [](qint64 id, double newIndex) {
            return [=](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                in = baseInput(f, ApometruIndividual, {id});
                in.newIndex = newIndex;
            };
        };
        QTest::newRow("nobody listed") << Setup([](BillingFixture& f, DistributionInput& in,
                                                   TariffSettings&) { in = baseInput(f, Pausal, {}); })
                                       << "grid"
                                       << "Nu aveti nici un platitor in lista!";
        // Spaces alone count as no series, so the check must look at the cleaned text and not at
        // its length.
        QTest::newRow("blank series") << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
            in = baseInput(f, Pausal, {3});
            in.series = "   ";
        }) << "series"
                                      << "Nu ati trecut seria facturii!";
        QTest::newRow("first number 0")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   in = baseInput(f, Pausal, {3});
                   in.firstNumber = 0;
               })
            << "number"
            << "Nu ati scris numarul primei facturi!";
        // Two faults at once fix the order of the checks: the series is reported before the
        // number.
        QTest::newRow("number 0 and no series: the series first")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   in = baseInput(f, Pausal, {3});
                   in.firstNumber = 0;
                   in.series = "";
               })
            << "series"
            << "Nu ati trecut seria facturii!";
        // Three invoices would take 999999999998, 999999999999 and 1000000000000, and the third
        // has thirteen digits. The first number fits on its own, so the check has to count the
        // consumers too.
        QTest::newRow("numbers past twelve digits")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   in = baseInput(f, Pausal, {3, 4, 5});
                   in.firstNumber = 999999999998.0;
               })
            << "number"
            << "Numerele facturilor ar depasi 12 cifre!";
        QTest::newRow("negative index") << Setup(individual(1, -1)) << "newIndex"
                                        << "indexul nou nu poate fi negativ!";
        // The two are on different meters, M1 and M2, and are still refused: for this type it is
        // the number of listed consumers that counts.
        QTest::newRow("two on an individual meter")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   in = baseInput(f, ApometruIndividual, {1, 2});
                   in.newIndex = 130;
               })
            << "grid"
            << "Nu pot fi mai multi pe un apometru individual!";
        // The months field has to be shown for its value to matter. When it is hidden one month is
        // billed whatever it holds, as commonMeterSharesByQuota shows.
        QTest::newRow("months not above 0")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings& t) {
                   in = baseInput(f, ApometruIndividual, {1});
                   in.newIndex = 130;
                   in.monthsShown = true;
                   in.months = 0;
                   t.model = TariffModel::Variabil;
               })
            << "months"
            << "Numar de luni incorect!";
        // Consumer 3 has a valid quota of 3, yet the distribution is refused as a whole and the
        // message names the one consumer that cannot be priced.
        QTest::newRow("flat quota 0 under tiers")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings& t) {
                   in = baseInput(f, Pausal, {3, 6});
                   t.model = TariffModel::Variabil;
                   t.PRAG1 = 5;
                   t.PRET1 = 2;
               })
            << ""
            << "\r" + TariffErrorText(TariffError::ZeroQuota, "Fulga Ilie");
        // The index goes from 5 to 15, so the consumption is a valid 10 mc and the missing persons
        // are the only thing left to refuse.
        QTest::newRow("no persons under the per-person model")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings& t) {
                   in = baseInput(f, ApometruIndividual, {7});
                   in.newIndex = 15;
                   in.monthsShown = true;
                   t.model = TariffModel::DupaOm;
                   t.OM1 = 3;
                   t.OM2 = 4;
                   t.OM3 = 6;
               })
            << ""
            << "\r" + TariffErrorText(TariffError::ZeroPersons, "Gavril Ion");
        // The message quotes the entered index, 12345678, and not the consumption of 12345678 -
        // 120 = 12345558. The width of the record's column is thus checked before anything is
        // written, not when the record is stored.
        QTest::newRow("index too wide for the distribution record")
            << Setup(individual(1, 12345678)) << ""
            << "\rValoarea 12345678 nu incape in coloana CONSUM a tabelei Distrib!";
    }
    // Expects false from AddConsumption, unchanged files and one particular last UI call. An empty
    // control means an error message box; otherwise the problem must be shown at the named
    // control.
    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, control);
        QFETCH(QString, text);
        BillingFixture f;
        addConsumers(f);
        DistributionInput in;
        TariffSettings t = fixTariff();
        setup(f, in, t);
        // Taken after the setup, which may itself write to the tables, so that only changes made
        // by AddConsumption can show up as a difference.
        const auto before = f.files();
        Controls c;

        QVERIFY(!AddConsumption(*f.db, f.ctx(), t, in, c.all()));

        QCOMPARE(f.files(), before);
        const UiCall last = f.ui.calls().constLast();
        if (control.isEmpty()) {
            QCOMPARE(last.kind, UiCall::Mesaj);
            QCOMPARE(last.messageKind, int(MsgError));
            QCOMPARE(last.title, QString("Adaugare consum"));
        } else {
            QCOMPARE(last.kind, UiCall::ShowProblem);
            QCOMPARE(last.control, control);
        }
        QCOMPARE(last.text, text);
        // Progress starts with the writing phase, so a refusal must come before it.
        QCOMPARE(f.ui.callsOf(UiCall::BeginProgress).size(), 0);
    }

    void declinedQuestionChangesNothing_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("answeredDa"); // questions answered Da before the one declined
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");

        // 110 is below the old index of 120. Unlike a negative index this is a question and not a
        // refusal, so the user may go on.
        QTest::newRow("index below the old one")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   in = baseInput(f, ApometruIndividual, {1});
                   in.newIndex = 110;
               })
            << 0 << "Adaugare consum" << int(MsgWarning)
            << "\rIndexul nou este mai mic decat indexul vechi = 120 mc!\r Continuam asa?";
        QTest::newRow("several consumers")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   in = baseInput(f, Pausal, {3, 4, 5});
               })
            << 0 << "Distribuire consum" << int(MsgConfirm)
            << "\rDistribuim consumul la cei 3 beneficiari din tabel?";
        // The new invoices take 100 to 102 and the existing one has 101, so the clash is with a
        // number inside the range, not with the first. The question about three consumers comes
        // earlier, hence one Da before the declined one.
        QTest::newRow("number used this year")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   f.addInvoice(2, "AB", 101, QDate(2024, 1, 5));
                   in = baseInput(f, Pausal, {3, 4, 5});
               })
            << 1 << "Adaugare Consum" << int(MsgWarning)
            << "\rFactura AB nr.101 mai exista la Bratu Ion din 05.01.2024!"
               "\rCONTINUAM ASA?!";
        // Number 40 would be dated 20 March although number 50 is from 10 March: a lower number
        // with a later date. The old invoice belongs to consumer 2, who is not listed, so the
        // question about a second invoice in the month does not arise.
        QTest::newRow("chronology") << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
            f.addInvoice(2, "AB", 50, QDate(2024, 3, 10));
            in = baseInput(f, Pausal, {3});
            in.firstNumber = 40;
        }) << 0 << "Adaugare Consum" << int(MsgWarning)
                                    << "\rExista Factura AB nr.50 din data de 10.03.2024 !"
                                       "\rNU se respecta ordinea cronologica a facturilor!\rCONTINUAM ASA?";
        // The other series, ZZ, keeps the questions about used numbers and chronology out of the
        // way, leaving only the month.
        QTest::newRow("second invoice in the month")
            << Setup([](BillingFixture& f, DistributionInput& in, TariffSettings&) {
                   f.addInvoice(3, "ZZ", 7, QDate(2024, 3, 1));
                   in = baseInput(f, Pausal, {3});
               })
            << 0 << "Adaugare Consum" << int(MsgWarning)
            << "\rPentru Cazan Dan ati mai eliberat o factura in luna 03.2024 !\rContinuam asa?";
    }
    // Answers Da the given number of times and then Nu. The files must stay as they were even when
    // earlier questions were accepted, which means nothing may be written between two questions.
    void declinedQuestionChangesNothing()
    {
        QFETCH(Setup, setup);
        QFETCH(int, answeredDa);
        QFETCH(QString, title);
        QFETCH(int, kind);
        QFETCH(QString, text);
        BillingFixture f;
        addConsumers(f);
        DistributionInput in;
        TariffSettings t = fixTariff();
        setup(f, in, t);
        // Set before the snapshot, so the counter belongs to the state that must survive the
        // declined run.
        WriteCounter(f.ctx(), "NRF", "100");
        const auto before = f.files();
        Controls c;
        for (int i = 0; i < answeredDa; ++i)
            f.ui.queueReply(ResDa);
        f.ui.queueReply(ResNu);

        QVERIFY(!AddConsumption(*f.db, f.ctx(), t, in, c.all()));

        QCOMPARE(f.files(), before);
        const QList<UiCall> asked = f.ui.messages();
        // An exact count, so a message shown after the declined question would fail the test as
        // well.
        QCOMPARE(asked.size(), answeredDa + 1);
        QCOMPARE(asked.constLast().title, title);
        QCOMPARE(asked.constLast().messageKind, kind);
        QCOMPARE(asked.constLast().buttons, int(BtnDa | BtnNu));
        // Enter on a warning is the answer that writes nothing.
        QCOMPARE(asked.constLast().defaultButton, kind == MsgWarning ? int(BtnNu) : 0);
        QCOMPARE(asked.constLast().text, text);
    }

    // Fixes the order of the questions: number of consumers, used number, chronology, second
    // invoice in the month. The last reply closes the final information message.
    void everyWarningAnsweredDaWrites()
    {
        BillingFixture f;
        addConsumers(f);
        // Number 101 lies inside the new range 100 to 102.
        f.addInvoice(4, "AB", 101, QDate(2024, 2, 1));
        // The opposite chronology fault to the one in the declined test: a lower number, 90, with
        // a later date, 25 March against 20 March.
        f.addInvoice(3, "AB", 90, QDate(2024, 3, 25));
        f.addInvoice(3, "XY", 1, QDate(2024, 3, 2));
        DistributionInput in = baseInput(f, Pausal, {3, 4, 5});
        Controls c;
        f.ui.queueReplies({ResDa, ResDa, ResDa, ResDa, ResOk});

        QVERIFY(AddConsumption(*f.db, f.ctx(), fixTariff(), in, c.all()));

        QCOMPARE(
            f.ui.messageTexts(),
            QStringList({"\rDistribuim consumul la cei 3 beneficiari din tabel?",
                         "\rFactura AB nr.101 mai exista la Dima Eva din 01.02.2024!\rCONTINUAM ASA?!",
                         "\rExista Factura AB nr.90 din data de 25.03.2024 !\rNU se respecta ordinea "
                         "cronologica a facturilor!\rCONTINUAM ASA?",
                         "\rPentru Cazan Dan ati mai eliberat o factura in luna 03.2024 !\rContinuam asa?",
                         "\rConsumul a fost adaugat!"}));
        // The three invoices added beforehand are not counted, because only those of a
        // distribution have IDDIS above 0.
        QCOMPARE(f.count("Facturi", "IDDIS > 0"), 3);
    }

    // Follows one complete distribution through the tables it touches: counters, remembered
    // series, the Distrib record, the invoices, the consumers' indexes and the log.
    void distributionOfThree()
    {
        BillingFixture f;
        addConsumers(f);
        // Both counters hold the next free value. The distribution takes 8 and leaves 9; its three
        // invoices take 40, 41 and 42 and leave 43.
        WriteCounter(f.ctx(), "IDDIS", "8");
        WriteCounter(f.ctx(), "IDFACT", "40");
        DistributionInput in = baseInput(f, Pausal, {3, 4, 5});
        // Outer spaces are dropped, inner runs become one space and the letters are raised, giving
        // "AB C". The remark below gets the same treatment of spaces but keeps its lower case.
        in.series = "  ab   c ";
        in.obs1 = "  citit  la  poarta ";
        in.obs2 = "x";
        in.current = 1;
        Controls c;
        f.ui.queueReplies({ResDa, ResOk});
        int refreshed = 0;

        const auto r = AddConsumption(*f.db, f.ctx(), fixTariff(), in, c.all(),
                                      [&](const DistributionResult&) { ++refreshed; });

        QVERIFY(r);
        // The callback runs once for the distribution, not once per invoice.
        QCOMPARE(refreshed, 1);
        QCOMPARE(r->IDDIS, 8);
        QCOMPARE(r->nextNumber, 103);
        QCOMPARE(ReadCounter(f.ctx(), "NRF"), QString("103"));
        QCOMPARE(ReadCounter(f.ctx(), "IDDIS"), QString("9"));
        QCOMPARE(ReadCounter(f.ctx(), "IDFACT"), QString("43"));
        QCOMPARE(ReadSetting(f.ctx(), "CONST", "SERIEFACTURA"), QString("AB C"));

        const store::Query d = f.db->query("SELECT * FROM " + f.q("Distrib"));
        QCOMPARE(d.recordCount(), 1);
        QCOMPARE(d.integer("IDDIS"), 8);
        QCOMPARE(d.text("LOC"), AnyEntry);
        QCOMPARE(d.text("SERIEC"), AnyMeterEntry);
        QCOMPARE(d.integer("TIP"), 0);
        // The record keeps the first number of the range, while the invoices carry 100 to 102.
        QCOMPARE(d.integer("NRF"), 100);
        QCOMPARE(d.text("SERIEF"), QString("AB C"));
        QCOMPARE(d.date("DATAF"), QDate(2024, 3, 20));

        // Grid order is locality, then name: Cazan, Dima, Enache.
        const store::Query inv = f.db->query(
            "SELECT IDOM, IDFACT, NRF, SERIEF, CONSUMA, PRETUA, PRETUC, TOTAL, IDX0, IDX1, OBS1, OBS2 FROM " +
            f.q("Facturi") + " WHERE IDDIS = 8 ORDER BY NRF");
        QCOMPARE(inv.recordCount(), 3);
        // Consumer 3 pays 3 x (5 + 3) = 24 and moves from 10 to 13. Consumer 4 pays 2.5 x 5 =
        // 12.5, and its index 0 + 2.5 is stored as 2. Consumer 5 pays 1 x (6 + 3) = 9 and moves
        // from 7 to 8.
        const QList<QVariantList> expected = {
            {3, 40, 100, "AB C", 3.0, 5.0, 3.0, 24.0, 10, 13},
            {4, 41, 101, "AB C", 2.5, 5.0, 0.0, 12.5, 0, 2},
            {5, 42, 102, "AB C", 1.0, 6.0, 3.0, 9.0, 7, 8},
        };
        // Compared as text, because the stored values and the literals may have different variant
        // types; 3.0 and 3 both read "3".
        for (int i = 0; i < 3; ++i) {
            const QVariantList& row = inv.rows().at(i);
            for (int k = 0; k < expected.at(i).size(); ++k)
                QCOMPARE(row.at(k).toString(), expected.at(i).at(k).toString());
            QCOMPARE(row.at(10).toString(), QString("citit la poarta"));
            QCOMPARE(row.at(11).toString(), QString("x"));
        }
        QCOMPARE(f.index(3), 13.0);
        QCOMPARE(f.index(4), 2.0);
        QCOMPARE(f.index(5), 8.0);
        QCOMPARE(f.index(1), 120.0); // not listed

        QCOMPARE(f.count("Log", "ACTIUNE = 'Adaugare Consum.'"), 1);
        // The scratch tables used while writing must be gone when the call returns.
        QCOMPARE(QDir(f.ctx().tempFolder).entryList(QDir::Files), QStringList());
        QVERIFY(!f.ui.progressShown());
        QCOMPARE(f.ui.callsOf(UiCall::BeginProgress).size(), 1);
        QCOMPARE(f.ui.messages().constLast().text, QString("\rConsumul a fost adaugat!"));
        QCOMPARE(f.ui.messages().constLast().messageKind, int(MsgInfo));
    }

    // The same three consumers are listed in three orders, and the numbers must follow the order
    // on screen. By quota the order is 1, 2.5, 3, so consumers 5, 4, 3; by index it is 0, 7, 10,
    // so consumers 4, 5, 3.
    void gridOrderGivesTheNumbers_data()
    {
        QTest::addColumn<int>("order"); // -1: the default order
        QTest::addColumn<QList<qint64>>("numbered");
        QTest::newRow("locality, name") << -1 << QList<qint64>{3, 4, 5};
        QTest::newRow("quota") << int(ConsumerColumn::COTA) << QList<qint64>{5, 4, 3};
        QTest::newRow("index") << int(ConsumerColumn::IDX) << QList<qint64>{4, 5, 3};
    }
    void gridOrderGivesTheNumbers()
    {
        QFETCH(int, order);
        QFETCH(QList<qint64>, numbered);
        BillingFixture f;
        addConsumers(f);
        // Built with no ids, since the consumers are replaced by a list in the order under test.
        DistributionInput in = baseInput(f, Pausal, {});
        in.consumers = only(
            f.listed(Pausal, order < 0 ? std::nullopt : std::optional<ConsumerColumn>(ConsumerColumn(order))),
            {3, 4, 5});
        Controls c;
        f.ui.queueReplies({ResDa, ResOk});
        QVERIFY(AddConsumption(*f.db, f.ctx(), fixTariff(), in, c.all()));
        const store::Query inv = f.db->query("SELECT IDOM FROM " + f.q("Facturi") + " ORDER BY NRF");
        QList<qint64> got;
        for (const QVariantList& r : inv.rows())
            got.append(r.at(0).toLongLong());
        QCOMPARE(got, numbered);
    }

    // Oameni gets the new indexes by one statement of two forms: a few consumers are looked
    // up one by one, many are matched in one pass.  Either way every listed consumer gets the
    // index of its own invoice, and nobody else changes.
    void everyListedConsumerGetsItsNewIndex_data()
    {
        QTest::addColumn<int>("listed");
        QTest::newRow("a few, looked up") << 5;
        QTest::newRow("many, in one pass") << 300;
    }
    void everyListedConsumerGetsItsNewIndex()
    {
        QFETCH(int, listed);
        BillingFixture f;
        QList<qint64> ids;
        // Two flat-rate consumers more than are listed, to show that an unlisted one of the same
        // type is left alone. Indexes lie 10 apart and quotas are at most 3, so an index given to
        // the wrong consumer cannot pass for the right one: number 4 goes from 40 to 42.
        for (int i = 1; i <= listed + 2; ++i) {
            f.add({.IDOM = i,
                   .NUMEP = QString("Pausal %1").arg(i, 3, 10, QChar('0')),
                   .TIP = 0,
                   .IDX = 10.0 * i,
                   .COTA = 1.0 + i % 3});
            if (i <= listed)
                ids.append(i);
        }
        f.add({.IDOM = listed + 3, .NUMEP = "Contor", .TIP = 1, .SERIEC = "M1", .IDX = 7});
        DistributionInput in = baseInput(f, Pausal, ids);
        QCOMPARE(in.consumers.size(), listed);
        // Checking and writing are called separately, without the questions in between, so no
        // replies are queued. The plan must not be refused before it is passed on.
        const DistributionPlan plan = CheckDistribution(*f.db, f.ctx(), fixTariff(), in);
        QVERIFY(!plan.refused());
        WriteDistribution(*f.db, f.ctx(), plan);

        QMap<qint64, double> newIndex;
        f.db->forEachRow("SELECT IDOM, IDX1 FROM " + f.q("Facturi"), {}, [&](const QVariantList& r) {
            newIndex.insert(r.at(0).toLongLong(), r.at(1).toDouble());
        });
        // The map is keyed by consumer, so this size means that many different consumers were
        // invoiced.
        QCOMPARE(newIndex.size(), listed);
        for (int i = 1; i <= listed; ++i) {
            QVERIFY(newIndex.value(i) > 10.0 * i); // flat rate: the quota added
            QCOMPARE(f.index(i), newIndex.value(i));
        }
        QVERIFY(!newIndex.contains(listed + 1));
        QCOMPARE(f.index(listed + 1), 10.0 * (listed + 1));
        QCOMPARE(f.index(listed + 2), 10.0 * (listed + 2));
        QCOMPARE(f.index(listed + 3), 7.0);
    }

    // The meter moves from 500 to 600, and its 100 mc and the 10 mc of losses are both split by
    // quotas 1, 1 and 2. A quota of 1 gets 25 + 2.5 mc and a quota of 2 gets 50 + 5 mc. Each
    // consumer's own index still becomes 600, the reading of the shared meter.
    void commonMeterSharesByQuota()
    {
        BillingFixture f;
        for (int i = 0; i < 3; ++i)
            f.add({.IDOM = 20 + i,
                   .NUMEP = QString("Comun %1").arg(i),
                   .TIP = 2,
                   .SERIEC = "BLOC",
                   .IDX = 500,
                   .COTA = i == 2 ? 2.0 : 1.0});
        TariffSettings t = fixTariff();
        t.model = TariffModel::Variabil; // the common meter bills the single price all the same
        t.PRAG1 = 1;
        t.PRET1 = 99;
        t.ABDA = true;
        t.ABVAL = 5;
        DistributionInput in = baseInput(f, ApometruComun, {20, 21, 22});
        in.newIndex = 600;
        in.losses = 10;
        in.months = 3;
        in.monthsShown = false; // hidden: one month
        Controls c;
        f.ui.queueReplies({ResDa, ResOk});
        QVERIFY(AddConsumption(*f.db, f.ctx(), t, in, c.all()));
        const store::Query inv =
            f.db->query("SELECT IDOM, CONSUMA, PIERDERE, PRETUA, ABONAMENT, TOTAL, NRLUNI FROM " +
                        f.q("Facturi") + " ORDER BY IDOM");
        // The fixed 5 is charged once per invoice and the losses are billed at the full 5 + 3 per
        // mc: 5 + 8 x 27.5 = 225 and 5 + 8 x 55 = 445.
        const QList<QList<double>> expected = {
            {20, 25, 2.5, 5, 5, 5 + 8 * 27.5},
            {21, 25, 2.5, 5, 5, 5 + 8 * 27.5},
            {22, 50, 5, 5, 5, 5 + 8 * 55},
        };
        QCOMPARE(inv.recordCount(), 3);
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 6; ++k)
                QCOMPARE(inv.rows().at(i).at(k).toDouble(), expected.at(i).at(k));
            QCOMPARE(inv.rows().at(i).at(6).toDouble(), 1.0);
            QCOMPARE(f.index(20 + i), 600.0);
        }
    }

    // Shows that rounding happens when a value is stored, not before the total is computed. Two
    // months double the tier limits, so 14 mc cost 10 x 2 + 4 x 3 = 32. From the rounded prices
    // the total would be 14 x (2.29 + 0.13) = 33.88 instead of 33.75.
    void amountsRoundedHalfUpToTwoDecimals()
    {
        BillingFixture f;
        f.add({.IDOM = 1, .NUMEP = "Tiers", .TIP = 1, .IDX = 0});
        TariffSettings t;
        t.model = TariffModel::Variabil;
        t.PRAG1 = 5;
        t.PRET1 = 2;
        t.PRAG2 = 10;
        t.PRET2 = 3;
        t.PRAG3 = 20;
        t.PRET3 = 4;
        t.PRET4 = 5;
        t.PRETUC = 0.125; // 14 x 0.125 = 1.75; price 0.125 is written 0.13
        DistributionInput in = baseInput(f, ApometruIndividual, {1});
        in.newIndex = 14;
        in.months = 2;
        in.monthsShown = true;
        Controls c;
        // One reply is enough: a single consumer raises no question about distributing, so only
        // the final message needs an answer.
        f.ui.queueReplies({ResOk});
        QVERIFY(AddConsumption(*f.db, f.ctx(), t, in, c.all()));
        const store::Query inv = f.db->query("SELECT PRETUA, PRETUC, TOTAL, NRLUNI FROM " + f.q("Facturi"));
        QCOMPARE(inv.decimal("PRETUA"), 2.29); // 32 / 14 = 2.2857...
        QCOMPARE(inv.decimal("PRETUC"), 0.13);
        QCOMPARE(inv.decimal("TOTAL"), 33.75); // 32 + 1.75
        QCOMPARE(inv.decimal("NRLUNI"), 2.0);
    }
};

// No GUI application is needed, since the controls are plain QObjects and the dialogs are recorded
// by the fixture.
QTEST_GUILESS_MAIN(TestDistribution)
#include "tst_distribution.moc"
