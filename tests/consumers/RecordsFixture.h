/*
 * Fills the tables with parameterised INSERTs whose locations come from AppContext, so a test
 * names the values it cares about and the rest are fixed. createTables goes first, because the
 * inserts write into tables that must exist. countRows and logTexts then read back what the code
 * under test has left in the same database.
 */
#pragma once

// Small data folders for the consumer tests: the schema's tables with a few consumers,
// invoices and receipts written through the store.

#include "common/AppContext.h"
#include "common/DataFolder.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace vodra::test {

// A consumer row: identifier, name and meter, with setters for the rest.
struct ConsumerSpec
{
    ConsumerSpec(qint64 id, const QString& name, int tip = 0, const QString& serie = {}, qint64 idx = 0)
        : IDOM(id), NUMEP(name), TIP(tip), SERIEC(serie), IDX(idx)
    {
    }
    // The setters use the comma operator to assign and then return *this, so they chain:
    // ConsumerSpec(1, "ION").rol("5").rest(10).
    ConsumerSpec& rol(const QString& v) { return ROL = v, *this; }
    ConsumerSpec& cnp(const QString& v) { return CNP = v, *this; }
    ConsumerSpec& rest(double v) { return REST = v, *this; }
    // Sets the mark and the date together, so a stopped consumer made this way has both.
    ConsumerSpec& stop(const QDate& d) { return CSTOP = "X", CDATASTOP = d, *this; }
    ConsumerSpec& contract(const QString& v) { return CONNR = v, *this; }
    ConsumerSpec& loc(const QString& v) { return LOC = v, *this; }

    qint64 IDOM = 0;
    QString NUMEP;
    int TIP = 0;
    QString SERIEC;
    qint64 IDX = 0;
    QString ROL = "0";
    QString CNP;
    double REST = 0;
    QString CSTOP;
    QDate CDATASTOP;
    QString CONNR;
    QString LOC = "ALBA IULIA";
    QString TIPPF = "F";
    double COTA = 1;
};

inline void createTables(store::Database& db, const AppContext& ctx)
{
    CreateMissingTables(db, ctx);
}

inline void insertConsumer(store::Database& db, const AppContext& ctx, const ConsumerSpec& c)
{
    // Values are bound by position, so the list below has to follow the column order exactly. The
    // address is built from the identifier: consumer 7 lives at "STR. MARE 7". Without a valid
    // stop date the fixed contract date, 2 January 2024, is stored in its place.
    db.exec(
        "INSERT INTO " + store::quoted(ctx.oameniPath()) +
            " (IDOM, ROL, TIPPF, JUD, LOC, ADRESA, NUMEP, CNP, TIP, SERIEC, IDX, COTA, NRPERS, CANAL, REST,"
            " CONNR, CONDATA, CSTOP, CDATASTOP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?)",
        {c.IDOM, c.ROL, c.TIPPF, "ALBA", c.LOC, "STR. MARE " + QString::number(c.IDOM), c.NUMEP, c.CNP, c.TIP,
         c.SERIEC, c.IDX, c.COTA, 1, "DA", c.REST, c.CONNR, QDate(2024, 1, 2), c.CSTOP,
         c.CDATASTOP.isValid() ? c.CDATASTOP : QDate(2024, 1, 2)});
}

inline void insertInvoice(store::Database& db, const AppContext& ctx, qint64 IDFACT, qint64 IDOM,
                          const QDate& DATAF, double TOTAL, qint64 NRF = 0)
{
    // TOTAL is stored as given and not computed from the fixed quantity 10 and price 5. An NRF of
    // 0 means "same as IDFACT", so invoice 7 gets number 7 unless another is passed.
    db.exec(
        "INSERT INTO " + store::quoted(ctx.facturiPath()) +
            " (IDOM, IDFACT, IDDIS, CONSUMA, PIERDERE, PRETUA, PRETUC, ABONAMENT, TOTAL, NRLUNI, SERIEF, NRF,"
            " DATAF, IDX0, IDX1) VALUES (?, ?, 1, 10, 0, 5, 0, 0, ?, 1, ?, ?, ?, 0, 10)",
        {IDOM, IDFACT, TOTAL, "VA", NRF ? NRF : IDFACT, DATAF});
}

inline void insertReceipt(store::Database& db, const AppContext& ctx, qint64 IDCHIT, qint64 IDOM,
                          const QDate& DATAC, double SUMA, double RESTANTA = 0, double PENAL = 0,
                          const QString& TIP = "C")
{
    // IDCHIT is bound twice, as the identifier and as the receipt number NRC.
    db.exec("INSERT INTO " + store::quoted(ctx.chitantePath()) +
                " (IDOM, IDCHIT, TIP, NRC, SERIEC, DATAC, PLATITOR, PENAL, SUMA, RESTANTA)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {IDOM, IDCHIT, TIP, IDCHIT, "CH", DATAC, "PLATITOR", PENAL, SUMA, RESTANTA});
}

inline qint64 countRows(store::Database& db, const QString& path, const QString& where = {},
                        const QVariantList& params = {})
{
    // The condition is pasted in as SQL, without the word WHERE, and its values belong in params:
    // "IDOM = ?" with {5}. COUNT(*) returns one row even for an empty table, so N can be read and
    // is 0.
    const store::Query q = db.query("SELECT COUNT(*) AS N FROM " + store::quoted(path) +
                                        (where.isEmpty() ? QString() : " WHERE " + where),
                                    params);
    return q.integer("N");
}

// The texts of the change log, oldest first.
inline QStringList logTexts(store::Database& db, const AppContext& ctx)
{
    QStringList out;
    const store::Query q =
        db.query("SELECT ACTIUNE FROM " + store::quoted(ctx.tablePath("Log")) + " ORDER BY IDLOG");
    for (const QVariantList& r : q.rows())
        out.append(r.at(0).toString());
    return out;
}

} // namespace vodra::test
