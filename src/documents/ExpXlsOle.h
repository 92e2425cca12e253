#pragma once

// The second spreadsheet filler: fills a copy of a template with values for bracketed tags
// ("[UNITATE]", "[PERIOADA]", ...) and with the rows of a query, then shows the result.
//
// Callers may ask for the installed spreadsheet program to be driven by automation.  This
// platform has no spreadsheet program that can be driven that way, so the filler always
// works on the file itself and shows the result with the desktop's "open" action; asking
// for automation gives the same filled workbook (UsesAutomation() stays false).
//
// Calling order: OpenWorkbook; any number of ReplaceTag; at most one WriteRows;
// CloseWorkbook.  While nothing is open (the template was missing) the other operations do
// nothing, so the caller checks OpenWorkbook's result and shows ErrorText().  Errors of the
// workbook layer (a full sheet, a failed save) are thrown as xls::XlsError.

#include "common/AppContext.h"
#include "documents/xls/Workbook.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace vodra::store {
class Query;
}

namespace vodra {

class TExpXLSOLE
{
public:
    explicit TExpXLSOLE(const AppContext& ctx);
    ~TExpXLSOLE();
    TExpXLSOLE(const TExpXLSOLE&) = delete;
    TExpXLSOLE& operator=(const TExpXLSOLE&) = delete;

    // Opens the template (its first sheet) and picks the working copy, "XLSTmp" + the first
    // free number 1..100 + ".xls" in the temp folder, where CloseWorkbook saves the result.
    // False, nothing open, when the template is missing or unreadable or no name is free.
    bool OpenWorkbook(const QString& templatePath, bool useAutomation);
    bool IsOpen() const { return m_book != nullptr; }
    bool UsesAutomation() const { return false; }
    QString ErrorText() const { return m_error; }
    QString WorkingCopy() const { return m_workingCopy; }

    // Every text cell of the sheet that holds the tag (letter case ignored): a cell whose
    // whole text (trimmed) is the tag receives the value itself with its type (a number
    // stays a number, a date becomes its day number); in a longer text every occurrence is
    // replaced by the value as text.
    void ReplaceTag(const QString& tag, const QVariant& value);
    void ReplaceTag(const QString& tag, const QString& value) { ReplaceTag(tag, QVariant(value)); }
    void ReplaceTag(const QString& tag, const char* value)
    {
        ReplaceTag(tag, QVariant(QString::fromUtf8(value)));
    }
    void ReplaceTag(const QString& tag, double value) { ReplaceTag(tag, QVariant(value)); }

    // Inserts count copies of the row directly above it (styles and formulas copied), so the
    // row's content stands count + 1 times in a block.  Nothing for count < 1.
    void RepeatRow(int row, int count);

    // Fills the data row (the first cell reading "#DBF", which is emptied) with every record
    // of the query from the first one: the row is repeated so there is one row per record;
    // "%NRCRT" gets the count, "#" + a field name (letter case ignored) the field's value:
    // a text as text, a number or a date (value or ISO text YYYY-MM-DD) as number, 0, NULL
    // or a value that is no number leaving the cell empty.  The query returns to the record
    // it stood on.  An empty query only empties the "#DBF" cell.
    void WriteRows(store::Query& query);

    // Saves the result to the working copy, closes it and, when show is true, opens it with
    // the desktop's "open" action.  Returns the path saved (empty when nothing was open).
    QString CloseWorkbook(bool show);

    // The text a value takes inside a longer text: texts as they are, whole numbers
    // without decimals, other numbers in their shortest form, dates as dd.MM.yyyy.
    static QString ValueText(const QVariant& value);

    // The open workbook, for callers that need more than the operations above.
    xls::Workbook* Workbook() { return m_book.get(); }

private:
    AppContext m_ctx;
    std::unique_ptr<xls::Workbook> m_book;
    QString m_workingCopy;
    QString m_error;
};

} // namespace vodra
