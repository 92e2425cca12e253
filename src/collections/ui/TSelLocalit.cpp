/*
 * Asks for a locality and, on request, a row order, and remembers both between openings. Choose
 * calls Prepare to fill the lists from the remembered values, runs the dialog and returns the
 * selection. AmAlesClick is where the memory is updated, so a cancelled dialog leaves it
 * unchanged. The memory is static and thus shared by all instances of the dialog.
 */
#include "collections/ui/TSelLocalit.h"

#include "common/Lists.h"
#include "common/Period.h"
#include "common/ui/Keyboard.h"
#include "store/Database.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

namespace {

// The member defaults double as the choices at program start; forget() assigns a fresh object to
// return to them.
struct Remembered
{
    QString locality = AnyLocality;
    QString order = QStringLiteral("NUME");
};

// Returns a reference to the single object, created at first use, so callers assign through it.
Remembered& remembered()
{
    static Remembered r;
    return r;
}

} // namespace

void TSelLocalit::forget()
{
    remembered() = Remembered();
}

TSelLocalit::TSelLocalit(const AppContext& ctx, store::Database& db, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_db(db)
{
    setObjectName("TSelLocalit");
    setWindowTitle(QStringLiteral("Situatii"));
    Header = new QLabel(QStringLiteral("Situatie Consumatori"), this);
    QFont big = Header->font();
    big.setBold(true);
    // Scales relative to the inherited font: 10 points become 13.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    Header->setFont(big);
    LocalitCB = new QComboBox(this);
    LocalitCB->setObjectName("LocalitCB");
    auto* localitL = new QLabel(QStringLiteral("Alegeti Localitatea"), this);
    localitL->setBuddy(LocalitCB);
    OrdonareCB = new QComboBox(this);
    OrdonareCB->setObjectName("OrdonareCB");
    OrdonareCB->addItems({QStringLiteral("NUME"), QStringLiteral("ROL")});
    OrdonareL = new QLabel(QStringLiteral("Ordonare dupa "), this);
    OrdonareL->setBuddy(OrdonareCB);
    AmAles = new QPushButton(QStringLiteral("Am ales"), this);
    AmAles->setObjectName("AmAles");
    Renunt = new QPushButton(QStringLiteral("Renunt"), this);
    Renunt->setObjectName("Renunt");

    auto* form = new QFormLayout;
    form->addRow(localitL, LocalitCB);
    form->addRow(OrdonareL, OrdonareCB);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AmAles);
    buttons->addWidget(Renunt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Header);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(AmAles, &QPushButton::clicked, this, &TSelLocalit::AmAlesClick);
    connect(Renunt, &QPushButton::clicked, this, &QDialog::reject);
    installKeyboardConventions(this);
}

void TSelLocalit::Prepare(bool withOrder)
{
    // The entry for all localities is put in first, so it sits at index 0, the fallback used below
    // when the remembered locality is not in the list.
    QStringList items{AnyLocality};
    FillDistinctList(items, m_db, m_ctx.oameniPath(), QString(), QStringLiteral("LOC"));
    // Prepare may run repeatedly on one dialog; without this the localities would pile up.
    LocalitCB->clear();
    LocalitCB->addItems(items);
    // The first time, and when the locality chosen last is gone, "* indiferent *".
    const int at = int(items.indexOf(remembered().locality));
    LocalitCB->setCurrentIndex(at < 0 ? 0 : at);
    OrdonareCB->setCurrentText(remembered().order);
    // Kept for AmAlesClick, which stores the order just when its list was offered.
    m_withOrder = withOrder;
    OrdonareL->setVisible(withOrder);
    OrdonareCB->setVisible(withOrder);
    LocalitCB->setFocus();
}

void TSelLocalit::AmAlesClick()
{
    remembered().locality = LocalitCB->currentText();
    if (m_withOrder)
        remembered().order = OrdonareCB->currentText();
    accept();
}

std::optional<LocalityChoice> TSelLocalit::Choose(bool withOrder)
{
    Prepare(withOrder);
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // The order is filled in even when withOrder is false. It is then the remembered one, not
    // something the user picked in this dialog.
    return LocalityChoice{LocalitCB->currentText(), OrdonareCB->currentText()};
}

} // namespace vodra
