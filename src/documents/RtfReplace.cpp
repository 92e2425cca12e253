/*
 * Fills an RTF template with placeholder/value pairs and writes the result as one document,
 * possibly holding several filled copies. PickDest chooses the result name, and BeginDocument
 * starts the file with what precedes the first \pard of the template. After that AddTag collects
 * pairs, WriteBody or WriteBodyAsIs appends one filled copy, NewPage separates copies and
 * EndDocument writes the closing brace. The copies share the pair list, and writing a copy, a page
 * break or the end empties it. ReplaceAll is a separate route that writes a whole document in one
 * call.
 */
#include "documents/RtfReplace.h"

#include "common/Ui.h"
#include "store/Cp1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vodra {

namespace {

const QByteArray kPard = "\\pard";
const QByteArray kEol = "\r\n";
const QByteArray kEmptyValue = "..........";

// Folds ASCII letters only, so accented code page bytes must match exactly and the result does not
// depend on the locale.
char foldAZ(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Position of needle in hay at or after from, letters a-z compared without regard to case.
qsizetype indexOfFolded(const QByteArray& hay, const QByteArray& needle, qsizetype from)
{
    const qsizetype n = needle.size();
    // A needle that starts with no letter (a placeholder starts with "[") is looked for at its
    // first byte only: most template lines hold none, and a list fills thousands of copies.
    const char first = n > 0 ? needle[0] : 0;
    // True when the first byte is not a letter: the first test rules out a-z, the second A-Z. A
    // letter could appear in either case, so a plain byte search for it would miss matches.
    const bool jump = n > 0 && foldAZ(first) == first && !(first >= 'A' && first <= 'Z');
    for (qsizetype i = from; i + n <= hay.size(); ++i) {
        if (jump) {
            i = hay.indexOf(first, i);
            // The jump can land past the last possible start, which the loop condition has already
            // checked for the old i only. Without this second test the comparison below would read
            // beyond the end of hay.
            if (i < 0 || i + n > hay.size())
                return -1;
        }
        qsizetype k = 0;
        while (k < n && foldAZ(hay[i + k]) == foldAZ(needle[k]))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

bool hasLowerAZ(const QByteArray& s)
{
    for (const char c : s)
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

QByteArray upperAZ(QByteArray s)
{
    for (char& c : s)
        c = foldAZ(c);
    return s;
}

// Blanks and control bytes off both ends, as the word processors' own line trimming does.
QByteArray trimmed(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // The cast matters where char is signed: accented bytes would be negative there, count as
    // below 0x20 and be cut off.
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.mid(b, e - b);
}

int braceBalance(const QByteArray& s)
{
    return int(s.count('{')) - int(s.count('}'));
}

// CR LF, LF and a lone CR all end a line; a final line end adds no empty line.
QList<QByteArray> splitLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(data.mid(start, i - start));
        // CR LF is one line end; without this step the LF would add an empty line after each line.
        if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        lines.append(data.mid(start));
    return lines;
}

qsizetype firstLineWith(const QList<QByteArray>& lines, const QByteArray& marker)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(marker))
            return i;
    return -1;
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void writeAll(QFile& f, const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + kEol;
    // The flush brings errors of buffered data out here, where they can still be thrown; closing
    // the file in the destructor would lose them.
    if (f.write(out) != out.size() || !f.flush())
        throw RtfError("Nu pot scrie in " + nativePath(f.fileName()) + "!\r" + f.errorString());
}

} // namespace

// An office program keeps a lock file beside a document it has open: for "Rap0.rtf" the name
// tested is ".~lock.Rap0.rtf#" in the same folder.
bool IsDocumentHeld(const QString& path)
{
    const QFileInfo fi(path);
    return QFileInfo::exists(fi.absolutePath() + "/.~lock." + fi.fileName() + "#");
}

// True means the name is free afterwards, which includes a file that was never there.
bool DeleteUnheldFile(const QString& path)
{
    const QFileInfo fi(path);
    // exists() follows links, so a link with a missing target needs the second test to be noticed
    // and removed.
    if (!fi.exists() && !fi.isSymLink())
        return true;
    if (IsDocumentHeld(path))
        return false;
    if (fi.isDir() && !fi.isSymLink())
        return false;
    return QFile::remove(path);
}

// Tries the endings 0 to 99 and deletes an earlier result that is in the way. On failure RTFDest
// is left empty, which the writing methods report as an error.
bool TRTFReplace::PickDest(const QString& pathWithoutExtension)
{
    for (int i = 0; i < 100; ++i) {
        const QString name = pathWithoutExtension + QString::number(i) + ".rtf";
        if (DeleteUnheldFile(name)) {
            RTFDest = name;
            return true;
        }
    }
    RTFDest.clear();
    return false;
}

// Keeps a value from changing the structure of the document: a brace would open or close a group
// and a backslash would start a control word. Two byte values go out as RTF hex escapes, while
// other accented bytes pass unchanged.
QByteArray TRTFReplace::EscapeValue(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (static_cast<unsigned char>(c)) {
        case '{':
            out += '(';
            break;
        case '}':
            out += ')';
            break;
        case '\\':
            out += "\\\\";
            break;
        case 0xAA:
            out += "\\'aa";
            break;
        case 0xDE:
            out += "\\'de";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void TRTFReplace::AddTag(const QString& placeholder, const QString& value)
{
    AddTag(store::toCp1250(placeholder), store::toCp1250(value));
}

// The value is escaped once, here, so both ways of filling insert it as it is. Pairs are applied
// in the order added; with a repeated placeholder the first pair takes the matches.
void TRTFReplace::AddTag(const QByteArray& placeholder, const QByteArray& value)
{
    if (placeholder.isEmpty())
        return; // an empty placeholder would match everywhere
    m_pairs.append({placeholder, EscapeValue(value)});
}

QByteArray TRTFReplace::FillLine(const QByteArray& line) const
{
    QByteArray out = line;
    // Bytes the line holds: a placeholder whose first byte is not among them cannot be found,
    // so most lines of a template are passed over without a search for each pair.  Inserted
    // values add their bytes, since later pairs search them too.
    bool present[256] = {};
    const auto note = [&present](const QByteArray& bytes) {
        for (const char c : bytes) {
            present[static_cast<unsigned char>(foldAZ(c))] = true;
            present[static_cast<unsigned char>(c)] = true;
        }
    };
    note(out);
    for (const Pair& p : m_pairs) {
        if (!p.tag.isEmpty() && !present[static_cast<unsigned char>(p.tag[0])] &&
            !present[static_cast<unsigned char>(foldAZ(p.tag[0]))])
            continue;
        qsizetype from = 0;
        qsizetype at;
        while ((at = indexOfFolded(out, p.tag, from)) >= 0) {
            const QByteArray written = out.mid(at, p.tag.size());
            QByteArray value = p.value;
            // An empty value leaves a dotted gap in the printed form.
            if (value.isEmpty())
                value = kEmptyValue;
            else if (written.size() > 4 && !hasLowerAZ(written))
                value = upperAZ(value);
            out.replace(at, p.tag.size(), value);
            note(value);
            // The search goes on behind the inserted value, so a value containing its own
            // placeholder cannot loop forever.
            from = at + value.size();
        }
    }
    return out;
}

// Unlike FillLine, an empty value simply removes the placeholder and capitals in the template have
// no effect on the value.
QByteArray TRTFReplace::ReplaceLine(const QByteArray& line) const
{
    QByteArray out = line;
    for (const Pair& p : m_pairs) {
        qsizetype from = 0;
        qsizetype at;
        while ((at = indexOfFolded(out, p.tag, from)) >= 0) {
            out.replace(at, p.tag.size(), p.value);
            from = at + p.value.size();
        }
    }
    return out;
}

QList<QByteArray> TRTFReplace::readTemplate() const
{
    QFile f(RTFSursa);
    if (!f.open(QIODevice::ReadOnly))
        throw RtfError("Nu pot citi modelul de listare " + nativePath(RTFSursa) + "!\r" + f.errorString());
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw RtfError("Nu pot citi modelul de listare " + nativePath(RTFSursa) + "!\r" + f.errorString());
    return splitLines(data);
}

// Opens the result for each call and adds at its end, so the header and the copies already written
// stay.
void TRTFReplace::appendLines(const QList<QByteArray>& lines) const
{
    if (RTFDest.isEmpty())
        throw RtfError("Nu este ales fisierul rezultat!");
    QFile f(RTFDest);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw RtfError("Nu pot scrie in " + nativePath(RTFDest) + "!\r" + f.errorString());
    writeAll(f, lines);
}

bool TRTFReplace::BeginDocument()
{
    m_error.clear();
    // Pairs added before this call are lost; AddTag belongs after it.
    m_pairs.clear();
    if (RTFSursa.isEmpty()) {
        m_error = "Nu este ales modelul de listare!";
        return false;
    }
    if (!QFileInfo(RTFSursa).isFile()) {
        m_error = "Modelul de listare " + nativePath(RTFSursa) + " nu exista!";
        return false;
    }
    if (RTFDest.isEmpty()) {
        m_error = "Nu este ales fisierul rezultat!";
        return false;
    }
    QFile src(RTFSursa);
    if (!src.open(QIODevice::ReadOnly)) {
        m_error = "Nu pot citi modelul de listare " + nativePath(RTFSursa) + "!\r" + src.errorString();
        return false;
    }
    const QByteArray data = src.readAll();
    const bool readFailed = src.error() != QFileDevice::NoError;
    src.close();

    // The template is read before the result is truncated, so an unreadable template path leaves
    // an earlier result untouched.
    QFile dest(RTFDest);
    if (!dest.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = "Nu pot scrie in " + nativePath(RTFDest) + "!\r" + dest.errorString();
        return false;
    }
    const QList<QByteArray> lines = splitLines(data);
    const qsizetype body = firstLineWith(lines, kPard);
    if (readFailed || lines.isEmpty() || body < 0) {
        // The result has just been emptied, so it is removed instead of leaving a blank file
        // behind.
        dest.close();
        dest.remove();
        if (readFailed)
            m_error = "Nu pot citi modelul de listare " + nativePath(RTFSursa) + "!";
        else if (lines.isEmpty())
            m_error = "Modelul de listare " + nativePath(RTFSursa) + " este gol!";
        else
            m_error = "Modelul de listare " + nativePath(RTFSursa) +
                      " nu are forma unui document RTF (lipseste \\pard)!";
        return false;
    }
    QList<QByteArray> header = lines.mid(0, body);
    // A first \pard may share its line with header text: from "{\rtf1\ansi\pard Hi" the part
    // "{\rtf1\ansi" goes to the header, and writeBody starts at "\pard Hi".
    const QByteArray before = trimmed(lines[body].left(lines[body].indexOf(kPard)));
    if (!before.isEmpty())
        header.append(before);
    try {
        writeAll(dest, header);
    } catch (const RtfError& e) {
        m_error = e.message();
        return false;
    }
    return true;
}

void TRTFReplace::WriteBody()
{
    writeBody(false);
}

void TRTFReplace::WriteBodyAsIs()
{
    writeBody(true);
}

void TRTFReplace::writeBody(bool asIs)
{
    const auto fill = [this, asIs](const QByteArray& line) {
        return asIs ? ReplaceLine(line) : FillLine(line);
    };
    const QList<QByteArray> lines = readTemplate();
    const qsizetype body = firstLineWith(lines, kPard);
    if (body < 0) {
        m_pairs.clear();
        throw RtfError("Modelul de listare " + nativePath(RTFSursa) +
                       " nu are forma unui document RTF (lipseste \\pard)!");
    }
    QList<QByteArray> out;
    qsizetype next = body + 1;
    QByteArray cur = lines[body].mid(lines[body].indexOf(kPard));
    // Counting starts at 1 for the document brace that the header leaves open. With the lines
    // "\pard A", "{\b B}" and "C}" the depth runs 1, 1, 0, so the first two are written whole and
    // the last as "C". Template lines after the closing one are ignored.
    int depth = 1 + braceBalance(cur);
    while (next < lines.size() && depth != 0) {
        if (!cur.isEmpty())
            out.append(fill(cur));
        cur = lines[next++];
        depth += braceBalance(cur);
    }
    // The line that closed the document, without its final brace (EndDocument writes it once).
    QByteArray last = trimmed(cur);
    last.chop(1);
    if (!last.isEmpty())
        out.append(fill(last));
    m_pairs.clear();
    appendLines(out);
}

// Tags for the next copy must be added after this call, because it empties the pair list.
void TRTFReplace::NewPage()
{
    m_pairs.clear();
    appendLines({" \\par \\page "});
}

void TRTFReplace::EndDocument()
{
    m_pairs.clear();
    appendLines({"}"});
}

// Lines before the first one holding the marker are copied unchanged, and replacement starts with
// that line. The template's own closing brace is copied along, so neither BeginDocument nor
// EndDocument is needed. The marker is matched with regard to case.
void TRTFReplace::ReplaceAll(const QByteArray& marker)
{
    const QList<QByteArray> lines = readTemplate();
    const qsizetype start = firstLineWith(lines, marker);
    if (start < 0) {
        m_pairs.clear();
        throw RtfError("Modelul de listare " + nativePath(RTFSursa) + " nu contine " +
                       QString::fromLatin1(marker) + "!");
    }
    QList<QByteArray> out = lines.mid(0, start);
    for (qsizetype i = start; i < lines.size(); ++i)
        out.append(ReplaceLine(lines[i]));
    m_pairs.clear();
    if (RTFDest.isEmpty())
        throw RtfError("Nu este ales fisierul rezultat!");
    QFile f(RTFDest);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RtfError("Nu pot scrie in " + nativePath(RTFDest) + "!\r" + f.errorString());
    writeAll(f, out);
}

bool TRTFReplace::OpenResult() const
{
    if (RTFDest.isEmpty() || !QFileInfo(RTFDest).isFile())
        return false;
    // The namespace is required: the bare name would find this member, which takes no argument.
    return vodra::OpenResult(RTFDest);
}

} // namespace vodra
