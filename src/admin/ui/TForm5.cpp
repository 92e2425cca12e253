/*
 * Asks for a password in a reusable modal dialog and hands the answer to the administrator log-in.
 * AskPassword sets the window up for one question, runs it and empties the field again. AdminLogin
 * gives admin::Login a callback built on AskPassword, so the dialog only collects text and the
 * verdict comes from admin::Login.
 */
#include "admin/ui/TForm5.h"

#include "admin/Password.h"
#include "common/ui/Keyboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
    setObjectName("TForm5");
    setWindowTitle("AUTENTIFICARE");
    setModal(true);

    Label1 = new QLabel("Parola", this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setStyleSheet("lineedit-password-character: 42;"); // characters show as "*"
    Label1->setBuddy(Edit1);
    Edit1->setAccessibleName("Parola");

    BVerifica = new QPushButton("Verifica", this);
    BVerifica->setObjectName("BVerifica");
    BRenunt = new QPushButton("Renunt", this);
    BRenunt->setObjectName("BRenunt");
    // QDialog would otherwise let Enter press an auto-default button; with this off, Enter is left
    // to pressOnEnter below.
    BVerifica->setAutoDefault(false);
    BRenunt->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BVerifica);
    buttons->addWidget(BRenunt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);

    connect(BVerifica, &QPushButton::clicked, this, &QDialog::accept);
    connect(BRenunt, &QPushButton::clicked, this, &QDialog::reject);
    KeyboardConventions* keys = installKeyboardConventions(this);
    keys->pressOnEnter(Edit1, BVerifica);
}

bool TForm5::AskPassword(const QString& title, const QString& prompt, QString* text)
{
    setWindowTitle(title);
    Label1->setText(prompt);
    Edit1->clear();
    Edit1->setFocus();
    const bool confirmed = exec() == QDialog::Accepted;
    if (confirmed && text)
        *text = Edit1->text();
    Edit1->clear(); // the typed password does not stay in the window
    return confirmed;
}

bool AdminLogin(TForm5* dialog)
{
    const admin::LoginResult r =
        admin::Login([dialog](const QString& title, const QString& prompt) -> std::optional<QString> {
            // Cancelling returns nullopt, which keeps it distinct from an empty password confirmed
            // with "Verifica".
            QString typed;
            if (!dialog->AskPassword(title, prompt, &typed))
                return std::nullopt;
            return typed;
        });
    return r == admin::LoginResult::Unlocked;
}

bool AdminLogin(QWidget* parent)
{
    // The QPointer turns null when the parent deletes the dialog, so the next call builds a new
    // one instead of using a dangling pointer. While the dialog lives, a different parent is
    // ignored.
    static QPointer<TForm5> dialog;
    if (!dialog)
        dialog = new TForm5(parent);
    return AdminLogin(dialog.data());
}

} // namespace vodra
