#pragma once

// Connects the start-up steps and the main window's buttons and reports to the subsystems
// that own them.  What each button and report item does is one line of the action table
// (MainActions() in Wiring.cpp):
//
//   {"Lista Incasarilor/Cumulate", [](MainActionContext& c) { ListaIncasari(c.app.ctx, c.app.db); }},
//   {"MB3", [](MainActionContext& c) { c.window<TRegCasa>(c.app.ctx, c.app.db).Open(); }},
//
// A report item without a line stays disabled; a button without one says that its function
// is not available yet.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <typeindex>
#include <utility>

namespace vodra {

class AppState;
class TForm1;
class TForm3;

// What an action of the main window works with.
class MainActionContext
{
public:
    MainActionContext(TForm3& main, AppState& app);

    TForm3& main;
    AppState& app;

    // The window of type W, created at its first use with (args..., &main) and kept for the
    // run: the constructors of the windows read the tables, which exist only after the
    // start-up steps.
    template <typename W, typename... Args> W& window(Args&&... args)
    {
        QPointer<QWidget>& kept = m_windows[std::type_index(typeid(W))];
        if (!kept)
            kept = new W(std::forward<Args>(args)..., mainWidget());
        return static_cast<W&>(*kept);
    }

private:
    QWidget* mainWidget() const;
    QHash<std::type_index, QPointer<QWidget>> m_windows;
};

// One line of the action table.
struct MainAction
{
    // A button's object name ("MB5") or the path of a report item, a sub-item as
    // "Item/Sub-item" ("Lista Incasarilor/Cumulate").
    QString entry;
    std::function<void(MainActionContext&)> run;
    // Whether a report item is offered (checked when the window is wired); empty: always.
    std::function<bool()> enabled = {};
};

const QList<MainAction>& MainActions();

void WireStartup(TForm1& startup);
void WireMainWindow(TForm3& main);

} // namespace vodra
