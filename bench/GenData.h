#pragma once

// bench_store_gen FOLDER CONSUMERS MONTHS [reports]: builds a data folder through the table store
// with the consumers of Oameni, one invoice per consumer and month in Facturi, receipts for
// about four invoices in five in Chitante (or Options::receiptPercent), one Distrib row per
// month and an empty Plati (or Options::platiRows cash-register entries).
// Everything is drawn from a fixed seed, so two runs build the same folder.
//
// With "reports" (Options::reports) the folder looks like a utility's books for the reports
// of debts and registers: most consumers pay every second month for both months (so half as
// many receipts as invoices), by receipt, payment order or card, some pay late or part,
// some pay ahead; opening balances of both signs, a few stopped penalties, invoices of one
// and of several months, sewage on two consumers in three, a subscription, and cash-register
// collections and payments in Plati.
//
// The executable is bench_store_gen; the other benchmarks build their folders with it too.

#include "store/DbfTable.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

#include <cmath>

namespace gen {

using namespace vodra::store;

inline QString tableFile(const QString& folder, const QString& table)
{
    return folder + "/" + schemaTable(table).fileName;
}

inline std::unique_ptr<DbfTable> freshTable(const QString& folder, const QString& table)
{
    const QString path = tableFile(folder, table);
    QFile::remove(path);
    return DbfTable::create(path, schemaTable(table).fields);
}

// Values in the column order of the schema, by name.
inline QVariantList rowOf(const DbfTable& t, const QHash<QString, QVariant>& values)
{
    QVariantList row;
    for (const FieldDef& f : t.fields())
        row.append(values.value(f.name));
    return row;
}

struct Options
{
    bool reports = false;
    int receiptPercent = 80; // outside "reports": the share of invoices with a receipt
    int platiRows = 0;       // cash-register entries spread over the months
};

inline void generate(const QString& folder, int consumers, int months, QTextStream* log = nullptr,
                     Options options = {})
{
    QDir().mkpath(folder);
    QRandomGenerator rng(20240101);
    const QStringList localities{"VALENI", "DEALU MARE", "BUCIUMI", "SATU NOU", "POIANA", "LUNCA"};
    const QStringList names{"POPESCU ION",   "IONESCU MARIA", "POPA ANA",      "STAN VASILE",
                            "DUMITRU ELENA", "S.C. APA SRL",  "MUNTEANU IOAN", "RUSU GHEORGHE"};
    QElapsedTimer timer;
    timer.start();

    auto oameni = freshTable(folder, "Oameni");
    QList<QVariantList> rows;
    QList<int> tip(consumers + 1), persons(consumers + 1);
    QList<qint64> index(consumers + 1, 0);
    QList<qint64> due(consumers + 1, 0); // bani owed, with Options::reports
    for (int c = 1; c <= consumers; ++c) {
        tip[c] = int(rng.bounded(3));
        persons[c] = 1 + int(rng.bounded(5));
        rows.append(rowOf(*oameni, {{"IDOM", c},
                                    {"ROL", QString::number(100000 + c)},
                                    {"TIPPF", c % 17 == 0 ? "J" : "F"},
                                    {"JUD", "ALBA"},
                                    {"LOC", localities[c % localities.size()]},
                                    {"ADRESA", QStringLiteral("STR. PRINCIPALA NR. %1").arg(c % 400)},
                                    {"NUMEP", QStringLiteral("%1 %2").arg(names[c % names.size()]).arg(c)},
                                    {"CNP", QString::number(1800101000000LL + c)},
                                    {"TIP", tip[c]},
                                    {"SERIEC", QStringLiteral("AP%1").arg(c, 6, 10, QLatin1Char('0'))},
                                    {"IDX", 0},
                                    {"COTA", tip[c] == 0 ? 3.5 : 0.0},
                                    {"NRPERS", persons[c]},
                                    {"CANAL", c % 3 ? "DA" : "NU"},
                                    {"REST", (int(rng.bounded(20000)) - 5000) / 100.0},
                                    {"CONNR", QString::number(c)},
                                    {"CONDATA", QDate(2010, 1, 1).addDays(c % 3000)},
                                    {"CSTOP", options.reports && c % 37 == 0 ? "X" : " "},
                                    {"CDATASTOP", options.reports && c % 37 == 0 ? QDate(2010, 6, 30)
                                                                                 : QDate(1900, 1, 1)}}));
    }
    oameni->appendMany(rows);
    oameni.reset();

    auto facturi = freshTable(folder, "Facturi");
    auto chitante = freshTable(folder, "Chitante");
    auto distrib = freshTable(folder, "Distrib");
    auto plati = freshTable(folder, "Plati");
    if (options.reports) {
        QList<QVariantList> cash;
        for (int m = 0; m < months; ++m) {
            const QDate day = QDate(2009, 1, 10).addMonths(m);
            cash.append(rowOf(*plati, {{"IDRC", 2 * m + 1},
                                       {"DATAR", day},
                                       {"DOCJUS", "CHITANTA"},
                                       {"SERIE", "CH"},
                                       {"NR", 900000 + m},
                                       {"REPREZ", "TAXA BRANSAMENT"},
                                       {"INCASAT", 150.0 + m},
                                       {"PLATIT", 0.0}}));
            cash.append(rowOf(*plati, {{"IDRC", 2 * m + 2},
                                       {"DATAR", day.addDays(3)},
                                       {"DOCJUS", "DISPOZITIE"},
                                       {"SERIE", "DP"},
                                       {"NR", m + 1},
                                       {"REPREZ", "MATERIALE"},
                                       {"INCASAT", 0.0},
                                       {"PLATIT", 80.0}}));
        }
        plati->appendMany(cash);
    }
    if (options.platiRows > 0) {
        // Cash-register entries spread over the months: incomes and payments by turns.
        QList<QVariantList> entries;
        const QStringList reprez{"Taxa aviz - POPESCU ION", "Materiale", "Transport", "Numerar depus"};
        for (int i = 1; i <= options.platiRows; ++i) {
            const bool income = i % 2 == 1;
            const int cents = 100 + int(rng.bounded(50000));
            entries.append(rowOf(
                *plati, {{"IDRC", i},
                         {"DATAR", QDate(2009, 1, 31).addDays(int(rng.bounded(std::max(1, months * 30))))},
                         {"DOCJUS", income ? "CHITANTA" : "DISPOZITIE PLATA"},
                         {"SERIE", income ? "CH" : "DP"},
                         {"NR", i},
                         {"REPREZ", reprez[i % reprez.size()]},
                         {"INCASAT", income ? cents / 100.0 : 0.0},
                         {"PLATIT", income ? 0.0 : cents / 100.0}}));
        }
        plati->appendMany(entries);
    }
    plati.reset();
    qint64 idfact = 1, idchit = 1, nrc = 1;
    const QDate start(2009, 1, 31);
    for (int m = 0; m < months; ++m) {
        const QDate dataf = start.addMonths(m);
        const QDate month(dataf.year(), dataf.month(), 1);
        const QDate last = month.addMonths(1).addDays(-1);
        distrib->append(rowOf(*distrib, {{"IDDIS", m + 1},
                                         {"TIP", 1},
                                         {"CONSUM", 0},
                                         {"PIERDERE", 0},
                                         {"NRLUNI", 1},
                                         {"DATAF", last},
                                         {"SERIEF", "VOD"},
                                         {"NRF", idfact}}));
        QList<QVariantList> inv, rec;
        inv.reserve(consumers);
        for (int c = 1; c <= consumers; ++c) {
            const double nrluni = options.reports && c % 11 == 0 ? 2 : 1;
            const double consuma = int(rng.bounded(3000)) / 100.0 + (tip[c] == 0 ? 3.5 : 0);
            const double pierdere = int(rng.bounded(50)) / 100.0;
            const double total = std::round(((consuma + pierdere) * 5.67 + 2.0) * 100.0) / 100.0;
            const qint64 idx0 = index[c];
            index[c] += qint64(consuma);
            inv.append(rowOf(*facturi, {{"IDOM", c},
                                        {"IDFACT", idfact},
                                        {"IDDIS", m + 1},
                                        {"CONSUMA", consuma},
                                        {"PIERDERE", pierdere},
                                        {"PRETUA", 5.67},
                                        {"PRETUC", c % 3 ? 2.1 : 0.0},
                                        {"ABONAMENT", 2.0},
                                        {"TOTAL", total},
                                        {"NRLUNI", nrluni},
                                        {"SERIEF", "VOD"},
                                        {"NRF", idfact},
                                        {"DATAF", last},
                                        {"IDX0", idx0},
                                        {"IDX1", index[c]}}));
            ++idfact;
            if (options.reports) {
                due[c] += qint64(std::llround(total * 100));
                // Every second month the consumer settles what it owes; one in ten pays part,
                // one in twenty-five skips, one in fifty pays ahead.
                if ((m + c) % 2 == 1 && due[c] > 0) {
                    const int draw = int(rng.bounded(50));
                    qint64 pay = due[c];
                    if (draw < 2)
                        pay = 0;
                    else if (draw < 7)
                        pay = due[c] / 2;
                    else if (draw == 7)
                        pay = due[c] + 1000;
                    if (pay > 0) {
                        const int kind = int(rng.bounded(10));
                        const QString tipc = kind < 7 ? "C" : kind < 9 ? "O" : "B";
                        const qint64 restanta = pay > qint64(std::llround(total * 100)) ? pay / 3 : 0;
                        rec.append(rowOf(*chitante, {{"IDOM", c},
                                                     {"IDCHIT", idchit++},
                                                     {"TIP", tipc},
                                                     {"NRC", nrc++},
                                                     {"SERIEC", tipc == "B"   ? "CARD BANCAR"
                                                                : tipc == "O" ? "OP"
                                                                              : "CH"},
                                                     {"DATAC", last.addDays(1 + int(rng.bounded(25)))},
                                                     {"PLATITOR", names[c % names.size()].left(24)},
                                                     {"PENAL", draw == 9 ? 1.5 : 0.0},
                                                     {"SUMA", (pay - restanta) / 100.0},
                                                     {"RESTANTA", restanta / 100.0}}));
                        due[c] -= pay;
                    }
                }
                continue;
            }
            // The default keeps the draws of earlier versions, so their folders stay the same.
            const bool paid = options.receiptPercent == 80 ? rng.bounded(5) != 0
                                                           : int(rng.bounded(100)) < options.receiptPercent;
            if (paid) {
                rec.append(rowOf(*chitante, {{"IDOM", c},
                                             {"IDCHIT", idchit++},
                                             {"TIP", "C"},
                                             {"NRC", nrc++},
                                             {"SERIEC", "CH"},
                                             {"DATAC", last.addDays(1 + int(rng.bounded(25)))},
                                             {"PLATITOR", names[c % names.size()].left(24)},
                                             {"PENAL", 0},
                                             {"SUMA", total},
                                             {"RESTANTA", 0}}));
            }
        }
        facturi->appendMany(inv);
        chitante->appendMany(rec);
        if (log && (m + 1) % 20 == 0)
            *log << "  month " << (m + 1) << "/" << months << ", " << timer.elapsed() / 1000.0 << " s"
                 << Qt::endl;
    }
    if (log)
        *log << "generated " << consumers << " consumers, " << (idfact - 1) << " invoices, " << (idchit - 1)
             << " receipts in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
}

} // namespace gen
