#include "common/DataFolder.h"

#include "common/Helpers.h"
#include "common/Settings.h"
#include "store/DbfTable.h"
#include "store/Schema.h"
#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QFile>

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

// Adds the columns to a table and drops what the SQL side cached of its old shape.
void add(Database& db, const QString& path, const QList<FieldDef>& columns)
{
    addColumns(path, columns);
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
    // Written first: a step that fails is not retried by its stamp test at the next start.
    WriteSetting(ctx, "CONST", "UPGRADEV", QString::number(CurrentSchemaStamp));

    const QString oameni = tablePath(ctx, "Oameni");
    const QString facturi = tablePath(ctx, "Facturi");
    const QString chitante = tablePath(ctx, "Chitante");
    const QString distrib = tablePath(ctx, "Distrib");
    const QString plati = tablePath(ctx, "Plati");
    const auto q = [](const QString& p) { return quoted(p); };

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

    if (!hasNrluni) {
        add(db, facturi, {FieldDef::Decimal("NRLUNI", 6, 2)});
        // Distrib may already carry it when an earlier run stopped half-way.
        if (!hasColumn(db, distrib, "NRLUNI"))
            add(db, distrib, {FieldDef::Decimal("NRLUNI", 6, 2)});
        db.exec("UPDATE " + q(facturi) + " SET NRLUNI = 0");
        db.exec("UPDATE " + q(distrib) + " SET NRLUNI = 0");
    }
    if (!hasCanal) {
        add(db, oameni, {FieldDef::Char("CANAL", 2)});
        db.exec("UPDATE " + q(oameni) + " SET CANAL = ?", {"DA"});
    }
    if (!hasPenal) {
        add(db, chitante, {FieldDef::Decimal("PENAL", 10, 2)});
        db.exec("UPDATE " + q(chitante) + " SET PENAL = 0");
    }
    if (!hasAbonament) {
        add(db, facturi, {FieldDef::Decimal("ABONAMENT", 10, 2)});
        db.exec("UPDATE " + q(facturi) + " SET ABONAMENT = 0");
    }
    if (!hasTipChit) {
        add(db, chitante, {FieldDef::Char("TIP", 1)});
        db.exec("UPDATE " + q(chitante) + " SET TIP = ?", {"C"});
    }
    if (!hasRestanta) {
        add(db, chitante, {FieldDef::Decimal("RESTANTA", 10, 2)});
        db.exec("UPDATE " + q(chitante) + " SET RESTANTA = 0");
    }
    if (oldStamp < 185) {
        // Identifiers moved up by one in that version; the links move together.
        db.exec("UPDATE " + q(oameni) + " SET IDOM = IDOM + 1");
        db.exec("UPDATE " + q(facturi) + " SET IDOM = IDOM + 1");
        db.exec("UPDATE " + q(chitante) + " SET IDOM = IDOM + 1");
        TakeCounter(ctx, "IDOM");
    }
    if (!hasIncasat) {
        add(db, plati, {FieldDef::Decimal("INCASAT", 10, 2), FieldDef::Decimal("PLATIT", 10, 2)});
        if (hasColumn(db, plati, "SUMA")) {
            db.exec("UPDATE " + q(plati) + " SET PLATIT = SUMA, INCASAT = 0");
            dropColumns(plati, {"SUMA"});
            db.invalidate(plati);
        } else {
            db.exec("UPDATE " + q(plati) + " SET PLATIT = 0, INCASAT = 0");
        }
    }
    if (!hasCiseria)
        add(db, oameni, {FieldDef::Char("CISERIA", 4), FieldDef::Char("CINR", 10)});
    if (!hasConnr) {
        add(db, oameni, {FieldDef::Char("CONNR", 16), FieldDef::Date("CONDATA")});
        db.exec("UPDATE " + q(oameni) + " SET CONNR = ?, CONDATA = ?", {"", QDate(1900, 1, 1)});
    }
    const auto refresh = [&hooks](const QString& file) {
        if (hooks.refreshTemplate)
            hooks.refreshTemplate(file);
    };
    if (oldStamp < 200)
        refresh("JurnalV.xls");
    if (oldStamp < 208)
        refresh("BordApaF2.xls");
    if (oldStamp < 211)
        refresh("BordApaF2.xls");
    if (oldStamp < 227 && hooks.upgradeSewageMode)
        hooks.upgradeSewageMode();
    if (!hasNrpers) {
        add(db, oameni, {FieldDef::Decimal("NRPERS", 6, 0)});
        // A blank mode reads as 0, as the flat-rate mode.
        db.exec("UPDATE " + q(oameni) + " SET NRPERS = CASE WHEN COALESCE(TIP, 0) <= 0 THEN 1 ELSE COTA END");
    }
    if (oldStamp < 238)
        refresh("ListaChit.xls");
    if (!hasCstop) {
        add(db, oameni, {FieldDef::Char("CSTOP", 1), FieldDef::Date("CDATASTOP")});
        db.exec("UPDATE " + q(oameni) + " SET CSTOP = ?, CDATASTOP = ?", {" ", QDate(1900, 1, 1)});
    }
    if (!hasTippf) {
        add(db, oameni, {FieldDef::Char("TIPPF", 1)});
        db.exec("UPDATE " + q(oameni) + " SET TIPPF = ?", {"F"});
        auto table = DbfTable::open(oameni);
        const int cnp = table->fieldIndex("CNP");
        const int tippf = table->fieldIndex("TIPPF");
        for (qint64 rec = 0; rec < table->recordCount(); ++rec) {
            if (table->isDeleted(rec))
                continue;
            const QString code = table->value(rec, cnp).toString().trimmed();
            if (!code.isEmpty() && CheckFiscalCode(code))
                table->update(rec, tippf, QString("J"));
        }
        table.reset();
        db.invalidate(oameni);
    }
    if (!hasJud) {
        add(db, oameni, {FieldDef::Char("JUD", 40)});
        db.exec("UPDATE " + q(oameni) + " SET JUD = ?", {ReadSetting(ctx, "CONST", "JUDET")});
        try {
            widenCharColumn(oameni, "ADRESA", 120);
        } catch (const StoreError&) {
            // Tables whose address column could not be widened keep working at the old width.
        }
        db.invalidate(oameni);
    }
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

void SetCounters(Database& db, const AppContext& ctx)
{
    const QList<QPair<QString, QString>> counters = {
        {"IDOM", "Oameni"}, {"IDFACT", "Facturi"}, {"IDCHIT", "Chitante"}, {"IDDIS", "Distrib"}};
    for (const auto& [column, table] : counters) {
        Query r = db.query("SELECT MAX(" + column + ") AS NRX FROM " + quoted(tablePath(ctx, table)));
        const qlonglong top = r.isEmpty() || r.isNull("NRX") ? 0 : r.integer("NRX");
        WriteCounter(ctx, column, QString::number(top + 1));
    }
}

} // namespace vodra
