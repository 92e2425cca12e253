/*
 * Turns the entries of TemplateMenuEntries into submenus, each with an edit and a reset action.
 * Both actions lead to run(), which asks for the VAT mode and calls EditTemplate or ResetTemplate
 * inside RunAction. TemplateMenuBox joins such a menu to a button.
 */
#include "documents/ui/TemplateMenu.h"

#include "common/ui/RunAction.h"
#include "documents/Templates.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

TemplateMenu::TemplateMenu(const AppContext* ctx, std::function<bool()> vatApplies, QWidget* parent)
    : QMenu(parent), m_ctx(ctx), m_vatApplies(std::move(vatApplies))
{
    setObjectName("ModeleMenu");
    const auto& entries = TemplateMenuEntries();
    for (int i = 0; i < entries.size(); ++i) {
        QMenu* sub = addMenu(entries[i].caption);
        sub->menuAction()->setObjectName(QString("ModelItem%1").arg(i + 1));
        QAction* edit = sub->addAction("Modificare model");
        QAction* reset = sub->addAction("Refa modelul initial");
        // The index is captured by value, since i changes with the loop. It is also the position
        // in TemplateMenuEntries, so menu and table must keep the same order.
        connect(edit, &QAction::triggered, this, [this, i] { run(i, false); });
        connect(reset, &QAction::triggered, this, [this, i] { run(i, true); });
    }
}

void TemplateMenu::attachTo(QAbstractButton* button)
{
    // The point (0, height) is the button's lower left corner. popup() returns at once, without
    // waiting for a choice.
    connect(button, &QAbstractButton::clicked, this,
            [this, button] { popup(button->mapToGlobal(QPoint(0, button->height()))); });
}

void TemplateMenu::run(int entry, bool reset)
{
    const TemplateMenuEntry& e = TemplateMenuEntries().at(entry);
    // Without a callback VAT counts as not applying.
    const bool vat = m_vatApplies ? m_vatApplies() : false;
    // An error of the file system ends the action with its text, as everywhere else.
    RunAction(
        [&] {
            if (reset)
                ResetTemplate(*m_ctx, e, vat);
            else
                EditTemplate(*m_ctx, e, vat);
        },
        reset ? "Initializare Model de listare" : "Modificare model");
}

TemplateMenuBox::TemplateMenuBox(const AppContext* ctx, std::function<bool()> vatApplies, QWidget* parent)
    : QGroupBox(" Modificare modele de listare ", parent),
      m_button(new QPushButton("Modele de listare", this)),
      m_menu(new TemplateMenu(ctx, std::move(vatApplies), this))
{
    m_button->setObjectName("ModeleBut");
    m_button->setToolTip("Modificare model factura.");
    m_button->setAccessibleName("Modele de listare");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_button);
    m_menu->attachTo(m_button);
}

} // namespace vodra
