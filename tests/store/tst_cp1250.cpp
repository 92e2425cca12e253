// The code page table against an independent one (Python's codec), both ways.

#include "TestSupport.h"
#include "store/Cp1250.h"

#include <QtTest>

using namespace vodra::store;

// Checks the conversions between cp1250 bytes and QString in both directions. The first test walks
// the bytes 1 to 255 and compares each with what Python's codec says, through the QString route
// and the UTF-8 route. The second gives text that the code page cannot hold and compares the bytes
// that replace it.
class TstCp1250 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteMatchesAnIndependentTable()
    {
        int exitCode = 0;
        // Python prints one line per byte, the byte and its code point, with -1 where its codec
        // refuses the byte.
        const QString out = vodra::test::runPython("for b in range(1, 256):\n"
                                                   "    try:\n"
                                                   "        print(b, ord(bytes([b]).decode('cp1250')))\n"
                                                   "    except UnicodeDecodeError:\n"
                                                   "        print(b, -1)\n",
                                                   {}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        // Without this a short output would let the loop below pass with bytes left untested.
        QCOMPARE(lines.size(), 255);
        int undefined = 0;
        for (const QString& line : lines) {
            const int b = line.section(' ', 0, 0).toInt();
            const int cp = line.section(' ', 1, 1).toInt();
            const char byte = char(b);
            const QString text = fromCp1250(&byte, 1);
            QCOMPARE(text.size(), 1);
            if (cp < 0) {
                // Undefined bytes keep their number, so they survive a read and a write.
                ++undefined;
                QCOMPARE(int(text[0].unicode()), b);
            } else {
                QVERIFY2(int(text[0].unicode()) == cp, qPrintable(QStringLiteral("byte %1").arg(b)));
            }
            QCOMPARE(toCp1250(text), QByteArray(1, byte));
            std::string utf8;
            appendCp1250AsUtf8(&byte, 1, utf8);
            QCOMPARE(QString::fromStdString(utf8), text);
        }
        // Pins the branch above: five bytes have no character in Python's table.
        QCOMPARE(undefined, 5);
    }

    void textOutsideTheCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // This holds one way: reading 0xAA back gives the cedilla letter, as the first test shows.
        QTest::newRow("comma-below letters take the cedilla")
            << QString::fromUtf8("ȘșȚț") << QByteArray("\xAA\xBA\xDE\xFE");
        QTest::newRow("cyrillic") << QString::fromUtf8("Жa") << QByteArray("?a");
        // The emoji is two UTF-16 units in a QString, yet must cost one question mark.
        QTest::newRow("one character beyond the plane is one mark")
            << QString::fromUtf8("a😀b") << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    }
    void textOutsideTheCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toCp1250(text), bytes);
    }
};

QTEST_GUILESS_MAIN(TstCp1250)
#include "tst_cp1250.moc"
