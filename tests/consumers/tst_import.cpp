// Filling the consumer register from the tables of the local-taxes and the agricultural-
// register programs, written by an independent dBase writer.

#include "RecordsFixture.h"
#include "TestSupport.h"
#include "common/MachineStore.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "consumers/ConsumerRecord.h"
#include "consumers/Import.h"
#include "store/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::consumers;

namespace {

// Imports consumers from dBase tables that a Python script writes into a temporary folder, then
// checks the register, the identifier counter, the messages and the progress bar. The source
// tables and the record of where they lie must both be in place before an import runs: the local
// taxes are found through MachineStore, the agricultural register through an ini file.
// importedRows and describe then turn the register into text that can be compared in one go. A
// RecordingUi is installed around each test, so messages and progress steps can be counted
// afterwards.
void makeTables(const QString& localTaxes, const QString& agricultural)
{
    QFile script(test::fixture("import/make_import_tables.py"));
    // QVERIFY and QCOMPARE return from this helper alone. The calling test is marked as failed but
    // carries on with its next line.
    QVERIFY(script.open(QIODevice::ReadOnly));
    // Starts at a failing value, so a run that never sets it is not taken for a success.
    int rc = -1;
    test::runPython(QString::fromUtf8(script.readAll()), {localTaxes, agricultural}, &rc);
    QCOMPARE(rc, 0);
}

void pointAgriculturalRegisterAt(const QString& folder)
{
    // Opening a file for writing does not create its folder, so the folder has to come first.
    QDir().mkpath(QFileInfo(AgriculturalRegisterIniPath()).absolutePath());
    QFile ini(AgriculturalRegisterIniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The path is written with a blank on either side, which the import has to cope with. The file
    // is flushed and closed when ini goes out of scope, before the import reads it.
    ini.write(("[104]\r\nCALE= " + folder + " \r\n").toUtf8());
}

// Filled by position from the query in importedRows, so the order of the fields has to follow the
// first nine selected columns.
struct Imported
{
    qint64 IDOM;
    QString LOC, JUD, ROL, ADRESA, NUMEP, CNP, TIPPF, CANAL;
};

QList<Imported> importedRows(store::Database& db, const AppContext& ctx)
{
    // Columns 0 to 8 fill Imported and 9 to 13 are the meter values checked in the loop. A column
    // added in the middle shifts the numbers used below. Ordering by IDOM shows the holders in the
    // order they were numbered.
    const store::Query q =
        db.query("SELECT IDOM, LOC, JUD, ROL, ADRESA, NUMEP, CNP, TIPPF, CANAL, TIP, SERIEC, IDX, "
                 "COTA, REST FROM " +
                 store::quoted(ctx.oameniPath()) + " ORDER BY IDOM");
    QList<Imported> out;
    for (const QVariantList& r : q.rows()) {
        // Every holder starts on the common meter "A" with an equal share and no debt.
        if (r.at(9).toInt() != 2 || r.at(10).toString() != "A" || r.at(11).toLongLong() != 0 ||
            r.at(12).toDouble() != 1 || r.at(13).toDouble() != 0)
            qWarning() << "unexpected meter values" << r;
        out.append({r.at(0).toLongLong(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString(),
                    r.at(4).toString(), r.at(5).toString(), r.at(6).toString(), r.at(7).toString(),
                    r.at(8).toString()});
    }
    return out;
}

// Gives one line per holder with the fields joined by '|'. An empty field stays visible: a missing
// county shows as "DEALU MIC||3", and an empty CANAL leaves a '|' at the end of the line.
QString describe(const QList<Imported>& rows)
{
    QStringList lines;
    for (const Imported& r : rows)
        lines.append(QStringList{QString::number(r.IDOM), r.LOC, r.JUD, r.ROL, r.ADRESA, r.NUMEP, r.CNP,
                                 r.TIPPF, r.CANAL}
                         .join('|'));
    return lines.join('\n');
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void missingPieces_data();
    void missingPieces();
    void localTaxes();
    void manyHolders();
    void agriculturalRegister();

private:
    // Shared by all the tests, so init clears it. Otherwise the single message expected by
    // missingPieces would be counted together with those of earlier rows.
    RecordingUi m_ui;
};

// Qt Test calls init before and cleanup after each test function, and for each data row too.
void TestImport::init()
{
    m_ui.clear();
    Ui::setInstance(&m_ui);
}

void TestImport::cleanup()
{
    // Takes the pointer back, so that Ui does not keep the address of a member after the test
    // object is gone.
    Ui::setInstance(nullptr);
}

// Two imports times two failures. The expected texts are written out in full because the wording
// is not uniform: the last one names the program without the year.
void TestImport::missingPieces_data()
{
    QTest::addColumn<bool>("agricultural");
    QTest::addColumn<QString>("folder"); // "none": not installed; "empty": a folder without data
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("local taxes not installed")
        << false << "none"
        << "Import date din Corvalis"
        << "Programul Corvalis 2025 nu este instalat in acest calculator!";
    QTest::newRow("local taxes without data") << false << "empty"
                                              << "Import date din Corvalis"
                                              << "Programul Corvalis 2025 nu contine date!";
    QTest::newRow("agricultural not installed")
        << true << "none"
        << "Import date din Bremtana"
        << "Programul Bremtana 2025 nu este instalat in acest calculator!";
    QTest::newRow("agricultural without data") << true << "empty"
                                               << "Import date din Bremtana"
                                               << "Programul Bremtana nu contine date!";
}

void TestImport::missingPieces()
{
    QFETCH(bool, agricultural);
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(QString, text);

    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    const QString installed = program.root() + "/other";
    // The folder with its Data subfolder is made in every case. What makes "none" differ is that
    // its location is recorded nowhere; in "empty" the location is known but there are no tables
    // in it.
    QDir().mkpath(installed + "/Data");
    if (folder == "empty") {
        if (agricultural)
            pointAgriculturalRegisterAt(installed);
        else
            MachineStore::write("CALE", installed, LocalTaxesProduct);
    }
    // The agricultural import is also given a county, which the local-taxes one does not take.
    const bool done =
        agricultural ? ImportFromAgriculturalRegister(db, ctx, "ALBA") : ImportFromLocalTaxes(db, ctx);
    QVERIFY(!done);
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().first().title, title);
    QCOMPARE(m_ui.messages().first().text, text);
    QCOMPARE(m_ui.messages().first().messageKind, int(MsgError));
    // The import has to give up before the progress bar opens and before a consumer is written.
    QVERIFY(m_ui.callsOf(UiCall::BeginProgress).isEmpty());
    QCOMPARE(test::countRows(db, ctx.oameniPath()), qint64(0));
}

void TestImport::localTaxes()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    const QString local = program.root() + "/taxe";
    makeTables(local, program.root() + "/agricol");
    // Blanks around the stored path must not keep the folder from being found.
    MachineStore::write("CALE", "  " + local + "  ", LocalTaxesProduct);
    WriteCounter(ctx, "IDOM", "5");

    QVERIFY(ImportFromLocalTaxes(db, ctx));
    QVERIFY(m_ui.messages().isEmpty());
    // Four holders starting at 5 take 5 to 8, which leaves 9 as the next free identifier. In the
    // rows below, roll 3 comes before 25 and 9 before 10, so rolls are ordered as numbers; as
    // texts, "25" and "10" would come first. A holder without a code counts as a natural person.
    QCOMPARE(ReadCounter(ctx, "IDOM"), QString("9"));
    // By village, then roll number; the company's fiscal code makes it a legal person.
    QCOMPARE(describe(importedRows(db, ctx)),
             QString("5|DEALU MIC||3|NR. 3|ENE VASILE|2800229123459|F|DA\n"
                     "6|DEALU MIC||25|NR. 25|SC AGRO SRL|1234567897|J|DA\n"
                     "7|VALEA MARE||9|STR. PRINCIPALA 9|STAN MARIA||F|DA\n"
                     "8|VALEA MARE||10|STR. PRINCIPALA 10|POPA ION|1800101221144|F|DA"));
    QCOMPARE(m_ui.callsOf(UiCall::BeginProgress).size(), 1);
    // The bar takes one step per holder, up to a maximum equal to their number, and is closed at
    // the end.
    QCOMPARE(m_ui.callsOf(UiCall::StepProgress).size(), 4);
    QCOMPARE(m_ui.progressText(), QString("Preluare date..."));
    QCOMPARE(m_ui.progressMaximum(), 4);
    QVERIFY(!m_ui.progressShown());
}

// Hundreds of holders go in several statements: every one arrives once, numbered in
// order without a gap, and the bar moves once per holder.
void TestImport::manyHolders()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    const QString local = program.root() + "/taxe";
    makeTables(local, program.root() + "/agricol");
    QList<QVariantList> more;
    // Adds 450 holders with rolls 1000 to 1449 to the four that the script writes, 454 in all.
    for (int i = 0; i < 450; ++i)
        more.append({"ZAVOI", 1000 + i, "NUME " + QString::number(i), "", "NR. " + QString::number(i)});
    // The table is created by the script, so appending has to come after makeTables and before the
    // import.
    store::DbfTable::open(local + "/Data/Gospodar.dbf")->appendMany(more);
    MachineStore::write("CALE", local, LocalTaxesProduct);
    WriteCounter(ctx, "IDOM", "1");

    QVERIFY(ImportFromLocalTaxes(db, ctx));
    const QList<Imported> rows = importedRows(db, ctx);
    QCOMPARE(rows.size(), 454);
    // Numbering starts at 1 and uses 454 identifiers, so the counter ends at 455.
    QCOMPARE(ReadCounter(ctx, "IDOM"), QString("455"));
    // A gap, a repeat or a restart between two statements would show up here as the first row
    // whose identifier is not its position plus one.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].IDOM, qint64(i + 1));
    // Village order puts ZAVOI last, by roll number.
    QCOMPARE(rows[4].ROL, QString("1000"));
    // The last one added has i = 449 and roll 1449, the highest roll in the last village.
    QCOMPARE(rows.last().NUMEP, QString("NUME 449"));
    QCOMPARE(m_ui.callsOf(UiCall::StepProgress).size(), 454);
}

void TestImport::agriculturalRegister()
{
    test::TempProgram program;
    const AppContext& ctx = program.ctx();
    store::Database db;
    test::createTables(db, ctx);
    const QString agricultural = program.root() + "/agricol";
    // The script writes both sets of tables on each run; the local-taxes set is not used here.
    makeTables(program.root() + "/taxe", agricultural);
    pointAgriculturalRegisterAt(agricultural);

    // The county passed in ends up in JUD, a field the local-taxes import leaves empty. CANAL
    // stays empty here, where the other import writes "DA". With no counter written beforehand,
    // numbering starts at 1.
    QVERIFY(ImportFromAgriculturalRegister(db, ctx, "ARGES"));
    QVERIFY(m_ui.messages().isEmpty());
    // Struck-off holders, other volume types and holders without a volume stay out; the
    // address is street and number.
    QCOMPARE(describe(importedRows(db, ctx)),
             QString("1|ARINI|ARGES|5|12|MIHAI ION|1800101221144|F|\n"
                     "2|SATU NOU|ARGES|2|STR. GARII|RUSU DAN||F|\n"
                     "3|SATU NOU|ARGES|7|STR. GARII 4A|RUSU ANA|2800229123459|F|"));
    // The maximum counts the holders that are taken over, not those left out.
    QCOMPARE(m_ui.progressMaximum(), 3);
    QVERIFY(!m_ui.progressShown());
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
