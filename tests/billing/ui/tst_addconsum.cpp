/*
 * Drives the window that distributes consumption and makes the invoices, mostly through its own
 * widgets. Each test builds a BillingFixture with its database and a TAddConsum on it; Prepare
 * then fills the lists and fields from the data and settings, the filters narrow the grid, and the
 * add button bills the consumers left in it, in grid order. The tariff settings and the clock are
 * global, so init sets them before each test and cleanup puts them back. Answers to the window's
 * questions are queued in the fixture beforehand, because a click returns after the whole dialogue
 * is over. Outcomes are read from the widgets, the database and, once, by a separate dBase reader.
 */
#include "../BillingFixture.h"
#include "ModalDriver.h"
#include "admin/AppSettings.h"
#include "billing/ui/TAddConsum.h"
#include "billing/ui/TAlegeConsum.h"
#include "common/ui/TNumericF.h"
#include "common/ui/TSelectPer.h"
#include "documents/Templates.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;
using vodra::test::Consumer;

namespace {

// Consumers of three localities and all three types.
void addConsumers(BillingFixture& f)
{
    // Individual meters.
    f.add({.IDOM = 1,
           .NUMEP = "Avram Ana",
           .LOC = "Valea",
           .ROL = "10",
           .TIP = 1,
           .SERIEC = "M1",
           .IDX = 120,
           .COTA = 1,
           .NRPERS = 2});
    f.add({.IDOM = 2,
           .NUMEP = "Bratu Ion",
           .LOC = "Deal",
           .ROL = "9",
           .TIP = 1,
           .SERIEC = "M2",
           .IDX = 50,
           .COTA = 1,
           .CANAL = "NU"});
    // A roll with a letter, next to "9" and "10", tells number order from text order in the roll
    // list.
    f.add({.IDOM = 3,
           .NUMEP = "Ciobanu Ion",
           .LOC = "Deal",
           .ROL = "2a",
           .TIP = 1,
           .SERIEC = "M3",
           .IDX = 70,
           .COTA = 1,
           .CANAL = "NU"});
    f.add({.IDOM = 4,
           .NUMEP = "Dobre Vlad",
           .LOC = "Valea",
           .ROL = "11",
           .TIP = 1,
           .SERIEC = "M4",
           .IDX = 20,
           .COTA = 2,
           .NRPERS = 2,
           .CANAL = "NU"});
    // Same index, quota and default sewage connection as consumer 1, so the same reading billed
    // under another sewage mode shows the difference: 75 lei against 96.
    f.add({.IDOM = 5,
           .NUMEP = "Epure Olga",
           .LOC = "Valea",
           .ROL = "12",
           .TIP = 1,
           .SERIEC = "M5",
           .IDX = 120,
           .COTA = 1});
    // Flat rate.
    f.add({.IDOM = 6, .NUMEP = "Florea Dan", .LOC = "Valea", .ROL = "20", .TIP = 0, .IDX = 100, .COTA = 3.5});
    // With 2 persons and OM1 = 3 the limit is 6, so a quota of 8 reaches both prices of the
    // per-person model.
    f.add({.IDOM = 7,
           .NUMEP = "Ghita Rada",
           .LOC = "Deal",
           .ROL = "21",
           .TIP = 0,
           .IDX = 10,
           .COTA = 8,
           .NRPERS = 2,
           .CANAL = "NU"});
    f.add({.IDOM = 8, .NUMEP = "Haras Mihai", .LOC = "Munte", .ROL = "22", .TIP = 0, .IDX = 5, .COTA = 1});
    // One common meter of three, and one of one.
    f.add({.IDOM = 9,
           .NUMEP = "Ionescu Ana",
           .LOC = "Valea",
           .ROL = "30",
           .TIP = 2,
           .SERIEC = "BLOC1",
           .IDX = 500,
           .COTA = 1});
    f.add({.IDOM = 10,
           .NUMEP = "Jitaru Ilie",
           .LOC = "Valea",
           .ROL = "31",
           .TIP = 2,
           .SERIEC = "BLOC1",
           .IDX = 500,
           .COTA = 1});
    // The weights on BLOC1 are 1, 1 and 2, so this consumer carries half of the meter and the
    // other two a quarter each.
    f.add({.IDOM = 11,
           .NUMEP = "Lungu Maria",
           .LOC = "Valea",
           .ROL = "32",
           .TIP = 2,
           .SERIEC = "BLOC1",
           .IDX = 500,
           .COTA = 2});
    // On a meter of its own, so a distribution filtered to BLOC1 must leave its index at 40.
    f.add({.IDOM = 12,
           .NUMEP = "Manea Paul",
           .LOC = "Deal",
           .ROL = "33",
           .TIP = 2,
           .SERIEC = "BLOC2",
           .IDX = 40,
           .COTA = 1});
}

void setFixTariff()
{
    AppSettings& s = AppSettings::instance();
    // The whole object is replaced first, so tiers, subscription or percentages set by an earlier
    // step do not survive.
    s = AppSettings();
    s.tariffModel = TariffModel::Fix;
    s.PRETUA = 5;
    s.PRETUAJ = 6;
    s.PRETUC = 3;
    s.sewageMode = SewageMode::PerMc;
}

// The order is that of the grid, so comparing this list checks the sorting as well as the filter.
QList<qint64> ids(const TAddConsum& w)
{
    QList<qint64> out;
    for (const consumers::ConsumerRow& c : w.listed())
        out.append(c.IDOM);
    return out;
}

QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out.append(c->itemText(i));
    return out;
}

// Gives the first match, which is enough where a consumer has one row, and an empty map when there
// is none.
QVariantMap byIdom(const QJsonArray& rows, qint64 idom)
{
    for (const QJsonValue& v : rows)
        if (v.toObject().value("IDOM").toInteger() == idom)
            return v.toObject().toVariantMap();
    return {};
}

// The invoices and the consumers' indexes as an independent dBase reader sees them.
QJsonObject readBack(const AppContext& ctx)
{
    // JSON has no date type, so dates are turned into ISO text; this is why DATAF is later
    // compared with "2024-03-20".
    const QString script = R"(
import json, sys
from dbfread import DBF
def rows(path):
    out = []
    for r in DBF(path, encoding='cp1250'):
        out.append({k: (v.isoformat() if hasattr(v, 'isoformat') else v) for k, v in r.items()})
    return out
print(json.dumps({'Facturi': rows(sys.argv[1]), 'Oameni': rows(sys.argv[2])}))
)";
    const QString out = test::runPython(script, {ctx.facturiPath(), ctx.oameniPath()});
    // Output that is not JSON becomes an empty object, and the count of invoices in the caller
    // then fails.
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

} // namespace

class TestAddConsum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so each starts from 20 March 2024 and the
    // single-price tariff whatever the one before it changed.
    void init()
    {
        Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
        setFixTariff();
    }
    // Runs after a failed test too, so its tariff does not leak into the next one.
    void cleanup()
    {
        Clock::setFixed(QDateTime());
        AppSettings::instance() = AppSettings();
    }

    void opening()
    {
        BillingFixture f;
        addConsumers(f);
        // The series and the counter are written before Prepare, which reads them into the fields.
        WriteSetting(f.ctx(), "CONST", "SERIEFACTURA", "AB");
        WriteCounter(f.ctx(), "NRF", "57");
        TAddConsum w(f.program.ctx(), *f.db);
        // Typed before Prepare to show that it leaves this text alone, while the numbers, date and
        // lists get their starting values.
        w.Observatia1->setText("ramane");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Prepare();

        QCOMPARE(w.windowTitle(), QString("Distribuire consum"));
        QCOMPARE(w.Header->text(), QString("Evidenta Consumuri. Listare Facturi."));
        QCOMPARE(w.ListTitle->text(), QString(" LISTA PLATITORILOR"));
        // On opening, the rolls are ordered by their number: "2a", "9", "10". As text, "10" would
        // come first.
        QCOMPARE(items(w.RolUnic), QStringList({AnyEntry, "2a", "9", "10", "11", "12", "20", "21", "22", "30",
                                                "31", "32", "33"}));
        QCOMPARE(items(w.Localitate), QStringList({AnyEntry, "Deal", "Munte", "Valea"}));
        // Twelve consumers and the entry that stands for any of them.
        QCOMPARE(items(w.Titular).size(), 13);
        QCOMPARE(items(w.Titular).at(1), QString("Avram Ana"));
        QCOMPARE(items(w.SerieApometru),
                 QStringList({AnyMeterEntry, "BLOC1", "BLOC2", "M1", "M2", "M3", "M4", "M5"}));
        for (QComboBox* c : {w.RolUnic, w.Localitate, w.Titular, w.SerieApometru})
            QCOMPARE(c->currentIndex(), 0);
        QCOMPARE(w.SeriaFacturii->text(), QString("AB"));
        QCOMPARE(w.NumarFactura->text(), QString("57"));
        QCOMPARE(w.IndexNou->text(), QString("0"));
        QCOMPARE(w.Pierderi->text(), QString("0"));
        QCOMPARE(w.LuniCitite->text(), QString("1"));
        QCOMPARE(w.DataFacturarii->date(), QDate(2024, 3, 20));
        QCOMPARE(w.Observatia1->text(), QString("ramane"));
        QCOMPARE(w.TipDistribuire->currentText(), QString("APOMETRU INDIVIDUAL"));
        // Individual meters, by locality then name.
        QCOMPARE(ids(w), QList<qint64>({2, 3, 1, 4, 5}));
        QCOMPARE(w.TitulariAfisati->text(), QString("5"));
        QCOMPARE(w.focusWidget(), w.RolUnic);
        QVERIFY(!w.consumptionAdded());
    }

    void everyInputIsNamed()
    {
        BillingFixture f;
        TAddConsum w(f.program.ctx(), *f.db);
        const QList<QPair<QWidget*, QString>> fields = {
            {w.RolUnic, "ROL unic"},
            {w.Localitate, "Localitate"},
            {w.Titular, "Titular"},
            {w.SeriaFacturii, "Seria facturilor"},
            {w.NumarFactura, "Facturi incepand cu numarul"},
            {w.DataFacturarii, "Data facturarii"},
            {w.Observatia1, "Observatia 1"},
            {w.Observatia2, "Observatia 2"},
            {w.TipDistribuire, "Tip de distribuire"},
            {w.SerieApometru, "Serie apometru"},
            {w.IndexNou, "Index nou"},
            {w.Pierderi, "Pierderi (mc)"},
            {w.LuniCitite, "Luni citite"},
        };
        const QList<QLabel*> labels = w.findChildren<QLabel*>();
        // Both names are needed: the accessible name on the field itself, and a label tied to it
        // as buddy. A buddy with another text does not satisfy the check.
        for (const auto& [field, text] : fields) {
            QCOMPARE(field->accessibleName(), text);
            bool buddy = false;
            for (QLabel* l : labels)
                buddy = buddy || (l->buddy() == field && l->text() == text);
            QVERIFY2(buddy, qPrintable(text));
        }
        QCOMPARE(w.MBut1->text(), QString("Adauga consum"));
        QCOMPARE(w.StergeConsum->text(), QString("Sterge consum"));
        QCOMPARE(w.ListeazaFacturi->text(), QString("Listeaza facturi"));
        QCOMPARE(w.XmlRoFactura->text(), QString("XML-uri ROFactura"));
        QCOMPARE(w.SerieCReset->text(), QString("X"));
        QCOMPARE(w.SerieCReset->toolTip(), QString("Reseteaza casuta Serie apometru"));
        QCOMPARE(w.SeriaFacturii->maxLength(), 24);
        QCOMPARE(w.Observatia1->maxLength(), 160);
        QCOMPARE(w.NumarFactura->integerDigits(), 12);
        QCOMPARE(w.NumarFactura->decimals(), 0);
        QCOMPARE(w.IndexNou->integerDigits(), 10);
        QCOMPARE(w.IndexNou->decimals(), 2);
        QCOMPARE(w.Pierderi->integerDigits(), 7);
        QCOMPARE(w.LuniCitite->integerDigits(), 2);
        QStringList titles;
        // The order of the titles matters beyond the display: a ConsumerColumn value is used as
        // the section number when a title is clicked in a later test.
        for (int c = 0; c < w.SMDBGrid3->model()->columnCount(); ++c)
            titles.append(w.SMDBGrid3->model()->headerData(c, Qt::Horizontal).toString());
        QCOMPARE(titles, QStringList({"Nume si prenume", "Localitatea", "ROL", "Adresa", "Nr. pers.",
                                      "Serie apometru", "Cota parte", "Index curent", "Canal."}));
    }

    void seriesIsTypedUpperCase()
    {
        BillingFixture f;
        TAddConsum w(f.program.ctx(), *f.db);
        w.show();
        w.SeriaFacturii->setFocus();
        // Keys are sent one at a time, so the test covers typing and not text set by the program;
        // the blank inside the series is kept.
        QTest::keyClicks(w.SeriaFacturii, "ab c");
        QCOMPARE(w.SeriaFacturii->text(), QString("AB C"));
    }

    void fieldsShownPerTypeAndModel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("meterFields");
        QTest::addColumn<bool>("months");
        QTest::addColumn<QList<qint64>>("listed");
        // Each list is ordered by locality and then by name: for the flat rate Deal 7, Munte 8,
        // Valea 6.
        const QList<qint64> flat{7, 8, 6}, individual{2, 3, 1, 4, 5}, common{12, 9, 10, 11};
        QTest::newRow("flat, one price") << 0 << int(TariffModel::Fix) << false << false << flat;
        QTest::newRow("flat, tiers") << 0 << int(TariffModel::Variabil) << false << false << flat;
        // The per-person model shows the months for all three types, the tiers for individual
        // meters alone.
        QTest::newRow("flat, per person") << 0 << int(TariffModel::DupaOm) << false << true << flat;
        QTest::newRow("individual, one price") << 1 << int(TariffModel::Fix) << true << false << individual;
        QTest::newRow("individual, no model") << 1 << int(TariffModel::None) << true << false << individual;
        QTest::newRow("individual, tiers") << 1 << int(TariffModel::Variabil) << true << true << individual;
        QTest::newRow("individual, per person")
            << 1 << int(TariffModel::DupaOm) << true << true << individual;
        QTest::newRow("common, tiers") << 2 << int(TariffModel::Variabil) << true << false << common;
        QTest::newRow("common, per person") << 2 << int(TariffModel::DupaOm) << true << true << common;
    }
    void fieldsShownPerTypeAndModel()
    {
        QFETCH(int, type);
        QFETCH(int, model);
        QFETCH(bool, meterFields);
        QFETCH(bool, months);
        QFETCH(QList<qint64>, listed);
        BillingFixture f;
        addConsumers(f);
        // Set before the window is built and prepared, since the fields shown depend on the model.
        AppSettings::instance().tariffModel = TariffModel(model);
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        w.TipDistribuire->setCurrentIndex(type);
        // The window is not shown in this test, so isVisible would be false for every field;
        // isVisibleTo tells whether a field would appear together with the window.
        for (QWidget* field : std::initializer_list<QWidget*>{
                 w.IndexNou, w.Pierderi, w.SerieApometru, w.SerieCReset, w.LabelIndexNou, w.LabelPierderi})
            QCOMPARE(field->isVisibleTo(&w), meterFields);
        QCOMPARE(w.LabelIndexNou->text(), QString("Index nou"));
        QCOMPARE(w.LuniCitite->isVisibleTo(&w), months);
        QCOMPARE(w.LabelLuniCitite->isVisibleTo(&w), months);
        QCOMPARE(ids(w), listed);
    }

    void filterIsTheConjunctionOfTheLists_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("locality");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("roll");
        QTest::addColumn<QString>("meter");
        QTest::addColumn<QList<qint64>>("listed");
        // An empty text leaves that list at its first entry, which filters nothing.
        QTest::newRow("locality") << 1 << "Valea"
                                  << ""
                                  << ""
                                  << "" << QList<qint64>{1, 4, 5};
        QTest::newRow("locality and name") << 1 << "Valea"
                                           << "Dobre Vlad"
                                           << ""
                                           << "" << QList<qint64>{4};
        QTest::newRow("roll") << 1 << ""
                              << ""
                              << "9"
                              << "" << QList<qint64>{2};
        // The name list holds consumers of all types, so one of another type can be picked; the
        // type still applies and nothing is left.
        QTest::newRow("name of another type") << 1 << ""
                                              << "Florea Dan"
                                              << ""
                                              << "" << QList<qint64>{};
        QTest::newRow("meter") << 2 << ""
                               << ""
                               << ""
                               << "BLOC1" << QList<qint64>{9, 10, 11};
        // The consumers of BLOC1 are all in Valea, so with Deal the two conditions exclude each
        // other.
        QTest::newRow("meter and locality") << 2 << "Deal"
                                            << ""
                                            << ""
                                            << "BLOC1" << QList<qint64>{};
        // The grid keeps all three flat consumers although a meter is chosen, because flat
        // consumers have none.
        QTest::newRow("meter list is not used for the flat rate") << 0 << ""
                                                                  << ""
                                                                  << ""
                                                                  << "BLOC1" << QList<qint64>{7, 8, 6};
    }
    void filterIsTheConjunctionOfTheLists()
    {
        QFETCH(int, type);
        QFETCH(QString, locality);
        QFETCH(QString, name);
        QFETCH(QString, roll);
        QFETCH(QString, meter);
        QFETCH(QList<qint64>, listed);
        BillingFixture f;
        addConsumers(f);
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        w.TipDistribuire->setCurrentIndex(type);
        // The locality goes first: changing it refills the names and rolls and returns both to
        // their first entry, which would wipe out a choice made earlier.
        if (!locality.isEmpty())
            w.Localitate->setCurrentText(locality);
        if (!name.isEmpty())
            w.Titular->setCurrentText(name);
        if (!roll.isEmpty())
            w.RolUnic->setCurrentText(roll);
        if (!meter.isEmpty())
            w.SerieApometru->setCurrentText(meter);
        QCOMPARE(ids(w), listed);
        QCOMPARE(w.TitulariAfisati->text(), QString::number(listed.size()));
    }

    void localityRefillsNamesAndRolls()
    {
        BillingFixture f;
        addConsumers(f);
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        // A roll is chosen beforehand to show that the change of locality drops it; if it were
        // kept, consumer 2 alone would be listed below.
        w.RolUnic->setCurrentText("9");
        w.Localitate->setCurrentText("Deal");
        QCOMPARE(items(w.Titular),
                 QStringList({AnyEntry, "Bratu Ion", "Ciobanu Ion", "Ghita Rada", "Manea Paul"}));
        // Once a locality has been chosen the rolls are in text order, so "21" comes before "2a"
        // and "9" last, unlike the order on opening.
        QCOMPARE(items(w.RolUnic), QStringList({AnyEntry, "21", "2a", "33", "9"})); // text order
        QCOMPARE(w.Titular->currentIndex(), 0);
        QCOMPARE(w.RolUnic->currentIndex(), 0);
        QCOMPARE(ids(w), QList<qint64>({2, 3}));
        w.Localitate->setCurrentIndex(0);
        QCOMPARE(items(w.RolUnic).mid(1, 4), QStringList({"10", "11", "12", "20"})); // all, in text order
        QCOMPARE(items(w.Titular).size(), 13);
        QCOMPARE(ids(w), QList<qint64>({2, 3, 1, 4, 5}));
    }

    void currentConsumerStaysWhileListed()
    {
        BillingFixture f;
        addConsumers(f);
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        // Row 3 of the list 2, 3, 1, 4, 5 is consumer 4.
        w.SMDBGrid3->setCurrentIndex(w.SMDBGrid3->model()->index(3, 0)); // Dobre Vlad
        w.Localitate->setCurrentText("Valea");
        // The selection follows the consumer and not the row number: in the list 1, 4, 5 he is at
        // row 1.
        QCOMPARE(w.listed().at(w.currentRow()).IDOM, 4);
        w.Localitate->setCurrentText("Deal");
        // He is not of Deal, so the selection falls back to the first row.
        QCOMPARE(w.currentRow(), 0);
        QCOMPARE(w.listed().at(0).IDOM, 2);
    }

    void doubleClickFiltersByMeter()
    {
        BillingFixture f;
        addConsumers(f);
        TAddConsum w(f.program.ctx(), *f.db);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Prepare();
        w.TipDistribuire->setCurrentIndex(ApometruComun);
        QCOMPARE(ids(w), QList<qint64>({12, 9, 10, 11}));
        // Row 2 of the list 12, 9, 10, 11 is consumer 10, whose meter BLOC1 is shared with 9 and
        // 11. The cell has a usable position only because the window was shown.
        const QRect cell = w.SMDBGrid3->visualRect(w.SMDBGrid3->model()->index(2, 0));
        // An item view accepts a double click on the item pressed before it, so a plain click has
        // to come first.
        QTest::mouseClick(w.SMDBGrid3->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w.SMDBGrid3->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w.SerieApometru->currentText(), QString("BLOC1"));
        QCOMPARE(ids(w), QList<qint64>({9, 10, 11}));
        // The double click narrows the list and consumer 10 stays current, now at row 1.
        QCOMPARE(w.listed().at(w.currentRow()).IDOM, 10);

        QTest::mouseClick(w.SerieCReset, Qt::LeftButton);
        QCOMPARE(w.SerieApometru->currentIndex(), 0);
        QCOMPARE(ids(w), QList<qint64>({12, 9, 10, 11}));

        // The flat rate has no meter to filter by.
        w.TipDistribuire->setCurrentIndex(Pausal);
        // Called directly with a valid row, so that the type of distribution is what prevents the
        // filter.
        w.SMDBGrid3DblClick(0);
        QCOMPARE(w.SerieApometru->currentIndex(), 0);
        QCOMPARE(ids(w), QList<qint64>({7, 8, 6}));
    }

    void titleClickOrdersTheListAndTheNumbers()
    {
        BillingFixture f;
        addConsumers(f);
        WriteCounter(f.ctx(), "NRF", "100");
        WriteSetting(f.ctx(), "CONST", "SERIEFACTURA", "AB");
        TAddConsum w(f.program.ctx(), *f.db);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Prepare();
        w.TipDistribuire->setCurrentIndex(Pausal);
        // Row 1 of the list 7, 8, 6, so that the reordering moves this consumer to another row.
        w.SMDBGrid3->setCurrentIndex(w.SMDBGrid3->model()->index(1, 0)); // Haras
        QHeaderView* header = w.SMDBGrid3->horizontalHeader();
        const int cota = int(ConsumerColumn::COTA);
        // The point is taken from the position of the section, so the click hits the column
        // whatever the widths of those before it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(cota) + 5, header->height() / 2));
        QCOMPARE(w.order(), std::optional<ConsumerColumn>(ConsumerColumn::COTA));
        // Quotas 1, 3.5 and 8 in rising order; the selection goes with consumer 8 to row 0.
        QCOMPARE(ids(w), QList<qint64>({8, 6, 7}));
        QCOMPARE(w.listed().at(w.currentRow()).IDOM, 8);

        // ResDa answers the question asked when several consumers are billed at once, ResOk the
        // closing message; a single consumer needs just the second.
        f.ui.queueReplies({ResDa, ResOk});
        w.MBut1->click();
        // Read in number order, the invoices must follow the sorted grid: 100 for consumer 8, 101
        // for 6, 102 for 7. The next number offered is then 103.
        const store::Query inv = f.db->query("SELECT IDOM, NRF FROM " + f.q("Facturi") + " ORDER BY NRF");
        QCOMPARE(inv.recordCount(), 3);
        QCOMPARE(inv.rows().at(0).at(0).toLongLong(), 8);
        QCOMPARE(inv.rows().at(1).at(0).toLongLong(), 6);
        QCOMPARE(inv.rows().at(2).at(0).toLongLong(), 7);
        QCOMPARE(w.NumarFactura->text(), QString("103"));
        QVERIFY(w.consumptionAdded());

        // With a single consumer listed the title does nothing.
        w.Titular->setCurrentText("Florea Dan");
        // One row has nothing to sort, so the order remembered stays COTA although another title
        // is clicked.
        w.SMDBGrid3TitleClick(int(ConsumerColumn::IDX));
        QCOMPARE(w.order(), std::optional<ConsumerColumn>(ConsumerColumn::COTA));
    }

    // A list changed while the filter is rebuilding the grid: the filter runs again after it
    // has finished, so the grid and the count agree with the lists.
    void filterDoesNotReenter()
    {
        BillingFixture f;
        addConsumers(f);
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        bool changed = false;
        int resets = 0;
        connect(w.SMDBGrid3->model(), &QAbstractItemModel::modelReset, &w, [&] {
            ++resets;
            // The flag lets the handler change the locality during the first reset alone; the
            // second reset, which this change causes, is just counted.
            if (!changed) {
                changed = true;
                w.Localitate->setCurrentText("Deal");
            }
        });
        w.RolUnic->setCurrentText("11");
        QVERIFY(changed);
        // One reset for the roll and one for the repeated filter. A nested run would start a
        // second reset before the first had finished.
        QCOMPARE(resets, 2);
        // Roll 11 no longer counts: choosing Deal returned the roll list to its first entry, which
        // leaves the two individual meters of Deal.
        QCOMPARE(ids(w), QList<qint64>({2, 3}));
        QCOMPARE(w.TitulariAfisati->text(), QString("2"));
    }

    void enterOnTheLastFieldAdds_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("adds");
        QTest::newRow("months shown: months") << int(TariffModel::Variabil) << "LuniCitite" << true;
        // The months field is the last one under the tiers, so Enter in the losses must move to it
        // and add nothing.
        QTest::newRow("months shown: losses moves on") << int(TariffModel::Variabil) << "Pierderi" << false;
        QTest::newRow("months hidden: losses") << int(TariffModel::Fix) << "Pierderi" << true;
    }
    void enterOnTheLastFieldAdds()
    {
        QFETCH(int, model);
        QFETCH(QString, field);
        QFETCH(bool, adds);
        BillingFixture f;
        addConsumers(f);
        AppSettings::instance().tariffModel = TariffModel(model);
        TAddConsum w(f.program.ctx(), *f.db);
        w.show();
        // Keyboard focus needs an active window, and the last check asks the application which
        // widget has the focus.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Prepare();
        w.SeriaFacturii->clear(); // the action stops at once at the series
        // The column holds the object name of the field, so a renamed widget must be renamed in
        // the rows too.
        auto* edit = w.findChild<QWidget*>(field);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        // The complaint about the missing series is the sign that the action ran, without making
        // any invoice.
        QCOMPARE(f.ui.callsOf(UiCall::ShowProblem).size(), adds ? 1 : 0);
        if (adds)
            QCOMPARE(f.ui.calls().constLast().text, QString("Nu ati trecut seria facturii!"));
        else
            QCOMPARE(QApplication::focusWidget(), w.LuniCitite);
    }

    void twoOnAnIndividualMeterAreRefused()
    {
        BillingFixture f;
        addConsumers(f);
        WriteSetting(f.ctx(), "CONST", "SERIEFACTURA", "AB");
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        // The type is still the individual meter, and Deal has two of those, consumers 2 and 3.
        w.Localitate->setCurrentText("Deal");
        w.IndexNou->setText("200");
        // The files are compared before and after, since the refusal has to come before anything
        // is written.
        const auto before = f.files();
        w.MBut1->click();
        QCOMPARE(f.files(), before);
        const UiCall last = f.ui.calls().constLast();
        QCOMPARE(last.kind, UiCall::ShowProblem);
        QCOMPARE(last.control, QString("SMDBGrid3"));
        QCOMPARE(last.text, QString("Nu pot fi mai multi pe un apometru individual!"));
        // The reading stays in the field, shown with its two decimals, so the user can correct the
        // selection without typing it again.
        QCOMPARE(w.IndexNou->text(), QString("200.00"));
        QVERIFY(!w.consumptionAdded());
    }

    // A month of billing through the window, one distribution for each way of pricing; the
    // invoices read back with an independent reader carry the amounts of the tariffs.
    void wholeMonthThroughTheWindow()
    {
        BillingFixture f;
        addConsumers(f);
        WriteSetting(f.ctx(), "CONST", "SERIEFACTURA", "AB");
        WriteCounter(f.ctx(), "NRF", "1");
        TAddConsum w(f.program.ctx(), *f.db);

        struct Step
        {
            // Applied on top of setFixTariff, so a step states just what differs from the
            // single-price tariff.
            std::function<void(AppSettings&)> tariff;
            int type;
            QString roll; // "" for everyone of the type
            double newIndex;
            double losses;
            int months;
            // One reply for each question the step raises: several consumers need two, one
            // consumer needs one.
            QList<int> replies;
        };
        const auto fix = [](AppSettings& s) { s.tariffModel = TariffModel::Fix; };
        const auto tiers = [](AppSettings& s) {
            s.tariffModel = TariffModel::Variabil;
            s.PRAG1 = 5;
            s.PRET1 = 2;
            s.PRAG2 = 10;
            s.PRET2 = 3;
            s.PRAG3 = 20;
            s.PRET3 = 4;
            s.PRET4 = 5;
        };
        const auto perPerson = [](AppSettings& s) {
            s.tariffModel = TariffModel::DupaOm;
            s.OM1 = 3;
            s.OM2 = 4;
            s.OM3 = 6;
        };
        // The order matters: the invoices are numbered step by step, and the expected amounts
        // further down are listed in the same sequence.
        const QList<Step> steps = {
            {fix, Pausal, "20", 0, 0, 1, {ResOk}},                // Florea: quota 3.5
            {fix, ApometruIndividual, "10", 130, 2, 1, {ResOk}},  // Avram: 120 -> 130, losses 2
            {fix, ApometruComun, "", 600, 10, 1, {ResDa, ResOk}}, // BLOC1 after the double click
            {tiers, ApometruIndividual, "9", 64, 0, 2, {ResOk}},  // Bratu: 14 m3 in 2 months
            {[&](AppSettings& s) {
                 // The tier prices stay without effect, as nothing is used; the subscription alone
                 // is billed, 5 x 3 months = 15 lei.
                 tiers(s);
                 s.ABDA = true;
                 s.ABVAL = 5;
             },
             ApometruIndividual,
             "2a",
             70,
             0,
             3,
             {ResOk}},                                                // Ciobanu: nothing used, 3 months
            {perPerson, ApometruIndividual, "11", 28, 0, 1, {ResOk}}, // Dobre: 8 m3, 2 persons
            {perPerson, Pausal, "21", 0, 0, 1, {ResOk}},              // Ghita: quota 8, 2 persons
            {[](AppSettings& s) {
                 // Water 5 x 12 = 60 and sewage 3 x 10 x 50% = 15, the losses left out of the
                 // sewage: 75 lei.
                 s.tariffModel = TariffModel::Fix;
                 s.sewageMode = SewageMode::Percent;
                 s.PROCVAL = 50;
             },
             ApometruIndividual,
             "12",
             130,
             2,
             1,
             {ResOk}}, // Epure: 10 m3 + 2, half the water to sewage
        };
        for (const Step& s : steps) {
            setFixTariff();
            s.tariff(AppSettings::instance());
            // Prepare clears the roll and meter chosen by the step before, which would otherwise
            // narrow this one, and offers the next invoice number.
            w.Prepare();
            w.TipDistribuire->setCurrentIndex(s.type);
            if (!s.roll.isEmpty())
                w.RolUnic->setCurrentText(s.roll);
            // Row 1 of the list 12, 9, 10, 11 is on BLOC1; filtering by it leaves out consumer 12,
            // who has another meter and must not share this reading.
            if (s.type == ApometruComun)
                w.SMDBGrid3DblClick(1);
            w.IndexNou->setText(QString::number(s.newIndex));
            w.Pierderi->setText(QString::number(s.losses));
            w.LuniCitite->setText(QString::number(s.months));
            f.ui.queueReplies(s.replies);
            w.MBut1->click();
            // A reply left over would mean that a question was not asked, and it would answer one
            // of the next step.
            QCOMPARE(f.ui.pendingReplies(), 0);
            QCOMPARE(f.ui.messages().constLast().text, QString("\rConsumul a fost adaugat!"));
        }

        const QJsonObject back = readBack(f.ctx());
        const QJsonArray invoices = back.value("Facturi").toArray();
        // Seven steps with one consumer each and one with the three of BLOC1.
        QCOMPARE(invoices.size(), 10);
        struct Expected
        {
            qint64 idom;
            double CONSUMA, PIERDERE, PRETUA, PRETUC, ABONAMENT, TOTAL, NRLUNI, IDX0, IDX1;
        };
        // Two examples: Florea pays 3.5 x 5 + 3.5 x 3 = 28. Bratu's unit price 32 / 14 is stored
        // with two decimals as 2.29, yet his total stays 32, not 14 x 2.29 = 32.06. PRETUC is 0
        // for the consumers entered with CANAL "NU".
        const QList<Expected> expected = {
            {6, 3.5, 0, 5, 3, 0, 28, 1, 100, 103},   {1, 10, 2, 5, 3, 0, 96, 1, 120, 130},
            {9, 25, 2.5, 5, 3, 0, 220, 1, 500, 600}, {10, 25, 2.5, 5, 3, 0, 220, 1, 500, 600},
            {11, 50, 5, 5, 3, 0, 440, 1, 500, 600},  {2, 14, 0, 2.29, 0, 0, 32, 2, 50, 64},
            {3, 0, 0, 0, 0, 15, 15, 3, 70, 70},      {4, 8, 0, 4.5, 0, 0, 36, 1, 20, 28},
            {7, 8, 0, 4.5, 0, 0, 36, 1, 10, 18},     {5, 10, 2, 5, 3, 0, 75, 1, 120, 130},
        };
        for (int i = 0; i < expected.size(); ++i) {
            const Expected& e = expected.at(i);
            const QVariantMap r = byIdom(invoices, e.idom);
            QVERIFY2(!r.isEmpty(), qPrintable(QString::number(e.idom)));
            const QString who = QString("consumer %1").arg(e.idom);
            QCOMPARE(r.value("CONSUMA").toDouble(), e.CONSUMA);
            QCOMPARE(r.value("PIERDERE").toDouble(), e.PIERDERE);
            QCOMPARE(r.value("PRETUA").toDouble(), e.PRETUA);
            QCOMPARE(r.value("PRETUC").toDouble(), e.PRETUC);
            QCOMPARE(r.value("ABONAMENT").toDouble(), e.ABONAMENT);
            // The comparison is relative, which suits totals that are all different from 0, and
            // the message names the consumer.
            QVERIFY2(qFuzzyCompare(r.value("TOTAL").toDouble(), e.TOTAL), qPrintable(who));
            QCOMPARE(r.value("NRLUNI").toDouble(), e.NRLUNI);
            QCOMPARE(r.value("IDX0").toDouble(), e.IDX0);
            QCOMPARE(r.value("IDX1").toDouble(), e.IDX1);
            QCOMPARE(r.value("SERIEF").toString(), QString("AB"));
            QCOMPARE(r.value("DATAF").toString(), QString("2024-03-20"));
            QCOMPARE(r.value("NRF").toInt(), i + 1); // the numbers follow the distributions and the grid
        }
        const QJsonArray consumers = back.value("Oameni").toArray();
        // The index on the invoice and the one kept with the consumer must agree, because the next
        // reading starts from the latter.
        for (const Expected& e : expected)
            QCOMPARE(byIdom(consumers, e.idom).value("IDX").toDouble(), e.IDX1);
        QCOMPARE(byIdom(consumers, 12).value("IDX").toDouble(), 40.0); // the other meter
        // It began at 1 and ten invoices were made.
        QCOMPARE(ReadCounter(f.ctx(), "NRF"), QString("11"));
    }

    void stergeConsumUndoesTheLastDistribution()
    {
        BillingFixture f;
        addConsumers(f);
        WriteSetting(f.ctx(), "CONST", "SERIEFACTURA", "AB");
        WriteCounter(f.ctx(), "NRF", "100");
        TAddConsum w(f.program.ctx(), *f.db);
        w.Prepare();
        w.TipDistribuire->setCurrentIndex(Pausal);
        f.ui.queueReplies({ResDa, ResOk});
        w.MBut1->click();
        QCOMPARE(f.count("Facturi"), 3);
        // The quota 3.5 moves the index from 100 to 103.5, kept as 103.
        QCOMPARE(f.index(6), 103.0);

        std::optional<qint64> current;
        // The click on StergeConsum does not return while the dialog is open, so the work inside
        // it is scheduled first and runs in the dialog's event loop. The id is carried out and
        // compared later, since a failed check inside the lambda would leave just the lambda.
        QTimer::singleShot(0, &w, [&] {
            current = w.AlegeConsum->currentId();
            f.ui.queueReplies({ResDa, ResOk});
            w.AlegeConsum->Sterge->click();
        });
        w.StergeConsum->click();

        // The dialog opens on the one distribution made; the value would be empty if the lambda
        // had not run.
        QCOMPARE(current, std::optional<qint64>(1));
        QCOMPARE(f.count("Facturi"), 0);
        QCOMPARE(f.count("Distrib"), 0);
        // Deleting restores the index from before the distribution, 100, and not 103 less the
        // quota, which would be 99.5.
        QCOMPARE(f.index(6), 100.0);
        // Row 2 of the flat list 7, 8, 6 is consumer 6, so the grid shows the restored index as
        // well.
        QCOMPARE(w.listed().at(2).IDX, 100.0); // the list was reloaded
        QCOMPARE(f.count("Log", "ACTIUNE = 'Stergere Consum'"), 1);
        QCOMPARE(f.ui.messages().constLast().text, QString("Consumul a fost sters!"));

        // The next distribution is offered the number after the deleted ones.
        w.Prepare();
        // Numbers 100 to 102 are not given out again: the counter stays where the deleted
        // distribution left it.
        QCOMPARE(w.NumarFactura->text(), QString("103"));
    }

    void invoiceListButtonsNeedTheirActions()
    {
        BillingFixture f;
        TAddConsum w(f.program.ctx(), *f.db);
        QVERIFY(w.ListeazaFacturi->isEnabled()); // the window lists the invoices itself
        QVERIFY(!w.XmlRoFactura->isEnabled());
        int listed = 0, xml = 0;
        // Once an action is given, ListeazaFacturi runs it in place of the window's own listing.
        // The XML button becomes enabled, as a click on a disabled button would not be counted.
        w.setInvoiceListActions([&] { ++listed; }, [&] { ++xml; });
        w.ListeazaFacturi->click();
        w.XmlRoFactura->click();
        QCOMPARE(listed, 1);
        QCOMPARE(xml, 1);
    }

    // "Listeaza facturi": the period dialog with the consumers' localities, then the list of
    // the invoices of that period and locality; cancelling it lists nothing.
    void listsTheInvoicesOfThePeriodChosen()
    {
        BillingFixture f;
        addConsumers(f);
        WriteMissingTemplates(f.ctx());
        f.addInvoice(1, "AB", 100, QDate(2024, 3, 20), 1, 1);
        // Consumer 2 is of Deal, so this invoice fits the period but not the locality.
        f.addInvoice(2, "AB", 101, QDate(2024, 3, 20), 1, 2);
        // Same consumer but of February: if the period were ignored, his name would be counted
        // more than twice in the result.
        f.addInvoice(1, "AB", 90, QDate(2024, 2, 20), 1, 3);
        TAddConsum w(f.program.ctx(), *f.db);
        // The dialog is one shared object, so it can be reached here before the window opens it.
        TSelectPer& dialog = TSelectPer::instance();
        QStringList localities;
        {
            // Set up before the click, which blocks until the dialog closes; the handler fills the
            // dialog in and confirms it meanwhile.
            test::WhenModalShown driver([&](QWidget*) {
                QCOMPARE(dialog.windowTitle(), QString("Listare Facturi"));
                for (int i = 0; i < dialog.LocalitateC->count(); ++i)
                    localities << dialog.LocalitateC->itemText(i);
                dialog.DataI->setDate(QDate(2024, 3, 1));
                dialog.DataF->setDate(QDate(2024, 3, 31));
                dialog.LocalitateC->setCurrentText("Valea");
                dialog.ListeazaB->click();
            });
            w.ListeazaFacturi->click();
            // Without this the checks inside the handler could be skipped unnoticed if the dialog
            // had not appeared.
            QVERIFY(driver.fired());
        }
        QCOMPARE(localities, (QStringList{"* indiferent *", "Deal", "Munte", "Valea"}));
        QCOMPARE(f.ui.callsOf(UiCall::OpenResult).size(), 1);
        const QString text =
            QString::fromLatin1(test::fileBytes(f.ui.callsOf(UiCall::OpenResult).first().path));
        QCOMPARE(text.count("AVRAM ANA"), 2); // the invoice of March of the one consumer of Valea
        QCOMPARE(f.count("Log", "ACTIUNE = ?", {"Listare Facturi perioada 01.03.2024 - 31.03.2024"}), 1);

        // Forgets the result opened above, so the check below sees what the cancelled listing did.
        f.ui.clear();
        {
            test::WhenModalShown driver([&](QWidget*) { dialog.RenuntB->click(); });
            w.ListeazaFacturi->click();
        }
        QVERIFY(f.ui.callsOf(UiCall::OpenResult).isEmpty());
        // The one record is from the first listing; cancelling leaves no trace in the log.
        QCOMPARE(f.count("Log"), 1);
    }

    void escapeClosesAndOpenTellsWhetherAnythingWasAdded()
    {
        BillingFixture f;
        addConsumers(f);
        TAddConsum w(f.program.ctx(), *f.db);
        // Open blocks until the window closes, so the key press is scheduled beforehand. Nothing
        // was distributed, hence the false result.
        QTimer::singleShot(0, &w, [&] { QTest::keyClick(&w, Qt::Key_Escape); });
        QVERIFY(!w.Open());
        QVERIFY(!w.isVisible());
    }
};

// Widgets need a QApplication, which this macro creates, unlike the guiless one. The class is
// declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestAddConsum)
#include "tst_addconsum.moc"
