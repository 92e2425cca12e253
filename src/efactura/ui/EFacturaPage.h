#pragma once

// The "e-Factura" page of the administration window: the environment, the client id and
// secret of the application registered at the authority, the redirect address, and the
// authorisation through the desktop's browser.  The environment, client id and redirect go
// to the settings file; the secret and the tokens only to the secret store.

#include "common/AppContext.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vodra {

class SecretStore;

class EFacturaPage : public QWidget
{
public:
    EFacturaPage(const AppContext& ctx, SecretStore& secrets, QWidget* parent = nullptr);

    // Opens the authorisation page; the desktop's browser unless a test sets it.
    std::function<void(const QUrl&)> openBrowser;

    void BSalveazaEFClick();
    void BAutorizeazaClick();

    QComboBox* CMediu;        // "Mediu"
    QLineEdit* EClientId;     // "Client ID"
    QLineEdit* EClientSecret; // "Client secret"
    QLineEdit* ERedirect;     // "Adresa de redirectionare"
    QLabel* LAutorizare;
    QPushButton* BSalveazaEF;  // "Salveaza e-Factura"
    QPushButton* BAutorizeaza; // "Autorizeaza"

private:
    bool save();
    void showAuthorisation();

    AppContext m_ctx;
    SecretStore& m_secrets;
};

} // namespace vodra
