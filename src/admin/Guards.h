#pragma once

// Checks of the main window before it opens a function that needs a setting.

#include "admin/AppSettings.h"

namespace vodra::admin {

// "Facturi. Consumuri.": the value of 1 m3 for a natural person, one month and one person,
// plus PRETUC, must reach 1 leu; otherwise the error "Adauga distribuire" is shown.
bool TariffGuard(const AppSettings& s);
// The same test without any message.
bool TariffsSet(const AppSettings& s);

// "Declaratia 394": only when VAT applies; otherwise the error "Declaratia 394" is shown.
bool VatGuard(const AppSettings& s);

} // namespace vodra::admin
