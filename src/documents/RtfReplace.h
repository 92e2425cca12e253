#pragma once

// Fills RTF templates edited by the utility in a word processor.  The engine works on the
// template's text lines and never parses RTF: it relies on the layout word processors give
// RTF files, a header of tables up to the first "\pard" and a body that ends with the
// document's closing brace.  Placeholders are texts in square brackets, such as "[NUMEP]".

#include "base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vodra {

// A read or write failure in the middle of a document; the running action ends and the text
// is shown to the operator.  The result file is then incomplete.
class RtfError : public Error
{
public:
    using Error::Error;
};

// True while another program has the document open.  The office programs of this platform
// keep a lock file ".~lock.<name>#" beside a document they have open.
bool IsDocumentHeld(const QString& path);
// Deletes path unless it is held or cannot be removed; true when no file is left at path.
bool DeleteUnheldFile(const QString& path);

class TRTFReplace
{
public:
    QString RTFSursa; // the template, read only
    QString RTFDest;  // the result file

    // Sets RTFDest to the first of path + "0.rtf" ... path + "99.rtf" that does not exist or
    // can be deleted (it is deleted).  False, with RTFDest emptied, when none is free.
    bool PickDest(const QString& pathWithoutExtension);

    // Writes the template's header (every line before the first "\pard") into RTFDest.
    // False, with errorString() set, when the template is missing, empty or has no "\pard",
    // or when RTFDest cannot be written; the caller then skips the document.
    bool BeginDocument();

    // Appends a placeholder (with its brackets) and its value; the value is converted to
    // Windows-1250 and escaped.  The bytes form takes a value already in Windows-1250.
    void AddTag(const QString& placeholder, const QString& value);
    void AddTag(const QByteArray& placeholder, const QByteArray& value);

    // Appends one filled copy of the template's body, without the final closing brace.
    void WriteBody();
    // The same copy filled as ReplaceAll fills (values as given: no upper case, no dots for
    // empty values), so that many acts in one file print as each prints alone.
    void WriteBodyAsIs();
    // Appends a page break line.
    void NewPage();
    // Appends the document's closing brace.
    void EndDocument();
    // Rewrites RTFDest as the whole template, every line from the first one holding marker
    // on filled (values as given: no upper case, no dots for empty values).
    void ReplaceAll(const QByteArray& marker);
    // The desktop's "open" action on RTFDest when it names an existing file.
    bool OpenResult() const;

    const QString& errorString() const { return m_error; }

    // The escaping AddTag applies: braces become parentheses, a backslash is doubled so it
    // prints as itself, and the capitals S and T with cedilla are written as RTF escapes.
    static QByteArray EscapeValue(const QByteArray& value);
    // One template line filled with the current pairs, as WriteBody and ReplaceAll do it.
    QByteArray FillLine(const QByteArray& line) const;
    QByteArray ReplaceLine(const QByteArray& line) const;
    void ClearTags() { m_pairs.clear(); }

private:
    struct Pair
    {
        QByteArray tag;
        QByteArray value;
    };
    QList<QByteArray> readTemplate() const;
    void writeBody(bool asIs);
    void appendLines(const QList<QByteArray>& lines) const;

    QList<Pair> m_pairs;
    QString m_error;
};

} // namespace vodra
