// The records window over a small data folder: the search, the sorting, the side panel, the
// buttons, the five figures, the consumer actions and the empty register.

#include "../RecordsFixture.h"
#include "FolderFixture.h"
#include "RecordsUi.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/RecordingUi.h"
#include "consumers/ui/TAddConsumator.h"
#include "consumers/ui/TEvidente.h"
#include "consumers/ui/TPreluare.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace vodra;
using vodra::consumers::ConsumerTableModel;
using vodra::test::ConsumerSpec;
using vodra::test::select;

namespace {

// ANA MARIA (roll 2, individual meter), ION POPESCU (roll 10, flat rate, 2 invoices and a
// receipt), IONESCU ANA (roll 9, common meter, one invoice, no personal code), MARIN DAN
// (roll 100, nothing billed).
void fill(store::Database& db, const AppContext& ctx)
{
    test::createTables(db, ctx);
    test::insertConsumer(db, ctx,
                         ConsumerSpec(1, "ION POPESCU").rol("10").cnp("1800101221144").contract("C1"));
    // Given no personal code, although it has an invoice: that pair is what buttons() needs to
    // tell the e-invoice button from the list button.
    test::insertConsumer(db, ctx, ConsumerSpec(2, "IONESCU ANA", 2, "COM1", 40).rol("9"));
    test::insertConsumer(db, ctx, ConsumerSpec(3, "MARIN DAN").rol("100").cnp("2800229123459"));
    test::insertConsumer(db, ctx,
                         ConsumerSpec(4, "ANA MARIA", 1, "IND7", 12).rol("2").stop(QDate(2024, 3, 31)));
    test::insertInvoice(db, ctx, 1, 1, QDate(2024, 1, 10), 100);
    test::insertInvoice(db, ctx, 2, 1, QDate(2024, 2, 10), 100);
    test::insertInvoice(db, ctx, 3, 2, QDate(2024, 2, 10), 60);
    // The receipt totals 40 + 10 + 5 = 55. The last amount is the penalty part, so 50 counts
    // against the invoices.
    test::insertReceipt(db, ctx, 1, 1, QDate(2024, 2, 20), 40, 10, 5);
}

// Names in the order of the model's rows, so one comparison checks both which consumers pass the
// filter and how they are sorted.
QStringList shownNames(const TEvidente& w)
{
    QStringList out;
    for (int r = 0; r < w.ConsumerModel->rowCount(); ++r)
        out.append(w.ConsumerModel->consumerAt(r)->NUMEP);
    return out;
}

} // namespace

// Each test builds its own TEvidente over the folder opened by init(). The database, the program
// context and the recorder of messages come from FolderFixture. Most tests call fill() first, then
// OpenLists(), which loads the lists without needing the window on screen; the two for the empty
// register create bare tables instead. QObject has to stay the first base, as moc requires.
class TestRecordsWindow : public QObject, protected test::FolderFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void opensOnFirstByName();
    void searchByName();
    void sortByRoll();
    void sidePanelFollowsMode();
    void buttons_data();
    void buttons();
    void figures();
    void sidePanelReadsCaptionAndValue();
    void computedColumns();
    void laterFunctionsSayNotAvailable();
    void deleteConsumer();
    void addConsumer();
    void emptyRegisterCancelled();
    void emptyRegisterManual();
};

void TestRecordsWindow::init()
{
    test::usePenaltiesOfOnePercent();
    // No tables are made here, since each test creates them itself, either through fill() or
    // directly when the register must be empty. The fixed day makes April the last month that
    // bears penalties in figures().
    openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0)), Tables::None);
}

void TestRecordsWindow::cleanup()
{
    closeFolder();
}

void TestRecordsWindow::opensOnFirstByName()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QCOMPARE(w.windowTitle(), QString("Vodra"));
    QVERIFY(w.OpenLists());
    QCOMPARE(shownNames(w), (QStringList{"ANA MARIA", "ION POPESCU", "IONESCU ANA", "MARIN DAN"}));
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("ANA MARIA"));
    QCOMPARE(w.AfisatiL->text(), QString("Consumatori afisati : 4"));
    QCOMPARE(w.NumeV->text(), QString("ANA MARIA"));
    QCOMPARE(w.ModV->text(), QString("apometru individual"));
    w.CloseLists();
    // CloseLists() must also drop the loaded invoices, not just leave the window.
    QVERIFY(w.data().invoices().isEmpty());
}

void TestRecordsWindow::searchByName()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    w.show();
    QTest::keyClicks(w.NumeCautaE, "ion");
    QCOMPARE(w.NumeCautaE->text(), QString("ION"));
    // The space in "ION POPESCU" sorts before the E in "IONESCU ANA", which puts the former first.
    QCOMPARE(shownNames(w), (QStringList{"ION POPESCU", "IONESCU ANA"}));
    QCOMPARE(w.AfisatiL->text(), QString("Consumatori afisati : 2"));
    // ANA MARIA was selected and has been filtered out, so the selection moves to the first match
    // and the invoice list follows it.
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("ION POPESCU"));
    QCOMPARE(w.InvoiceModel->rowCount(), 2);
    // The keys add to what is there, making "IONESCU". ION POPESCU contains "ESCU" but not the
    // whole text, so it drops out.
    QTest::keyClicks(w.NumeCautaE, "ESCU");
    QCOMPARE(shownNames(w), (QStringList{"IONESCU ANA"}));
    QCOMPARE(w.InvoiceModel->rowCount(), 1);
    QTest::keyClicks(w.NumeCautaE, "X");
    QCOMPARE(w.ConsumerModel->rowCount(), 0);
    // With no match there is no selected consumer: the accessor returns null, the invoices empty
    // and the change button goes off. Clearing the search has to bring all of this back.
    QCOMPARE(w.selectedConsumer(), nullptr);
    QCOMPARE(w.InvoiceModel->rowCount(), 0);
    QVERIFY(!w.ModiConB->isEnabled());
    w.NumeCautaE->clear();
    QCOMPARE(w.ConsumerModel->rowCount(), 4);
    QCOMPARE(w.AfisatiL->text(), QString("Consumatori afisati : 4"));
    QVERIFY(w.ModiConB->isEnabled());
}

void TestRecordsWindow::sortByRoll()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    // The clicks below need a header that is laid out, hence the window is shown.
    w.show();
    select(w, "ION POPESCU");
    QHeaderView* header = w.SMDBGrid1->horizontalHeader();
    // Clicks the header itself, so the view's own sorting path is tested. The middle of the
    // section is used because a press near its edge would start a resize.
    const auto click = [header](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() - 4));
    };
    click(ConsumerTableModel::ColROL);
    // By the roll's value: 9 before 10, 10 before 100.
    QCOMPARE(shownNames(w), (QStringList{"ANA MARIA", "IONESCU ANA", "ION POPESCU", "MARIN DAN"}));
    // The selection follows the consumer and not the row: ION POPESCU moves from the second row to
    // the third and keeps its two invoices.
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("ION POPESCU"));
    QCOMPARE(w.InvoiceModel->rowCount(), 2);
    // The computed contract columns do not sort.
    click(ConsumerTableModel::ColCONDATAS);
    // The refused click must leave the earlier sort column in force.
    QCOMPARE(w.ConsumerModel->sortColumn(), int(ConsumerTableModel::ColROL));
    click(ConsumerTableModel::ColNUMEP);
    QCOMPARE(shownNames(w), (QStringList{"ANA MARIA", "ION POPESCU", "IONESCU ANA", "MARIN DAN"}));
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("ION POPESCU"));
}

void TestRecordsWindow::sidePanelFollowsMode()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    // When the name is missing, select() records a failure but returns here all the same, so the
    // checks after it still run.
    select(w, "ION POPESCU");
    QVERIFY(w.CotaV->isVisibleTo(&w));
    QVERIFY(!w.SerieV->isVisibleTo(&w));
    select(w, "IONESCU ANA");
    QCOMPARE(w.ModV->text(), QString("apometru comun"));
    QVERIFY(w.SerieV->isVisibleTo(&w));
    QVERIFY(w.IdxV->isVisibleTo(&w));
    QVERIFY(!w.CotaV->isVisibleTo(&w));
    QCOMPARE(w.SerieV->text(), QString("COM1"));
    QCOMPARE(w.IdxV->text(), QString("40"));
    // Going back to the flat rate proves that the meter fields are hidden again, not just shown
    // when first needed.
    select(w, "ION POPESCU");
    QVERIFY(w.CotaV->isVisibleTo(&w));
    QVERIFY(!w.IdxV->isVisibleTo(&w));
}

void TestRecordsWindow::buttons_data()
{
    QTest::addColumn<QString>("consumer");
    QTest::addColumn<bool>("listInvoice");
    QTest::addColumn<bool>("eInvoice");
    QTest::addColumn<bool>("receiptButtons");

    // The one consumer with everything: two invoices, a receipt and a personal code.
    QTest::newRow("invoices, receipt, code") << "ION POPESCU" << true << true << true;
    // The e-invoice needs the personal code as well as an invoice, so here it is off while the
    // list button is on.
    QTest::newRow("invoice without personal code") << "IONESCU ANA" << true << false << false;
    // This consumer does have a personal code, which shows that the code alone does not enable the
    // e-invoice.
    QTest::newRow("no invoices") << "MARIN DAN" << false << false << false;
}

void TestRecordsWindow::buttons()
{
    QFETCH(QString, consumer);
    QFETCH(bool, listInvoice);
    QFETCH(bool, eInvoice);
    QFETCH(bool, receiptButtons);
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, consumer);
    QCOMPARE(w.ListFactB->isEnabled(), listInvoice);
    QCOMPARE(w.EFactB->isEnabled(), eInvoice);
    QCOMPARE(w.DelChitB->isEnabled(), receiptButtons);
    QCOMPARE(w.ListChitB->isEnabled(), receiptButtons);
    // These need no more than a selected consumer, so they must be on in all three rows, even with
    // nothing billed.
    for (QPushButton* b : {w.ModiConB, w.StergeConB, w.ExecSilitaB, w.AddChitDB, w.AddChitB, w.SitFinB})
        QVERIFY2(b->isEnabled(), qPrintable(b->text()));
}

// A screen reader reads each value of the side panel with its caption, and hears the new
// value once another consumer is selected.
void TestRecordsWindow::sidePanelReadsCaptionAndValue()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    // The order of the labels fixes the positions used below: 0 is the count of consumers shown, 1
    // to 5 run from the name to the quota, and 9 is the total invoiced.
    const auto names = [&w] {
        QStringList out;
        for (QLabel* l : {w.AfisatiL, w.NumeV, w.ModV, w.SerieV, w.IdxV, w.CotaV, w.CanalV, w.TipPFV,
                          w.SoldInitialV, w.TotalFacturatV, w.PenalitatiV, w.TotalIncasatV, w.RestPlataV})
            out << l->accessibleName();
        return out;
    };
    select(w, "ION POPESCU");
    // "Serie apometru" stands without a value because a flat-rate consumer has no series; the
    // caption is then read alone, with no trailing space.
    QCOMPARE(names(),
             (QStringList{"Consumatori afisati : 4", "Titular ION POPESCU", "Mod de distribuire pausal",
                          "Serie apometru", "Index curent 0", "Cota de consum 1.00", "Are canalizare DA",
                          "Tip PF F", "Sold initial 0.00", "Total facturat 200.00", "Penalitati 3.50",
                          "Total incasat 50.00", "Rest de plata 153.50"}));
    select(w, "IONESCU ANA");
    w.NumeCautaE->setText("IONE");
    // Polls for a while instead of comparing once, so the test also holds if the spoken name is
    // updated a little after the text.
    QTRY_COMPARE(w.AfisatiL->accessibleName(), QString("Consumatori afisati : 1"));
    QCOMPARE(names().mid(1, 5),
             (QStringList{"Titular IONESCU ANA", "Mod de distribuire apometru comun", "Serie apometru COM1",
                          "Index curent 40", "Cota de consum 1.00"}));
    QCOMPARE(names().at(9), QString("Total facturat 60.00"));
}

void TestRecordsWindow::figures()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // 200 invoiced, 50 paid (the penalty part of the receipt does not count): 150 owed lies
    // on February (100, March and April) and January (50, February to April).
    QCOMPARE(w.SoldInitialV->text(), QString("0.00"));
    QCOMPARE(w.TotalFacturatV->text(), QString("200.00"));
    QCOMPARE(w.TotalIncasatV->text(), QString("50.00"));
    QCOMPARE(w.PenalitatiV->text(), QString("3.50"));
    QCOMPARE(w.RestPlataV->text(), QString("153.50"));
    // One pair for each debt, the newest first: 100 for two months at one percent gives 2, and 50
    // for three months gives 1.5. Together they make the 3.50 above, and 200 + 3.50 - 50 leaves
    // 153.50 to pay.
    QCOMPARE(w.penaltyDetails(), (collections::PenaltyDetails{{100, 2}, {50, 1.5}}));
    QCOMPARE(w.ReceiptModel->rowCount(), 1);
    QCOMPARE(w.ReceiptModel->index(0, consumers::ReceiptTableModel::ColTOTAL).data().toString(),
             QString("55.00"));
    QCOMPARE(w.ReceiptModel->index(0, consumers::ReceiptTableModel::ColDOCJUS).data().toString(),
             QString("CHITANTA"));

    // A payment date in the past: the same debt counts fewer months.
    w.ComputeBalance(QDate(2024, 3, 11));
    // Counted up to March, the 100 of February bears one month (1.00) and the 50 of January two
    // (1.00).
    QCOMPARE(w.PenalitatiV->text(), QString("2.00"));
    QCOMPARE(w.penaltyDetails(), (collections::PenaltyDetails{{100, 1}, {50, 1}}));

    AppSettings::instance().PENAL = false;
    // ION POPESCU is already the current row, and setting the same current index again signals no
    // change. Selecting another consumer first makes the figures be worked out anew with penalties
    // off.
    select(w, "IONESCU ANA");
    select(w, "ION POPESCU");
    QCOMPARE(w.PenalitatiV->text(), QString("0.00"));
    QCOMPARE(w.RestPlataV->text(), QString("150.00"));
    QVERIFY(w.penaltyDetails().isEmpty());
}

void TestRecordsWindow::computedColumns()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    // Returns "?" for a name that is not listed, so that a missing consumer cannot pass for the
    // empty cell expected of MARIN DAN below.
    const auto cell = [&w](const QString& name, int column) {
        for (int r = 0; r < w.ConsumerModel->rowCount(); ++r) {
            if (w.ConsumerModel->consumerAt(r)->NUMEP == name)
                return w.ConsumerModel->index(r, column).data().toString();
        }
        return QString("?");
    };
    QCOMPARE(cell("ION POPESCU", ConsumerTableModel::ColCONDATAS), QString("02.01.2024"));
    // A consumer without a contract shows an empty contract date, while a missing stop date shows
    // as a dash.
    QCOMPARE(cell("MARIN DAN", ConsumerTableModel::ColCONDATAS), QString());
    QCOMPARE(cell("MARIN DAN", ConsumerTableModel::ColCDATASTOPS), QString("-"));
    QCOMPARE(cell("ANA MARIA", ConsumerTableModel::ColCDATASTOPS), QString("31.03.2024"));
    QCOMPARE(w.ConsumerModel->headerData(ConsumerTableModel::ColJUD, Qt::Horizontal, GroupRole).toString(),
             QString("Adresa"));
}

void TestRecordsWindow::laterFunctionsSayNotAvailable()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    w.ListFactB->click();
    QCOMPARE(m_ui.messages().size(), 1);
    QCOMPARE(m_ui.messages().first().title, QString("Listeaza Factura"));
    QVERIFY(m_ui.messages().first().text.contains("nu este inca disponibila"));

    // Once a function is provided, the button runs it and logs the printed invoice.
    qint64 printed = 0;
    // Returning true reports the invoice as printed, and the log entry checked below follows from
    // that.
    w.actions.printInvoice = [&printed](qint64 IDFACT) {
        printed = IDFACT;
        return true;
    };
    w.ListFactB->click();
    // Nobody picked an invoice, so the button worked on invoice 1, the earlier of the two; the log
    // text carries its number and date.
    QCOMPARE(printed, qint64(1));
    const store::Query log =
        m_db->query("SELECT ACTIUNE FROM " + store::quoted(m_program->ctx().tablePath("Log")));
    QCOMPARE(log.text("ACTIUNE"), QString("Listare factura: 1/10.01.2024 - ION POPESCU"));
}

void TestRecordsWindow::deleteConsumer()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    select(w, "ION POPESCU");
    // The reply has to be queued before the click, because the question is asked and answered
    // while the click is being handled.
    m_ui.queueReply(ResNu);
    w.StergeConB->click();
    QCOMPARE(w.ConsumerModel->rowCount(), 4);
    QCOMPARE(m_ui.messages().first().title, QString("Stergere Consumator"));
    QCOMPARE(m_ui.messages().first().text,
             QString("Doriti sa-l stergeti pe ION POPESCU cu toata evidenta lui ?"));
    // Refusing leaves no trace: the four consumers stay and nothing is logged.
    QCOMPARE(test::countRows(*m_db, m_program->ctx().tablePath("Log")), qint64(0));

    m_ui.queueReply(ResDa);
    w.StergeConB->click();
    // The consumer that followed it is selected; its invoices and receipts are gone.
    QCOMPARE(shownNames(w), (QStringList{"ANA MARIA", "IONESCU ANA", "MARIN DAN"}));
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("IONESCU ANA"));
    // Of the three invoices, the one left belongs to IONESCU ANA. The single receipt was ION
    // POPESCU's, so none remains.
    QCOMPARE(w.data().invoices().size(), 1);
    QVERIFY(w.data().receipts().isEmpty());

    // After the last one of the list, the first is shown.
    select(w, "MARIN DAN");
    m_ui.queueReply(ResDa);
    w.StergeConB->click();
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("ANA MARIA"));
}

void TestRecordsWindow::addConsumer()
{
    fill(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    QVERIFY(w.OpenLists());
    // Queued before the click on AddConB, which does not return until the consumer window closes.
    QTimer::singleShot(0, &w, [&w] {
        TAddConsumator* a = w.AddConsumator;
        a->NumeE->setText("BARBU ION");
        a->LocC->setEditText("ALBA IULIA");
        a->AdresaC->setEditText("STR. NOUA 3");
        a->MemoreazaB->click();
    });
    w.AddConB->click();
    QCOMPARE(w.ConsumerModel->rowCount(), 5);
    // The new consumer is selected at once, which the change further down relies on.
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("BARBU ION"));
    QCOMPARE(w.AddConsumator->Header->text(), QString("Adaugare Consumator"));

    // Changing it: the window opens on its fields, and the change keeps it selected.
    QTimer::singleShot(0, &w, [&w] {
        // The same window object serves both adding and changing; its header and editing() tell
        // the two apart.
        TAddConsumator* a = w.AddConsumator;
        QCOMPARE(a->NumeE->text(), QString("BARBU ION"));
        QVERIFY(a->editing());
        a->NumeE->setText("BARBU IOAN");
        a->MemoreazaB->click();
    });
    w.ModiConB->click();
    QCOMPARE(w.selectedConsumer()->NUMEP, QString("BARBU IOAN"));
    QCOMPARE(w.AddConsumator->Header->text(), QString("Modificare Consumator"));
    // Still five: the change rewrote the consumer and did not add another.
    QCOMPARE(w.ConsumerModel->rowCount(), 5);
}

void TestRecordsWindow::emptyRegisterCancelled()
{
    test::createTables(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    bool asked = false;
    // An empty register makes Open() ask how to take over the data, and it waits for the answer.
    // The flag is set before the click closes that window and stays false if the question never
    // appears.
    QTimer::singleShot(0, &w, [&w, &asked] {
        asked = w.Preluare->isVisible() && w.Preluare->Manuala->isChecked();
        w.Preluare->RenuntB->click();
    });
    QVERIFY(!w.Open());
    QVERIFY(asked);
    // Cancelling gives up the whole opening: the records window is not shown and does not count as
    // open.
    QVERIFY(!w.isVisible());
    QVERIFY(!w.isOpen());
}

void TestRecordsWindow::emptyRegisterManual()
{
    test::createTables(*m_db, m_program->ctx());
    TEvidente w(m_program->ctx(), *m_db);
    // Confirms the choice as it stands; the test above has shown that Manuala is the one checked.
    QTimer::singleShot(0, &w, [&w] { w.Preluare->AmAlesB->click(); });
    QVERIFY(w.OpenLists());
    // Shown empty, with every button that needs a consumer disabled.
    QCOMPARE(w.ConsumerModel->rowCount(), 0);
    for (QPushButton* b : {w.ModiConB, w.StergeConB, w.ExecSilitaB, w.AddChitDB, w.AddChitB, w.SitFinB,
                           w.ListFactB, w.EFactB, w.DelChitB, w.ListChitB})
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    // Adding stays possible, since it is the way to enter the first consumer by hand.
    QVERIFY(w.AddConB->isEnabled());
    QCOMPARE(w.RestPlataV->text(), QString("0.00"));
}

QTEST_MAIN(TestRecordsWindow)
#include "tst_records_window.moc"
