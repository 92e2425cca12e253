#pragma once

// The account dialog "Conturi IBAN": the field "Cont IBAN", checked on every change, the
// bank label and "&Memoreaza" / "&Renunt".

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vodra {

class TAddCont : public QDialog
{
    Q_OBJECT
public:
    explicit TAddCont(QWidget* parent = nullptr);

    QLineEdit* Edit1;   // "Cont IBAN": upper case, at most 24 characters besides blanks
    QLabel* LabelNote;  // "(fara spatii !)"
    QLabel* LabelBanca; // the bank name (white) or "Cont incorect !" (yellow)
    QPushButton* BMemoreaza;
    QPushButton* BRenunt;

    // Starts with text in the field; true when confirmed, with the IBAN without blanks and
    // the bank name shown.
    bool ShowAccountDialog(const QString& text, QString* iban, QString* bank);

private:
    void Edit1Change();
    QString m_bank;
};

} // namespace vodra
