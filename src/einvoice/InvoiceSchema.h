#pragma once

// The UBL 2.1 Invoice schema, checked here before a file is uploaded: the national system
// refuses a file that breaks it, and a refusal costs a call and a day.  The schema is the
// copy compiled into the program (resources/ubl-2.1); while it is parsed and a file is
// checked, nothing else is read, neither from the network nor from the disk.  It is large:
// parse it once for a run and check every file of the run with it.

#include "base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace vodra::einvoice {

// The built-in copy of the schema cannot be parsed (a damaged program).
class SchemaError : public Error
{
public:
    using Error::Error;
};

struct SchemaProblem
{
    int line = 0;    // of the file, from 1; 0 when the parser gave none
    QString message; // the parser's text, the UBL namespaces written as their prefixes
};

class InvoiceSchema
{
public:
    InvoiceSchema(); // SchemaError when the built-in copy cannot be parsed
    ~InvoiceSchema();
    InvoiceSchema(const InvoiceSchema&) = delete;
    InvoiceSchema& operator=(const InvoiceSchema&) = delete;

    // The first `limit` breaches of the schema in the file (one when it is not well-formed
    // XML), in the order of the file; empty when the file holds to the schema.  *total, when
    // given, gets the count of all of them.
    QList<SchemaProblem> check(const QByteArray& xml, int limit = 3, int* total = nullptr) const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> m;
};

// "linia 12: ...; linia 20: ..." for the operator; "(si inca N)" when there were more.
QString SchemaProblemsText(const QList<SchemaProblem>& problems, int total = 0);

} // namespace vodra::einvoice
