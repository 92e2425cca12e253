/*
 * A modal message dialog that is built once and refilled by each call of Mesaj. The constructor
 * creates the four buttons but puts none in the layout; Mesaj sets texts and icon, rebuilds the
 * button row from the bits in buttons, settles the default button and runs the dialog. A click
 * passes the button's result code to done, and exec hands it back to Mesaj.
 */
#include "common/ui/TErori.h"

#include "common/Ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vodra {

namespace {

QString withLineBreaks(const QString& text)
{
    QString t = text;
    // The order matters: with the lone '\r' replaced first, each "\r\n" would become two line
    // breaks.
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

} // namespace

TErori::TErori(QWidget* parent) : QDialog(parent)
{
    setObjectName("TErori");
    setModal(true);
    setMinimumWidth(380);

    m_icon = new QLabel(this);
    m_icon->setObjectName("Icon");
    m_heading = new QLabel(this);
    m_heading->setObjectName("Titlu");
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    QFont f = m_heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    m_heading->setFont(f);
    m_body = new QLabel(this);
    m_body->setObjectName("Text");
    // Message texts carry names and values from the data; they are shown as they are.
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto make = [this](const char* name, const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Enter presses the button that has the focus, so moving with Tab changes what Enter does.
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    m_da = make("BtnDa", "&Da", ResDa);
    m_nu = make("BtnNu", "&Nu", ResNu);
    m_renunt = make("BtnRenunt", "&Renunt", ResCancel);
    m_ok = make("BtnOk", "&OK", ResOk);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(m_heading);
    texts->addWidget(m_body);
    top->addLayout(texts, 1);
    m_buttonRow = new QHBoxLayout;
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addSpacing(8);
    main->addLayout(m_buttonRow);
}

// A kind other than the three named counts as an error. The icon and the beep in Mesaj follow the
// same rule, so a new kind has to be added in all three places.
QString TErori::captionOf(int kind)
{
    switch (kind) {
    case MsgWarning:
        return "Atentie !";
    case MsgInfo:
        return "Informatie";
    case MsgConfirm:
        return "Confirmare";
    default:
        return "Eroare";
    }
}

QPushButton* TErori::button(int bit) const
{
    switch (bit) {
    case BtnDa:
        return m_da;
    case BtnNu:
        return m_nu;
    case BtnRenunt:
        return m_renunt;
    case BtnOk:
        return m_ok;
    default:
        return nullptr;
    }
}

// Can be called again on the same dialog. Emptying the row deletes only the layout items; the
// buttons belong to the dialog and are laid out anew.
int TErori::Mesaj(const QString& title, const QString& text, int kind, int buttons, int defaultButton)
{
    const QString body = withLineBreaks(text);
    m_heading->setText(withLineBreaks(title));
    m_heading->setVisible(!title.isEmpty());
    m_body->setText(body);
    setWindowTitle(captionOf(kind));
    setAccessibleName(captionOf(kind) + (title.isEmpty() ? QString() : ": " + title));
    setAccessibleDescription(body);

    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxCritical;
    if (kind == MsgWarning)
        icon = QStyle::SP_MessageBoxWarning;
    else if (kind == MsgInfo)
        icon = QStyle::SP_MessageBoxInformation;
    else if (kind == MsgConfirm)
        icon = QStyle::SP_MessageBoxQuestion;
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));

    // Visible buttons left to right in the order Da, Nu, Renunt, OK with equal gaps around them.
    while (QLayoutItem* item = m_buttonRow->takeAt(0))
        delete item;
    QPushButton* first = nullptr;
    for (const int bit : {int(BtnDa), int(BtnNu), int(BtnRenunt), int(BtnOk)}) {
        QPushButton* b = button(bit);
        const bool shown = (buttons & bit) != 0;
        b->setVisible(shown);
        // Drops the default left from the previous message.
        b->setDefault(false);
        if (!shown)
            continue;
        // A stretch goes before each button and one more after the last: BtnDa | BtnNu gives
        // stretch, Da, stretch, Nu, stretch.
        m_buttonRow->addStretch(1);
        m_buttonRow->addWidget(b);
        if (!first)
            first = b;
    }
    if (!first)
        return ResCancel;
    m_buttonRow->addStretch(1);
    // defaultButton has to be a single bit; button returns null for a combination, and the first
    // button shown is taken.
    QPushButton* chosen = (buttons & defaultButton) != 0 ? button(defaultButton) : nullptr;
    if (!chosen)
        chosen = first;
    chosen->setDefault(true);
    chosen->setFocus();
    // The dialog may still have the size of an earlier message.
    adjustSize();

    // Sounded before exec, which doesn't return until the dialog is closed.
    if (kind != MsgWarning && kind != MsgInfo && kind != MsgConfirm)
        Ui::instance().beep();
    // Rejected is 0, a value that none of the button results 1, 2, 6 and 7 shares, so a rejected
    // dialog can be told from a pressed button.
    const int r = exec();
    // Esc and the window's close button reject the dialog: that is "Renunt".
    return r == QDialog::Rejected ? int(ResCancel) : r;
}

} // namespace vodra
