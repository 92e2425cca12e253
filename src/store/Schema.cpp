/*
 * Defines the application's tables in code, each with its name, its file name and its columns, and
 * finds a definition by name. The list is built once, on the first request, and shared from then
 * on. Both lookup functions return references into that one list, so nothing is copied and callers
 * must treat it as fixed.
 */
#include "store/Schema.h"
#include "store/StoreError.h"

namespace vodra::store {

namespace {

// C, N and D are shorthands named after the dBase type letters they produce, which keeps the
// column lists below compact.
FieldDef C(const char* name, int n)
{
    return FieldDef::Char(name, n);
}
// p becomes the field length and s its decimals. With s = 0 the column reads back as whole
// numbers, otherwise as double.
FieldDef N(const char* name, int p, int s)
{
    return FieldDef::Decimal(name, p, s);
}
FieldDef D(const char* name)
{
    return FieldDef::Date(name);
}

// Column order matters, because DbfTable::append matches values to columns by position: a column
// inserted in the middle shifts the values of all that follow. Names are limited to 10 characters,
// which UTILIZATOR uses in full, and 254, the width of EROARE, is the most widenCharColumn allows.
QList<TableDef> buildTables()
{
    return {
        {"Log",
         "Log.dbf",
         {N("IDLOG", 10, 0), D("DATAL"), C("ORA", 12), C("ACTIUNE", 120), C("UTILIZATOR", 16)}},
        {"Oameni", "Oameni.dbf", {N("IDOM", 10, 0), C("ROL", 9),      C("TIPPF", 1),     C("JUD", 40),
                                  C("LOC", 32),     C("ADRESA", 120), C("NUMEP", 40),    C("CNP", 13),
                                  C("CISERIA", 4),  C("CINR", 10),    N("TIP", 6, 0),    C("SERIEC", 40),
                                  N("IDX", 10, 0),  N("COTA", 10, 2), N("NRPERS", 6, 0), C("CANAL", 2),
                                  N("REST", 10, 2), C("CONNR", 16),   D("CONDATA"),      C("CSTOP", 1),
                                  D("CDATASTOP")}},
        {"Facturi",
         "Facturi.dbf",
         {N("IDOM", 10, 0), N("IDFACT", 10, 0), N("IDDIS", 10, 0), N("CONSUMA", 10, 2), N("PIERDERE", 10, 2),
          N("PRETUA", 10, 2), N("PRETUC", 10, 2), N("ABONAMENT", 10, 2), N("TOTAL", 10, 2), N("NRLUNI", 6, 2),
          C("SERIEF", 24), N("NRF", 12, 0), D("DATAF"), N("IDX0", 10, 0), N("IDX1", 10, 0), C("OBS1", 160),
          C("OBS2", 160)}},
        {"Furniz",
         "Furniz.dbf",
         {N("IDFF", 10, 0), C("SERIEF", 24), N("NRF", 12, 0), D("DATAF"), C("NUME", 60), C("CUI", 16),
          C("ADRESA", 100), N("BAZA", 10, 2), N("TVA", 10, 2), N("TVAP", 6, 0), N("TOTAL", 10, 2),
          C("OBS", 120)}},
        {"Plati",
         "Plati.dbf",
         {N("IDRC", 10, 0), D("DATAR"), C("DOCJUS", 24), C("SERIE", 24), N("NR", 12, 0), C("REPREZ", 60),
          N("INCASAT", 10, 2), N("PLATIT", 10, 2)}},
        {"Chitante",
         "Chitante.dbf",
         {N("IDOM", 10, 0), N("IDCHIT", 10, 0), C("TIP", 1), N("NRC", 12, 0), C("SERIEC", 24), D("DATAC"),
          C("PLATITOR", 24), N("PENAL", 10, 2), N("SUMA", 10, 2), N("RESTANTA", 10, 2)}},
        {"Distrib",
         "Distrib.dbf",
         {N("IDDIS", 10, 0), C("LOC", 32), C("NUMEP", 40), C("ROL", 9), C("SERIEC", 40), N("TIP", 6, 0),
          N("CONSUM", 10, 2), N("PIERDERE", 10, 2), N("NRLUNI", 6, 2), D("DATAF"), C("SERIEF", 24),
          N("NRF", 12, 0)}},
        {"Conturi", "Conturi.DBF", {N("IDCONT", 10, 0), C("CONT", 24), C("BANCA", 80)}},
        {"Urmarire",
         "Urmarire.dbf",
         {N("IDURM", 10, 0), N("IDOM", 10, 0), C("TIPACT", 24), C("UNR", 16), D("UDATA"), C("SERIEC", 40),
          C("NUMEP", 40), C("LOC", 32), C("ADRESA", 120), C("ROL", 9), C("CNP", 13), C("CONNR", 16),
          D("CONDATA"), N("REST", 10, 2), N("DEBIT", 10, 2), N("PENAL", 10, 2), N("TOTAL", 10, 2),
          C("TERMEN", 10)}},
        // One row per upload to the national e-invoice system: the row is written before the
        // upload, so an answer lost to a crash is looked up again instead of sending twice.
        {"EFactura",
         "EFactura.dbf",
         {N("IDEF", 10, 0), N("IDFACT", 10, 0), C("SERIEF", 24), N("NRF", 12, 0), D("DATAF"), C("HASH", 64),
          C("TRIMIS", 19), C("IDINC", 20), C("STARE", 40), C("IDDESC", 20), C("VERIFICAT", 19),
          C("EROARE", 254)}},
    };
}

} // namespace

const QList<TableDef>& schemaTables()
{
    // A function-local static is initialised once even if several threads arrive together, and it
    // stays until the program ends, so references to its entries remain valid.
    static const QList<TableDef> tables = buildTables();
    return tables;
}

// An unknown name throws instead of giving an empty definition, so callers need no check of the
// result.
const TableDef& schemaTable(const QString& name)
{
    for (const TableDef& t : schemaTables()) {
        // The comparison is exact, unlike the lookup of column names: "Log" is found, while "log"
        // or "Log.dbf" ends in the exception.
        if (t.name == name)
            return t;
    }
    throw StoreError("Tabela necunoscuta: " + name);
}

} // namespace vodra::store
