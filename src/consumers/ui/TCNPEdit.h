#pragma once

// The personal-code field: one line of at most 13 digits.  Ordinary typing inserts nothing;
// the field's own key handling does all editing (digits, Backspace, Delete), so neither
// letters nor pasted or dropped text ever get in.  The caret moves and text can be selected
// and copied as usual.

#include <QDate>
#include <QLineEdit>

namespace vodra {

class TCNPEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(bool AcceptGol READ AcceptGol WRITE setAcceptGol)
public:
    explicit TCNPEdit(QWidget* parent = nullptr);

    // Whether an empty field counts as a correct code.
    bool AcceptGol() const { return m_acceptGol; }
    void setAcceptGol(bool on) { m_acceptGol = on; }

    // Is the text a valid personal numeric code.
    bool GetCorect() const;
    // The birth date in the code (a null date when it holds none).
    QDate GetNascutLa() const;
    // "masculin" or "feminin".
    QString GetSex() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_acceptGol = false;
};

} // namespace vodra
