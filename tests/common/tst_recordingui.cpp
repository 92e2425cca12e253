/*
 * Checks a user interface that answers from queued replies and picks instead of waiting for a
 * person, and that keeps a record of the calls made to it. Some tests call RecordingUi directly;
 * others install it with Ui::setInstance so that free functions such as Mesaj and ShowProblem
 * reach it. The usual order is to queue the answers, make the calls, then compare both the results
 * and the record. The installed instance is shared by the whole process and points to a local of
 * the test, so it must be reset before the next test.
 */
#include "common/RecordingUi.h"

#include <QTest>

using namespace vodra;

class TestRecordingUi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and data row, even when a check returned early.
    // Without it the shared pointer could still name a RecordingUi that went away with its test.
    void cleanup() { Ui::setInstance(nullptr); }
    void defaultInstanceNeverWaits();
    void installedInstanceRecords();
    void mesajReplies_data();
    void mesajReplies();
    void balloonsNameTheControl();
    void progress();
    void pickers();
    void openResult();
};

void TestRecordingUi::defaultInstanceNeverWaits()
{
    QCOMPARE(Mesaj("Titlu", "Continuam?", MsgConfirm, BtnDa | BtnNu), int(ResCancel));
    QString chosen = "neschimbat";
    QVERIFY(!BrowseForFolder("Alegeti", "/tmp", &chosen));
    // A cancelled pick must leave the caller's variable alone, which is why it starts with a
    // recognisable text.
    QCOMPARE(chosen, QString("neschimbat"));
    QCOMPARE(Ui::instance().saveFileName("Unde?", "/tmp", "a.xml", "Fisiere XML|*.xml"), QString());
    // The fallback is itself a RecordingUi, which is why the calls above come back at once with
    // the cancel result.
    QVERIFY(dynamic_cast<RecordingUi*>(&Ui::instance()));
}

void TestRecordingUi::installedInstanceRecords()
{
    RecordingUi ui;
    Ui::setInstance(&ui);
    ui.queueReply(ResDa);
    QCOMPARE(Mesaj("Stergere", "Stergeti?\rSigur?", MsgConfirm, BtnDa | BtnNu), int(ResDa));
    // The next Mesaj goes to the default instance, so ui must still hold one message.
    Ui::setInstance(nullptr);
    Mesaj("Altceva", "Nu ajunge aici", MsgInfo, BtnOk);
    QCOMPARE(ui.messages().size(), 1);
    const UiCall c = ui.messages().first();
    QCOMPARE(c.title, QString("Stergere"));
    QCOMPARE(c.text, QString("Stergeti?\rSigur?"));
    QCOMPARE(c.messageKind, int(MsgConfirm));
    QCOMPARE(c.buttons, BtnDa | BtnNu);
    QCOMPARE(c.result, int(ResDa));
}

void TestRecordingUi::mesajReplies_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QList<int>>("scripted");
    QTest::addColumn<QList<int>>("results"); // of three calls in a row
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("left"); // scripted replies not used
    // The two replies serve the first two calls; the third finds the queue empty and gets 2.
    QTest::newRow("replies in order, then Esc")
        << (BtnDa | BtnNu) << QList<int>{6, 7} << QList<int>{6, 7, 2} << 3 << 0;
    // The cast matters: a streamed value must have exactly the type of its column, and BtnOk alone
    // is not known to be an int.
    QTest::newRow("nothing scripted: Esc") << int(BtnOk) << QList<int>{} << QList<int>{2, 2, 2} << 3 << 0;
    // A call without a button uses up no reply, so the 6 is still pending after three calls.
    QTest::newRow("no button: not shown, reply kept") << 0 << QList<int>{6} << QList<int>{2, 2, 2} << 0 << 1;
    QTest::newRow("unknown bits only: not shown") << 16 << QList<int>{} << QList<int>{2, 2, 2} << 0 << 0;
}

void TestRecordingUi::mesajReplies()
{
    QFETCH(int, buttons);
    QFETCH(QList<int>, scripted);
    QFETCH(QList<int>, results);
    QFETCH(int, shown);
    QFETCH(int, left);
    RecordingUi ui;
    ui.queueReplies(scripted);
    QList<int> got;
    // Three calls against at most two replies, so each row also shows what an empty queue gives.
    for (int i = 0; i < 3; ++i)
        got.append(ui.mesaj("T", "M", MsgConfirm, buttons, 0));
    QCOMPARE(got, results);
    QCOMPARE(ui.messages().size(), shown);
    QCOMPARE(ui.pendingReplies(), left);
}

void TestRecordingUi::balloonsNameTheControl()
{
    RecordingUi ui;
    Ui::setInstance(&ui);
    // A bare QObject is enough, because the names are read from objectName and a dynamic property;
    // no widget is needed.
    QObject field;
    field.setObjectName("Suma");
    field.setProperty("accessibleName", "Suma achitata");
    ShowProblem(&field, "Suma trebuie sa fie mai mare ca 0!");
    // A null control is accepted and recorded with an empty name.
    ShowInfo(nullptr, "Gata");
    const QList<UiCall> calls = ui.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].kind, UiCall::ShowProblem);
    QCOMPARE(calls[0].control, QString("Suma"));
    QCOMPARE(calls[0].controlName, QString("Suma achitata"));
    QCOMPARE(calls[0].text, QString("Suma trebuie sa fie mai mare ca 0!"));
    QCOMPARE(calls[1].kind, UiCall::ShowInfo);
    QCOMPARE(calls[1].control, QString());
}

void TestRecordingUi::progress()
{
    RecordingUi ui;
    ui.beginProgress();
    QVERIFY(ui.progressShown());
    ui.setProgressText("Facturare");
    ui.setProgressRange(3);
    ui.setProgressPosition(0);
    ui.stepProgress();
    ui.stepProgress();
    QCOMPARE(ui.progressPosition(), 2);
    QCOMPARE(ui.progressMaximum(), 3);
    QCOMPARE(ui.progressText(), QString("Facturare"));
    ui.endProgress();
    QVERIFY(!ui.progressShown());
    const QList<UiCall> steps = ui.callsOf(UiCall::StepProgress);
    QCOMPARE(steps.size(), 2);
    // The record of a step keeps the position reached by it: from 0 to 1, then to 2.
    QCOMPARE(steps[0].result, 1);
    QCOMPARE(steps[1].result, 2);
    QCOMPARE(ui.calls().constFirst().kind, UiCall::BeginProgress);
    QCOMPARE(ui.calls().constLast().kind, UiCall::EndProgress);
}

void TestRecordingUi::pickers()
{
    RecordingUi ui;
    ui.queuePick("/srv/date");
    // A cancelled pick takes its own place in the queue, so the path after it goes to the third
    // picker.
    ui.queuePick(QString()); // cancelled
    ui.queuePick("/home/op/a.xml");
    QString chosen;
    QVERIFY(ui.browseForFolder("Folder retea", "/mnt", &chosen));
    QCOMPARE(chosen, QString("/srv/date"));
    chosen = "inainte";
    QVERIFY(!ui.browseForFolder("Folder retea", "/mnt", &chosen));
    QCOMPARE(chosen, QString("inainte"));
    QCOMPARE(ui.saveFileName("Unde punem XML-ul?", "/home/op", "A1.xml", "Fisiere XML|*.xml"),
             QString("/home/op/a.xml"));
    // Three picks were queued and this is the fourth picker, so it behaves as cancelled.
    QCOMPARE(ui.openFileName("Indicati salvarea", "/home", "Arhiva Vodra|*.vodra"), QString());

    const QList<UiCall> calls = ui.calls();
    // Cancelled pickers are recorded as well.
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[0].title, QString("Folder retea"));
    QCOMPARE(calls[0].folder, QString("/mnt"));
    QCOMPARE(calls[2].kind, UiCall::SaveFileName);
    QCOMPARE(calls[2].fileName, QString("A1.xml"));
    QCOMPARE(calls[2].filter, QString("Fisiere XML|*.xml"));
    QCOMPARE(calls[3].kind, UiCall::OpenFileName);
    QCOMPARE(calls[3].path, QString());
}

void TestRecordingUi::openResult()
{
    RecordingUi ui;
    QVERIFY(ui.openResult("/tmp/Rap1.xls"));
    ui.setOpenResultSucceeds(false);
    QVERIFY(!ui.openResult("/tmp/Rap2.xls"));
    const QList<UiCall> opened = ui.callsOf(UiCall::OpenResult);
    // The refused opening is recorded with its path just like the successful one.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[0].path, QString("/tmp/Rap1.xls"));
    QCOMPARE(opened[1].path, QString("/tmp/Rap2.xls"));
}

QTEST_GUILESS_MAIN(TestRecordingUi)
#include "tst_recordingui.moc"
