// bench_bulk [FOLDER]: notices for every debtor at once over a large data folder.  When FOLDER
// (default: a temporary folder) holds no Facturi.dbf, a folder of 5,000 consumers and 120
// months (600,000 invoices) is generated there first.  The minimum debt is set so that 1,000
// consumers qualify; the run from the operator's confirmation to the saved document (the
// document, the counters, the acts stored, the change log) is timed three times, the acts of
// each run being deleted before the next.  The listing before the confirmation is timed too.
//
// Budget: 5 s from confirmation to the saved document.  Use a build without sanitizers.

#include "GenData.h"

#include "base/Clock.h"
#include "collections/Penalties.h"
#include "common/AppContext.h"
#include "common/DataFolder.h"
#include "documents/Templates.h"
#include "followup/BulkNotices.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/SqlText.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    vodra::AppContext ctx = vodra::AppContext::forProgramFolder(root);
    QDir().mkpath(ctx.dataFolder);
    QDir().mkpath(ctx.tempFolder);
    if (!QFileInfo::exists(ctx.facturiPath()))
        gen::generate(ctx.dataFolder, 5000, 120, &out);
    vodra::store::Database db;
    vodra::CreateMissingTables(db, ctx);
    vodra::WriteMissingTemplates(ctx);
    const QDate today(2019, 2, 15);
    vodra::Clock::setFixed(QDateTime(today, QTime(9, 0)));

    vodra::collections::PenaltySettings s;
    s.PENAL = true;
    s.ZIPEN = 30;
    s.PENPROC = 1;
    vodra::followup::BulkCriteria c;
    c.UDATA = today;
    c.includeRecent = true;

    QElapsedTimer t;
    t.start();
    QList<vodra::followup::BulkCandidate> all = vodra::followup::ProposeBulk(db, ctx, s, c, today);
    const double listAll = t.elapsed() / 1000.0;
    QList<qint64> totals;
    for (const auto& b : all)
        totals.append(b.debt.TOTAL);
    std::sort(totals.begin(), totals.end(), std::greater<>());
    if (totals.size() < 1000) {
        out << "only " << totals.size() << " debtors" << Qt::endl;
        return 1;
    }
    c.minDebt = totals.at(999) / 100.0;
    t.restart();
    QList<vodra::followup::BulkCandidate> list = vodra::followup::ProposeBulk(db, ctx, s, c, today);
    const double listing = t.elapsed() / 1000.0;
    // Ties at the threshold: the operator unticks the ones past the thousandth.
    for (qsizetype i = 1000; i < list.size(); ++i)
        list[i].chosen = false;
    out << all.size() << " debtors; " << list.size() << " owe at least " << c.minDebt << " lei; listing "
        << listAll << " s (all), " << listing << " s (threshold)" << Qt::endl;

    const QString urmarire = vodra::store::quoted(ctx.tablePath("Urmarire"));
    double worst = 0;
    for (int run = 1; run <= 3; ++run) {
        db.exec("DELETE FROM " + urmarire);
        t.restart();
        const vodra::followup::BulkResult r = vodra::followup::IssueBulk(db, ctx, list, c, today);
        const double s1 = t.elapsed() / 1000.0;
        worst = std::max(worst, s1);
        out << "run " << run << ": " << r.count << " acts, numbers " << r.firstNumber << "-" << r.lastNumber
            << ", document " << QFileInfo(r.document).size() / 1024 << " KiB, " << s1 << " s" << Qt::endl;
    }
    out << "confirmation to saved document: worst " << worst << " s (budget 5 s)" << Qt::endl;
    return worst <= 5.0 ? 0 : 1;
}
