#pragma once

// A small data folder for the report tests: the tables, the templates of the data folder, the
// dialog double installed and the settings at their defaults, with helpers for the rows the
// consumer fixture has no helper for and for reading a workbook as text.

#include "../consumers/RecordsFixture.h"
#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "common/RecordingUi.h"
#include "documents/Templates.h"

#include <QDir>
#include <QStringList>

namespace vodra::test {

// Every cell text of the sheet, rows joined by line breaks.
inline QString sheetText(const QList<QStringList>& rows)
{
    QStringList lines;
    for (const QStringList& r : rows)
        lines << r.join(',');
    return lines.join('\n');
}

struct ReportFolder
{
    TempProgram program;
    store::Database db;
    RecordingUi ui;

    ReportFolder()
    {
        Ui::setInstance(&ui);
        createTables(db, ctx());
        WriteMissingTemplates(ctx());
        AppSettings::instance() = AppSettings();
        AppSettings::instance().tariffModel = billing::TariffModel::Fix;
    }
    ~ReportFolder()
    {
        Ui::setInstance(nullptr);
        AppSettings::instance() = AppSettings();
    }
    const AppContext& ctx() const { return program.ctx(); }

    // Files left in the temp folder, apart from the shown workbooks and the kept statement.
    QStringList leftovers() const
    {
        QStringList out;
        for (const QString& f : QDir(program.ctx().tempFolder).entryList(QDir::Files))
            if (!f.startsWith("XLSTmp") && !f.startsWith("SitFin"))
                out << f;
        return out;
    }
    // The last path shown with the desktop's "open" action.
    QString lastOpened() const
    {
        QString path;
        for (const UiCall& c : ui.calls())
            if (c.kind == UiCall::OpenResult)
                path = c.path;
        return path;
    }

    void invoice(qint64 id, qint64 idom, const QDate& d, double consuma, double pierdere, double pretua,
                 double total, const QString& serie = "VA")
    {
        db.exec(
            "INSERT INTO " + store::quoted(ctx().facturiPath()) +
                " (IDOM, IDFACT, IDDIS, CONSUMA, PIERDERE, PRETUA, PRETUC, ABONAMENT, TOTAL, NRLUNI, SERIEF, "
                "NRF, DATAF, IDX0, IDX1) VALUES (?, ?, 1, ?, ?, ?, 0, 0, ?, 1, ?, ?, ?, 0, 10)",
            {idom, id, consuma, pierdere, pretua, total, serie, id, d});
    }
    void cash(qint64 id, const QDate& d, double incasat, double platit)
    {
        db.exec("INSERT INTO " + store::quoted(ctx().platiPath()) +
                    " (IDRC, DATAR, DOCJUS, SERIE, NR, REPREZ, INCASAT, PLATIT) VALUES (?, ?, 'DIVERSE', "
                    "'RC', ?, "
                    "'TAXA', ?, ?)",
                {id, d, id, incasat, platit});
    }
};

} // namespace vodra::test
