// Foreign and damaged files: every table of the shared corpus opens or fails with a clear
// StoreError, reads the same values as an independent reader, and no truncation or
// corruption of a header makes the store crash.

#include "TestSupport.h"
#include "store/Database.h"
#include "store/DbfTable.h"
#include "store/SqlText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace vodra::store;
using namespace vodra::test;

namespace {

// Opens a table and reads every value of every record, by the cursor and by SQL.  Returns
// the number of records, or -1 when the file was refused with a StoreError.
qint64 readEverything(const QString& path, QString* error = nullptr)
{
    // Both passes run inside this one try, so a StoreError from the SQL pass also turns the result
    // into -1, even when the cursor has already read the whole table. An exception of another type
    // is not caught here and fails the calling test.
    try {
        auto t = DbfTable::open(path, OpenMode::Shared, true);
        for (qint64 r = 0; r < t->recordCount(); ++r) {
            t->isDeleted(r);
            t->record(r);
        }
        // The count is kept in a local because the table object is gone by the time it is
        // returned.
        const qint64 n = t->recordCount();
        const bool hasFields = !t->fields().isEmpty();
        // The cursor's handle is closed first, so the query opens the file by its path on its own.
        t.reset();
        // A damaged header can yield a table with no fields, which leaves SELECT * nothing to
        // select, so such a file is read by the cursor alone.
        if (hasFields) {
            Database db;
            db.query("SELECT * FROM " + quoted(path));
        }
        return n;
    } catch (const StoreError& e) {
        if (error)
            *error = e.message();
        return -1;
    }
}

QString corpusDir()
{
    return vodra::test::sharedPath("corpus/dbf");
}

// A small valid table of our own with every type we write.
QByteArray sampleTable(const QString& dir)
{
    const QString p = dir + "/sample.dbf";
    // The path is the same on each call and DbfTable::create refuses an existing file, so the
    // previous sample has to go first.
    QFile::remove(p);
    // Four fields give a header of 32 + 4 * 32 + 1 = 161 bytes and records of 1 + 12 + 10 + 6 + 8
    // = 37 bytes. With five records and the end mark the file is 347 bytes long. The tests below
    // compute offsets from this layout, so a change of columns must be carried into their hl and
    // rl.
    auto t = DbfTable::create(p, {FieldDef::Char("NUME", 12), FieldDef::Decimal("SUMA", 10, 2),
                                  FieldDef::Decimal("ID", 6, 0), FieldDef::Date("D")});
    for (int i = 0; i < 5; ++i)
        t->append({QStringLiteral("Nume %1").arg(i), i * 1.25, i, QDate(2020, 1, 1 + i)});
    // A deleted record stays in the file and in recordCount(), so callers still expect five
    // records.
    t->setDeleted(2, true);
    t.reset();
    return fileBytes(p);
}

// Stores v as two bytes, low byte first, as the header's length fields need: 161 becomes A1 00.
// Both at and at + 1 must lie inside the array, and bits above the sixteenth are dropped.
void put16(QByteArray& b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

} // namespace

// Each _data slot fills the table of rows for the slot of the same name. The tests that damage a
// table start from a new sampleTable() and write the result under a name of their own in m_dir, so
// they do not depend on the order in which they run.
class TstDbfCorpus : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Makes one test row per corpus file from the tab-separated index. Columns are looked up by
    // their heading, so their order in the index does not matter; a heading that is not found
    // gives -1, for which value() returns an empty string.
    void corpusFilesOpenOrFailCleanly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("headerCount");
        QTest::addColumn<bool>("sizeFits"); // the header explains the file size
        QFile index(corpusDir() + "/INDEX.tsv");
        // Skipping inside the data slot skips the test it feeds, so a checkout that lacks the
        // corpus does not fail.
        if (!index.open(QIODevice::ReadOnly))
            QSKIP("the shared dBase corpus is not here");
        const QStringList lines = QString::fromUtf8(index.readAll()).split('\n', Qt::SkipEmptyParts);
        const QStringList head = lines.value(0).split('\t');
        const int nameCol = head.indexOf("name");
        const int countCol = head.indexOf("records_in_header");
        const int sizeCol = head.indexOf("size_vs_header");
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList c = lines[i].split('\t');
            QTest::newRow(qPrintable(c.value(nameCol)))
                << c.value(nameCol) << c.value(countCol).toLongLong() << (c.value(sizeCol) == "ok");
        }
    }
    void corpusFilesOpenOrFailCleanly()
    {
        QFETCH(QString, file);
        QFETCH(qint64, headerCount);
        QFETCH(bool, sizeFits);
        QString error;
        const qint64 n = readEverything(corpusDir() + "/" + file, &error);
        // Refusal is an accepted outcome for a foreign file, but the message has to name the file
        // or its directory, otherwise a user could not tell which table was meant.
        if (n < 0) {
            // A refusal must say which file and why.
            QVERIFY2(error.contains(file) || error.contains(corpusDir()), qPrintable(error));
            qInfo().noquote() << file << "refused:" << error;
            return;
        }
        // Where the header and the file size disagree, the store may count a different number of
        // records than the header claims, so the two are compared just for files whose size fits.
        if (sizeFits)
            QCOMPARE(n, headerCount);
    }

    // Files the independent reader opens must read the same values here.
    void corpusValuesMatchIndependentReader()
    {
        QFile index(corpusDir() + "/INDEX.tsv");
        if (!index.open(QIODevice::ReadOnly))
            QSKIP("the shared dBase corpus is not here");
        const QStringList lines = QString::fromUtf8(index.readAll()).split('\n', Qt::SkipEmptyParts);
        const QStringList head = lines.value(0).split('\t');
        QStringList files;
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList c = lines[i].split('\t');
            // Where the header does not explain the file size the other reader drifts
            // (it skips deleted records by the header's length but reads live ones by
            // the fields'): no common truth to compare.
            if (c.value(head.indexOf("dbfread_opens")) == "yes" &&
                c.value(head.indexOf("size_vs_header")) == "ok")
                files << corpusDir() + "/" + c.value(head.indexOf("name"));
        }
        // With an empty selection the loops below would compare nothing, so this stops the test
        // early.
        QVERIFY(!files.isEmpty());
        // The script prints one JSON object from path to rows, where a value is null or an object
        // whose single key tells its kind: b, n, d or s. The order of the isinstance tests
        // matters: in Python bool is a kind of int and datetime a kind of date, so the narrower
        // type has to be asked first. Memo and binary types and repeated column names are left out
        // of the rows.
        const QString script = R"(
import json, sys, datetime, decimal, dbfread
out = {}
for path in sys.argv[1:]:
    t = dbfread.DBF(path, ignore_missing_memofile=True, char_decode_errors='replace')
    # Records flagged neither live nor deleted are skipped there and read here.
    raw, h = open(path, 'rb').read(), t.header
    if any(raw[h.headerlen + i * h.recordlen:][:1] not in (b' ', b'*') for i in range(h.numrecords)):
        continue
    rows = []
    names = [f.name for f in t.fields]
    for r in t:
        row = {}
        for f in t.fields:
            v = r[f.name]
            # V: the other reader takes a FoxPro varchar's length byte for text.
            if f.type in 'MGPBW0V' or names.count(f.name) > 1:
                continue
            if v is None: row[f.name] = None
            elif isinstance(v, bool): row[f.name] = {'b': v}
            elif isinstance(v, (int, float, decimal.Decimal)): row[f.name] = {'n': float(v)}
            elif isinstance(v, datetime.datetime): row[f.name] = {'d': v.strftime('%Y-%m-%d %H:%M:%S')}
            elif isinstance(v, datetime.date): row[f.name] = {'d': v.isoformat()}
            elif isinstance(v, str): row[f.name] = {'s': v}
        rows.append(row)
    out[path] = rows
print(json.dumps(out))
)";
        int exitCode = 0;
        const QString json = vodra::test::runPython(script, files, &exitCode);
        // An error in the script, such as dbfread not being installed, ends Python with a nonzero
        // code and fails the test here instead of leaving empty output to be parsed.
        QCOMPARE(exitCode, 0);
        const QJsonObject all = QJsonDocument::fromJson(json.toUtf8()).object();
        int compared = 0;
        for (const QString& path : files) {
            // The script leaves out files that hold records with an unusual flag byte, so a path
            // can be absent from its answer.
            if (!all.contains(path))
                continue;
            const QJsonArray rows = all.value(path).toArray();
            auto t = DbfTable::open(path, OpenMode::Shared, true);
            // The other reader returns live records alone, so its row i has to be mapped to our
            // record number. If record 1 of four is deleted, live is 0, 2, 3 and row 1 is our
            // record 2.
            QList<qint64> live;
            for (qint64 r = 0; r < t->recordCount(); ++r) {
                if (!t->isDeleted(r))
                    live.append(r);
            }
            QVERIFY2(live.size() == rows.size(), qPrintable(QStringLiteral("%1: %2 records here, %3 there")
                                                                .arg(path)
                                                                .arg(live.size())
                                                                .arg(rows.size())));
            for (int i = 0; i < rows.size(); ++i) {
                const QJsonObject theirs = rows[i].toObject();
                for (auto it = theirs.begin(); it != theirs.end(); ++it) {
                    const int f = t->fieldIndex(it.key());
                    if (f < 0)
                        continue;
                    const QVariant ours = t->value(live[i], f);
                    const QJsonObject v = it.value().toObject();
                    const QString where =
                        QStringLiteral("%1 record %2 field %3").arg(path).arg(i).arg(it.key());
                    if (it.value().isNull()) {
                        // A memo pointer of a foreign type reads as NULL here too.
                        QVERIFY2(!ours.isValid() || ours.toString().isEmpty(), qPrintable(where));
                    } else if (v.contains("n")) {
                        QVERIFY2(ours.isValid(), qPrintable(where));
                        // qFuzzyCompare takes its tolerance from the smaller operand, so 0 against
                        // a tiny nonzero number would never match. Adding 1 to both sides makes
                        // values near zero comparable.
                        QVERIFY2(qFuzzyCompare(1.0 + ours.toDouble(), 1.0 + v.value("n").toDouble()),
                                 qPrintable(where));
                    } else if (v.contains("b")) {
                        QCOMPARE(ours.toBool(), v.value("b").toBool());
                    } else if (v.contains("d")) {
                        // The text must have the shape the script wrote: with a time for a
                        // date-time value, without one for a plain date.
                        const QString iso = ours.typeId() == QMetaType::QDateTime
                                                ? ours.toDateTime().toString("yyyy-MM-dd HH:mm:ss")
                                                : ours.toDate().toString("yyyy-MM-dd");
                        QVERIFY2(iso == v.value("d").toString(), qPrintable(where));
                    } else if (v.contains("s")) {
                        const QString s = v.value("s").toString();
                        bool ascii = true;
                        for (QChar c : s)
                            ascii = ascii && c.unicode() < 0x80;
                        if (ascii) // other code pages decode differently by design
                            QVERIFY2(ours.toString() == s,
                                     qPrintable(where + ": " + ours.toString() + " / " + s));
                    }
                    ++compared;
                }
            }
        }
        // Several branches above skip a file or a field; this floor fails the test if they ever
        // skip nearly everything.
        QVERIFY(compared > 1000);
    }

    void truncatedAtEveryLength()
    {
        const QByteArray full = sampleTable(m_dir.path());
        const QString p = m_dir.filePath("cut.dbf");
        const int hl = 32 + 4 * 32 + 1;
        const int rl = 1 + 12 + 10 + 6 + 8;
        // The upper bound is included, so the last round reads the undamaged file.
        for (int len = 0; len <= full.size(); ++len) {
            writeBytes(p, full.left(len));
            const qint64 n = readEverything(p);
            if (len < hl) {
                QVERIFY2(n == -1, qPrintable(QString::number(len)));
            } else {
                // The header still claims five records, but whole ones present in the file decide.
                // At 197 bytes (197 - 161) / 37 is 0, at 198 it is 1, and at the full 347 it is
                // 186 / 37 = 5, the end mark adding none.
                QCOMPARE(n, qint64(std::min(5, (len - hl) / rl)));
            }
        }
    }

    void corruptedHeaderBytesNeverCrash()
    {
        const QByteArray full = sampleTable(m_dir.path());
        const QString p = m_dir.filePath("bad.dbf");
        const int hl = 32 + 4 * 32 + 1;
        // Values at the edges of a byte, signed and unsigned, together with the header terminator
        // 0x0D and a blank.
        const char values[] = {'\0', '\x01', '\x0D', ' ', '\x7F', '\xFF'};
        for (int at = 0; at < hl; ++at) {
            for (char v : values) {
                QByteArray b = full;
                b[at] = v;
                writeBytes(p, b);
                // The result is ignored on purpose: a damaged header may be read or refused, as
                // long as nothing but a StoreError comes out.
                readEverything(p);
            }
        }
        // The seed is fixed, so a failing round happens again on the next run.
        QRandomGenerator rng(20240315);
        for (int round = 0; round < 1500; ++round) {
            QByteArray b = full;
            // Between one and six bytes are overwritten, at positions below hl + 20 = 181, which
            // reaches into the first record. One round in four also cuts the file to between 0 and
            // 346 bytes.
            const int flips = 1 + int(rng.bounded(6));
            for (int k = 0; k < flips; ++k)
                b[int(rng.bounded(quint32(hl + 20)))] = char(rng.bounded(256));
            if (rng.bounded(4) == 0)
                b.truncate(int(rng.bounded(quint32(b.size()))));
            writeBytes(p, b);
            readEverything(p);
        }
    }

    void damagedHeaders_data()
    {
        // The fields column has no effect in rows with -1, because the test returns before it
        // looks at the fields.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("records"); // -1: refused, -2: any number
        QTest::addColumn<int>("fields");
        QTest::newRow("shorter than a header") << "short" << -1 << 0;
        QTest::newRow("header longer than the file") << "longheader" << -1 << 0;
        QTest::newRow("header length below 32") << "tinyheader" << -1 << 0;
        QTest::newRow("no terminator") << "noterm" << 5 << 4;
        QTest::newRow("record length one short, fields agree with the size") << "rlshort" << 5 << 4;
        QTest::newRow("record length zero") << "rlzero" << 5 << 4;
        QTest::newRow("last field runs past the record") << "fieldpast" << -2 << 3;
        QTest::newRow("descriptor type zero") << "typezero" << 5 << 4;
        QTest::newRow("dBase 7 layout") << "dbase7" << 2 << 2;
    }
    void damagedHeaders()
    {
        QFETCH(QString, damage);
        QFETCH(int, records);
        QFETCH(int, fields);
        QByteArray b = sampleTable(m_dir.path());
        const int hl = 32 + 4 * 32 + 1;
        const int rl = 1 + 12 + 10 + 6 + 8;
        if (damage == "short") {
            b.truncate(20);
        } else if (damage == "longheader") {
            // 347 + 100 = 447 points past the end of the file, so the header cannot be complete.
            put16(b, 8, b.size() + 100);
        } else if (damage == "tinyheader") {
            put16(b, 8, 16);
        } else if (damage == "noterm") {
            b[hl - 1] = ' ';
        } else if (damage == "rlshort") {
            // The header now says 36, which would make a file of 161 + 5 * 36 + 1 = 342 bytes. The
            // fields add up to 37 and explain the real 347, so their sum has to win.
            put16(b, 10, rl - 1);
        } else if (damage == "rlzero") {
            put16(b, 10, 0);
        } else if (damage == "fieldpast") {
            // With 33 bytes per record the date, which occupies bytes 29 to 36, no longer fits and
            // is dropped, leaving three fields.
            put16(b, 10, rl - 4); // and the size no longer fits the fields either
            b.append(QByteArray(37, ' '));
        } else if (damage == "typezero") {
            // Byte 11 of a descriptor is the type; this is the fourth one, the date column. The
            // field is still counted, so four are expected.
            b[32 + 3 * 32 + 11] = '\0'; // an unknown type reads as NULL
        } else if (damage == "dbase7") {
            // 68-byte fixed part, 48-byte descriptors: C(5) and N(4,0), two records.
            QByteArray h(68 + 2 * 48 + 1, '\0');
            h[0] = char(0x04);
            h[4] = 2;
            put16(h, 8, h.size());
            put16(h, 10, 1 + 5 + 4);
            // The number of bytes replaced equals the length of the name, so the array keeps its
            // size and the offsets after it stay valid.
            h.replace(68, 4, "NUME");
            h[68 + 32] = 'C';
            h[68 + 33] = 5;
            h.replace(68 + 48, 2, "ID");
            h[68 + 48 + 32] = 'N';
            h[68 + 48 + 33] = 4;
            h[h.size() - 1] = '\x0D';
            // Each record is 10 bytes: a blank flag, five bytes of text and four of number.
            b = h + " Ana     1 Ion     2\x1A";
        }
        const QString p = m_dir.filePath("damaged.dbf");
        writeBytes(p, b);
        QString error;
        const qint64 n = readEverything(p, &error);
        if (records != -2)
            QCOMPARE(n, qint64(records));
        if (records == -1) {
            QVERIFY2(error.contains("damaged.dbf"), qPrintable(error));
            return;
        }
        auto t = DbfTable::open(p, OpenMode::Shared, true);
        QCOMPARE(t->fields().size(), fields);
        QVERIFY(!t->isWritable() || damage == "typezero" || damage == "noterm");
        if (damage == "dbase7") {
            QCOMPARE(t->record(1), (QVariantList{"Ion", qlonglong(2)}));
        } else if (records == 5) {
            // The last record starts at 161 + 4 * 37 = 309, so its text comes out right only if
            // the record length was worked out correctly.
            QCOMPARE(t->value(4, 0), QVariant("Nume 4"));
        }
    }
};

QTEST_GUILESS_MAIN(TstDbfCorpus)
#include "tst_dbfcorpus.moc"
