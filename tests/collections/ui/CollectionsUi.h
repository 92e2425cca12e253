#pragma once

// Driving the collection windows from a test as an operator would.

#include "../../consumers/ui/RecordsUi.h"
#include "collections/ui/TAddChit.h"
#include "collections/ui/TAddPlata.h"
#include "common/ui/TNumericF.h"
#include "consumers/ui/TEvidente.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <functional>

namespace vodra::test {

// What the operator types into the receipt dialog; a null text leaves the field as preset.
struct Typed
{
    int kind = 0; // position in "Mod de incasare"
    QString series;
    QString number;
    QDate date;
    QString payer;
    QString amount;
};

// Fills the receipt dialog and presses "Memoreaza".
inline std::function<void(QWidget*)> typeReceipt(const Typed& t)
{
    return [t](QWidget* w) {
        auto* d = qobject_cast<TAddChit*>(w);
        QVERIFY(d);
        d->ModIncCB->setCurrentIndex(t.kind);
        if (!t.series.isNull() && !d->SerieE->isReadOnly())
            d->SerieE->setText(t.series);
        if (!t.number.isNull())
            d->NrE->setText(t.number);
        if (t.date.isValid())
            d->DataE->setDate(t.date);
        if (!t.payer.isNull())
            d->PlatitorE->setText(t.payer);
        d->SumaE->setText(t.amount);
        d->MBut1->click();
    };
}

// What the operator types into the cash-register entry dialog.
struct Entry
{
    QString doc;
    QString series;
    QString number;
    QString reprez;
    QString amount;
    QDate date;
};

inline std::function<void(QWidget*)> typeEntry(const Entry& e)
{
    return [e](QWidget* w) {
        auto* d = qobject_cast<TAddPlata*>(w);
        QVERIFY(d);
        d->DocJusCB->setEditText(e.doc);
        if (!e.series.isNull())
            d->SerieE->setText(e.series);
        if (!e.number.isNull())
            d->NrE->setText(e.number);
        if (e.date.isValid())
            d->DataE->setDate(e.date);
        d->ReprezCB->setEditText(e.reprez);
        d->SumaE->setText(e.amount);
        d->MBut1->click();
    };
}

} // namespace vodra::test
