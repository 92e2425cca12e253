/*
 * Exercises the widget-based Ui with real windows: balloons, the progress window, messages, file
 * dialogs and opening a result. The tests mostly call free functions such as ShowProblem or Mesaj,
 * which reach the one WidgetUi registered in initTestCase. Modal calls are answered by a
 * WhenModalShown created beforehand. Focus, layout and deletion settle in the event loop, so such
 * results are polled with the QTRY macros instead of being read once.
 */
#include "ModalDriver.h"

#include "TestSupport.h"

#include "common/ui/TBalloon.h"
#include "common/ui/TContor.h"
#include "common/ui/TErori.h"
#include "common/ui/WidgetUi.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

using namespace vodra;

namespace {

// A small window with two fields, shown and active.
struct Window
{
    QWidget w;
    QLineEdit* a = new QLineEdit;
    QLineEdit* b = new QLineEdit;
    Window()
    {
        auto* lay = new QVBoxLayout(&w);
        a->setObjectName("A");
        b->setObjectName("B");
        // The layout belongs to w, so adding the fields makes w their parent; they were created
        // without one and are deleted with it.
        lay->addWidget(a);
        lay->addWidget(b);
        w.resize(400, 300);
    }
    bool showActive()
    {
        w.show();
        w.activateWindow();
        // Focus checks need an active window: hasFocus() stays false in a window that is merely
        // visible.
        return QTest::qWaitForWindowActive(&w);
    }
};

} // namespace

// Receives the URLs that would otherwise go to the desktop. QDesktopServices calls the slot by its
// name, so it has to remain a slot taking a QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class TestWidgetUi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One instance serves the whole class and nothing resets it in between, so a test that begins
    // progress has to end it as well.
    void initTestCase() { Ui::setInstance(&m_ui); }
    void cleanupTestCase() { Ui::setInstance(nullptr); }
    void filters_data();
    void filters();
    void problemBalloon();
    void infoBalloonReplacesTheLastOne();
    void balloonSparesTheButtons();
    void balloonFollowsItsControl();
    void progressWindow();
    void messageDuringProgressCanBeAnswered();
    void browseForFolder();
    void saveFileNameAddsTheExtension();
    void openResult();

private:
    WidgetUi m_ui;
};

// Each row gives a filter of "name|patterns" pairs, the same filter as Qt writes it, and the
// extension added to a name typed without one.
void TestWidgetUi::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("one pair") << "Fisiere XML|*.xml"
                              << "Fisiere XML (*.xml)"
                              << "xml";
    // The pairs are joined with ";;" for Qt, but the suffix comes from the first pair alone.
    QTest::newRow("two pairs") << "Arhiva Vodra|*.vodra|Toate|*.*"
                               << "Arhiva Vodra (*.vodra);;Toate (*.*)"
                               << "vodra";
    // Semicolons between patterns become blanks, and the first pattern, "*.xls", decides the
    // suffix.
    QTest::newRow("several patterns") << "Foi de calcul|*.xls;*.xlsx"
                                      << "Foi de calcul (*.xls *.xlsx)"
                                      << "xls";
    // Without a bar the text passes through unchanged, and the suffix is still found inside the
    // parentheses.
    QTest::newRow("already in the dialog's form") << "Documente (*.rtf)"
                                                  << "Documente (*.rtf)"
                                                  << "rtf";
    // "*.*" names no particular extension, so nothing is to be added to a typed name.
    QTest::newRow("any file") << "Toate|*.*"
                              << "Toate (*.*)"
                              << "";
    QTest::newRow("none") << ""
                          << ""
                          << "";
}

void TestWidgetUi::filters()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QFETCH(QString, suffix);
    QCOMPARE(WidgetUi::qtFilter(filter), qt);
    QCOMPARE(WidgetUi::defaultSuffix(filter), suffix);
}

void TestWidgetUi::problemBalloon()
{
    Window win;
    QVERIFY(win.showActive());
    // The focus starts in the other field, so finding it in b later proves that ShowProblem moved
    // it.
    win.a->setFocus();
    QTRY_VERIFY(win.a->hasFocus());
    ShowProblem(win.b, "Completati numele!");
    TBalloon* b = TBalloon::current();
    QVERIFY(b);
    QVERIFY(b->isVisible());
    QCOMPARE(b->title(), QString("Problema !"));
    QCOMPARE(b->text(), QString("Completati numele!"));
    QCOMPARE(b->width(), TBalloon::Width);
    QCOMPARE(b->control(), win.b);
    // It points at the field: just below it, starting at its left edge, and the field has the focus.
    const QPoint fieldBottomLeft = win.b->mapToGlobal(QPoint(0, win.b->height()));
    QVERIFY2(qAbs(b->geometry().top() - fieldBottomLeft.y()) <= 2,
             qPrintable(QString("%1 vs %2").arg(b->geometry().top()).arg(fieldBottomLeft.y())));
    QVERIFY(qAbs(b->geometry().left() - fieldBottomLeft.x()) <= 20);
    QTRY_VERIFY(win.b->hasFocus());
    QVERIFY(win.w.isActiveWindow()); // the balloon does not take the window's activation

    // The balloon deletes itself, so the raw pointer cannot be asked afterwards; the QPointer
    // turns null at that moment.
    QPointer<TBalloon> guard(b);
    QTest::qWait(TBalloon::LifetimeMs - 1000);
    QVERIFY(guard && guard->isVisible());
    // Waits for the deletion, not just for hiding. Polling starts one second before the lifetime
    // ends, so 3000 ms leaves about two seconds of slack.
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 3000);
}

void TestWidgetUi::infoBalloonReplacesTheLastOne()
{
    Window win;
    QVERIFY(win.showActive());
    win.a->setFocus();
    QTRY_VERIFY(win.a->hasFocus());
    ShowProblem(win.b, "Prima");
    QPointer<TBalloon> first(TBalloon::current());
    // The carriage return is a line break in the caller's text and must come out as "\n" in the
    // balloon.
    ShowInfo(win.b, "A doua\rpe doua randuri");
    QTRY_VERIFY(!first);
    TBalloon* b = TBalloon::current();
    QVERIFY(b);
    QCOMPARE(b->title(), QString("Informatie !"));
    QCOMPARE(b->text(), QString("A doua\npe doua randuri"));
    // ShowInfo leaves the focus where it is... which ShowProblem had moved to B.
    QVERIFY(win.b->hasFocus());
    win.a->setFocus();
    ShowInfo(win.b, "Informatie");
    // Gives a wrong focus change time to happen. QTRY_VERIFY would not do here, since it passes at
    // once while the focus is still in a.
    QTest::qWait(20);
    QVERIFY(win.a->hasFocus());
    // A balloon goes with its control.
    QPointer<TBalloon> last(TBalloon::current());
    // Deleting the field also takes it out of its parent, so w does not delete it again.
    delete win.b;
    win.b = nullptr;
    QTRY_VERIFY(!last);
}

// A field right above the form's buttons: the balloon opens above the field, so that the
// buttons stay visible while it shows.
void TestWidgetUi::balloonSparesTheButtons()
{
    QWidget w;
    auto* lay = new QVBoxLayout(&w);
    // The stretch pushes the field and the buttons to the bottom of the window, which leaves room
    // above the field and the buttons directly below it.
    lay->addStretch(1);
    auto* field = new QLineEdit(&w);
    lay->addWidget(field);
    auto* row = new QHBoxLayout;
    auto* save = new QPushButton("Memoreaza", &w);
    auto* cancel = new QPushButton("Renunt", &w);
    row->addWidget(save);
    row->addWidget(cancel);
    lay->addLayout(row);
    w.setGeometry(100, 100, 420, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ShowProblem(field, "Data opririi lipseste!");
    TBalloon* b = TBalloon::current();
    QVERIFY(b);
    QVERIFY(!b->pointsUp());
    for (QPushButton* button : {save, cancel}) {
        const QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(!b->geometry().intersects(r), qPrintable(button->text()));
    }
    // QRect::bottom() is top + height - 1, so 1 is added to get the edge: a balloon at 100 that is
    // 50 high has bottom() 149 and ends at 150.
    QVERIFY(qAbs(b->geometry().bottom() + 1 - field->mapToGlobal(QPoint(0, 0)).y()) <= 2);
    b->close();
}

// A bar that shows more buttons moves the one the balloon names: the balloon moves with it.
void TestWidgetUi::balloonFollowsItsControl()
{
    QWidget w;
    auto* row = new QHBoxLayout(&w);
    auto* hidden = new QPushButton("Incasari", &w);
    // The fixed width makes the shift predictable: showing this button moves the target right by
    // at least 150 pixels, well over the 100 required at the end.
    hidden->setFixedWidth(150);
    hidden->setVisible(false);
    auto* target = new QPushButton("Administrare", &w);
    row->addWidget(hidden);
    row->addWidget(target);
    row->addStretch(1);
    w.setGeometry(50, 50, 600, 80);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ShowInfo(target, "Apasati aici sa deblocati programul!");
    TBalloon* b = TBalloon::current();
    QVERIFY(b);
    const int before = b->x();
    hidden->setVisible(true);
    // Computes the target's place anew at each poll, because the layout moves it only once the
    // event loop runs.
    const auto tipOverTarget = [&] {
        const int left = target->mapToGlobal(QPoint(0, 0)).x();
        return qAbs(b->x() - left) <= 20;
    };
    QTRY_VERIFY(tipOverTarget());
    QVERIFY(b->x() > before + 100);
    b->close();
}

void TestWidgetUi::progressWindow()
{
    Window win;
    QVERIFY(win.showActive());
    win.b->setFocus();
    QTRY_VERIFY(win.b->hasFocus());

    // The active window becomes the calling window, which is why win had to be active first. It is
    // disabled and gets the wait cursor until endProgress.
    m_ui.beginProgress();
    TContor* c = m_ui.progressWindow();
    QVERIFY(c->isVisible());
    QVERIFY(c->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(c->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(c->callingWindow(), &win.w);
    QVERIFY(!win.w.isEnabled());
    QCOMPARE(win.w.cursor().shape(), Qt::WaitCursor);
    const QRect screen = c->screen()->availableGeometry();
    // One pixel of tolerance covers the rounding when the screen or the window has an even size.
    QVERIFY(qAbs(c->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(c->geometry().center().y() - screen.center().y()) <= 1);

    m_ui.setProgressText("Se calculeaza facturile");
    m_ui.setProgressRange(3);
    // From 0, two steps of a range of 3 must leave the bar at 2.
    m_ui.setProgressPosition(0);
    m_ui.stepProgress();
    m_ui.stepProgress();
    QCOMPARE(c->findChild<QLabel*>("Descr")->text(), QString("Se calculeaza facturile"));
    QCOMPARE(c->findChild<QProgressBar*>("Bar")->value(), 2);
    QCOMPARE(c->findChild<QProgressBar*>("Bar")->maximum(), 3);

    m_ui.endProgress();
    QVERIFY(!c->isVisible());
    QVERIFY(win.w.isEnabled());
    QCOMPARE(win.w.cursor().shape(), Qt::ArrowCursor);
    // A disabled window cannot hold the focus in its field, so ending the progress has to bring it
    // back to b.
    QTRY_VERIFY(win.b->hasFocus());
    // Ending twice does nothing.
    m_ui.endProgress();
    QVERIFY(win.w.isEnabled());
}

void TestWidgetUi::messageDuringProgressCanBeAnswered()
{
    // The calling window is disabled while the progress window shows; a message asked then
    // must still take its answer.
    Window win;
    QVERIFY(win.showActive());
    m_ui.beginProgress();
    // Whether the borderless progress window becomes active is up to the window manager.
    win.w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &win.w);
    bool enabled = false;
    bool aboveProgress = false;
    // Must exist before Mesaj is called, since Mesaj returns only after the answer. The state is
    // recorded first, because the click closes the message.
    test::WhenModalShown watch([&](QWidget* w) {
        enabled = w->isEnabled() && w->isVisible();
        // Transient for the progress window, so the window manager stacks it above that.
        aboveProgress = w->windowHandle() &&
                        w->windowHandle()->transientParent() == m_ui.progressWindow()->windowHandle();
        if (auto* d = qobject_cast<TErori*>(w))
            QTest::mouseClick(d->button(BtnDa), Qt::LeftButton);
    });
    const int r = Mesaj("Continuam?", "Factura exista deja.", MsgConfirm, BtnDa | BtnNu);
    // Ends the progress before the checks: a failing QVERIFY leaves the function at once and would
    // keep the shared instance in progress for the next test.
    m_ui.endProgress();
    QVERIFY(enabled);
    QVERIFY(aboveProgress);
    QCOMPARE(r, int(ResDa));
}

void TestWidgetUi::browseForFolder()
{
    test::TempProgram p;
    const QString folder = p.ctx().localDataFolder;
    QString started;
    test::WhenModalShown watch([&](QWidget* w) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            started = QDir::cleanPath(d->directory().absolutePath());
            // QFileDialog declares accept() protected while QDialog has it public; the cast makes
            // the call possible, and being virtual it still runs the file dialog's own version.
            static_cast<QDialog*>(d)->accept();
        }
    });
    QString chosen;
    QVERIFY(BrowseForFolder("Alegeti folderul", folder, &chosen));
    QCOMPARE(started, folder);
    QCOMPARE(chosen, folder);

    // Cancelled: no folder, and what the caller had stays.
    test::WhenModalShown cancel([&](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    chosen = "inainte";
    QVERIFY(!BrowseForFolder("Alegeti folderul", folder + "/nu-exista", &chosen));
    QCOMPARE(chosen, QString("inainte"));
}

void TestWidgetUi::saveFileNameAddsTheExtension()
{
    test::TempProgram p;
    const QString folder = p.ctx().localDataFolder;
    QString title;
    test::WhenModalShown watch([&](QWidget* w) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            title = d->windowTitle();
            // Replaces the proposed "A1.xml" with a name without extension. The filter "*.xml"
            // gives the suffix "xml", hence Factura7.xml below.
            d->selectFile("Factura7");
            static_cast<QDialog*>(d)->accept();
        }
    });
    const QString path =
        Ui::instance().saveFileName("Unde punem XML-ul?", folder, "A1.xml", "Fisiere XML|*.xml");
    QCOMPARE(title, QString("Unde punem XML-ul?"));
    QCOMPARE(path, folder + "/Factura7.xml");
}

void TestWidgetUi::openResult()
{
    UrlCatcher catcher;
    // Routes "file" URLs to the catcher, so OpenResult is observed without starting a program.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QVERIFY(OpenResult("/tmp/Vodra/Rap1.xls"));
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/Vodra/Rap1.xls")});
}

QTEST_MAIN(TestWidgetUi)
#include "tst_widgetui.moc"
