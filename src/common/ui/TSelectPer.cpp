/*
 * Runs one shared modal dialog in which the operator picks a first and a last date and, on
 * request, a locality. instance() hands out the dialog, Select() adapts it to the caller and
 * blocks until it closes, and period() then reads the choice straight from the widgets. The
 * widgets are therefore the state: dates stay as left between uses, while each Select() rebuilds
 * the locality list. m_withLocality links the two calls, so period() has to be read before another
 * Select() changes it.
 */
#include "common/ui/TSelectPer.h"

#include "base/Clock.h"
#include "common/Ui.h"
#include "common/ui/Keyboard.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

namespace {

QLabel* labelFor(const QString& text, QWidget* field, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(field);
    field->setAccessibleName(text);
    return l;
}

QDateEdit* dateField(const char* name, QWidget* parent)
{
    auto* d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    return d;
}

} // namespace

TSelectPer::TSelectPer(QWidget* parent) : QDialog(parent)
{
    setObjectName("TSelectPer");
    setWindowTitle(QStringLiteral("Alege perioada"));

    Header = new QLabel(QStringLiteral("Alege perioada"), this);
    Header->setObjectName("Header");
    QFont f = Header->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    Header->setFont(f);

    DataI = dateField("DataI", this);
    DataF = dateField("DataF", this);
    const QDate today = Clock::today();
    // Set here and not in Select(), so a later use opens with the dates last left. If today is 10
    // March, the first period runs from 3 to 10 March.
    DataI->setDate(today.addDays(-7));
    DataF->setDate(today);
    LocalitateC = new QComboBox(this);
    LocalitateC->setObjectName("LocalitateC");
    LocalitateC->setMinimumContentsLength(24);

    ListeazaB = new QPushButton(QStringLiteral("Listeaza"), this);
    ListeazaB->setObjectName("ListeazaB");
    ListeazaB->setAutoDefault(false);
    connect(ListeazaB, &QPushButton::clicked, this, [this] { ListeazaBClick(); });
    RenuntB = new QPushButton(QStringLiteral("Renunt"), this);
    RenuntB->setObjectName("RenuntB");
    RenuntB->setAutoDefault(false);
    connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(labelFor(QStringLiteral("Incepand cu data"), DataI, this), DataI);
    form->addRow(labelFor(QStringLiteral("terminand cu data"), DataF, this), DataF);
    LocalitateL = labelFor(QStringLiteral("Localitatea"), LocalitateC, this);
    form->addRow(LocalitateL, LocalitateC);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ListeazaB);
    buttons->addWidget(RenuntB);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Header);
    layout->addLayout(form);
    layout->addLayout(buttons);

    setTabOrder(DataI, DataF);
    setTabOrder(DataF, LocalitateC);
    setTabOrder(LocalitateC, ListeazaB);
    setTabOrder(ListeazaB, RenuntB);
    m_keys = installKeyboardConventions(this);
    m_keys->pressOnEnter(DataF, ListeazaB);
}

TSelectPer::~TSelectPer() = default;

TSelectPer& TSelectPer::instance()
{
    // Kept for the run; a window that owned it would take its dates with it when closed.
    static QPointer<TSelectPer> dialog;
    // QPointer turns null when the dialog is deleted, for instance together with the owner
    // Select() gave it; the next call then builds a new one, with starting dates, instead of
    // returning a dangling reference.
    if (!dialog)
        dialog = new TSelectPer;
    return *dialog;
}

bool TSelectPer::Select(const QString& caption, const LocalitySource& localities, QWidget* parent)
{
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    // The flags are passed back because setParent() with a parent alone clears them, which would
    // embed the dialog in its owner instead of leaving it a window.
    if (owner && owner != this && parentWidget() != owner)
        setParent(owner, windowFlags());
    setWindowTitle(caption);
    const bool withLocality = bool(localities);
    m_withLocality = withLocality;
    LocalitateL->setVisible(withLocality);
    LocalitateC->setVisible(withLocality);
    LocalitateC->clear();
    if (withLocality) {
        // Must stay at index 0: period() reads a locality only from index 1 on and takes index 0
        // as no restriction.
        LocalitateC->addItem(AnyLocality);
        LocalitateC->addItems(localities());
        LocalitateC->setCurrentIndex(0);
    }
    adjustSize();
    DataI->setFocus();
    return exec() == QDialog::Accepted;
}

PeriodChoice TSelectPer::period() const
{
    PeriodChoice p;
    p.first = DataI->date();
    p.last = DataF->date();
    if (m_withLocality && LocalitateC->currentIndex() > 0)
        p.locality = LocalitateC->currentText();
    return p;
}

void TSelectPer::ListeazaBClick()
{
    const QString problem = PeriodProblem(DataI->date(), DataF->date());
    // accept() is reached only when the problem text is empty; otherwise the dialog stays open
    // with the focus on the last date.
    if (!problem.isEmpty()) {
        ShowProblem(DataF, problem);
        DataF->setFocus();
        return;
    }
    accept();
}

} // namespace vodra
