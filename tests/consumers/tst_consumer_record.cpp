// The save validation of the consumer window, the values a saved form writes, and the
// computed columns of the consumer list.

#include "consumers/ConsumerRecord.h"

#include <QTest>

using namespace vodra::consumers;

namespace {

// The part of a consumer that the meter lookups compare, plus the name that ends up in the
// message.
struct Meter
{
    qint64 IDOM;
    int TIP;
    QString SERIEC;
    qint64 IDX;
    QString NUMEP;
};

// Consumers already in the register, as the meter rules see them.
const QList<Meter> Existing{
    {10, 1, "IND1", 0, "ION VASILE"},
    {11, 1, "IND2", 5, "MARIA POP"},
    {12, 2, "COM1", 40, "BLOC A"},
    {13, 2, "COM1", 40, "BLOC B"},
};

// Answers the validator's two lookups from the list above, so no database is needed. The first
// match in list order is returned, which is why messages about COM1 name BLOC A and not BLOC B.
MeterChecks stubChecks()
{
    MeterChecks m;
    // Finds another consumer with the same type and series but a different index. Recorded indexes
    // of 0 are skipped, so IND1 never matches here. For type 2 and COM1, index 41 gives BLOC A
    // with 40, while index 40 gives nothing.
    m.otherIndex = [](int TIP, const QString& SERIEC, qint64 idx,
                      qint64 except) -> std::optional<MeterOwner> {
        for (const Meter& e : Existing) {
            if (e.TIP == TIP && e.SERIEC == SERIEC && e.IDX > 0 && e.IDX != idx && e.IDOM != except)
                return MeterOwner{e.NUMEP, e.IDX};
        }
        return std::nullopt;
    };
    // Looks for another individual meter with this series, whatever its index. The consumer given
    // as except is passed over, so a row does not clash with itself.
    m.individualOwner = [](const QString& SERIEC, qint64 except) -> std::optional<MeterOwner> {
        for (const Meter& e : Existing) {
            if (e.TIP == 1 && e.SERIEC == SERIEC && e.IDOM != except)
                return MeterOwner{e.NUMEP, e.IDX};
        }
        return std::nullopt;
    };
    return m;
}

// Passes validation as it stands, so a data row fails only through what it changes. The contract
// date, 10 January 2024, is the one the stop rows are measured against.
ConsumerForm validForm()
{
    ConsumerForm f;
    f.NUMEP = "POPESCU ION";
    f.LOC = "ALBA IULIA";
    f.JUD = "ALBA";
    f.ADRESA = "STR. MARE 1";
    f.CONDATA = QDate(2024, 1, 10);
    f.CDATASTOP = QDate(2024, 1, 10);
    return f;
}

// "KEY=value;KEY=value" applied to or read from a form.
QString& textField(ConsumerForm& f, const QString& key)
{
    // Satisfies the reference return type only; qFatal ends the program before it could be
    // returned.
    static QString none;
    if (key == "NUMEP")
        return f.NUMEP;
    if (key == "CNP")
        return f.CNP;
    if (key == "LOC")
        return f.LOC;
    if (key == "JUD")
        return f.JUD;
    if (key == "ADRESA")
        return f.ADRESA;
    if (key == "ROL")
        return f.ROL;
    if (key == "NRPERS")
        return f.NRPERS;
    if (key == "SERIEC")
        return f.SERIEC;
    if (key == "IDX")
        return f.IDX;
    if (key == "COTA")
        return f.COTA;
    if (key == "REST")
        return f.REST;
    if (key == "CONNR")
        return f.CONNR;
    if (key == "CISERIA")
        return f.CISERIA;
    // Stops the run on a misspelt key, which could otherwise make a data row check nothing.
    qFatal("unknown field %s", qPrintable(key));
    return none;
}

// Changes only the fields named, so an empty string leaves the form as it was.
void apply(ConsumerForm& f, const QString& changes)
{
    for (const QString& pair : changes.split(';', Qt::SkipEmptyParts)) {
        const QString key = pair.section('=', 0, 0);
        // Takes everything after the first "=", so a value may contain that sign itself and may
        // also be empty.
        const QString value = pair.section('=', 1);
        // TIP, PF and STOP are not text fields and are handled here, so they work in "changes" but
        // would end in qFatal if used in "after". STOP sets the mark and the date in one go.
        if (key == "TIP")
            f.TIP = value.toInt();
        else if (key == "PF")
            f.juridica = value == "J";
        else if (key == "STOP")
            f.CSTOP = true, f.CDATASTOP = QDate::fromString(value, "dd.MM.yyyy");
        else
            textField(f, key) = value;
    }
}

} // namespace

class TestConsumerRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validation_data();
    void validation();
    void savedRow();
    void computedColumns_data();
    void computedColumns();
};

void TestConsumerRecord::validation_data()
{
    QTest::addColumn<QString>("changes");
    // The consumer being modified. -1 equals no IDOM in the list, so for a new consumer nobody is
    // left out of the lookups.
    QTest::addColumn<qint64>("editing");
    QTest::addColumn<QString>("field"); // "" when the save passes
    QTest::addColumn<QString>("text");
    // An empty cell compares nothing, whereas "NUMEP=" demands that the field be empty.
    QTest::addColumn<QString>("after"); // fields as the window shows them afterwards

    const QString refusedLoc = "Localitate incorecta! Trebuie sa fie de ex. SECTOR1 !";

    // validForm sets no quota, so the form has to arrive at 1 without help.
    QTest::newRow("valid flat rate") << "" << qint64(-1) << ""
                                     << ""
                                     << "COTA=1";
    // The field is rewritten from "0.00" to "0" even though the save is refused.
    QTest::newRow("flat rate, quota 0") << "COTA=0.00" << qint64(-1) << "COTA"
                                        << "Cota nu poate fi 0 !"
                                        << "COTA=0";
    // The quota rule applies to the flat rate only: with type 2 a quota of 0 passes.
    QTest::newRow("metered, quota 0") << "TIP=2;SERIEC=NOU;COTA=0" << qint64(-1) << ""
                                      << ""
                                      << "";
    // Two faults at once show the order. The quota is reported first, the name is still uncleaned
    // at that point, and the contract number has already been tidied from " C  12 " to "C 12".
    QTest::newRow("quota checked before the name") << "COTA=0;NUMEP=  ;CONNR= C  12 " << qint64(-1) << "COTA"
                                                   << "Cota nu poate fi 0 !"
                                                   << "NUMEP=  ;CONNR=C 12";
    // Blanks alone do not count as a name: the field is cleaned before it is tested, and is left
    // empty.
    QTest::newRow("name missing") << "NUMEP=   " << qint64(-1) << "NUMEP"
                                  << "Lipseste numele!"
                                  << "NUMEP=";
    QTest::newRow("name cleaned") << "NUMEP=  POP   ION " << qint64(-1) << ""
                                  << ""
                                  << "NUMEP=POP ION";
    QTest::newRow("locality missing") << "LOC=" << qint64(-1) << "LOC"
                                      << "Lipseste localitatea!"
                                      << "";
    QTest::newRow("SECTOR 3") << "JUD=MUNICIPIUL BUCURESTI;LOC=SECTOR 3" << qint64(-1) << ""
                              << ""
                              << "LOC=SECTOR3";
    // Both spellings of a sector end up as the single word SECTOR3.
    QTest::newRow("SECTORUL 3") << "JUD=MUNICIPIUL BUCURESTI;LOC=SECTORUL 3" << qint64(-1) << ""
                                << ""
                                << "LOC=SECTOR3";
    // BUFTEA is as long as SECTOR, so this shows that the word itself matters and not just its
    // length. The next row accepts the same locality in another county.
    QTest::newRow("six letters in Bucharest")
        << "JUD=MUNICIPIUL BUCURESTI;LOC=BUFTEA" << qint64(-1) << "LOC" << refusedLoc << "LOC=BUFTEA";
    QTest::newRow("six letters in Ilfov") << "JUD=ILFOV;LOC=BUFTEA" << qint64(-1) << ""
                                          << ""
                                          << "LOC=BUFTEA";
    QTest::newRow("sector outside Bucharest") << "JUD=ILFOV;LOC=SECTOR 2" << qint64(-1) << ""
                                              << ""
                                              << "LOC=SECTOR2";
    QTest::newRow("address missing") << "ADRESA= " << qint64(-1) << "ADRESA"
                                     << "Lipseste Adresa!"
                                     << "";
    // The number is cut, not rounded: 2.7 becomes 2. The roll loses its outer blanks and keeps one
    // between its parts.
    QTest::newRow("persons cut to whole") << "NRPERS=2.7;ROL= 12  B" << qint64(-1) << ""
                                          << ""
                                          << "NRPERS=2;ROL=12 B";
    QTest::newRow("meter without series") << "TIP=1;SERIEC=  " << qint64(-1) << "SERIEC"
                                          << "Lipseste Seria apometrului!"
                                          << "";
    QTest::newRow("flat rate without series") << "TIP=0;SERIEC=" << qint64(-1) << ""
                                              << ""
                                              << "";
    // The check digit is right: the weighted sum of the first twelve digits is 140, and 140 mod 11
    // is 8, the last digit. The refusal therefore comes from the leading 3.
    QTest::newRow("CNP first digit 3") << "CNP=3800101221148" << qint64(-1) << "CNP"
                                       << "CNP incorect!"
                                       << "";
    // Here too the check digit fits (184 mod 11 is 8), so the impossible date 80-02-30 alone
    // causes the refusal.
    QTest::newRow("CNP 30 February") << "CNP=1800230123458" << qint64(-1) << "CNP"
                                     << "CNP incorect!"
                                     << "";
    // Blanks are removed before the check and stay removed in the form.
    QTest::newRow("CNP with blanks") << "CNP=1800 101 221144" << qint64(-1) << ""
                                     << ""
                                     << "CNP=1800101221144";
    // The code is optional for both kinds of person; it is checked only once something is left
    // after cleaning.
    QTest::newRow("empty code, natural person") << "CNP=  " << qint64(-1) << ""
                                                << ""
                                                << "CNP=";
    QTest::newRow("empty code, company") << "PF=J;CNP=" << qint64(-1) << ""
                                         << ""
                                         << "";
    QTest::newRow("CUI of 2 digits") << "PF=J;CNP=12" << qint64(-1) << "CNP"
                                     << "CUI incorect!"
                                     << "";
    // The check digit is valid: the weighted sum of the first nine digits is 158, and 1580 mod 11
    // is 7, the last digit.
    QTest::newRow("CUI of 10 digits") << "PF=J;CNP=1234567897" << qint64(-1) << ""
                                      << ""
                                      << "";
    // The same number passes for a natural person above. PF=J selects the other check and the
    // other message.
    QTest::newRow("CNP given to a company") << "PF=J;CNP=1800101221144" << qint64(-1) << "CNP"
                                            << "CUI incorect!"
                                            << "";
    // The stop has to be later than the contract date: 10 January is refused and 11 January, in
    // the next row, passes.
    QTest::newRow("stop on the contract date") << "STOP=10.01.2024" << qint64(-1) << "CDATASTOP"
                                               << "Data expirarii mai mica decat data contractului !"
                                               << "";
    QTest::newRow("stop after the contract date") << "STOP=11.01.2024" << qint64(-1) << ""
                                                  << ""
                                                  << "";
    // IND1 is recorded with index 0, which the index lookup skips, so only the rule on individual
    // meters can refuse this.
    QTest::newRow("two individual meters")
        << "TIP=1;SERIEC=IND1" << qint64(-1) << "SERIEC"
        << "Mai exista un apometru individual cu aceeasi serie la ION VASILE !"
        << "";
    // Both rules apply here, since 7 differs from 5 and IND2 is an individual meter. The index
    // problem is the one reported, so it takes precedence.
    QTest::newRow("individual meter, other index")
        << "TIP=1;SERIEC=IND2;IDX=7" << qint64(-1) << "IDX"
        << "La apometrul cu aceasta serie, ati trecut la\rMARIA POP indexul 5 !"
        << "";
    // With equal indexes the first lookup finds nothing and the duplicate series is reported
    // instead.
    QTest::newRow("individual meter, same index")
        << "TIP=1;SERIEC=IND2;IDX=5" << qint64(-1) << "SERIEC"
        << "Mai exista un apometru individual cu aceeasi serie la MARIA POP !"
        << "";
    // Several consumers may share a common meter as long as their indexes agree.
    QTest::newRow("common meter, same index") << "TIP=2;SERIEC=COM1;IDX=40" << qint64(-1) << ""
                                              << ""
                                              << "";
    QTest::newRow("common meter, other index")
        << "TIP=2;SERIEC=COM1;IDX=41" << qint64(-1) << "IDX"
        << "La apometrul cu aceasta serie, ati trecut la\rBLOC A indexul 40 !"
        << "";
    // A zero is ignored only on the recorded side. A zero entered in the form still differs from
    // 40 and is refused.
    QTest::newRow("common meter, index 0 against 40")
        << "TIP=2;SERIEC=COM1;IDX=0" << qint64(-1) << "IDX"
        << "La apometrul cu aceasta serie, ati trecut la\rBLOC A indexul 40 !"
        << "";
    // Consumer 11 is the only holder of IND2, and being the one edited it is left out of both
    // lookups, so the new index 9 is accepted.
    QTest::newRow("modifying its own individual meter") << "TIP=1;SERIEC=IND2;IDX=9" << qint64(11) << ""
                                                        << ""
                                                        << "";
    // The index lookup also compares the type, so a common meter does not see the individual IND2,
    // and the rule on duplicate individual meters does not apply to it.
    QTest::newRow("common meter on an individual series") << "TIP=2;SERIEC=IND2;IDX=0" << qint64(-1) << ""
                                                          << ""
                                                          << "";
    QTest::newRow("opening balance too large") << "REST=12345678" << qint64(-1) << "REST"
                                               << "Sold initial prea mare!"
                                               << "";
    // A balance may be negative, as an advance; this one is still within the limit.
    QTest::newRow("largest advance") << "REST=-999999.99" << qint64(-1) << ""
                                     << ""
                                     << "";
}

void TestConsumerRecord::validation()
{
    QFETCH(QString, changes);
    QFETCH(qint64, editing);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, after);

    ConsumerForm f = validForm();
    apply(f, changes);
    const std::optional<ConsumerProblem> problem = ValidateConsumer(f, stubChecks(), editing);
    if (field.isEmpty()) {
        // The condition in the message keeps problem from being dereferenced when it is empty.
        QVERIFY2(!problem, problem ? qPrintable(problem->field + ": " + problem->text) : "");
    } else {
        QVERIFY(problem);
        QCOMPARE(problem->field, field);
        QCOMPARE(problem->text, text);
    }
    // Runs for refused rows as well, because ValidateConsumer cleans the form in place and the
    // window shows it that way even when the save fails.
    for (const QString& pair : after.split(';', Qt::SkipEmptyParts))
        QCOMPARE(textField(f, pair.section('=', 0, 0)), pair.section('=', 1));
}

void TestConsumerRecord::savedRow()
{
    ConsumerForm f = validForm();
    f.juridica = true;
    f.CANAL = false;
    f.TIP = 2;
    f.IDX = "15";
    f.COTA = "2.5";
    f.REST = "-12.30";
    // The identifier comes from the argument, not from the form. The text fields become numbers on
    // the way: "15" gives 15 and "-12.30" gives -12.3.
    ConsumerRow r = f.toRow(42);
    QCOMPARE(r.IDOM, qint64(42));
    QCOMPARE(r.TIPPF, QString("J"));
    QCOMPARE(r.CANAL, QString("NU"));
    QCOMPARE(r.TIP, 2);
    QCOMPARE(r.IDX, qint64(15));
    QCOMPARE(r.COTA, 2.5);
    QCOMPARE(r.REST, -12.3);
    // Without a stop the contract date stands in the stop date.
    QCOMPARE(r.CSTOP, QString());
    QCOMPARE(r.CDATASTOP, QDate(2024, 1, 10));

    f.CSTOP = true;
    f.CDATASTOP = QDate(2025, 6, 30);
    r = f.toRow(42);
    QCOMPARE(r.CSTOP, QString("X"));
    QCOMPARE(r.CDATASTOP, QDate(2025, 6, 30));

    // Loading it back for a change: any kind of person other than "F" is a company.
    r.TIPPF = "";
    QVERIFY(ConsumerForm::fromRow(r).juridica);
    r.TIPPF = "F";
    QVERIFY(!ConsumerForm::fromRow(r).juridica);
    // Closes the circle: the "X" written by toRow is read back as a set stop mark.
    QVERIFY(ConsumerForm::fromRow(r).CSTOP);
}

// The first four columns are input, the last four the expected results. The contract and stop
// dates are the same for all rows and are set in the test itself.
void TestConsumerRecord::computedColumns_data()
{
    QTest::addColumn<int>("TIP");
    QTest::addColumn<QString>("CONNR");
    QTest::addColumn<QString>("CSTOP");
    QTest::addColumn<QString>("ROL");
    QTest::addColumn<QString>("TIPC");
    QTest::addColumn<QString>("CONDATAS");
    QTest::addColumn<QString>("CDATASTOPS");
    QTest::addColumn<qint64>("ROLN");

    QTest::newRow("flat rate, contract, stopped") << 0 << "C12"
                                                  << "X"
                                                  << "9"
                                                  << "pausal"
                                                  << "01.02.2024"
                                                  << "15.03.2024" << qint64(9);
    // A contract number of blanks counts as none, so the contract date stays empty; without a stop
    // the stop column shows "-".
    QTest::newRow("individual, no contract") << 1 << "  "
                                             << ""
                                             << "10"
                                             << "apometru individual"
                                             << ""
                                             << "-" << qint64(10);
    // A blank stop mark is no stop. The roll "12A" sorts as 12, its leading digits.
    QTest::newRow("common, roll with letters") << 2 << ""
                                               << " "
                                               << "12A"
                                               << "apometru comun"
                                               << ""
                                               << "-" << qint64(12);
    // A roll without digits gives 0 and no error.
    QTest::newRow("roll without digits") << 2 << ""
                                         << ""
                                         << "B"
                                         << "apometru comun"
                                         << ""
                                         << "-" << qint64(0);
}

void TestConsumerRecord::computedColumns()
{
    QFETCH(int, TIP);
    QFETCH(QString, CONNR);
    QFETCH(QString, CSTOP);
    QFETCH(QString, ROL);
    ConsumerRow r;
    r.TIP = TIP;
    r.CONNR = CONNR;
    r.CSTOP = CSTOP;
    // Both dates are valid in every row, so whether they are shown depends on CONNR and CSTOP
    // alone.
    r.CONDATA = QDate(2024, 2, 1);
    r.CDATASTOP = QDate(2024, 3, 15);
    // QTEST takes the expected value from the column of that name, whose type has to match the
    // result's type.
    QTEST(r.TIPC(), "TIPC");
    QTEST(r.CONDATAS(), "CONDATAS");
    QTEST(r.CDATASTOPS(), "CDATASTOPS");
    QTEST(RollNumber(ROL), "ROLN");
}

// Nothing here opens a window, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestConsumerRecord)
#include "tst_consumer_record.moc"
