/*
 * Exercises the settings window from the outside: a case writes a settings file, opens the form on
 * it, works its controls, then checks the fields, the stored settings and the account rows. open()
 * builds the temporary program, the database and the form in that order, and cleanup() takes them
 * down in reverse. Messages, balloons and folder picks go to a RecordingUi, whose replies are
 * queued before the click that asks for them. Steps inside a modal dialog are likewise scheduled
 * with whenModal before the blocking call.
 */
#include "admin/AppSettings.h"
#include "admin/Password.h"
#include "admin/ui/TAddCont.h"
#include "admin/ui/TForm4.h"
#include "common/DataFolder.h"
#include "common/MachineStore.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "common/ui/TNumericF.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "ModalDriver.h"

using namespace vodra;

namespace {

// Accepted by the window with or without VAT concerns once it carries the RO prefix; the short
// "1234" further down is the rejected counterpart.
const QString kCode = "12345674";

// Replaces the whole file. The function has to stay void because QVERIFY returns without a value
// on failure, and the text is flushed when f goes out of scope, before the caller builds the form.
void writeSettings(const AppContext& ctx, const QByteArray& text)
{
    QFile f(settingsFilePath(ctx.dataFolder));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString constKey(const AppContext& ctx, const QString& key)
{
    return ReadSetting(ctx, "CONST", key);
}

using test::whenModal;

// Clears and fills the field with key events rather than setText, so that validators and the
// textEdited signal act as they do for a user. The separate Backspace empties the field even when
// text is empty.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// Qt Test runs the private slots as cases, with init() and cleanup() around each case and each
// data row. The helpers above the slots section are ordinary methods and are not run by
// themselves.
class TestAdminWindow : public QObject
{
    Q_OBJECT

    RecordingUi ui;
    // The form is built from the database and the program's context, so it is declared last and
    // would be destroyed first.
    std::unique_ptr<test::TempProgram> program;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<TForm4> form;

    // Valid only between open() and cleanup(), since it dereferences program.
    const AppContext& ctx() const { return program->ctx(); }

    // A window over a data folder whose settings file holds `lines` in section CONST.
    void open(const QByteArray& lines)
    {
        program = std::make_unique<test::TempProgram>();
        db = std::make_unique<store::Database>();
        CreateMissingTables(*db, ctx());
        // MachineStore takes no data folder, so a backup path written by one case could otherwise
        // still be there in the next.
        MachineStore::write("CALESALVARI", "-");
        // Without lines the file has no CONST section, only the account counter at 1. With lines
        // it is the other way round: just CONST and no INDEX.
        writeSettings(ctx(), lines.isEmpty() ? QByteArray("[INDEX]\r\nIDCONT=1\r\n") : "[CONST]\r\n" + lines);
        form = std::make_unique<TForm4>(*db, ctx());
        form->LoadSettings();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Drops whatever was recorded during the setup, so that a case counts only its own
        // messages and balloons.
        ui.clear();
    }

    // Fills in the unit's details so that a save gets past the check for a missing name. findText
    // gives -1 for a county not in the list, which would leave none selected.
    void fillIdentity(const QString& code)
    {
        form->DENUMSOC->setText("Serviciul Apa");
        form->CODFISC->setText(code);
        form->LOCALIT->setText("Comuna");
        form->ADRESA->setText("Strada 1");
        form->JUDET->setCurrentIndex(form->JUDET->findText("CLUJ"));
    }

    // Flattens each row to "CONT|BANCA|IDCONT" in id order, so one comparison covers the whole
    // table. An account with an unknown bank shows as "RO49AAAA1B31007593840000||2".
    QStringList storedAccounts()
    {
        QStringList out;
        store::Query q = db->query(QString("SELECT CONT, BANCA, IDCONT FROM %1 ORDER BY IDCONT")
                                       .arg(store::quoted(ctx().tablePath("Conturi"))));
        for (q.first(); !q.eof(); q.next())
            out << q.text("CONT") + "|" + q.text("BANCA") + "|" + QString::number(q.integer("IDCONT"));
        return out;
    }

    // Types into the account dialog once it is up and confirms it.
    void answerAccountDialog(const QString& text, bool confirm = true)
    {
        // Call this before the click that opens the dialog. The action runs after this method has
        // returned, so text and confirm are captured by value; references to them would dangle.
        whenModal([this, text, confirm](QWidget* modal) {
            // A mismatch returns from the lambda alone; whenModal then rejects the dialog, and the
            // blocked click can finish.
            QCOMPARE(modal, static_cast<QWidget*>(form->AddCont));
            typeInto(form->AddCont->Edit1, text);
            if (confirm)
                form->AddCont->BMemoreaza->click();
            else
                QTest::keyClick(form->AddCont->Edit1, Qt::Key_Escape);
        });
    }

private Q_SLOTS:
    void init()
    {
        ui.clear();
        Ui::setInstance(&ui);
        // An empty list keeps the cases independent of the volumes present on the machine that
        // runs them.
        AppSettings::setBackupVolumeProvider([] { return QStringList(); });
    }
    void cleanup()
    {
        // The form goes before the database and context it was built from. The recorder is
        // detached afterwards, so a message raised during the teardown would still reach it.
        form.reset();
        db.reset();
        program.reset();
        Ui::setInstance(nullptr);
        AppSettings::setBackupVolumeProvider({});
    }

    void settingsFileWithoutConstShowsDefaults()
    {
        open(QByteArray());
        QVERIFY(form->RBCanalMc->isChecked());
        QVERIFY(!form->RBFix->isChecked() && !form->RBTrepte->isChecked() && !form->RBCota->isChecked());
        // isHidden looks at the panel's own state, whereas isVisible would also be false for a
        // panel on a tab that is not showing.
        QVERIFY(form->PanelFix->isHidden() && form->PanelTrepte->isHidden() && form->PanelCota->isHidden());
        QCOMPARE(form->PRETUA->text(), QString("0"));
        QCOMPARE(form->PRETUAJ->text(), QString("0"));
        QCOMPARE(form->ZIPEN->text(), QString("30"));
        QCOMPARE(form->PENPROC->text(), QString("1"));
        QCOMPARE(form->PROCVAL->text(), QString("100"));
        QCOMPARE(form->PENPE->currentText(), QString("LUNA"));
        QCOMPARE(form->TVA->currentText(), QString("9"));
        QVERIFY(!form->TVA->isEnabled());
        QVERIFY(!form->CBTva->isChecked());
        QCOMPARE(form->DENUMIRE_APA->text(), QString("Taxa apa potabila"));
        QCOMPARE(form->DENUMIRE_CANAL->text(), QString("Taxa canal"));
        QCOMPARE(form->ABONAMENTNUME->text(), QString("Abonament lunar"));
        QCOMPARE(form->LabelServer->text(), QString("-"));
        QCOMPARE(form->LabelSalvari->text(), QString("-"));
        QCOMPARE(form->LabelXml->text(), QString("-"));
        QCOMPARE(form->JUDET->currentIndex(), -1);
        QCOMPARE(form->LabelCont->text(), QString("Contul IBAN"));
        QVERIFY(!form->BModificaCont->isEnabled());
        QVERIFY(!form->BStergeCont->isEnabled());
        // Opening also stores the defaults: the file was written without a CONST section, yet its
        // keys can now be read.
        QCOMPARE(constKey(ctx(), "CANALMC"), QString("DA"));
        QCOMPARE(constKey(ctx(), "PRETUAJ"), QString("0"));
        QCOMPARE(constKey(ctx(), "ABONAMENTNUME"), QString("Abonament lunar"));
    }

    void modelButtonsShowTheirPanel_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panel");
        QTest::newRow("Fix") << "RBFix"
                             << "PanelFix";
        QTest::newRow("In trepte de consum") << "RBTrepte"
                                             << "PanelTrepte";
        QTest::newRow("Cu cota individuala") << "RBCota"
                                             << "PanelCota";
    }
    // The row strings are object names passed to findChild, so renaming a control in the form
    // breaks the lookup. The first row clicks the button that is already checked, and its panel
    // must stay visible.
    void modelButtonsShowTheirPanel()
    {
        QFETCH(QString, button);
        QFETCH(QString, panel);
        open("MODTARIFAPA=FIX\r\n");
        QVERIFY(form->RBFix->isChecked());
        QVERIFY(form->PanelFix->isVisible());
        form->findChild<QRadioButton*>(button)->click();
        for (const QString p : {"PanelFix", "PanelTrepte", "PanelCota"})
            QCOMPARE(form->findChild<QWidget*>(p)->isVisible(), p == panel);
    }

    void storedModelAndValuesAreShown()
    {
        open("MODTARIFAPA=VARIABIL\r\nPRAG1=5.50\r\nPRAG3=20\r\nOM1=3\r\nPRETUA=3,5\r\nTVA=19\r\nCUTVA=DA\r\n"
             "JUDET=cluj\r\nCANALPROC=DA\r\nPROCVAL=50\r\nPENPE=1\r\n");
        QVERIFY(form->RBTrepte->isChecked());
        QVERIFY(form->PanelTrepte->isVisible());
        QCOMPARE(form->PRAG1->text(), QString("5.50")); // tiers as stored
        QCOMPARE(form->PRETUA->text(), QString("0"));   // a comma is not a decimal mark
        // The label of the open-ended top tier repeats the last limit, so PRAG3=20 reads "peste
        // 20".
        QCOMPARE(form->LabelPeste3->text(), QString("peste 20"));
        QCOMPARE(form->LabelPesteOm->text(), QString("peste 3"));
        QVERIFY(form->CBTva->isChecked());
        QVERIFY(form->TVA->isEnabled());
        QCOMPARE(form->TVA->currentText(), QString("19"));
        // The stored "cluj" finds its entry despite the different case.
        QCOMPARE(form->JUDET->currentText(), QString("CLUJ"));
        QVERIFY(form->RBCanalProc->isChecked());
        QCOMPARE(form->PROCVAL->text(), QString("50"));
        // PENPE is stored as a code, not as the shown text: 1 selects ZI, while a file without the
        // key shows LUNA.
        QCOMPARE(form->PENPE->currentText(), QString("ZI"));
    }

    // Both labels are compared straight after typing, without a save in between.
    void tierLabelsFollowTheFields()
    {
        open("MODTARIFAPA=VARIABIL\r\n");
        typeInto(form->PRAG3, "12.5");
        QCOMPARE(form->LabelPeste3->text(), QString("peste 12.5"));
        form->RBCota->click();
        typeInto(form->OM1, "4");
        QCOMPARE(form->LabelPesteOm->text(), QString("peste 4"));
    }

    void vatListFollowsTheCheckBox()
    {
        open("CUTVA=NU\r\nTVA=19\r\n");
        QVERIFY(!form->TVA->isEnabled());
        form->CBTva->click();
        QVERIFY(form->TVA->isEnabled());
        QCOMPARE(form->TVA->currentText(), QString("19")); // the stored rate again
        form->CBTva->click();
        QVERIFY(!form->TVA->isEnabled());
        // Switching VAT off moves the list to its first entry and not to the stored 19, which
        // returns when VAT is switched on.
        QCOMPARE(form->TVA->currentIndex(), 0);
    }

    void saveWritesAndCloses()
    {
        open("PRETUA=2\r\n");
        form->RBFix->click();
        fillIdentity("RO " + kCode);
        // The fraction is cut off, not rounded: 12.7 is stored as 12 and the field is rewritten to
        // match.
        typeInto(form->ZIPEN, "12.7");
        typeInto(form->PRETUA, "4.5");
        form->CBTva->click();
        form->TVA->setCurrentIndex(form->TVA->findText("19"));
        form->BSalveaza->click();

        QVERIFY(ui.callsOf(UiCall::ShowProblem).isEmpty());
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QCOMPARE(constKey(ctx(), "ZIPEN"), QString("12"));
        QCOMPARE(form->ZIPEN->text(), QString("12"));
        QCOMPARE(constKey(ctx(), "PRETUA"), QString("4.5"));
        QCOMPARE(constKey(ctx(), "MODTARIFAPA"), QString("FIX"));
        // The blank typed after RO is gone both in the stored code and in the field.
        QCOMPARE(constKey(ctx(), "CODFISC"), "RO" + kCode);
        QCOMPARE(form->CODFISC->text(), "RO" + kCode);
        QCOMPARE(constKey(ctx(), "CUTVA"), QString("DA"));
        QCOMPARE(constKey(ctx(), "TVA"), QString("19"));
        QCOMPARE(constKey(ctx(), "JUDET"), QString("CLUJ"));
    }

    void failedChecksShowTheirBalloon_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("vat");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        // The tab that holds the failing control: 0 for the VAT list, 1 for the fiscal code.
        QTest::addColumn<int>("page");
        QTest::newRow("VAT and no RO") << QByteArray("CUTVA=NU\r\nTVA=9\r\n") << kCode << true << "CODFISC"
                                       << "Codul fiscal trebuie sa inceapa cu RO!" << 1;
        QTest::newRow("bad fiscal code") << QByteArray("CUTVA=NU\r\n") << "1234" << false << "CODFISC"
                                         << "Cod fiscal incorect!" << 1;
        // No list entry matches 21, so VAT is on with no rate selected.
        QTest::newRow("VAT rate not in the list")
            << QByteArray("CUTVA=DA\r\nTVA=21\r\n") << "RO" + kCode << true << "TVA"
            << "Alegeti valoare TVA!" << 0;
    }
    void failedChecksShowTheirBalloon()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, code);
        QFETCH(bool, vat);
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, page);
        open(lines);
        const QString cutvaBefore = constKey(ctx(), "CUTVA");
        fillIdentity(code);
        // click() toggles, so it is used only when the state differs. In the last row the file has
        // already checked the box, and a click would clear it.
        if (vat != form->CBTva->isChecked())
            form->CBTva->click();
        typeInto(form->PRETUA, "3.25");
        // Starts on the other tab, so the later page comparison proves that the failed check
        // switched to the right one.
        form->PageControl1->setCurrentIndex(page == 0 ? 1 : 0);
        form->BSalveaza->click();

        const QList<UiCall> balloons = ui.callsOf(UiCall::ShowProblem);
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.first().control, control);
        QCOMPARE(balloons.first().text, text);
        QCOMPARE(form->PageControl1->currentIndex(), page);
        QVERIFY(form->result() != int(QDialog::Accepted));
        QVERIFY(form->isVisible());
        QCOMPARE(constKey(ctx(), "PRETUA"), QString("3.25")); // written before the checks
        // Prices are stored before the checks but the VAT flag is not, so a refused save is only
        // partly written: PRETUA becomes 3.25 while CUTVA keeps its value.
        QCOMPARE(constKey(ctx(), "CUTVA"), cutvaBefore);
    }

    // The unit's details are left empty on purpose. The balloon about the missing name is the
    // evidence that Enter in this field started a save.
    void enterInSewagePriceSaves()
    {
        open(QByteArray());
        form->PRETUC->setFocus();
        QTest::keyClick(form->PRETUC, Qt::Key_Return);
        QCOMPARE(ui.callsOf(UiCall::ShowProblem).size(), 1);
        QCOMPARE(ui.callsOf(UiCall::ShowProblem).first().text, QString("Nu ati scris denumirea Unitatii!"));
        QCOMPARE(form->PageControl1->currentIndex(), 1);
    }

    void closingDropsUnsavedEdits()
    {
        open("PRETUA=2\r\nMODTARIFAPA=FIX\r\n");
        // open() has shown the window non-modally, and Open() brings it up again as a modal
        // dialog, which is what whenModal waits for.
        form->hide();
        whenModal([this](QWidget*) {
            typeInto(form->PRETUA, "9");
            form->PageControl1->setCurrentIndex(1);
            form->BRenunt->click();
        });
        QVERIFY(!form->Open());
        // The 9 typed before closing must be gone from the field and from the shared AppSettings
        // instance alike.
        QCOMPARE(form->PRETUA->text(), QString("2"));
        QCOMPARE(AppSettings::instance().PRETUA, 2.0);
        // The next opening starts on "  Setari  ".
        whenModal([this](QWidget*) {
            // The window was closed on tab 1, so finding 0 here shows that opening resets the tab.
            QCOMPARE(form->PageControl1->currentIndex(), 0);
            QTest::keyClick(form->PRETUA, Qt::Key_Escape);
        });
        form->Open();
    }

    void networkFolderChangeEndsTheProgram()
    {
        open(QByteArray());
        form->hide();
        QFile distrib(program->root() + "/server/Distrib.dbf");
        // The folder must exist before the file can be opened for writing; constructing the QFile
        // earlier only stored its name.
        QDir().mkpath(program->root() + "/server");
        QVERIFY(distrib.open(QIODevice::WriteOnly));
        distrib.close();
        ui.queuePick(program->root() + "/server");
        bool signalled = false;
        connect(form.get(), &TForm4::programEndRequested, this, [&] { signalled = true; });
        whenModal([this](QWidget*) { form->BServerChange->click(); });
        // No save button is pressed, and yet Open() returns true: changing the folder closes the
        // window as accepted.
        QVERIFY(form->Open());
        QVERIFY(signalled);
        QCOMPARE(ReadLocalSetting(ctx(), "SERVER", "Cale"), program->root() + "/server");
        QCOMPARE(ui.messageTexts(),
                 QStringList{"Conectarea la server a reusit!\rPorniti programul din nou !"});
    }

    void backupFolderRemovalOnTheWindow()
    {
        open(QByteArray());
        // open() left the backup folder at "-", so there is nothing to remove and a balloon at the
        // label says so.
        form->BSalvariDelete->click();
        QCOMPARE(ui.callsOf(UiCall::ShowProblem).size(), 1);
        QCOMPARE(ui.callsOf(UiCall::ShowProblem).first().control, QString("LabelSalvari"));
        ui.clear();
        const QString out = program->root() + "/out";
        QDir().mkpath(out);
        ui.queuePick(out);
        form->BSalvariChange->click();
        QCOMPARE(form->LabelSalvari->text(), out);
        // The chosen folder is stored at once, without saving the window.
        QCOMPARE(MachineStore::read("CALESALVARI"), out);
    }

    void passwordChangeOnTheWindow()
    {
        open(QByteArray());
        admin::StorePassword(QString());
        typeInto(form->ParolaNoua, "Noua1");
        QTest::keyClick(form->ParolaNoua, Qt::Key_Return); // moves to "Inca odata"
        // This check matters because the keys below are sent straight to IncaOdata and would
        // arrive there even if Enter had not moved the focus.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->IncaOdata));
        QTest::keyClicks(form->IncaOdata, "Noua1");
        QTest::keyClick(form->IncaOdata, Qt::Key_Return); // presses "&Schimba parola"
        QCOMPARE(ui.messageTexts(), QStringList{"Parola a fost schimbata cu succes!"});
        QVERIFY(form->ParolaNoua->text().isEmpty());
        QVERIFY(form->IncaOdata->text().isEmpty());
        QVERIFY(admin::VerifyPassword("Noua1", admin::StoredPassword()));
    }

    void accountsAddModifyDelete()
    {
        open(QByteArray());
        const QString bcr = "RO28RNCB0082004529140001";
        const QString bcrName = "BANCA COMERCIALA ROMANA SA (BCR)";

        answerAccountDialog("ro28 rncb 0082 0045 2914 0001");
        form->BAdaugaCont->click();
        QCOMPARE(storedAccounts(), QStringList{bcr + "|" + bcrName + "|1"});
        QCOMPARE(form->ListaConturi->currentText(), bcr);
        QCOMPARE(form->LabelCont->text(), bcrName);
        QVERIFY(form->BModificaCont->isEnabled());
        QVERIFY(form->BStergeCont->isEnabled());
        // The first account took id 1 from the counter, which now holds the next free id.
        QCOMPARE(ReadCounter(ctx(), "IDCONT"), QString("2"));

        // The same IBAN again is refused.
        answerAccountDialog(bcr);
        form->BAdaugaCont->click();
        QCOMPARE(ui.messageTexts(), QStringList{"\rContul IBAN exista deja in lista!"});
        QCOMPARE(ui.messages().first().title, QString("Adaugare IBAN"));
        QCOMPARE(storedAccounts().size(), 1);
        ui.clear();

        // A second account, then the first modified into itself and into another bank.
        const QString unknown = "RO49AAAA1B31007593840000";
        answerAccountDialog(unknown);
        form->BAdaugaCont->click();
        QCOMPARE(form->ListaConturi->count(), 2);
        QCOMPARE(form->LabelCont->text(), QString()); // a bank not in the table
        form->ListaConturi->setCurrentIndex(form->ListaConturi->findText(bcr));
        // Confirming the same IBAN for the same account is not a duplicate, so the row's own entry
        // must be left out of the comparison. The following attempt uses the IBAN of the second
        // account and is refused.
        answerAccountDialog(bcr);
        form->BModificaCont->click();
        QVERIFY(ui.messages().isEmpty());
        QCOMPARE(storedAccounts().first(), bcr + "|" + bcrName + "|1");
        answerAccountDialog(unknown);
        form->BModificaCont->click();
        QCOMPARE(ui.messageTexts(), QStringList{"\rContul IBAN exista deja in lista!"});
        ui.clear();
        const QString treasury = "RO20TREZ0000000000000001";
        form->ListaConturi->setCurrentIndex(form->ListaConturi->findText(bcr));
        answerAccountDialog(treasury);
        form->BModificaCont->click();
        // Modifying replaces the IBAN and the bank name but keeps id 1, so the row stays first.
        QCOMPARE(storedAccounts(), (QStringList{treasury + "|TREZORERIA STATULUI|1", unknown + "||2"}));
        QCOMPARE(form->ListaConturi->currentText(), treasury);

        // Deleting asks first; Nu keeps the row.
        ui.queueReply(ResNu);
        form->BStergeCont->click();
        QCOMPARE(ui.messages().first().title, QString("Stergere IBAN"));
        QCOMPARE(ui.messages().first().text, "\r Doriti sa stergeti contul " + treasury + " ?");
        QCOMPARE(storedAccounts().size(), 2);
        // One reply for each click. The second deletion works only if the remaining account
        // becomes the selected one after the first.
        ui.queueReplies({ResDa, ResDa});
        form->BStergeCont->click();
        form->BStergeCont->click();
        QVERIFY(storedAccounts().isEmpty());
        QCOMPARE(form->ListaConturi->count(), 0);
        QVERIFY(!form->BModificaCont->isEnabled());
        QVERIFY(!form->BStergeCont->isEnabled());
    }

    void cancelledAccountDialogChangesNothing()
    {
        open(QByteArray());
        // The typed IBAN is one that can be saved, so an empty table afterwards is due to Escape
        // and not to a failed check.
        answerAccountDialog("RO28RNCB0082004529140001", false);
        form->BAdaugaCont->click();
        QVERIFY(storedAccounts().isEmpty());
        QVERIFY(ui.messages().isEmpty());
    }
};

QTEST_MAIN(TestAdminWindow)
#include "tst_adminwindow.moc"
