#include "einvoice/InvoiceSchema.h"

#include <QFile>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <mutex>

namespace vodra::einvoice {

namespace {

// The schema's files are named to the parser under this path, which the loader below maps
// to the copy compiled into the program; the imports between them are relative, so they
// land under it too.  The path is never opened on the disk.
const QByteArray ShippedPrefix = "/vodra/ubl-2.1/";
const QString ResourcePrefix = QStringLiteral(":/ubl-2.1/");
const QByteArray MainSchema = ShippedPrefix + "xsd/maindoc/UBL-Invoice-2.1.xsd";

// The loader is one for the whole process in the library: whoever swaps it holds this lock.
std::mutex loaderLock;
// The files handed to the parser by the loader of the current thread, kept until it ends.
thread_local QList<QByteArray>* loaded = nullptr;

xmlParserInputPtr shippedOnly(const char* url, const char*, xmlParserCtxtPtr ctxt)
{
    const QByteArray name(url ? url : "");
    // Only a file of the shipped copy; no "..", so nothing outside it either.
    if (loaded == nullptr || !name.startsWith(ShippedPrefix) || name.contains("/../") || name.contains("/./"))
        return nullptr;
    QFile file(ResourcePrefix + QString::fromUtf8(name.mid(ShippedPrefix.size())));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    loaded->append(file.readAll());
    const QByteArray& bytes = loaded->constLast();
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(bytes.constData(), int(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr)
        return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // The name the relative imports of this file are resolved against.
    input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
    return input;
}

// While it lives: the loader reads the shipped copy only, and every message of the library
// goes to the collector instead of the standard error.
class Confined
{
public:
    explicit Confined(void* collector, xmlStructuredErrorFunc handler) : m_lock(loaderLock)
    {
        m_loader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(shippedOnly);
        xmlSetStructuredErrorFunc(collector, handler);
        loaded = &m_files;
    }
    ~Confined()
    {
        loaded = nullptr;
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xmlSetExternalEntityLoader(m_loader);
    }
    Confined(const Confined&) = delete;
    Confined& operator=(const Confined&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
    xmlExternalEntityLoader m_loader = nullptr;
    QList<QByteArray> m_files;
};

struct Collector
{
    int limit = 0;
    int total = 0;
    QList<SchemaProblem> problems;
};

QString readable(const char* text)
{
    QString s = QString::fromUtf8(text ? text : "").simplified();
    static const QList<QPair<QString, QString>> prefixes = {
        {"{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}", "cbc:"},
        {"{urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2}", "cac:"},
        {"{urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2}", "ext:"},
        {"{urn:oasis:names:specification:ubl:schema:xsd:Invoice-2}", ""},
    };
    for (const auto& [uri, prefix] : prefixes)
        s.replace(uri, prefix);
    return s;
}

void collect(void* data, xmlErrorPtr error)
{
    auto* c = static_cast<Collector*>(data);
    if (error == nullptr || error->level == XML_ERR_WARNING)
        return;
    ++c->total;
    if (c->problems.size() < c->limit)
        c->problems.append({error->line, readable(error->message)});
}

} // namespace

struct InvoiceSchema::Parsed
{
    xmlSchemaPtr schema = nullptr;
    ~Parsed()
    {
        if (schema)
            xmlSchemaFree(schema);
    }
};

InvoiceSchema::InvoiceSchema() : m(std::make_unique<Parsed>())
{
    xmlInitParser();
    Collector errors;
    errors.limit = 1;
    {
        Confined confined(&errors, collect);
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(MainSchema.constData());
        if (parser != nullptr) {
            xmlSchemaSetParserStructuredErrors(parser, collect, &errors);
            m->schema = xmlSchemaParse(parser);
            xmlSchemaFreeParserCtxt(parser);
        }
    }
    if (m->schema == nullptr)
        throw SchemaError("Schema UBL 2.1 a programului nu poate fi citita" +
                          (errors.problems.isEmpty() ? QString() : ": " + errors.problems.first().message) +
                          ". Reinstalati programul.");
}

InvoiceSchema::~InvoiceSchema() = default;

QList<SchemaProblem> InvoiceSchema::check(const QByteArray& xml, int limit, int* total) const
{
    Collector c;
    c.limit = limit;
    {
        Confined confined(&c, collect);
        // No network, no DTD loaded, no entity replaced: the file is only read.
        xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "factura.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_BIG_LINES);
        if (doc != nullptr) {
            xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(m->schema);
            if (valid == nullptr) {
                xmlFreeDoc(doc);
                throw SchemaError("Nu mai este memorie pentru verificarea facturii.");
            }
            xmlSchemaSetValidStructuredErrors(valid, collect, &c);
            const int result = xmlSchemaValidateDoc(valid, doc);
            xmlSchemaFreeValidCtxt(valid);
            xmlFreeDoc(doc);
            // A refusal the library did not describe still refuses the file.
            if (result != 0 && c.total == 0) {
                ++c.total;
                c.problems.append({0, QStringLiteral("fisierul nu respecta schema")});
            }
        } else if (c.total == 0) {
            ++c.total;
            c.problems.append({0, QStringLiteral("fisierul nu este XML")});
        }
    }
    if (total)
        *total = c.total;
    return c.problems;
}

QString SchemaProblemsText(const QList<SchemaProblem>& problems, int total)
{
    QStringList parts;
    for (const SchemaProblem& p : problems)
        parts.append(p.line > 0 ? QStringLiteral("linia %1: %2").arg(p.line).arg(p.message) : p.message);
    QString text = parts.join("; ");
    if (total > problems.size())
        text += QStringLiteral(" (si inca %1)").arg(total - problems.size());
    return text;
}

} // namespace vodra::einvoice
