#pragma once

// The administrator password: stored machine-wide as "Erori" in one-way form only.  New
// values are Argon2id hashes (salt and parameters inside the text, "$argon2id$..."); values
// of earlier versions hold a deterministic scramble, which is still accepted and replaced by
// a hash at the first start (or, when it cannot be read back, at the first successful log-in).

#include <QString>
#include <functional>
#include <optional>

namespace vodra::admin {

// The stored form of a new password (Argon2id through libsodium, interactive limits).
QString HashPassword(const QString& text);
// The typed text against the stored value: the hash is recomputed with its own salt and
// parameters; the older form is compared with ScramblePassword exactly.  An empty stored
// value matches nothing.
bool VerifyPassword(const QString& text, const QString& stored);
// True for the hashed form, false for the older scramble.
bool IsHashedForm(const QString& stored);
// The scramble of earlier versions (read only): deterministic, on the Windows-1250 bytes.
QString ScramblePassword(const QString& text);

// The text whose scramble is `stored`, found by replaying the scramble; nothing when the
// value is no scramble of any text.
std::optional<QString> UnscramblePassword(const QString& stored);
// At start-up: a stored value in the older, reversible form is replaced by the hash of the
// password it hides, so that form does not wait on the computer for the next log-in.
void UpgradeStoredPassword();

// The machine-wide value (product 37, "Erori").
QString StoredPassword();
void StorePassword(const QString& value); // "" removes the password

enum class LoginResult
{
    Unlocked,  // no password set (after the warning), or the right password
    Refused,   // wrong password; "PAROLA INCORECTA !" was shown
    Cancelled, // the password dialog was closed without "Verifica"
};

// Asks for the password: (title, prompt) -> the typed text, or nothing when cancelled.
using AskPasswordFn = std::function<std::optional<QString>(const QString& title, const QString& prompt)>;

// The log-in of the "Administrare" button; messages go through vodra::Ui.
LoginResult Login(const AskPasswordFn& askPassword);

enum class PasswordChangeResult
{
    Mismatch, // the two fields differ; the error was shown, nothing changed
    Changed,  // the new password is stored; the fields should be emptied
    Removed,  // both fields empty and the operator confirmed: no password any more
    Kept,     // both fields empty and the operator declined
};

// "&Schimba parola" with the texts of "Parola noua" and "Inca odata".
PasswordChangeResult ChangePassword(const QString& newPassword, const QString& again);

} // namespace vodra::admin
