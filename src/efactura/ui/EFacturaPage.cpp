/*
 * Edits the settings of the e-invoice service and runs the authorisation with them. Both buttons
 * go through save, which checks the fields, writes the settings and, if one was typed, the client
 * secret; authorising then builds its client from what was saved, not from the fields. Once save
 * has succeeded, either button ends in showAuthorisation, which reads the secret store to fill the
 * label. Secret and token are kept under keys made from the client ID, so after a change of ID
 * they are looked up anew.
 */
#include "efactura/ui/EFacturaPage.h"

#include "common/Ui.h"
#include "common/ui/RunAction.h"
#include "efactura/Client.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vodra {

namespace {

const QString Title = QStringLiteral("e-Factura");

} // namespace

EFacturaPage::EFacturaPage(const AppContext& ctx, SecretStore& secrets, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_secrets(secrets)
{
    setObjectName("TabEFactura");
    openBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    CMediu = new QComboBox(this);
    CMediu->setObjectName("CMediu");
    CMediu->addItems({"Test", "Productie"});
    EClientId = new QLineEdit(this);
    EClientId->setObjectName("EClientId");
    EClientSecret = new QLineEdit(this);
    EClientSecret->setObjectName("EClientSecret");
    EClientSecret->setEchoMode(QLineEdit::Password);
    EClientSecret->setPlaceholderText("(pastrat in depozitul de parole; completati doar pentru a-l schimba)");
    ERedirect = new QLineEdit(this);
    ERedirect->setObjectName("ERedirect");
    LAutorizare = new QLabel(this);
    LAutorizare->setObjectName("LAutorizare");
    LAutorizare->setWordWrap(true);
    BSalveazaEF = new QPushButton("Salveaza e-Factura", this);
    BSalveazaEF->setObjectName("BSalveazaEF");
    BAutorizeaza = new QPushButton("Autorizeaza", this);
    BAutorizeaza->setObjectName("BAutorizeaza");
    // Inside a dialog a push button is auto-default, and Enter in a field could press it.
    for (QPushButton* b : {BSalveazaEF, BAutorizeaza})
        b->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow("Mediu", CMediu);
    form->addRow("Client ID", EClientId);
    form->addRow("Client secret", EClientSecret);
    form->addRow("Adresa de redirectionare", ERedirect);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BSalveazaEF);
    buttons->addWidget(BAutorizeaza);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(LAutorizare);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // The secret's field is left empty, which save takes as no change.
    const efactura::ServiceSettings s = efactura::ServiceSettings::load(ctx);
    CMediu->setCurrentIndex(s.production ? 1 : 0);
    EClientId->setText(s.clientId);
    ERedirect->setText(s.redirect);
    connect(BSalveazaEF, &QPushButton::clicked, this, &EFacturaPage::BSalveazaEFClick);
    connect(BAutorizeaza, &QPushButton::clicked, this, &EFacturaPage::BAutorizeazaClick);
    // The secret store is asked only when the operator acts: the administration window
    // opens at once even where the desktop has no secret store.
}

// Authorised here means only that a refresh token is stored for the client ID in the field; the
// service is not asked. An error of the secret store goes to the label instead of a message
// window.
void EFacturaPage::showAuthorisation()
{
    const QString id = EClientId->text().trimmed();
    bool authorised = false;
    try {
        authorised = !id.isEmpty() && !m_secrets.read(efactura::RefreshKey(id)).isEmpty();
    } catch (const Error& e) {
        LAutorizare->setText(e.message());
        return;
    }
    LAutorizare->setText(authorised ? "Programul este autorizat." : "Programul nu este autorizat.");
}

bool EFacturaPage::save()
{
    const QString id = EClientId->text().trimmed();
    const QUrl redirect(ERedirect->text().trimmed());
    if (id.isEmpty()) {
        ShowProblem(EClientId, "Completati Client ID primit la inregistrarea aplicatiei!");
        return false;
    }
    // port() is -1 when the address names no port, so the port must be written out even where it
    // would be the usual one for http.
    if (redirect.scheme() != QLatin1String("http") || redirect.port() <= 0 ||
        (redirect.host() != QLatin1String("localhost") && redirect.host() != QLatin1String("127.0.0.1"))) {
        ShowProblem(ERedirect,
                    "Adresa trebuie sa fie pe acest calculator, de forma http://localhost:PORT/cale");
        return false;
    }
    return RunAction(
        [&] {
            // Loaded again before the change, so settings that have no field on this page keep
            // their stored values.
            efactura::ServiceSettings s = efactura::ServiceSettings::load(m_ctx);
            s.production = CMediu->currentIndex() == 1;
            s.clientId = id;
            s.redirect = redirect.toString();
            s.save(m_ctx);
            if (!EClientSecret->text().isEmpty()) {
                // The field is cleared only after the write: if the store fails, the typed secret
                // stays for another try, though the settings above are already saved.
                m_secrets.write(efactura::SecretKey(id), EClientSecret->text());
                EClientSecret->clear();
            }
        },
        Title);
}

void EFacturaPage::BSalveazaEFClick()
{
    if (save())
        showAuthorisation();
}

void EFacturaPage::BAutorizeazaClick()
{
    if (!save())
        return;
    RunAction(
        [&] {
            if (m_secrets.read(efactura::SecretKey(EClientId->text().trimmed())).isEmpty()) {
                ShowProblem(EClientSecret, "Completati Client secret!");
                // This leaves only the lambda; the label is still refreshed at the end of the
                // method.
                return;
            }
            efactura::Client client(efactura::ServiceSettings::load(m_ctx), m_secrets);
            LAutorizare->setText("Asteptam autorizarea in browser (cu certificatul calificat)...");
            const QString error = efactura::Authorize(client, openBrowser);
            if (!error.isEmpty())
                Mesaj(Title, "\r" + error, MsgError, BtnOk);
            else
                Mesaj(Title, "\rProgramul a fost autorizat la e-Factura.", MsgInfo, BtnOk);
        },
        Title);
    // Runs after a reported failure as well and replaces the waiting text.
    showAuthorisation();
}

} // namespace vodra
