// Adding, changing and deleting consumers in the tables, the meter look-ups over Oameni and
// the remembered mode of a new consumer.

#include "RecordsFixture.h"
#include "TestSupport.h"
#include "common/Settings.h"
#include "consumers/ConsumerRecord.h"

#include <QTest>

using namespace vodra;
using namespace vodra::consumers;
using vodra::test::ConsumerSpec;

namespace {

// Runs the consumer functions against tables in a temporary program folder and compares what is
// read back, counted and logged. The table tests build their own TempProgram and Database, so rows
// and counters do not pass from one to the next. addModifyDelete takes one consumer through its
// whole life, starting from sampleForm and changing a copy of it. The look-up and mode tests are
// driven by their _data slots, while meterIndexes inserts its own few consumers.
ConsumerForm sampleForm()
{
    ConsumerForm f;
    f.NUMEP = "IONESCU MARIA";
    f.juridica = false;
    f.CNP = "2800229123459";
    f.LOC = "SECTOR3";
    f.JUD = "MUNICIPIUL BUCURESTI";
    f.ADRESA = "STR. LUNGA 5";
    f.ROL = "12";
    f.NRPERS = "3";
    f.TIP = 1;
    f.SERIEC = "AP-77";
    f.IDX = "120";
    f.COTA = "2.5";
    f.CANAL = false;
    f.REST = "-15.5";
    f.CONNR = "C7";
    f.CONDATA = QDate(2024, 3, 1);
    f.CSTOP = false;
    // While CSTOP is false this date is not the one stored: the row comes back with CONDATA,
    // 2024-03-01. The two dates have to differ, or the checks on CDATASTOP could not tell which
    // one was used.
    f.CDATASTOP = QDate(2024, 5, 1);
    return f;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table for its namesake, which then runs once per row.
class TestConsumerStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addModifyDelete();
    void meterLookups_data();
    void meterLookups();
    void newConsumerMode_data();
    void newConsumerMode();
    void meterIndexes();
};

void TestConsumerStore::addModifyDelete()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    // The counter holds the next free identifier, so the consumer added below gets 7 and leaves 8
    // behind.
    WriteCounter(ctx, "IDOM", "7");

    // Adding takes the identifier from its counter and writes the fields as saved.
    const qint64 id = AddConsumer(db, ctx, sampleForm());
    QCOMPARE(id, qint64(7));
    QCOMPARE(ReadCounter(ctx, "IDOM"), QString("8"));
    QList<ConsumerRow> rows = LoadConsumers(db, ctx);
    QCOMPARE(rows.size(), 1);
    ConsumerRow r = rows.first();
    QCOMPARE(r.IDOM, qint64(7));
    QCOMPARE(r.NUMEP, QString("IONESCU MARIA"));
    QCOMPARE(r.TIPPF, QString("F"));
    QCOMPARE(r.CNP, QString("2800229123459"));
    QCOMPARE(r.JUD, QString("MUNICIPIUL BUCURESTI"));
    QCOMPARE(r.TIP, 1);
    QCOMPARE(r.SERIEC, QString("AP-77"));
    // The form carries texts and the row carries numbers: "120" is read back as 120, "2.5" as 2.5
    // and "-15.5" as -15.5, sign included.
    QCOMPARE(r.IDX, qint64(120));
    QCOMPARE(r.COTA, 2.5);
    QCOMPARE(r.NRPERS, qint64(3));
    // The two flags are stored differently: an unset CANAL becomes "NU", an unset CSTOP an empty
    // text.
    QCOMPARE(r.CANAL, QString("NU"));
    QCOMPARE(r.REST, -15.5);
    QCOMPARE(r.CONNR, QString("C7"));
    QCOMPARE(r.CONDATA, QDate(2024, 3, 1));
    QCOMPARE(r.CSTOP, QString());
    QCOMPARE(r.CDATASTOP, QDate(2024, 3, 1));

    // Modifying keeps the identifier and changes the rest.
    ConsumerForm changed = sampleForm();
    changed.NUMEP = "IONESCU MARIA ELENA";
    changed.juridica = true;
    changed.CNP = "1234567897";
    changed.CSTOP = true;
    // The identifier is passed beside the form, since sampleForm sets none.
    ModifyConsumer(db, ctx, 7, changed);
    rows = LoadConsumers(db, ctx);
    QCOMPARE(rows.size(), 1);
    r = rows.first();
    QCOMPARE(r.IDOM, qint64(7));
    QCOMPARE(r.NUMEP, QString("IONESCU MARIA ELENA"));
    QCOMPARE(r.TIPPF, QString("J"));
    QCOMPARE(r.CSTOP, QString("X"));
    // With CSTOP set, the form's own stop date is kept: 1 May instead of the 1 March seen after
    // adding.
    QCOMPARE(r.CDATASTOP, QDate(2024, 5, 1));

    // Deleting takes the invoices and receipts along; the follow-up acts and the other
    // consumers stay.
    test::insertConsumer(db, ctx, ConsumerSpec(8, "ALT CONSUMATOR"));
    // Consumers 7 and 8 both get invoices and receipts, so the counts below show that the deletion
    // goes by IDOM and does not empty the tables.
    test::insertInvoice(db, ctx, 1, 7, QDate(2024, 1, 10), 100);
    test::insertInvoice(db, ctx, 2, 7, QDate(2024, 2, 10), 100);
    test::insertInvoice(db, ctx, 3, 8, QDate(2024, 2, 10), 50);
    test::insertReceipt(db, ctx, 1, 7, QDate(2024, 2, 20), 100);
    test::insertReceipt(db, ctx, 2, 8, QDate(2024, 2, 20), 10);
    db.exec("INSERT INTO " + store::quoted(ctx.tablePath("Urmarire")) +
                " (IDURM, IDOM, TIPACT) VALUES (1, 7, ?)",
            {"SOMATIE"});
    DeleteConsumer(db, ctx, 7, "IONESCU MARIA ELENA");
    QCOMPARE(test::countRows(db, ctx.oameniPath()), qint64(1));
    QCOMPARE(test::countRows(db, ctx.facturiPath(), "IDOM = ?", {7}), qint64(0));
    QCOMPARE(test::countRows(db, ctx.chitantePath(), "IDOM = ?", {7}), qint64(0));
    QCOMPARE(test::countRows(db, ctx.facturiPath(), "IDOM = ?", {8}), qint64(1));
    QCOMPARE(test::countRows(db, ctx.chitantePath(), "IDOM = ?", {8}), qint64(1));
    QCOMPARE(test::countRows(db, ctx.tablePath("Urmarire"), "IDOM = ?", {7}), qint64(1));

    // One entry per operation, in the order they were done. Consumer 8 was inserted by the fixture
    // and leaves no entry.
    QCOMPARE(test::logTexts(db, ctx),
             (QStringList{"Adaugare Consumator: IONESCU MARIA", "Modificare Consumator: IONESCU MARIA ELENA",
                          "Stergere Consumator: IONESCU MARIA ELENA"}));
}

// The rows depend on the four consumers inserted by meterLookups, so the two must change together:
// IND1 at 0, IND2 at 5, and COM1 shared by two consumers at 40. Their identifiers run from 10 to
// 13, so an except of -1 leaves none of them out.
void TestConsumerStore::meterLookups_data()
{
    QTest::addColumn<int>("TIP");
    QTest::addColumn<QString>("SERIEC");
    QTest::addColumn<qint64>("idx");
    QTest::addColumn<qint64>("except");
    QTest::addColumn<QString>("otherIndex");      // name found, "" for none
    QTest::addColumn<QString>("individualOwner"); // name found, "" for none

    QTest::newRow("common, same index") << 2 << "COM1" << qint64(40) << qint64(-1) << ""
                                        << "";
    // Index 41 disagrees with the 40 of both BLOC A and BLOC B; the one reported is BLOC A, the
    // first inserted and the lower IDOM.
    QTest::newRow("common, other index") << 2 << "COM1" << qint64(41) << qint64(-1) << "BLOC A"
                                         << "";
    // The stored index is 0, which does not count as differing from 3, yet the series still has an
    // owner.
    QTest::newRow("individual, index 0 elsewhere") << 1 << "IND1" << qint64(3) << qint64(-1) << ""
                                                   << "ION VASILE";
    QTest::newRow("individual, other index") << 1 << "IND2" << qint64(7) << qint64(-1) << "MARIA POP"
                                             << "MARIA POP";
    // Excluding 11 leaves out MARIA POP's own row, which the case before this one reports in both
    // look-ups. A consumer being edited therefore does not clash with itself.
    QTest::newRow("its own row") << 1 << "IND2" << qint64(7) << qint64(11) << ""
                                 << "";
    QTest::newRow("unknown series") << 1 << "NOUA" << qint64(7) << qint64(-1) << ""
                                    << "";
    // otherIndex is given the mode and finds nothing for mode 2, although 5 differs from 0.
    // individualOwner takes no mode and still finds the owner.
    QTest::newRow("series of the other mode") << 2 << "IND2" << qint64(0) << qint64(-1) << ""
                                              << "MARIA POP";
}

void TestConsumerStore::meterLookups()
{
    QFETCH(int, TIP);
    QFETCH(QString, SERIEC);
    QFETCH(qint64, idx);
    QFETCH(qint64, except);
    QFETCH(QString, otherIndex);
    QFETCH(QString, individualOwner);

    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx, ConsumerSpec(10, "ION VASILE", 1, "IND1", 0));
    test::insertConsumer(db, ctx, ConsumerSpec(11, "MARIA POP", 1, "IND2", 5));
    test::insertConsumer(db, ctx, ConsumerSpec(12, "BLOC A", 2, "COM1", 40));
    test::insertConsumer(db, ctx, ConsumerSpec(13, "BLOC B", 2, "COM1", 40));

    const MeterChecks m = MeterChecksOver(db, ctx);
    const auto other = m.otherIndex(TIP, SERIEC, idx, except);
    // No result becomes QString(), which compares equal to the "" in the data table.
    QCOMPARE(other ? other->NUMEP : QString(), otherIndex);
    const auto owner = m.individualOwner(SERIEC, except);
    QCOMPARE(owner ? owner->NUMEP : QString(), individualOwner);
}

void TestConsumerStore::newConsumerMode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("mode");
    // An empty text means the setting is not written at all, see the test below.
    QTest::newRow("missing") << "" << 0;
    QTest::newRow("common meter") << "2" << 2;
    QTest::newRow("not a number") << "x" << 0;
    // A number alone is not enough: "5" falls back to 0 just as "x" does, while "2" is accepted.
    QTest::newRow("out of range") << "5" << 0;
}

void TestConsumerStore::newConsumerMode()
{
    QFETCH(QString, stored);
    QFETCH(int, mode);
    test::TempProgram program;
    if (!stored.isEmpty())
        WriteSetting(program.ctx(), "CONST", "TIPCADD", stored);
    QCOMPARE(NewConsumerMode(program.ctx()), mode);
    // Remembering a mode has to replace whatever was stored before, the unusable "x" and "5"
    // included.
    RememberNewConsumerMode(program.ctx(), 1);
    QCOMPARE(NewConsumerMode(program.ctx()), 1);
}

void TestConsumerStore::meterIndexes()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx, ConsumerSpec(1, "A", 2, "S2", 30));
    test::insertConsumer(db, ctx, ConsumerSpec(2, "B", 2, "S1", 12));
    test::insertConsumer(db, ctx, ConsumerSpec(3, "C", 2, "S1", 12));
    test::insertConsumer(db, ctx, ConsumerSpec(4, "D", 1, "S3", 7));
    const QList<MeterIndex> meters = MeterIndexes(db, ctx);
    // Four consumers give three meters, because S1 is shared by two of them. The individual meter
    // S3 counts too, and S1 comes first although S2 was inserted before it.
    QCOMPARE(meters.size(), 3);
    QCOMPARE(meters.first().SERIEC, QString("S1"));
    // Blanks around the series are ignored in the search.
    QCOMPARE(IndexOfSeries(meters, " S2 "), std::optional<qint64>(30));
    QCOMPARE(IndexOfSeries(meters, "S1"), std::optional<qint64>(12));
    // An unknown series gives no value at all, which keeps it apart from a meter standing at 0.
    QCOMPARE(IndexOfSeries(meters, "S9"), std::nullopt);
}

// The class is declared in a .cpp file, so its moc output has to be included after it for the
// Q_OBJECT parts to be built.
QTEST_GUILESS_MAIN(TestConsumerStore)
#include "tst_consumer_store.moc"
