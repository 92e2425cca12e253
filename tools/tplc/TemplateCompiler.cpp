/*
 * Turns the text of a template into an xls::Workbook, one statement per line. Compiler::run goes
 * through the lines twice: the first pass only adds the sheets, the second carries out the
 * statements in order on the sheet last started. Lexer splits a line into Tokens, the first word
 * picks the handler, and the handler checks the other words before it calls the workbook. Styles
 * are kept as definitions and enter the workbook when a cell first uses them. Helpers report a
 * mistake by throwing a QString, which run turns into a CompileError with source name and line.
 */
#include "TemplateCompiler.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <optional>

namespace vodra::tplc {

namespace {

// One word of a line, in the forms the statements need. For bold=yes the key is bold and the value
// yes; for a plain A1 both are A1; for "a b" the key is empty and the value is a b. The empty key
// keeps a quoted word from passing as an attribute name.
struct Token
{
    QString raw;   // as written, quotes included
    QString key;   // key=value: the key; otherwise the whole word
    QString value; // key=value: the value, unquoted; a quoted word: its text
    bool hasValue = false;
    bool quoted = false; // the word (or its value) was a quoted text
    // Offset of the word in the line, from which a formula is taken up again unsplit.
    qsizetype start = 0;
};

// Walks one line from left to right. m_pos only moves forward, and between calls it rests just
// behind the last word read.
class Lexer
{
public:
    explicit Lexer(const QString& line) : m_line(line) {}

    // The next blank-separated word; a quoted text may hold blanks and the escapes \" \\ \n
    // \t.  Throws QString on an unterminated quote.
    bool next(Token& token)
    {
        skipBlanks();
        if (m_pos >= m_line.size())
            return false;
        // Callers pass the same Token for word after word, so the flags of the previous one are
        // cleared first.
        token = Token();
        token.start = m_pos;
        QString bare;
        QString quotedText;
        bool inValue = false;
        while (m_pos < m_line.size() && !m_line.at(m_pos).isSpace()) {
            const QChar c = m_line.at(m_pos);
            if (c == '"') {
                // readQuoted moves past the closing quote, and the word then goes on to the next
                // blank; the blank inside format="0 0" therefore does not end it.
                quotedText = readQuoted();
                token.quoted = true;
                continue;
            }
            // Only the first = after a bare key splits the word. A leading = finds bare empty and
            // stays in the word, which keeps =A1 recognisable as a formula; in a=b=c the value is
            // b=c.
            if (c == '=' && !inValue && !bare.isEmpty() && !token.quoted) {
                inValue = true;
                token.key = bare;
                bare.clear();
                ++m_pos;
                continue;
            }
            bare += c;
            ++m_pos;
        }
        // Cut from the line itself, so error messages show the word with its quotes and escapes as
        // typed.
        token.raw = m_line.mid(token.start, m_pos - token.start);
        if (inValue) {
            token.hasValue = true;
            token.value = token.quoted ? quotedText : bare;
        } else {
            token.key = token.quoted ? QString() : bare;
            token.value = token.quoted ? quotedText : bare;
        }
        return true;
    }

    // What is left of the line from offset on, trimmed.
    QString from(qsizetype offset) const { return m_line.mid(offset).trimmed(); }
    // Ends the line for next(), which then returns false; needed once a formula has taken all that
    // was left.
    void skipToEnd() { m_pos = m_line.size(); }

private:
    void skipBlanks()
    {
        while (m_pos < m_line.size() && m_line.at(m_pos).isSpace())
            ++m_pos;
    }

    // Expects m_pos on the opening quote and leaves it just behind the closing one. A backslash
    // before a character without a meaning of its own is dropped, so \q gives q.
    QString readQuoted()
    {
        QString out;
        ++m_pos; // opening quote
        while (m_pos < m_line.size()) {
            const QChar c = m_line.at(m_pos++);
            if (c == '"')
                return out;
            // A backslash that ends the line has nothing to escape; it is kept as text, and the
            // missing quote is reported after the loop.
            if (c == '\\' && m_pos < m_line.size()) {
                const QChar e = m_line.at(m_pos++);
                if (e == 'n')
                    out += '\n';
                else if (e == 't')
                    out += '\t';
                else
                    out += e;
                continue;
            }
            out += c;
        }
        throw QStringLiteral("a text without its closing quote");
    }

    QString m_line;
    qsizetype m_pos = 0;
};

// A style as written, not yet in the workbook. The font and the number format are held beside the
// CellStyle because the latter refers to them by indexes that exist only after styleIndex has
// added them.
struct StyleDef
{
    xls::Font font;
    xls::CellStyle style;
    QString numberFormat;
};

// Reads the letters as a base 26 number with digits from 1 to 26, in upper or lower case: A is 1,
// Z is 26, AB is 1 * 26 + 2 = 28. No letters, more than two letters or a result above
// xls::MaxColumns give nullopt.
std::optional<int> parseColumn(const QString& letters)
{
    if (letters.isEmpty() || letters.size() > 2)
        return std::nullopt;
    int col = 0;
    for (const QChar ch : letters) {
        const QChar c = ch.toUpper();
        // parseCell gathers letters of any alphabet; those outside A to Z are turned down here.
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        col = col * 26 + (c.unicode() - 'A' + 1);
    }
    if (col > xls::MaxColumns)
        return std::nullopt;
    return col;
}

std::optional<int> parseRow(const QString& digits)
{
    bool ok = false;
    const int row = digits.toInt(&ok);
    // toInt accepts a sign, so +3 would pass as row 3 without the test for it.
    if (!ok || row < 1 || row > xls::MaxRows || digits.startsWith('+') || digits.startsWith('-'))
        return std::nullopt;
    return row;
}

// "B12" -> row 12, column 2.
bool parseCell(const QString& text, int* row, int* col)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isLetter())
        ++i;
    // Both parts are needed: neither B nor 12 alone is a cell.
    if (i == 0 || i == text.size())
        return false;
    // Both parts are read before row and col are written, so a failure leaves the caller's values
    // alone.
    const auto c = parseColumn(text.left(i));
    const auto r = parseRow(text.mid(i));
    if (!c || !r)
        return false;
    *row = *r;
    *col = *c;
    return true;
}

// Accepts one cell or two joined by a colon and puts the corners in order: D4:B2 becomes rows 2 to
// 4 and columns 2 to 4. A single B2 gives a range whose first and last cell are the same. On
// failure range keeps its old content.
bool parseRange(const QString& text, xls::CellRange* range)
{
    const QStringList parts = text.split(':');
    if (parts.size() > 2)
        return false;
    int r1 = 0, c1 = 0;
    if (!parseCell(parts.at(0), &r1, &c1))
        return false;
    int r2 = r1, c2 = c1;
    if (parts.size() == 2 && !parseCell(parts.at(1), &r2, &c2))
        return false;
    range->firstRow = std::min(r1, r2);
    range->lastRow = std::max(r1, r2);
    range->firstColumn = std::min(c1, c2);
    range->lastColumn = std::max(c1, c2);
    return true;
}

bool looksLikeReference(const QString& word)
{
    xls::CellRange r;
    return parseRange(word, &r);
}

// The C locale makes the decimal sign a point whatever the locale of the machine, so a template
// reads the same everywhere. The words inf and nan can parse as doubles, hence the extra test for
// a finite value.
std::optional<double> parseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Serves a single run, since the finished workbook is moved out of it. The current sheet, the
// style definitions and the sheet counter carry over from line to line; a style belongs to the
// whole workbook, not to the sheet under which it is written.
class Compiler
{
public:
    explicit Compiler(const QString& sourceName) : m_source(sourceName) {}

    xls::Workbook run(const QString& text)
    {
        const QStringList lines = text.split('\n');
        // Sheets are created first, so that a formula may refer to a sheet written further on.
        for (int pass = 0; pass < 2; ++pass) {
            // In the first pass statement() stops after the sheet lines, so a faulty sheet line
            // near the end is reported before a faulty style attribute near the top.
            m_creatingSheets = pass == 0;
            for (int i = 0; i < lines.size(); ++i) {
                m_line = i + 1;
                QString line = lines.at(i);
                // Takes the rest of a CR LF line end off, as the split removed only the LF.
                if (line.endsWith('\r'))
                    line.chop(1);
                const QString trimmed = line.trimmed();
                // A # makes a comment only as the first character that is not blank; further along
                // the line it is ordinary text.
                if (trimmed.isEmpty() || trimmed.startsWith('#'))
                    continue;
                try {
                    statement(line);
                } catch (const QString& message) {
                    // fail throws out of both loops, so compilation stops at the first mistake.
                    fail(message);
                } catch (const xls::XlsError& e) {
                    fail(e.message());
                }
            }
        }
        // The loop leaves the number of the last line behind, while what follows concerns the
        // template as a whole.
        m_line = 0;
        if (m_book.sheetCount() == 0)
            fail(QStringLiteral("the template has no sheet (a \"sheet\" line is missing)"));
        m_book.setCurrentSheet(0);
        return std::move(m_book);
    }

private:
    // Builds "a.tpl:12: message", or "a.tpl: message" when m_line is 0.
    [[noreturn]] void fail(const QString& message) const
    {
        if (m_line > 0)
            throw CompileError(QStringLiteral("%1:%2: %3").arg(m_source).arg(m_line).arg(message));
        throw CompileError(QStringLiteral("%1: %2").arg(m_source, message));
    }

    // The sheet that the current statement works on. The check in here spares the handlers one of
    // their own. Style lines do not call it and may stand before the first sheet.
    xls::Sheet& sheet()
    {
        if (!m_sheet)
            throw QStringLiteral("no sheet started: write \"sheet <name>\" first");
        return *m_sheet;
    }

    static QList<Token> rest(Lexer& lexer)
    {
        QList<Token> out;
        Token t;
        while (lexer.next(t))
            out << t;
        return out;
    }

    void statement(const QString& line)
    {
        Lexer lexer(line);
        Token first;
        // run passes on no blank line, so there is a first word and the result need not be tested.
        lexer.next(first);
        // A quoted first word is replaced by an empty one, which matches no keyword and no
        // reference and so ends as an unknown statement.
        const QString word = first.quoted ? QString() : first.raw;
        // Handled before the pass is looked at, because both passes act on sheet lines.
        if (word == QLatin1String("sheet"))
            return sheetStatement(rest(lexer));
        if (m_creatingSheets)
            return;
        if (word == QLatin1String("style"))
            return styleStatement(rest(lexer));
        if (word == QLatin1String("columns"))
            return columnsStatement(rest(lexer));
        if (word == QLatin1String("rows"))
            return rowsStatement(rest(lexer));
        if (word == QLatin1String("merge"))
            return mergeStatement(rest(lexer));
        if (word == QLatin1String("pagebreak"))
            return pageBreakStatement(rest(lexer));
        if (word == QLatin1String("page"))
            return pageStatement(rest(lexer));
        if (word == QLatin1String("printarea"))
            return printAreaStatement(rest(lexer));
        if (word == QLatin1String("printtitles"))
            return printTitlesStatement(rest(lexer));
        if (word == QLatin1String("freeze"))
            return freezeStatement(rest(lexer));
        if (word == QLatin1String("gridlines"))
            return gridlinesStatement(rest(lexer));
        // Keywords must match exactly, while references may be in either case: b12 is a cell, but
        // Rows is an unknown statement.
        if (!word.isEmpty() && looksLikeReference(word))
            return cellStatement(word, lexer);
        throw QStringLiteral("unknown statement \"%1\"").arg(first.raw);
    }

    void sheetStatement(const QList<Token>& args)
    {
        if (args.size() != 1)
            throw QStringLiteral("\"sheet\" takes one name");
        // The second pass picks the sheets in the order in which the first added them, so the
        // third sheet line selects index 2. m_sheet points into m_book; this works because no
        // sheet is added once the first pass is over.
        if (m_creatingSheets)
            m_book.addSheet(args.at(0).value);
        else
            m_sheet = &m_book.sheet(m_nextSheet++);
    }

    // --- styles -----------------------------------------------------------------------------
    static xls::BorderStyle borderStyle(const QString& v)
    {
        static const QHash<QString, xls::BorderStyle> kinds = {
            {"none", xls::BorderStyle::None},     {"thin", xls::BorderStyle::Thin},
            {"medium", xls::BorderStyle::Medium}, {"dashed", xls::BorderStyle::Dashed},
            {"dotted", xls::BorderStyle::Dotted}, {"thick", xls::BorderStyle::Thick},
            {"double", xls::BorderStyle::Double}, {"hair", xls::BorderStyle::Hair},
        };
        const auto it = kinds.find(v);
        if (it == kinds.end())
            throw QStringLiteral("unknown border \"%1\" (none, thin, medium, dashed, dotted, thick, "
                                 "double, hair)")
                .arg(v);
        return *it;
    }

    // Returns a palette index, or -1 for automatic, which the callers replace by the automatic
    // value of the field they set. A typed -1 is not a name and lies outside 8..63, so it is
    // refused.
    static int colour(const QString& v)
    {
        static const QHash<QString, int> names = {
            {"black", 8},    {"white", 9}, {"red", 10},  {"green", 11}, {"blue", 12},     {"yellow", 13},
            {"magenta", 14}, {"cyan", 15}, {"gray", 22}, {"grey", 22},  {"darkgray", 23}, {"automatic", -1},
        };
        const auto it = names.find(v);
        if (it != names.end())
            return *it;
        bool ok = false;
        const int index = v.toInt(&ok);
        if (!ok || index < 8 || index > 63)
            throw QStringLiteral("unknown colour \"%1\" (a name or a palette index 8..63)").arg(v);
        return index;
    }

    // A bare word means yes, so bold equals bold=yes. The form bold=no is of use after like, to
    // switch off what the copied style has on.
    static bool flag(const Token& t)
    {
        if (!t.hasValue)
            return true;
        if (t.value == QLatin1String("yes") || t.value == QLatin1String("da"))
            return true;
        if (t.value == QLatin1String("no") || t.value == QLatin1String("nu"))
            return false;
        throw QStringLiteral("%1 takes yes or no, not \"%2\"").arg(t.key, t.value);
    }

    // Both limits are allowed values. Text such as 1.5 fails in toInt and gets the same message as
    // a number out of range.
    static int integerIn(const Token& t, int low, int high)
    {
        bool ok = false;
        const int v = t.value.toInt(&ok);
        if (!ok || v < low || v > high)
            throw QStringLiteral("%1 takes a whole number from %2 to %3").arg(t.key).arg(low).arg(high);
        return v;
    }

    void styleStatement(const QList<Token>& args)
    {
        if (args.isEmpty() || args.at(0).hasValue || args.at(0).quoted)
            throw QStringLiteral("\"style\" takes a name, then its attributes");
        const QString name = args.at(0).raw;
        // For example h1 reads as column H, row 1 and is refused, while head1 has too many letters
        // for a column and is accepted.
        if (looksLikeReference(name))
            throw QStringLiteral("the style name \"%1\" reads as a cell reference").arg(name);
        // Attributes are applied from left to right to a fresh definition, so of two that set the
        // same field the later one wins.
        StyleDef def;
        for (int i = 1; i < args.size(); ++i)
            styleAttribute(def, args.at(i));
        m_styleDefs.insert(name, def);
        // A name may be defined again. Dropping the cached index makes styleIndex build the new
        // definition at its next use; without this, later cells would still get the old one.
        m_styles.remove(name);
    }

    void styleAttribute(StyleDef& def, const Token& t)
    {
        const QString& k = t.key;
        xls::CellStyle& s = def.style;
        // For a bare word value holds the word itself, so without this check a lone font would set
        // a font named "font".
        const auto needValue = [&] {
            if (!t.hasValue)
                throw QStringLiteral("%1 needs a value (%1=...)").arg(k);
        };
        if (k == QLatin1String("like")) {
            needValue();
            const auto it = m_styleDefs.find(t.value);
            if (it == m_styleDefs.end())
                throw QStringLiteral("style \"%1\" is not defined before this line").arg(t.value);
            // Replaces the whole definition, so like belongs first: with bold like=base the bold
            // is lost unless base has it. It is a copy, and defining base again later does not
            // change this style.
            def = *it;
        } else if (k == QLatin1String("font")) {
            needValue();
            def.font.name = t.value;
        } else if (k == QLatin1String("size")) {
            needValue();
            const auto pt = parseNumber(t.value);
            if (!pt || *pt < 1 || *pt > 409)
                throw QStringLiteral("size takes points from 1 to 409");
            // The height is held in twentieths of a point: size=10.5 gives 210.
            def.font.heightTwips = int(std::lround(*pt * 20));
        } else if (k == QLatin1String("bold")) {
            def.font.bold = flag(t);
        } else if (k == QLatin1String("italic")) {
            def.font.italic = flag(t);
        } else if (k == QLatin1String("strike")) {
            def.font.strikeout = flag(t);
        } else if (k == QLatin1String("underline")) {
            if (!t.hasValue || t.value == QLatin1String("single") || t.value == QLatin1String("yes"))
                def.font.underline = xls::Underline::Single;
            else if (t.value == QLatin1String("double"))
                def.font.underline = xls::Underline::Double;
            else if (t.value == QLatin1String("no") || t.value == QLatin1String("none"))
                def.font.underline = xls::Underline::None;
            else
                throw QStringLiteral("underline takes single, double or none");
        } else if (k == QLatin1String("color")) {
            needValue();
            const int c = colour(t.value);
            def.font.color = c < 0 ? xls::ColorAutomaticFont : c;
        } else if (k == QLatin1String("border")) {
            needValue();
            const xls::BorderStyle b = borderStyle(t.value);
            // Sets the four sides at once, so a single side must come after it: border=thin
            // border-top=none leaves three sides, the other order leaves four.
            s.left.style = s.right.style = s.top.style = s.bottom.style = b;
        } else if (k == QLatin1String("border-left")) {
            needValue();
            s.left.style = borderStyle(t.value);
        } else if (k == QLatin1String("border-right")) {
            needValue();
            s.right.style = borderStyle(t.value);
        } else if (k == QLatin1String("border-top")) {
            needValue();
            s.top.style = borderStyle(t.value);
        } else if (k == QLatin1String("border-bottom")) {
            needValue();
            s.bottom.style = borderStyle(t.value);
        } else if (k == QLatin1String("align")) {
            needValue();
            static const QHash<QString, xls::HAlign> kinds = {
                {"general", xls::HAlign::General},
                {"left", xls::HAlign::Left},
                {"center", xls::HAlign::Center},
                {"right", xls::HAlign::Right},
                {"fill", xls::HAlign::Fill},
                {"justify", xls::HAlign::Justify},
                {"center-across", xls::HAlign::CenterAcrossSelection},
            };
            const auto it = kinds.find(t.value);
            if (it == kinds.end())
                throw QStringLiteral(
                    "align takes general, left, center, right, fill, justify or center-across");
            s.horizontal = *it;
        } else if (k == QLatin1String("valign")) {
            needValue();
            static const QHash<QString, xls::VAlign> kinds = {
                {"top", xls::VAlign::Top},
                {"center", xls::VAlign::Center},
                {"bottom", xls::VAlign::Bottom},
                {"justify", xls::VAlign::Justify},
            };
            const auto it = kinds.find(t.value);
            if (it == kinds.end())
                throw QStringLiteral("valign takes top, center, bottom or justify");
            s.vertical = *it;
        } else if (k == QLatin1String("wrap")) {
            s.wrapText = flag(t);
        } else if (k == QLatin1String("shrink")) {
            s.shrinkToFit = flag(t);
        } else if (k == QLatin1String("indent")) {
            needValue();
            s.indent = integerIn(t, 0, 15);
        } else if (k == QLatin1String("rotate")) {
            needValue();
            s.rotation = integerIn(t, 0, 180);
        } else if (k == QLatin1String("format")) {
            needValue();
            def.numberFormat = t.value;
        } else if (k == QLatin1String("fill")) {
            needValue();
            const int c = colour(t.value);
            // Automatic puts both the pattern and the colour back, which can undo a fill taken
            // over with like. A palette colour goes in together with pattern 1.
            if (c < 0) {
                s.fillPattern = 0;
                s.fillForeground = xls::ColorAutomatic;
            } else {
                s.fillPattern = 1;
                s.fillForeground = c;
            }
        } else if (k == QLatin1String("locked")) {
            s.locked = flag(t);
        } else {
            throw QStringLiteral("unknown style attribute \"%1\"").arg(t.raw);
        }
    }

    // Gives the workbook's index of a style, adding the style at its first use and keeping the
    // index in m_styles. Further cells with the same style take the kept index instead of adding
    // the font, format and style again. A style that no cell uses is never added.
    int styleIndex(const QString& name)
    {
        const auto have = m_styles.find(name);
        if (have != m_styles.end())
            return *have;
        const auto it = m_styleDefs.find(name);
        if (it == m_styleDefs.end())
            throw QStringLiteral("style \"%1\" is not defined").arg(name);
        xls::CellStyle s = it->style;
        // The font and the format come first, because the CellStyle handed to addStyle must
        // already hold their indexes.
        s.font = m_book.addFont(it->font);
        s.numberFormat = it->numberFormat.isEmpty() ? 0 : m_book.addNumberFormat(it->numberFormat);
        const int index = m_book.addStyle(s);
        m_styles.insert(name, index);
        return index;
    }

    // --- cells ------------------------------------------------------------------------------
    void cellStatement(const QString& reference, Lexer& lexer)
    {
        xls::CellRange range;
        // statement() has parsed this very reference before calling, so the result is not checked
        // again.
        parseRange(reference, &range);
        xls::Sheet& sh = sheet();
        std::optional<int> style;
        Token t;
        bool haveValue = false;
        // Reads an optional style and then an optional value, as in B2 head "Total". The value has
        // to be last; a further word after it is an error.
        while (lexer.next(t)) {
            if (haveValue)
                throw QStringLiteral("nothing may follow the value of a cell (\"%1\")").arg(t.raw);
            // The token only shows where the formula begins. Everything from there to the end of
            // the line is taken as written, so =IF(A1>0, "a b", 0) keeps its blanks and quotes,
            // and the leading = is passed on with it.
            if (t.raw.startsWith('=')) {
                const QString formula = lexer.from(t.start);
                lexer.skipToEnd();
                requireSingle(range, reference);
                applyStyle(sh, range, style);
                sh.setFormula(range.firstRow, range.firstColumn, formula);
                haveValue = true;
            } else if (t.quoted && !t.hasValue && t.raw.startsWith('"')) {
                // The word must begin with its quote: x"y" is also marked as quoted, but it is no
                // text value and ends in the error below.
                requireSingle(range, reference);
                applyStyle(sh, range, style);
                sh.setText(range.firstRow, range.firstColumn, t.value);
                haveValue = true;
            } else if (const auto number = parseNumber(t.raw)) {
                // Tried before the style name, so a bare 12 is a value even where a style is
                // called 12.
                requireSingle(range, reference);
                applyStyle(sh, range, style);
                sh.setNumber(range.firstRow, range.firstColumn, *number);
                haveValue = true;
            } else if (!style && !t.hasValue && !t.quoted) {
                // Reached by a bare word that is no number. Only the first can be the style; in B2
                // head foot the second falls through to the error.
                style = styleIndex(t.raw);
            } else {
                throw QStringLiteral("cannot read \"%1\": a cell takes a style and/or a value (\"text\", "
                                     "a number or =formula)")
                    .arg(t.raw);
            }
        }
        if (!haveValue) {
            // A value has brought its style along already, so only a line without one is left.
            // Here the reference may be a block, as in B2:D9 frame.
            if (!style)
                throw QStringLiteral("cell %1 has neither a style nor a value").arg(reference);
            applyStyle(sh, range, style);
        }
    }

    static void requireSingle(const xls::CellRange& range, const QString& reference)
    {
        // Compares the corners and not the text, so B2:B2 counts as one cell.
        if (range.firstRow != range.lastRow || range.firstColumn != range.lastColumn)
            throw QStringLiteral("a value goes into one cell, not into %1").arg(reference);
    }

    static void applyStyle(xls::Sheet& sh, const xls::CellRange& range, std::optional<int> style)
    {
        if (style)
            sh.setRangeStyle(range, *style);
    }

    // --- layout -----------------------------------------------------------------------------
    void columnsStatement(const QList<Token>& args)
    {
        if (args.isEmpty())
            throw QStringLiteral("\"columns\" takes widths: columns A=5 B:C=20");
        for (const Token& t : args) {
            if (!t.hasValue)
                throw QStringLiteral("a width without its value: \"%1\" (write A=12)").arg(t.raw);
            // The key names the columns: B:C=20 gives first 2, last 3 and width 20, while A=5 uses
            // column 1 for both ends. A key with three parts takes the first as last too and is
            // then refused by its size.
            const QStringList parts = t.key.split(':');
            const auto first = parseColumn(parts.at(0));
            const auto last = parts.size() == 2 ? parseColumn(parts.at(1)) : first;
            if (!first || !last || parts.size() > 2)
                throw QStringLiteral("unknown column \"%1\"").arg(t.key);
            const auto width = parseNumber(t.value);
            if (!width || *width < 0 || *width > 255)
                throw QStringLiteral("the width of column %1 must be 0 to 255 characters").arg(t.key);
            // The ends may be written in either order, so C:B=20 does the same as B:C=20.
            sheet().setColumnsWidth(std::min(*first, *last), std::max(*first, *last), *width);
        }
    }

    void rowsStatement(const QList<Token>& args)
    {
        if (args.isEmpty())
            throw QStringLiteral("\"rows\" takes heights: rows 1=24 3:4=30");
        for (const Token& t : args) {
            if (!t.hasValue)
                throw QStringLiteral("a height without its value: \"%1\" (write 3=20)").arg(t.raw);
            const QStringList parts = t.key.split(':');
            const auto first = parseRow(parts.at(0));
            const auto last = parts.size() == 2 ? parseRow(parts.at(1)) : first;
            if (!first || !last || parts.size() > 2)
                throw QStringLiteral("unknown row \"%1\"").arg(t.key);
            const auto height = parseNumber(t.value);
            if (!height || *height < 0 || *height > 409)
                throw QStringLiteral("the height of row %1 must be 0 to 409 points").arg(t.key);
            // Heights are set one row at a time: 3:4=30 makes two calls, and so does 4:3=30.
            for (int r = std::min(*first, *last); r <= std::max(*first, *last); ++r)
                sheet().setRowHeight(r, *height);
        }
    }

    void mergeStatement(const QList<Token>& args)
    {
        if (args.isEmpty())
            throw QStringLiteral("\"merge\" takes a block: merge A1:F1");
        for (const Token& t : args) {
            xls::CellRange r;
            // Each word is a block of its own, so merge A1:F1 A2:C2 merges two. Blocks before a
            // faulty word have been merged by the time it is reported.
            if (t.quoted || !parseRange(t.raw, &r))
                throw QStringLiteral("unknown block \"%1\"").arg(t.raw);
            sheet().mergeCells(r);
        }
    }

    void pageBreakStatement(const QList<Token>& args)
    {
        if (args.isEmpty())
            throw QStringLiteral("\"pagebreak\" takes the row a new page starts with");
        for (const Token& t : args) {
            const auto row = parseRow(t.raw);
            // Row 1 starts the first page anyway, so the first row that can begin a new one is 2.
            if (!row || *row < 2)
                throw QStringLiteral("pagebreak takes a row from 2 to 65536, not \"%1\"").arg(t.raw);
            sheet().insertPageBreak(*row);
        }
    }

    // A length in centimetres ("1.5" or "1.5cm"), millimetres ("15mm") or inches ("0.6in"),
    // returned in inches as the format stores margins.
    static double length(const QString& text)
    {
        QString number = text;
        // A number without a unit counts as centimetres, so 1.5, 1.5cm and 15mm all come to about
        // 0.59 inches.
        double factor = 1 / 2.54;
        if (text.endsWith(QLatin1String("cm"))) {
            number.chop(2);
        } else if (text.endsWith(QLatin1String("mm"))) {
            number.chop(2);
            factor = 1 / 25.4;
        } else if (text.endsWith(QLatin1String("in"))) {
            number.chop(2);
            factor = 1;
        }
        const auto v = parseNumber(number);
        // The limit applies to the result in inches: 124cm is about 48.8 and passes, 125cm is
        // about 49.2 and does not.
        if (!v || *v < 0 || *v * factor > 49)
            throw QStringLiteral("unknown length \"%1\" (for example 1.5cm, 15mm, 0.6in)").arg(text);
        return *v * factor;
    }

    void pageStatement(const QList<Token>& args)
    {
        xls::Sheet& sh = sheet();
        // Starts from the sheet's present setup, so several page lines add to each other. The
        // changes gather in p and reach the sheet after the last word, which means that a faulty
        // word leaves the setup as it was.
        xls::PageSetup p = sh.pageSetup();
        static const QHash<QString, int> papers = {
            {"A4", 9}, {"A3", 8}, {"A5", 11}, {"letter", 1}, {"legal", 5},
        };
        for (const Token& t : args) {
            const QString& k = t.key;
            // A paper name may stand alone, so page A4 and page paper=A4 do the same.
            if (!t.hasValue && papers.contains(k)) {
                p.paperSize = papers.value(k);
            } else if (k == QLatin1String("paper")) {
                if (!papers.contains(t.value))
                    throw QStringLiteral("unknown paper \"%1\" (A4, A3, A5, letter, legal)").arg(t.value);
                p.paperSize = papers.value(t.value);
            } else if (!t.hasValue && k == QLatin1String("portrait")) {
                p.landscape = false;
            } else if (!t.hasValue && k == QLatin1String("landscape")) {
                p.landscape = true;
            } else if (k == QLatin1String("margins") && t.hasValue) {
                const QStringList m = t.value.split(',');
                if (m.size() != 4)
                    throw QStringLiteral("margins takes four lengths: left,right,top,bottom");
                // Each of the four has its own unit, as in margins=1cm,10mm,0.5in,2.
                p.leftMargin = length(m.at(0));
                p.rightMargin = length(m.at(1));
                p.topMargin = length(m.at(2));
                p.bottomMargin = length(m.at(3));
            } else if (k == QLatin1String("header-margin") && t.hasValue) {
                p.headerMargin = length(t.value);
            } else if (k == QLatin1String("footer-margin") && t.hasValue) {
                p.footerMargin = length(t.value);
            } else if (k == QLatin1String("scale") && t.hasValue) {
                p.scale = integerIn(t, 10, 400);
                // scale and fit exclude each other through fitToPages, so the one written later
                // decides.
                p.fitToPages = false;
            } else if (k == QLatin1String("fit") && t.hasValue) {
                const QStringList wh = t.value.split('x');
                bool okW = false, okH = false;
                // value() returns an empty string for a part that is not there, so fit=1 fails in
                // toInt instead of reaching beyond the list. Zero is accepted for either number.
                const int w = wh.value(0).toInt(&okW);
                const int h = wh.value(1).toInt(&okH);
                if (wh.size() != 2 || !okW || !okH || w < 0 || h < 0 || w > 32767 || h > 32767)
                    throw QStringLiteral("fit takes pages across x pages down, for example fit=1x0");
                p.fitToPages = true;
                p.fitWidth = w;
                p.fitHeight = h;
            } else if (k == QLatin1String("center") && t.hasValue) {
                // These values only switch centring on, so center=horizontal followed by
                // center=vertical gives both.
                if (t.value == QLatin1String("horizontal"))
                    p.centerHorizontally = true;
                else if (t.value == QLatin1String("vertical"))
                    p.centerVertically = true;
                else if (t.value == QLatin1String("both"))
                    p.centerHorizontally = p.centerVertically = true;
                else
                    throw QStringLiteral("center takes horizontal, vertical or both");
            } else if (k == QLatin1String("gridlines")) {
                p.printGridlines = flag(t);
            } else if (k == QLatin1String("header") && t.hasValue) {
                p.header = t.value;
            } else if (k == QLatin1String("footer") && t.hasValue) {
                p.footer = t.value;
            } else {
                throw QStringLiteral("unknown page attribute \"%1\"").arg(t.raw);
            }
        }
        sh.setPageSetup(p);
    }

    void printAreaStatement(const QList<Token>& args)
    {
        xls::CellRange r;
        // A single cell also counts as a block here.
        if (args.size() != 1 || !parseRange(args.at(0).raw, &r))
            throw QStringLiteral("\"printarea\" takes a block: printarea A1:G40");
        sheet().setPrintArea(r);
    }

    void printTitlesStatement(const QList<Token>& args)
    {
        if (args.size() != 1)
            throw QStringLiteral("\"printtitles\" takes the rows to repeat: printtitles 3:4");
        const QStringList parts = args.at(0).raw.split(':');
        const auto first = parseRow(parts.at(0));
        const auto last = parts.size() == 2 ? parseRow(parts.at(1)) : first;
        // A reversed pair such as 4:3 is refused here, though rows accepts it. A single number
        // repeats that one row.
        if (!first || !last || parts.size() > 2 || *last < *first)
            throw QStringLiteral("unknown rows \"%1\"").arg(args.at(0).raw);
        sheet().setPrintTitleRows(*first, *last);
    }

    void freezeStatement(const QList<Token>& args)
    {
        int row = 0, col = 0;
        if (args.size() != 1 || !parseCell(args.at(0).raw, &row, &col))
            throw QStringLiteral("\"freeze\" takes the first cell that scrolls: freeze A4");
        // The position is that of the first scrolling cell and not a count of frozen rows: freeze
        // A4 passes row 4 and column 1, so rows 1 to 3 stay in place.
        sheet().freezePanes(row, col);
    }

    void gridlinesStatement(const QList<Token>& args)
    {
        if (args.size() != 1 ||
            (args.at(0).raw != QLatin1String("on") && args.at(0).raw != QLatin1String("off")))
            throw QStringLiteral("\"gridlines\" takes on or off");
        // This is the grid shown with the sheet; the printed one is the gridlines attribute of
        // page, which takes yes or no instead of on or off.
        sheet().setShowGridlines(args.at(0).raw == QLatin1String("on"));
    }

    QString m_source;
    int m_line = 0;
    xls::Workbook m_book;
    xls::Sheet* m_sheet = nullptr;
    bool m_creatingSheets = false;
    int m_nextSheet = 0;
    // The definitions met so far, by name. m_styles holds the workbook index for those that a cell
    // has already used since they were last defined.
    QHash<QString, StyleDef> m_styleDefs;
    QHash<QString, int> m_styles;
};

} // namespace

xls::Workbook CompileTemplate(const QString& text, const QString& sourceName)
{
    // Each call needs a Compiler of its own, because run gives its workbook away and leaves the
    // sheet counter advanced.
    Compiler compiler(sourceName);
    return compiler.run(text);
}

} // namespace vodra::tplc
