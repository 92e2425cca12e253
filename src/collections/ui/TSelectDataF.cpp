/*
 * Asks for a single date and offers the last accepted one as the preset. The date lives in a
 * static optional shared by all instances: AmAlesClick writes it, remembered() reads it and
 * forget() empties it. Choose returns the date, or nothing when cancelled.
 */
#include "collections/ui/TSelectDataF.h"

#include "base/Clock.h"
#include "common/ui/Keyboard.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace vodra {

namespace {

// Empty until a date is first accepted, which keeps "no choice yet" apart from a real date.
std::optional<QDate>& lastDate()
{
    static std::optional<QDate> date;
    return date;
}

} // namespace

// Without a stored date, today is looked up at each call, so the preset moves on if the program
// runs past midnight.
QDate TSelectDataF::remembered()
{
    return lastDate().value_or(Clock::today());
}

void TSelectDataF::forget()
{
    lastDate().reset();
}

TSelectDataF::TSelectDataF(QWidget* parent) : QDialog(parent)
{
    setObjectName("TSelectDataF");
    setWindowTitle(QStringLiteral("Alegeti data"));
    auto* label = new QLabel(QStringLiteral("Situatie la data de"), this);
    DataE = new QDateEdit(this);
    DataE->setObjectName("DataE");
    DataE->setCalendarPopup(true);
    DataE->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DataE->setDate(remembered());
    label->setBuddy(DataE);
    AmAles = new QPushButton(QStringLiteral("Am ales"), this);
    AmAles->setObjectName("AmAles");
    AmAles->setDefault(true);
    Renunt = new QPushButton(QStringLiteral("Renunt"), this);
    Renunt->setObjectName("Renunt");

    auto* fields = new QHBoxLayout;
    fields->addWidget(label);
    fields->addWidget(DataE);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AmAles);
    buttons->addWidget(Renunt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(AmAles, &QPushButton::clicked, this, &TSelectDataF::AmAlesClick);
    connect(Renunt, &QPushButton::clicked, this, &QDialog::reject);
    KeyboardConventions* keys = installKeyboardConventions(this);
    keys->pressOnEnter(DataE, AmAles);
}

void TSelectDataF::AmAlesClick()
{
    lastDate() = DataE->date();
    accept();
}

std::optional<QDate> TSelectDataF::Choose()
{
    // Discards an edit left by a cancelled opening: with the 5th accepted and the 9th typed but
    // cancelled, the dialog opens on the 5th again.
    DataE->setDate(remembered());
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return DataE->date();
}

} // namespace vodra
