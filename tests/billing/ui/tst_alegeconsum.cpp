/*
 * Checks a dialog that lists water-consumption distributions and lets the user pick one to delete,
 * from the listed cells to the returned choice. Each test builds its own fixture and database, so
 * rows and recorded UI calls never carry over from one test to the next. Prepare fills the grid
 * for tests that only read it, while tests of the full dialog call Choose and drive it from a
 * timer queued beforehand.
 */
#include "../BillingFixture.h"
#include "billing/ui/TAlegeConsum.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace vodra;
using namespace vodra::billing;
using vodra::test::BillingFixture;

namespace {

// Three distributions, listed by date: 2 (February), then 3 and 1 (March, series AB and CD).
void addDistributions(BillingFixture& f)
{
    const QString sql = "INSERT INTO " + f.q("Distrib") +
                        " (IDDIS, LOC, NUMEP, ROL, TIP, SERIEC, DATAF, CONSUM, PIERDERE, SERIEF, NRF) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // Inserted as 1, 2, 3 but expected as 2, 3, 1, so neither insertion order nor id order would
    // satisfy the listing checks.
    f.db->exec(sql, {1, "Valea", AnyEntry, AnyEntry, 2, "BLOC1", QDate(2024, 3, 20), 600, 10, "CD", 1});
    f.db->exec(sql, {2, AnyEntry, AnyEntry, AnyEntry, 0, AnyMeterEntry, QDate(2024, 2, 20), 0, 0, "AB", 40});
    f.db->exec(sql, {3, "Deal", "Bratu Ion", "9", 1, "M2", QDate(2024, 3, 20), 64.5, 0, "AB", 50});
}

QList<qint64> order(const TAlegeConsum& w)
{
    QList<qint64> out;
    for (const DistributionRow& r : w.rows())
        out.append(r.IDDIS);
    return out;
}

// The enum value doubles as the model's column index, so the enum must keep the order of the
// header titles.
QString cell(const TAlegeConsum& w, int row, DistributionColumn column)
{
    const QAbstractItemModel* m = w.SMDBGrid1->model();
    return m->data(m->index(row, int(column))).toString();
}

} // namespace

class TestAlegeConsum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsEveryDistribution()
    {
        BillingFixture f;
        addDistributions(f);
        TAlegeConsum w(f.ctx(), *f.db);
        w.Prepare(3);
        QCOMPARE(w.windowTitle(), QString("Stergere Consum"));
        QCOMPARE(w.Header->text(), QString("Alegere Consum de sters"));
        QStringList titles;
        for (int c = 0; c < w.SMDBGrid1->model()->columnCount(); ++c)
            titles.append(w.SMDBGrid1->model()->headerData(c, Qt::Horizontal).toString());
        QCOMPARE(titles, QStringList({"Localitatea", "Titular", "ROL", "Tip consumator", "Serie Contor",
                                      "Data facturii", "Index nou", "Pierdere"}));
        QCOMPARE(order(w), QList<qint64>({2, 3, 1}));
        QCOMPARE(cell(w, 1, DistributionColumn::NUMEP), QString("Bratu Ion"));
        // The "any" roll number is stored cut to nine characters and shown whole.
        QCOMPARE(cell(w, 0, DistributionColumn::ROL), AnyEntry);
        QCOMPARE(cell(w, 1, DistributionColumn::ROL), QString("9"));
        // The rows hold TIP 0, 1 and 2 in listing order, so these three checks cover one label per
        // stored code.
        QCOMPARE(cell(w, 0, DistributionColumn::TIP), QString("Pausal"));
        QCOMPARE(cell(w, 1, DistributionColumn::TIP), QString("Apometru individual"));
        QCOMPARE(cell(w, 2, DistributionColumn::TIP), QString("Apometru comun"));
        QCOMPARE(cell(w, 1, DistributionColumn::DATAF), QString("20.03.2024"));
        QCOMPARE(cell(w, 1, DistributionColumn::CONSUM), QString("64.50"));
        QCOMPARE(cell(w, 2, DistributionColumn::PIERDERE), QString("10.00"));
        QCOMPARE(w.Sterge->text(), QString("Sterge"));
        QCOMPARE(w.Renunt->text(), QString("Renunt"));
    }

    void currentRow_data()
    {
        QTest::addColumn<int>("given"); // 0: none given
        QTest::addColumn<qint64>("current");
        QTest::newRow("the one given") << 3 << qint64(3);
        QTest::newRow("none given: the last row") << 0 << qint64(1);
        // No row has id 4, so the selection falls back to the top of the list, which is id 2.
        QTest::newRow("not found: the first row") << 4 << qint64(2);
    }
    void currentRow()
    {
        QFETCH(int, given);
        QFETCH(qint64, current);
        BillingFixture f;
        addDistributions(f);
        TAlegeConsum w(f.ctx(), *f.db);
        w.Prepare(given == 0 ? std::nullopt : std::optional<qint64>(given));
        QCOMPARE(w.currentId(), std::optional<qint64>(current));
    }

    void titleClickKeepsTheCurrentDistribution()
    {
        BillingFixture f;
        addDistributions(f);
        TAlegeConsum w(f.ctx(), *f.db);
        // The header needs real geometry before a simulated click can land on a section, hence the
        // wait for exposure.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Prepare(3);
        QHeaderView* header = w.SMDBGrid1->horizontalHeader();
        const int tip = int(DistributionColumn::TIP);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(tip) + 5, header->height() / 2));
        QCOMPARE(order(w), QList<qint64>({2, 3, 1}));
        // CONSUM is 0, 64.5 and 600 for ids 2, 3 and 1. Sorting the displayed text instead would
        // put "600.00" before "64.50" and give 2, 1, 3.
        w.SMDBGrid1TitleClick(int(DistributionColumn::CONSUM));
        QCOMPARE(order(w), QList<qint64>({2, 3, 1}));
        w.SMDBGrid1TitleClick(int(DistributionColumn::LOC));
        QCOMPARE(order(w), QList<qint64>({2, 3, 1})); // " * indiferent *" sorts first
        // BLOC1 sorts before M2, so id 3 moves from the second row to the third, and the last
        // check shows that the selection follows the id rather than the row number.
        w.SMDBGrid1TitleClick(int(DistributionColumn::SERIEC));
        QCOMPARE(order(w), QList<qint64>({2, 1, 3}));
        QCOMPARE(w.currentId(), std::optional<qint64>(3));
    }

    void sterge_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("Da") << int(ResDa) << true;
        QTest::newRow("Nu") << int(ResNu) << false;
    }
    void sterge()
    {
        QFETCH(int, answer);
        QFETCH(bool, chosen);
        BillingFixture f;
        addDistributions(f);
        TAlegeConsum w(f.ctx(), *f.db);
        bool stillOpen = false;
        // Choose does not return until the dialog is finished, so the clicks are queued first and
        // run inside its event loop.
        QTimer::singleShot(0, &w, [&] {
            // The reply must be waiting before the click, because the confirmation is asked while
            // the click is being handled.
            f.ui.queueReply(answer);
            w.Sterge->click();
            stillOpen = w.isVisible();
            // After Nu the dialog stays open, so Renunt has to end it or Choose would never
            // return.
            if (stillOpen)
                w.Renunt->click();
        });
        const std::optional<qint64> r = w.Choose(1);
        QCOMPARE(r.has_value(), chosen);
        QCOMPARE(stillOpen, !chosen);
        if (chosen)
            QCOMPARE(*r, qint64(1));
        const UiCall m = f.ui.messages().constFirst();
        QCOMPARE(m.title, QString("Stergere Consum"));
        QCOMPARE(m.text, QString("Doriti sa stergeti consumul selectat din tabel?"));
        QCOMPARE(m.messageKind, int(MsgConfirm));
        QCOMPARE(m.buttons, int(BtnDa | BtnNu));
        QCOMPARE(f.count("Distrib"), 3); // the choice deletes nothing
    }

    void nothingToDelete()
    {
        BillingFixture f;
        TAlegeConsum w(f.ctx(), *f.db);
        QTimer::singleShot(0, &w, [&] {
            w.Sterge->click();
            QVERIFY(w.isVisible());
            QTest::keyClick(&w, Qt::Key_Escape);
        });
        QVERIFY(!w.Choose(5));
        // With an empty table no confirmation is asked; the problem is reported against the grid
        // instead, and Escape then makes Choose return no id.
        QCOMPARE(f.ui.messages().size(), 0);
        const UiCall b = f.ui.callsOf(UiCall::ShowProblem).constFirst();
        QCOMPARE(b.control, QString("SMDBGrid1"));
        QCOMPARE(b.text, QString("Nu aveti ce sterge!"));
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output is included here, after the
// class.
QTEST_MAIN(TestAlegeConsum)
#include "tst_alegeconsum.moc"
