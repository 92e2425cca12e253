#pragma once

// The settings in force: the utility's identity, tariffs, sewage mode, penalties, VAT, the
// subscription, the claim names and the folders.  One instance holds them for the whole run
// (AppSettings::instance()); it is loaded at start-up and again each time the administration
// window closes, and every subsystem reads its values from it under the keys' names.

#include "billing/Tariff.h"
#include "common/AppContext.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vodra {

namespace store {
class Database;
}

namespace admin {

inline const QString PageSetari = QStringLiteral("  Setari  ");
inline const QString PageDateFacturare = QStringLiteral("  Date Facturare  ");

// Amounts as the settings file writes them: the point, at most four decimals, trailing
// zeros dropped (3.5, 0, 1234.5678).
QString FormatAmount(double x);
// A number in its plain decimal form (no exponent, trailing zeros dropped), for values that
// are not rounded to four decimals (PENPROC, ABVAL).
QString FormatPlain(double x);
// A decimal number with the point: optional minus, digits, optional point and digits
// (".5" reads 0.5).  Anything else, a comma included, is not a number.
std::optional<double> ParseNumber(const QString& text);
// The value of a numeric field's text: ParseNumber, 0 when it is not a number.
double NumberValue(const QString& text);

} // namespace admin

class AppSettings
{
public:
    // Water tariff.
    double PRETUA = 0;                                             // lei/m3, natural persons (model "FIX")
    double PRETUAJ = 0;                                            // lei/m3, legal persons
    billing::TariffModel tariffModel = billing::TariffModel::None; // MODTARIFAPA
    double PRAG1 = 0, PRAG2 = 0, PRAG3 = 0;
    double PRET1 = 0, PRET2 = 0, PRET3 = 0, PRET4 = 0;
    double OM1 = 0, OM2 = 0, OM3 = 0;
    QString DENUMIRE_APA = QStringLiteral("Taxa apa potabila");
    QString COD_APA;
    QString DENUMIRE_CANAL = QStringLiteral("Taxa canal");
    QString COD_CANAL;

    // Sewage.
    double PRETUC = 0;
    billing::SewageMode sewageMode = billing::SewageMode::PerMc; // CANALMC ... CANALPROC
    int PROCVAL = 100;

    // Penalties.
    bool PENAL = false;
    int ZIPEN = 30;
    double PENPROC = 1;
    int PENPE = 0; // 0 "LUNA", 1 "ZI"
    bool PENALROUND = false;

    // VAT.
    bool CUTVA = false;
    QString TVA = QStringLiteral("9"); // the VAT list's text (vatRates()), or "" when nothing matched

    // Subscription.
    bool ABDA = false;
    double ABVAL = 0;
    QString ABONAMENTNUME = QStringLiteral("Abonament lunar");

    // The utility.
    QString DENUMSOC;
    QString CODFISC;
    QString LOCALIT;
    QString ADRESA;
    QString JUDET; // one of counties(), or "" when none is chosen

    // Folders kept outside section "CONST".
    QString Cale;        // network data folder (local SERVER/Cale); "" in local work
    QString CALESALVARI; // automatic backup folder; "-" when switched off
    QString CALEXML;     // e-invoice folder (local CONST/CALEXML); "-" when none

    // Bank accounts: the distinct IBANs of Conturi in ascending order and the one selected
    // in the administration window (the first unless the operator chose another).
    QStringList accounts;
    QString selectedAccount;

    // Settings files and the machine-wide store -> this object, with the keys written back
    // at load (PRETUAJ, CANALMC, ABONAMENTNUME, CALESALVARI) as described in each field.
    void load(const AppContext& ctx);
    // Refills accounts from Conturi; the selected account stays selected while it is still
    // there, otherwise the first is selected.
    void loadAccounts(store::Database& db, const AppContext& ctx);

    // VAT rate in percent: the number of the VAT list when VAT applies (9 when it is not a
    // number), otherwise 0.
    int VatRate() const;
    // The settings the tariff calculation reads.
    billing::TariffSettings tariff() const;

    // Keys as the settings file writes them.
    QString MODTARIFAPA() const; // "FIX", "VARIABIL", "DUPAOM" or "" for no model
    bool CANALMC() const { return sewageMode == billing::SewageMode::PerMc; }
    bool CANALFIX() const { return sewageMode == billing::SewageMode::Fixed; }
    bool CANALPERS() const { return sewageMode == billing::SewageMode::PerPerson; }
    bool CANALPROC() const { return sewageMode == billing::SewageMode::Percent; }
    QString PENPEText() const { return PENPE == 1 ? QStringLiteral("ZI") : QStringLiteral("LUNA"); }

    // The tier and per-person values (PRAG1..3, PRET1..4, OM1..3) are shown exactly as the
    // file holds them; this is that text ("" when missing).
    QString storedText(const QString& key) const { return m_stored.value(key); }
    void setStoredText(const QString& key, const QString& text) { m_stored.insert(key, text); }

    static const QStringList& counties(); // the 42 counties, in the order of the county list
    static const QStringList& vatRates(); // the VAT list: the reduced and standard rates, older and in force

    // The settings in force for the whole run.
    static AppSettings& instance();

    // Volumes tried, in order, for the default automatic backup folder when CALESALVARI is
    // missing.  By default: writable data volumes mounted under /media, /run/media and /mnt,
    // other than the system's and the program folder's, at most four.  Tests replace it.
    using VolumeProvider = std::function<QStringList()>;
    static void setBackupVolumeProvider(VolumeProvider provider); // empty: the default
    static QStringList backupVolumes();
    static QString chooseBackupFolder(); // the first volume where "Salvari_Vodra" exists or can be made

private:
    QHash<QString, QString> m_stored;
};

namespace admin {

// A failed check of the save: the field (its settings key), the balloon's text and the page
// the window switches to.
struct SaveProblem
{
    QString field;
    QString text;
    QString page;
};

// Saves the settings as edited in the administration window, in the fixed order: the tariff,
// penalty, sewage and subscription keys first, then the checks of the utility's data, each
// key written once its own check has passed, and CUTVA and TVA last.  Normalises `s` in place
// the way the window shows it afterwards (no sewage mode becomes the fixed price, the name,
// locality and address cleaned, the fiscal code reduced to its digits and "R", "O").
// Returns the first failed check; then the keys written before it stay written.
std::optional<SaveProblem> SaveSettings(const AppContext& ctx, AppSettings& s);

// Upgrade of data folders stamped below 227, whose sewage mode was the one key CANALFIX:
// "DA" is the fixed price per invoice, anything else the price per m3.  Saves with
// SaveSettings, which also writes the four mode keys; the failed checks of an incomplete
// utility identity are not shown (there is no window at start-up), the tariff keys are
// written all the same.  The settings in force are loaded again afterwards.
void UpgradeSewageMode(const AppContext& ctx);

} // namespace admin
} // namespace vodra
