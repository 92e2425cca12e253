/*
 * Loads the program's settings into AppSettings, checks and saves them, and converts between
 * numbers and their stored text. Most values live under CONST and pass through readConst and
 * writeConst; CALEXML and Cale are read as local settings and the backup folder from MachineStore.
 * Loading also writes some defaults back, so it is not a pure read. Saving stores values step by
 * step and stops at the first problem, and tariff hands the billing code a copy of the prices.
 */
#include "admin/AppSettings.h"

#include "common/Helpers.h"
#include "common/MachineStore.h"
#include "common/Settings.h"

#include <QDir>
#include <QRegularExpression>
#include <QStorageInfo>
#include <cmath>

namespace vodra {

using billing::SewageMode;
using billing::TariffModel;

namespace admin {

QString FormatAmount(double x)
{
    if (!std::isfinite(x))
        return QStringLiteral("0");
    return TrimmedFixed(x, 4);
}

// Keeps up to 15 significant digits, where FormatAmount asks for four decimals. Small or huge
// values would come out with an exponent, such as 1e-05 for 0.00001, which ParseNumber refuses, so
// those are written in fixed form with ten decimals.
QString FormatPlain(double x)
{
    if (!std::isfinite(x))
        return QStringLiteral("0");
    QString s = QString::number(x, 'g', 15);
    if (s.contains('e') || s.contains('E'))
        return TrimmedFixed(x, 10);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// Accepts "12", "12.", ".5" and "-3.25" with spaces around them; refuses "", "+5", "1,5" and
// "1e3". Callers can thus tell a malformed value from a real 0.
std::optional<double> ParseNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Digits alone can still be too large for a double.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Malformed text and a real 0 look the same here; use ParseNumber where the difference matters.
double NumberValue(const QString& text)
{
    return ParseNumber(text).value_or(0.0);
}

} // namespace admin

namespace {

QString readConst(const AppContext& ctx, const QString& key)
{
    return ReadSetting(ctx, "CONST", key);
}

void writeConst(const AppContext& ctx, const QString& key, const QString& value)
{
    WriteSetting(ctx, "CONST", key, value);
}

// Only the exact text "DA" switches a flag on; "da" or an empty value leaves it off.
bool flag(const AppContext& ctx, const QString& key)
{
    return readConst(ctx, key) == QLatin1String("DA");
}

QString flagText(bool on)
{
    return on ? QStringLiteral("DA") : QStringLiteral("NU");
}

// An amount as the window shows it after load: read with the point, four decimals at most.
double amount(const AppContext& ctx, const QString& key)
{
    return admin::NumberValue(admin::FormatAmount(admin::NumberValue(readConst(ctx, key))));
}

// A whole number of a field that declares no decimals; the default when missing or malformed.
int wholeNumber(const AppContext& ctx, const QString& key, int fallback)
{
    const std::optional<double> v = admin::ParseNumber(readConst(ctx, key));
    // The limit keeps the value within int, since converting a double outside that range is
    // undefined. The fraction is dropped, not rounded: "30.9" gives 30.
    if (!v || std::fabs(*v) > 1e9)
        return fallback;
    return int(std::trunc(*v));
}

QString textOrDefault(const AppContext& ctx, const QString& key, const QString& fallback, int maxLength)
{
    // Spaces count only for the emptiness test; the value itself keeps them and is cut to
    // maxLength characters.
    const QString v = readConst(ctx, key);
    return v.trimmed().isEmpty() ? fallback : v.left(maxLength);
}

// The list item equal to text, letter case ignored; "" when there is none.
QString listItem(const QStringList& items, const QString& text)
{
    // Returns the spelling of the list, so a stored "alba" becomes "ALBA" and later exact
    // comparisons work.
    for (const QString& item : items) {
        if (item.compare(text, Qt::CaseInsensitive) == 0)
            return item;
    }
    return QString();
}

// A static inside a function exists from the first call on, whatever the initialization order of
// other files. The reference lets the setter assign through it.
AppSettings::VolumeProvider& volumeProvider()
{
    static AppSettings::VolumeProvider provider;
    return provider;
}

// Offers writable volumes mounted in the usual places for removable or extra disks, without memory
// and image file systems.
QStringList defaultBackupVolumes()
{
    const QStorageInfo system = QStorageInfo::root();
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady() || v.isReadOnly())
            continue;
        const QString root = v.rootPath();
        if (!root.startsWith("/media/") && !root.startsWith("/run/media/") && !root.startsWith("/mnt/"))
            continue;
        // A mount on the root's own device would put the backup on the disk it is meant to
        // protect.
        if (v.device() == system.device())
            continue;
        const QByteArray type = v.fileSystemType();
        if (type == "tmpfs" || type == "squashfs" || type == "devtmpfs" || type == "overlay")
            continue;
        roots.append(root);
    }
    // Sorted before the cut to four, so the same mounts give the same choice in whatever order the
    // system lists them.
    roots.sort();
    return roots.mid(0, 4);
}

} // namespace

const QStringList& AppSettings::counties()
{
    static const QStringList list = {
        "ALBA",     "ARAD",      "ARGES",     "BACAU",     "BIHOR",    "BISTRITA-NASAUD",
        "BOTOSANI", "BRASOV",    "BRAILA",    "BUZAU",     "CALARASI", "CARAS-SEVERIN",
        "CLUJ",     "CONSTANTA", "COVASNA",   "DAMBOVITA", "DOLJ",     "GALATI",
        "GIURGIU",  "GORJ",      "HARGHITA",  "HUNEDOARA", "IALOMITA", "IASI",
        "ILFOV",    "MARAMURES", "MEHEDINTI", "MURES",     "NEAMT",    "OLT",
        "PRAHOVA",  "SALAJ",     "SATU MARE", "SIBIU",     "SUCEAVA",  "TELEORMAN",
        "TIMIS",    "TULCEA",    "VASLUI",    "VALCEA",    "VRANCEA",  "MUNICIPIUL BUCURESTI"};
    return list;
}

const QStringList& AppSettings::vatRates()
{
    static const QStringList list = {"9", "11", "19", "21"};
    return list;
}

// Starts with the defaults only; values from the files arrive when load is called.
AppSettings& AppSettings::instance()
{
    static AppSettings settings;
    return settings;
}

void AppSettings::setBackupVolumeProvider(VolumeProvider provider)
{
    volumeProvider() = std::move(provider);
}

QStringList AppSettings::backupVolumes()
{
    return volumeProvider() ? volumeProvider()() : defaultBackupVolumes();
}

// Takes the first volume where the folder exists or can be made, so a volume that refuses mkdir is
// passed over. An empty result means none was usable.
QString AppSettings::chooseBackupFolder()
{
    for (const QString& volume : backupVolumes()) {
        QString root = QDir::cleanPath(volume);
        // cleanPath leaves a slash at the end only for "/" itself, which becomes "" here and gives
        // "/Salvari_Vodra" instead of a double slash.
        if (root.endsWith('/'))
            root.chop(1);
        const QString folder = root + "/Salvari_Vodra";
        if (QDir(folder).exists() || QDir().mkdir(folder))
            return folder;
    }
    return QString();
}

void AppSettings::load(const AppContext& ctx)
{
    // Start from the defaults, so that a key that vanished from the file is not kept.
    const QStringList keepAccounts = accounts;
    // Accounts come from the database through loadAccounts, not from the settings, so the reset
    // below must not lose them.
    const QString keepSelected = selectedAccount;
    *this = AppSettings();
    accounts = keepAccounts;
    selectedAccount = keepSelected;

    Cale = ReadLocalSetting(ctx, "SERVER", "Cale");

    PRETUA = amount(ctx, "PRETUA");
    PRETUAJ = amount(ctx, "PRETUAJ");
    PRETUC = amount(ctx, "PRETUC");
    ABVAL = amount(ctx, "ABVAL");
    // 0 also stands for missing or malformed text. The price then follows PRETUA and is stored, so
    // later loads find it set.
    if (PRETUAJ == 0) {
        PRETUAJ = PRETUA;
        writeConst(ctx, "PRETUAJ", admin::FormatAmount(PRETUA));
    }

    DENUMIRE_APA = textOrDefault(ctx, "DENUMIRE_APA", DENUMIRE_APA, 60);
    DENUMIRE_CANAL = textOrDefault(ctx, "DENUMIRE_CANAL", DENUMIRE_CANAL, 60);
    COD_APA = readConst(ctx, "COD_APA").left(60);
    COD_CANAL = readConst(ctx, "COD_CANAL").left(60);

    // Radio buttons of one group: of several keys holding "DA" the last one stays selected.
    sewageMode = SewageMode::None;
    const std::pair<const char*, SewageMode> modes[] = {{"CANALMC", SewageMode::PerMc},
                                                        {"CANALFIX", SewageMode::Fixed},
                                                        {"CANALPERS", SewageMode::PerPerson},
                                                        {"CANALPROC", SewageMode::Percent}};
    // The array order decides: with both CANALMC and CANALPROC on "DA", Percent wins.
    for (const auto& [key, mode] : modes) {
        if (flag(ctx, key))
            sewageMode = mode;
    }
    if (sewageMode == SewageMode::None) {
        sewageMode = SewageMode::PerMc;
        writeConst(ctx, "CANALMC", "DA");
    }
    {
        const std::optional<double> v = admin::ParseNumber(readConst(ctx, "PROCVAL"));
        // The range is tested before the cast: "55.9" gives 55, while "-1", "10000" or malformed
        // text gives 100.
        PROCVAL = (v && *v >= 0 && *v < 10000) ? int(std::trunc(*v)) : 100;
    }

    // An unknown text gives None, and SaveSettings then leaves the stored key as it is.
    const QString model = readConst(ctx, "MODTARIFAPA");
    tariffModel = model == QLatin1String("FIX")        ? TariffModel::Fix
                  : model == QLatin1String("VARIABIL") ? TariffModel::Variabil
                  : model == QLatin1String("DUPAOM")   ? TariffModel::DupaOm
                                                       : TariffModel::None;

    PENAL = flag(ctx, "PENAL");
    ZIPEN = wholeNumber(ctx, "ZIPEN", 30);
    // A stored 0 is kept; only missing or malformed text gives 1.
    PENPROC = admin::ParseNumber(readConst(ctx, "PENPROC")).value_or(1.0);
    PENPE = wholeNumber(ctx, "PENPE", 0) == 1 ? 1 : 0;
    PENALROUND = flag(ctx, "PENALROUND");

    CUTVA = flag(ctx, "CUTVA");
    {
        // An empty rate becomes "9", but a rate outside vatRates becomes "", which SaveSettings
        // refuses while CUTVA is on.
        QString rate = readConst(ctx, "TVA");
        if (rate.isEmpty())
            rate = "9";
        TVA = listItem(vatRates(), rate);
    }

    ABDA = flag(ctx, "ABDA");
    if (readConst(ctx, "ABONAMENTNUME").trimmed().isEmpty())
        writeConst(ctx, "ABONAMENTNUME", ABONAMENTNUME);
    else
        ABONAMENTNUME = readConst(ctx, "ABONAMENTNUME").left(60);

    // The two arrays are matched by position, so a new tier value needs its key at the same place
    // and a higher loop limit.
    double* const tierValues[] = {&PRAG1, &PRAG2, &PRAG3, &PRET1, &PRET2, &PRET3, &PRET4, &OM1, &OM2, &OM3};
    const char* const tierKeys[] = {"PRAG1", "PRAG2", "PRAG3", "PRET1", "PRET2",
                                    "PRET3", "PRET4", "OM1",   "OM2",   "OM3"};
    for (int i = 0; i < 10; ++i) {
        const QString text = readConst(ctx, tierKeys[i]);
        // The raw text is kept beside the number; SaveSettings replaces it with the text it
        // writes.
        m_stored.insert(tierKeys[i], text);
        *tierValues[i] = admin::NumberValue(text);
    }

    CALESALVARI = MachineStore::read("CALESALVARI");
    if (CALESALVARI.isEmpty()) {
        CALESALVARI = chooseBackupFolder();
        // "-" stands for no folder and is not stored, so the next load searches again, for
        // instance after a disk has been plugged in.
        if (CALESALVARI.isEmpty())
            CALESALVARI = "-";
        else
            MachineStore::write("CALESALVARI", CALESALVARI);
    }

    CALEXML = ReadLocalSetting(ctx, "CONST", "CALEXML");
    if (CALEXML.isEmpty())
        CALEXML = "-";

    DENUMSOC = readConst(ctx, "DENUMSOC").left(100);
    CODFISC = readConst(ctx, "CODFISC").left(13);
    LOCALIT = readConst(ctx, "LOCALIT").left(120);
    ADRESA = readConst(ctx, "ADRESA").left(120);
    JUDET = listItem(counties(), readConst(ctx, "JUDET"));
}

// 0 while CUTVA is off. A TVA that is not a whole number, such as the "" left by an unlisted rate,
// counts as 9.
int AppSettings::VatRate() const
{
    if (!CUTVA)
        return 0;
    bool ok = false;
    const int rate = TVA.trimmed().toInt(&ok);
    return ok ? rate : 9;
}

// Gives the texts that load recognizes; None has no text of its own and gives "".
QString AppSettings::MODTARIFAPA() const
{
    switch (tariffModel) {
    case TariffModel::Fix:
        return QStringLiteral("FIX");
    case TariffModel::Variabil:
        return QStringLiteral("VARIABIL");
    case TariffModel::DupaOm:
        return QStringLiteral("DUPAOM");
    case TariffModel::None:
        break;
    }
    return QString();
}

// Returns a copy, so a calculation that holds it does not see later changes to the settings.
billing::TariffSettings AppSettings::tariff() const
{
    billing::TariffSettings t;
    t.PRETUA = PRETUA;
    t.PRETUAJ = PRETUAJ;
    t.model = tariffModel;
    t.PRAG1 = PRAG1;
    t.PRAG2 = PRAG2;
    t.PRAG3 = PRAG3;
    t.PRET1 = PRET1;
    t.PRET2 = PRET2;
    t.PRET3 = PRET3;
    t.PRET4 = PRET4;
    t.OM1 = OM1;
    t.OM2 = OM2;
    t.OM3 = OM3;
    t.PRETUC = PRETUC;
    t.sewage = sewageMode;
    t.PROCVAL = PROCVAL;
    t.ABDA = ABDA;
    t.ABVAL = ABVAL;
    return t;
}

namespace admin {

// Returns nothing when all is saved, otherwise the field, the message and the page to show. Values
// are written along the way, so those ahead of a failed check are already stored. s changes too:
// texts are cleaned, the fiscal code is reduced and a missing sewage mode is filled in.
std::optional<SaveProblem> SaveSettings(const AppContext& ctx, AppSettings& s)
{
    const auto W = [&ctx](const QString& key, const QString& value) { writeConst(ctx, key, value); };

    W("PRETUA", FormatAmount(s.PRETUA));
    W("PRETUAJ", FormatAmount(s.PRETUAJ));
    W("PRETUC", FormatAmount(s.PRETUC));
    W("DENUMIRE_APA", s.DENUMIRE_APA);
    W("DENUMIRE_CANAL", s.DENUMIRE_CANAL);
    W("COD_APA", s.COD_APA);
    W("COD_CANAL", s.COD_CANAL);
    if (s.tariffModel != TariffModel::None)
        W("MODTARIFAPA", s.MODTARIFAPA());
    W("PENAL", flagText(s.PENAL));
    W("ZIPEN", QString::number(s.ZIPEN));
    W("PENPROC", FormatPlain(s.PENPROC));
    W("PENPE", QString::number(s.PENPE));
    W("PENALROUND", flagText(s.PENALROUND));
    W("ABDA", flagText(s.ABDA));
    if (s.sewageMode == SewageMode::None)
        s.sewageMode = SewageMode::Fixed;
    // All four flags are written, also the "NU" ones, because load would otherwise find the \"DA\"
    // of an earlier mode.
    W("CANALFIX", flagText(s.CANALFIX()));
    W("CANALMC", flagText(s.CANALMC()));
    W("CANALPERS", flagText(s.CANALPERS()));
    W("CANALPROC", flagText(s.CANALPROC()));
    W("PROCVAL", QString::number(s.PROCVAL));
    W("ABVAL", FormatPlain(s.ABVAL));
    const std::pair<const char*, double> tiers[] = {
        {"PRAG1", s.PRAG1}, {"PRAG2", s.PRAG2}, {"PRAG3", s.PRAG3}, {"PRET1", s.PRET1}, {"PRET2", s.PRET2},
        {"PRET3", s.PRET3}, {"PRET4", s.PRET4}, {"OM1", s.OM1},     {"OM2", s.OM2},     {"OM3", s.OM3}};
    for (const auto& [key, value] : tiers) {
        W(key, FormatAmount(value));
        // Keeps the remembered text in step with what was just written.
        s.setStoredText(key, FormatAmount(value));
    }
    W("ABONAMENTNUME", s.ABONAMENTNUME);

    // Cleaned before the emptiness checks, which therefore judge the text that would be stored.
    s.DENUMSOC = CleanText(s.DENUMSOC);
    s.LOCALIT = CleanText(s.LOCALIT);
    s.ADRESA = CleanText(s.ADRESA);

    if (s.DENUMSOC.isEmpty())
        return SaveProblem{"DENUMSOC", "Nu ati scris denumirea Unitatii!", PageDateFacturare};
    W("DENUMSOC", s.DENUMSOC);
    if (!CheckFiscalCode(s.CODFISC))
        return SaveProblem{"CODFISC", "Cod fiscal incorect!", PageDateFacturare};
    if (s.LOCALIT.isEmpty())
        return SaveProblem{"LOCALIT", "Nu ati scris Localitatea!", PageDateFacturare};
    W("LOCALIT", s.LOCALIT);
    if (s.ADRESA.isEmpty())
        return SaveProblem{"ADRESA", "Nu ati scris Adresa!", PageDateFacturare};
    W("ADRESA", s.ADRESA);
    if (s.JUDET.isEmpty())
        return SaveProblem{"JUDET", "Nu ati ales Judetul!", PageDateFacturare};
    W("JUDET", s.JUDET);

    // Keeps digits and the capitals R and O: "RO 123-45" becomes "RO12345". This runs after
    // CheckFiscalCode, which sees the code as entered, and before the RO test, so a leading space
    // does not fail it.
    QString code;
    for (const QChar c : s.CODFISC) {
        if ((c >= '0' && c <= '9') || c == 'R' || c == 'O')
            code += c;
    }
    s.CODFISC = code;
    W("CODFISC", s.CODFISC);

    if (s.CUTVA && !s.CODFISC.startsWith("RO"))
        return SaveProblem{"CODFISC", "Codul fiscal trebuie sa inceapa cu RO!", PageDateFacturare};
    if (s.CUTVA) {
        bool ok = false;
        const int rate = s.TVA.trimmed().toInt(&ok);
        // An empty TVA fails the conversion and is reported here too.
        if (!ok || rate == 0)
            return SaveProblem{"TVA", "Alegeti valoare TVA!", PageSetari};
    }
    W("CUTVA", flagText(s.CUTVA));
    W("TVA", s.TVA);
    return std::nullopt;
}

// Here CANALFIX decides alone, even if load picked another mode because a later flag was also
// "DA".
void UpgradeSewageMode(const AppContext& ctx)
{
    AppSettings& inForce = AppSettings::instance();
    inForce.load(ctx);
    AppSettings edited = inForce;
    edited.sewageMode =
        readConst(ctx, "CANALFIX") == QLatin1String("DA") ? SewageMode::Fixed : SewageMode::PerMc;
    // The result can be ignored for the mode: the sewage flags are written before the first check
    // that may return, so they are stored even when the unit's name is missing.
    SaveSettings(ctx, edited);
    // Loads again so that the shared settings match what is now stored.
    inForce.load(ctx);
}

} // namespace admin
} // namespace vodra
