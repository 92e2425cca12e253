#pragma once

// Pieces shared by the reports of what consumers owe and of the period registers: the
// progress window for the length of a computation, money summed in SQL as whole bani, the
// fill of a spreadsheet template with markers and rows, and the dates of titles.

#include "common/AppContext.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace vodra {

namespace store {
class Database;
class Query;
} // namespace store

namespace collections {

// Shows the progress window with a text and ends it however the computation ends.
class ProgressGuard
{
public:
    explicit ProgressGuard(const QString& text, int steps = 0);
    ~ProgressGuard();
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
    void step();
};

// SQL of a money column as whole bani (NULL counts 0), so SUM over it is exact.
QString BaniSql(const QString& column);

// Runs a query "SELECT IDOM, <bani sum> ..." and gives the sum by IDOM.
QHash<qint64, qint64> SumsByConsumer(store::Database& db, const QString& sql,
                                     const QVariantList& params = {});

// dd.MM.yyyy, the form of dates in titles and markers.
QString TitleDate(const QDate& date);

// Markers given by the caller, in the order they are set.
using MarkerValues = QList<QPair<QString, QVariant>>;

// Fills the template with the spreadsheet template filler: every marker, then the rows of
// the query at the data row; saves it as the numbered report of the program folder and shows
// it.  Returns the path saved.  A template that cannot be opened throws xls::XlsError with the
// reason.
QString FillTemplateRows(const AppContext& ctx, const QString& templatePath, const MarkerValues& markers,
                         store::Query* rows);

// The same through the second filler (bracketed tags in any text of the sheet): the result is
// the filler's working copy in the temp folder.
QString FillTemplateTags(const AppContext& ctx, const QString& templatePath, const MarkerValues& tags,
                         store::Query* rows);

// Deletes a scratch table handed to a report when the report ends, however it ends.
class ScratchTableGuard
{
public:
    ScratchTableGuard(store::Database& db, const QString& path) : m_db(db), m_path(path) {}
    ~ScratchTableGuard();
    ScratchTableGuard(const ScratchTableGuard&) = delete;
    ScratchTableGuard& operator=(const ScratchTableGuard&) = delete;

private:
    store::Database& m_db;
    QString m_path;
};

// A built-in template written to its numbered scratch file of the temp folder for one report,
// removed when the report is done.  Throws xls::XlsError when it cannot be written.
class ScratchTemplate
{
public:
    ScratchTemplate(const AppContext& ctx, const QString& name);
    ~ScratchTemplate();
    ScratchTemplate(const ScratchTemplate&) = delete;
    ScratchTemplate& operator=(const ScratchTemplate&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace collections
} // namespace vodra
