// The archive format: what the writer puts down byte for byte, and how the reader copes
// with archives that were damaged or built to do harm.

#include "ArchiveBuilder.h"
#include "TestSupport.h"
#include "backup/Archive.h"
#include "store/DbfFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace vodra::backup;
using namespace vodra::test;

namespace {

// Records, digits and blanks, as in a table; large enough to span several read buffers.
QByteArray tableLike(int bytes, quint32 seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rnd(seed);
    QByteArray out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        out += " POPESCU ION         STR. MORII NR.";
        // Numbers are padded to a fixed width, as table fields are: 42 becomes three blanks and
        // "42".
        out += QByteArray::number(rnd.bounded(1000)).rightJustified(5, ' ');
        out += QByteArray::number(rnd.bounded(100000) / 100.0, 'f', 2).rightJustified(12, ' ');
        out += "20240131";
    }
    // The last record usually overshoots; cutting it gives exactly the size asked for, which the
    // tests compare with the archive's size field.
    out.resize(bytes);
    return out;
}

QByteArray randomBytes(int n, quint32 seed)
{
    // Random bytes hardly compress, so their stream comes out slightly longer than the data.
    QRandomGenerator rnd(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(rnd.bounded(256));
    return b;
}

// Entries of the folder, for checking that nothing appeared beside the target.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// Checks the writer and the reader separately against bytes laid out by ArchiveBuilder, then
// against each other in a round trip. The layout is a 32-bit count, then for each entry the name
// length, the name in Windows-1250, the content size and a zlib stream. There are no offsets or
// separators, so a reader finds the next entry only by finishing the previous stream exactly.
// Reading is tried both from a file and from memory, and failures are judged by the folder's
// contents as well as by the result.
class TestArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesInCodePage_data();
    void namesInCodePage();
    void writerLaysOutEveryField();
    void roundTrip_data();
    void roundTrip();
    void readerRefuses_data();
    void readerRefuses();
    void emptyCountReadsNothing();
    void writerRefusesNamesThatCannotComeBack_data();
    void writerRefusesNamesThatCannotComeBack();
    void failedWriteKeepsPreviousArchive();
    void listChecksWithoutWriting();
    void tableJournalsAreNotSaved();
};

void TestArchive::namesInCodePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: no Windows-1250 form

    QTest::newRow("ascii") << "Oameni.dbf" << QByteArray("Oameni.dbf");
    QTest::newRow("t cedilla") << QString::fromUtf8("Situa\u0163ie.xls") << QByteArray("Situa\xfeie.xls");
    // Each character takes one byte in the code page, the euro sign 0x80 and the a with breve
    // 0xE3, although both are longer in UTF-8.
    QTest::newRow("euro, a breve") << QString::fromUtf8("\u20ac\u0103") << QByteArray("\x80\xe3");
    QTest::newRow("s comma below has none") << QString::fromUtf8("\u0219") << QByteArray();
    QTest::newRow("cyrillic has none") << QString::fromUtf8("\u0434") << QByteArray();
}

void TestArchive::namesInCodePage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QByteArray enc;
    const bool ok = EncodeArchiveName(name, &enc);
    // An empty expected value means that encoding must fail; there is then nothing to decode, and
    // the test stops below.
    QCOMPARE(ok, !bytes.isEmpty());
    if (!ok)
        return;
    QCOMPARE(enc, bytes);
    QString back;
    QVERIFY(DecodeArchiveName(enc, &back));
    QCOMPARE(back, name);
}

void TestArchive::writerLaysOutEveryField()
{
    QTemporaryDir dir;
    const QByteArray first = "first file";
    const QByteArray second = tableLike(5000, 1);
    writeBytes(dir.filePath("A.dbf"), first);
    // The first letter is the single byte 0xDE in the archive, so the stored length is 8, not the
    // 9 bytes of UTF-8. The expected value keeps "\xde" and "ara.txt" as separate literals,
    // because the hex escape would otherwise take in the following a.
    writeBytes(dir.filePath(QString::fromUtf8("\u0162ara.txt")), second);
    const QString archive = dir.filePath("out.vodra");
    const ArchiveResult r =
        WriteArchiveFiles({dir.filePath("A.dbf"), dir.filePath(QString::fromUtf8("\u0162ara.txt"))}, archive);
    QVERIFY2(r.ok, qPrintable(r.error));

    // The whole archive, field by field: nothing between the entries, nothing after them,
    // each stream the level-9 stream of the file.
    const QByteArray expected = le32(2) + le32(5) + "A.dbf" + le32(first.size()) + zlibStream(first) +
                                le32(8) +
                                "\xde"
                                "ara.txt" +
                                le32(second.size()) + zlibStream(second);
    const QByteArray got = fileBytesOrMissing(archive);
    // Compared as hex so that a difference in binary data is readable in the failure message.
    QCOMPARE(got.toHex(), expected.toHex());
    // The first stream starts at 17: 4 for the count, 4 for the name length, 5 for "A.dbf" and 4
    // for the size. 78 DA is the zlib header of the highest compression levels.
    QCOMPARE(got.mid(4 + 4 + 5 + 4, 2), QByteArray("\x78\xda"));
    QCOMPARE(entriesOf(dir.path()), QStringList({"A.dbf", "out.vodra", QString::fromUtf8("\u0162ara.txt")}));
}

void TestArchive::roundTrip_data()
{
    QTest::addColumn<QList<QByteArray>>("contents");

    QTest::newRow("one small file") << QList<QByteArray>{"x"};
    // The tiny entry sits between tables of 9 and 3 MiB, so a reader that buffered past the end of
    // one stream must still start the next at the right byte.
    QTest::newRow("tables larger than the buffers")
        << QList<QByteArray>{tableLike(9 << 20, 2), "tiny", tableLike(3 << 20, 3)};
    // The random part grows a little when deflated, while 6 MiB of blanks shrinks to a few
    // kilobytes, so both extremes meet in one archive.
    QTest::newRow("incompressible next to repetitive")
        << QList<QByteArray>{randomBytes(5 << 20, 4), QByteArray(6 << 20, ' '), randomBytes(17, 5)};
}

void TestArchive::roundTrip()
{
    QFETCH(QList<QByteArray>, contents);
    QTemporaryDir dir;
    // Sources and targets are kept in separate folders, so a file found in a target can only have
    // come from reading the archive.
    QDir().mkpath(dir.filePath("src"));
    QStringList files;
    for (int i = 0; i < contents.size(); ++i) {
        files << dir.filePath("src/F" + QString::number(i) + ".DBF");
        writeBytes(files.last(), contents[i]);
    }
    const QString archive = dir.filePath("a.vodra");
    QVERIFY(WriteArchiveFiles(files, archive).ok);

    // Through the file reader and through the memory reader.
    for (const bool fromMemory : {false, true}) {
        // Each reader gets its own folder; the second could otherwise pass on files left by the
        // first.
        const QString target = dir.filePath(fromMemory ? "mem" : "file");
        QDir().mkpath(target);
        const ArchiveResult r =
            fromMemory ? ReadArchiveData(fileBytesOrMissing(archive), target) : ReadArchive(archive, target);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.entries.size(), contents.size());
        for (int i = 0; i < contents.size(); ++i) {
            const QString name = "F" + QString::number(i) + ".DBF";
            // Entries must come back in the order given to the writer. The extra parentheses keep
            // the commas inside the braces from being taken as macro arguments.
            QCOMPARE(r.entries[i], (ArchiveEntry{name, contents[i].size()}));
            QVERIFY(fileBytesOrMissing(target + "/" + name) == contents[i]);
        }
    }
}

void TestArchive::readerRefuses_data()
{
    QTest::addColumn<QByteArray>("archive");

    const QByteArray body = "content of a table";
    const RawEntry good = RawEntry::of("GOOD.DBF", body);
    // Builds an archive that is correct except for the name, so a refusal can only be due to the
    // name.
    auto named = [&body](const QByteArray& name) { return rawArchive({RawEntry::of(name, body)}); };
    const QByteArray goodArchive = rawArchive({good});

    QTest::newRow("empty file") << QByteArray();
    // The length is given explicitly because the literal contains a zero byte. Two bytes are half
    // of the count field.
    QTest::newRow("count cut short") << QByteArray("\x01\x00", 2);
    QTest::newRow("negative count") << rawArchive(-1, {});
    QTest::newRow("count without entries") << rawArchive(1, {});
    QTest::newRow("count beyond the file size") << rawArchive(1000, {good});
    QTest::newRow("more entries than stored") << rawArchive(2, {good});
    QTest::newRow("data after the last entry") << rawArchive(1, {good}, "x");
    QTest::newRow("empty name") << named("");
    // The fourth member overrides the stored length, here -5 for a name of one byte.
    QTest::newRow("negative name length") << rawArchive({{"A", 3, zlibStream("abc"), -5}});
    QTest::newRow("name length beyond the file") << rawArchive({{"A", 3, zlibStream("abc"), 200}});
    // Common file systems allow 255 bytes for a name, so 300 could not be created.
    QTest::newRow("name too long for a file name") << named(QByteArray(300, 'a'));
    // 130 bytes stored, 260 as the UTF-8 name a restore would create.
    QTest::newRow("name too long once in UTF-8") << named(QByteArray(130, '\xe3'));
    QTest::newRow("dot") << named(".");
    QTest::newRow("dot dot") << named("..");
    QTest::newRow("parent step") << named("../escape.dbf");
    QTest::newRow("slash") << named("sub/x.dbf");
    QTest::newRow("absolute") << named("/tmp/x.dbf");
    QTest::newRow("backslash") << named("..\\x.dbf");
    QTest::newRow("drive") << named("C:x.dbf");
    QTest::newRow("zero byte in the name") << named(QByteArray("a\0b", 3));
    QTest::newRow("control character") << named("a\nb");
    // Windows-1250 assigns no character to 0x81, so the name cannot be decoded.
    QTest::newRow("byte undefined in the code page") << named("a\x81");
    QTest::newRow("negative size") << rawArchive({{"A.DBF", -1, zlibStream(body)}});
    // The body has 18 bytes: this row claims 17 and the next claims 19. The stream itself is
    // intact in both, so the reader has to compare the size with what inflating yields.
    QTest::newRow("stream longer than the size")
        << rawArchive({{"A.DBF", qint32(body.size() - 1), zlibStream(body)}});
    QTest::newRow("stream shorter than the size")
        << rawArchive({{"A.DBF", qint32(body.size() + 1), zlibStream(body)}});
    // 0x7fffffff is the largest value the signed field can hold. The claim must be refused once
    // the short stream ends.
    QTest::newRow("size of 2 GiB over a short stream")
        << rawArchive({{"A.DBF", 0x7fffffff, zlibStream(body)}});
    QTest::newRow("no stream") << rawArchive(1, {{"A.DBF", 10, {}}});
    QTest::newRow("stream cut short") << goodArchive.left(goodArchive.size() - 3);
    // A zlib stream ends with its Adler-32 checksum, so this changes only the check, not the data.
    // XOR with a nonzero value is certain to alter the byte.
    QByteArray badCheck = goodArchive;
    badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0x55);
    QTest::newRow("wrong Adler-32") << badCheck;
    QByteArray badData = goodArchive;
    // The stream starts at 20: count 4, name length 4, "GOOD.DBF" 8, size 4. Adding 3 passes the
    // two header bytes and the first deflate byte, so the damage falls inside the compressed data.
    badData[4 + 4 + 8 + 4 + 3] = char(0xff);
    QTest::newRow("damaged deflate data") << badData;
    // zlib accepts a gzip header only when asked to, so a reader set for plain zlib streams stops
    // at the first bytes.
    QTest::newRow("gzip instead of zlib")
        << rawArchive({{"A.DBF", 3, QByteArray::fromHex("1f8b08000000000002034b4c4a0600c241243503000000")}});
    // Bit 0x20 of the second header byte, set in 0xbb, announces a preset dictionary. The header
    // check still holds, as 0x78bb is 30907, or 31 times 997, so the refusal must come from the
    // missing dictionary.
    QTest::newRow("stream needing a dictionary")
        << rawArchive({{"A.DBF", 3, QByteArray::fromHex("78bb0000000000")}});
    // One bad entry must fail the whole read, even though the entry before it was accepted and its
    // file may already be written.
    QTest::newRow("damaged second entry after a good one")
        << rawArchive({good, {"B.DBF", qint32(body.size()), zlibStream(body).left(6)}});
}

void TestArchive::readerRefuses()
{
    QFETCH(QByteArray, archive);
    QTemporaryDir dir;
    // The target lies one level below the temporary folder, so a name such as "../escape.dbf"
    // would show up beside it and be caught by the listing.
    const QString target = dir.filePath("target");
    QVERIFY(QDir().mkpath(target));
    const QString archivePath = dir.filePath("in.vodra");
    writeBytes(archivePath, archive);

    for (const bool fromMemory : {false, true}) {
        const ArchiveResult r =
            fromMemory ? ReadArchiveData(archive, target) : ReadArchive(archivePath, target);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        // Nothing may appear beside the target, and inside it only files of accepted entries.
        QCOMPARE(entriesOf(dir.path()), QStringList({"in.vodra", "target"}));
        // Both passes use the same target, so files from the first may still be there in the
        // second. What matters is that no name outside this list appears.
        const QStringList accepted{"GOOD.DBF", "A.DBF", "B.DBF"};
        for (const QString& name : entriesOf(target))
            QVERIFY2(accepted.contains(name), qPrintable(name));
    }
}

void TestArchive::emptyCountReadsNothing()
{
    QTemporaryDir dir;
    // Four zero bytes are a valid archive without entries, unlike the file of no bytes at all,
    // which is refused.
    const ArchiveResult r = ReadArchiveData(le32(0), dir.path());
    QVERIFY(r.ok);
    QVERIFY(r.entries.isEmpty());
    QVERIFY(entriesOf(dir.path()).isEmpty());
}

void TestArchive::writerRefusesNamesThatCannotComeBack_data()
{
    QTest::addColumn<QString>("name");
    // A backslash, a colon or a tab is an ordinary character in a Linux file name, so these files
    // can be created here; the reader would refuse the same names.
    QTest::newRow("backslash") << "a\\b.dbf";
    QTest::newRow("drive colon") << "c:b.dbf";
    QTest::newRow("outside the code page") << QString::fromUtf8("Facturi\u0219.dbf");
    QTest::newRow("control character") << "a\tb";
}

void TestArchive::writerRefusesNamesThatCannotComeBack()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // A good file comes first, so the writer meets the bad name with an acceptable entry ahead of
    // it, and still no archive may remain.
    writeBytes(dir.filePath("ok.dbf"), "fine");
    writeBytes(dir.filePath(name), "data");
    const QString archive = dir.filePath("out.vodra");
    const ArchiveResult r = WriteArchiveFiles({dir.filePath("ok.dbf"), dir.filePath(name)}, archive);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(name));
    QVERIFY(!QFileInfo::exists(archive));
}

void TestArchive::failedWriteKeepsPreviousArchive()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("out.vodra");
    writeBytes(archive, "previous archive");
    writeBytes(dir.filePath("a.dbf"), "a");
    // The second file was never created. The failure must leave the earlier archive byte for byte
    // as it was, so the target may be replaced only after a complete write.
    const ArchiveResult r = WriteArchiveFiles({dir.filePath("a.dbf"), dir.filePath("vanished.dbf")}, archive);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("vanished.dbf"));
    QCOMPARE(fileBytesOrMissing(archive), QByteArray("previous archive"));
    QCOMPARE(entriesOf(dir.path()), QStringList({"a.dbf", "out.vodra"})); // no temporary left
}

void TestArchive::listChecksWithoutWriting()
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.vodra");
    writeBytes(good, rawArchive({RawEntry::of("A.DBF", "abc"), RawEntry::of("B.txt", tableLike(100000, 7))}));
    const ArchiveResult r = ListArchive(good);
    QVERIFY(r.ok);
    // The sizes listed are those of the contents, not of the compressed streams.
    QCOMPARE(r.entries, (QList<ArchiveEntry>{{"A.DBF", 3}, {"B.txt", 100000}}));

    const QString bad = dir.filePath("bad.vodra");
    // The second stream inflates to 4 bytes while the entry claims 5. Reading the headers alone
    // would miss this, so listing has to inflate the streams too.
    writeBytes(bad, rawArchive({RawEntry::of("A.DBF", "abc"), {"B.txt", 5, zlibStream("abcd")}}));
    QVERIFY(!ListArchive(bad).ok);
    QCOMPARE(entriesOf(dir.path()), QStringList({"bad.vodra", "good.vodra"}));
}

// Nothing here needs a window, so the tests run with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestArchive)

void TestArchive::tableJournalsAreNotSaved()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    const QString table = data + "/T.dbf";
    QVERIFY(QDir().mkpath(data));
    // The returned table is a temporary that goes at the end of the statement, so the record is
    // written and this test no longer holds the table when archiving starts.
    vodra::store::DbfTable::create(table, {vodra::store::FieldDef::Char("A", 4)})->append({"x"});
    const QString journal = vodra::store::detail::journalPathFor(table);

    // Left by a writer that died before it was complete: dropped, the table saved.
    writeBytes(journal, "VDRJRNL1 cut short");
    ArchiveResult r = WriteArchive(data, dir.filePath("a.vodra"));
    QVERIFY2(r.ok, qPrintable(r.error));
    // A single entry shows that the journal was neither archived as a file of its own nor the
    // cause of losing the table.
    QCOMPARE(r.entries.size(), 1);
    QCOMPARE(r.entries.first().name, QString("T.dbf"));
    QVERIFY(!QFileInfo::exists(journal));

    // A writer still holds its journal: no archive until it is done.
    auto writer = vodra::store::detail::DbfFile::open(table, vodra::store::OpenMode::Shared,
                                                      vodra::store::detail::Access::ReadWrite);
    // The lock is what sets this case apart: both journals are incomplete, but this one has a live
    // writer. It is taken before the journal appears, so the journal is never without its owner.
    writer->lockWrite();
    writeBytes(journal, "VDRJRNL1 being written");
    r = WriteArchive(data, dir.filePath("b.vodra"));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("T.dbf"), qPrintable(r.error));
    QVERIFY(!QFileInfo::exists(dir.filePath("b.vodra")));
    // A journal in use belongs to its writer, so the refused archive must leave it in place,
    // unlike the abandoned one above.
    QVERIFY(QFileInfo::exists(journal));
    writer->unlockWrite();
}

#include "tst_archive.moc"
