#pragma once

// The document templates the program carries inside itself.  Some are written into the data
// folder, where the administrator may edit them and every workstation shares them; the others
// are written afresh into the temp folder each time a report needs them.

#include "base/Error.h"
#include "common/AppContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vodra {

// The data folder (or the temp folder) cannot be written; the running action ends.
class TemplateError : public Error
{
public:
    using Error::Error;
};

struct TemplateInfo
{
    QString name;           // built-in name, e.g. "Mod2"
    QString type;           // "MODEL" or "Incluse"
    QString extension;      // of the built-in data: ".rtf", ".xls", ".xml", ".zip"
    QString fileName;       // file in the data folder; empty for templates written at use
    QString scratchPrefix;  // numbered scratch name in the temp folder; empty otherwise
    QString flagKey;        // key of section "CONST" that records an edit or reset, or empty
    QStringList olderFiles; // earlier versions deleted from the data folder when it is written

    // ":/templates/<type>/<name><extension>"
    QString resourcePath() const;
};

// Templates kept in the data folder, in the order they are written at start-up.
const QList<TemplateInfo>& DataFolderTemplates();
// Templates written at the time of use.
const QList<TemplateInfo>& ScratchTemplates();
// Either list; the type is compared without regard to case and may be left empty.
const TemplateInfo* FindTemplate(const QString& name, const QString& type = QString());
const TemplateInfo* FindTemplateByFile(const QString& fileName);

// Test hook: replaces the built-in bytes of one template (std::nullopt makes it absent).
void SetBuiltinTemplateOverride(const QString& name, const QString& type,
                                const std::optional<QByteArray>& bytes);
void ClearBuiltinTemplateOverrides();

// The built-in bytes of a template; false with a message when the program lacks it.
bool BuiltinTemplateBytes(const QString& name, const QString& type, QByteArray* bytes,
                          QString* message = nullptr);

enum class TemplateWrite
{
    Written,
    Held,      // the destination exists and cannot be deleted (open in another program)
    NoBuiltin, // the program lacks the built-in data; nothing was touched
};

// If the destination exists and cannot be deleted, does nothing; otherwise writes the
// built-in bytes to it (through a temporary file, so no half-written template is left).
// Throws TemplateError when the folder cannot be written.
TemplateWrite WriteTemplateFile(const QString& name, const QString& type, const QString& destination,
                                QString* message = nullptr);
inline bool WriteTemplate(const QString& name, const QString& type, const QString& destination,
                          QString* message = nullptr)
{
    return WriteTemplateFile(name, type, destination, message) == TemplateWrite::Written;
}

// Writes the missing templates into the data folder (and rewrites "BordAnalitic.xls" at
// every run), deleting the older files they replace.  A held file is skipped silently.
// Returns the messages of templates the program could not supply (empty when all went well).
QStringList WriteMissingTemplates(const AppContext& ctx);

// Deletes one template file of the data folder (unless it is held) and writes the missing
// templates, so that the built-in version comes back.
QStringList RefreshTemplate(const AppContext& ctx, const QString& fileName);

// Writes a template of the temp folder under its numbered scratch name; returns the path,
// or empty (with a message) when no name is free or the program lacks the template.
QString WriteScratchTemplate(const AppContext& ctx, const QString& name, QString* message = nullptr);

// One entry of the administration window's template menu.
struct TemplateMenuEntry
{
    QString caption;     // "Model Chitanta"
    QString fileName;    // file in the data folder
    QString flagKey;     // or empty
    QString vatFileName; // used instead when VAT applies (only "Model Factura")
    QString vatFlagKey;

    QString file(bool vatApplies) const;
    QString flag(bool vatApplies) const;
};
const QList<TemplateMenuEntry>& TemplateMenuEntries();

// "Modificare model": records the flag and opens the data folder's file with the desktop's
// program for it.  A file deleted by hand is written again first.  False when nothing opened.
bool EditTemplate(const AppContext& ctx, const TemplateMenuEntry& entry, bool vatApplies);
// "Refa modelul initial": asks, deletes the file (for the invoice only the one of the VAT mode
// in force), records the flag, writes the missing templates and confirms.  False when the
// operator declined or the program lacks the built-in template (then nothing is deleted).
bool ResetTemplate(const AppContext& ctx, const TemplateMenuEntry& entry, bool vatApplies);

} // namespace vodra
