/*
 * Guards the administration with one password, kept in the machine-wide store as an Argon2 hash or
 * in a scrambled form. VerifyPassword tells the two apart by their prefix. Login and
 * UpgradeStoredPassword both replace the scrambled form by the hash, the first from the text just
 * typed, the second from the text UnscramblePassword recovers. An empty stored value means no
 * password, and Login then unlocks with a warning.
 */
#include "admin/Password.h"

#include "common/MachineStore.h"
#include "common/Ui.h"
#include "store/Cp1250.h"

#include <sodium.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vodra::admin {

namespace {

void ensureSodium()
{
    // Runs once for the whole program. sodium_init gives 1 when the library is already
    // initialised, so only a negative result is a failure.
    static const int state = sodium_init();
    if (state < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// The 32-bit linear congruential generator of earlier versions.
class Lcg
{
public:
    explicit Lcg(quint32 seed) : m_state(seed) {}
    // A value below n from the new state.
    quint32 below(quint32 n)
    {
        // The state wraps modulo 2^32 by unsigned arithmetic, and the high half of the 64-bit
        // product scales it to 0..n-1: state 2^31 with n = 30 gives 15.
        m_state = m_state * 134775813u + 1u;
        return quint32((quint64(m_state) * quint64(n)) >> 32);
    }

private:
    quint32 m_state;
};

const char* const kHashPrefix = "$argon2";

} // namespace

// All draws follow from the byte sum of the text, so the same text gives the same result, which
// VerifyPassword and UnscramblePassword rely on. The order, number and limits of the draws must
// stay as they are, or stored values no longer match.
QString ScramblePassword(const QString& text)
{
    QByteArray s = store::toCp1250(text);
    quint32 sum = 0;
    for (const char ch : s)
        sum += static_cast<unsigned char>(ch);
    Lcg random(sum);

    const quint32 inserts = random.below(30) + 6;
    for (quint32 k = 0; k < inserts; ++k) {
        const quint32 pos = random.below(quint32(s.size()));
        const char value = char(random.below(150) + 32);
        s.insert(qsizetype(pos), value);
    }

    const quint32 swaps = random.below(50) + 50;
    s.prepend(' ');
    // Places count from 1; place 1 (the blank) is the scratch cell of each exchange.
    const quint32 n = quint32(s.size()) - 2;
    for (quint32 k = 0; k < swaps; ++k) {
        const quint32 i = random.below(n) + 2;
        const quint32 j = random.below(n) + 2;
        s[0] = s[i - 1];
        s[i - 1] = s[j - 1];
        s[j - 1] = s[0];
    }
    return store::fromCp1250(s);
}

std::optional<QString> UnscramblePassword(const QString& stored)
{
    const QByteArray s = store::toCp1250(stored);
    if (s.size() < 7)
        return std::nullopt; // six insertions at least, and the scratch cell
    // The seed is the byte sum of the hidden text: try each one the length allows, replay the
    // random draws, undo the exchanges and the insertions, and keep a text that scrambles back.
    for (quint32 seed = 0; seed <= quint32(255 * s.size()); ++seed) {
        Lcg random(seed);
        const quint32 inserts = random.below(30) + 6;
        // Too many insertions for the stored length; going on would make the unsigned length below
        // wrap.
        if (qsizetype(inserts) + 1 > s.size())
            continue;
        // What is left without the scratch cell and the insertions: 20 bytes with 9 insertions
        // hide a text of 10.
        const quint32 length = quint32(s.size()) - 1 - inserts;
        std::vector<quint32> positions;
        positions.reserve(inserts);
        for (quint32 k = 0; k < inserts; ++k) {
            // Before insertion k the text had already grown by k bytes, so the limit of the draw
            // grows with it.
            positions.push_back(random.below(length + k));
            // The inserted value is not needed, but its draw must be used up to keep the generator
            // in step.
            random.below(150);
        }
        const quint32 swaps = random.below(50) + 50;
        const quint32 n = quint32(s.size()) - 2;
        std::vector<std::pair<quint32, quint32>> exchanges;
        exchanges.reserve(swaps);
        for (quint32 k = 0; k < swaps; ++k) {
            const quint32 i = random.below(n) + 2;
            const quint32 j = random.below(n) + 2;
            exchanges.emplace_back(i - 1, j - 1);
        }
        QByteArray t = s;
        // Undone from the last exchange to the first, since later ones moved what earlier ones had
        // placed. The insertions below go backwards too, so that each position fits the text
        // again.
        for (auto it = exchanges.rbegin(); it != exchanges.rend(); ++it)
            std::swap(t[it->first], t[it->second]);
        // After the exchanges the scratch cell holds only a leftover copy of one exchanged byte.
        t.remove(0, 1);
        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            t.remove(qsizetype(*it), 1);
        quint32 sum = 0;
        for (const char ch : t)
            sum += static_cast<unsigned char>(ch);
        if (sum != seed)
            continue;
        const QString text = store::fromCp1250(t);
        // An equal sum can be chance; scrambling again also checks the inserted bytes and the
        // scratch cell.
        if (ScramblePassword(text) == stored)
            return text;
    }
    return std::nullopt;
}

void UpgradeStoredPassword()
{
    const QString stored = StoredPassword();
    if (stored.isEmpty() || IsHashedForm(stored))
        return;
    // A value that cannot be unscrambled stays as it is, and Login can still compare it in its
    // scrambled form.
    if (const std::optional<QString> text = UnscramblePassword(stored))
        StorePassword(HashPassword(*text));
}

// The result carries its own random salt and cost limits, so two hashes of one password differ and
// only VerifyPassword can compare them. Throws when hashing fails.
QString HashPassword(const QString& text)
{
    ensureSodium();
    const QByteArray pw = text.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing the password");
    return QString::fromLatin1(out);
}

bool IsHashedForm(const QString& stored)
{
    return stored.startsWith(QLatin1String(kHashPrefix));
}

bool VerifyPassword(const QString& text, const QString& stored)
{
    if (stored.isEmpty())
        return false;
    if (IsHashedForm(stored)) {
        ensureSodium();
        const QByteArray hash = stored.toLatin1();
        const QByteArray pw = text.toUtf8();
        return crypto_pwhash_str_verify(hash.constData(), pw.constData(), quint64(pw.size())) == 0;
    }
    return ScramblePassword(text) == stored;
}

QString StoredPassword()
{
    return MachineStore::read("Erori");
}

void StorePassword(const QString& value)
{
    MachineStore::write("Erori", value);
}

LoginResult Login(const AskPasswordFn& askPassword)
{
    if (StoredPassword().isEmpty()) {
        Mesaj("Administrare", "        ATENTIE!\r\nNu aveti nici o parola!", MsgWarning, BtnOk);
        return LoginResult::Unlocked;
    }
    const std::optional<QString> typed = askPassword("IDENTIFICARE ADMIN", "PAROLA :");
    if (!typed)
        return LoginResult::Cancelled;
    // Read again: another program of this computer may have changed it meanwhile.
    const QString stored = StoredPassword();
    // If the password was removed meanwhile, the stored value is empty and VerifyPassword refuses
    // any text.
    if (!VerifyPassword(*typed, stored)) {
        Mesaj("Greseala!", "PAROLA INCORECTA !", MsgError, BtnOk);
        return LoginResult::Refused;
    }
    if (!IsHashedForm(stored))
        StorePassword(HashPassword(*typed));
    return LoginResult::Unlocked;
}

PasswordChangeResult ChangePassword(const QString& newPassword, const QString& again)
{
    // Two empty entries agree, so they pass this test and lead to the question about removing the
    // password.
    if (newPassword != again) {
        Mesaj("Eroare la completare", "Nu ati scris parola noua la fel in cele doua casute !", MsgError,
              BtnOk);
        Ui::instance().beep();
        return PasswordChangeResult::Mismatch;
    }
    if (!newPassword.isEmpty()) {
        StorePassword(HashPassword(newPassword));
        Mesaj("Confirmare", "Parola a fost schimbata cu succes!", MsgInfo, BtnOk);
        return PasswordChangeResult::Changed;
    }
    if (Mesaj("Eroare la completare", "ATENTIE !\r\nDoriti sa dezactivati parola de administrator?",
              MsgWarning, BtnDa | BtnNu) == ResDa) {
        StorePassword(QString());
        return PasswordChangeResult::Removed;
    }
    return PasswordChangeResult::Kept;
}

} // namespace vodra::admin
