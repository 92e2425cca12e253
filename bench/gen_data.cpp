// gen_data FOLDER CONSUMERS MONTHS [RECEIPT_PERCENT]: builds a data folder through the table
// store with the consumers of Oameni, one invoice per consumer and month in Facturi, receipts
// for about RECEIPT_PERCENT of the invoices (default 80, four in five) in Chitante, one
// Distrib row per month and an empty Plati.
// Everything is drawn from a fixed seed, so two runs build the same folder.
//
// The executable is bench_store_gen (this file included by bench_store_gen.cpp);
// bench_store.cpp includes it too, with VODRA_GEN_DATA_NO_MAIN.

#include "store/DbfTable.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

namespace gen {

using namespace vodra::store;

// The file name comes from the schema entry of the table, not from the table name itself, so
// generated folders follow the naming of the store.
inline QString tableFile(const QString& folder, const QString& table)
{
    return folder + "/" + schemaTable(table).fileName;
}

// Deletes an earlier file of the same name first, so a second run into the same folder does not
// build on old rows. A file that is not there is no problem: QFile::remove just returns false. The
// caller owns the open table.
inline std::unique_ptr<DbfTable> freshTable(const QString& folder, const QString& table)
{
    const QString path = tableFile(folder, table);
    QFile::remove(path);
    return DbfTable::create(path, schemaTable(table).fields);
}

// Values in the column order of the schema, by name.
inline QVariantList rowOf(const DbfTable& t, const QHash<QString, QVariant>& values)
{
    // A column that values does not name gets an invalid QVariant, and a name the table does not
    // have is silently dropped. A misspelt column therefore shows up as an empty value, not as an
    // error.
    QVariantList row;
    for (const FieldDef& f : t.fields())
        row.append(values.value(f.name));
    return row;
}

// Writes the consumers first, then month by month the Distrib row, the invoices and the receipts.
// Only one month of invoices is held in memory at a time, while all consumers are collected before
// they are written.
inline void generate(const QString& folder, int consumers, int months, QTextStream* log = nullptr,
                     int receiptPercent = 80)
{
    QDir().mkpath(folder);
    // Every draw below comes from this one generator in program order, so adding, removing or
    // moving a draw changes all values drawn after it.
    QRandomGenerator rng(20240101);
    const QStringList localities{"VALENI", "DEALU MARE", "BUCIUMI", "SATU NOU", "POIANA", "LUNCA"};
    const QStringList names{"POPESCU ION",   "IONESCU MARIA", "POPA ANA",      "STAN VASILE",
                            "DUMITRU ELENA", "S.C. APA SRL",  "MUNTEANU IOAN", "RUSU GHEORGHE"};
    QElapsedTimer timer;
    timer.start();

    auto oameni = freshTable(folder, "Oameni");
    QList<QVariantList> rows;
    // Consumer numbers start at 1, hence the extra element; element 0 stays unused.
    QList<int> tip(consumers + 1), persons(consumers + 1);
    // The running meter reading of each consumer, carried from one month to the next.
    QList<qint64> index(consumers + 1, 0);
    for (int c = 1; c <= consumers; ++c) {
        tip[c] = int(rng.bounded(3));
        persons[c] = 1 + int(rng.bounded(5));
        // Most columns follow from c alone. For c = 17: ROL "100017", TIPPF "J" (17 % 17 is 0),
        // LOC "LUNCA" (17 % 6 is 5), NUMEP "IONESCU MARIA 17" (17 % 8 is 1), SERIEC "AP000017" and
        // CANAL "DA". REST is drawn between -50.00 and 149.99.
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
                                    {"CSTOP", " "},
                                    {"CDATASTOP", QDate(1900, 1, 1)}}));
    }
    oameni->appendMany(rows);
    // The month loop needs only tip and index, so the consumer table can go now.
    oameni.reset();

    auto facturi = freshTable(folder, "Facturi");
    auto chitante = freshTable(folder, "Chitante");
    auto distrib = freshTable(folder, "Distrib");
    // The returned pointer is dropped at once, which leaves the table on disk without rows.
    freshTable(folder, "Plati");
    // These run on across months and are never reset, so an invoice or receipt number occurs once
    // in the whole folder.
    qint64 idfact = 1, idchit = 1, nrc = 1;
    const QDate start(2009, 1, 31);
    for (int m = 0; m < months; ++m) {
        // Counted from start each time, because addMonths cuts the day to the length of the month:
        // m = 1 gives 28 February 2009, and stepping on from there would keep day 28. Only year
        // and month are used next, and last becomes the month's final day.
        const QDate dataf = start.addMonths(m);
        const QDate month(dataf.year(), dataf.month(), 1);
        const QDate last = month.addMonths(1).addDays(-1);
        // Appended before the month's invoices, so NRF is the number of the first of them: with
        // 100 consumers the second month gets 101.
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
            // Between 0 and 29.99, plus 3.5 for a consumer with tip 0.
            const double consuma = int(rng.bounded(3000)) / 100.0 + (tip[c] == 0 ? 3.5 : 0);
            const double pierdere = int(rng.bounded(50)) / 100.0;
            // Rounded to two decimals: consuma 10 and pierdere 0.25 give 10.25 * 5.67 + 2 =
            // 60.1175, stored as 60.12.
            const double total = std::round(((consuma + pierdere) * 5.67 + 2.0) * 100.0) / 100.0;
            // The old reading must be taken before the addition. The cast drops the fraction, so
            // 12.75 moves the reading by 12, and IDX1 of one month equals IDX0 of the next.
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
                                        {"NRLUNI", 1},
                                        {"SERIEF", "VOD"},
                                        {"NRF", idfact},
                                        {"DATAF", last},
                                        {"IDX0", idx0},
                                        {"IDX1", index[c]}}));
            ++idfact;
            // Four in five drew bounded(5) != 0; other shares draw a percentage.
            const bool paid =
                receiptPercent == 80 ? rng.bounded(5) != 0 : int(rng.bounded(100)) < receiptPercent;
            // With a share other than 80, 0 pays no invoice and 100 or more pays every one.
            if (paid) {
                // A receipt pays its invoice in full, dated 1 to 25 days after the month's last
                // day. That date is one more draw, made only for paid invoices.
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
    // Both counters hold the next free number, hence the minus one.
    if (log)
        *log << "generated " << consumers << " consumers, " << (idfact - 1) << " invoices, " << (idchit - 1)
             << " receipts in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
}

} // namespace gen

#ifndef VODRA_GEN_DATA_NO_MAIN
// Exit code 2 means wrong usage, 1 a StoreError, whose message goes to stderr, and 0 success. Text
// that is not a number counts as 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() != 4 && args.size() != 5) {
        QTextStream(stderr) << "usage: " << args.value(0) << " FOLDER CONSUMERS MONTHS [RECEIPT_PERCENT]\n";
        return 2;
    }
    try {
        gen::generate(args[1], args[2].toInt(), args[3].toInt(), &out,
                      args.size() == 5 ? args[4].toInt() : 80);
    } catch (const vodra::store::StoreError& e) {
        QTextStream(stderr) << e.message() << "\n";
        return 1;
    }
    return 0;
}
#endif
