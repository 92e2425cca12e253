/*
 * The window builds its buttons, shortcuts and report menu, then passes the user's choices to the
 * callbacks onButton, onReport and onClosing, so it needs no knowledge of the subsystems behind
 * them. Object names are the keys of that exchange: a button reports its own name, a report item
 * its caption path. It starts locked with MB5, MB7 and MB8 visible, and unlock() brings out the
 * rest. The first show and each close that has not yet been agreed to are logged through AppState.
 */
#include "app/ui/TForm3.h"

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/ui/TForm2.h"
#include "base/Clock.h"
#include "common/ChangeLog.h"
#include "common/Ui.h"
#include "common/ui/RunAction.h"
#include "common/ui/ValueLabel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace vodra {

TForm3::TForm3(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("TForm3");
    setWindowTitle(VersionText);
    auto* band = new QWidget(this);
    auto* row = new QHBoxLayout(band);
    MB0 = makeButton("MB0", "Incasari", "Incasari si situatii abonati.");
    MB1 = makeButton("MB1", "Facturi. Consumuri.", "Adaugare consumuri. Facturi.");
    MB2 = makeButton("MB2", "Facturi. Furnizori", "Evidenta facturi  Furnizori.");
    MB3 = makeButton("MB3", "Registru de casa", "Registru de casa.");
    MB4 = makeButton("MB4", "Rapoarte", "Diverse rapoarte.");
    MB5 = makeButton("MB5", "Administrare", "Administrare program.");
    MB6 = makeButton("MB6", "Salvare", "Salvare sau restaurare date.");
    MB7 = makeButton("MB7", "Despre...", "Date despre program.");
    MB8 = makeButton("MB8", "Iesire", "Inchide programul.");
    for (QToolButton* b : {MB0, MB1, MB2, MB3, MB4, MB5, MB6, MB7, MB8})
        row->addWidget(b);
    // Hidden until the administrator logs in; a hidden button leaves no gap.
    for (QToolButton* b : {MB0, MB1, MB2, MB3, MB4, MB6})
        b->setVisible(false);
    // The stretch takes up the free width, which holds the date at the right edge however many
    // buttons are visible.
    row->addStretch(1);
    DateLabel = MakeValueLabel(band, "DateLabel", "Data curenta");
    QFont big = DateLabel->font();
    big.setPointSize(22);
    big.setBold(true);
    DateLabel->setFont(big);
    row->addWidget(DateLabel);
    setCentralWidget(band);

    StatusPanel1 = new QLabel("Esc - Exit", this);
    StatusPanel1->setObjectName("StatusPanel1");
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName("StatusPanel2");
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanel2, 1);

    HintTimer = new QTimer(this);
    HintTimer->setSingleShot(true);
    HintTimer->setInterval(1000);
    connect(HintTimer, &QTimer::timeout, this, &TForm3::HintTimerTimer);

    About = new TForm2(this);
    connect(MB7, &QToolButton::clicked, this, &TForm3::MB7Click);
    // The button, Esc and F12 all go through close(), so closeEvent() applies its logging and its
    // question to each of them.
    connect(MB8, &QToolButton::clicked, this, &QWidget::close);
    buildReportMenu();
    connect(MB4, &QToolButton::clicked, this,
            [this] { ReportMenu->popup(MB4->mapToGlobal(QPoint(0, MB4->height()))); });
    // MB4, MB7 and MB8 are left out because they are handled above. The callback is tested at the
    // click, so it may be installed after the window is built.
    for (QToolButton* b : {MB0, MB1, MB2, MB3, MB5, MB6}) {
        connect(b, &QToolButton::clicked, this, [this, b] {
            if (onButton)
                onButton(b->objectName());
        });
    }

    // The window sees these keys before any of its controls.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F12)}) {
        auto* s = new QShortcut(key, this);
        connect(s, &QShortcut::activated, this, &QWidget::close);
    }
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // The visibility test keeps the key from reaching a function that is still locked, since MB1
    // is hidden until unlock(). F2 follows the same rule for MB2.
    connect(f1, &QShortcut::activated, this, [this] {
        if (MB1->isVisible())
            MB1->click();
    });
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, this, [this] {
        if (MB2->isVisible())
            MB2->click();
    });
}

QToolButton* TForm3::makeButton(const char* name, const QString& caption, const QString& hint)
{
    // The window is only the first parent; adding the button to the row's layout moves it under
    // the band.
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAccessibleName(caption);
    b->setToolTipDuration(5000);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(96, 64);
    return b;
}

void TForm3::buildReportMenu()
{
    ReportMenu = new QMenu(this);
    ReportMenu->setObjectName("ReportMenu");
    // An empty second list makes a plain item, a filled one a submenu. The captions are also the
    // lookup keys used outside this class, so rewording one here breaks its link with the action
    // registered for it.
    const QList<QPair<QString, QStringList>> items = {
        {"Lista Solduri (Restante si Avansuri)", {}},
        {"Lista Restante - Beneficiar", {}},
        {"Lista Avansuri", {}},
        {"Jurnal de vanzari", {}},
        {"Lista Facturi neincasate - Penalitati", {}},
        {"Lista Incasarilor", {"Cu chitanta", "Prin virament (OP, Card bancar)", "Cumulate"}},
        {"Situatii Consumatori",
         {"Lista De incasat", "Situatie Detaliata", "Situatie Sumara", "Balanta analitica"}},
        {"Balanta Sintetica", {}},
        {"Borderou Consumuri Apa facturate", {}},
        {"Lista consumatorilor cu canalizare", {}},
        {"Centralizator Urmariri",
         {"Centralizator Instiintari de plata", "Centralizator Somatii/Titluri executorii"}},
        {"Instiintari pentru toti datornicii", {}},
        {"Declaratia 394", {}},
        {"-------------------------------------", {}},
        {"Istoricul modificarilor datelor", {}},
    };
    // The path is both the action's object name and the value handed to onReport. It is captured
    // by value because the action outlives this call.
    const auto addItem = [this](QMenu* menu, const QString& caption, const QString& path) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(path);
        connect(a, &QAction::triggered, this, [this, path] {
            if (onReport)
                onReport(path);
        });
        return a;
    };
    for (const auto& [caption, subItems] : items) {
        if (subItems.isEmpty()) {
            QAction* a = addItem(ReportMenu, caption, caption);
            if (caption.startsWith('-'))
                a->setEnabled(false); // the separator line
            continue;
        }
        QMenu* sub = ReportMenu->addMenu(caption);
        // The submenu and the action that opens it get different names: "Lista Incasarilor/" for
        // the menu and "Lista Incasarilor" for the action. The plain caption therefore finds the
        // action, which is what setReportAvailable() enables.
        sub->setObjectName(caption + "/");
        sub->menuAction()->setObjectName(caption);
        for (const QString& s : subItems)
            addItem(sub, s, caption + "/" + s);
    }
}

QAction* TForm3::reportAction(const QString& path) const
{
    // The search goes down into the submenus and gives null for an unknown path, so callers have
    // to test the result.
    return ReportMenu->findChild<QAction*>(path);
}

void TForm3::setReportAvailable(const QString& path, bool available)
{
    if (QAction* a = reportAction(path))
        a->setEnabled(available);
    // A sub-item offered is reached through its menu.
    const qsizetype slash = path.indexOf('/');
    // For "Lista Incasarilor/Cumulate" the slash is at 17, and the 17 characters before it name
    // the parent action. Disabling a sub-item leaves the parent alone, since its other sub-items
    // may still be offered.
    if (available && slash > 0)
        if (QAction* menu = reportAction(path.left(slash)))
            menu->setEnabled(true);
}

void TForm3::setWorkMode(const QString& text)
{
    StatusPanel2->setText(text);
}

void TForm3::unlock()
{
    m_unlocked = true;
    for (QToolButton* b : {MB0, MB1, MB2, MB3, MB4, MB5, MB6, MB7, MB8})
        b->setVisible(true);
}

void TForm3::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (m_shownOnce)
        return;
    // Placement, the log entry and the hint belong to the first show only; a later show must not
    // log another program start.
    m_shownOnce = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Takes the full width of the free screen area and its top edge, but keeps the window's
        // own height, which makes it a band.
        setGeometry(area.x(), area.y(), area.width(), height());
    }
    SetValueText(DateLabel, Clock::today().toString("dd.MM.yyyy"));
    AppState& app = AppState::instance();
    RunAction([&] { LogAction(app.db, app.ctx, "Pornire program"); });
    HintTimer->start();
}

void TForm3::HintTimerTimer()
{
    HintTimer->stop();
    ShowInfo(MB5, "Apasati aici sa deblocati programul!");
}

void TForm3::MB7Click()
{
    About->exec();
}

// The close is logged before onClosing is asked, so a refused close leaves an entry too and the
// next attempt logs again. An unset onClosing counts as consent. m_closing is set only after
// consent; from then on a repeated close event is accepted at once, without a second log entry or
// a second run of the closing flow.
void TForm3::closeEvent(QCloseEvent* e)
{
    if (m_closing) {
        e->accept();
        return;
    }
    AppState& app = AppState::instance();
    RunAction([&] { LogAction(app.db, app.ctx, "Inchidere Program."); });
    if (onClosing && !onClosing()) {
        e->ignore();
        return;
    }
    m_closing = true;
    e->accept();
}

} // namespace vodra
