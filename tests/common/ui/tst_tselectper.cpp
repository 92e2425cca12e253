/*
 * Runs a modal date-range dialog through its Select call and checks the dates, the optional
 * locality and the yes-or-no result that come back. Select does not return while the dialog is
 * open, so a test first creates a WhenModalShown whose callback fills the fields and presses a
 * button from inside that call. What the dialog returned is checked after Select. The clock and
 * the Ui instance are shared by the whole process, so they are replaced before a test and put back
 * after it.
 */
#include "ModalDriver.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"
#include "common/ui/TSelectPer.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vodra;
using vodra::test::WhenModalShown;

class TestSelectPer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A new dialog takes its dates from this clock: with 20 March 2024 as today it offers 13
        // March to 20 March, seven days apart.
        Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
        Ui::setInstance(&m_ui);
        m_ui.clear();
    }
    void cleanup()
    {
        Ui::setInstance(nullptr);
        Clock::setFixed(QDateTime());
    }

    void startsWithTheLastWeekAndKeepsTheChoice()
    {
        TSelectPer dialog;
        QCOMPARE(dialog.DataI->date(), QDate(2024, 3, 13));
        QCOMPARE(dialog.DataF->date(), QDate(2024, 3, 20));
        {
            // The braces end this driver's life before the next one is created, so the two
            // callbacks do not meet.
            WhenModalShown driver([&](QWidget*) {
                dialog.DataI->setDate(QDate(2024, 1, 1));
                dialog.DataF->setDate(QDate(2024, 1, 31));
                dialog.ListeazaB->click();
            });
            QVERIFY(dialog.Select("Jurnal Vanzari"));
        }
        QCOMPARE(dialog.windowTitle(), QString("Jurnal Vanzari"));
        QCOMPARE(dialog.period().text(), QString("01.01.2024 - 31.01.2024"));
        QVERIFY(!dialog.period().locality);
        QVERIFY(!dialog.LocalitateC->isVisibleTo(&dialog));
        // The next use starts from that period, even when cancelled.
        {
            WhenModalShown driver([&](QWidget*) {
                // A failing QCOMPARE here leaves the lambda only, not the test function.
                QCOMPARE(dialog.DataI->date(), QDate(2024, 1, 1));
                QCOMPARE(dialog.DataF->date(), QDate(2024, 1, 31));
                dialog.RenuntB->click();
            });
            QVERIFY(!dialog.Select("Lista Chitante"));
            QVERIFY(driver.fired());
        }
    }

    void periods_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one day") << QDate(2024, 3, 1) << QDate(2024, 3, 1) << true;
        QTest::newRow("a month") << QDate(2024, 2, 1) << QDate(2024, 2, 29) << true;
        QTest::newRow("reversed by a day") << QDate(2024, 3, 2) << QDate(2024, 3, 1) << false;
    }
    void periods()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(bool, accepted);
        TSelectPer dialog;
        bool stillOpen = false;
        WhenModalShown driver([&](QWidget*) {
            dialog.DataI->setDate(first);
            dialog.DataF->setDate(last);
            dialog.ListeazaB->click();
            // Read right after the click, while Select is still running: a refused period must
            // leave the dialog open, an accepted one must have closed it.
            stillOpen = dialog.isVisible();
        });
        QCOMPARE(dialog.Select("Listare Facturi"), accepted);
        QCOMPARE(stillOpen, !accepted);
        const QList<UiCall> problems = m_ui.callsOf(UiCall::ShowProblem);
        if (accepted) {
            QVERIFY(problems.isEmpty());
        } else {
            QCOMPARE(problems.size(), 1);
            QCOMPARE(problems.first().text, QString("Interval de timp incorect!"));
            // The complaint names the last date, not the first. Equal dates pass, so 1 March to 1
            // March is a period of one day, while 2 March to 1 March is refused.
            QCOMPARE(problems.first().control, QString("DataF"));
        }
    }

    void localityListIsRefilledAtEachUse()
    {
        TSelectPer dialog;
        QStringList localities{"Deal", "Valea"};
        // Captures the list by reference, so assigning localities further down changes what the
        // second Select receives from the same source.
        const auto source = [&] { return localities; };
        {
            WhenModalShown driver([&](QWidget*) {
                QStringList items;
                for (int i = 0; i < dialog.LocalitateC->count(); ++i)
                    items << dialog.LocalitateC->itemText(i);
                QCOMPARE(items, (QStringList{"* indiferent *", "Deal", "Valea"}));
                QCOMPARE(dialog.LocalitateC->currentIndex(), 0);
                // Row 0 is the "no matter which" entry, so index 2 is the second locality,
                // "Valea".
                dialog.LocalitateC->setCurrentIndex(2);
                dialog.ListeazaB->click();
            });
            QVERIFY(dialog.Select("Listare Facturi", source));
        }
        QCOMPARE(dialog.period().locality, std::optional<QString>("Valea"));

        localities = {"Munte"};
        {
            WhenModalShown driver([&](QWidget*) {
                // One locality plus the fixed first entry. Unlike the dates, the earlier choice
                // "Valea" is not kept, and accepting the first entry gives a period without a
                // locality.
                QCOMPARE(dialog.LocalitateC->count(), 2);
                QCOMPARE(dialog.LocalitateC->currentText(), QString("* indiferent *"));
                dialog.ListeazaB->click();
            });
            QVERIFY(dialog.Select("XML-uri ANAF", source));
        }
        QVERIFY(!dialog.period().locality);
    }

    void keyboardPath()
    {
        TSelectPer dialog;
        bool movedOn = false;
        {
            WhenModalShown driver([&](QWidget*) {
                dialog.DataI->setFocus();
                QTest::keyClick(dialog.DataI, Qt::Key_Return);
                // Kept in a variable because the next key closes the dialog, after which the focus
                // says nothing about this step.
                movedOn = dialog.DataF->hasFocus();
                // Enter in the last date presses "Listeaza".
                QTest::keyClick(dialog.DataF, Qt::Key_Return);
            });
            QVERIFY(dialog.Select("Balanta analitica"));
        }
        QVERIFY(movedOn);
        {
            WhenModalShown driver([&](QWidget*) { QTest::keyClick(dialog.DataI, Qt::Key_Escape); });
            QVERIFY(!dialog.Select("Balanta analitica"));
        }
    }

    void oneDialogForTheRun() { QCOMPARE(&TSelectPer::instance(), &TSelectPer::instance()); }

private:
    RecordingUi m_ui;
};

QTEST_MAIN(TestSelectPer)
#include "tst_tselectper.moc"
