/*
 * Writes a known number of log entries at a fixed time, opens the log window modally and inspects
 * its grid while it is open. The tables are created first, then the clock is fixed, then the
 * entries are written, because the expected date and time cells come from that clock. The checks
 * run inside a whenModal handler, which ends by clicking the close button so that Open can return.
 * The row counts cover an empty log, a few entries and a list too long for one screen.
 */
#include "admin/ui/TLogView.h"
#include "base/Clock.h"
#include "common/ChangeLog.h"
#include "common/DataFolder.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include "TestSupport.h"

#include "ModalDriver.h"
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

using namespace vodra;

class TestLogView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Clock::setFixed(QDateTime()); }

    void showsTheLogNewestSelected_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("empty log") << 0;
        QTest::newRow("three entries") << 3;
        QTest::newRow("more than a screen") << 300;
    }
    void showsTheLogNewestSelected()
    {
        QFETCH(int, entries);
        test::TempProgram program;
        store::Database db;
        CreateMissingTables(db, program.ctx());
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 5, 33)));
        for (int i = 1; i <= entries; ++i)
            LogAction(db, program.ctx(), QString("Actiunea %1").arg(i));

        TLogView view(db, program.ctx());
        QCOMPARE(view.windowTitle(), QString("Istoric modificari date"));
        QCOMPARE(view.Header->text(), QString("Ultimele actiuni facute in program"));
        // A failed QCOMPARE in the handler returns from the lambda only, so the test itself would
        // carry on. The flag stays false in that case, and also when no window appeared.
        bool checked = false;
        test::whenModal([&](QWidget*) {
            QAbstractItemModel* m = view.DBGrid1->model();
            QCOMPARE(m->rowCount(), entries);
            QCOMPARE(m->columnCount(), 4);
            const QStringList titles{"Data", "Ora", "Actiunea", "Operator"};
            for (int c = 0; c < 4; ++c)
                QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), titles[c]);
            if (entries > 0) {
                // Rows run from oldest to newest: with 3 entries, last is 2 and shows "Actiunea
                // 3", while row 0 shows "Actiunea 1". An empty log has no row to select, hence the
                // guard.
                const int last = entries - 1;
                QCOMPARE(view.DBGrid1->currentIndex().row(), last);
                QVERIFY(view.DBGrid1->selectionModel()->isRowSelected(last, QModelIndex()));
                QCOMPARE(m->index(last, 0).data().toString(), QString("05.03.2024"));
                QCOMPARE(m->index(last, 1).data().toString(), QString("14:05:33"));
                QCOMPARE(m->index(last, 2).data().toString(), QString("Actiunea %1").arg(entries));
                QCOMPARE(m->index(last, 3).data().toString(), QString("TEST - tester"));
                QCOMPARE(m->index(0, 2).data().toString(), QString("Actiunea 1"));
                QVERIFY(!(m->flags(m->index(0, 2)) & Qt::ItemIsEditable));
                // The newest row is in view.
                const QRect row = view.DBGrid1->visualRect(m->index(last, 0));
                // With 300 entries row 299 lies far below the first screen, so this holds only if
                // the view has scrolled to it. A partly visible row is enough.
                QVERIFY(view.DBGrid1->viewport()->rect().intersects(row));
            }
            checked = true;
            view.BInchide->click();
        });
        view.Open();
        QVERIFY(checked);
        QCOMPARE(view.DBGrid1->model()->rowCount(), 0); // the rows go with the window
    }
};

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
