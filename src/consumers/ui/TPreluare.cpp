/*
 * Builds a modal choice between three radio buttons and turns the checked one into a return value.
 * Choose presets the manual option, runs the dialog and asks choice for the answer only after it
 * was accepted. The event filter takes Enter on the radio buttons, so that key alone leads through
 * the options to the confirming button.
 */
#include "consumers/ui/TPreluare.h"

#include "common/ui/Fields.h"
#include "common/ui/Keyboard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vodra {

TPreluare::TPreluare(QWidget* parent) : QDialog(parent)
{
    setObjectName("TPreluare");
    setWindowTitle(QStringLiteral("Perioada de facturare noua"));
    setModal(true);

    Header = new QLabel(QStringLiteral("Initializare lista consumatori"), this);
    Header->setObjectName("Header");
    QFont big = Header->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    Header->setFont(big);
    Question = new QLabel(QStringLiteral("Cum doriti sa introduceti consumatorii ?"), this);
    Question->setObjectName("Question");
    Corvalis = new QRadioButton(QStringLiteral("Preia titularii din programul Corvalis"), this);
    Corvalis->setObjectName("Corvalis");
    Bremtana = new QRadioButton(QStringLiteral("Preia titularii din programul Bremtana"), this);
    Bremtana->setObjectName("Bremtana");
    Manuala = new QRadioButton(QStringLiteral("Introducere manuala a consumatorilor"), this);
    Manuala->setObjectName("Manuala");
    AmAlesB = MakeButton(this, "AmAlesB", QStringLiteral("Am ales"));
    RenuntB = MakeButton(this, "RenuntB", QStringLiteral("Renunt"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AmAlesB);
    buttons->addWidget(RenuntB);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header);
    top->addWidget(Question);
    top->addWidget(Corvalis);
    top->addWidget(Bremtana);
    top->addWidget(Manuala);
    top->addLayout(buttons);

    installKeyboardConventions(this);
    // Qt asks the filter installed last first, so this one sees Enter before any filter put on the
    // radio buttons earlier.
    for (QRadioButton* r : {Corvalis, Bremtana, Manuala})
        r->installEventFilter(this);
    connect(AmAlesB, &QPushButton::clicked, this, &QDialog::accept);
    connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);
}

TPreluare::Choice TPreluare::choice() const
{
    if (Corvalis->isChecked())
        return FromLocalTaxes;
    if (Bremtana->isChecked())
        return FromAgricultural;
    // Also the answer when no button is checked.
    return Manual;
}

TPreluare::Choice TPreluare::Choose()
{
    // Set on every call, because the buttons keep their state from the previous run of the same
    // dialog.
    Manuala->setChecked(true);
    Manuala->setFocus(Qt::OtherFocusReason);
    if (exec() != QDialog::Accepted)
        return Cancelled;
    return choice();
}

bool TPreluare::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter moves to the next choice, and from the last one to "Am ales".
            const QList<QRadioButton*> order{Corvalis, Bremtana, Manuala};
            // Corvalis is at 0, so Enter there checks Bremtana at 1; Manuala is at 2, and as 3 is
            // not below the size, focus goes to the button.
            const qsizetype at = order.indexOf(qobject_cast<QRadioButton*>(watched));
            if (at >= 0 && at + 1 < order.size()) {
                order.at(at + 1)->setChecked(true);
                order.at(at + 1)->setFocus(Qt::TabFocusReason);
            } else {
                AmAlesB->setFocus(Qt::TabFocusReason);
            }
            // Swallowing the key keeps QDialog from pressing its default button on Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vodra
