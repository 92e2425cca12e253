#pragma once

// The message dialog: a heading line with the title, the message body, an icon and caption
// from the message kind, and the buttons "&Da", "&Nu", "&Renunt", "&OK".

#include <QDialog>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace vodra {

class TErori : public QDialog
{
    Q_OBJECT
public:
    explicit TErori(QWidget* parent = nullptr);

    // Shows the message modally and returns the result of the button pressed (6 Da, 7 Nu,
    // 2 Renunt, 1 OK); Esc or closing the window gives 2.  Without a visible button it
    // returns 2 at once and shows nothing.  defaultButton is the button bit Enter presses;
    // 0, or a bit not shown, makes it the first button shown.
    int Mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton = 0);

    static QString captionOf(int kind);

    QLabel* heading() const { return m_heading; }
    QLabel* body() const { return m_body; }
    // The button of a button bit (BtnDa, BtnNu, BtnOk, BtnRenunt).
    QPushButton* button(int bit) const;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_body = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QPushButton* m_da = nullptr;
    QPushButton* m_nu = nullptr;
    QPushButton* m_renunt = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace vodra
