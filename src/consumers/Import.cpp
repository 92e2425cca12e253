/*
 * Fills the consumer table with holders read from the data files of two other programs. Each
 * import finds the program's folder, looks up the files in its Data subfolder, reads them with one
 * query into a list of Holder, and passes the list to appendHolders. The inserts run in batches
 * under a progress window, and the number of holders is logged at the end. A missing folder or
 * file is reported to the user and ends the import before the query, so nothing has been written
 * by then.
 */
#include "consumers/Import.h"

#include "common/ChangeLog.h"
#include "common/Helpers.h"
#include "common/MachineStore.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vodra::consumers {

using store::quoted;

namespace {

// A value of a foreign table as text: whole numbers without decimals (a roll number or a
// personal code may be stored as a number there).
QString textOf(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Below 1e15 a double holds whole numbers exactly and the cast to qint64 cannot overflow;
        // a 13-digit code fits well inside. So 1234.0 becomes "1234", while 12.5 goes on to the
        // plain conversion below.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return v.toString().trimmed();
}

// Imported holders are households; a code that passes the fiscal-code check is a company's,
// as the schema upgrade decides for the oldest data folders.
QString personKind(const QString& code)
{
    return !code.isEmpty() && CheckFiscalCode(code) ? QStringLiteral("J") : QStringLiteral("F");
}

// Gives the full path of an entry, or an empty string when the folder or the entry does not exist.
// The name as written is tried first; the listing is scanned without regard to case if that fails,
// and the first match wins.
QString findEntry(const QString& folder, const QString& name, QDir::Filters kind)
{
    const QDir dir(folder);
    if (!dir.exists())
        return QString();
    // This test does not look at kind, so a folder bearing a file's name passes here; FindDataFile
    // checks for that afterwards.
    if (QFileInfo(dir.filePath(name)).exists())
        return dir.filePath(name);
    const QStringList entries = dir.entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return QString();
}

// Ties the progress window to a scope: the destructor closes it on a normal return and also when
// an insert raises an error. Copying is disabled so that one window is not ended twice.
struct ProgressGuard
{
    explicit ProgressGuard(int rows)
    {
        Ui::instance().beginProgress();
        Ui::instance().setProgressText(QStringLiteral("Preluare date..."));
        Ui::instance().setProgressRange(rows);
        Ui::instance().setProgressPosition(0);
    }
    ~ProgressGuard() { Ui::instance().endProgress(); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
};

// Both imports fill this by position, so moving a field here silently puts values into the wrong
// columns.
struct Holder
{
    QString LOC;
    QString JUD;
    QString ROL;
    QString ADRESA;
    QString NUMEP;
    QString CNP;
    QString CANAL;
};

void appendHolders(store::Database& db, const AppContext& ctx, const QList<Holder>& holders)
{
    ProgressGuard progress(int(holders.size()));
    // Many consumers per statement: each writing statement waits for the disk, so one
    // per consumer would make an import of thousands wait thousands of times.
    constexpr qsizetype kRowsPerStatement = 200;
    const QString head =
        "INSERT INTO " + quoted(ctx.oameniPath()) +
        " (IDOM, LOC, JUD, ROL, ADRESA, NUMEP, CNP, TIPPF, TIP, SERIEC, IDX, COTA, CANAL, REST)"
        " VALUES ";
    // Ten question marks and four fixed values: TIP 2, IDX 0, COTA 1 and REST 0. The parameters
    // appended for a row must stay ten, in the column order of head.
    const QString row = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, 2, ?, 0, 1, ?, 0)");
    // The last batch takes what is left: 450 holders give statements of 200, 200 and 50 rows. An
    // empty list runs no statement and takes no identifiers.
    for (qsizetype first = 0; first < holders.size(); first += kRowsPerStatement) {
        const qsizetype n = std::min(kRowsPerStatement, holders.size() - first);
        // The whole batch takes its identifiers in one call; the value returned is used for the
        // first row and counted up from there.
        qint64 id = TakeCounters(ctx, "IDOM", n);
        QString insert = head;
        QVariantList params;
        params.reserve(n * 10);
        for (qsizetype i = 0; i < n; ++i) {
            const Holder& h = holders[first + i];
            if (i)
                insert += QLatin1String(", ");
            insert += row;
            // An empty county or CANAL is stored as NULL, while the other texts are stored as they
            // are, even when empty.
            params << id++ << h.LOC << (h.JUD.isEmpty() ? QVariant() : QVariant(h.JUD)) << h.ROL << h.ADRESA
                   << h.NUMEP << h.CNP << personKind(h.CNP) << QStringLiteral("A")
                   << (h.CANAL.isEmpty() ? QVariant() : QVariant(h.CANAL));
        }
        db.exec(insert, params);
        // The bar advances after the statement has succeeded, so it moves in jumps of up to 200
        // rows.
        for (qsizetype i = 0; i < n; ++i)
            Ui::instance().stepProgress();
    }
}

} // namespace

QString LocalTaxesFolder()
{
    return MachineStore::read(QStringLiteral("CALE"), LocalTaxesProduct).trimmed();
}

QString AgriculturalRegisterIniPath()
{
    return QFileInfo(MachineStore::filePath()).absolutePath() + QStringLiteral("/Zelvik.dII");
}

QString AgriculturalRegisterFolder()
{
    return readIniValue(AgriculturalRegisterIniPath(), QStringLiteral("104"), QStringLiteral("CALE"))
        .trimmed();
}

QString FindDataFile(const QString& folder, const QString& fileName)
{
    // An empty path has to be refused, because QDir would take it for the current directory and
    // the search would run there.
    if (folder.isEmpty())
        return QString();
    const QString data = findEntry(folder, QStringLiteral("Data"), QDir::Dirs);
    if (data.isEmpty())
        return QString();
    const QString file = findEntry(data, fileName, QDir::Files);
    // The isFile test turns away a folder that findEntry matched by its exact name.
    return file.isEmpty() || !QFileInfo(file).isFile() ? QString() : file;
}

bool ImportFromLocalTaxes(store::Database& db, const AppContext& ctx)
{
    const QString title = QStringLiteral("Import date din Corvalis");
    const QString folder = LocalTaxesFolder();
    if (folder.isEmpty()) {
        Mesaj(title, QStringLiteral("Programul Corvalis 2025 nu este instalat in acest calculator!"),
              MsgError, BtnOk);
        return false;
    }
    const QString file = FindDataFile(folder, QStringLiteral("Gospodar.dbf"));
    if (file.isEmpty()) {
        Mesaj(title, QStringLiteral("Programul Corvalis 2025 nu contine date!"), MsgError, BtnOk);
        return false;
    }
    const store::Query q =
        db.query("SELECT SATUL, ROL, NUMEP, CNP, ADRESA FROM " + quoted(file) + " ORDER BY SATUL, ROL");
    // The query's columns are rearranged into the order of Holder: the address is read fourth from
    // zero but comes before the name and the code. This source gives no county, so JUD stays empty
    // and becomes NULL, and CANAL is "DA" for each holder.
    QList<Holder> holders;
    holders.reserve(q.recordCount());
    for (const QVariantList& r : q.rows())
        holders.append({textOf(r.at(0)), QString(), textOf(r.at(1)), textOf(r.at(4)), textOf(r.at(2)),
                        textOf(r.at(3)), QStringLiteral("DA")});
    appendHolders(db, ctx, holders);
    LogAction(db, ctx, "Preluare titulari din Corvalis: " + QString::number(holders.size()) + " consumatori");
    return true;
}

bool ImportFromAgriculturalRegister(store::Database& db, const AppContext& ctx, const QString& county)
{
    const QString title = QStringLiteral("Import date din Bremtana");
    const QString folder = AgriculturalRegisterFolder();
    if (folder.isEmpty()) {
        Mesaj(title, QStringLiteral("Programul Bremtana 2025 nu este instalat in acest calculator!"),
              MsgError, BtnOk);
        return false;
    }
    const QString identificare = FindDataFile(folder, QStringLiteral("Identificare.dbf"));
    if (identificare.isEmpty()) {
        Mesaj(title, QStringLiteral("Programul Bremtana nu contine date!"), MsgError, BtnOk);
        return false;
    }
    // The holders' localities and kinds are in the volumes; without them there is nothing to take.
    const QString volume = FindDataFile(folder, QStringLiteral("Volume.dbf"));
    if (volume.isEmpty()) {
        Mesaj(title, QStringLiteral("Programul Bremtana nu contine date!"), MsgError, BtnOk);
        return false;
    }
    // COALESCE keeps records whose ANULAT is NULL, since NULL <> 'DA' is not true in SQL. The
    // condition on V.TIPRA also drops records without a matching volume, because their TIPRA is
    // NULL, so the LEFT JOIN acts as an inner one.
    const store::Query q =
        db.query("SELECT I.ROL, V.LOCALIT, I.STRADA1, I.NR1, V.TIPRA, I.NUME1, I.CNP1 FROM " +
                     quoted(identificare) + " I LEFT JOIN " + quoted(volume) +
                     " V ON I.IDVOL = V.IDVOL"
                     " WHERE COALESCE(ANULAT, '') <> ? AND CAST(V.TIPRA AS INTEGER) = 1"
                     " ORDER BY V.LOCALIT, I.ROL",
                 {QStringLiteral("DA")});
    QList<Holder> holders;
    holders.reserve(q.recordCount());
    for (const QVariantList& r : q.rows()) {
        // Street and number are joined with a space, and trimming removes it when one of them is
        // missing: "Lunga" and 12 give "Lunga 12", "Lunga" alone stays "Lunga".
        const QString address = (textOf(r.at(2)) + ' ' + textOf(r.at(3))).trimmed();
        holders.append(
            {textOf(r.at(1)), county, textOf(r.at(0)), address, textOf(r.at(5)), textOf(r.at(6)), QString()});
    }
    appendHolders(db, ctx, holders);
    LogAction(db, ctx, "Preluare titulari din Bremtana: " + QString::number(holders.size()) + " consumatori");
    return true;
}

} // namespace vodra::consumers
