#pragma once

// The consumer-list initialisation dialog, offered when the records window opens on an empty
// consumer table: import the holders of one of two other municipal programs, or enter the
// consumers by hand.

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace vodra {

class TPreluare : public QDialog
{
    Q_OBJECT
public:
    enum Choice
    {
        Cancelled = -1,
        FromLocalTaxes = 0,   // "Preia titularii din programul Corvalis"
        FromAgricultural = 1, // "Preia titularii din programul Bremtana"
        Manual = 2,           // "Introducere manuala a consumatorilor"
    };

    explicit TPreluare(QWidget* parent = nullptr);

    // Shows the dialog modally with manual entry preselected; the choice confirmed with
    // "Am ales", or Cancelled.
    Choice Choose();
    Choice choice() const;

    QLabel* Header;
    QLabel* Question;
    QRadioButton* Corvalis;
    QRadioButton* Bremtana;
    QRadioButton* Manuala;
    QPushButton* AmAlesB;
    QPushButton* RenuntB;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace vodra
