/*
 * Wraps Qt's accessibility description of combo boxes and item views in one that can also move the
 * keyboard focus to them. Once InstallAccessibleFocus has registered the factory, a query for such
 * a widget reaches focusableFactory, which fetches Qt's description and hands it to a
 * FocusableAccessible. The wrapper answers for the widget and the focus action itself and forwards
 * the other questions to the wrapped description.
 */
#include "common/ui/AccessibleFocus.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QPointer>

namespace vodra {

namespace {

// Qt's description of the control, with "SetFocus" among its actions.
class FocusableAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    FocusableAccessible(QWidget* widget, QAccessibleInterface* inner)
        : m_widget(widget), m_inner(inner), m_innerId(QAccessible::uniqueId(inner))
    {
    }
    // The wrapper owns the inner description. Qt deletes such interfaces through their id, which
    // is why the id is kept beside the pointer.
    ~FocusableAccessible() override { QAccessible::deleteAccessibleInterface(m_innerId); }
    // A copy would delete the same inner description a second time.
    FocusableAccessible(const FocusableAccessible&) = delete;
    FocusableAccessible& operator=(const FocusableAccessible&) = delete;

    // The widget is tested first: once it is gone the pointer reads null and the inner description
    // is not touched.
    bool isValid() const override { return m_widget && m_inner->isValid(); }
    // Not asked of Qt's description: at the end of the program Qt may delete that one first.
    QObject* object() const override { return m_widget; }
    QWindow* window() const override { return m_inner->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return m_inner->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return m_inner->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_inner->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_inner->parent(); }
    QAccessibleInterface* child(int index) const override { return m_inner->child(index); }
    int childCount() const override { return m_inner->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return m_inner->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_inner->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { m_inner->setText(t, text); }
    QRect rect() const override { return m_inner->rect(); }
    QAccessible::Role role() const override { return m_inner->role(); }
    QAccessible::State state() const override { return m_inner->state(); }
    QColor foregroundColor() const override { return m_inner->foregroundColor(); }
    QColor backgroundColor() const override { return m_inner->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the result is a void pointer: the action base lies at another
        // address than the object's first base. Passing this request on to the inner description
        // would hide the added action.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return m_inner->interface_cast(type);
    }

    QStringList actionNames() const override
    {
        QStringList names = innerActions() ? innerActions()->actionNames() : QStringList();
        // A disabled control cannot take the focus, so it shows just the inner actions; the
        // contains test avoids listing the action twice.
        if (m_widget && m_widget->isEnabled() && !names.contains(setFocusAction()))
            names.prepend(setFocusAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == setFocusAction()) {
            // The control may have been disabled or destroyed since the action names were read;
            // the request then does nothing.
            if (m_widget && m_widget->isEnabled())
                m_widget->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (QAccessibleActionInterface* a = innerActions())
            a->doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        QAccessibleActionInterface* a = innerActions();
        return a ? a->keyBindingsForAction(name) : QStringList();
    }

private:
    QAccessibleActionInterface* innerActions() const { return m_inner->actionInterface(); }

    // Becomes null by itself when the widget is destroyed, which the methods above rely on.
    QPointer<QWidget> m_widget;
    QAccessibleInterface* m_inner;
    QAccessible::Id m_innerId;
};

// True while focusableFactory waits for Qt's description; without it the nested query would enter
// the same factory again and never end.
bool asking = false;

QAccessibleInterface* focusableFactory(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    // A null answer makes Qt go on to the next factory. The casts also accept subclasses, so
    // tables, trees and lists all match as item views.
    if (asking || !w || !(qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w)))
        return nullptr;
    // Qt's own description, asked while this factory stands aside.
    asking = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    asking = false;
    return inner ? new FocusableAccessible(w, inner) : nullptr;
}

} // namespace

void InstallAccessibleFocus()
{
    static bool installed = false;
    // Factories installed later are asked first; before the application exists Qt's own
    // would still come first.
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Set only after the check above, so a call made before the application exists leaves a later
    // call free to register the factory.
    installed = true;
    QAccessible::installFactory(focusableFactory);
}

} // namespace vodra
