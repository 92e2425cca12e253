// Workbooks that are not what they claim: every one is refused with a message naming the
// problem or read with the damage repaired the way other readers repair it, never a crash
// (the tests run under the sanitizers).  The damaged files are made from a good one by
// editing its records.

#include "TestSupport.h"
#include "base/LittleEndian.h"
#include "documents/xls/Ole.h"
#include "documents/xls/Workbook.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using namespace vodra::xls;

namespace {

struct Rec
{
    quint16 id;
    QByteArray data;
};

quint16 u16(const QByteArray& b, int at)
{
    return vodra::le::get16(b.constData() + at);
}

QByteArray le16(int v)
{
    return vodra::le::bytes16(quint16(v));
}

QByteArray le32(quint32 v)
{
    return vodra::le::bytes32(v);
}

std::vector<Rec> records(const QByteArray& s)
{
    std::vector<Rec> out;
    int pos = 0;
    while (pos + 4 <= s.size()) {
        const quint16 id = u16(s, pos), len = u16(s, pos + 2);
        if (id == 0 && len == 0)
            break; // padding after the last substream
        out.push_back({id, s.mid(pos + 4, len)});
        pos += 4 + len;
    }
    return out;
}

// The stream again, with the sheet offsets of the BOUNDSHEET records made right.
QByteArray join(std::vector<Rec> recs)
{
    for (int pass = 0; pass < 2; ++pass) {
        QByteArray out;
        std::vector<int> bofs;
        for (const Rec& r : recs) {
            if (r.id == 0x0809)
                bofs.push_back(int(out.size()));
            out += le16(r.id) + le16(int(r.data.size())) + r.data;
        }
        size_t sheet = 1;
        for (Rec& r : recs)
            if (r.id == 0x0085 && sheet < bofs.size())
                r.data.replace(0, 4, le32(quint32(bofs[sheet++])));
        if (pass == 1)
            return out;
    }
    return {};
}

QByteArray container(const QByteArray& stream, const QString& name = QStringLiteral("Workbook"))
{
    vodra::xls::detail::OleFile f;
    if (name == QLatin1String("Workbook")) {
        f.workbook = stream;
    } else {
        // A container holding the stream under another name.
        vodra::xls::detail::OleEntry e;
        e.name = name;
        e.data = stream;
        f.others.push_back(e);
        f.workbook = QByteArray(8, 'x');
    }
    QByteArray bytes = vodra::xls::detail::writeOle(f);
    if (name != QLatin1String("Workbook")) {
        // writeOle always writes a "Workbook" stream: rename it so that only `name` is left.
        const QByteArray from = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
        const QByteArray to = QByteArray("X\0o\0r\0k\0b\0o\0o\0k\0", 16);
        bytes.replace(bytes.indexOf(from), 16, to);
    }
    return bytes;
}

// A good workbook's stream: two sheets, texts, numbers and a formula.
QByteArray goodStream()
{
    Workbook wb;
    Sheet& a = wb.addSheet("Date");
    a.setText(1, 1, "nume");
    a.setNumber(2, 1, 12.5);
    a.setFormula(3, 1, "=A2*2");
    a.mergeCells({4, 4, 1, 2});
    wb.addSheet("Altele").setText(1, 1, "x");
    return vodra::xls::detail::readOle(wb.saveToMemory()).workbook;
}

// Index of the first record with the id after position `from`.
size_t find(const std::vector<Rec>& recs, quint16 id, size_t from = 0)
{
    for (size_t i = from; i < recs.size(); ++i)
        if (recs[i].id == id)
            return i;
    return recs.size();
}

size_t sheetBof(const std::vector<Rec>& recs)
{
    return find(recs, 0x0809, 1);
}

} // namespace

class TstXlsInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");

        const QByteArray good = goodStream();
        const std::vector<Rec> recs = records(good);

        QTest::newRow("empty") << QByteArray() << "not a compound document";
        QTest::newRow("text") << QByteArray(5000, 'a') << "not a compound document";
        {
            QByteArray ole = container(good);
            QTest::newRow("cut container") << ole.left(1536) << "compound";
        }
        QTest::newRow("no workbook stream") << container(good, "Data") << "no Workbook stream";
        {
            auto r = recs;
            r[0].data.replace(0, 2, le16(0x0500));
            QTest::newRow("Excel 5.0/95") << container(join(r)) << "Excel 5.0/95";
        }
        {
            auto r = recs;
            r[0].id = 0x0209;
            QTest::newRow("Excel 3.0") << container(join(r)) << "old Excel format";
        }
        {
            auto r = recs;
            r.insert(r.begin() + 1, Rec{0x002F, QByteArray::fromHex("0100010001000000")});
            QTest::newRow("encrypted") << container(join(r)) << "password";
        }
        {
            QByteArray s = join(recs);
            s.chop(4); // the last sheet's EOF goes; a number record cut short takes its place
            s.append(le16(0x0203) + le16(14) + QByteArray(5, '\0'));
            QTest::newRow("record cut off") << container(s) << "cut off";
        }
        {
            auto r = recs;
            r.erase(r.begin() + long(sheetBof(r)), r.end());
            QTest::newRow("sheets missing") << container(join(r)) << "\"Date\" is missing";
        }
        {
            auto r = recs;
            const size_t at = find(r, 0x0200, sheetBof(r)) + 1; // after DIMENSIONS
            r.insert(r.begin() + long(at), Rec{0x0201, le16(0) + le16(300) + le16(15)});
            QTest::newRow("cell past column IV") << container(join(r)) << "beyond column IV";
        }
        {
            auto r = recs;
            r[0].data = r[0].data.left(2);
            QTest::newRow("short BOF") << container(join(r)) << "BOF";
        }
        {
            auto r = recs;
            const size_t xf = find(r, 0x00E0);
            r[xf].data.chop(4);
            QTest::newRow("short XF") << container(join(r)) << "0x00e0";
        }
        {
            auto r = recs;
            r.erase(r.begin() + long(find(r, 0x0085)), r.begin() + long(find(r, 0x0085)) + 2);
            QTest::newRow("no sheets") << container(join(r)) << "no sheets";
        }
        {
            // 200 sheets that each name only their last row: too many rows to hold.
            std::vector<Rec> r(recs.begin(), recs.begin() + long(sheetBof(recs)));
            const size_t first = find(r, 0x0085);
            const Rec sheet = r[first];
            r.erase(r.begin() + long(first), r.begin() + long(first) + 2);
            for (int i = 0; i < 200; ++i) {
                Rec b = sheet;
                b.data = b.data.left(6) + QByteArray(1, char(3)) + QByteArray(1, '\0') + "S" +
                         QByteArray::number(i % 100);
                b.data[6] = char(b.data.size() - 8);
                r.insert(r.begin() + long(first), b);
            }
            const QByteArray row =
                le16(65535) + le16(0) + le16(0) + le16(255) + QByteArray(4, '\0') + le16(0x0100) + le16(15);
            for (int i = 0; i < 200; ++i) {
                r.push_back(recs[sheetBof(recs)]);
                r.push_back({0x0208, row});
                r.push_back({0x000A, {}});
            }
            QTest::newRow("too many rows") << container(join(r)) << "too large to open";
        }
    }
    void refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            Workbook::loadFromMemory(file);
            QFAIL("the file was accepted");
        } catch (const XlsError& e) {
            QVERIFY2(e.message().contains(message, Qt::CaseInsensitive), qPrintable(e.message()));
        }
    }

    // Damage with a clear meaning is repaired as other readers repair it.
    void repaired_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("a1"); // text of Date!A1 after loading
        QTest::addColumn<int>("a1Style");

        const std::vector<Rec> recs = records(goodStream());
        QTest::newRow("good") << container(join(recs)) << "nume" << 15;
        QTest::newRow("stream named Book") << container(join(recs), "Book") << "nume" << 15;
        {
            auto r = recs;
            const size_t cell = find(r, 0x00FD, sheetBof(r));
            r[cell].data.replace(6, 4, le32(999)); // no such shared string
            QTest::newRow("string index past the table") << container(join(r)) << "" << 15;
        }
        {
            auto r = recs;
            const size_t cell = find(r, 0x00FD, sheetBof(r));
            r[cell].data.replace(4, 2, le16(4000)); // no such cell style
            QTest::newRow("style index past the table") << container(join(r)) << "nume" << 15;
        }
        {
            auto r = recs;
            const size_t sst = find(r, 0x00FC);
            r[sst].data.replace(4, 4, le32(50)); // declares more strings than it holds
            QTest::newRow("string count too large") << container(join(r)) << "nume" << 15;
        }
        {
            auto r = recs;
            // The sheet offsets point nowhere: the sheets are found in their order.
            QByteArray s = join(r);
            std::vector<Rec> again = records(s);
            for (Rec& x : again)
                if (x.id == 0x0085)
                    x.data.replace(0, 4, le32(7));
            QByteArray plain;
            for (const Rec& x : again)
                plain += le16(x.id) + le16(int(x.data.size())) + x.data;
            QTest::newRow("sheet offsets wrong") << container(plain) << "nume" << 15;
        }
        {
            auto r = recs;
            const size_t cell = find(r, 0x00FD, sheetBof(r));
            // A LABEL record (inline text) instead of a shared-string cell.
            r[cell] = Rec{0x0204, r[cell].data.left(6) + le16(5) + QByteArray(1, '\0') + "inlin"};
            QTest::newRow("inline text") << container(join(r)) << "inlin" << 15;
        }
    }
    void repaired()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, a1);
        QFETCH(int, a1Style);
        Workbook wb = Workbook::loadFromMemory(file);
        QCOMPARE(wb.sheetCount(), 2);
        QCOMPARE(wb.sheet(0).name(), QStringLiteral("Date"));
        QCOMPARE(wb.sheet(0).cellText(1, 1), a1);
        QCOMPARE(wb.sheet(0).cellStyle(1, 1), a1Style);
        QCOMPARE(wb.sheet(0).cellFormula(3, 1), QStringLiteral("=A2*2"));
        QCOMPARE(wb.sheet(1).cellText(1, 1), QStringLiteral("x"));
        // What was repaired is written correctly.
        Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
        QCOMPARE(again.sheet(0).cellText(1, 1), a1);
    }

    // Bytes changed at random in a good workbook stream: each result loads or is refused
    // with XlsError; what loads saves and loads again.
    void randomDamage()
    {
        const QByteArray good = goodStream();
        QRandomGenerator rng(20241);
        int loaded = 0;
        for (int round = 0; round < 1500; ++round) {
            QByteArray s = good;
            const int changes = 1 + int(rng.bounded(4));
            for (int k = 0; k < changes; ++k)
                s[int(rng.bounded(quint32(s.size())))] = char(rng.bounded(256));
            if (round % 7 == 0)
                s.truncate(int(rng.bounded(quint32(s.size()))));
            try {
                Workbook wb = Workbook::loadFromMemory(container(s));
                Workbook again = Workbook::loadFromMemory(wb.saveToMemory());
                QCOMPARE(again.sheetCount(), wb.sheetCount());
                ++loaded;
            } catch (const XlsError& e) {
                QVERIFY(!e.message().isEmpty());
            }
        }
        QVERIFY(loaded > 0);
    }
};

QTEST_GUILESS_MAIN(TstXlsInput)
#include "tst_xls_input.moc"
