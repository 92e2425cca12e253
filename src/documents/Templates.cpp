/*
 * Holds two fixed tables of built-in templates and copies their bytes to disk. Every read goes
 * through BuiltinTemplateBytes, which asks the override map first and the Qt resources second;
 * every write goes through WriteTemplateFile. The start-up pass, the refresh, the edit and the
 * reset share WriteMissingTemplates, which leaves existing files alone, so bringing a built-in
 * version back means deleting the file first. WriteScratchTemplate instead makes a newly named
 * file in the temp folder for one use.
 */
#include "documents/Templates.h"

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "documents/RtfReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace vodra {

namespace {

// The extension comes from the file name, so "ModelFact4.rtf" gives ".rtf" and the resource must
// carry the same one. scratchPrefix stays empty, which is how WriteScratchTemplate knows to refuse
// such a template.
TemplateInfo kept(const char* name, const char* type, const char* fileName, const char* flag = "",
                  QStringList older = {})
{
    TemplateInfo t;
    t.name = name;
    t.type = type;
    t.fileName = fileName;
    t.extension = "." + QFileInfo(t.fileName).suffix();
    t.flagKey = flag;
    t.olderFiles = std::move(older);
    return t;
}

// The extension is passed with its dot, because fileName stays empty and there is nothing to
// derive it from.
TemplateInfo scratch(const char* name, const char* type, const char* prefix, const char* extension)
{
    TemplateInfo t;
    t.name = name;
    t.type = type;
    t.scratchPrefix = prefix;
    t.extension = extension;
    return t;
}

// Upper case on both parts makes overrides match as loosely as FindTemplate does: "Mod2" of
// "Incluse" becomes "INCLUSE/MOD2". The type is part of the key, so a lookup with an empty type
// does not find an override set with one.
QString overrideKey(const QString& name, const QString& type)
{
    return type.toUpper() + "/" + name.toUpper();
}

// A key that holds std::nullopt means "pretend the template is absent"; no key at all means "use
// the resource".
QHash<QString, std::optional<QByteArray>>& overrides()
{
    static QHash<QString, std::optional<QByteArray>> map;
    return map;
}

// exists() follows links and is false for a link whose target is gone. The second test counts such
// a link as present, so the start-up pass does not write over it.
bool isMissing(const QString& path)
{
    const QFileInfo fi(path);
    return !fi.exists() && !fi.isSymLink();
}

// Runs the steps of one start-up (or reset) pass and gathers what the program could not supply.
class Writer
{
public:
    explicit Writer(const AppContext& ctx) : m_ctx(ctx) {}

    // Writes the template of that data-folder file; true when it was written.
    bool write(const QString& fileName)
    {
        const TemplateInfo* t = FindTemplateByFile(fileName);
        if (!t)
            return false;
        QString message;
        const TemplateWrite r = WriteTemplateFile(t->name, t->type, m_ctx.dataPath(fileName), &message);
        // Only a lacking built-in is reported. The message of a held file is dropped here, and a
        // TemplateError passes through and ends the whole pass.
        if (r == TemplateWrite::NoBuiltin)
            m_problems.append(message);
        return r == TemplateWrite::Written;
    }
    bool writeWhenMissing(const QString& fileName)
    {
        // False both when the file was already there and when it could not be written, so a caller
        // that deletes older files on true does so only just after a new one has appeared.
        return isMissing(m_ctx.dataPath(fileName)) && write(fileName);
    }
    void remove(const QString& fileName) { DeleteUnheldFile(m_ctx.dataPath(fileName)); }
    void removeOlder(const QString& fileName)
    {
        if (const TemplateInfo* t = FindTemplateByFile(fileName))
            for (const QString& old : t->olderFiles)
                remove(old);
    }
    QStringList problems() const { return m_problems; }

private:
    // Kept by reference, so the context must outlive the Writer.
    const AppContext& m_ctx;
    QStringList m_problems;
};

} // namespace

// Uses the built-in name and not the data-folder name: "ModelFact4.rtf" is read from
// ":/templates/Incluse/Mod2.rtf". Resource paths are case-sensitive, so the spelling in the tables
// counts.
QString TemplateInfo::resourcePath() const
{
    return ":/templates/" + type + "/" + name + extension;
}

// File names must stay unique here, since FindTemplateByFile returns the first match. The list is
// never changed after it is built, so pointers to its entries stay valid.
const QList<TemplateInfo>& DataFolderTemplates()
{
    static const QList<TemplateInfo> list = {
        kept("Instiintare", "MODEL", "Instiintare.rtf", "MODINS"),
        kept("Somatie", "MODEL", "Somatie.rtf", "MODSOM"),
        kept("Mod1", "Incluse", "ModelChitanta2.rtf", "MODCHIT2", {"ModelChitanta.rtf"}),
        kept("Mod1D", "Incluse", "ModelChitantaD.rtf"),
        kept("BordApaF", "Incluse", "BordApaF2.xls", "", {"BordApaF.xls"}),
        kept("BordAnalitic", "Incluse", "BordAnalitic.xls"),
        kept("Mod2", "Incluse", "ModelFact4.rtf", "MODFACT4",
             {"ModelFact.rtf", "ModelFact2.rtf", "ModelFact3.rtf"}),
        kept("FacturaTVA", "Incluse", "FacturaTVA4.xls", "MODFACTTVA4",
             {"FacturaTVA.xls", "FacturaTVA2.xls"}),
        kept("RC", "Incluse", "RC.xls"),
        kept("JurnalV", "Incluse", "JurnalV.xls"),
        kept("ListaChit", "Incluse", "ListaChit.xls"),
    };
    return list;
}

const QList<TemplateInfo>& ScratchTemplates()
{
    static const QList<TemplateInfo> list = {
        scratch("SitFin", "MODEL", "FisSit", ".xls"),
        scratch("Solduri", "MODEL", "Soldt", ".xls"),
        scratch("ListaFactPen", "Incluse", "ListaFactP", ".xls"),
        scratch("Sit2", "Incluse", "Sit2", ".xls"),
        scratch("BordSintetic", "Incluse", "BalS", ".xls"),
        scratch("DeIncasat", "MODEL", "DeIncX", ".xls"),
        scratch("ConCan", "MODEL", "ConCan", ".xls"),
        scratch("CenIns", "MODEL", "CenIns", ".xls"),
        // Written under names of their own by their users.
        scratch("XMLANAF", "MODEL", "", ".xml"),
        scratch("DIST", "MODEL", "", ".zip"),
    };
    return list;
}

// With an empty type the first entry of that name wins, data-folder templates before scratch ones.
// The pointer belongs to a static table and must not be deleted.
const TemplateInfo* FindTemplate(const QString& name, const QString& type)
{
    for (const auto* list : {&DataFolderTemplates(), &ScratchTemplates()})
        for (const TemplateInfo& t : *list)
            if (t.name.compare(name, Qt::CaseInsensitive) == 0 &&
                (type.isEmpty() || t.type.compare(type, Qt::CaseInsensitive) == 0))
                return &t;
    return nullptr;
}

const TemplateInfo* FindTemplateByFile(const QString& fileName)
{
    for (const TemplateInfo& t : DataFolderTemplates())
        if (t.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

void SetBuiltinTemplateOverride(const QString& name, const QString& type,
                                const std::optional<QByteArray>& bytes)
{
    overrides().insert(overrideKey(name, type), bytes);
}

void ClearBuiltinTemplateOverrides()
{
    overrides().clear();
}

// An override is honoured even for a name in neither table. On failure *bytes is left as it was;
// message may be null, bytes may not.
bool BuiltinTemplateBytes(const QString& name, const QString& type, QByteArray* bytes, QString* message)
{
    const QString missing = "Modelul incorporat " + name + " (" + type + ") lipseste din program!";
    const auto o = overrides().constFind(overrideKey(name, type));
    if (o != overrides().constEnd()) {
        if (!o.value()) {
            if (message)
                *message = missing;
            return false;
        }
        *bytes = *o.value();
        return true;
    }
    const TemplateInfo* t = FindTemplate(name, type);
    // For an unknown template the file object gets an empty path, but the test of t below comes
    // first, so it is never opened.
    QFile f(t ? t->resourcePath() : QString());
    if (!t || !f.open(QIODevice::ReadOnly)) {
        if (message)
            *message = missing;
        return false;
    }
    *bytes = f.readAll();
    return true;
}

TemplateWrite WriteTemplateFile(const QString& name, const QString& type, const QString& destination,
                                QString* message)
{
    QByteArray bytes;
    // Nothing is deleted before the bytes are at hand, so a program that lacks a template
    // never takes the administrator's copy away.
    if (!BuiltinTemplateBytes(name, type, &bytes, message))
        return TemplateWrite::NoBuiltin;
    const QString shown = QDir::toNativeSeparators(destination);
    // The deletion doubles as the test that the destination is free; a path with no file passes
    // too.
    if (!DeleteUnheldFile(destination)) {
        if (message)
            *message = "Fisierul " + shown + " este deschis in alt program si nu poate fi inlocuit.";
        return TemplateWrite::Held;
    }
    QSaveFile out(destination);
    // A short write stops before commit(), and without commit() QSaveFile discards its temporary
    // file, so nothing appears at the destination.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw TemplateError("Nu pot scrie in " + shown + "!\r" + out.errorString());
    return TemplateWrite::Written;
}

QStringList WriteMissingTemplates(const AppContext& ctx)
{
    Writer w(ctx);
    w.writeWhenMissing("Instiintare.rtf");
    w.writeWhenMissing("Somatie.rtf");
    if (w.writeWhenMissing("ModelChitanta2.rtf"))
        w.removeOlder("ModelChitanta2.rtf");
    w.writeWhenMissing("ModelChitantaD.rtf");
    // This template drops its older file before the new one is written, hence the probe; the
    // others do it after a successful write.
    if (isMissing(ctx.dataPath("BordApaF2.xls"))) {
        QByteArray probe;
        // The older name goes only when the new one can take its place.
        if (BuiltinTemplateBytes("BordApaF", "Incluse", &probe))
            w.removeOlder("BordApaF2.xls");
        // Runs even when the probe failed, because write() is what adds the missing template to
        // the problems.
        w.write("BordApaF2.xls");
    }
    // Rewritten at every start, so an edited copy never survives (skipped while held).
    w.write("BordAnalitic.xls");
    if (w.writeWhenMissing("ModelFact4.rtf"))
        w.removeOlder("ModelFact4.rtf");
    if (w.writeWhenMissing("FacturaTVA4.xls"))
        w.removeOlder("FacturaTVA4.xls");
    w.writeWhenMissing("RC.xls");
    w.remove("ListaFact.xls"); // no longer used
    w.writeWhenMissing("JurnalV.xls");
    w.writeWhenMissing("ListaChit.xls");
    return w.problems();
}

// A held file survives the deletion, and the pass then finds it present and leaves it. Other
// missing templates are restored along the way.
QStringList RefreshTemplate(const AppContext& ctx, const QString& fileName)
{
    DeleteUnheldFile(ctx.dataPath(fileName));
    return WriteMissingTemplates(ctx);
}

QString WriteScratchTemplate(const AppContext& ctx, const QString& name, QString* message)
{
    const TemplateInfo* t = FindTemplate(name);
    if (!t || t->scratchPrefix.isEmpty()) {
        if (message)
            *message = "Modelul " + name + " nu se scrie in folderul temporar.";
        return QString();
    }
    // Checked before a scratch name is looked for, so a lacking template is reported as such and
    // not as a folder problem.
    QByteArray probe;
    if (!BuiltinTemplateBytes(t->name, t->type, &probe, message))
        return QString();
    const QString path = TempFileName(ctx, t->scratchPrefix, t->extension);
    if (path.isEmpty()) {
        if (message)
            *message = "Nu pot scrie in " + QDir::toNativeSeparators(ctx.tempFolder) + "!";
        return QString();
    }
    if (!WriteTemplate(t->name, t->type, path, message))
        return QString();
    return path;
}

// With VAT the invoice entry gives "FacturaTVA4.xls"; "Model Chitanta" has no VAT file and gives
// "ModelChitanta2.rtf" either way.
QString TemplateMenuEntry::file(bool vatApplies) const
{
    return vatApplies && !vatFileName.isEmpty() ? vatFileName : fileName;
}

// Tests vatFileName, not vatFlagKey, so that file and flag always come from the same pair.
QString TemplateMenuEntry::flag(bool vatApplies) const
{
    return vatApplies && !vatFileName.isEmpty() ? vatFlagKey : flagKey;
}

const QList<TemplateMenuEntry>& TemplateMenuEntries()
{
    static const QList<TemplateMenuEntry> list = {
        {"Model Factura", "ModelFact4.rtf", "MODFACT4", "FacturaTVA4.xls", "MODFACTTVA4"},
        {"Model Chitanta", "ModelChitanta2.rtf", "MODCHIT2", "", ""},
        {"Model Chitanta alte incasari", "ModelChitantaD.rtf", "", "", ""},
        {"Model Registru de casa", "RC.xls", "", "", ""},
        {"Model Instiintare", "Instiintare.rtf", "MODINS", "", ""},
        {"Model Somatie/Titlu executoriu", "Somatie.rtf", "MODSOM", "", ""},
        {"Model Lista facturilor eliberate", "JurnalV.xls", "", "", ""},
        {"Model Lista Incasarilor", "ListaChit.xls", "", "", ""},
    };
    return list;
}

bool EditTemplate(const AppContext& ctx, const TemplateMenuEntry& entry, bool vatApplies)
{
    const QString file = entry.file(vatApplies);
    const QString path = ctx.dataPath(file);
    QStringList problems;
    if (isMissing(path))
        problems = WriteMissingTemplates(ctx);
    // Checked again because the pass above may have supplied the file; only the state on disk
    // decides.
    if (isMissing(path)) {
        QString text =
            "\rModelul " + file + " nu exista in " + QDir::toNativeSeparators(ctx.dataFolder) + "!";
        for (const QString& p : problems)
            text += "\r" + p;
        Mesaj("Modificare model", text, MsgError, BtnOk);
        return false;
    }
    // The edit happens in another program, so the flag records that the file was offered for
    // editing, not that it changed.
    const QString flag = entry.flag(vatApplies);
    if (!flag.isEmpty())
        WriteSetting(ctx, "CONST", flag, "DA");
    if (!OpenResult(path)) {
        Mesaj("Modificare model", "\rNu pot deschide " + QDir::toNativeSeparators(path) + "!", MsgError,
              BtnOk);
        return false;
    }
    return true;
}

bool ResetTemplate(const AppContext& ctx, const TemplateMenuEntry& entry, bool vatApplies)
{
    const QString title = "Initializare Model de listare";
    if (Mesaj(title, "\rDoriti sa initializam modelul de listare?", MsgWarning, BtnDa | BtnNu) != ResDa)
        return false;
    const QString file = entry.file(vatApplies);
    const TemplateInfo* t = FindTemplateByFile(file);
    QByteArray probe;
    QString message;
    if (!t || !BuiltinTemplateBytes(t->name, t->type, &probe, &message)) {
        // Deleting now would leave the utility without any copy of the template.
        Mesaj(title, "\r" + (message.isEmpty() ? "Modelul " + file + " nu este cunoscut!" : message),
              MsgError, BtnOk);
        return false;
    }
    // Must come before WriteMissingTemplates, which would otherwise find the edited file and keep
    // it.
    DeleteUnheldFile(ctx.dataPath(file));
    const QString flag = entry.flag(vatApplies);
    if (!flag.isEmpty())
        WriteSetting(ctx, "CONST", flag, "DA");
    WriteMissingTemplates(ctx);
    Mesaj(title, "\rModelul a fost initializat.", MsgInfo, BtnOk);
    return true;
}

} // namespace vodra
