#include "common/DataFolder.h"

#include "common/Helpers.h"
#include "common/Settings.h"
#include "store/DbfTable.h"
#include "store/Schema.h"
#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace vodra {

using namespace store;

namespace {

bool hasColumn(Database& db, const QString& path, const QString& column)
{
    for (const FieldDef& f : db.columns(path)) {
        if (f.name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Adds the columns to a table (holding `values` in every record, when given) and drops what
// the SQL side cached of its old shape.
void add(Database& db, const QString& path, const QList<FieldDef>& columns, const QVariantList& values = {})
{
    addColumns(path, columns, values);
    db.invalidate(path);
}

} // namespace

QString tablePath(const AppContext& ctx, const QString& name)
{
    return ctx.dataPath(schemaTable(name).fileName);
}

void CreateMissingTables(Database& db, const AppContext& ctx)
{
    for (const TableDef& t : schemaTables()) {
        const QString path = ctx.dataPath(t.fileName);
        if (!QFile::exists(path))
            db.createTable(path, t.fields);
    }
}

int UpgradeSchema(Database& db, const AppContext& ctx, const UpgradeHooks& hooks)
{
    bool ok = false;
    int oldStamp = ReadSetting(ctx, "CONST", "UPGRADEV").trimmed().toInt(&ok);
    if (!ok)
        oldStamp = 0;
    // A step stamps its version once its statements are in the tables, so a step cut short
    // by a crash runs again at the next start; the stamp never goes down.
    int stamp = oldStamp;
    const auto stampDone = [&](int version) {
        if (stamp < version) {
            stamp = version;
            WriteSetting(ctx, "CONST", "UPGRADEV", QString::number(version));
        }
    };
    // A step of several statements names itself under this key while it runs: found at the
    // next start, the step is done again (its statements may be repeated on the columns it
    // added, which nothing else has written yet).
    const QString pendingKey = QStringLiteral("UPGRADEPAS");
    const QString pending = ReadSetting(ctx, "CONST", pendingKey).trimmed();
    const auto setPending = [&](const QString& name) { WriteSetting(ctx, "CONST", pendingKey, name); };
    // Steps that rewrite whole tables take seconds on large ones: the start-up window says
    // which one runs.
    const auto announce = [&hooks](const QString& name) {
        if (hooks.status)
            hooks.status(QStringLiteral("Actualizez baza de date: %1 ...").arg(name));
    };
    const auto step = [&](const QString& name, bool needed, const std::function<void()>& body) {
        if (!needed && pending != name)
            return;
        announce(name);
        // Within the step: the table being rewritten or updated, and how far along it is.
        QString table;
        int shown = -1;
        const PassProgressScope passes([&](const QString& path, qint64 done, qint64 total) {
            const QString file = QFileInfo(path).fileName();
            if (file != table) {
                table = file;
                shown = -1;
                if (hooks.status)
                    hooks.status(QStringLiteral("Actualizez baza de date: %1, %2 ...").arg(name, file));
            }
            const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 100;
            if (percent != shown && hooks.progress) {
                shown = percent;
                hooks.progress(percent);
            }
        });
        setPending(name);
        body();
        setPending(QString());
    };

    const QString oameni = tablePath(ctx, "Oameni");
    const QString facturi = tablePath(ctx, "Facturi");
    const QString chitante = tablePath(ctx, "Chitante");
    const QString distrib = tablePath(ctx, "Distrib");
    const QString plati = tablePath(ctx, "Plati");
    const auto q = [](const QString& p) { return quoted(p); };
    const auto addMissing = [&](const QString& path, const QList<FieldDef>& columns) {
        if (!hasColumn(db, path, columns.first().name))
            add(db, path, columns);
    };
    // New columns come with their first values in the one rewrite that adds them (a rewrite
    // and then an UPDATE of every record took twice as long on a large table).  A step cut
    // short and run again finds them there and sets the values with an UPDATE instead.
    const auto addFilled = [&](const QString& path, const QList<FieldDef>& columns,
                               const QVariantList& values) {
        if (!hasColumn(db, path, columns.first().name)) {
            add(db, path, columns, values);
            return;
        }
        QStringList sets;
        for (const FieldDef& c : columns)
            sets << c.name + " = ?";
        db.exec("UPDATE " + q(path) + " SET " + sets.join(QStringLiteral(", ")), values);
    };

    const bool hasNrluni = hasColumn(db, facturi, "NRLUNI");
    const bool hasAbonament = hasColumn(db, facturi, "ABONAMENT");
    const bool hasPenal = hasColumn(db, chitante, "PENAL");
    const bool hasTipChit = hasColumn(db, chitante, "TIP");
    const bool hasRestanta = hasColumn(db, chitante, "RESTANTA");
    const bool hasCanal = hasColumn(db, oameni, "CANAL");
    const bool hasCiseria = hasColumn(db, oameni, "CISERIA");
    const bool hasConnr = hasColumn(db, oameni, "CONNR");
    const bool hasNrpers = hasColumn(db, oameni, "NRPERS");
    const bool hasCstop = hasColumn(db, oameni, "CSTOP");
    const bool hasTippf = hasColumn(db, oameni, "TIPPF");
    const bool hasJud = hasColumn(db, oameni, "JUD");
    const bool hasIncasat = hasColumn(db, plati, "INCASAT");

    step("NRLUNI", !hasNrluni, [&] {
        // Distrib first: Facturi's column is the one that tells the step is done.
        addFilled(distrib, {FieldDef::Decimal("NRLUNI", 6, 2)}, {0});
        // A folder that lacks ABONAMENT as well gets both in one rewrite of the invoices, in
        // the order the two steps would have added them.
        if (!hasColumn(db, facturi, "NRLUNI") && !hasColumn(db, facturi, "ABONAMENT"))
            addFilled(facturi, {FieldDef::Decimal("NRLUNI", 6, 2), FieldDef::Decimal("ABONAMENT", 10, 2)},
                      {0, 0});
        else
            addFilled(facturi, {FieldDef::Decimal("NRLUNI", 6, 2)}, {0});
    });
    step("CANAL", !hasCanal, [&] { addFilled(oameni, {FieldDef::Char("CANAL", 2)}, {"DA"}); });
    step("PENAL", !hasPenal, [&] { addFilled(chitante, {FieldDef::Decimal("PENAL", 10, 2)}, {0}); });
    // Added by the NRLUNI step already when both were missing.
    step("ABONAMENT", !hasAbonament && !hasColumn(db, facturi, "ABONAMENT"),
         [&] { addFilled(facturi, {FieldDef::Decimal("ABONAMENT", 10, 2)}, {0}); });
    step("TIP", !hasTipChit, [&] { addFilled(chitante, {FieldDef::Char("TIP", 1)}, {"C"}); });
    step("RESTANTA", !hasRestanta, [&] { addFilled(chitante, {FieldDef::Decimal("RESTANTA", 10, 2)}, {0}); });
    if (oldStamp < 185) {
        // Identifiers moved up by one in that version; the links move together.  Each UPDATE
        // is whole or not at all; the largest identifier of each table before the shift,
        // kept with the step's name, tells after a crash which tables were shifted already.
        const QStringList tables{oameni, facturi, chitante};
        const auto largest = [&](const QString& path) {
            Query r = db.query("SELECT MAX(IDOM) AS M FROM " + q(path));
            return r.isEmpty() || r.isNull("M") ? QStringLiteral("-") : QString::number(r.integer("M"));
        };
        QStringList before;
        if (pending.startsWith(QLatin1String("IDOM ")))
            before = pending.mid(5).split(' ', Qt::SkipEmptyParts);
        if (before.size() != tables.size()) {
            before.clear();
            for (const QString& t : tables)
                before << largest(t);
            setPending("IDOM " + before.join(' '));
        }
        if (before.size() != before.count(QStringLiteral("-")))
            announce(QStringLiteral("IDOM"));
        for (int i = 0; i < tables.size(); ++i) {
            if (largest(tables[i]) == before[i])
                db.exec("UPDATE " + q(tables[i]) + " SET IDOM = IDOM + 1");
        }
        // Taken twice after a crash at most; the start-up counter setting corrects it anyway.
        TakeCounter(ctx, "IDOM");
        stampDone(185);
        setPending(QString());
    }
    step("INCASAT", !hasIncasat, [&] {
        addMissing(plati, {FieldDef::Decimal("INCASAT", 10, 2), FieldDef::Decimal("PLATIT", 10, 2)});
        if (hasColumn(db, plati, "SUMA")) {
            db.exec("UPDATE " + q(plati) + " SET PLATIT = SUMA, INCASAT = 0");
            dropColumns(plati, {"SUMA"});
            db.invalidate(plati);
        } else {
            // Done again after a crash, this must keep the amounts copied from SUMA.
            db.exec("UPDATE " + q(plati) +
                    " SET PLATIT = COALESCE(PLATIT, 0), INCASAT = COALESCE(INCASAT, 0)");
        }
    });
    if (!hasCiseria)
        add(db, oameni, {FieldDef::Char("CISERIA", 4), FieldDef::Char("CINR", 10)});
    step("CONNR", !hasConnr, [&] {
        addFilled(oameni, {FieldDef::Char("CONNR", 16), FieldDef::Date("CONDATA")}, {"", QDate(1900, 1, 1)});
    });
    const auto refresh = [&hooks](const QString& file) {
        if (hooks.refreshTemplate)
            hooks.refreshTemplate(file);
    };
    if (oldStamp < 200) {
        refresh("JurnalV.xls");
        stampDone(200);
    }
    if (oldStamp < 208) {
        refresh("BordApaF2.xls");
        stampDone(208);
    }
    if (oldStamp < 211) {
        refresh("BordApaF2.xls");
        stampDone(211);
    }
    if (oldStamp < 227) {
        if (hooks.upgradeSewageMode)
            hooks.upgradeSewageMode();
        stampDone(227);
    }
    step("NRPERS", !hasNrpers, [&] {
        addMissing(oameni, {FieldDef::Decimal("NRPERS", 6, 0)});
        // A blank mode reads as 0, as the flat-rate mode.
        db.exec("UPDATE " + q(oameni) + " SET NRPERS = CASE WHEN COALESCE(TIP, 0) <= 0 THEN 1 ELSE COTA END");
    });
    if (oldStamp < 238) {
        refresh("ListaChit.xls");
        stampDone(238);
    }
    step("CSTOP", !hasCstop, [&] {
        addFilled(oameni, {FieldDef::Char("CSTOP", 1), FieldDef::Date("CDATASTOP")},
                  {" ", QDate(1900, 1, 1)});
    });
    step("TIPPF", !hasTippf, [&] {
        addFilled(oameni, {FieldDef::Char("TIPPF", 1)}, {"F"});
        // The legal persons are marked in one write, not one per record.
        QList<qint64> legal;
        db.forEachRow("SELECT rowid, CNP FROM " + q(oameni), {}, [&legal](const QVariantList& r) {
            const QString code = r.at(1).toString().trimmed();
            if (!code.isEmpty() && CheckFiscalCode(code))
                legal.append(r.at(0).toLongLong());
        });
        auto table = DbfTable::open(oameni);
        table->updateMany(legal, table->fieldIndex("TIPPF"), QString("J"));
        table.reset();
        db.invalidate(oameni);
    });
    step("JUD", !hasJud, [&] {
        addFilled(oameni, {FieldDef::Char("JUD", 40)}, {ReadSetting(ctx, "CONST", "JUDET")});
        try {
            widenCharColumn(oameni, "ADRESA", 120);
        } catch (const StoreError&) {
            // Tables whose address column could not be widened keep working at the old width.
        }
        db.invalidate(oameni);
    });
    if (!pending.isEmpty())
        setPending(QString()); // every step has run; the name may be one stamped before it was cleared
    stampDone(CurrentSchemaStamp);
    return oldStamp;
}

void TrimChangeLog(Database& db, const AppContext& ctx)
{
    const QString path = tablePath(ctx, "Log");
    auto table = DbfTable::open(path, OpenMode::Shared, true);
    const int idlog = table->fieldIndex("IDLOG");
    qint64 rows = 0;
    qint64 last = -1;
    for (qint64 rec = 0; rec < table->recordCount(); ++rec) {
        if (!table->isDeleted(rec)) {
            ++rows;
            last = rec;
        }
    }
    if (rows < 5000 || idlog < 0)
        return;
    // Rows are only appended, so the last one holds the newest identifier.
    const qlonglong newest = table->value(last, idlog).toLongLong();
    table.reset();
    db.exec("DELETE FROM " + quoted(path) + " WHERE IDLOG < ?", {newest - 5000});
}

QString identifierTable(const QString& counter)
{
    static const QHash<QString, QString> tables = {
        {"IDLOG", "Log"},     {"IDOM", "Oameni"},    {"IDFACT", "Facturi"},
        {"IDFF", "Furniz"},   {"IDRC", "Plati"},     {"IDCHIT", "Chitante"},
        {"IDDIS", "Distrib"}, {"IDCONT", "Conturi"}, {"IDURM", "Urmarire"}};
    return tables.value(counter.toUpper());
}

qint64 LargestIdentifier(Database& db, const AppContext& ctx, const QString& counter)
{
    const QString table = identifierTable(counter);
    if (table.isEmpty())
        return 0;
    const QString path = tablePath(ctx, table);
    if (!tableExists(path))
        return 0;
    Query r = db.query("SELECT MAX(" + counter.toUpper() + ") AS NRX FROM " + quoted(path));
    return r.isEmpty() || r.isNull("NRX") ? 0 : r.integer("NRX");
}

void SetCounters(Database& db, const AppContext& ctx)
{
    for (const QString column : {"IDOM", "IDFACT", "IDCHIT", "IDDIS"})
        WriteCounter(ctx, column, QString::number(LargestIdentifier(db, ctx, column) + 1));
}

} // namespace vodra
