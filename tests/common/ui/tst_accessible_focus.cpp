// Lists take the focus when the accessibility interface asks, as fields do, and still
// describe themselves as Qt describes them.

#include "common/ui/AccessibleFocus.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace vodra;

// The two tests share no state beyond the conventions installed in initTestCase(): one checks a
// control that can take the focus, the other one that cannot.
class TstAccessibleFocus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before either test asks Qt for an accessible description, because Qt keeps the
    // interface it has made for a widget and hands out the same one again.
    void initTestCase() { InstallAccessibleFocus(); }
    void setFocusAction_data();
    void setFocusAction();
    void disabledListOffersNoFocus();
};

void TstAccessibleFocus::setFocusAction_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("role");
    QTest::newRow("drop-down list") << "combo" << int(QAccessible::ComboBox);
    // A date field is expected as SpinBox because that is the role Qt itself reports for it; the
    // added focus action must not change the role.
    QTest::newRow("date field") << "date" << int(QAccessible::SpinBox);
    QTest::newRow("grid") << "table" << int(QAccessible::Table);
    QTest::newRow("list box") << "list" << int(QAccessible::List);
}

// Each kind, in a window opened twice over (a description outlives no control).
void TstAccessibleFocus::setFocusAction()
{
    QFETCH(QString, kind);
    QFETCH(int, role);
    // The first round's window and controls are destroyed at the end of the loop body, so the
    // second round fails if anything kept for them is handed to the new ones.
    for (int round = 0; round < 2; ++round) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QLineEdit(&window);
        layout->addWidget(first);
        QWidget* target = nullptr;
        if (kind == "combo") {
            auto* c = new QComboBox(&window);
            c->addItems({"FIZICA", "JURIDICA"});
            target = c;
        } else if (kind == "date") {
            target = new QDateEdit(&window);
        } else if (kind == "table") {
            target = new QTableWidget(3, 2, &window);
        } else {
            auto* l = new QListWidget(&window);
            l->addItems({"a", "b"});
            target = l;
        }
        layout->addWidget(target);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Another field holds the focus first, so target can only gain it through the action
        // below.
        first->setFocus();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        QTRY_VERIFY(target->hasFocus());
        // The window's description still finds the control as its child.
        QAccessibleInterface* parent = iface->parent();
        QVERIFY(parent);
        // Going from child to index and back must give the very same interface pointer, not just
        // one with the same role.
        QCOMPARE(parent->child(parent->indexOfChild(iface)), iface);
    }
}

void TstAccessibleFocus::disabledListOffersNoFocus()
{
    QComboBox combo;
    combo.setEnabled(false);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&combo);
    // A disabled widget cannot take the focus, so the action must not be listed at all.
    QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    // A drop-down list keeps the actions Qt gives it.
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
}

QTEST_MAIN(TstAccessibleFocus)
#include "tst_accessible_focus.moc"
