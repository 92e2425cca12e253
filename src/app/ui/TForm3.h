#pragma once

#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QTimer;

namespace vodra {

class TForm2;

// The main window: a band across the top of the screen with the row of large buttons,
// today's date and the status bar.  Closing it ends the program.
class TForm3 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QToolButton* MB0; // "Incasari"
    QToolButton* MB1; // "Facturi. Consumuri."
    QToolButton* MB2; // "Facturi. Furnizori"
    QToolButton* MB3; // "Registru de casa"
    QToolButton* MB4; // "Rapoarte"
    QToolButton* MB5; // "Administrare"
    QToolButton* MB6; // "Salvare"
    QToolButton* MB7; // "Despre..."
    QToolButton* MB8; // "Iesire"
    QLabel* DateLabel;
    QLabel* StatusPanel1; // "Esc - Exit"
    QLabel* StatusPanel2; // work mode
    QTimer* HintTimer;
    TForm2* About = nullptr;
    QMenu* ReportMenu; // the menu of "Rapoarte"

    // The item of the report menu with this caption; a sub-item as "Item/Sub-item".
    QAction* reportAction(const QString& path) const;
    // Reports of subsystems that are not part of the program yet stay disabled; offering a
    // sub-item ("Item/Sub-item") offers its menu too.
    void setReportAvailable(const QString& path, bool available);

    void setWorkMode(const QString& text);
    // Shows every button (after the administrator's log-in).
    void unlock();
    bool isUnlocked() const { return m_unlocked; }

    // Called by the closing flow after "Inchidere Program." is logged; returns true when the
    // program may end (false keeps the window open, e.g. after a failed automatic backup).
    std::function<bool()> onClosing;
    // Called by the buttons whose functions live in other subsystems.
    std::function<void(const QString& button)> onButton;
    // Called with the path of the report item chosen ("Lista Incasarilor/Cumulate").
    std::function<void(const QString& item)> onReport;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void MB7Click();
    void HintTimerTimer();
    QToolButton* makeButton(const char* name, const QString& caption, const QString& hint);
    void buildReportMenu();

    bool m_unlocked = false;
    bool m_shownOnce = false;
    bool m_closing = false;
};

} // namespace vodra
