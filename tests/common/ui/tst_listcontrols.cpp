/*
 * Checks that lists are filled from a database column and that an entry can be selected by its
 * text. initTestCase() writes one small table, which both tests only read; each fills its own list
 * with FillDistinctList() and then moves the selection with SelectListItem().
 */
#include "TestSupport.h"

#include "common/ui/ListControls.h"
#include "store/SqlText.h"

#include <QComboBox>
#include <QListWidget>
#include <QTest>

using namespace vodra;
using store::FieldDef;

class TestListControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void comboBox();
    void listWidget();

private:
    test::TempProgram m_program;
    store::Database m_db;
    QString m_path;
};

void TestListControls::initTestCase()
{
    m_path = m_program.ctx().tablePath("Oameni");
    m_db.createTable(m_path, {FieldDef::Char("LOC", 32)});
    // Four rows give two entries, Arad and Brad: the second Brad and the blank add nothing.
    for (const char* loc : {"Brad", "Arad", "Brad", ""})
        m_db.exec("INSERT INTO " + store::quoted(m_path) + " (LOC) VALUES (?)", {QString(loc)});
}

void TestListControls::comboBox()
{
    QComboBox list;
    list.addItem("* indiferent *");
    list.setCurrentIndex(-1);
    FillDistinctList(&list, m_db, m_path, "", "LOC");
    // The item added beforehand stays at index 0 and becomes current, so 1 + 2 = 3.
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.itemText(1), QString("Arad"));
    QCOMPARE(list.itemText(2), QString("Brad"));
    QCOMPARE(list.currentIndex(), 0);
    QCOMPARE(SelectListItem(&list, "brad"), 2);
    QCOMPARE(list.currentText(), QString("Brad"));
    QCOMPARE(SelectListItem(&list, "Deva"), -1);
    QCOMPARE(list.currentIndex(), -1);
}

void TestListControls::listWidget()
{
    QListWidget list;
    FillDistinctList(&list, m_db, m_path, "LOC = ?", "LOC", {"Brad"});
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.currentRow(), 0);
    // Arad was filtered out, so the search fails and clears the selection.
    QCOMPARE(SelectListItem(&list, "ARAD"), -1);
    QCOMPARE(list.currentRow(), -1);
    QVERIFY(list.selectedItems().isEmpty());
    QCOMPARE(SelectListItem(&list, "BRAD"), 0);
    QCOMPARE(list.currentItem()->text(), QString("Brad"));
}

QTEST_MAIN(TestListControls)
#include "tst_listcontrols.moc"
