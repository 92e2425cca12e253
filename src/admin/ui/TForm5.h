#pragma once

// The log-in dialog "AUTENTIFICARE": a prompt line, one masked entry field, "Verifica" and
// "Renunt".  Enter in the field presses "Verifica"; Esc cancels.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vodra {

class TForm5 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* Label1; // the prompt, initially "Parola"
    QLineEdit* Edit1;
    QPushButton* BVerifica;
    QPushButton* BRenunt;

    // Caption = title, prompt line = prompt, the field emptied, shown modally; true only when
    // closed with "Verifica", and then *text holds what was typed.
    bool AskPassword(const QString& title, const QString& prompt, QString* text);
};

// The log-in of the main window's "Administrare" button (no password: a warning and in;
// otherwise the password dialog and its check).  True when the administrator is in; the
// caller then sets its logged-in mark and unlocks its buttons.
bool AdminLogin(TForm5* dialog);
// The same with the one log-in dialog of the run, created on first use as a child of parent.
bool AdminLogin(QWidget* parent);

} // namespace vodra
