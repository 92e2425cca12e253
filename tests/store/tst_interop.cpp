// Tables of other programs and ours: python-dbf and hand-written dBase IV files are read
// and changed correctly here, and everything this store writes (also after pack and schema
// changes) reads back exactly in two independent readers.

#include "TestSupport.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace vodra::store;
using vodra::test::runPython;

namespace {

// Every live record as JSON through dbfread, and the table's validity through python-dbf.
const char* kDump = R"(
import sys, json, datetime, dbfread, dbf
t = dbfread.DBF(sys.argv[1])
def conv(v):
    if isinstance(v, datetime.date): return v.isoformat()
    return v
rows = [[conv(v) for v in r.values()] for r in t]
if len(sys.argv) < 3:  # python-dbf opens dBase III tables only
    checked = dbf.Table(sys.argv[1])
    checked.open()
    assert len(checked) == len(t) + len(t.deleted), 'python-dbf counts %d records' % len(checked)
    checked.close()
print(json.dumps({'fields': [f.name for f in t.fields], 'rows': rows, 'deleted': len(t.deleted),
                  'encoding': t.encoding}))
)";

// Returns an empty object when the script exits non-zero, so callers test isEmpty() instead of an
// exit code. With dbase3 false, the extra argument makes sys.argv three long, which skips the
// python-dbf record count check and leaves dbfread as the sole reader.
QJsonObject dump(const QString& path, bool dbase3 = true)
{
    int exitCode = 0;
    const QString out =
        runPython(kDump, dbase3 ? QStringList{path} : QStringList{path, "dbfread-only"}, &exitCode);
    if (exitCode != 0)
        return {};
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Maps a store value to the form the Python script prints, so both sides compare as JSON: dates
// become ISO text, as isoformat() gives, and a blank value becomes null, as None does. Integers
// and doubles share one branch because JSON has a single number type.
QJsonValue json(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return v.toString();
    }
}

// What the store reads: live records as JSON rows, and field names.
QJsonObject storeDump(const QString& path)
{
    auto t = DbfTable::open(path, OpenMode::Shared, true);
    QJsonArray rows;
    int deleted = 0;
    // Deleted records are counted but not added, matching dbfread, which iterates live records and
    // keeps deleted ones in a separate list. Row positions in the result therefore differ from
    // record numbers once a deleted record precedes them.
    for (qint64 r = 0; r < t->recordCount(); ++r) {
        if (t->isDeleted(r)) {
            ++deleted;
            continue;
        }
        QJsonArray row;
        for (const QVariant& v : t->record(r))
            row.append(json(v));
        rows.append(row);
    }
    QJsonArray fields;
    for (const auto& f : t->fields())
        fields.append(f.name);
    return {{"fields", fields}, {"rows", rows}, {"deleted", deleted}};
}

// Compares both dumps of one table. A failing check returns from this helper only: the test is
// marked failed, but the calling slot carries on with its next statement.
void compareWithReaders(const QString& path)
{
    const QJsonObject theirs = dump(path);
    QVERIFY2(!theirs.isEmpty(), "the independent readers failed on the table");
    const QJsonObject ours = storeDump(path);
    QCOMPARE(theirs.value("fields"), ours.value("fields"));
    QCOMPARE(theirs.value("deleted"), ours.value("deleted"));
    // Must come before the loop, which indexes both arrays by the size of ours.
    QCOMPARE(theirs.value("rows").toArray().size(), ours.value("rows").toArray().size());
    for (int i = 0; i < ours.value("rows").toArray().size(); ++i)
        QCOMPARE(theirs.value("rows").toArray()[i], ours.value("rows").toArray()[i]);
    // dbfread is given no encoding, so it derives one from the language byte in the header. This
    // checks that byte as well as the text.
    QCOMPARE(theirs.value("encoding").toString(), QString("cp1250"));
}

} // namespace

// All slots and data rows share one temporary directory, so each needs its own file name in it.
class TstInterop : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void pythonDbfTableReadAndChanged()
    {
        const QString p = m_dir.filePath("py3.dbf");
        int exitCode = 0;
        runPython(R"(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'NAME C(20); AMT N(10,2); QTY N(5,0); D D; OK L', dbf_type='db3', codepage='cp1250')
t.open(dbf.READ_WRITE)
t.append(('Şarpe ăîâ', 2.5, 3, datetime.date(2024, 1, 5), True))
t.append(('x', None, None, None, None))
t.append(('sters', 1, 1, datetime.date(2000, 1, 1), False))
dbf.delete(t[2])
t.close()
)",
                  {p}, &exitCode);
        QCOMPARE(exitCode, 0);

        auto t = DbfTable::open(p);
        QVERIFY(t->isWritable());
        QCOMPARE(t->recordCount(), 3);
        // Values come back typed by field: QTY N(5,0) as a 64-bit integer, AMT N(10,2) as a
        // double.
        QCOMPARE(t->record(0),
                 (QVariantList{QString::fromUtf8("Şarpe ăîâ"), 2.5, qlonglong(3), QDate(2024, 1, 5), true}));
        QCOMPARE(t->record(1), (QVariantList{"x", QVariant(), QVariant(), QVariant(), QVariant()}));
        QVERIFY(t->isDeleted(2));
        // 7.125 is exact in binary, so it is a true tie at two decimals. The 7.13 expected below
        // pins rounding away from zero; half-to-even would give 7.12.
        t->update(0, 1, 7.125);
        // Releases the table before the SQL layer and Python open the same file.
        t.reset();

        Database db;
        // Three records are in the file, but the deleted one does not count in SQL.
        QCOMPARE(db.query("SELECT COUNT(*) N FROM " + quoted(p)).integer("N"), 2);
        QCOMPARE(db.exec("UPDATE " + quoted(p) + " SET QTY = 9, OK = ? WHERE NAME = ?", {false, "x"}), 1);
        // The double nearest to 1.005 lies slightly below it, so rounding the raw binary value
        // would store 1.00; the readback expects 1.01. The date is passed as day.month.year text
        // and must arrive as a real leap day.
        db.exec("INSERT INTO " + quoted(p) + " VALUES (?, ?, ?, ?, ?)",
                {"nou", 1.005, 4, "29.02.2024", true});

        const QString out = runPython(R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open()
for r in t:
    print('%s|%r|%r|%r|%r|%s' % (r.name.strip(), r.amt, r.qty, r.d, r.ok, dbf.is_deleted(r)))
t.close()
)",
                                      {p}, &exitCode);
        QCOMPARE(exitCode, 0);
        // python-dbf also yields deleted records, hence four lines here against three live rows.
        // The "sters" line shows that the update and insert left the deleted record and its flag
        // intact.
        QCOMPARE(out.split('\n', Qt::SkipEmptyParts),
                 (QStringList{QString::fromUtf8("Şarpe ăîâ|7.13|3|datetime.date(2024, 1, 5)|True|False"),
                              "x|None|9|None|False|False", "sters|1.0|1|datetime.date(2000, 1, 1)|False|True",
                              "nou|1.01|4|datetime.date(2024, 2, 29)|True|False"}));
        compareWithReaders(p);
    }

    void dbase4TablesReadAndChanged_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("dBase IV") << 0x04;
        QTest::newRow("dBase IV, memo flag") << 0x8B;
        QTest::newRow("dBase III plus with an F field") << 0x03;
    }
    void dbase4TablesReadAndChanged()
    {
        QFETCH(int, version);
        // The version goes into the name in decimal, for example db4_139.dbf for 0x8B, which keeps
        // the data rows apart.
        const QString p = m_dir.filePath(QStringLiteral("db4_%1.dbf").arg(version));
        // dBase IV adds the F type and writes its version byte; python-dbf cannot write it, so
        // the file is put together here byte by byte.
        int exitCode = 0;
        // The sizes follow from the five fields: the header is 32 + 32 * 5 + 1 = 193 bytes, the
        // last being the 0x0D terminator, and a record is 1 + 10 + 10 + 8 + 8 + 1 = 38 bytes, the
        // first being the deletion flag. A wrong length here would shift every record.
        runPython(R"(
import sys, struct
fields = [(b'NAME', b'C', 10, 0), (b'F', b'F', 10, 3), (b'N', b'N', 8, 2), (b'D', b'D', 8, 0), (b'L', b'L', 1, 0)]
def rec(flag, name, f, n, d, l):
    return flag + name.ljust(10) + f.rjust(10) + n.rjust(8) + d.ljust(8) + l
rows = [rec(b' ', b'Ana', b'1.500', b'-2.50', b'20240131', b'T'), rec(b' ', b'Ion', b'-0.25', b'0.00', b'', b'?'),
        rec(b'*', b'Del', b'9.000', b'9.00', b'', b'F')]
reclen = 1 + sum(f[2] for f in fields)
hlen = 32 + 32 * len(fields) + 1
head = struct.pack('<B3BIHH20x', int(sys.argv[2]), 124, 1, 31, len(rows), hlen, reclen)
desc = b''.join(struct.pack('<11sc4xBB14x', n, t, l, d) for n, t, l, d in fields)
open(sys.argv[1], 'wb').write(head + desc + b'\r' + b''.join(rows) + b'\x1a')
)",
                  {p, QString::number(version)}, &exitCode);
        QCOMPARE(exitCode, 0);

        auto t = DbfTable::open(p);
        QVERIFY(t->isWritable());
        QCOMPARE(t->recordCount(), 3);
        QCOMPARE(t->record(0), (QVariantList{"Ana", 1.5, -2.5, QDate(2024, 1, 31), true}));
        // A blank date and a logical '?' both read as null, while a written 0.00 stays a zero.
        QCOMPARE(t->record(1), (QVariantList{"Ion", -0.25, 0.0, QVariant(), QVariant()}));
        QVERIFY(t->isDeleted(2));
        // Field 1 is the F field with three decimals, so 1.0005 is expected back as 1.001 below.
        t->update(1, 1, 1.0005);
        t->append({"Nou", 2, 3, QDate(2023, 5, 6), false});
        t.reset();
        Database db;
        db.exec("UPDATE " + quoted(p) + " SET N = N * 2 WHERE NAME = 'Ana'");
        QCOMPARE(storeDump(p).value("rows").toArray().size(), 3);
        // Live rows are Ana, Ion and Nou. Nou is row 2 here although it is record 3, because the
        // deleted Del is skipped.
        const QJsonArray rows = storeDump(p).value("rows").toArray();
        QCOMPARE(rows[0].toArray()[2].toDouble(), -5.0);
        QCOMPARE(rows[1].toArray()[1].toDouble(), 1.001);
        QCOMPARE(rows[2].toArray()[0].toString(), QString("Nou"));
        // compareWithReaders does not fit here: it always runs python-dbf and expects cp1250,
        // while this header leaves its last 20 bytes, language byte included, zero.
        const QJsonObject theirs = dump(p, version == 0x03);
        QCOMPARE(theirs.value("rows").toArray(), rows);
        QCOMPARE(theirs.value("deleted").toInt(), 1);
    }

    void storeTablesReadBackExactly()
    {
        const QString p = m_dir.filePath("Ours.dbf");
        {
            // The inner scope destroys the table before the readers open the file.
            auto t = DbfTable::create(p, {FieldDef::Char("NUMEP", 12), FieldDef::Decimal("SUMA", 10, 2),
                                          FieldDef::Decimal("IDOM", 10, 0), FieldDef::Date("DATAF")});
            t->append({QString::fromUtf8("Ţară ăîâ €"), -12345.67, 1, QDate(2024, 12, 31)});
            t->append({"", QVariant(), QVariant(), QVariant()});
            // Limits: 22 characters for a 12-wide field, half a cent, and 2147483648, one past the
            // signed 32-bit range. The test demands that all readers agree on what was stored, not
            // a particular cut of the text.
            t->append({"un text mult prea lung", 0.005, 2147483648LL, QDate(1900, 1, 1)});
            t->append({"sters", 1, 3, QDate(2000, 2, 29)});
            // 9999999.99 and -999999999 each take exactly 10 characters, the full width of their
            // fields.
            t->append({QString::fromUtf8("Ștefan"), 9999999.99, -999999999, QDate(9999, 12, 31)});
            t->setDeleted(3, true);
        }
        compareWithReaders(p);
        Database db;
        // Reads and writes the same table. The blank record is filtered out by IDOM, and SUMA / 3
        // yields values that need rounding to two decimals.
        db.exec("INSERT INTO " + quoted(p) + " SELECT NUMEP || '+', SUMA / 3, IDOM + 10, DATAF FROM " +
                quoted(p) + " WHERE IDOM IS NOT NULL");
        compareWithReaders(p);
        packTable(p);
        QCOMPARE(dump(p).value("deleted").toInt(), 0);
        compareWithReaders(p);
        addColumns(p,
                   {FieldDef::Char("OBS", 5), FieldDef::Decimal("NRLUNI", 6, 2), FieldDef::Date("CONDATA")});
        db.exec("UPDATE " + quoted(p) + " SET NRLUNI = 1.5, OBS = 'da', CONDATA = ? WHERE IDOM > 1",
                {QDate(2024, 2, 1)});
        compareWithReaders(p);
        // SUMA sits in the middle and CONDATA at the end, so the fields after SUMA change their
        // offset in each record while the last one is simply cut off.
        dropColumns(p, {"SUMA", "CONDATA"});
        compareWithReaders(p);
        // The new text is 10 + 21 = 31 characters, too long for the old width of 12. NUMEP is the
        // first field, so widening it moves all the others.
        widenCharColumn(p, "NUMEP", 40);
        db.exec("UPDATE " + quoted(p) + " SET NUMEP = NUMEP || ' si inca un text lung' WHERE IDOM = 1");
        compareWithReaders(p);
        const QJsonObject d = dump(p);
        // Checks against fixed values, since the comparisons above would also pass if the store
        // and the readers agreed on a wrong layout.
        QCOMPARE(d.value("fields").toArray(), (QJsonArray{"NUMEP", "IDOM", "DATAF", "OBS", "NRLUNI"}));
        QCOMPARE(d.value("rows").toArray()[0].toArray()[0].toString(),
                 QString::fromUtf8("Ţară ăîâ € si inca un text lung"));
    }
};

QTEST_GUILESS_MAIN(TstInterop)
#include "tst_interop.moc"
