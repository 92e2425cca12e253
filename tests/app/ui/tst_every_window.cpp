// Every window of the program, opened as the operator opens it from the main window (and the
// few that open from elsewhere), checked as a screen reader and a 1280x800 screen see it:
// each input, list and shown value has an accessible name, each grid title fits its column
// and the window fits the screen.  A picture of each window at its opening size is written
// to the build folder's screenshots/ for a person to look at.

#include "../../consumers/RecordsFixture.h"
#include "MemorySecretStore.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "admin/ui/TForm5.h"
#include "app/AppState.h"
#include "app/ui/TForm1.h"
#include "app/ui/TForm3.h"
#include "app/ui/Wiring.h"
#include "backup/ui/TNetF.h"
#include "base/Clock.h"
#include "billing/Distribution.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "common/ui/AccessibleFocus.h"
#include "common/ui/TContor.h"
#include "common/ui/TErori.h"
#include "consumers/ui/TPreluare.h"
#include "documents/Templates.h"
#include "efactura/ui/TStareEFactura.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryFile>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace vodra;

namespace {

// What is left of a 1280x800 screen for a window's inside once the desktop's panel and the
// window's title bar have their share.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;
constexpr int UsableHeight = 740;

// Buttons of a window that open another window, walked in turn.
const QHash<QString, QStringList>& nestedWindows()
{
    static const QHash<QString, QStringList> openers = {
        {"TEvidente", {"AddConB", "ModiConB", "AddChitB", "AddChitDB", "ExecSilitaB"}},
        {"TUrmarireF", {"AddBut"}},
        {"TAddConsum", {"StergeConsum", "ListeazaFacturi"}},
        {"TFurniz", {"AddFact"}},
        {"TForm4", {"BAdaugaCont"}},
        {"TRegCasa", {"PlataBut1", "PlataBut2"}},
    };
    return openers;
}

QString where(const QWidget* window, const QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    return window->objectName() + "/" + name;
}

bool isInput(const QWidget* w)
{
    if (qobject_cast<const QHeaderView*>(w))
        return false; // part of its grid
    if (qobject_cast<const QLineEdit*>(w))
        // The line edit inside an editable list or a date field is named by its owner.
        return !qobject_cast<const QComboBox*>(w->parentWidget()) &&
               !qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// The name a screen reader announces: the accessible name, or the text of the label whose
// buddy the control is.  A drop-down list is announced by its label only: its accessible
// name is the item it shows.
QString spokenName(const QWidget* window, const QWidget* w)
{
    if (!w->accessibleName().isEmpty() && !qobject_cast<const QComboBox*>(w))
        return w->accessibleName();
    for (const QLabel* l : window->findChildren<QLabel*>()) {
        if (l->buddy() == w)
            return l->text().remove('&').trimmed();
    }
    // Qt also gives a titled group's title as the label of what it holds: a name when the
    // group holds this control alone.
    if (const auto* group = qobject_cast<const QGroupBox*>(w->parentWidget())) {
        const QList<QWidget*> inside = group->findChildren<QWidget*>();
        if (!group->title().isEmpty() && std::count_if(inside.begin(), inside.end(), isInput) == 1)
            return group->title();
    }
    return QString();
}

bool focusFromAccessibility(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    return actions && actions->actionNames().contains(QAccessibleActionInterface::setFocusAction());
}

// The problems of the controls the window shows now.
QStringList problemsShown(QWidget* window)
{
    QStringList out;
    static const QRegularExpression number(QStringLiteral("^-?[0-9][0-9.,]*$"));
    QSet<const QWidget*> buddies;
    for (const QLabel* l : window->findChildren<QLabel*>()) {
        if (l->buddy())
            buddies.insert(l);
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        if (isInput(w)) {
            if (spokenName(window, w).isEmpty())
                out << where(window, w) + ": no accessible name";
            if (w->isEnabled() && !focusFromAccessibility(w))
                out << where(window, w) + ": takes no focus from the accessibility interface";
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().remove('&').trimmed().isEmpty() && b->accessibleName().isEmpty())
                out << where(window, w) + ": a button without caption or accessible name";
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (buddies.contains(l))
                continue;
            const QString text = l->text().trimmed();
            const QString name = l->accessibleName();
            // A shown value must be read with what it is: a bare number is not enough, and a
            // name given to a value must follow the value.
            if (!name.isEmpty() && !text.isEmpty() && !name.contains(text))
                out << where(window, w) + ": accessible name \"" + name + "\" does not say \"" + text + "\"";
            else if (name.isEmpty() && number.match(text).hasMatch())
                out << where(window, w) + ": value \"" + text + "\" without an accessible name";
        }
        if (auto* grid = qobject_cast<QTableView*>(w)) {
            const QHeaderView* header = grid->horizontalHeader();
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c))
                    continue;
                if (header->sectionSize(c) < header->sectionSizeHint(c))
                    out << where(window, w) + ": title \"" +
                               grid->model()->headerData(c, Qt::Horizontal).toString() + "\" is cut (" +
                               QString::number(header->sectionSize(c)) + " < " +
                               QString::number(header->sectionSizeHint(c)) + " px)";
            }
        }
    }
    return out;
}

// The window as it shows on a 1280x800 screen, into screenshots/ of the build folder.
void keepPicture(QWidget* window)
{
    const QString folder = QStringLiteral(VODRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QPixmap screen(ScreenWidth, ScreenHeight);
    screen.fill(QColor(60, 80, 100));
    QPainter p(&screen);
    QPoint at = window->geometry().topLeft();
    at.setX(qBound(0, at.x(), ScreenWidth));
    at.setY(qBound(0, at.y(), ScreenHeight));
    p.drawPixmap(at, window->grab());
    p.end();
    QVERIFY(screen.save(folder + "/" + window->objectName() + ".png"));
}

} // namespace

class TstEveryWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fromTheMainWindow_data();
    void fromTheMainWindow();
    void windowsOpenedElsewhere();
    void mainWindow();
    void everyWindowWasWalked();

private:
    // Checks the window on every page of its tabs, keeps its picture and walks the windows
    // it opens.
    void visit(QWidget* window);

    std::unique_ptr<test::TempProgram> m_program;
    test::MemorySecretStore m_secrets;
    RecordingUi m_ui;
    QStringList m_problems;
    QSet<QString> m_walked;
};

void TstEveryWindow::initTestCase()
{
    QCOMPARE(QApplication::primaryScreen()->size(), QSize(ScreenWidth, ScreenHeight));
    InstallAccessibleFocus(); // as the program's window layer does
    Ui::setInstance(&m_ui);
    // One data folder for the whole walk: the windows are looked at and closed, never saved.
    m_program = std::make_unique<test::TempProgram>();
    Clock::setFixed(QDateTime(QDate(2024, 6, 20), QTime(10, 0)));
    AppState& app = AppState::instance();
    app.ctx = m_program->ctx();
    app.adminLoggedIn = true;
    CreateMissingTables(app.db, app.ctx);
    WriteMissingTemplates(app.ctx);
    for (const auto& [key, value] : QList<std::pair<QString, QString>>{
             {"PRETUA", "5.25"}, {"PRETUC", "3.10"}, {"MODTARIFAPA", "FIX"}, {"CUTVA", "DA"}})
        WriteSetting(app.ctx, "CONST", key, value);
    AppSettings::instance().load(app.ctx);
    // Usual contents: a long locality and name, a metered and a flat-rate consumer.
    test::insertConsumer(app.db, app.ctx,
                         test::ConsumerSpec(1, "POPESCU ALEXANDRU-CONSTANTIN", 1, "AP-2024-0001", 1250)
                             .loc("MUNICIPIUL BUCURESTI")
                             .rest(12.5)
                             .cnp("1800101400011"));
    test::insertConsumer(app.db, app.ctx, test::ConsumerSpec(2, "ION ANA").loc("ALBA IULIA"));
    test::insertInvoice(app.db, app.ctx, 1, 1, QDate(2024, 5, 31), 1234.56);
    test::insertInvoice(app.db, app.ctx, 2, 2, QDate(2024, 5, 31), 45.10);
    test::insertReceipt(app.db, app.ctx, 1, 1, QDate(2024, 6, 5), 100);
    // The distribution of May, over every locality and holder, for the deletion choice.
    app.db.exec("INSERT INTO " + store::quoted(tablePath(app.ctx, "Distrib")) +
                    " (IDDIS, LOC, NUMEP, ROL, TIP, SERIEC, DATAF, CONSUM, PIERDERE, SERIEF, NRF)"
                    " VALUES (1, ?, ?, ?, 0, ?, ?, 10, 0, 'VA', 1)",
                {billing::AnyEntry, billing::AnyEntry, billing::AnyEntry, billing::AnyMeterEntry,
                 QDate(2024, 5, 31)});
}

void TstEveryWindow::init()
{
    m_ui.clear();
    m_problems.clear();
}

void TstEveryWindow::cleanupTestCase()
{
    Ui::setInstance(nullptr);
    Clock::setFixed({});
    m_program.reset();
}

void TstEveryWindow::visit(QWidget* window)
{
    m_walked.insert(window->objectName());
    if (window->width() > ScreenWidth || window->height() > UsableHeight)
        m_problems << window->objectName() + QString(": opens at %1x%2, more than a 1280x800 screen shows")
                                                 .arg(window->width())
                                                 .arg(window->height());
    const QList<QTabWidget*> tabs = window->findChildren<QTabWidget*>();
    if (tabs.isEmpty()) {
        m_problems << problemsShown(window);
    } else {
        for (QTabWidget* t : tabs) {
            const int shown = t->currentIndex();
            for (int i = 0; i < t->count(); ++i) {
                t->setCurrentIndex(i);
                m_problems << problemsShown(window);
            }
            t->setCurrentIndex(shown);
        }
    }
    m_problems.removeDuplicates();
    keepPicture(window);

    for (const QString& name : nestedWindows().value(window->objectName())) {
        auto* b = window->findChild<QAbstractButton*>(name);
        // A button on a page of tabs is pressed with its page shown.
        for (QTabWidget* pages : window->findChildren<QTabWidget*>()) {
            for (int i = 0; b && i < pages->count(); ++i) {
                if (pages->widget(i)->isAncestorOf(b))
                    pages->setCurrentIndex(i);
            }
        }
        if (!b || !b->isVisible() || !b->isEnabled()) {
            m_problems << window->objectName() + "/" + name + ": no button to open its window";
            continue;
        }
        test::WhenModalShown watch([this](QWidget* w) { visit(w); }, 5000, true);
        watch.ignored.append(window);
        b->click();
        if (!watch.fired())
            m_problems << window->objectName() + "/" + name + ": opened no window (" +
                              m_ui.messageTexts().join(" | ") + ")";
    }
}

void TstEveryWindow::fromTheMainWindow_data()
{
    QTest::addColumn<QString>("entry");
    for (const MainAction& a : MainActions())
        QTest::newRow(qPrintable(a.entry)) << a.entry;
    QTest::newRow("MB7") << "MB7"; // "Despre..." opens its window by itself
}

void TstEveryWindow::fromTheMainWindow()
{
    QFETCH(QString, entry);
    TForm3 main;
    WireMainWindow(main);
    main.unlock();
    main.onClosing = [] { return true; };
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    bool opened = false;
    {
        test::WhenModalShown watch(
            [&](QWidget* w) {
                opened = true;
                visit(w);
            },
            5000, true);
        if (QToolButton* b = main.findChild<QToolButton*>(entry))
            b->click();
        else if (QAction* a = main.reportAction(entry))
            a->trigger();
        else
            QFAIL("no button or report item");
    }
    // A report item may write its document at once; a button always opens a window.
    if (entry.startsWith("MB"))
        QVERIFY2(opened, qPrintable(m_ui.messageTexts().join(" | ")));
    QVERIFY2(m_problems.isEmpty(), qPrintable("\n" + m_problems.join("\n")));
    main.close();
}

void TstEveryWindow::windowsOpenedElsewhere()
{
    AppState& app = AppState::instance();
    const auto check = [this](QWidget& w) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        visit(&w);
        w.close();
    };
    {
        TForm3 main;
        TForm1 startup(&main, app.ctx.programFolder);
        check(startup);
    }
    {
        TPreluare choice;
        check(choice);
    }
    {
        TForm5 login;
        check(login);
    }
    {
        TEditPassF password;
        check(password);
    }
    {
        TNetF remote(app.ctx, nullptr);
        check(remote);
    }
    {
        TStareEFactura status(app.db, app.ctx, m_secrets);
        status.Open(QDate(2024, 5, 1), QDate(2024, 5, 31), false);
        check(status);
    }
    {
        TContor progress;
        progress.Descr->setText("Salvare date");
        check(progress);
    }
    {
        TErori message;
        test::WhenModalShown watch([&](QWidget* w) { visit(w); });
        message.Mesaj("Adaugare consum", "\rIndexul nou este mai mic decat indexul vechi!", MsgWarning,
                      BtnDa | BtnNu, BtnNu);
        QVERIFY(watch.fired());
    }
    QVERIFY2(m_problems.isEmpty(), qPrintable("\n" + m_problems.join("\n")));
}

void TstEveryWindow::mainWindow()
{
    TForm3 main;
    WireMainWindow(main);
    main.onClosing = [] { return true; };
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    m_problems << problemsShown(&main);
    main.unlock();
    visit(&main);
    QVERIFY2(m_problems.isEmpty(), qPrintable("\n" + m_problems.join("\n")));
    main.close();
}

// The walk reached each window of the program: a window left out above would go unchecked.
void TstEveryWindow::everyWindowWasWalked()
{
    const QStringList windows = {
        "TForm1",     "TForm2",      "TForm3",         "TForm4",       "TAddCont",   "TLogView",
        "TForm21",    "TNetF",       "TAddConsum",     "TAlegeConsum", "TEvidente",  "TAddConsumator",
        "TPreluare",  "TSelLocalit", "TSelectDataF",   "TUrmarireF",   "TAddExecF",  "TInstiintariToti",
        "TSelectPer", "TErori",      "TContor",        "TFurniz",      "TAddFurniz", "TRegCasa",
        "TAddChit",   "TAddPlata",   "TStareEFactura", "TD394",        "TForm5",     "TEditPassF",
    };
    QStringList missing;
    for (const QString& w : windows) {
        if (!m_walked.contains(w))
            missing << w;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
}

// The offscreen screen is a 1280x800 one, so that windows open as they would there.
int main(int argc, char** argv)
{
    QTemporaryFile config(QDir::tempPath() + "/vodra-screen-XXXXXX.json");
    if (!config.open())
        return 1;
    config.write(R"({"screens": [{"name": "Ecran", "x": 0, "y": 0, "width": 1280, "height": 800,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
    QApplication app(argc, argv);
    TstEveryWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_every_window.moc"
