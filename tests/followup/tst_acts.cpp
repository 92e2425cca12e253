// Follow-up acts: the amounts and deadline an act freezes, the number counter's rule, the
// stored act through adding, modifying and deleting, and the printed notice and summons.

#include "../consumers/RecordsFixture.h"
#include "FolderFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "common/ChangeLog.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "documents/Templates.h"
#include "followup/Acts.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace vodra;
using collections::LedgerInvoice;
using followup::ActRow;
using followup::FrozenDebt;

// Lets an invoice list travel inside a QVariant, which the data column in freeze_data and the
// QFETCH in freeze both need. The macro has to stay at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(QList<LedgerInvoice>)

namespace {

// addModifyDelete and print compare these values as literals, so a value changed here has to be
// changed there too. Each call builds a new row, which lets a test alter its own copy.
consumers::ConsumerRow consumer()
{
    consumers::ConsumerRow c;
    c.IDOM = 7;
    c.NUMEP = "Popescu Ion";
    c.SERIEC = "SN-77";
    c.LOC = "SINTANA";
    c.ADRESA = "Str. Morii 4";
    c.ROL = "12";
    c.CNP = "1800101221144";
    c.CONNR = "C-88";
    c.CONDATA = QDate(2019, 3, 1);
    return c;
}

} // namespace

// Qt Test calls init and cleanup around each test function and also around each data row, so every
// row works in a folder opened for it alone. A slot ending in _data supplies the rows of the slot
// named without that ending.
class TestActs : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void freeze_data();
    void freeze();
    void nextNumber_data();
    void nextNumber();
    void addModifyDelete();
    void print_data();
    void print();
};

void TestActs::init()
{
    openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0)));
}

void TestActs::cleanup()
{
    closeFolder();
}

void TestActs::freeze_data()
{
    QTest::addColumn<QList<LedgerInvoice>>("invoices");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("penalties");
    QTest::addColumn<qint64>("REST");
    QTest::addColumn<qint64>("DEBIT");
    QTest::addColumn<QString>("TERMEN");

    // With 30 days to pay, these fall due on 9 February, 11 March and 9 April; the February date
    // counts through the 29th, as 2024 is a leap year.
    const QDate jan(2024, 1, 10), feb(2024, 2, 10), mar(2024, 3, 10);
    // REST is the total less the penalties and less the latest invoice, which is DEBIT: here 100 -
    // 0 - 100 = 0. The integer columns are in bani, so 100 lei is 10000.
    QTest::newRow("one invoice of 100, no penalties")
        << QList<LedgerInvoice>{{jan, 100}} << 100.0 << 0.0 << qint64(0) << qint64(10000) << "09.02.2024";
    // The debt without penalties is 252 - 2 = 250, but the invoices explain only 200 of it. The
    // search for the deadline runs out of invoices and stays with the oldest, and REST is 250 -
    // 100 = 150.
    QTest::newRow("total above all invoices: the oldest falls due")
        << QList<LedgerInvoice>{{jan, 100}, {feb, 100}} << 252.0 << 2.0 << qint64(15000) << qint64(10000)
        << "09.02.2024";
    // Without an invoice there is no date to count from, so the deadline is a dash, and the whole
    // 80 - 5 = 75 goes to REST.
    QTest::newRow("opening balance, no invoice")
        << QList<LedgerInvoice>{} << 80.0 << 5.0 << qint64(7500) << qint64(0) << "-";
    // The debt is laid over the invoices from the newest back: 170 - 10 = 160 takes all 100 of
    // March and 60 of February, so February is the oldest unpaid one and sets the deadline.
    QTest::newRow("debt ends inside the middle invoice")
        << QList<LedgerInvoice>{{jan, 100}, {feb, 100}, {mar, 100}} << 170.0 << 10.0 << qint64(6000)
        << qint64(10000) << "11.03.2024";
    // 200 uses up March and February exactly. With nothing left over, January counts as paid; a
    // comparison that let a remainder of zero through would give 09.02.2024 instead.
    QTest::newRow("debt ends exactly at an invoice's start")
        << QList<LedgerInvoice>{{jan, 100}, {feb, 100}, {mar, 100}} << 200.0 << 0.0 << qint64(10000)
        << qint64(10000) << "11.03.2024";
    // DEBIT is the invoice's full amount, not its unpaid part, so REST has to go below zero for
    // the parts to add up: 40 - 0 - 100 = -60.
    QTest::newRow("latest invoice partly paid: negative arrears")
        << QList<LedgerInvoice>{{jan, 100}} << 40.0 << 0.0 << qint64(-6000) << qint64(10000) << "09.02.2024";
    QTest::newRow("latest by date is the last of the list")
        << QList<LedgerInvoice>{{jan, 30}, {mar, 45.5}} << 45.5 << 0.0 << qint64(0) << qint64(4550)
        << "09.04.2024";
}

void TestActs::freeze()
{
    QFETCH(QList<LedgerInvoice>, invoices);
    QFETCH(double, total);
    QFETCH(double, penalties);
    QFETCH(qint64, REST);
    QFETCH(qint64, DEBIT);
    QFETCH(QString, TERMEN);
    const FrozenDebt d = followup::FreezeDebt(total, penalties, invoices, 30);
    // TOTAL and PENAL are plain conversions to bani and are checked against the same conversion;
    // the derived fields are checked against the literals of the row.
    QCOMPARE(d.TOTAL, collections::toBani(total));
    QCOMPARE(d.PENAL, collections::toBani(penalties));
    QCOMPARE(d.DEBIT, DEBIT);
    QCOMPARE(d.REST, REST);
    QCOMPARE(d.TERMEN, TERMEN);
}

void TestActs::nextNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("next");
    QTest::newRow("12") << "12"
                        << "13";
    // The fraction is dropped after adding one: 12.7 becomes 13.7 and then 13, not 14.
    QTest::newRow("12.7") << "12.7"
                          << "13";
    // Text that is not a number as a whole gives 0, even if it contains digits; the leading 12 of
    // 12A is not picked out.
    QTest::newRow("a letter first") << "A12"
                                    << "0";
    QTest::newRow("a letter after") << "12A"
                                    << "0";
    QTest::newRow("empty") << ""
                           << "0";
    // Zero does not advance to 1, so a counter that has fallen to 0 stays there until an act with
    // a usable number is added.
    QTest::newRow("zero") << "0"
                          << "0";
    // This one does parse as a number, so it is the range that turns it into 0, not the parsing.
    QTest::newRow("too large for a counter") << "1e300"
                                             << "0";
}

void TestActs::nextNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, next);
    QCOMPARE(followup::NextActNumber(number), next);
}

void TestActs::addModifyDelete()
{
    const AppContext& ctx = m_program->ctx();
    // The notice counter is left unwritten on purpose of the check below: the 13 found there can
    // only come from the number given to the act.
    WriteCounter(ctx, "IDURM", "41");
    WriteCounter(ctx, followup::SummonsType(), "5");
    // Here 150.5 - 4.5 = 146; less the February invoice of 100 that leaves REST at 46, and those
    // 46 reach into January, so the deadline is 09.02.2024.
    FrozenDebt debt =
        followup::FreezeDebt(150.5, 4.5, {{QDate(2024, 1, 10), 100}, {QDate(2024, 2, 10), 100}}, 30);

    const ActRow a = followup::AddAct(*m_db, ctx, consumer(), "Popescu Ion", debt,
                                      {followup::NoticeType(), "12.7", QDate(2024, 4, 15)});
    // The act takes the IDURM counter's value and the counter moves on by one. Only the counter of
    // the act's own type follows its number; the summons counter keeps its 5.
    QCOMPARE(a.IDURM, qint64(41));
    QCOMPARE(ReadCounter(ctx, "IDURM"), QString("42"));
    QCOMPARE(ReadCounter(ctx, followup::NoticeType()), QString("13"));
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString("5"));

    QList<ActRow> acts = followup::LoadActs(*m_db, ctx, 7);
    QCOMPARE(acts.size(), 1);
    // A reference into acts, valid only until the list is loaded again further down.
    const ActRow& s = acts.first();
    QCOMPARE(s.TIPACT, followup::NoticeType());
    QCOMPARE(s.UNR, QString("12.7"));
    QCOMPARE(s.UDATA, QDate(2024, 4, 15));
    QCOMPARE(s.NUMEP, QString("Popescu Ion"));
    QCOMPARE((QStringList{s.SERIEC, s.LOC, s.ADRESA, s.ROL, s.CNP, s.CONNR}),
             (QStringList{"SN-77", "SINTANA", "Str. Morii 4", "12", "1800101221144", "C-88"}));
    QCOMPARE(s.CONDATA, QDate(2019, 3, 1));
    QCOMPARE((QList<qint64>{s.REST, s.DEBIT, s.PENAL, s.TOTAL}), (QList<qint64>{4600, 10000, 450, 15050}));
    QCOMPARE(s.TERMEN, QString("09.02.2024"));

    // Another act of another consumer is not listed; an earlier act comes first.
    followup::AddAct(*m_db, ctx,
                     [] {
                         // Only the id differs here. The name is handed to AddAct separately, and
                         // the log at the end shows that one, not the row's NUMEP.
                         auto c = consumer();
                         c.IDOM = 8;
                         return c;
                     }(),
                     "Alt", debt, {followup::NoticeType(), "X1", QDate(2024, 4, 1)});
    // X1 is no number, so adding this act overwrites the 13 with 0.
    QCOMPARE(ReadCounter(ctx, followup::NoticeType()), QString("0"));
    followup::AddAct(*m_db, ctx, consumer(), "Popescu Ion", debt,
                     {followup::SummonsType(), "5", QDate(2024, 3, 1)});
    acts = followup::LoadActs(*m_db, ctx, 7);
    QCOMPARE(acts.size(), 2);
    // The summons was added last but is dated 1 March, so it precedes the notice of 15 April: the
    // order is by date, not by id.
    QCOMPARE(acts.at(0).UNR, QString("5"));
    QCOMPARE(acts.at(1).IDURM, qint64(41));

    // Modifying changes only the number, date and type; amounts and counters stay.
    followup::ModifyAct(*m_db, ctx, acts.at(1), {followup::SummonsType(), "99", QDate(2024, 4, 20)});
    acts = followup::LoadActs(*m_db, ctx, 7);
    const ActRow& m = acts.at(1);
    QCOMPARE(m.IDURM, qint64(41));
    QCOMPARE(m.TIPACT, followup::SummonsType());
    QCOMPARE(m.UNR, QString("99"));
    QCOMPARE(m.UDATA, QDate(2024, 4, 20));
    QCOMPARE((QList<qint64>{m.REST, m.DEBIT, m.PENAL, m.TOTAL}), (QList<qint64>{4600, 10000, 450, 15050}));
    QCOMPARE(m.TERMEN, QString("09.02.2024"));
    QCOMPARE(m.ADRESA, QString("Str. Morii 4"));
    // Adding an act numbered 99 would have set this counter to 100; it still holds the 6 left by
    // summons 5.
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString("6"));
    // Three acts were added, with ids 41, 42 and 43.
    QCOMPARE(ReadCounter(ctx, "IDURM"), QString("44"));

    // m points into acts, so the delete has to come before the next LoadActs replaces the list.
    followup::DeleteAct(*m_db, ctx, m);
    acts = followup::LoadActs(*m_db, ctx, 7);
    QCOMPARE(acts.size(), 1);
    QCOMPARE(acts.first().UNR, QString("5"));
    QCOMPARE(ReadCounter(ctx, followup::SummonsType()), QString("6"));
    QCOMPARE(ReadCounter(ctx, "IDURM"), QString("44"));

    // Each entry carries the act's total with penalties. The modified act began as a notice but is
    // logged under its new type, both when changed and when deleted.
    QCOMPARE(test::logTexts(*m_db, ctx),
             (QStringList{"Adaugare Instiintare de plata: Popescu Ion=150.50 lei.",
                          "Adaugare Instiintare de plata: Alt=150.50 lei.",
                          "Adaugare Somatie/Titlu executoriu: Popescu Ion=150.50 lei.",
                          "Modificare Somatie/Titlu executoriu: Popescu Ion=150.50 lei.",
                          "Stergere Somatie/Titlu executoriu: Popescu Ion=150.50 lei."}));
}

void TestActs::print_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("completed"); // MODINS / MODSOM "DA"
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("warningTitle");
    QTest::newRow("notice, template not completed")
        << followup::NoticeType() << false << "INSTIINTARE DE PLATA"
        << "Instiintare";
    QTest::newRow("summons, template completed") << followup::SummonsType() << true << "SOMATIE"
                                                 << "";
    QTest::newRow("any other type prints as a summons") << "Proces verbal" << false << "SOMATIE"
                                                        << "Somatie";
}

void TestActs::print()
{
    QFETCH(QString, type);
    QFETCH(bool, completed);
    QFETCH(QString, heading);
    QFETCH(QString, warningTitle);
    const AppContext& ctx = m_program->ctx();
    // PrintAct fills a template from the folder, so the templates have to be written before it is
    // called.
    QCOMPARE(WriteMissingTemplates(ctx), QStringList());
    // The two settings get different values for "not completed", NU and an empty text, so that the
    // rows without completion cover both.
    WriteSetting(ctx, "CONST", "MODINS", completed ? "DA" : "NU");
    WriteSetting(ctx, "CONST", "MODSOM", completed ? "DA" : "");

    // The printed amounts come from here: 104.5 - 4.5 - 40 = 60 for REST, and 15 January plus 30
    // days gives 14.02.2024.
    ActRow act = followup::ActOf(consumer(), "Popescu Ion",
                                 followup::FreezeDebt(104.5, 4.5, {{QDate(2024, 1, 15), 40}}, 30));
    act.TIPACT = type;
    act.UNR = "17";
    act.UDATA = QDate(2024, 4, 10);
    const QString path = followup::PrintAct(ctx, act, QDate(2024, 4, 15));
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).fileName().startsWith("SomTit"));

    // The warning does not stop the printing: path was already found non-empty above, and the
    // document is opened in either case.
    if (warningTitle.isEmpty()) {
        QVERIFY(m_ui.messages().isEmpty());
    } else {
        QCOMPARE(m_ui.messages().size(), 1);
        QCOMPARE(m_ui.messages().first().title, warningTitle);
        QCOMPARE(m_ui.messages().first().text,
                 "\rCompletati mai intai datele unitatii\rde la butonul Administrare, Model " + warningTitle +
                     "!");
    }
    const QList<UiCall> opened = m_ui.callsOf(UiCall::OpenResult);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().path, path);

    const QByteArray rtf = test::fileBytes(path);
    static const QRegularExpression placeholder("\\[[A-Za-z0-9]+\\]");
    QVERIFY2(!QString::fromLatin1(rtf).contains(placeholder), "every placeholder replaced");
    int rc = 0;
    // simplified() turns line breaks and runs of blanks into single spaces, so a value of several
    // words is found even where the converter wrapped it.
    const QString text = test::unrtfText(path, &rc).simplified();
    QCOMPARE(rc, 0);
    QVERIFY2(text.contains(heading), qPrintable(text));
    // The values as stored: the whole-template fill changes no letter case.
    QStringList values{"15.04.2024", "Popescu Ion", "Str. Morii 4", "1800101221144", "SN-77",
                       "60.00",      "4.50",        "40.00",        "104.50",        "14.02.2024"};
    // The contract number and date are expected only on the summons; the notice is not checked for
    // them.
    if (heading == "SOMATIE")
        values << "C-88"
               << "01.03.2019";
    for (const QString& v : values)
        QVERIFY2(text.contains(v), qPrintable(v + " not in: " + text));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, as the next line does.
QTEST_MAIN(TestActs)
#include "tst_acts.moc"
