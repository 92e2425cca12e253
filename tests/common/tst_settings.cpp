/*
 * Checks the settings file and the counters stored in its INDEX section, mostly by writing exact
 * bytes into a temporary data folder, calling the functions and comparing the results with what is
 * then stored. Taking a counter returns the stored number and stores the next free one, with a
 * lock file beside the settings file. A counter that cannot be read as a number continues after
 * the largest id of its table, if it has one. The last test runs two processes on one folder to
 * show that the lock holds between them. Each test function builds its own TempProgram, so they
 * share no settings.
 */
#include "TestSupport.h"

#include "common/DataFolder.h"
#include "common/Settings.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QTest>

using namespace vodra;
using namespace vodra::test;

namespace {

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void write_data();
    void write();
    void missingFileReadsEmptyAndWriteCreatesIt();
    void codePage();
    void dataAndLocalFilesAreSeparate();
    void writeFailureIsReported();
    void counters_data();
    void counters();
    void readCounterDoesNotChangeIt();
    void takeCountersReservesABlock();
    void staleLockIsBroken();
    void unreadableCounterContinuesAfterItsTable_data();
    void unreadableCounterContinuesAfterItsTable();
    void counterAtTheLargestValueIsRefused_data();
    void counterAtTheLargestValueIsRefused();
    void lockFileInTheWayIsNamed();
    void twoProcessesNeverGetTheSameValue();
};

void TestSettings::read_data()
{
    // A plain literal streamed into a row becomes a QString, so the cells of this column need an
    // explicit QByteArray.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray basic = "[CONST]\r\nPRETUA=3.5\r\nDENUMSOC=Apa Nord\r\n[INDEX]\r\nIDOM=12\r\n";
    QTest::newRow("plain") << basic << "CONST"
                           << "PRETUA"
                           << "3.5";
    QTest::newRow("case of section and key ignored") << basic << "const"
                                                     << "denumsoc"
                                                     << "Apa Nord";
    QTest::newRow("second section") << basic << "INDEX"
                                    << "IDOM"
                                    << "12";
    // PRETUA does exist, but under CONST: a lookup must not run across a section header.
    QTest::newRow("key of another section is not found") << basic << "INDEX"
                                                         << "PRETUA"
                                                         << "";
    QTest::newRow("missing key") << basic << "CONST"
                                 << "PRETUC"
                                 << "";
    QTest::newRow("missing section") << basic << "D394"
                                     << "IDOM"
                                     << "";
    // The first equals sign ends the key and the rest belongs to the value.
    QTest::newRow("value with equals signs") << QByteArray("[CONST]\nFILTRU=A=B=C\n") << "CONST"
                                             << "FILTRU"
                                             << "A=B=C";
    QTest::newRow("blanks around key and value") << QByteArray("[ CONST ]\n  PRETUA  =  3.5  \n") << "CONST"
                                                 << "PRETUA"
                                                 << "3.5";
    QTest::newRow("LF line ends") << QByteArray("[A]\nK=1\n[B]\nK=2\n") << "B"
                                  << "K"
                                  << "2";
    QTest::newRow("no final line break") << QByteArray("[A]\r\nK=last") << "A"
                                         << "K"
                                         << "last";
    QTest::newRow("comment lines are not keys") << QByteArray("[A]\n;K=commented\nK=real\n") << "A"
                                                << "K"
                                                << "real";
    QTest::newRow("key before any section is not in a section") << QByteArray("K=outside\n[A]\nX=1\n") << "A"
                                                                << "K"
                                                                << "";
    // Section names are compared without case, so [A] and [a] are duplicates and the first one
    // answers.
    QTest::newRow("first of duplicate sections") << QByteArray("[A]\nK=1\n[a]\nK=2\n") << "A"
                                                 << "K"
                                                 << "1";
    QTest::newRow("empty value") << QByteArray("[A]\nK=\n") << "A"
                                 << "K"
                                 << "";
    // The bare K is passed over and the search goes on to K=2, rather than ending with an empty
    // value.
    QTest::newRow("line without equals sign is no key") << QByteArray("[A]\nK\nK=2\n") << "A"
                                                        << "K"
                                                        << "2";
}

void TestSettings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    test::TempProgram p;
    const QString path = settingsFilePath(p.ctx().dataFolder);
    writeBytes(path, file);
    const QString v = ReadSetting(p.ctx(), section, key);
    QCOMPARE(v, expected);
    // QCOMPARE treats a null and an empty QString as equal, so this separate check is what proves
    // that a missing key gives an empty string that is not null.
    QVERIFY(!v.isNull());
}

void TestSettings::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The lookup ignores case, so "const" and "PRETUA" find PretUA; just the text after its equals
    // sign changes, and comments, blank lines and line ends stay as they were.
    QTest::newRow("replaces the value, keeps the key's spelling and every other line")
        << QByteArray("; setari\r\n[CONST]\r\nPretUA=1\r\n\r\n; tarife\r\nPRETUC=2\r\n[INDEX]\r\nIDOM=5\r\n")
        << "const"
        << "PRETUA"
        << "3.5"
        << QByteArray(
               "; setari\r\n[CONST]\r\nPretUA=3.5\r\n\r\n; tarife\r\nPRETUC=2\r\n[INDEX]\r\nIDOM=5\r\n");
    // The new line goes before the blank line that separates the sections, so C=3 follows B=2 and
    // does not drift towards [INDEX].
    QTest::newRow("new key goes after the section's last key")
        << QByteArray("[CONST]\nA=1\nB=2\n\n[INDEX]\nIDOM=5\n") << "CONST"
        << "C"
        << "3" << QByteArray("[CONST]\nA=1\nB=2\nC=3\n\n[INDEX]\nIDOM=5\n");
    QTest::newRow("new key in an empty section") << QByteArray("[CONST]\n[INDEX]\nIDOM=5\n") << "CONST"
                                                 << "A"
                                                 << "1" << QByteArray("[CONST]\nA=1\n[INDEX]\nIDOM=5\n");
    // A blank line is put before the new header, and the added lines take over the CRLF ends
    // already in use.
    QTest::newRow("new section at the end")
        << QByteArray("[CONST]\r\nA=1\r\n") << "INDEX"
        << "IDOM"
        << "1" << QByteArray("[CONST]\r\nA=1\r\n\r\n[INDEX]\r\nIDOM=1\r\n");
    // The null QByteArray tells write() to create no file beforehand. A new file gets CRLF line
    // ends and no leading blank line.
    QTest::newRow("new file") << QByteArray() << "SERVER"
                              << "Cale"
                              << "/mnt/date" << QByteArray("[SERVER]\r\nCale=/mnt/date\r\n");
    QTest::newRow("value with equals signs") << QByteArray("[A]\nF=x\n") << "A"
                                             << "F"
                                             << "(A=1)" << QByteArray("[A]\nF=(A=1)\n");
    // The CR LF pair becomes one blank. Written as it is, the tail "IDOM=1" would be read back as
    // a key of its own.
    QTest::newRow("line break in a value cannot add keys")
        << QByteArray("[A]\nK=1\n") << "A"
        << "K"
        << "x\r\nIDOM=1" << QByteArray("[A]\nK=x IDOM=1\n");
    QTest::newRow("only the first of duplicate keys") << QByteArray("[A]\nK=1\nK=2\n") << "A"
                                                      << "k"
                                                      << "9" << QByteArray("[A]\nK=9\nK=2\n");
    // The missing line break is added first; otherwise the new key would be glued to the old value
    // as "K=1L=2".
    QTest::newRow("file without final line break") << QByteArray("[A]\r\nK=1") << "A"
                                                   << "L"
                                                   << "2" << QByteArray("[A]\r\nK=1\r\nL=2\r\n");
    // Lines that are not being written must keep their bytes, including 0x81, so they must not
    // depend on a conversion to text and back. In these literals a hex escape runs on through any
    // following hex digit, so a letter from a to f cannot come directly after one.
    QTest::newRow("bytes of the code page kept on other lines")
        << QByteArray("[CONST]\nDENUMSOC=Prim\xe3ria \xbaieni \x81\nPRETUA=1\n") << "CONST"
        << "PRETUA"
        << "2" << QByteArray("[CONST]\nDENUMSOC=Prim\xe3ria \xbaieni \x81\nPRETUA=2\n");
}

void TestSettings::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    test::TempProgram p;
    const QString path = settingsFilePath(p.ctx().dataFolder);
    // This tests for null and not for empty, so a row could also ask for an existing file of zero
    // bytes.
    if (!before.isNull())
        writeBytes(path, before);
    // Each row makes a single write and then compares the whole file, so a change to any other
    // line shows up too.
    WriteSetting(p.ctx(), section, key, value);
    QCOMPARE(fileBytesOrMissing(path), after);
    // Nothing is left beside the file: no temporary copy, no lock.
    QCOMPARE(QDir(p.ctx().dataFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Vodra.i"});
}

void TestSettings::missingFileReadsEmptyAndWriteCreatesIt()
{
    test::TempProgram p;
    AppContext ctx = p.ctx();
    // Neither level of this path has been created by the test, so the write has to make the
    // folders as well as the file.
    ctx.dataFolder = p.root() + "/nou/date";
    // A missing folder is no error for reading; it gives the same empty text as a missing key.
    QCOMPARE(ReadSetting(ctx, "CONST", "PRETUA"), QString(""));
    WriteSetting(ctx, "CONST", "PRETUA", "4");
    QCOMPARE(ReadSetting(ctx, "CONST", "PRETUA"), QString("4"));
    QVERIFY(QFile::exists(ctx.dataFolder + "/Vodra.i"));
}

void TestSettings::codePage()
{
    test::TempProgram p;
    const QString path = settingsFilePath(p.ctx().dataFolder);
    writeBytes(path, "[CONST]\r\nLOCALIT=\xbaieni\r\n");
    // Without a byte-order mark the single byte 0xba is read as the letter s with a cedilla.
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "LOCALIT"), QString::fromUtf8("şieni"));
    // New text is stored in the same one-byte form: 0xe3 for the a with breve and 0xde for the T
    // with cedilla.
    WriteSetting(p.ctx(), "CONST", "DENUMSOC", QString::fromUtf8("Primăria Ţăndărei"));
    QCOMPARE(fileBytesOrMissing(path),
             QByteArray("[CONST]\r\nLOCALIT=\xbaieni\r\nDENUMSOC=Prim\xe3ria \xde\xe3nd\xe3rei\r\n"));
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "DENUMSOC"), QString::fromUtf8("Primăria Ţăndărei"));

    // A file an administrator saved as UTF-8 (with the byte-order mark) stays readable and
    // stays UTF-8.
    writeBytes(path, "\xEF\xBB\xBF[CONST]\nLOCALIT=\xC8\x98ieni\n");
    // This is the S with a comma below, a different character from the cedilla letter above; it
    // must come back unchanged.
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "LOCALIT"), QString::fromUtf8("Șieni"));
    // The a with breve is now written as the two bytes C4 83 instead of 0xe3, because the encoding
    // follows the mark at the start of the file.
    WriteSetting(p.ctx(), "CONST", "ADRESA", QString::fromUtf8("Str. Mică"));
    QCOMPARE(fileBytesOrMissing(path),
             QByteArray("\xEF\xBB\xBF[CONST]\nLOCALIT=\xC8\x98ieni\nADRESA=Str. Mic\xC4\x83\n"));
}

void TestSettings::dataAndLocalFilesAreSeparate()
{
    test::TempProgram p;
    AppContext ctx = p.ctx();
    ctx.dataFolder = p.root() + "/retea";
    QDir().mkpath(ctx.dataFolder);
    WriteLocalSetting(ctx, "SERVER", "Cale", ctx.dataFolder);
    WriteSetting(ctx, "CONST", "PRETUA", "2");
    QCOMPARE(ReadLocalSetting(ctx, "SERVER", "Cale"), ctx.dataFolder);
    // Neither file falls back on the other: a key written to one reads as empty from the other, in
    // both directions.
    QCOMPARE(ReadSetting(ctx, "SERVER", "Cale"), QString(""));
    QCOMPARE(ReadSetting(ctx, "CONST", "PRETUA"), QString("2"));
    QCOMPARE(ReadLocalSetting(ctx, "CONST", "PRETUA"), QString(""));
    // Comparing the whole local file also shows that the write of PRETUA did not touch it.
    QCOMPARE(fileBytesOrMissing(ctx.localDataFolder + "/Vodra.i"),
             QByteArray("[SERVER]\r\nCale=" + ctx.dataFolder.toUtf8() + "\r\n"));
}

void TestSettings::writeFailureIsReported()
{
    // A data folder path that runs through a plain file can never be created, even by root.
    test::TempProgram p;
    writeBytes(p.root() + "/fisier", "x");
    AppContext ctx = p.ctx();
    ctx.dataFolder = p.root() + "/fisier/date";
    QVERIFY_THROWS_EXCEPTION(store::StoreError, WriteSetting(ctx, "CONST", "A", "1"));
    // Taking a counter must fail as well: a number whose successor could not be stored would be
    // handed out again.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, TakeCounter(ctx, "IDOM"));
}

void TestSettings::counters_data()
{
    QTest::addColumn<QByteArray>("before"); // the INDEX line, empty for none
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("stored");
    QTest::newRow("missing") << QByteArray() << "1"
                             << "2";
    QTest::newRow("empty") << QByteArray("IDOM=") << "1"
                           << "2";
    // Text that is not a number does not raise an error; the counter starts at 1 and the stored
    // text is replaced by 2.
    QTest::newRow("letters") << QByteArray("IDOM=abc") << "1"
                             << "2";
    QTest::newRow("number") << QByteArray("IDOM=41") << "41"
                            << "42";
    QTest::newRow("number with blanks") << QByteArray("IDOM= 7 ") << "7"
                                        << "8";
    // The 3.5 is neither rounded nor cut to 3; it counts as unreadable.
    QTest::newRow("not a whole number") << QByteArray("IDOM=3.5") << "1"
                                        << "2";
    QTest::newRow("lower-case key") << QByteArray("idom=9") << "9"
                                    << "10";
    // 4294967296 is 2 to the power of 32, which a 32-bit integer cannot hold, so this row fails if
    // the value is narrowed on the way.
    QTest::newRow("beyond 32 bits") << QByteArray("IDOM=4294967296") << "4294967296"
                                    << "4294967297";
}

void TestSettings::counters()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, taken);
    QFETCH(QString, stored);
    test::TempProgram p;
    const QString path = settingsFilePath(p.ctx().dataFolder);
    // The IDOM under CONST and the IDFACT beside the counter are there to reveal a write to the
    // wrong section or key; both are checked at the end.
    writeBytes(path, "[CONST]\r\nIDOM=999\r\n[INDEX]\r\nIDFACT=5\r\n" +
                         (before.isEmpty() ? QByteArray() : before + "\r\n"));
    QCOMPARE(TakeCounter(p.ctx(), "IDOM"), taken);
    QCOMPARE(ReadSetting(p.ctx(), "INDEX", "IDOM"), stored);
    // A counter holds the next number to give out, so after 41 is taken reading shows 42.
    QCOMPARE(ReadCounter(p.ctx(), "IDOM"), stored);
    QCOMPARE(ReadSetting(p.ctx(), "INDEX", "IDFACT"), QString("5"));
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "IDOM"), QString("999"));
}

void TestSettings::readCounterDoesNotChangeIt()
{
    test::TempProgram p;
    QCOMPARE(ReadCounter(p.ctx(), "IDCHIT"), QString("1"));
    // Asking for a missing counter must not create the settings file.
    QVERIFY(!QFile::exists(settingsFilePath(p.ctx().dataFolder)));
    // The text is stored as given, without a check; it is ReadCounter that treats it as unreadable
    // and answers 1, while the raw setting still says abc.
    WriteCounter(p.ctx(), "IDCHIT", "abc");
    QCOMPARE(ReadCounter(p.ctx(), "IDCHIT"), QString("1"));
    QCOMPARE(ReadSetting(p.ctx(), "INDEX", "IDCHIT"), QString("abc"));
    WriteCounter(p.ctx(), "IDCHIT", "17");
    QCOMPARE(ReadCounter(p.ctx(), "IDCHIT"), QString("17"));
    QCOMPARE(ReadCounter(p.ctx(), "IDCHIT"), QString("17"));
    // Reading twice gave 17 both times, so the first take still gets 17; each take then moves the
    // counter by one, up to 19.
    QCOMPARE(TakeCounter(p.ctx(), "IDCHIT"), QString("17"));
    QCOMPARE(TakeCounter(p.ctx(), "IDCHIT"), QString("18"));
    QCOMPARE(ReadCounter(p.ctx(), "IDCHIT"), QString("19"));
}

void TestSettings::takeCountersReservesABlock()
{
    test::TempProgram p;
    // The result is the first number of the block: 1 to 5 are reserved and 6 is stored for the
    // next caller.
    QCOMPARE(TakeCounters(p.ctx(), "IDFACT", 5), qint64(1)); // missing counts as 1
    QCOMPARE(ReadCounter(p.ctx(), "IDFACT"), QString("6"));
    QCOMPARE(TakeCounter(p.ctx(), "IDFACT"), QString("6"));
    QCOMPARE(TakeCounters(p.ctx(), "IDFACT", 0), qint64(7)); // an empty block still takes one
    QCOMPARE(ReadCounter(p.ctx(), "IDFACT"), QString("8"));
}

void TestSettings::staleLockIsBroken()
{
    // A lock file left by a workstation that died: unreadable and older than the stale time.
    test::TempProgram p;
    const QString lockPath = settingsFilePath(p.ctx().dataFolder) + ".lock";
    writeBytes(lockPath, "garbage");
    QFile f(lockPath);
    // The file must be open for setFileTime to work, and ReadWrite does not truncate it, so the
    // unreadable content stays.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    // Closed before the counter is taken, so that this test's own handle does not get in the way
    // of removing the file.
    f.close();
    QElapsedTimer t;
    t.start();
    QCOMPARE(TakeCounter(p.ctx(), "IDOM"), QString("1"));
    // The right number alone would not tell a broken lock from a long wait, hence the time limit.
    QVERIFY2(t.elapsed() < 10000, "the stale lock held the counter back");
    QCOMPARE(ReadCounter(p.ctx(), "IDOM"), QString("2"));
    // The lock taken in its place must be released too, leaving no lock file behind.
    QVERIFY(!QFile::exists(lockPath));
}

void TestSettings::unreadableCounterContinuesAfterItsTable_data()
{
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QByteArray>("value"); // as stored; empty for a missing key
    QTest::addColumn<QString>("taken");
    // The consumers inserted below have the ids 5, 12 and 3, so the counter goes on with 13.
    QTest::newRow("letters: after the largest consumer") << "IDOM" << QByteArray("abc") << "13";
    QTest::newRow("not whole: after the largest consumer") << "IDOM" << QByteArray("3.5") << "13";
    // A missing key is not the same as an unreadable one: it gives 1 although the table holds rows
    // up to 12.
    QTest::newRow("missing: counts as 1") << "IDOM" << QByteArray() << "1";
    QTest::newRow("a readable value stays as it is") << "IDOM" << QByteArray("7") << "7";
    // The tables are created, but no row is added for this counter, so there is no largest id to
    // continue from.
    QTest::newRow("letters, empty table") << "IDFACT" << QByteArray("x") << "1";
    QTest::newRow("letters, no table behind the counter") << "NRF" << QByteArray("x") << "1";
}

void TestSettings::unreadableCounterContinuesAfterItsTable()
{
    QFETCH(QString, counter);
    QFETCH(QByteArray, value);
    QFETCH(QString, taken);
    test::TempProgram p;
    {
        // The inner block ends the database object before the counter functions run, so they do
        // not meet a connection still held here.
        store::Database db;
        vodra::CreateMissingTables(db, p.ctx());
        // The largest id stands in the middle, so an answer based on the first or the last row
        // would not pass.
        for (int id : {5, 12, 3})
            db.exec("INSERT INTO " + store::quoted(vodra::tablePath(p.ctx(), "Oameni")) +
                        " (IDOM) VALUES (?)",
                    {id});
    }
    // For an empty value no settings file is written at all, which makes the key missing rather
    // than blank.
    if (!value.isEmpty())
        writeBytes(settingsFilePath(p.ctx().dataFolder),
                   "[INDEX]\r\n" + counter.toLatin1() + "=" + value + "\r\n");
    // Reading must announce the same number that the take then hands out, also when it has to be
    // worked out from the table.
    QCOMPARE(ReadCounter(p.ctx(), counter), taken);
    QCOMPARE(TakeCounter(p.ctx(), counter), taken);
    // The take replaces the unreadable text with a number: after 13 is handed out, 14 is stored,
    // and the table is no longer needed.
    QCOMPARE(ReadCounter(p.ctx(), counter), QString::number(taken.toLongLong() + 1));
}

void TestSettings::counterAtTheLargestValueIsRefused_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("refused");
    // 9223372036854775807 is the largest qint64. Taking the number below it stores that largest
    // value, which still fits.
    QTest::newRow("one below the largest") << QByteArray("9223372036854775806") << 1 << false;
    // The number itself could be handed out, but its successor cannot be stored, so the take is
    // refused.
    QTest::newRow("the largest") << QByteArray("9223372036854775807") << 1 << true;
    // A start ending in 800 plus 8 ends in 808, one past the largest value; with 7, as in the next
    // row, it lands exactly on 807.
    QTest::newRow("a block past the largest") << QByteArray("9223372036854775800") << 8 << true;
    QTest::newRow("a block up to the largest") << QByteArray("9223372036854775800") << 7 << false;
}

void TestSettings::counterAtTheLargestValueIsRefused()
{
    QFETCH(QByteArray, value);
    QFETCH(int, count);
    QFETCH(bool, refused);
    test::TempProgram p;
    const QString path = settingsFilePath(p.ctx().dataFolder);
    writeBytes(path, "[INDEX]\r\nNRF=" + value + "\r\n");
    if (refused) {
        try {
            TakeCounters(p.ctx(), "NRF", count);
            QFAIL("a counter past the largest value was handed out");
        } catch (const store::StoreError& e) {
            // The message has to name the counter, so that the user can tell which one is
            // exhausted.
            QVERIFY2(e.message().contains("NRF"), qPrintable(e.message()));
        }
        // A refused take must leave the stored value as it was, with no part of the block
        // reserved.
        QCOMPARE(ReadSetting(p.ctx(), "INDEX", "NRF"), QString::fromLatin1(value));
    } else {
        QCOMPARE(TakeCounters(p.ctx(), "NRF", count), value.toLongLong());
        // The sum cannot overflow here, because the rows that are not refused end at the largest
        // value at most.
        QCOMPARE(ReadSetting(p.ctx(), "INDEX", "NRF"), QString::number(value.toLongLong() + count));
    }
}

void TestSettings::lockFileInTheWayIsNamed()
{
    // A folder where the lock file goes cannot be removed as a stale lock: say so at once,
    // and where, rather than wait and blame another computer.
    test::TempProgram p;
    const QString lockPath = settingsFilePath(p.ctx().dataFolder) + ".lock";
    // The inner folder keeps the lock path from being empty, so even an attempt to remove it as a
    // folder fails.
    QVERIFY(QDir().mkpath(lockPath + "/inside"));
    QElapsedTimer t;
    t.start();
    try {
        TakeCounter(p.ctx(), "IDOM");
        QFAIL("a counter was taken without its lock");
    } catch (const store::StoreError& e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(lockPath)), qPrintable(e.message()));
        // "alt calculator" means "another computer"; that explanation would send the user looking
        // in the wrong place.
        QVERIFY2(!e.message().contains("alt calculator"), qPrintable(e.message()));
    }
    // The limit shows that the obstacle is reported without first waiting for the lock to be
    // released.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}

void TestSettings::twoProcessesNeverGetTheSameValue()
{
    test::TempProgram p;
    const QString folder = p.ctx().dataFolder;
    // Written before the processes start, so the check at the end shows whether their many
    // rewrites of the same file lost another setting.
    WriteSetting(p.ctx(), "CONST", "PRETUA", "3.5");
    constexpr int each = 1000;
    QProcess a;
    QProcess b;
    // Both are started before either is waited for, so that their takes can overlap.
    for (QProcess* proc : {&a, &b})
        proc->start(VODRACTL, {"counter", "take", folder, "IDFACT", QString::number(each)});
    for (QProcess* proc : {&a, &b}) {
        // The limit is in milliseconds, ten minutes for each wait; it is there to stop a hang, not
        // to measure speed.
        QVERIFY(proc->waitForFinished(600000));
        QCOMPARE(proc->exitStatus(), QProcess::NormalExit);
        QVERIFY2(proc->exitCode() == 0, proc->readAllStandardError().constData());
    }
    QSet<qint64> seen;
    for (QProcess* proc : {&a, &b}) {
        // Splitting leaves an empty piece after the last line break, which the loop skips.
        const QList<QByteArray> lines = proc->readAllStandardOutput().split('\n');
        // Starting from 0 also makes the first value of each process prove that it is at least 1.
        qint64 previous = 0;
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            bool ok = false;
            const qint64 v = line.toLongLong(&ok);
            QVERIFY(ok);
            QVERIFY2(!seen.contains(v), qPrintable(QString("value %1 given twice").arg(v)));
            QVERIFY(v > previous); // each process sees its own values rise
            previous = v;
            seen.insert(v);
        }
    }
    // With 2000 different values in the set and each of 1 to 2000 found in it, there is neither a
    // duplicate nor a gap.
    QCOMPARE(seen.size(), 2 * each);
    for (qint64 v = 1; v <= 2 * each; ++v)
        QVERIFY(seen.contains(v));
    // The counter was missing at the start and so began at 1; after 2000 takes the next number is
    // 2001.
    QCOMPARE(ReadCounter(p.ctx(), "IDFACT"), QString::number(2 * each + 1));
    QCOMPARE(ReadSetting(p.ctx(), "CONST", "PRETUA"), QString("3.5"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
