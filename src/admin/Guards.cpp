/*
 * Stops a function of the main window, with a message, when the tariffs or the VAT setting do not
 * allow it.
 */
#include "admin/Guards.h"

#include "common/Ui.h"

namespace vodra::admin {

bool TariffsSet(const AppSettings& s)
{
    // One cubic metre, one month and one person, each as 10000 ten-thousandths; a calculation
    // without a result counts as tariffs not set.
    const std::optional<qint64> water = billing::ValoareTarif(s.tariff(), true, 10000, 10000, 10000);
    // Compared in ten-thousandths, so 0.4 + 0.6 reaches the leu exactly.
    return water && *water + billing::TenThousandths(s.PRETUC) >= 10000;
}

bool TariffGuard(const AppSettings& s)
{
    if (TariffsSet(s))
        return true;
    Mesaj("Adauga distribuire", "\rNu ati trecut tarifele la apa la sectiunea Administrare!", MsgError,
          BtnOk);
    return false;
}

bool VatGuard(const AppSettings& s)
{
    if (s.CUTVA)
        return true;
    Mesaj("Declaratia 394", "\rNu sunteti platitor de TVA!,\rAsa este setat la Administrare.", MsgError,
          BtnOk);
    return false;
}

} // namespace vodra::admin
