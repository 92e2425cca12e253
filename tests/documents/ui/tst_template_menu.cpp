/*
 * Checks the menu that opens or restores the print templates, by triggering its actions and
 * looking at what they left behind. Each test runs on a new temporary program folder, with
 * RecordingUi installed as the process-wide Ui so that messages and opened files are recorded and
 * questions are answered from a queue. init() has to set this up before a test triggers anything,
 * and cleanup() withdraws the global pieces. Results are read back from the recorded calls, the
 * settings and the files of the data folder.
 */
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "documents/Templates.h"
#include "documents/ui/TemplateMenu.h"

#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vodra;

namespace {

// Both captions are needed because the same two items repeat under each entry. Gives nullptr when
// either is not found, so callers check the result before triggering it.
QAction* subItem(QMenu* menu, const QString& entry, const QString& item)
{
    for (QAction* a : menu->actions())
        if (a->text() == entry && a->menu())
            for (QAction* s : a->menu()->actions())
                if (s->text() == item)
                    return s;
    return nullptr;
}

} // namespace

class TestTemplateMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_prog.reset(new test::TempProgram);
        Ui::setInstance(&m_ui);
        // The recorder is one member shared by all the tests, so calls left from the previous one
        // would upset the counts.
        m_ui.clear();
        // The spreadsheet invoice comes from another build step; a stand-in does here.
        SetBuiltinTemplateOverride("FacturaTVA", "Incluse", QByteArray("XLS:FacturaTVA"));
    }
    void cleanup()
    {
        Ui::setInstance(nullptr);
        ClearBuiltinTemplateOverrides();
    }

    void layout()
    {
        TemplateMenuBox box(&m_prog->ctx(), [] { return false; });
        QCOMPARE(box.title(), QString(" Modificare modele de listare "));
        QCOMPARE(box.button()->text(), QString("Modele de listare"));
        QCOMPARE(box.button()->toolTip(), QString("Modificare model factura."));
        QStringList captions;
        for (QAction* a : box.menu()->actions()) {
            captions << a->text();
            QVERIFY(a->menu());
            QStringList items;
            for (QAction* s : a->menu()->actions())
                items << s->text();
            QCOMPARE(items, (QStringList{"Modificare model", "Refa modelul initial"}));
        }
        QCOMPARE(captions,
                 (QStringList{"Model Factura", "Model Chitanta", "Model Chitanta alte incasari",
                              "Model Registru de casa", "Model Instiintare", "Model Somatie/Titlu executoriu",
                              "Model Lista facturilor eliberate", "Model Lista Incasarilor"}));
    }

    void buttonOpensTheMenuBelowIt()
    {
        TemplateMenuBox box(&m_prog->ctx(), [] { return false; });
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Queued before the click, since a menu that runs its own event loop would keep
        // mouseClick() from returning until something closes it.
        QTimer::singleShot(0, box.menu(), [&box] { box.menu()->close(); });
        QTest::mouseClick(box.button(), Qt::LeftButton);
        QTRY_VERIFY(!box.menu()->isVisible());
        const QPoint below = box.button()->mapToGlobal(QPoint(0, box.button()->height()));
        QCOMPARE(box.menu()->pos(), below);
    }

    void itemsRunWithTheVatModeOfTheMoment()
    {
        bool vat = false;
        // The mode is captured by reference and changed after the menu is built: the edit runs
        // with false and touches MODFACT4, the reset runs with true and touches MODFACTTVA4. A
        // mode read once at construction would fail here.
        TemplateMenu menu(&m_prog->ctx(), [&vat] { return vat; });
        QAction* edit = subItem(&menu, "Model Factura", "Modificare model");
        QVERIFY(edit);
        edit->trigger();
        vat = true;
        m_ui.queueReply(ResDa);
        QAction* reset = subItem(&menu, "Model Factura", "Refa modelul initial");
        QVERIFY(reset);
        reset->trigger();

        const auto opened = m_ui.callsOf(UiCall::OpenResult);
        // One file opened for two actions: the edit opens its template, the reset only writes.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].path, m_prog->ctx().dataPath("ModelFact4.rtf"));
        QCOMPARE(ReadSetting(m_prog->ctx(), "CONST", "MODFACT4"), QString("DA"));
        QCOMPARE(ReadSetting(m_prog->ctx(), "CONST", "MODFACTTVA4"), QString("DA"));
        QCOMPARE(m_ui.messageTexts().last(), QString("\rModelul a fost initializat."));
        QFile written(m_prog->ctx().dataPath("FacturaTVA4.xls"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("XLS:FacturaTVA"));
    }

    void fileSystemErrorIsShownNotThrown()
    {
        // A copy, so that the bad folder stays out of the fixture's context. It is declared before
        // the menu, which gets its address.
        AppContext broken = m_prog->ctx();
        broken.dataFolder = m_prog->ctx().programFolder + "/Missing";
        TemplateMenu menu(&broken, [] { return false; });
        QAction* edit = subItem(&menu, "Model Instiintare", "Modificare model");
        QVERIFY(edit);
        edit->trigger();
        QCOMPARE(m_ui.messages().size(), 1);
        QCOMPARE(m_ui.messages()[0].messageKind, int(MsgError));
        QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());
    }

private:
    std::unique_ptr<test::TempProgram> m_prog;
    RecordingUi m_ui;
};

QTEST_MAIN(TestTemplateMenu)
#include "tst_template_menu.moc"
