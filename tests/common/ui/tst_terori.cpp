/*
 * Tests the modal message dialog TErori: its result for each way of closing it, its default
 * button, its layout, and its caption, icon, sound and texts. Mesaj() does not return while the
 * dialog is open, so each test hands runMesaj() an action that runs on the dialog once it is
 * shown. Such an action presses a key or button, or copies what it sees into local variables that
 * the test compares after the call. A RecordingUi, emptied before each test and data row, counts
 * the beeps.
 */
#include "ModalDriver.h"

#include "common/RecordingUi.h"
#include "common/ui/TErori.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vodra;

namespace {

// Shows the message, runs action on the dialog once it is up and returns the result.
int runMesaj(TErori& dialog, const QString& title, const QString& text, int kind, int buttons,
             const std::function<void(TErori*)>& action, bool* shown = nullptr, int defaultButton = 0)
{
    // Must exist before Mesaj() is called, since that call blocks until the dialog is gone. Modal
    // windows of another type are left alone by the cast.
    test::WhenModalShown watch([&](QWidget* w) {
        if (auto* d = qobject_cast<TErori*>(w))
            action(d);
    });
    const int r = dialog.Mesaj(title, text, kind, buttons, defaultButton);
    // The result alone cannot tell whether a dialog appeared: ResCancel comes both from Esc and
    // from a call with no buttons, which shows nothing.
    if (shown)
        *shown = watch.fired();
    return r;
}

} // namespace

class TestTErori : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_ui.clear();
        Ui::setInstance(&m_ui);
    }
    void cleanup() { Ui::setInstance(nullptr); }
    void noButtonShowsNothing();
    void escape_data();
    void escape();
    void buttonResults_data();
    void buttonResults();
    void enterPressesTheDefault_data();
    void enterPressesTheDefault();
    void buttonLayout_data();
    void buttonLayout();
    void captionIconAndSound_data();
    void captionIconAndSound();
    void texts();

private:
    RecordingUi m_ui;
};

void TestTErori::noButtonShowsNothing()
{
    TErori dialog;
    // Starts as true, so the check below passes only if runMesaj() has set it to false.
    bool shown = true;
    QCOMPARE(runMesaj(
                 dialog, "T", "Nimic", MsgError, 0, [](TErori*) {}, &shown),
             int(ResCancel));
    QVERIFY(!shown);
    QVERIFY(!dialog.isVisible());
    QVERIFY(m_ui.callsOf(UiCall::Beep).isEmpty());
}

void TestTErori::escape_data()
{
    QTest::addColumn<int>("buttons");
    // The buttons are bits, and 15 is all four together, so 1 to 15 covers every choice with at
    // least one button. Zero has its own test above.
    for (int b = 1; b <= 15; ++b)
        QTest::newRow(qPrintable(QString("buttons %1").arg(b))) << b;
}

void TestTErori::escape()
{
    QFETCH(int, buttons);
    TErori dialog;
    bool shown = false;
    const int r = runMesaj(
        dialog, "Intrebare", "Continuati?", MsgConfirm, buttons,
        [](TErori* d) { QTest::keyClick(d, Qt::Key_Escape); }, &shown);
    QVERIFY(shown);
    // Esc gives ResCancel for every set of buttons, including those without Renunt.
    QCOMPARE(r, int(ResCancel));
}

void TestTErori::buttonResults_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("result");
    // The results are written as plain numbers and differ from the button bits: Da gives 6, Nu 7,
    // OK 1 and Renunt 2. A change to the result values therefore fails here.
    QTest::newRow("Da of Da/Nu") << (BtnDa | BtnNu) << int(BtnDa) << 6;
    QTest::newRow("Nu of Da/Nu") << (BtnDa | BtnNu) << int(BtnNu) << 7;
    QTest::newRow("OK alone") << int(BtnOk) << int(BtnOk) << 1;
    QTest::newRow("Renunt") << (BtnDa | BtnNu | BtnRenunt) << int(BtnRenunt) << 2;
    QTest::newRow("OK of all four") << 15 << int(BtnOk) << 1;
}

void TestTErori::buttonResults()
{
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(int, result);
    TErori dialog;
    const int r = runMesaj(dialog, "T", "M", MsgConfirm, buttons, [press](TErori* d) {
        // Buttons are looked up by their bit, so the test does not depend on their captions or
        // places.
        QPushButton* b = d->button(press);
        QVERIFY(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
    });
    QCOMPARE(r, result);
}

void TestTErori::enterPressesTheDefault_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("result");
    QTest::newRow("first shown when none named") << (BtnDa | BtnNu) << 0 << 6;
    QTest::newRow("Nu named on a warning") << (BtnDa | BtnNu) << int(BtnNu) << 7;
    // Renunt is not among the buttons shown, so the default goes to the first one, Da, with result
    // 6.
    QTest::newRow("a bit not shown falls back") << (BtnDa | BtnNu) << int(BtnRenunt) << 6;
    QTest::newRow("Renunt of three") << (BtnDa | BtnNu | BtnRenunt) << int(BtnRenunt) << 2;
}

// Enter presses the named default, even right after a previous message named another one.
void TestTErori::enterPressesTheDefault()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, result);
    TErori dialog;
    const auto enter = [](TErori* d) { QTest::keyClick(d, Qt::Key_Return); };
    // The same dialog object is used twice. No default is named here, so Da has it with all of Da,
    // Nu and Renunt shown; the second call must set the default anew, for instance to Nu with
    // result 7.
    runMesaj(dialog, "T", "Primul", MsgWarning, BtnDa | BtnNu | BtnRenunt, enter);
    bool shown = false;
    const int r = runMesaj(dialog, "T", "M", MsgWarning, buttons, enter, &shown, defaultButton);
    QVERIFY(shown);
    QCOMPARE(r, result);
}

void TestTErori::buttonLayout_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("OK") << int(BtnOk) << QStringList{"&OK"};
    QTest::newRow("Da Nu") << (BtnDa | BtnNu) << QStringList{"&Da", "&Nu"};
    // The order on screen is fixed whatever the set: Da, Nu, Renunt, OK, with the absent ones left
    // out.
    QTest::newRow("all four") << 15 << QStringList{"&Da", "&Nu", "&Renunt", "&OK"};
    QTest::newRow("Nu and OK") << (BtnNu | BtnOk) << QStringList{"&Nu", "&OK"};
    QTest::newRow("Da and Renunt") << (BtnDa | BtnRenunt) << QStringList{"&Da", "&Renunt"};
}

void TestTErori::buttonLayout()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, order);
    TErori dialog;
    QStringList seen;
    QList<int> gaps;
    runMesaj(dialog, "T", "Un text de proba", MsgInfo, buttons, [&](TErori* d) {
        QList<QPushButton*> shown;
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            // The search also finds the buttons that this message does not show, and these must
            // not count in the layout.
            if (b->isVisible())
                shown.append(b);
        }
        // Sorted by position, since the order in which children are found says nothing about where
        // they stand.
        std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        // left is the right edge of the previous button, starting from the dialog's own edge, so n
        // buttons give n + 1 gaps. Two buttons 80 wide at 40 and 160 in a dialog 280 wide give 40,
        // 40 and 40.
        int left = 0;
        for (QPushButton* b : shown) {
            seen.append(b->text());
            gaps.append(b->x() - left);
            left = b->x() + b->width();
        }
        gaps.append(d->width() - left);
    });
    QCOMPARE(seen, order);
    // Spread evenly: the free space beside and between the buttons is the same everywhere
    // (the outer gaps also hold the dialog's margin).
    const int inner = gaps.size() > 2 ? gaps.at(1) : -1;
    // Runs over the inner gaps only. With one button there are two outer gaps, inner is -1 and the
    // loop does nothing. The slack of 2 pixels allows for rounding.
    for (int i = 1; i + 1 < gaps.size(); ++i)
        QVERIFY2(qAbs(gaps.at(i) - inner) <= 2, qPrintable(QString("gaps %1").arg(gaps.at(i))));
    QVERIFY2(qAbs(gaps.first() - gaps.last()) <= 2, "buttons are not centred");
    if (inner >= 0)
        QVERIFY2(qAbs(gaps.first() - inner) <= 30, "outer and inner gaps differ");
}

void TestTErori::captionIconAndSound_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("beep");
    QTest::newRow("warning") << 0 << "Atentie !" << false;
    QTest::newRow("error") << 1 << "Eroare" << true;
    QTest::newRow("information") << 2 << "Informatie" << false;
    QTest::newRow("confirmation") << 3 << "Confirmare" << false;
    // A kind outside 0 to 3 is shown as an error, caption and beep included; 7 and -1 try both
    // sides of the range.
    QTest::newRow("other value") << 7 << "Eroare" << true;
    QTest::newRow("negative") << -1 << "Eroare" << true;
}

void TestTErori::captionIconAndSound()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(bool, beep);
    TErori dialog;
    QString title;
    bool hasIcon = false;
    // Neither 0 nor 1, so the comparison fails if the action never runs.
    int beepsWhileOpen = -1;
    runMesaj(dialog, "T", "M", kind, BtnOk, [&](TErori* d) {
        title = d->windowTitle();
        const auto* icon = d->findChild<QLabel*>("Icon");
        hasIcon = icon && !icon->pixmap().isNull();
        // Read while the dialog is still open, so a beep that came only after closing would not
        // count.
        beepsWhileOpen = int(m_ui.callsOf(UiCall::Beep).size());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QCOMPARE(title, caption);
    QVERIFY(hasIcon);
    QCOMPARE(beepsWhileOpen, beep ? 1 : 0);
}

void TestTErori::texts()
{
    TErori dialog;
    QString heading;
    QString body;
    QString accessible;
    // Each \r must come out as a line break, and the <b> tags must stay visible as typed, which is
    // why the format has to be plain text. The accessible description must carry the same
    // converted text.
    runMesaj(dialog, "Conectare server", "Baza de date /srv\rNU este accesibila!\r<b>Verificati</b>",
             MsgError, BtnOk, [&](TErori* d) {
                 heading = d->heading()->text();
                 body = d->body()->text();
                 accessible = d->accessibleDescription();
                 // Checked inside the action because the heading counts as visible only while its
                 // dialog is shown.
                 QVERIFY(d->heading()->isVisible());
                 QCOMPARE(d->body()->textFormat(), Qt::PlainText);
             });
    QCOMPARE(heading, QString("Conectare server"));
    QCOMPARE(body, QString("Baza de date /srv\nNU este accesibila!\n<b>Verificati</b>"));
    QCOMPARE(accessible, body);
}

QTEST_MAIN(TestTErori)
#include "tst_terori.moc"
