// Receipts over a small data folder: the duplicate rule, the insert and delete, the dialog's
// memory, the placeholders and the printed receipt read back by an independent RTF reader.

#include "../consumers/RecordsFixture.h"
#include "FolderFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "collections/Receipts.h"
#include "common/Helpers.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "documents/Templates.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace vodra;
using namespace vodra::collections;

namespace {

QString tagValue(const Placeholders& p, const QString& tag)
{
    for (const auto& [t, v] : p) {
        if (t == tag)
            return v;
    }
    return "<none>";
}

// The text of an RTF file as unrtf reads it.
QString unrtfText(const QString& path)
{
    QProcess p;
    p.start("unrtf", {"--text", "--nopict", path});
    // waitForFinished also returns false when the program could not be started, so a missing unrtf
    // gives the marker text; the QVERIFY2 checks then show it in their failure message.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "<unrtf failed: " + QString::fromLocal8Bit(p.readAllStandardError()) + ">";
    return QString::fromLatin1(p.readAllStandardOutput());
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and around every row of a data
// table, so each row gets its own openFolder() and must insert what it needs.
class TestReceipts : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void duplicate_data();
    void duplicate();
    void insertAndDelete();
    void dialogMemory();
    void kindCodes();
    void amounts_data();
    void amounts();
    void sewageShares();
    void printedCodes_data();
    void printedCodes();
    void paymentOrderNotPrinted();
    void miscReceipt();
};

void TestReceipts::init()
{
    // A fixed moment is handed to the fixture in place of the machine's date.
    openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0)));
}

void TestReceipts::cleanup()
{
    closeFolder();
}

void TestReceipts::duplicate_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QDate>("date");
    // The payer's name of the receipt that stands in the way.
    QTest::addColumn<QString>("blockedBy"); // "" when free

    // Stored: A/12 cash of 2023 by POP ION, A/13 a card payment of 2024, B/14 an order of 2024.
    QTest::newRow("same year") << "A" << 12LL << QDate(2023, 12, 31) << "POP ION";
    // With the stored receipt dated 1 June 2023, this row and the one above are the two ends of
    // its calendar year; both are blocked, and the next day after the year is free.
    QTest::newRow("first day of the year") << "A" << 12LL << QDate(2023, 1, 1) << "POP ION";
    QTest::newRow("next year") << "A" << 12LL << QDate(2024, 1, 1) << "";
    QTest::newRow("other series") << "B" << 12LL << QDate(2023, 5, 1) << "";
    // 120 starts with 12, so a match on the beginning of the number would block it wrongly.
    QTest::newRow("other number") << "A" << 120LL << QDate(2023, 5, 1) << "";
    // Series, number and date all equal those of the stored card row; only its TIP keeps it from
    // blocking. The next row does the same for the payment order.
    QTest::newRow("a card payment never blocks") << "CARD BANCAR" << 13LL << QDate(2024, 2, 1) << "";
    QTest::newRow("nor a payment order") << "B" << 14LL << QDate(2024, 2, 1) << "";
}

void TestReceipts::duplicate()
{
    QFETCH(QString, series);
    QFETCH(qint64, number);
    QFETCH(QDate, date);
    QFETCH(QString, blockedBy);
    const AppContext& ctx = m_program->ctx();
    // The number serves as both IDCHIT and NRC, hence nr is bound twice; the values must follow
    // the column order after the literal IDOM.
    const auto add = [&](const QString& tip, const QString& s, qint64 nr, const QDate& d,
                         const QString& who) {
        m_db->exec("INSERT INTO " + store::quoted(ctx.chitantePath()) +
                       " (IDOM, IDCHIT, TIP, NRC, SERIEC, DATAC, PLATITOR, PENAL, SUMA, RESTANTA)"
                       " VALUES (1, ?, ?, ?, ?, ?, ?, 0, 10, 0)",
                   {nr, tip, nr, s, d, who});
    };
    add("C", "A", 12, QDate(2023, 6, 1), "POP ION");
    add("B", "CARD BANCAR", 13, QDate(2024, 2, 1), "DAN");
    add("O", "B", 14, QDate(2024, 2, 1), "ANA");
    const auto found = FindReceiptDuplicate(*m_db, ctx, series, number, date);
    // No duplicate comes back as an empty optional; value_or turns it into a null QString, which
    // compares equal to "".
    QCOMPARE(found.value_or(QString()), blockedBy);
    if (found)
        QCOMPARE(DuplicateReceiptText(series, number, *found),
                 QString("Chitanta cu seria A Nr.12 exista si la POP ION!"));
}

void TestReceipts::insertAndDelete()
{
    const AppContext& ctx = m_program->ctx();
    // The counter holds the next free id: the insert takes 41 and leaves 42.
    WriteCounter(ctx, "IDCHIT", "41");
    ReceiptInput in;
    in.IDOM = 7;
    in.kind = ReceiptKind::CardBancar;
    // A card payment does not keep the series given; the row must hold "CARD BANCAR" instead.
    in.SERIEC = "ignored";
    in.NRC = 3;
    in.DATAC = QDate(2024, 4, 2);
    in.PLATITOR = "ION";
    PaymentSplitResult split;
    // In bani: 150 + 5000 + 2001 = 7151, the 71.51 lei of both log texts.
    split.PENAL = 150;
    split.SUMA = 5000;
    split.RESTANTA = 2001;
    const Receipt r = InsertReceipt(*m_db, ctx, in, split);
    QCOMPARE(r.IDCHIT, 41);
    QCOMPARE(ReadCounter(ctx, "IDCHIT"), QString("42"));
    const store::Query q = m_db->query("SELECT * FROM " + store::quoted(ctx.chitantePath()));
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.text("TIP"), QString("B"));
    QCOMPARE(q.text("SERIEC"), QString("CARD BANCAR"));
    QCOMPARE(q.integer("NRC"), 3);
    QCOMPARE(q.date("DATAC"), QDate(2024, 4, 2));
    // The table holds decimal lei; going back to whole bani avoids comparing binary fractions such
    // as 20.01.
    QCOMPARE(toBani(q.decimal("PENAL")), 150);
    QCOMPARE(toBani(q.decimal("SUMA")), 5000);
    QCOMPARE(toBani(q.decimal("RESTANTA")), 2001);
    // The name in the log text is the one passed in, not the PLATITOR of the receipt, which is
    // "ION" here.
    QCOMPARE(ReceiptAddedLogText(r, "POP ION"),
             QString("Adaugare CARD BANCAR: 3/02.04.2024 - POP ION = 71.51 lei."));
    QCOMPARE(ReceiptDeletedLogText(r, "POP ION"),
             QString("Stergere Chitanta: 3/02.04.2024 - POP ION = 71.51 lei."));
    DeleteReceipt(*m_db, ctx, 41);
    QCOMPARE(test::countRows(*m_db, ctx.chitantePath()), 0);
    // Deleting does not step the counter back, so the id 41 is not handed out again.
    QCOMPARE(ReadCounter(ctx, "IDCHIT"), QString("42"));
}

void TestReceipts::dialogMemory()
{
    const AppContext& ctx = m_program->ctx();
    // Before anything is remembered, both numberings start at 1 and AUTOLIST is off.
    ReceiptDialogMemory m = ReadReceiptDialogMemory(ctx);
    QCOMPARE(m.NRC, 1);
    QCOMPARE(m.NRB, 1);
    QCOMPARE(m.AUTOLIST, false);
    ReceiptInput in;
    in.kind = ReceiptKind::Chitanta;
    in.SERIEC = "VA";
    in.NRC = 41;
    // What is kept is the number to offer next, so 41 is read back as 42.
    RememberReceiptDialog(ctx, in, true);
    in.kind = ReceiptKind::CardBancar;
    in.NRC = 9;
    // Card payments have their own numbering: 9 makes NRB 10 and leaves NRC at 42.
    RememberReceiptDialog(ctx, in, true);
    in.kind = ReceiptKind::OrdinDePlata;
    in.SERIEC = "OP";
    in.NRC = 500;
    // A payment order changes neither series nor numbers, so "OP" and 500 must not show up below;
    // its AUTOLIST choice is still saved and replaces the earlier true.
    RememberReceiptDialog(ctx, in, false);
    m = ReadReceiptDialogMemory(ctx);
    QCOMPARE(m.SERIEC, QString("VA"));
    QCOMPARE(m.NRC, 42);
    QCOMPARE(m.NRB, 10);
    QCOMPARE(m.AUTOLIST, false);
    QCOMPARE(ReadSetting(ctx, "CONST", "AUTOLIST"), QString("NU"));
}

void TestReceipts::kindCodes()
{
    // Each kind must survive the trip to its code and back, because the code is what the TIP
    // column stores. A new kind has to be added to this list by hand.
    for (const ReceiptKind k : {ReceiptKind::Chitanta, ReceiptKind::OrdinDePlata, ReceiptKind::CardBancar})
        QCOMPARE(ReceiptKindFromCode(ReceiptKindCode(k)), std::optional<ReceiptKind>(k));
    // An unknown code gives no kind at all instead of falling back to one of the three.
    QCOMPARE(ReceiptKindFromCode("X"), std::nullopt);
}

void TestReceipts::amounts_data()
{
    QTest::addColumn<QString>("typed");
    // One typed text is read into bani, then written in two ways: shown has two decimals at all
    // times, plain drops the zeros at the end.
    QTest::addColumn<qint64>("bani");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("plain");
    QTest::newRow("whole") << "71" << 7100LL << "71.00"
                           << "71";
    QTest::newRow("one decimal") << "71.5" << 7150LL << "71.50"
                                 << "71.5";
    QTest::newRow("two decimals") << "0.07" << 7LL << "0.07"
                                  << "0.07";
    // 9999999999 bani does not fit in 32 bits, so the amounts must stay qint64 throughout.
    QTest::newRow("eight digits") << "99999999.99" << 9999999999LL << "99999999.99"
                                  << "99999999.99";
    // Unreadable text gives 0, the same as a typed zero; the return value alone does not tell them
    // apart.
    QTest::newRow("not a number") << "1.2.3" << 0LL << "0.00"
                                  << "0";
    // A third decimal other than 0 rejects the whole amount; it is neither rounded to 1.01 nor cut
    // to 1.00. The next row shows that extra zeros do no harm.
    QTest::newRow("three decimals") << "1.005" << 0LL << "0.00"
                                    << "0";
    QTest::newRow("zeros past the ban") << "1.500" << 150LL << "1.50"
                                        << "1.5";
    QTest::newRow("negative") << "-2.5" << -250LL << "-2.50"
                              << "-2.5";
}

void TestReceipts::amounts()
{
    QFETCH(QString, typed);
    QFETCH(qint64, bani);
    QCOMPARE(BaniFromText(typed), bani);
    QTEST(BaniText(bani), "shown");
    QTEST(BaniPlain(bani), "plain");
}

void TestReceipts::sewageShares()
{
    Receipt r;
    r.SERIEC = "A";
    r.NRC = 5;
    r.DATAC = QDate(2024, 4, 2);
    // In bani: 100.00 current, 50.00 arrears and 1.50 penalty, 151.50 in all.
    r.SUMA = 10000;
    r.RESTANTA = 5000;
    r.PENAL = 150;
    ReceiptConsumer c;
    c.NUMEP = "ION";
    c.TIPPF = "F";
    c.CANAL = true;
    ReceiptPrintSettings s;
    s.PRETUA = 3;
    s.PRETUAJ = 5;
    s.PRETUC = 1;
    s.DENUMIRE_APA = "Apa";
    s.DENUMIRE_CANAL = "Canal";
    s.COD_CANAL = "C1";
    // Water ratio 3 / (3 + 1) = 0.75.
    Placeholders p = ReceiptPlaceholders(r, c, s);
    QCOMPARE(tagValue(p, "[TOTAL]"), QString("151.50"));
    // The expected words come from AmountInWords itself, so this pins the amount passed to it, not
    // the wording.
    QCOMPARE(tagValue(p, "[TOTALLIT]"), AmountInWords("151.50", QString()));
    // The ratio splits current debt and arrears: 0.75 x 100 = 75.00 and 0.75 x 50 = 37.50. The
    // penalty is not split but stays whole on the water line: 75.00 + 37.50 + 1.50 = 114.00.
    QCOMPARE(tagValue(p, "[CURENT1]"), QString("75.00"));
    QCOMPARE(tagValue(p, "[REST1]"), QString("37.50"));
    QCOMPARE(tagValue(p, "[MAJ1]"), QString("1.50"));
    QCOMPARE(tagValue(p, "[TOTAL1]"), QString("114.00"));
    QCOMPARE(tagValue(p, "[LINIA2]"), QString("Canal"));
    QCOMPARE(tagValue(p, "[COD2]"), QString("C1"));
    // The sewage line takes the other quarter, 25.00 + 12.50 = 37.50, and with the 114.00 of the
    // water line makes up the 151.50 again.
    QCOMPARE(tagValue(p, "[CURENT2]"), QString("25.00"));
    QCOMPARE(tagValue(p, "[REST2]"), QString("12.50"));
    QCOMPARE(tagValue(p, "[MAJ2]"), QString(" - "));
    QCOMPARE(tagValue(p, "[TOTAL2]"), QString("37.50"));

    // A company pays the legal persons' price: 5 / 6 = 0.8333 to four decimals.
    c.TIPPF = "J";
    p = ReceiptPlaceholders(r, c, s);
    // 0.8333 x 100.00 = 83.33, and the sewage share is the remaining 16.67, so the two lines still
    // add up.
    QCOMPARE(tagValue(p, "[CURENT1]"), QString("83.33"));
    QCOMPARE(tagValue(p, "[CURENT2]"), QString("16.67"));

    // No sewage: the second line is blank.
    c.CANAL = false;
    p = ReceiptPlaceholders(r, c, s);
    QCOMPARE(tagValue(p, "[CURENT1]"), QString("100.00"));
    QCOMPARE(tagValue(p, "[TOTAL1]"), QString("151.50"));
    QCOMPARE(tagValue(p, "[LINIA2]"), QString(" - "));
    QCOMPARE(tagValue(p, "[COD2]"), QString(" - "));
    QCOMPARE(tagValue(p, "[MAJ2]"), QString(" - "));
    // Two kinds of blank are in use: " - " for the name, code and penalty, a single space for the
    // amounts.
    QCOMPARE(tagValue(p, "[CURENT2]"), QString(" "));
    QCOMPARE(tagValue(p, "[TOTAL2]"), QString(" "));
}

void TestReceipts::printedCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("cnp");
    QTest::addColumn<QString>("cf");
    // The consumer has one field, CNP, for either code; the 13-digit value is printed as CNP, the
    // 8-digit one as CUI, and the place left over gets "-".
    QTest::newRow("personal code") << "1800101221144"
                                   << "1800101221144"
                                   << "-";
    QTest::newRow("fiscal code") << "12345678"
                                 << "-"
                                 << "12345678";
    QTest::newRow("no code") << ""
                             << "-"
                             << "-";
}

void TestReceipts::printedCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, cnp);
    QFETCH(QString, cf);
    const AppContext& ctx = m_program->ctx();
    WriteMissingTemplates(ctx);
    // With this at "DA" the print is expected to raise no message; paymentOrderNotPrinted does not
    // set it and expects a warning.
    WriteSetting(ctx, "CONST", "MODCHIT2", "DA");
    Receipt r;
    r.TIP = "C";
    r.SERIEC = "VA";
    r.NRC = 12;
    r.DATAC = QDate(2024, 4, 2);
    // The payer differs from the consumer on purpose, so the checks below can tell which of the
    // two names is printed where.
    r.PLATITOR = "POP ANA";
    r.SUMA = 5000;
    r.RESTANTA = 2000;
    r.PENAL = 150;
    ReceiptConsumer c;
    c.ROL = "77";
    c.NUMEP = "POPESCU ION";
    c.ADRESA = "Str. Mare 1";
    c.LOC = "ALBA";
    c.CNP = code;
    c.TIPPF = "F";
    QVERIFY(PrintReceipt(*m_db, ctx, r, c, ReceiptPrintSettings()));
    QVERIFY(m_ui.messages().isEmpty());
    const QList<UiCall> opened = m_ui.callsOf(UiCall::OpenResult);
    QCOMPARE(opened.size(), 1);
    // The first result of a fresh folder takes number 0.
    QCOMPARE(opened.at(0).path, ctx.programFolder + "/Chit0.rtf");
    // unrtf breaks lines and runs of blanks its own way: compare with blanks reduced to one.
    const QString text = unrtfText(opened.at(0).path).simplified();
    QVERIFY2(text.contains("CNP: " + cnp + " CUI: " + cf), qPrintable(text));
    QVERIFY2(text.contains("Seria VA Nr. 12"), qPrintable(text));
    QVERIFY2(text.contains("Data: 02.04.2024"), qPrintable(text));
    QVERIFY2(text.contains("Am primit de la POP ANA"), qPrintable(text));
    QVERIFY2(text.contains("pentru abonatul POPESCU ION, ROL 77"), qPrintable(text));
    QVERIFY2(text.contains("adresa: Str. Mare 1"), qPrintable(text));
    // 50.00 + 20.00 + 1.50 = 71.50.
    QVERIFY2(text.contains("suma de 71.50 lei"), qPrintable(text));
    // Receipt and copy.
    QCOMPARE(text.count("Consum curent 50.00"), 2);
    QCOMPARE(text.count("Restanta 20.00"), 2);
    QCOMPARE(text.count("Majorari de intarziere 1.50"), 2);
    QCOMPARE(text.count("TOTAL 71.50"), 2);
    const store::Query log = m_db->query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")));
    // The log names the consumer, not the payer.
    QCOMPARE(log.text("ACTIUNE"), QString("Listare Chitanta: 12/02.04.2024 - POPESCU ION"));
}

void TestReceipts::paymentOrderNotPrinted()
{
    const AppContext& ctx = m_program->ctx();
    WriteMissingTemplates(ctx);
    Receipt r;
    r.TIP = "O";
    // The refusal depends on TIP alone and comes with a message, before any result is opened.
    QVERIFY(!PrintReceipt(*m_db, ctx, r, ReceiptConsumer(), ReceiptPrintSettings()));
    QCOMPARE(m_ui.messageTexts(), QStringList{"\rNu puteti lista Ordine de Plata!"});
    QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());

    // A template never filled in is warned about, and the receipt still prints.
    m_ui.clear();
    r.TIP = "C";
    QVERIFY(PrintReceipt(*m_db, ctx, r, ReceiptConsumer(), ReceiptPrintSettings()));
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().at(0).title, QString("Listare Chitanta"));
    QCOMPARE(m_ui.callsOf(UiCall::OpenResult).size(), 1);

    // No result name can be had: nothing is written and the operator is told.
    m_ui.clear();
    // All the names from Chit0.rtf to Chit99.rtf are occupied, so that the print finds none to
    // write to.
    for (int i = 0; i < 100; ++i)
        test::holdOpen(ctx.programFolder + "/Chit" + QString::number(i) + ".rtf");
    for (int i = 0; i < 100; ++i)
        test::writeBytes(ctx.programFolder + "/Chit" + QString::number(i) + ".rtf", "held");
    QVERIFY(!PrintReceipt(*m_db, ctx, r, ReceiptConsumer(), ReceiptPrintSettings()));
    // Only the last message is compared, as the template warning may come before it. The path is
    // shown with the platform's own separators.
    QCOMPARE(m_ui.messages().constLast().text,
             "\rNu pot scrie in " + QDir::toNativeSeparators(ctx.programFolder) + "!");
    QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());
}

void TestReceipts::miscReceipt()
{
    const AppContext& ctx = m_program->ctx();
    WriteMissingTemplates(ctx);
    MiscCollection m;
    m.DOCJUS = "CHITANTA";
    m.SERIE = "VA";
    m.NR = 41;
    m.DATAR = QDate(2024, 4, 3);
    m.REPREZ = "Taxa bransament";
    // 12050 bani are printed as 120.50.
    m.amount = 12050;
    ReceiptConsumer c;
    c.NUMEP = "POPESCU ION";
    c.CNP = "12345678";
    const Placeholders p = MiscReceiptPlaceholders(m, c);
    // No payer is set on the collection, so the name comes from the consumer, while the text of
    // the first line comes from REPREZ.
    QCOMPARE(tagValue(p, "[PLATITOR]"), QString("POPESCU ION"));
    QCOMPARE(tagValue(p, "[LINIA1]"), QString("Taxa bransament"));
    QCOMPARE(tagValue(p, "[CURENT1]"), QString("120.50"));
    // The 8-digit code held in CNP goes to the fiscal code tag, as on an ordinary receipt.
    QCOMPARE(tagValue(p, "[CF]"), QString("12345678"));
    QVERIFY(PrintMiscReceipt(ctx, m, c));
    // Taking the first call is valid only because the QVERIFY above leaves the test when the print
    // fails.
    const QString text = unrtfText(m_ui.callsOf(UiCall::OpenResult).at(0).path);
    QVERIFY2(text.contains("Taxa bransament"), qPrintable(text));
    QVERIFY2(text.contains("120.50"), qPrintable(text));
}

// A QCoreApplication is enough: the user interface is a recorder, so no display is needed.
QTEST_GUILESS_MAIN(TestReceipts)
#include "tst_receipts.moc"
