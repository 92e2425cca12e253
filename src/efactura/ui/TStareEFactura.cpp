/*
 * Shows the stored uploads of one period and lets the operator refresh them from the service. Open
 * sets the period and Reload reads its rows from the status table into the model. A refresh runs
 * RefreshStates and then Reload, so the grid is filled from the table and not from the service's
 * answer directly. The message box follows the current row through showSelected.
 */
#include "efactura/ui/TStareEFactura.h"

#include "admin/AppSettings.h"
#include "common/ui/ReadOnlyGrid.h"
#include "common/ui/RunAction.h"
#include "efactura/Actions.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vodra {

namespace {

// Empty or unreadable text gives an empty cell; 2024-05-07T09:03:00 becomes 07.05.2024 09:03.
QString shownTime(const QString& iso)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toString("dd.MM.yyyy HH:mm") : QString();
}

} // namespace

TStareEFactura::TStareEFactura(store::Database& db, const AppContext& ctx, SecretStore& secrets,
                               QWidget* parent)
    : QDialog(parent), m_db(db), m_ctx(ctx), m_secrets(secrets)
{
    using efactura::Upload;
    setObjectName("TStareEFactura");
    setWindowTitle("Stare e-Factura");
    resize(900, 520);
    // Static, so built once and shared by all dialogs of this class; the lambdas must not capture
    // anything of one dialog.
    static const QList<RowColumn<Upload>> columns = {
        {"Factura", [](const Upload& u) { return u.invoiceId(); }},
        {"Data", [](const Upload& u) { return u.DATAF.toString("dd.MM.yyyy"); }},
        {"Trimisa", [](const Upload& u) { return shownTime(u.TRIMIS); }},
        {"Index incarcare", [](const Upload& u) { return u.IDINC; }, AlignNumber},
        {"Stare", [](const Upload& u) { return u.STARE; }},
        {"Verificata", [](const Upload& u) { return shownTime(u.VERIFICAT); }},
        {"Mesaje", [](const Upload& u) { return u.EROARE; }},
    };
    m_model = new RowTableModel<Upload>(columns, this);
    DBGrid1 = MakeReadOnlyGrid(this, "DBGrid1", "Facturi trimise la ANAF", m_model,
                               {.columnWidths = {90, 80, 115, 110, 150, 115}});
    MemoMesaje = new QPlainTextEdit(this);
    MemoMesaje->setObjectName("MemoMesaje");
    MemoMesaje->setReadOnly(true);
    MemoMesaje->setAccessibleName("Mesaje ANAF");
    MemoMesaje->setMaximumHeight(110);
    LStare = new QLabel(this);
    LStare->setObjectName("LStare");
    LStare->setWordWrap(true);
    BActualizeaza = new QPushButton("Actualizeaza", this);
    BActualizeaza->setObjectName("BActualizeaza");
    BInchide = new QPushButton("Inchide", this);
    BInchide->setObjectName("BInchide");
    auto* mesaje = new QLabel("Mesaje ANAF", this);
    mesaje->setBuddy(MemoMesaje);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LStare, 1);
    buttons->addWidget(BActualizeaza);
    buttons->addWidget(BInchide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(mesaje);
    layout->addWidget(MemoMesaje);
    layout->addLayout(buttons);

    connect(BActualizeaza, &QPushButton::clicked, this, &TStareEFactura::BActualizeazaClick);
    connect(BInchide, &QPushButton::clicked, this, &QDialog::accept);
    // Connected after the grid has its model, because setting a model on a view gives it a new
    // selection model.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TStareEFactura::showSelected);
}

void TStareEFactura::Open(const QDate& first, const QDate& last, bool refresh)
{
    m_first = first;
    m_last = last;
    setWindowTitle(QStringLiteral("Stare e-Factura %1 - %2")
                       .arg(first.toString("dd.MM.yyyy"), last.toString("dd.MM.yyyy")));
    // The stored rows are on screen before the service is asked, which may take a while.
    Reload();
    show();
    if (refresh)
        BActualizeazaClick();
}

void TStareEFactura::Reload()
{
    RunAction([this] {
        efactura::StatusTable table(m_db, m_ctx);
        // If the read throws, setRows is not reached and the earlier rows stay.
        m_model->setRows(table.ofPeriod(m_first, m_last));
    });
    if (m_model->rowCount() > 0)
        DBGrid1->selectRow(0);
    // Called directly as well: with an empty list, or when the current row has not changed, no
    // signal may come to update the messages.
    showSelected();
}

void TStareEFactura::BActualizeazaClick()
{
    RunAction([this] {
        LStare->setText(
            efactura::RefreshStates(m_db, m_ctx, AppSettings::instance(), m_secrets, m_first, m_last));
    });
    // Outside the action, so the list is read again even after a refresh that ended in a reported
    // error.
    Reload();
}

void TStareEFactura::showSelected()
{
    // Without a current row the index gives row -1, and a null result empties the box. A stored
    // text "a; b" is shown as two lines.
    const efactura::Upload* u = m_model->rowAt(DBGrid1->currentIndex().row());
    MemoMesaje->setPlainText(u ? u->EROARE.split("; ").join("\n") : QString());
}

} // namespace vodra
