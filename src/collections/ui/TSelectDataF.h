#pragma once

// "Alegeti data": the date a report is computed at.  Today when the program starts, then the
// last date chosen, for the rest of the run.

#include <QDate>
#include <QDialog>
#include <optional>

class QDateEdit;
class QPushButton;

namespace vodra {

class TSelectDataF : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectDataF(QWidget* parent = nullptr);

    QDateEdit* DataE;    // "Situatie la data de"
    QPushButton* AmAles; // "Am ales"
    QPushButton* Renunt; // "Renunt"

    // Shows the dialog modally; the date chosen, or nothing when cancelled.
    std::optional<QDate> Choose();

    // The date the dialog opens with (the last one confirmed during this run).
    static QDate remembered();
    static void forget(); // back to today, as at program start (tests)

    void AmAlesClick();
};

} // namespace vodra
