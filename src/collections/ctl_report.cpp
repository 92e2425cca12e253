// vodractl report: one report of what consumers owe or of a period, written to a file, so an
// accountant's monthly set can be scripted.
//   report NAME DATAFOLDER [DATE | FIRST LAST] OUT.xls [--loc=LOCALITY] [--order=NUME|ROL] [--idom=N]
// Dates as dd.MM.yyyy or yyyy-MM-dd.  Reports as of a date take DATE (today when left out);
// reports as of today take DATE as today; period reports need FIRST and LAST.

#include "admin/AppSettings.h"
#include "app/CtlCommand.h"
#include "base/Clock.h"
#include "collections/Balance.h"
#include "collections/Registers.h"
#include "collections/Statements.h"
#include "common/ScratchProgram.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <functional>

namespace {

using namespace vodra;
using namespace vodra::collections;

// Decides how many dates the command line may carry and where they end up. runReport checks the
// count against this value and then fills either date or from and to in Inputs, so a new kind
// needs both places extended.
enum class Needs
{
    Date,   // a date, today when left out
    // Unlike Date, the given date also becomes the program's clock, so code that asks
    // Clock::today() during the report sees the same day.
    Today,  // works as of today; a date given stands for today
    Period, // FIRST and LAST
};

// What a report may draw on, gathered once per run. The references point at objects owned by
// runReport and its callees, so an Inputs must not outlive that call. It is filled by position, so
// a new member has to match the initializer there.
struct Inputs
{
    store::Database& db;
    const AppContext& ctx;
    const AppSettings& settings;
    PenaltySettings penalties;
    // date is set for every report; from and to stay invalid dates unless the report needs a
    // period.
    QDate date, from, to;
    QString locality;
    SummaryOrder order = SummaryOrder::Name;
    // Stays 0 when --idom is left out or is not a number; only "fisa" reads it.
    qint64 idom = 0;
};

// One line of the table that drives lookup, date checking, the usage text and the run itself.
// Adding an entry to reports() is enough to offer a new report.
struct Report
{
    const char* name;
    Needs needs;
    const char* what;
    // Returns the path of the finished workbook; an empty path means that nothing was written and
    // makes the command fail.
    std::function<QString(const Inputs&)> run;
};

// Built on the first call and kept until the program ends, which is why runReport may hold a
// pointer to an entry.
const QList<Report>& reports()
{
    static const QList<Report> list = {
        {"solduri", Needs::Date, "Lista Solduri (Restante si Avansuri)",
         [](const Inputs& in) {
             return ListaSolduri(in.db, in.ctx, in.penalties, in.date, BalanceListMode::All);
         }},
        {"restante", Needs::Date, "Lista Restante - Beneficiar",
         [](const Inputs& in) {
             return ListaSolduri(in.db, in.ctx, in.penalties, in.date, BalanceListMode::Debtors);
         }},
        {"avansuri", Needs::Date, "Lista Avansuri",
         [](const Inputs& in) {
             return ListaSolduri(in.db, in.ctx, in.penalties, in.date, BalanceListMode::Advances);
         }},
        {"neincasate", Needs::Date, "Lista Facturi neincasate - Penalitati",
         [](const Inputs& in) { return ListaFacturiNeincasate(in.db, in.ctx, in.penalties, in.date); }},
        {"fisa", Needs::Today, "Situatie financiara (--idom=N)",
         [](const Inputs& in) {
             StatementInput s;
             // An unknown consumer is raised as an error instead of returning an empty path, so
             // that the user reads which number was not found.
             if (!LoadStatementInput(in.db, in.ctx, in.idom, &s))
                 throw store::StoreError("Consumatorul " + QString::number(in.idom) + " nu exista.");
             return SituatieFinanciara(in.db, in.ctx, s, in.date);
         }},
        {"detaliata", Needs::Today, "Situatie Detaliata",
         [](const Inputs& in) {
             return SituatieDetaliata(in.db, in.ctx, in.penalties, in.settings.PRETUC, in.locality, in.date);
         }},
        {"sumara", Needs::Today, "Situatie Sumara",
         [](const Inputs& in) {
             return SituatieSumara(in.db, in.ctx, in.penalties, in.locality, in.order, in.date);
         }},
        {"deincasat", Needs::Today, "Lista De incasat",
         [](const Inputs& in) { return ListaDeIncasat(in.db, in.ctx, in.penalties, in.locality, in.date); }},
        {"chitante", Needs::Period, "Lista Incasarilor / Cu chitanta",
         [](const Inputs& in) {
             return ListaIncasari(in.db, in.ctx, in.settings, CollectionKind::Receipts, in.from, in.to);
         }},
        {"viramente", Needs::Period, "Lista Incasarilor / Prin virament (OP, Card bancar)",
         [](const Inputs& in) {
             return ListaIncasari(in.db, in.ctx, in.settings, CollectionKind::Transfers, in.from, in.to);
         }},
        {"incasari", Needs::Period, "Lista Incasarilor / Cumulate",
         [](const Inputs& in) {
             return ListaIncasari(in.db, in.ctx, in.settings, CollectionKind::All, in.from, in.to);
         }},
        {"jurnal", Needs::Period, "Jurnal de vanzari",
         [](const Inputs& in) { return JurnalVanzari(in.db, in.ctx, in.settings, in.from, in.to); }},
        {"apa", Needs::Period, "Borderou Consumuri Apa facturate (--loc)",
         [](const Inputs& in) { return BorderouApa(in.db, in.ctx, in.from, in.to, in.locality); }},
        {"sintetica", Needs::Period, "Balanta Sintetica",
         [](const Inputs& in) { return BalantaSintetica(in.db, in.ctx, in.from, in.to); }},
        {"analitica", Needs::Period, "Balanta analitica",
         [](const Inputs& in) { return BalantaAnalitica(in.db, in.ctx, in.from, in.to); }},
    };
    return list;
}

// Tries the dotted form first, then the ISO one: "05.03.2024" and "2024-03-05" both give 5 March
// 2024. Text that fits neither comes back as an invalid date, which the caller must test.
QDate parseDate(const QString& text)
{
    QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(text, Qt::ISODate);
    return d;
}

// Prints the synopsis and the table of reports, then returns the exit status for a wrong command
// line, so that callers can simply return its result.
int usage(QTextStream& err)
{
    err << "usage: vodractl report NAME DATAFOLDER [DATE | FIRST LAST] OUT.xls [--loc=LOCALITY] "
           "[--order=NUME|ROL] [--idom=N]\n";
    for (const Report& r : reports()) {
        const char* args = r.needs == Needs::Period ? "FIRST LAST" : "[DATE]";
        err << "  " << r.name << " " << args << "\t" << r.what << "\n";
    }
    return 2;
}

// Returns 0 once the target is written, 2 when the command line is wrong and 1 when the data
// folder or the report fails. The arguments are checked before any scratch folder or table is
// touched.
int runReport(const QStringList& argsIn)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args;
    QString locality;
    SummaryOrder order = SummaryOrder::Name;
    qint64 idom = 0;
    // Options may stand anywhere among the plain arguments, and a repeated one takes its last
    // value. The match is exact, so "--order=rol" ends in the usage text like any other unknown
    // option.
    for (const QString& a : argsIn) {
        if (a.startsWith(QLatin1String("--loc=")))
            locality = a.mid(6);
        else if (a == QLatin1String("--order=ROL"))
            order = SummaryOrder::Rol;
        else if (a == QLatin1String("--order=NUME"))
            order = SummaryOrder::Name;
        else if (a.startsWith(QLatin1String("--idom=")))
            idom = a.mid(7).toLongLong();
        else if (a.startsWith(QLatin1String("--")))
            return usage(err);
        else
            args.append(a);
    }
    // Name, folder and output file make three; up to two dates make five.
    if (args.size() < 3 || args.size() > 5)
        return usage(err);
    const Report* report = nullptr;
    for (const Report& r : reports())
        if (args.first() == QLatin1String(r.name))
            report = &r;
    if (!report) {
        err << "vodractl report: unknown report \"" << args.first() << "\"\n";
        return usage(err);
    }
    const QString dataFolder = QDir(args.at(1)).absolutePath();
    const QString target = QFileInfo(args.last()).absoluteFilePath();
    // The dates are whatever lies between the folder and the output file. With "jurnal data
    // 01.01.2024 31.01.2024 out.xls" there are 5 arguments, so 2 are taken from index 2; with 3
    // arguments the list is empty.
    const QStringList dates = args.mid(2, args.size() - 3);
    QList<QDate> parsed;
    for (const QString& d : dates) {
        parsed.append(parseDate(d));
        if (!parsed.last().isValid()) {
            err << "vodractl report: \"" << d << "\" is not a date\n";
            return 2;
        }
    }
    // A period report needs exactly two dates, the others accept none or one.
    if ((report->needs == Needs::Period && parsed.size() != 2) ||
        (report->needs != Needs::Period && parsed.size() > 1))
        return usage(err);
    // Equal dates pass, giving a period of one day.
    if (report->needs == Needs::Period && parsed.at(0) > parsed.at(1)) {
        err << "vodractl report: the period ends before it begins\n";
        return 2;
    }
    if (!QFileInfo(dataFolder + "/Oameni.dbf").isFile()) {
        err << "vodractl report: " << dataFolder << " holds no Oameni.dbf\n";
        return 1;
    }
    // Has to come before in.date is read from Clock::today() below, which is how the given date
    // reaches these reports.
    if (report->needs == Needs::Today && !parsed.isEmpty())
        Clock::setFixed(QDateTime(parsed.first(), QTime(12, 0)));

    // The reports write their scratch files and results into a program folder of their own.
    ScratchProgram program(dataFolder);
    if (!program.isValid()) {
        err << "vodractl report: no temporary folder\n";
        return 1;
    }
    // Belongs to program, which therefore has to stay alive until the result has been copied out.
    const AppContext& ctx = program.ctx;
    int status = 0;
    try {
        store::Database db;
        AppSettings& settings = AppSettings::instance();
        // Must precede PenaltySettings::from, which takes its values from the loaded settings.
        settings.load(ctx);
        Inputs in{db,       ctx,   settings, PenaltySettings::from(settings), QDate(), QDate(), QDate(),
                  locality, order, idom};
        // A given date is used directly for Needs::Date; for Needs::Today it arrives through the
        // fixed clock. Without one, both get the current day.
        in.date = report->needs == Needs::Date && !parsed.isEmpty() ? parsed.first() : Clock::today();
        if (report->needs == Needs::Period) {
            in.from = parsed.at(0);
            in.to = parsed.at(1);
        }
        const QString result = report->run(in);
        // The report may have explained itself through the user interface, so the messages
        // gathered there are passed on to the error stream.
        if (result.isEmpty()) {
            for (const QString& m : program.ui.messageTexts())
                err << "vodractl report: " << m.trimmed() << "\n";
            err << "vodractl report: no report was written\n";
            status = 1;
        } else {
            // QFile::copy refuses to overwrite, so an earlier file goes first. This happens only
            // once a new result exists; a report that fails leaves the old file in place.
            QFile::remove(target);
            if (!QFile::copy(result, target)) {
                err << "vodractl report: cannot write " << target << "\n";
                status = 1;
            } else {
                // The path is the only thing sent to standard output, so a script can capture it;
                // messages and usage go to the error stream.
                out << target << "\n";
            }
        }
    } catch (const std::exception& e) {
        err << "vodractl report: " << ErrorText(e).trimmed() << "\n";
        status = 1;
    }
    return status;
}

} // namespace

// This synopsis is separate from the one in usage(), so a changed option has to be edited in both.
VODRA_CTL_COMMAND(report,
                  "report NAME DATAFOLDER [DATE | FIRST LAST] OUT.xls [--loc=L] [--order=ROL] [--idom=N]",
                  runReport)
