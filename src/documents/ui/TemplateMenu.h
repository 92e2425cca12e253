#pragma once

// The menu of the administration window's "Modele de listare" button: one entry per template
// of the data folder, each with "Modificare model" and "Refa modelul initial".

#include "common/AppContext.h"

#include <QGroupBox>
#include <QMenu>
#include <functional>

class QAbstractButton;
class QPushButton;

namespace vodra {

class TemplateMenu : public QMenu
{
    Q_OBJECT
public:
    // ctx must outlive the menu; vatApplies is asked at each click, so a change of the VAT
    // setting in the same window takes effect at once.
    TemplateMenu(const AppContext* ctx, std::function<bool()> vatApplies, QWidget* parent = nullptr);

    // Opens this menu below button each time it is clicked.
    void attachTo(QAbstractButton* button);

private:
    void run(int entry, bool reset);

    const AppContext* m_ctx;
    std::function<bool()> m_vatApplies;
};

// The group " Modificare modele de listare " with its button "Modele de listare" and the menu.
class TemplateMenuBox : public QGroupBox
{
    Q_OBJECT
public:
    TemplateMenuBox(const AppContext* ctx, std::function<bool()> vatApplies, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }
    TemplateMenu* menu() const { return m_menu; }

private:
    QPushButton* m_button;
    TemplateMenu* m_menu;
};

} // namespace vodra
