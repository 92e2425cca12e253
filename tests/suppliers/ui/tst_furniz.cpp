// The supplier windows: base and VAT following the total and the rate, a known supplier's
// details, the list's selection through add, sort and delete.

#include "../../consumers/RecordsFixture.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"
#include "common/ui/TNumericF.h"
#include "suppliers/SupplierInvoices.h"
#include "suppliers/ui/TAddFurniz.h"
#include "suppliers/ui/TFurniz.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace vodra;
using suppliers::SupplierInvoice;

namespace {

// One test's program folder, database and recorded dialogs. Members are destroyed in reverse
// order, so the database goes before the folder it works in.
struct Folder
{
    test::TempProgram program;
    store::Database db;
    RecordingUi ui;
    Folder()
    {
        Ui::setInstance(&ui);
        test::createTables(db, program.ctx());
    }
    // Runs before the members are destroyed, so Ui does not keep a pointer to a recorder that is
    // gone.
    ~Folder() { Ui::setInstance(nullptr); }
    // Stores an invoice with a consistent base and VAT and returns its id. The total is in bani
    // and also gives the number: 30000 becomes invoice 300.
    qint64 add(const QString& name, const QDate& d, qint64 total, int rate = 19,
               const QString& cui = "18547290")
    {
        const suppliers::BaseAndVat s = suppliers::SplitSupplierTotal(total, rate);
        return suppliers::InsertSupplierInvoice(
            db, program.ctx(),
            {0, "F", total / 100, d, name, cui, "STR. " + name, s.base, rate, s.vat, total, ""});
    }
};

// Names in the order shown, so one comparison checks both the rows listed and their sorting.
QStringList names(const TFurniz& w)
{
    QStringList out;
    for (const SupplierInvoice& f : w.shownInvoices())
        out << f.NUME;
    return out;
}

} // namespace

class TestFurniz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The windows take their starting dates from this clock: the dialog opens on 15 September and
    // the list on 1 August to 15 September.
    void init() { Clock::setFixed(QDateTime(QDate(2025, 9, 15), QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void dialogComputesAndFills()
    {
        Folder f;
        f.add("ENERGIA SA", QDate(2025, 9, 1), 11900, 9, "RO18547290");
        TAddFurniz dialog(f.program.ctx(), f.db);
        // Set up before ShowInvoiceDialog, which blocks while the dialog is open; the steps inside
        // run during that call.
        test::whenModal([&](QWidget*) {
            QCOMPARE(dialog.Header->text(), QString("Adaugare Factura"));
            QCOMPARE(dialog.TVAP->currentText(), QString("21"));
            QCOMPARE(dialog.DATAF->date(), QDate(2025, 9, 15));
            QCOMPARE(dialog.NUME->count(), 1);
            dialog.TOTAL->setText("119.00");
            dialog.TVAP->setCurrentIndex(dialog.TVAP->findText("19"));
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so the test emits it to have the sums computed.
            Q_EMIT dialog.TVAP->activated(dialog.TVAP->currentIndex());
            QCOMPARE(dialog.BAZA->text() + "+" + dialog.TVA->text(), QString("100.00+19.00"));
            dialog.TOTAL->setText("100");
            dialog.TVAP->setCurrentIndex(dialog.TVAP->findText("9"));
            Q_EMIT dialog.TVAP->activated(dialog.TVAP->currentIndex());
            QCOMPARE(dialog.BAZA->text() + "+" + dialog.TVA->text(), QString("91.74+8.26"));

            // A known name brings its details and rate, without computing again.
            dialog.TVAP->setCurrentIndex(dialog.TVAP->findText("0"));
            dialog.NUME->setEditText("ENERGIA SA");
            QCOMPARE(dialog.CUI->text(), QString("RO18547290"));
            QCOMPARE(dialog.ADRESA->text(), QString("STR. ENERGIA SA"));
            QCOMPARE(dialog.TVAP->currentText(), QString("9"));
            QCOMPARE(dialog.BAZA->text(), QString("91.74"));
            // A name not stored clears the details and brings back rate 21. The sums stay:
            // computing again would make the base 82.64, but 9174 is saved below.
            dialog.NUME->setEditText("ENERGIA");
            QCOMPARE(dialog.CUI->text(), QString());
            QCOMPARE(dialog.ADRESA->text(), QString());
            QCOMPARE(dialog.TVAP->currentText(), QString("21"));

            // Refused: the sum changed by hand, then an invalid code.
            dialog.CUI->setText("RO18547290");
            // 91.74 + 8.25 is 99.99, not 100.00, so saving is refused and the dialog stays open.
            dialog.TVA->setText("8.25");
            dialog.Memoreaza->click();
            QVERIFY(dialog.isVisible());
            QCOMPARE(f.ui.callsOf(UiCall::ShowProblem).last().text, QString("Total incorect!"));
            QCOMPARE(f.ui.callsOf(UiCall::ShowProblem).last().control, QString("TOTAL"));
            // The sum holds again and the form is accepted, although 91.74 is not the base for
            // rate 21: the check is on the sum, not on the split.
            dialog.TVA->setText("8.26");
            dialog.Memoreaza->click();
        });
        SupplierInvoice saved;
        QVERIFY(dialog.ShowInvoiceDialog(std::nullopt, &saved));
        QCOMPARE(saved.NUME, QString("ENERGIA"));
        QCOMPARE(saved.CUI, QString("RO18547290"));
        QCOMPARE(saved.TOTAL, qint64(10000));
        QCOMPARE(saved.BAZA, qint64(9174));
        QCOMPARE(saved.TVAP, 21); // the rate the new name set; base and VAT stayed as typed

        // A modification starts with the row's values, not recomputed.
        SupplierInvoice odd = saved;
        // 50.00 + 50.00 makes the total but matches no rate in the list, so a recomputation on
        // opening would show.
        odd.BAZA = 5000;
        odd.TVA = 5000;
        test::whenModal([&](QWidget*) {
            QCOMPARE(dialog.Header->text(), QString("Modificare Factura"));
            QCOMPARE(dialog.BAZA->text() + "+" + dialog.TVA->text(), QString("50.00+50.00"));
            QCOMPARE(dialog.NUME->currentText(), QString("ENERGIA"));
            QCOMPARE(dialog.CUI->text(), QString("RO18547290"));
        });
        // Memoreaza is not clicked this time, so the call returns false. The same dialog object
        // serves both showings.
        QVERIFY(!dialog.ShowInvoiceDialog(odd, nullptr));
    }

    void listKeepsTheSelection()
    {
        Folder f;
        f.add("BETA", QDate(2025, 8, 10), 30000);
        const qint64 alfa = f.add("ALFA", QDate(2025, 8, 10), 50000);
        f.add("GAMA", QDate(2025, 9, 2), 10000);
        f.add("VECHI", QDate(2025, 7, 31), 10000); // before the period shown
        TFurniz w(f.program.ctx(), f.db);
        QCOMPARE(w.Data1->date(), QDate(2025, 8, 1));
        QCOMPARE(w.Data2->date(), QDate(2025, 9, 15));
        w.OpenList();
        // ALFA and BETA share a date and are ordered by name; VECHI is one day too early. The list
        // opens with its last row selected.
        QCOMPARE(names(w), QStringList({"ALFA", "BETA", "GAMA"}));
        QCOMPARE(w.selectedInvoice()->NUME, QString("GAMA"));

        w.Grid->setCurrentIndex(w.Model->index(0, 0));
        w.SortBy(9); // Total
        QCOMPARE(names(w), QStringList({"GAMA", "BETA", "ALFA"}));
        // Sorting by total moves ALFA from row 0 to row 2; the selection follows the invoice, not
        // the row number.
        QCOMPARE(w.selectedInvoice()->IDFF, alfa);

        // A period that still lists it keeps it; one that does not selects the last row.
        w.Data2->setDate(QDate(2025, 8, 31));
        // GAMA, of 2 September, drops out and the order by total stays in force.
        QCOMPARE(names(w), QStringList({"BETA", "ALFA"}));
        QCOMPARE(w.selectedInvoice()->IDFF, alfa);
        w.Data1->setDate(QDate(2025, 7, 1));
        // With July added, row 0 by total is VECHI (100.00), the one invoice left by the next
        // period.
        w.Grid->setCurrentIndex(w.Model->index(0, 0));
        w.Data2->setDate(QDate(2025, 7, 31));
        QCOMPARE(names(w), QStringList({"VECHI"}));
        w.SortBy(3); // one row: nothing to order
        QCOMPARE(w.selectedInvoice()->NUME, QString("VECHI"));

        // Deleting the last row selects the new last one; Nu deletes nothing.
        w.Data2->setDate(QDate(2025, 9, 15));
        QCOMPARE(names(w).size(), 4);
        w.Grid->setCurrentIndex(w.Model->index(3, 0));
        // Read from the window, so the test does not depend on which invoice the current order
        // puts last.
        const QString last = w.selectedInvoice()->NUME;
        // The answer is queued before the click because the question is asked during it.
        f.ui.queueReply(ResNu);
        w.DelFactClick();
        QCOMPARE(names(w).size(), 4);
        QVERIFY(f.ui.messageTexts().last().startsWith("\rDoriti sa stergeti Factura nr."));
        f.ui.queueReply(ResDa);
        w.DelFactClick();
        QCOMPARE(names(w).size(), 3);
        QVERIFY(!names(w).contains(last));
        QCOMPARE(w.Grid->currentIndex().row(), 2);
        // Deleting in the middle keeps the position.
        w.Grid->setCurrentIndex(w.Model->index(1, 0));
        // Taken before the deletion: the row below moves up into position 1 and becomes the
        // selected one.
        const QString third = names(w).at(2);
        f.ui.queueReply(ResDa);
        w.DelFactClick();
        QCOMPARE(w.selectedInvoice()->NUME, third);
        QVERIFY(w.EditFact->isEnabled());

        // Adding selects the new invoice.
        test::whenModal([&](QWidget*) {
            w.AddFurniz->NUME->setEditText("DELTA");
            // A valid code, needed for the save: the control digit of 1234567 is 4 (950 mod 11).
            w.AddFurniz->CUI->setText("12345674");
            w.AddFurniz->TOTAL->setText("121");
            Q_EMIT w.AddFurniz->TOTAL->textChanged(w.AddFurniz->TOTAL->text());
            // Inside the period shown, 1 July to 15 September, so the new invoice is listed and
            // can be selected.
            w.AddFurniz->DATAF->setDate(QDate(2025, 8, 1));
            w.AddFurniz->Memoreaza->click();
        });
        w.AddFactClick();
        QCOMPARE(w.selectedInvoice()->NUME, QString("DELTA"));
        // The unknown name left the rate at 21, so 121.00 splits into 100.00 and 21.00.
        QCOMPARE(w.selectedInvoice()->BAZA, qint64(10000));
        w.CloseList();
        // Closing the list also switches editing off; it was enabled while a row was selected.
        QVERIFY(!w.EditFact->isEnabled());
    }
};

// Widgets need a full application, not the guiless one.
QTEST_MAIN(TestFurniz)
#include "tst_furniz.moc"
