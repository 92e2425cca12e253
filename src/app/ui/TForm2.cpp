/*
 * Builds the about dialog in its constructor and keeps no state between openings, so one instance
 * can be run again and again; its button ends the dialog through accept().
 */
#include "app/ui/TForm2.h"

#include "app/Startup.h"
#include "common/ui/Keyboard.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setObjectName("TForm2");
    setWindowTitle("Despre program");
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(VersionText, this);
    Label1->setObjectName("Label1");
    // This is a copy of the label's font, so the larger bold version takes effect only through
    // setFont().
    QFont big = Label1->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Label1->setFont(big);
    Label2 = new QLabel(VersionText, this);
    Label2->setObjectName("Label2");
    auto* descr =
        new QLabel("Program de facturare si incasare pentru serviciile publice de apa si canalizare.", this);
    descr->setWordWrap(true);
    auto* button = new QPushButton("CONTINUARE", this);
    button->setObjectName("CONTINUARE");
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(descr);
    // The alignment keeps the button at its own width; without it the layout would stretch it
    // across the dialog.
    layout->addWidget(button, 0, Qt::AlignHCenter);
    installKeyboardConventions(this);
}

} // namespace vodra
