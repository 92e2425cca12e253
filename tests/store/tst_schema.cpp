// Creation of the nine tables, upgrades of older data folders, log trimming and counters.

#include "TestSupport.h"
#include "common/DataFolder.h"
#include "common/Settings.h"
#include "store/DbfFile.h"
#include "store/Schema.h"
#include "store/SqlText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vodra;
using namespace vodra::store;

namespace {

// Field list of every table in the folder, as an independent reader sees it.
QJsonObject readFieldsWithDbfread(const QString& folder)
{
    // The keys of the result are the file names exactly as they stand on disk, so a lookup by a
    // table's fileName also checks its letter case. The test for .dbf itself ignores case.
    const QString script = R"(
import sys, os, json, dbfread
out = {}
for name in sorted(os.listdir(sys.argv[1])):
    if name.lower().endswith('.dbf'):
        t = dbfread.DBF(os.path.join(sys.argv[1], name), encoding='cp1250')
        out[name] = [[f.name, f.type, f.length, f.decimal_count] for f in t.fields]
print(json.dumps(out))
)";
    // Text that does not parse as JSON gives an empty object here, so a caller that compares the
    // number of tables fails instead of passing on nothing.
    return QJsonDocument::fromJson(test::runPython(script, {folder}).toUtf8()).object();
}

// Rows of one table through dbfread, as JSON objects.
QJsonArray readRowsWithDbfread(const QString& path)
{
    // default=str turns values JSON has no form for, such as dates, into text: a date field of 1
    // January 1900 arrives as "1900-01-01", which is the form the upgrade test compares CONDATA
    // with.
    const QString script = R"(
import sys, json, dbfread
rows = [dict(r) for r in dbfread.DBF(sys.argv[1], encoding='cp1250')]
print(json.dumps(rows, default=str))
)";
    return QJsonDocument::fromJson(test::runPython(script, {path}).toUtf8()).array();
}

// A folder of an early version, written by another program: no contract, persons, stop or
// county columns, a 60-character address, receipts without kinds, Plati with SUMA.
void makeOldFolder(const QString& folder)
{
    // The rows are picked for what the upgrade must work out from them. The three subscribers pair
    // TIP 0, 2 and 1 with COTA 4.0, 3.0 and 2.5, one case each for NRPERS. The invoices point to
    // IDOM 1 and 3 and the receipt to IDOM 1, so a link that does not follow the identifier shift
    // shows. Plati holds 99.99 in SUMA, to be looked for under PLATIT later.
    const QString script = R"(
import sys, os, datetime, dbf
d = sys.argv[1]
def make(name, spec, rows):
    t = dbf.Table(os.path.join(d, name), spec, dbf_type='db3', codepage='cp1250')
    t.open(dbf.READ_WRITE)
    for r in rows: t.append(r)
    t.close()
make('Oameni.dbf', 'IDOM N(10,0); ROL C(9); LOC C(32); ADRESA C(60); NUMEP C(40); CNP C(13); TIP N(6,0); SERIEC C(40); IDX N(10,0); COTA N(10,2); REST N(10,2)', [
    (1, '1', 'Deal', 'Str. Morii nr. 1', 'Ionescu Ion', '1800101221144', 0, '', 0, 4.0, 10.5),
    (2, '2', 'Deal', 'Str. Lunga 2', 'SC Apa SRL', 'RO18547290', 2, 'C1', 0, 3.0, 0),
    (3, '3', 'Vale', 'Str. Scurta 3', 'Pop Ana', '', 1, 'M7', 120, 2.5, -4.25)])
make('Facturi.dbf', 'IDOM N(10,0); IDFACT N(10,0); IDDIS N(10,0); CONSUMA N(10,2); PIERDERE N(10,2); PRETUA N(10,2); PRETUC N(10,2); TOTAL N(10,2); SERIEF C(24); NRF N(12,0); DATAF D; IDX0 N(10,0); IDX1 N(10,0); OBS1 C(160); OBS2 C(160)', [
    (1, 1, 1, 4, 0, 2.5, 0, 10, 'AB', 1, datetime.date(2010, 5, 1), 0, 0, '', ''),
    (3, 2, 1, 6, 0, 2.5, 0, 15, 'AB', 2, datetime.date(2010, 5, 1), 114, 120, '', '')])
make('Chitante.dbf', 'IDOM N(10,0); IDCHIT N(10,0); NRC N(12,0); SERIEC C(24); DATAC D; PLATITOR C(24); SUMA N(10,2)', [
    (1, 1, 1, 'CH', datetime.date(2010, 5, 20), 'Ionescu', 10)])
make('Distrib.dbf', 'IDDIS N(10,0); LOC C(32); NUMEP C(40); ROL C(9); SERIEC C(40); TIP N(6,0); CONSUM N(10,2); PIERDERE N(10,2); DATAF D; SERIEF C(24); NRF N(12,0)', [
    (1, '', '', '', '', 1, 0, 0, datetime.date(2010, 5, 1), 'AB', 1)])
make('Plati.dbf', 'IDRC N(10,0); DATAR D; DOCJUS C(24); SERIE C(24); NR N(12,0); REPREZ C(60); SUMA N(10,2)', [
    (1, datetime.date(2010, 5, 2), 'Factura', 'F', 5, 'Materiale', 99.99)])
)";
    // Starting at -1 makes a run that sets no exit code count as failed. A failing QCOMPARE
    // returns from this helper and not from the test that called it; the failure is recorded all
    // the same.
    int rc = -1;
    test::runPython(script, {folder}, &rc);
    QCOMPARE(rc, 0);
}

// Every table of the folder, every field of every live record, as text.
QStringList dumpTables(const QString& folder)
{
    // The tables come in schema order and the records in file order, so two folders with equal
    // content give equal lists, which can be compared line by line. Each table contributes a
    // heading with its columns, then one line per live record.
    QStringList out;
    for (const TableDef& t : schemaTables()) {
        const QString path = folder + "/" + t.fileName;
        if (!tableExists(path))
            continue;
        auto table = DbfTable::open(path, OpenMode::Shared, true);
        QStringList names;
        // Name, type and length run together, as in "ADRESAC60".
        // interruptedUpgradeIsRedoneNotHalfDone replaces exactly that text, so the two must change
        // together. The number of decimals is not part of the heading.
        for (const FieldDef& f : table->fields())
            names << f.name + QChar(f.type) + QString::number(f.length);
        out << t.name + ": " + names.join(',');
        for (qint64 r = 0; r < table->recordCount(); ++r) {
            if (table->isDeleted(r))
                continue;
            QStringList values;
            // A null reads as "NULL" and an empty text as nothing between the bars, so a column
            // left blank differs from one filled with its first value.
            for (const QVariant& v : table->record(r))
                values << (v.isNull() ? QString("NULL") : v.toString());
            out << values.join('|');
        }
    }
    return out;
}

} // namespace

// Each test builds its own TempProgram and Database, so none relies on what another left behind.
// The write hook and the sync switch are set outside those objects, which is why the one test that
// uses them has to put them back.
class TstSchema : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void createsTheNineTablesWithTheirColumns();
    void createLeavesExistingTablesAlone();
    void upgradesAnOldDataFolder();
    void interruptedUpgradeIsRedoneNotHalfDone();
    void trimsTheChangeLog_data();
    void trimsTheChangeLog();
    void countersFollowTheTables();
};

void TstSchema::createsTheNineTablesWithTheirColumns()
{
    test::TempProgram p;
    Database db;
    CreateMissingTables(db, p.ctx());
    UpgradeSchema(db, p.ctx());
    SetCounters(db, p.ctx());

    const QJsonObject fields = readFieldsWithDbfread(p.ctx().dataFolder);
    // Equal counts here, together with the lookup of each schema file below, also rule out a table
    // that the schema does not know.
    QCOMPARE(fields.size(), schemaTables().size());
    for (const TableDef& t : schemaTables()) {
        QVERIFY2(fields.contains(t.fileName), qPrintable(t.fileName));
        const QJsonArray got = fields.value(t.fileName).toArray();
        QCOMPARE(got.size(), t.fields.size());
        // Columns are compared by position, so a freshly created table must have them in schema
        // order too. The upgrade test sorts them first and leaves the order open.
        for (int i = 0; i < t.fields.size(); ++i) {
            const QJsonArray f = got.at(i).toArray();
            const FieldDef& want = t.fields.at(i);
            QCOMPARE(f.at(0).toString(), want.name);
            QCOMPARE(f.at(1).toString(), QString(QChar(want.type)));
            QCOMPARE(f.at(2).toInt(), want.length);
            QCOMPARE(f.at(3).toInt(), want.decimals);
        }
    }
    // The test wrote no settings or counters itself, so these values come from the three calls
    // above. With empty tables each counter starts at 1.
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "UPGRADEV"), QString("275"));
    for (const char* counter : {"IDOM", "IDFACT", "IDCHIT", "IDDIS"})
        QCOMPARE(ReadCounter(p.ctx(), counter), QString("1"));
}

void TstSchema::createLeavesExistingTablesAlone()
{
    test::TempProgram p;
    Database db;
    // Plati is made beforehand with two columns and one row. Had CreateMissingTables replaced it,
    // the column count would be that of the schema and the row would be gone.
    const QString path = tablePath(p.ctx(), "Plati");
    db.createTable(path, {FieldDef::Decimal("IDRC", 10, 0), FieldDef::Decimal("SUMA", 10, 2)});
    db.exec("INSERT INTO " + quoted(path) + " (IDRC, SUMA) VALUES (?, ?)", {7, 12.5});
    CreateMissingTables(db, p.ctx());
    QCOMPARE(db.columns(path).size(), 2);
    QCOMPARE(db.query("SELECT SUMA FROM " + quoted(path)).decimal("SUMA"), 12.5);
}

void TstSchema::upgradesAnOldDataFolder()
{
    test::TempProgram p;
    const QString folder = p.ctx().dataFolder;
    makeOldFolder(folder);
    // 184 is the level the upgrade starts from and the value UpgradeSchema must return below.
    // JUDET is the source of the JUD column checked later. The IDOM counter of 4 is one past the
    // highest IDOM in the old table, 3.
    WriteSetting(p.ctx(), "CONST", "UPGRADEV", "184");
    WriteSetting(p.ctx(), "CONST", "JUDET", "ALBA");
    WriteCounter(p.ctx(), "IDOM", "4");

    QStringList refreshed;
    int sewageUpgrades = 0;
    UpgradeHooks hooks;
    // The hooks write into the locals above through references, and the same hooks serve the
    // second UpgradeSchema call further down, so those locals must outlive both calls.
    hooks.refreshTemplate = [&refreshed](const QString& f) { refreshed << f; };
    hooks.upgradeSewageMode = [&sewageUpgrades] { ++sewageUpgrades; };
    QStringList statuses;
    QList<int> percents;
    hooks.status = [&statuses](const QString& s) { statuses << s; };
    hooks.progress = [&percents](int percent) { percents << percent; };

    Database db;
    CreateMissingTables(db, p.ctx());
    QCOMPARE(UpgradeSchema(db, p.ctx(), hooks), 184);
    // Each step is named, then each table it rewrites or updates, with the pass's progress.
    QVERIFY(statuses.contains("Actualizez baza de date: NRLUNI ..."));
    QVERIFY(statuses.contains("Actualizez baza de date: NRLUNI, Facturi.dbf ..."));
    QVERIFY(percents.contains(100));
    for (int percent : std::as_const(percents))
        QVERIFY(percent >= 0 && percent <= 100);
    // The order counts, and so does the repeated BordApaF2.xls: a template is refreshed once for
    // each step that asks for it, with no merging of equal names.
    QCOMPARE(refreshed, QStringList({"JurnalV.xls", "BordApaF2.xls", "BordApaF2.xls", "ListaChit.xls"}));
    QCOMPARE(sewageUpgrades, 1);
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "UPGRADEV"), QString("275"));
    // One identifier was allocated and discarded with the shift.
    QCOMPARE(ReadCounter(p.ctx(), "IDOM"), QString("5"));

    // After the upgrade the tables have exactly the current columns.
    const QJsonObject fields = readFieldsWithDbfread(folder);
    for (const char* name : {"Oameni", "Facturi", "Chitante", "Distrib", "Plati"}) {
        const TableDef& t = schemaTable(name);
        QStringList want, got;
        for (const FieldDef& f : t.fields)
            want << f.name + ":" + QChar(f.type) + QString::number(f.length) + "." +
                        QString::number(f.decimals);
        for (const QJsonValue& v : fields.value(t.fileName).toArray()) {
            const QJsonArray f = v.toArray();
            got << f.at(0).toString() + ":" + f.at(1).toString() + QString::number(f.at(2).toInt()) + "." +
                       QString::number(f.at(3).toInt());
        }
        // Sorting leaves the position of a column out of the comparison, so one added at the end
        // of an old table still matches. Name, type, length and decimals must agree, for example
        // "IDOM:N10.0".
        want.sort();
        got.sort();
        QCOMPARE(got, want);
    }

    const QJsonArray oameni = readRowsWithDbfread(tablePath(p.ctx(), "Oameni"));
    QCOMPARE(oameni.size(), 3);
    const QJsonObject ion = oameni.at(0).toObject();
    // Ionescu had IDOM 1 in the old folder; the shift moves him to 2.
    QCOMPARE(ion.value("IDOM").toInt(), 2);
    QCOMPARE(ion.value("CANAL").toString(), QString("DA"));
    QCOMPARE(ion.value("NRPERS").toInt(), 1); // flat rate: one person whatever the quota
    QCOMPARE(ion.value("TIPPF").toString(), QString("F"));
    QCOMPARE(ion.value("JUD").toString(), QString("ALBA"));
    QCOMPARE(ion.value("CONDATA").toString(), QString("1900-01-01"));
    QCOMPARE(ion.value("ADRESA").toString(), QString("Str. Morii nr. 1"));
    QCOMPARE(ion.value("REST").toDouble(), 10.5);
    const QJsonObject firm = oameni.at(1).toObject();
    QCOMPARE(firm.value("NRPERS").toInt(), 3); // common meter: its share
    QCOMPARE(firm.value("TIPPF").toString(), QString("J"));
    // Rounding half to even would give 2 here, so this row tells the two ways of rounding apart.
    QCOMPARE(oameni.at(2).toObject().value("NRPERS").toInt(), 3); // 2.5 rounded half up

    // The links move with the identifiers.
    Database check;
    // Both joins drop rows without a partner and so expose a link left behind. After the shift, an
    // invoice still at IDOM 1 would match nobody and the count would fall to 1, while one still at
    // 3 would be joined to SC Apa SRL instead of Pop Ana.
    const Query linked = check.query(
        "SELECT O.NUMEP AS NUMEP, F.TOTAL AS TOTAL FROM " + quoted(tablePath(p.ctx(), "Facturi")) + " F, " +
        quoted(tablePath(p.ctx(), "Oameni")) + " O WHERE F.IDOM = O.IDOM ORDER BY F.IDFACT");
    QCOMPARE(linked.recordCount(), 2);
    QCOMPARE(linked.rows().at(0).at(0).toString(), QString("Ionescu Ion"));
    QCOMPARE(linked.rows().at(1).at(0).toString(), QString("Pop Ana"));
    const Query receipt = check.query("SELECT O.NUMEP AS NUMEP, C.TIP AS TIP, C.PENAL AS PENAL FROM " +
                                      quoted(tablePath(p.ctx(), "Chitante")) + " C JOIN " +
                                      quoted(tablePath(p.ctx(), "Oameni")) + " O ON O.IDOM = C.IDOM");
    QCOMPARE(receipt.text("NUMEP"), QString("Ionescu Ion"));
    QCOMPARE(receipt.text("TIP"), QString("C"));
    QCOMPARE(receipt.decimal("PENAL"), 0.0);

    // Columns added with their first values hold them, not blanks, in every record.
    const QJsonArray invoices = readRowsWithDbfread(tablePath(p.ctx(), "Facturi"));
    QCOMPARE(invoices.size(), 2);
    for (const QJsonValue& v : invoices) {
        QVERIFY(v.toObject().value("NRLUNI").isDouble());
        QCOMPARE(v.toObject().value("NRLUNI").toDouble(), 0.0);
        QVERIFY(v.toObject().value("ABONAMENT").isDouble());
        QCOMPARE(v.toObject().value("ABONAMENT").toDouble(), 0.0);
    }
    QVERIFY(
        readRowsWithDbfread(tablePath(p.ctx(), "Chitante")).at(0).toObject().value("RESTANTA").isDouble());

    const QJsonObject plata = readRowsWithDbfread(tablePath(p.ctx(), "Plati")).at(0).toObject();
    // The amount of the old SUMA column must turn up in PLATIT, and SUMA itself must be gone.
    QCOMPARE(plata.value("PLATIT").toDouble(), 99.99);
    QCOMPARE(plata.value("INCASAT").toDouble(), 0.0);
    QVERIFY(!plata.contains("SUMA"));

    // A second start finds nothing to do and changes nothing.
    const QByteArray before = [&] {
        QFile f(tablePath(p.ctx(), "Oameni"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Cleared so that the list speaks for the second call alone. That call returns 275, the level
    // the first one stored.
    refreshed.clear();
    QCOMPARE(UpgradeSchema(db, p.ctx(), hooks), 275);
    QVERIFY(refreshed.isEmpty());
    QFile after(tablePath(p.ctx(), "Oameni"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    // Comparing bytes and not rows also catches a table that was rewritten with the same values.
    QCOMPARE(after.readAll(), before);
}

void TstSchema::trimsTheChangeLog_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("firstId");
    QTest::addColumn<int>("remaining");
    QTest::newRow("4999 rows: untouched") << 4999 << 1 << 4999;
    QTest::newRow("5000 rows ending at 5000: nothing below 0") << 5000 << 1 << 5000;
    // The ids run from 6801 to 6801 + 5200 - 1 = 12000, so the limit is 12000 - 5000 = 7000. The
    // 199 rows from 6801 to 6999 go, and 7000 itself stays, which leaves 5001.
    QTest::newRow("last 12000: below 7000 deleted") << 5200 << 6801 << 5001;
}

void TstSchema::trimsTheChangeLog()
{
    QFETCH(int, rows);
    QFETCH(int, firstId);
    QFETCH(int, remaining);
    test::TempProgram p;
    Database db;
    CreateMissingTables(db, p.ctx());
    const QString log = tablePath(p.ctx(), "Log");
    {
        QList<QVariantList> batch;
        for (int i = 0; i < rows; ++i)
            batch.append({firstId + i, QDate(2026, 1, 1), "10:00:00", "x", "u"});
        // The rows go in through the table directly, in one batch and past db. That is why db is
        // told to invalidate the log before TrimChangeLog and the query use it.
        DbfTable::open(log)->appendMany(batch);
    }
    db.invalidate(log);
    TrimChangeLog(db, p.ctx());
    const Query r = db.query("SELECT COUNT(*) AS N, MIN(IDLOG) AS LO FROM " + quoted(log));
    QCOMPARE(r.integer("N"), qlonglong(remaining));
    // The lowest id equals the limit just when rows were deleted. With 5000 rows from 1 the
    // formula gives 0, while the lowest id is still 1.
    if (remaining < rows)
        QCOMPARE(r.integer("LO"), qlonglong(firstId + rows - 1 - 5000));
}

void TstSchema::countersFollowTheTables()
{
    test::TempProgram p;
    Database db;
    CreateMissingTables(db, p.ctx());
    // The four values fill two records, (41, "A") and (7, "B"). The highest IDOM comes first, so a
    // counter taken from the last record would end at 8 and not at 42.
    db.exec("INSERT INTO " + quoted(tablePath(p.ctx(), "Oameni")) + " (IDOM, NUMEP) VALUES (?, ?), (?, ?)",
            {41, "A", 7, "B"});
    db.exec("INSERT INTO " + quoted(tablePath(p.ctx(), "Facturi")) + " (IDOM, IDFACT) VALUES (?, ?)",
            {41, 300});
    WriteCounter(p.ctx(), "IDOM", "2");    // lagging behind the table
    WriteCounter(p.ctx(), "IDCHIT", "99"); // ahead of an empty table: repaired too
    WriteCounter(p.ctx(), "IDRC", "17");   // not one of the four: untouched
    SetCounters(db, p.ctx());
    QCOMPARE(ReadCounter(p.ctx(), "IDOM"), QString("42"));
    QCOMPARE(ReadCounter(p.ctx(), "IDFACT"), QString("301"));
    QCOMPARE(ReadCounter(p.ctx(), "IDCHIT"), QString("1"));
    QCOMPARE(ReadCounter(p.ctx(), "IDDIS"), QString("1"));
    QCOMPARE(ReadCounter(p.ctx(), "IDRC"), QString("17"));
}

QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"

// An upgrade stopped by a failing write anywhere (the statement then leaves its table as it
// was, as the journal does after a crash) and started again ends exactly where one without
// the stop does: no step is skipped and none, such as the identifier shift, done twice.
void TstSchema::interruptedUpgradeIsRedoneNotHalfDone()
{
    test::TempProgram p;
    const QString folder = p.ctx().dataFolder;
    makeOldFolder(folder);
    WriteSetting(p.ctx(), "CONST", "UPGRADEV", "184");
    WriteSetting(p.ctx(), "CONST", "JUDET", "ALBA");
    {
        // The block ends before the files are read, so the snapshot is taken with this Database
        // closed. The tables are created beforehand so that the writes counted below are those of
        // UpgradeSchema alone.
        Database db;
        CreateMissingTables(db, p.ctx());
    }
    QHash<QString, QByteArray> old;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        old.insert(name, test::fileBytes(folder + "/" + name));
    // Everything is removed first, since a stopped upgrade may leave files that the snapshot does
    // not have and writing the old ones back would not clear them.
    const auto restoreOld = [&] {
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + "/" + name);
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            test::writeBytes(folder + "/" + it.key(), it.value());
    };
    // A failing QVERIFY or QCOMPARE returns from the middle of the loop. The destructor still runs
    // then, so no later test inherits the failing hook or the disabled sync.
    struct Reset
    {
        ~Reset()
        {
            detail::setWriteHook({});
            detail::setSyncForTests(true);
        }
    } reset;
    detail::setSyncForTests(false); // eighty upgrades: what a crash leaves is the point, not the disk

    int writes = 0;
    // The hook is given the running number of the write and lets it through by returning 0, so the
    // last number it saw is the total. The loop below relies on the numbering starting again at 1
    // when a hook is set.
    detail::setWriteHook([&writes](int n) {
        writes = n;
        return 0;
    });
    {
        Database db;
        UpgradeSchema(db, p.ctx());
    }
    detail::setWriteHook({});
    const QStringList whole = dumpTables(folder);
    // Guards the loop below: with few or no writes counted it would prove little and still pass.
    QVERIFY(writes > 20);

    for (int k = 1; k <= writes; ++k) {
        restoreOld();
        // Write k alone fails, with "no space left"; later ones succeed. An upgrade that lets go
        // of the failed write therefore runs on to its end, which is why the block below accepts
        // both a StoreError and none.
        detail::setWriteHook([k](int n) { return n == k ? ENOSPC : 0; });
        try {
            Database db;
            UpgradeSchema(db, p.ctx());
        } catch (const StoreError&) {
        }
        detail::setWriteHook({});
        // The Database of the stopped run is already destroyed and the hook is off, so this is a
        // new start that knows only what the files hold.
        Database db;
        UpgradeSchema(db, p.ctx());
        QCOMPARE(ReadSetting(p.ctx(), "CONST", "UPGRADEV"), QString("275"));
        QStringList now = dumpTables(folder);
        // A widening that fails is let go by design; the address column then keeps its width.
        now.replaceInStrings("ADRESAC60", "ADRESAC120");
        if (now != whole) {
            // Goes through the common part to name the first line that differs and the write that
            // caused it. The size check after it catches lists that agree until one of them ends.
            for (int i = 0; i < std::min(now.size(), whole.size()); ++i)
                QVERIFY2(
                    now[i] == whole[i],
                    qPrintable(QStringLiteral("write %1: %2 instead of %3").arg(k).arg(now[i], whole[i])));
            QCOMPARE(now.size(), whole.size());
        }
    }
}
