// The dBase module: header bytes, value conversion both ways, record changes, pack and
// schema changes, exclusive opens, and the header states a crash or a foreign writer leaves.

#include "TestSupport.h"
#include "base/Clock.h"
#include "base/LittleEndian.h"
#include "store/DbfFile.h"
#include "store/DbfFormat.h"
#include "store/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <charconv>
#include <cstring>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vodra::store;
using namespace vodra::test;

namespace {

// Reads the array's memory directly, low byte first and without a range check, so the array must
// hold at + 4 bytes. Tests compare the size before they rely on an offset near the end.
quint32 u32At(const QByteArray& b, int at)
{
    return vodra::le::get32(b.constData() + at);
}

int u16At(const QByteArray& b, int at)
{
    return vodra::le::get16(b.constData() + at);
}

// data() detaches the array before the write, so another QByteArray that shared these bytes keeps
// its old content.
void putU32(QByteArray& b, int at, quint32 v)
{
    vodra::le::put32(b.data() + at, v);
}

} // namespace

// The tests share the temporary directory and the fixed clock, and otherwise work on files of
// their own from fresh(). Most write through DbfTable and then check the raw bytes as well as the
// values read back, so that a mistake made the same way in writing and reading still shows.
class TstDbfTable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised for each path handed out, so no two tests meet on one file; create() would refuse a
    // name already in use.
    int m_n = 0;
    QString fresh(const QString& stem = QStringLiteral("t"))
    {
        return m_dir.filePath(QStringLiteral("%1%2.dbf").arg(stem).arg(++m_n));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The header stores the date of the last change, so a fixed day makes those three bytes
        // predictable: 124, 3 and 15.
        vodra::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
    }
    void cleanupTestCase() { vodra::Clock::setFixed(QDateTime()); }

    void createWritesDbase3Header()
    {
        const QString p = fresh();
        // The returned table is destroyed at the end of this statement, so the file is closed
        // before its bytes are read. The first name is given in small letters to show that it is
        // stored in capitals.
        DbfTable::create(
            p, {FieldDef::Char("nume", 20), FieldDef::Decimal("SUMA", 10, 2), FieldDef::Date("DATAF")});
        const QByteArray b = fileBytes(p);
        // A header of 32 + 96 + 1 = 129 bytes and one end mark, since there are no records yet.
        QCOMPARE(b.size(), 32 + 3 * 32 + 1 + 1);
        QCOMPARE(quint8(b[0]), 0x03);
        QCOMPARE(quint8(b[1]), 124); // 2024 - 1900
        QCOMPARE(quint8(b[2]), 3);
        QCOMPARE(quint8(b[3]), 15);
        QCOMPARE(u32At(b, 4), 0u);
        QCOMPARE(u16At(b, 8), 129);
        QCOMPARE(u16At(b, 10), 1 + 20 + 10 + 8);
        QCOMPARE(quint8(b[28]), 0);
        QCOMPARE(quint8(b[29]), 0xC8); // code page 1250, so other readers decode the text right
        // The name field is 11 bytes, filled up with zeros. The explicit length is needed because
        // QByteArray would otherwise stop at the first zero.
        QCOMPARE(b.mid(32, 11), QByteArray("NUME\0\0\0\0\0\0\0", 11));
        QCOMPARE(b[32 + 11], 'C');
        QCOMPARE(quint8(b[32 + 16]), 20);
        QCOMPARE(b[64 + 11], 'N');
        QCOMPARE(quint8(b[64 + 16]), 10);
        QCOMPARE(quint8(b[64 + 17]), 2);
        QCOMPARE(b[96 + 11], 'D');
        QCOMPARE(quint8(b[96 + 16]), 8);
        QCOMPARE(b[128], '\x0D');
        QCOMPARE(b[129], '\x1A');

        // Creating over an existing table must fail and leave its bytes as they were.
        QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::create(p, {FieldDef::Char("A", 1)}));
        QCOMPARE(fileBytes(p), b);
    }

    // A creation cut short leaves no table behind: an empty or half-written file under the
    // table's name could never be opened, and would never be created anew either.
    void createInterruptedLeavesNoTable_data()
    {
        // The value is handed to the write hook: 0 stands for a kill before anything is written,
        // the others are returned to the writing code as the outcome of the write.
        QTest::addColumn<int>("injected"); // what the first write does
        QTest::addColumn<bool>("kill");
        QTest::newRow("killed before the header") << 0 << true;
        QTest::newRow("killed half way through the header") << int(detail::kKillAfterHalf) << true;
        QTest::newRow("disk full half way through the header") << ENOSPC << false;
    }
    void createInterruptedLeavesNoTable()
    {
        QFETCH(int, injected);
        QFETCH(bool, kill);
        const QString p = fresh();
        const QList<FieldDef> fields{FieldDef::Char("NUME", 20)};
        // A failed QVERIFY returns from the function at once. The destructor takes the hook away
        // on that path too, otherwise the writes of later tests would go on failing.
        struct Reset
        {
            ~Reset() { detail::setWriteHook({}); }
        } reset;
        if (kill) {
            // The kill has to hit a process other than the test itself, so the creation runs in a
            // child. The hook is set after the fork and so exists in the child alone.
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // A zero kills the child inside the hook, before the write is carried out. Any
                // other value goes back to the writing code, which acts on it.
                detail::setWriteHook([injected](int) {
                    if (injected == 0)
                        ::raise(SIGKILL);
                    return injected;
                });
                DbfTable::create(p, fields);
                ::_exit(0);
            }
            // Had the creation run to its end, the child would have left through _exit(0) without
            // running the test program's own cleanup, and WIFSIGNALED would be false. The check
            // thus confirms that the kill took place.
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status));
        } else {
            // The hook fails the first write and lets later ones pass, so the failure is a single
            // disk error and not a lasting one.
            detail::setWriteHook([injected](int n) { return n == 1 ? injected : 0; });
            QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::create(p, fields));
            detail::setWriteHook({});
            // Nothing of it is left, under any name.
            const QString stem = QFileInfo(p).fileName();
            // The pattern allows extra characters on both sides of the name and hidden files are
            // included, so a temporary file derived from it would be found. This is asked only
            // after an exception, since a killed process has no chance to tidy up.
            QCOMPARE(QDir(m_dir.path()).entryList({"*" + stem + "*"}, QDir::Files | QDir::Hidden),
                     QStringList());
        }
        // Holds after a kill as well as after an error: the table's own name is still free, so the
        // same creation can be repeated and the table used normally.
        QVERIFY(!QFileInfo::exists(p));
        DbfTable::create(p, fields)->append({QStringLiteral("POP ION")});
        QCOMPARE(DbfTable::open(p)->recordCount(), 1);
    }

    void createRejectsBadColumns_data()
    {
        // Each row breaks one rule and keeps the other values acceptable, so a refusal points to
        // that rule.
        QTest::addColumn<QString>("name");
        QTest::addColumn<char>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("decimals");
        QTest::newRow("name starts with digit") << "1A" << 'C' << 5 << 0;
        // Eleven letters, one more than fits in the 11-byte name field along with its closing
        // zero.
        QTest::newRow("name too long") << "ABCDEFGHIJK" << 'C' << 5 << 0;
        QTest::newRow("name with blank") << "A B" << 'C' << 5 << 0;
        QTest::newRow("char 0") << "A" << 'C' << 0 << 0;
        QTest::newRow("char 255") << "A" << 'C' << 255 << 0;
        QTest::newRow("decimal 21") << "A" << 'N' << 21 << 0;
        // Four decimals and the point already take up the five places, so nothing is left for a
        // digit before the point.
        QTest::newRow("decimals leave no integer digit") << "A" << 'N' << 5 << 4;
        QTest::newRow("unknown type") << "A" << 'X' << 5 << 0;
    }
    void createRejectsBadColumns()
    {
        QFETCH(QString, name);
        QFETCH(char, type);
        QFETCH(int, length);
        QFETCH(int, decimals);
        const QString p = fresh();
        // The FieldDef is built member by member, which lets a type such as X through to create(),
        // the place where it has to be refused.
        QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::create(p, {FieldDef{name, type, length, decimals}}));
        QVERIFY(!QFile::exists(p));
    }

    void createRejectsDuplicateNames()
    {
        const QString p = fresh();
        // The names differ in case alone and would be equal once stored in capitals.
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 DbfTable::create(p, {FieldDef::Char("Nume", 5), FieldDef::Char("NUME", 5)}));
        QVERIFY(!QFile::exists(p));
    }

    void valuesWrittenAndRead_data()
    {
        QTest::addColumn<FieldDef>("field");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QByteArray>("stored"); // empty: the value must be refused
        QTest::addColumn<QVariant>("read");
        // The width covers sign and point: N(10,2) leaves seven places before the point, N(6,0)
        // has six in all.
        const FieldDef n102 = FieldDef::Decimal("X", 10, 2);
        const FieldDef n60 = FieldDef::Decimal("X", 6, 0);
        // The double nearest to 2.675 lies slightly below it, so rounding the binary value would
        // give 2.67. Rounding the shortest text, 2.675, gives 2.68.
        QTest::newRow("2.675 rounds up on its decimal text")
            << n102 << QVariant(2.675) << QByteArray("      2.68") << QVariant(2.68);
        QTest::newRow("text 2.675") << n102 << QVariant("2.675") << QByteArray("      2.68")
                                    << QVariant(2.68);
        QTest::newRow("1.005") << n102 << QVariant(1.005) << QByteArray("      1.01") << QVariant(1.01);
        QTest::newRow("negative half away from zero")
            << n102 << QVariant(-2.675) << QByteArray("     -2.68") << QVariant(-2.68);
        // -0.004 rounds to zero, and the sign has to go with the digits it belonged to.
        QTest::newRow("no negative zero")
            << n102 << QVariant(-0.004) << QByteArray("      0.00") << QVariant(0.0);
        QTest::newRow("integer into decimals")
            << n102 << QVariant(qlonglong(12345)) << QByteArray("  12345.00") << QVariant(12345.0);
        QTest::newRow("exponent text")
            << n102 << QVariant("1e3") << QByteArray("   1000.00") << QVariant(1000.0);
        QTest::newRow("widest that fits")
            << n102 << QVariant(9999999.994) << QByteArray("9999999.99") << QVariant(9999999.99);
        // 9999999.995 rounds up to 10000000.00, which is 11 characters for 10 places. The width
        // can therefore be judged only after rounding, and a number that does not fit is refused,
        // not cut.
        QTest::newRow("rounding makes it too wide")
            << n102 << QVariant(9999999.995) << QByteArray() << QVariant();
        QTest::newRow("not a number") << n102 << QVariant("abc") << QByteArray() << QVariant();
        QTest::newRow("infinity") << n102 << QVariant(qInf()) << QByteArray() << QVariant();
        QTest::newRow("empty text is blank")
            << n102 << QVariant("") << QByteArray("          ") << QVariant();
        // Null and empty text are both stored as blanks, and blanks in a number or date column
        // read back as null. In a text column blanks read back as an empty string, as the row for
        // null text shows.
        QTest::newRow("null is blank") << n102 << QVariant() << QByteArray("          ") << QVariant();
        QTest::newRow("whole half up")
            << n60 << QVariant(2.5) << QByteArray("     3") << QVariant(qlonglong(3));
        QTest::newRow("whole negative half")
            << n60 << QVariant(-2.5) << QByteArray("    -3") << QVariant(qlonglong(-3));
        QTest::newRow("whole widest")
            << n60 << QVariant(999999) << QByteArray("999999") << QVariant(qlonglong(999999));
        QTest::newRow("whole too wide") << n60 << QVariant(1000000) << QByteArray() << QVariant();
        // Six digits would fit, but the sign makes seven characters.
        QTest::newRow("minus sign counts") << n60 << QVariant(-100000) << QByteArray() << QVariant();
        QTest::newRow("twelve digits") << FieldDef::Decimal("X", 12, 0) << QVariant(qlonglong(123456789012))
                                       << QByteArray("123456789012") << QVariant(qlonglong(123456789012));
        const FieldDef c5 = FieldDef::Char("X", 5);
        // Text that is too long is cut without an error, unlike a number.
        QTest::newRow("text cut to width")
            << c5 << QVariant("abcdefg") << QByteArray("abcde") << QVariant("abcde");
        // Blanks at the end are padding and are dropped on reading, while those at the start
        // belong to the value.
        QTest::newRow("leading blanks kept")
            << c5 << QVariant("  a") << QByteArray("  a  ") << QVariant("  a");
        // Code page 1250 has the cedilla forms of these letters but not the comma-below ones, so
        // the text is stored with the cedilla and comes back that way. The value read differs from
        // the one written.
        QTest::newRow("romanian letters")
            << FieldDef::Char("X", 10) << QVariant(QString::fromUtf8("Ștefan Ță"))
            << QByteArray("\xAAtefan \xDE\xE3 ") << QVariant(QString::fromUtf8("Ştefan Ţă"));
        QTest::newRow("euro and z caron") << FieldDef::Char("X", 4) << QVariant(QString::fromUtf8("€ž"))
                                          << QByteArray("\x80\x9E  ") << QVariant(QString::fromUtf8("€ž"));
        // A character with no place in the code page becomes one question mark, and the original
        // cannot be recovered on reading.
        QTest::newRow("outside the code page")
            << FieldDef::Char("X", 3) << QVariant(QString::fromUtf8("日本")) << QByteArray("?? ")
            << QVariant("??");
        QTest::newRow("null text") << FieldDef::Char("X", 3) << QVariant() << QByteArray("   ")
                                   << QVariant("");
        QTest::newRow("number as text")
            << FieldDef::Char("X", 6) << QVariant(2.5) << QByteArray("2.5   ") << QVariant("2.5");
        const FieldDef d = FieldDef::Date("X");
        QTest::newRow("date") << d << QVariant(QDate(2024, 2, 29)) << QByteArray("20240229")
                              << QVariant(QDate(2024, 2, 29));
        QTest::newRow("iso date text")
            << d << QVariant("2024-02-29") << QByteArray("20240229") << QVariant(QDate(2024, 2, 29));
        QTest::newRow("dotted date text")
            << d << QVariant("29.02.2024") << QByteArray("20240229") << QVariant(QDate(2024, 2, 29));
        // A date column holds eight digits, so the time of day is dropped.
        QTest::newRow("iso date time")
            << d << QVariant("2024-02-29 10:11:12") << QByteArray("20240229") << QVariant(QDate(2024, 2, 29));
        // A day that does not exist is refused and not moved on to the first of March.
        QTest::newRow("no such iso day") << d << QVariant("2024-02-30") << QByteArray() << QVariant();
        QTest::newRow("no such dotted day") << d << QVariant("31.02.2024") << QByteArray() << QVariant();
        QTest::newRow("not a date") << d << QVariant("tomorrow") << QByteArray() << QVariant();
        QTest::newRow("empty date") << d << QVariant("") << QByteArray("        ") << QVariant();
        QTest::newRow("null date") << d << QVariant() << QByteArray("        ") << QVariant();
    }
    // A number is stored as its shortest decimal text rounded half away from zero; the short
    // way taken for whole numbers and already rounded amounts must give the very bytes (and
    // the same refusals) the general way gives on that text.
    void numbersAsTheirShortestText()
    {
        QRandomGenerator rng(20261221);
        // The fixed values cover signed zeros, halves, amounts at the edge of N(10,2), very small
        // numbers and whole numbers with many digits; the random ones follow below.
        QList<QVariant> values{0.0,
                               -0.0,
                               0.5,
                               -0.5,
                               2.675,
                               1.005,
                               0.125,
                               9999999.995,
                               9999999.99,
                               1e-7,
                               -1e-7,
                               2251799813685248.0 / 100,
                               2251799813685248.0 / 100 - 0.01,
                               1e13,
                               123456789012.34,
                               qlonglong(0),
                               qlonglong(-1),
                               qlonglong(999999999999999),
                               qlonglong(-99999)};
        for (int i = 0; i < 20000; ++i) {
            // The remainder lies between 0 and 2000000000, so n runs from -1000000000 to
            // 1000000000.
            const qint64 n = qint64(rng.generate64() % 2000000001) - 1000000000;
            const int places = int(rng.bounded(7));
            static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
            // Division gives the double nearest to the decimal amount, while multiplying by 0.01
            // can land beside it: 35 * 0.01 is 0.35000000000000003 but 35 / 100 is 0.35. Both
            // kinds turn up in calculated amounts, so both are tried.
            values << double(n) / kPowers[places] << double(n) * 0.01 << qlonglong(n);
        }
        for (const QVariant& v : std::as_const(values)) {
            char text[400];
            // Without a precision to_chars gives the fewest digits that read back as the same
            // double, and the fixed format keeps out the exponent.
            const auto r = std::to_chars(text, text + sizeof text, v.toDouble(), std::chars_format::fixed);
            // Whole numbers are turned into text from their own digits instead of by way of a
            // double.
            const QVariant asText = v.typeId() == QMetaType::LongLong
                                        ? QVariant(v.toString())
                                        : QVariant(QString::fromLatin1(text, int(r.ptr - text)));
            for (const auto& [length, decimals] :
                 {std::pair{10, 2}, {6, 0}, {12, 4}, {20, 6}, {8, 3}, {19, 9}}) {
                char a[32], b[32];
                QString whyA, whyB;
                // The same value goes in twice, once as a number, which may take the short way,
                // and once as text, which takes the general one.
                const bool okA = detail::formatNumber(v, length, decimals, a, &whyA);
                const bool okB = detail::formatNumber(asText, length, decimals, b, &whyB);
                // When both are accepted their bytes must agree over the width of the field. When
                // both are refused that is enough, and the reasons are not compared.
                if (okA != okB || (okA && std::memcmp(a, b, size_t(length)) != 0))
                    QFAIL(qPrintable(QStringLiteral("%1 as N(%2,%3): \"%4\" against \"%5\"")
                                         .arg(asText.toString())
                                         .arg(length)
                                         .arg(decimals)
                                         .arg(okA ? QString::fromLatin1(a, length) : whyA,
                                              okB ? QString::fromLatin1(b, length) : whyB)));
            }
        }
    }

    void valuesWrittenAndRead()
    {
        QFETCH(FieldDef, field);
        QFETCH(QVariant, input);
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, read);
        const QString p = fresh();
        auto t = DbfTable::create(p, {field});
        const QByteArray before = fileBytes(p);
        // One descriptor, so the header is 65 bytes long and the first record's flag is at offset
        // 65, with its field at 66.
        const int hl = 32 + 32 + 1;
        if (stored.isEmpty()) {
            // The refusal has to come before anything reaches the file: neither the bytes nor the
            // count may change.
            QVERIFY_THROWS_EXCEPTION(StoreError, t->append({input}));
            QCOMPARE(fileBytes(p), before);
            QCOMPARE(t->recordCount(), 0);
            return;
        }
        QCOMPARE(t->append({input}), 0);
        const QByteArray b = fileBytes(p);
        QCOMPARE(b.mid(hl + 1, field.length), stored);
        QCOMPARE(t->value(0, 0), read);
        // The same bytes through an update of an existing record.
        t->update(0, 0, QVariant());
        // The field was blanked just before; without that, the bytes left by the append would
        // satisfy the check even if the update wrote nothing.
        t->update(0, 0, input);
        QCOMPARE(fileBytes(p).mid(hl + 1, field.length), stored);
    }

    // Decimal text is read by a shortcut for plain "digits.digits": every value must be the
    // double the general conversion gives, to the last bit.
    void decimalTextReadsExactly()
    {
        using namespace vodra::store::detail;
        // Chosen for the limits of a shortcut: sixteen or more digits, a whole part above 2 to the
        // power 53, a plus sign, blanks in front, and a point with no digit on one side.
        QStringList texts{"0.00",
                          "-0.00",
                          "20.75",
                          "0.1",
                          "0.3",
                          "-12.5",
                          "999999999999999.9",
                          "1.005",
                          " 7.25",
                          "123456789.123456",
                          "9007199254740993.5",
                          "+3.50",
                          "1.",
                          ".5"};
        QRandomGenerator rng(11);
        for (int k = 0; k < 20000; ++k) {
            const int digits = 1 + int(rng.bounded(17));
            // The fraction takes between one and all of the digits. When it takes all, the point
            // comes first and a zero is put before it, so 123 with three decimals becomes 0.123.
            const int fraction = 1 + int(rng.bounded(digits));
            QString t;
            for (int d = 0; d < digits; ++d)
                t += QChar('0' + int(rng.bounded(10)));
            t.insert(digits - fraction, '.');
            if (t.startsWith('.'))
                t.prepend('0');
            texts << (rng.bounded(2) ? "-" + t : t);
        }
        for (const QString& text : std::as_const(texts)) {
            // The field description is filled in by hand, so decodeRaw can be tried without a
            // file. Offset 1 leaves room for the flag byte, which is the blank put in front of the
            // text below. The longest random text, a minus, 0. and seventeen digits, just fills
            // the 20 places.
            FieldInfo f;
            f.def = vodra::store::FieldDef::Decimal("X", 20, 2);
            f.kind = FieldKind::Numeric;
            f.offset = 1;
            f.length = 20;
            const QByteArray bytes = " " + text.toLatin1().rightJustified(20, ' ');
            const RawValue v = decodeRaw(f, bytes.constData());
            // from_chars accepts neither blanks nor a plus sign in front, so both are removed for
            // the expected value while decodeRaw still gets them.
            QByteArray plain = text.trimmed().toLatin1();
            if (plain.startsWith('+'))
                plain.remove(0, 1);
            double expected = 0;
            std::from_chars(plain.constData(), plain.constData() + plain.size(), expected);
            QVERIFY2(v.type == RawValue::Real, qPrintable(text));
            // Comparing the bytes is stricter than ==, which holds 0.0 and -0.0 to be equal; here
            // -0.00 has to keep its sign bit.
            QVERIFY2(std::memcmp(&v.d, &expected, sizeof expected) == 0,
                     qPrintable(text + " read as " + QString::number(v.d, 'g', 17)));
        }
    }

    void appendLayout()
    {
        const QString p = fresh();
        auto t = DbfTable::create(p, {FieldDef::Decimal("ID", 4, 0), FieldDef::Char("NUME", 6)});
        QCOMPARE(t->append({1, "Ana"}), 0);
        // Fewer values than fields are allowed, and the rest is stored as blanks. More values than
        // fields are refused further down.
        QCOMPARE(t->append({2}), 1);
        const QByteArray b = fileBytes(p);
        const int hl = 32 + 64 + 1;
        QCOMPARE(b.size(), hl + 2 * 11 + 1);
        QCOMPARE(u32At(b, 4), 2u);
        // Each record is 1 + 4 + 6 = 11 bytes: a blank flag, the number set to the right and the
        // text set to the left.
        QCOMPARE(b.mid(hl, 22), QByteArray("    1Ana       2      "));
        QCOMPARE(b.back(), '\x1A');
        QCOMPARE(t->record(1), (QVariantList{qlonglong(2), QString("")}));
        QVERIFY_THROWS_EXCEPTION(StoreError, t->append({1, "x", "too many"}));
        // Record 2 and field 2 are each one past the last, so these two calls check the upper
        // limits.
        QVERIFY_THROWS_EXCEPTION(StoreError, t->value(2, 0));
        QVERIFY_THROWS_EXCEPTION(StoreError, t->value(0, 2));
        QCOMPARE(t->fieldIndex("nume"), 1);
        QCOMPARE(t->fieldIndex("NOPE"), -1);
    }

    // Many records go out a megabyte at a time, all or none: a value that cannot be written
    // in the last block takes back the blocks already written.
    void appendManyWritesOnce()
    {
        const QString p = fresh();
        auto t = DbfTable::create(p, {FieldDef::Decimal("ID", 6, 0), FieldDef::Char("T", 200)});
        t->append({0, "x"});
        QList<QVariantList> rows;
        // A record takes 1 + 6 + 200 = 207 bytes, so 6000 of them make 1242000 bytes and do not
        // fit in a single block of a megabyte. A smaller number would not exercise taking back a
        // block already written.
        for (int i = 1; i <= 6000; ++i) // 1.2 MB: two blocks
            rows.append({i, QString::number(i % 7)});
        // The result is the number of the first new record, which is 1 because record 0 was
        // appended before.
        QCOMPARE(t->appendMany(rows), 1);
        QCOMPARE(t->recordCount(), 6001);
        const QByteArray before = fileBytes(p);
        rows.append({1, "x"});
        // The faulty row comes last, so it is met when earlier rows have already gone to the file.
        rows.append({QString("nu e numar"), "y"});
        QVERIFY_THROWS_EXCEPTION(StoreError, t->appendMany(rows));
        // refresh() is used in place of recordCount(), so the count is taken anew and not just
        // remembered from before the failure.
        QCOMPARE(t->refresh(), 6001);
        QCOMPARE(fileBytes(p), before);
        // A journal left behind would mean the undoing had not been finished.
        QVERIFY(!QFile::exists(detail::journalPathFor(p)));
        auto again = DbfTable::open(p);
        QCOMPARE(again->recordCount(), 6001);
        // Record 0 holds ID 0, so record number and ID agree; 500 % 7 is 3, the text expected for
        // record 500.
        QCOMPARE(again->value(6000, 0), QVariant(qlonglong(6000)));
        QCOMPARE(again->value(500, 1), QVariant("3"));
    }

    void updateDeleteAndPack()
    {
        const QString p = fresh();
        {
            // The inner block closes the table before packTable() is called, which cannot work
            // while another handle has it open.
            auto t = DbfTable::create(p, {FieldDef::Decimal("ID", 5, 0), FieldDef::Char("NUME", 10)});
            for (int i = 1; i <= 5; ++i)
                t->append({i, QStringLiteral("n%1").arg(i)});
            t->update(1, 1, "Nou");
            t->setDeleted(1, true);
            t->setDeleted(3, true);
            t->setDeleted(2, true);
            // Clearing the flag brings the record back, so record 2 must survive the pack.
            t->setDeleted(2, false);
            QVERIFY(t->isDeleted(1));
            QVERIFY(!t->isDeleted(2));
            QVERIFY(t->isDeleted(3));
            // Deleting sets a flag and nothing more: record numbers and the count stay the same
            // until the pack.
            QCOMPARE(t->recordCount(), 5);
            QCOMPARE(t->value(1, 1), QVariant("Nou"));
            QCOMPARE(t->value(1, 0), QVariant(qlonglong(2)));
        }
        packTable(p);
        auto t = DbfTable::open(p);
        QCOMPARE(t->recordCount(), 3);
        // Records 1 and 3, with IDs 2 and 4, are gone. The others keep their order and move up, so
        // a record number held from before a pack no longer points to the same record.
        QCOMPARE(t->record(0), (QVariantList{qlonglong(1), QString("n1")}));
        QCOMPARE(t->record(1), (QVariantList{qlonglong(3), QString("n3")}));
        QCOMPARE(t->record(2), (QVariantList{qlonglong(5), QString("n5")}));
        for (qint64 r = 0; r < 3; ++r)
            QVERIFY(!t->isDeleted(r));
        const QByteArray b = fileBytes(p);
        QCOMPARE(u32At(b, 4), 3u);
        // A record is 1 + 5 + 10 = 16 bytes, so the file is 97 + 48 + 1 = 146 bytes: the space of
        // the removed records is given back.
        QCOMPARE(b.size(), 32 + 64 + 1 + 3 * 16 + 1);
    }

    void schemaChangesKeepData()
    {
        const QString p = fresh();
        {
            auto t = DbfTable::create(
                p, {FieldDef::Decimal("ID", 5, 0), FieldDef::Char("NUME", 5), FieldDef::Date("D")});
            t->append({1, "Ana", QDate(2020, 1, 2)});
            t->append({2, "Ion", QDate(2021, 3, 4)});
            t->append({3, "Gheo", QVariant()});
            t->setDeleted(1, true);
        }
        // New columns go after the existing ones, with their names in capitals. Old records have
        // blanks there, which read as null for the number and as empty text for OBS.
        addColumns(p, {FieldDef::Decimal("suma", 10, 2), FieldDef::Char("OBS", 3)});
        {
            auto t = DbfTable::open(p);
            QCOMPARE(t->fields().size(), 5);
            QCOMPARE(t->fields()[3], FieldDef::Decimal("SUMA", 10, 2));
            QCOMPARE(t->recordCount(), 3);
            QVERIFY(t->isDeleted(1)); // only a pack removes deleted records
            QCOMPARE(t->record(0), (QVariantList{qlonglong(1), "Ana", QDate(2020, 1, 2), QVariant(), ""}));
            QCOMPARE(t->record(2), (QVariantList{qlonglong(3), "Gheo", QVariant(), QVariant(), ""}));
        }
        // Columns are found whatever the case of the name. The fields behind NUME move one place
        // down, so OBS is now field 3.
        dropColumns(p, {"nume"});
        {
            auto t = DbfTable::open(p);
            QCOMPARE(t->fields().size(), 4);
            QCOMPARE(t->fieldIndex("NUME"), -1);
            QCOMPARE(t->record(0), (QVariantList{qlonglong(1), QDate(2020, 1, 2), QVariant(), ""}));
            // Puts text into the column about to be widened, so that the next step has something
            // to preserve.
            t->update(0, 3, "abc");
        }
        widenCharColumn(p, "obs", 8);
        auto t = DbfTable::open(p);
        QCOMPARE(t->fields()[3], FieldDef::Char("OBS", 8));
        QCOMPARE(t->value(0, 3), QVariant("abc"));
        QCOMPARE(t->value(2, 0), QVariant(qlonglong(3)));
        // Ten letters are cut at the new width of eight, which shows that writing uses the new
        // length too.
        t->update(2, 3, "abcdefghij");
        QCOMPARE(t->value(2, 3), QVariant("abcdefgh"));
    }

    void schemaErrorsChangeNothing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("length");
        // The name clashes with ID although it is written in small letters.
        QTest::newRow("add existing column") << "add"
                                             << "id" << 5;
        QTest::newRow("add invalid name") << "add"
                                          << "9X" << 5;
        QTest::newRow("drop missing column") << "drop"
                                             << "NOPE" << 0;
        QTest::newRow("drop every column") << "dropall"
                                           << "" << 0;
        QTest::newRow("widen to shorter") << "widen"
                                          << "NUME" << 3;
        QTest::newRow("widen past 254") << "widen"
                                        << "NUME" << 255;
        QTest::newRow("widen a number") << "widen"
                                        << "ID" << 8;
        QTest::newRow("widen missing column") << "widen"
                                              << "NOPE" << 8;
    }
    void schemaErrorsChangeNothing()
    {
        QFETCH(QString, op);
        QFETCH(QString, name);
        QFETCH(int, length);
        const QString p = fresh();
        // One record is written so that a loss of data would show as well as a change of header.
        // The table is closed again at the end of the statement, so the refusals below do not come
        // from an open handle.
        DbfTable::create(p, {FieldDef::Decimal("ID", 5, 0), FieldDef::Char("NUME", 5)})->append({1, "Ana"});
        const QByteArray before = fileBytes(p);
        if (op == "add")
            QVERIFY_THROWS_EXCEPTION(StoreError, addColumns(p, {FieldDef::Char(name, length)}));
        else if (op == "drop")
            QVERIFY_THROWS_EXCEPTION(StoreError, dropColumns(p, {name}));
        else if (op == "dropall")
            QVERIFY_THROWS_EXCEPTION(StoreError, dropColumns(p, {"ID", "NUME"}));
        else
            QVERIFY_THROWS_EXCEPTION(StoreError, widenCharColumn(p, name, length));
        QCOMPARE(fileBytes(p), before);
        // A rewrite that is refused must not leave its temporary file. The pattern starts with a
        // dot, so hidden files have to be listed too.
        QCOMPARE(QDir(m_dir.path()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void exclusiveOpenConflicts()
    {
        const QString p = fresh();
        DbfTable::create(p, {FieldDef::Char("A", 2)})->append({"x"});
        // Two handles of different kinds are held, so each can be released in turn to see what
        // still blocks an exclusive open.
        auto shared = DbfTable::open(p);
        auto reader = DbfTable::open(p, OpenMode::Shared, true);
        // Written out as try and catch because the wording is checked as well: the user has to be
        // told that somebody else has the table open.
        try {
            DbfTable::open(p, OpenMode::Exclusive);
            QFAIL("exclusive open succeeded while the table is open");
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains("alt utilizator"), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(StoreError, packTable(p));
        QVERIFY_THROWS_EXCEPTION(StoreError, addColumns(p, {FieldDef::Char("B", 1)}));
        QVERIFY_THROWS_EXCEPTION(StoreError, dropColumns(p, {"A"}));
        QVERIFY_THROWS_EXCEPTION(StoreError, widenCharColumn(p, "A", 5));
        QVERIFY_THROWS_EXCEPTION(StoreError, shared->pack()); // a shared table cannot be packed
        shared.reset();
        // Even a handle opened for reading alone keeps the table from being rewritten.
        QVERIFY_THROWS_EXCEPTION(StoreError, packTable(p)); // the reader still has it open
        reader.reset();

        auto excl = DbfTable::open(p, OpenMode::Exclusive);
        // The conflict works in the other direction too: while the table is held exclusively,
        // neither a normal nor a read-only open gets in.
        QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::open(p));
        QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::open(p, OpenMode::Shared, true));
        // Column A was two wide, so the four letters appended next survive only if the open table
        // already works with the new width. The calls go through the same handle, which must stay
        // usable after each rewrite.
        excl->widenCharColumn("A", 4);
        excl->append({"abcd"});
        excl->pack();
        QVERIFY(excl->isExclusive());
        QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::open(p)); // still exclusive after the rewrite
        excl.reset();
        auto t = DbfTable::open(p);
        QCOMPARE(t->recordCount(), 2);
        QCOMPARE(t->value(1, 0), QVariant("abcd"));
    }

    void productionIndexFlagWithoutIndexFile()
    {
        const QString p = fresh();
        DbfTable::create(p, {FieldDef::Char("A", 2)})->append({"x"});
        QByteArray b = fileBytes(p);
        // Byte 28 announces an index file belonging to the table. Here none exists, and the table
        // must still open for reading and for writing.
        b[28] = 0x01;
        writeBytes(p, b);
        QVERIFY(!QFile::exists(QString(p).replace(".dbf", ".mdx")));
        {
            auto t = DbfTable::open(p);
            QCOMPARE(t->value(0, 0), QVariant("x"));
            t->append({"y"});
        }
        packTable(p);
        // The rewritten table has no index file that would match it.
        QCOMPARE(quint8(fileBytes(p)[28]), 0);
        QCOMPARE(DbfTable::open(p)->recordCount(), 2);
    }

    void headerStates_data()
    {
        QTest::addColumn<QString>("state");
        // The number of records a reader should see, whatever the header claims.
        QTest::addColumn<int>("visible");
        QTest::newRow("count lags behind a whole record") << "lag" << 3;
        QTest::newRow("count zero with three records") << "zero" << 3;
        QTest::newRow("count beyond the file") << "beyond" << 3;
        QTest::newRow("half a record at the end") << "partial" << 2;
        QTest::newRow("record written but not flagged") << "unflagged" << 2;
        QTest::newRow("no end mark") << "noeof" << 3;
    }
    void headerStates()
    {
        QFETCH(QString, state);
        QFETCH(int, visible);
        const QString p = fresh();
        {
            // Three records are written properly first; the file is 97 + 3 * 10 + 1 = 128 bytes
            // long, and each state below is one change to it.
            auto t = DbfTable::create(p, {FieldDef::Decimal("ID", 4, 0), FieldDef::Char("T", 5)});
            for (int i = 1; i <= 3; ++i)
                t->append({i, "abc"});
        }
        const int hl = 32 + 64 + 1, rl = 10;
        QByteArray b = fileBytes(p);
        if (state == "lag")
            putU32(b, 4, 2);
        else if (state == "zero")
            putU32(b, 4, 0);
        else if (state == "beyond")
            putU32(b, 4, 10);
        else if (state == "partial")
            b.truncate(hl + 2 * rl + rl / 2);
        else if (state == "unflagged") {
            putU32(b, 4, 2);
            // The flag of a new record lies where the end mark was. While that byte still reads
            // 0x1A the record does not count, even though the rest of it is in place. This is what
            // separates the case from the lagging count, where the third record is accepted.
            b[hl + 2 * rl] = '\x1A'; // the old end mark, still in place
        } else if (state == "noeof")
            b.chop(1);
        writeBytes(p, b);

        auto t = DbfTable::open(p);
        QCOMPARE(t->recordCount(), visible);
        for (int r = 0; r < visible; ++r)
            QCOMPARE(t->value(r, 0), QVariant(qlonglong(r + 1)));
        // The next append lands after the trusted records and repairs the header.
        QCOMPARE(t->append({99, "new"}), visible);
        const QByteArray a = fileBytes(p);
        QCOMPARE(u32At(a, 4), quint32(visible + 1));
        // The file may be longer than needed, since what follows the end mark does not matter; the
        // mark itself has to stand right after the last record.
        QVERIFY(a.size() >= hl + (visible + 1) * rl + 1);
        QCOMPARE(a[hl + (visible + 1) * rl], '\x1A');
        // A new handle has to work from the file alone, so this shows that the repaired count was
        // really written.
        auto again = DbfTable::open(p);
        QCOMPARE(again->recordCount(), visible + 1);
        QCOMPARE(again->value(visible, 0), QVariant(qlonglong(99)));
        QCOMPARE(again->value(visible, 1), QVariant("new"));
    }

    void foreignFormatIsReadOnly()
    {
        const QString p = fresh();
        DbfTable::create(p, {FieldDef::Char("A", 2)})->append({"x"});
        QByteArray b = fileBytes(p);
        b[0] = char(0x30); // a FoxPro table: read, never written
        writeBytes(p, b);
        auto t = DbfTable::open(p);
        QVERIFY(!t->isWritable());
        QCOMPARE(t->value(0, 0), QVariant("x"));
        QVERIFY_THROWS_EXCEPTION(StoreError, t->append({"y"}));
        QVERIFY_THROWS_EXCEPTION(StoreError, t->update(0, 0, "y"));
        // Compared with the altered bytes, which shows that the refused calls did not touch the
        // header either.
        QCOMPARE(fileBytes(p), b);
        // With the handle closed, the refusal of packTable() comes from the format and not from
        // the table being in use.
        t.reset();
        QVERIFY_THROWS_EXCEPTION(StoreError, packTable(p));
        QCOMPARE(fileBytes(p), b);
    }

    void readOnlyOpenRefusesWrites()
    {
        const QString p = fresh();
        DbfTable::create(p, {FieldDef::Char("A", 2)});
        // The format itself can be written, so the refusal here is due to the read-only argument
        // alone.
        auto t = DbfTable::open(p, OpenMode::Shared, true);
        QVERIFY(!t->isWritable());
        QVERIFY_THROWS_EXCEPTION(StoreError, t->append({"y"}));
    }

    void nameResolvesRegardlessOfCase()
    {
        const QString upper = m_dir.filePath("OAMENI.DBF");
        DbfTable::create(upper, {FieldDef::Char("A", 2)})->append({"x"});
        // On a file system that tells capitals from small letters this path does not exist as
        // written, so the lookup has to search for the name.
        const QString asked = m_dir.filePath("Oameni.dbf");
        QVERIFY(tableExists(asked));
        QCOMPARE(resolveTablePath(asked), upper);
        auto t = DbfTable::open(asked);
        // The table reports the name found on disk, not the one asked for.
        QCOMPARE(t->path(), upper);
        QCOMPARE(t->value(0, 0), QVariant("x"));
        QVERIFY(!tableExists(m_dir.filePath("Facturi.dbf")));
        QVERIFY_THROWS_EXCEPTION(StoreError, DbfTable::open(m_dir.filePath("Facturi.dbf")));
    }

    void walkAndEditInPlace()
    {
        const QString p = fresh();
        auto t = DbfTable::create(p, {FieldDef::Decimal("ID", 6, 0), FieldDef::Char("T", 20)});
        QList<QVariantList> rows;
        for (int i = 0; i < 30000; ++i)
            rows.append({i, "x"});
        t->appendMany(rows);
        // A walk that changes records as it goes sees its own changes at once.
        for (qint64 r = 0; r < t->recordCount(); ++r) {
            if (t->value(r, 0).toLongLong() % 7 == 0) {
                t->update(r, 1, QStringLiteral("sapte %1").arg(r));
                // Read back straight after the update, so a copy of the record kept from the
                // value() call above would be noticed if it were not brought up to date.
                QCOMPARE(t->value(r, 1), QVariant(QStringLiteral("sapte %1").arg(r)));
            }
            // Marks records 999, 1999 and so on, thirty in all. They stay in the walk, because a
            // flag does not change the count.
            if (r % 1000 == 999)
                t->setDeleted(r, true);
        }
        // A second handle reads the file on its own, so changes that existed only inside the first
        // one would be missed here.
        auto other = DbfTable::open(p, OpenMode::Shared, true);
        for (qint64 r = 0; r < other->recordCount(); ++r) {
            QCOMPARE(other->value(r, 1),
                     QVariant(r % 7 == 0 ? QStringLiteral("sapte %1").arg(r) : QString("x")));
            QCOMPARE(other->isDeleted(r), r % 1000 == 999);
            QCOMPARE(t->isDeleted(r), r % 1000 == 999);
        }
    }

    void otherWritersBecomeVisibleOnRefresh()
    {
        const QString p = fresh();
        auto a = DbfTable::create(p, {FieldDef::Decimal("ID", 4, 0)});
        auto b = DbfTable::open(p);
        a->append({1});
        // A handle keeps the count it has until refresh() is called, so records do not appear in
        // the middle of a walk.
        QCOMPARE(b->recordCount(), 0);
        QCOMPARE(b->refresh(), 1);
        b->append({2}); // lands after a's record, whatever b saw before
        QCOMPARE(a->refresh(), 2);
        QCOMPARE(a->value(1, 0), QVariant(qlonglong(2)));
        b->update(0, 0, 7);
        // The count stays at two this time, so refresh() has to bring in changed values and not
        // just new records.
        a->refresh();
        QCOMPARE(a->value(0, 0), QVariant(qlonglong(7)));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstDbfTable)
#include "tst_dbftable.moc"
