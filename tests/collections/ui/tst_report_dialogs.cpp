// The date and locality dialogs of the reports: what they offer, what they give back, and
// that they keep the last choice for the run.

#include "../../consumers/RecordsFixture.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "collections/ui/TSelLocalit.h"
#include "collections/ui/TSelectDataF.h"
#include "common/RecordingUi.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vodra;

namespace {

// Runs `answer` on the dialog once it is shown modally.
void whenShown(QDialog& d, const std::function<void()>& answer)
{
    // The dialog is the timer's parent, so a dialog destroyed without being shown takes the timer
    // with it.
    auto* poll = new QTimer(&d);
    poll->setInterval(10);
    // Choose() returns only when the dialog closes, so the answer must be set up before that call
    // and runs from the event loop inside it. `answer` is captured by value because whenShown()
    // has returned by then; the dialog is held by reference.
    QObject::connect(poll, &QTimer::timeout, &d, [poll, &d, answer] {
        if (!d.isVisible())
            return;
        // Stopped first, since the keys and clicks in `answer` can process events and another tick
        // would run it a second time.
        poll->stop();
        answer();
    });
    poll->start();
}

} // namespace

class TestReportDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The last choice is kept outside the dialog objects, so without the two forget() calls a
        // test would start from what the previous one chose. The fixed clock makes 30 June 2024
        // the expected first date.
        Clock::setFixed(QDateTime(QDate(2024, 6, 30), QTime(10, 0)));
        TSelectDataF::forget();
        TSelLocalit::forget();
    }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void dateKeepsTheLastChoice();
    void dateCancelled_data();
    void dateCancelled();
    void localities();
};

void TestReportDialogs::dateKeepsTheLastChoice()
{
    {
        // The inner block destroys this dialog before the next one is built, so 31 May can reach
        // the second only through the remembered value.
        TSelectDataF d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Alegeti data"));
        whenShown(d, [&] {
            QCOMPARE(d.DataE->date(), QDate(2024, 6, 30)); // today at first
            d.DataE->setDate(QDate(2024, 5, 31));
            QTest::keyClick(d.DataE, Qt::Key_Return); // Enter confirms from the date
        });
        QCOMPARE(d.Choose(), std::optional<QDate>(QDate(2024, 5, 31)));
    }
    TSelectDataF again;
    whenShown(again, [&] {
        QCOMPARE(again.DataE->date(), QDate(2024, 5, 31));
        again.AmAles->click();
    });
    QCOMPARE(again.Choose(), std::optional<QDate>(QDate(2024, 5, 31)));
}

void TestReportDialogs::dateCancelled_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Renunt") << false;
    QTest::newRow("Esc") << true;
}

void TestReportDialogs::dateCancelled()
{
    QFETCH(bool, escape);
    TSelectDataF d;
    whenShown(d, [&] {
        d.DataE->setDate(QDate(2020, 1, 1));
        if (escape)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.Renunt->click();
    });
    QCOMPARE(d.Choose(), std::nullopt);
    // init() dropped any earlier choice, so remembered() falls back on the fixed today.
    QCOMPARE(TSelectDataF::remembered(), QDate(2024, 6, 30)); // a cancelled date is not kept
}

void TestReportDialogs::localities()
{
    test::TempProgram program;
    store::Database db;
    test::createTables(db, program.ctx());
    test::insertConsumer(db, program.ctx(), test::ConsumerSpec(1, "ALFA"));
    test::insertConsumer(db, program.ctx(), test::ConsumerSpec(2, "BETA"));
    // Moving consumer 2 leaves one consumer in each of two localities, so the list must show both
    // names after the neutral entry.
    db.exec("UPDATE " + store::quoted(program.ctx().oameniPath()) + " SET LOC = 'ARIESENI' WHERE IDOM = 2");

    TSelLocalit d(program.ctx(), db);
    QCOMPARE(d.windowTitle(), QStringLiteral("Situatii"));
    QCOMPARE(d.Header->text(), QStringLiteral("Situatie Consumatori"));
    whenShown(d, [&] {
        QStringList items;
        for (int i = 0; i < d.LocalitCB->count(); ++i)
            items << d.LocalitCB->itemText(i);
        QCOMPARE(items, QStringList({"* indiferent *", "ALBA IULIA", "ARIESENI"}));
        QCOMPARE(d.LocalitCB->currentIndex(), 0);
        QVERIFY(!d.OrdonareCB->isVisible()); // only when the report asks for an order
        // The neutral entry holds index 0, so index 2 is ARIESENI.
        d.LocalitCB->setCurrentIndex(2);
        d.AmAles->click();
    });
    const std::optional<LocalityChoice> first = d.Choose(false);
    QVERIFY(first);
    QCOMPARE(first->locality, QStringLiteral("ARIESENI"));

    TSelLocalit ordered(program.ctx(), db);
    whenShown(ordered, [&] {
        // The locality carries over from the first dialog, while the order still has its starting
        // value because that run did not ask for one.
        QCOMPARE(ordered.LocalitCB->currentText(), QStringLiteral("ARIESENI"));
        QVERIFY(ordered.OrdonareCB->isVisible());
        QCOMPARE(ordered.OrdonareCB->currentText(), QStringLiteral("NUME"));
        ordered.OrdonareCB->setCurrentText("ROL");
        ordered.AmAles->click();
    });
    QCOMPARE(ordered.Choose(true)->order, QStringLiteral("ROL"));
    TSelLocalit third(program.ctx(), db);
    whenShown(third, [&] {
        QCOMPARE(third.OrdonareCB->currentText(), QStringLiteral("ROL"));
        if (!qEnvironmentVariableIsEmpty("VODRA_SCREENSHOTS"))
            third.grab().save(qEnvironmentVariable("VODRA_SCREENSHOTS") + "/TSelLocalit.png");
        QTest::keyClick(&third, Qt::Key_Escape);
    });
    // Cancelling gives no choice at all, even though the order list already showed the remembered
    // ROL.
    QCOMPARE(third.Choose(true), std::nullopt);
}

QTEST_MAIN(TestReportDialogs)
#include "tst_report_dialogs.moc"
