#pragma once

// One invoice as an electronic invoice file: UBL 2.1 Invoice with the Romanian core use
// rules, the header template "XMLANAF", then the elements one per line (CR LF), each leaf
// followed by its business-term comment.  The lines are those of the printed invoice, from
// the one invoice-line builder, so the file shows exactly the printed amounts.
//
// Every check that the national system would refuse is made before anything is written:
// Problem() names what is wrong, in a text that names the consumer, and the file is not
// written at all.  Files are written to a temporary name beside the target and renamed at
// the end, so an interrupted run never leaves half a file under the invoice's name.

#include "base/Error.h"
#include "billing/InvoiceLines.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace vodra {

class AppSettings;

namespace einvoice {

// The identifier of the Romanian national rules the files follow (BT-24).
inline const QString CustomizationID =
    QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:efactura.mfinante.ro:CIUS-RO:1.0.1");
// Natural persons without a personal numeric code are reported with this code.
inline const QString NoPersonalCode = QStringLiteral("0000000000000");

// The ISO 3166-2:RO code of one of the 42 counties of the county list ("RO-AB", ..., "RO-B");
// the name is compared trimmed and without regard to case.  Empty for any other name.
QString CountyCode(const QString& county);

// The utility as the file names it, from the settings in force.
struct Supplier
{
    QString DENUMSOC;
    QString CODFISC;
    QString Adresa;
    QString Localit;
    QString Judet;
    bool vat = false;   // CUTVA
    qint64 vatRate = 0; // percent in ten-thousandths (19 % is 190000); 0 without VAT
    int ZIPEN = 30;     // days from the invoice date to the due date
    QString account;    // the IBAN selected in the administration window

    static Supplier fromSettings(const AppSettings& s);
};

// One line of the file, every amount already rounded.
struct Line
{
    QString name;
    QString unitCode;     // UN/ECE Recommendation 20: "MTQ" cubic metre, "H87" piece
    qint64 quantity = 0;  // ten-thousandths
    qint64 unitPrice = 0; // bani, without VAT
    qint64 value = 0;     // bani, without VAT
    qint64 vat = 0;       // bani
};

// One invoice joined with its consumer, as every invoice document reads it.
using Record = billing::InvoiceRecord;

// The invoice identifier and the file name: series immediately followed by number.
QString InvoiceId(const Record& r);
QString FileName(const Record& r);

// Sums of a line list in bani.
struct Totals
{
    qint64 net = 0; // the lines' values without VAT
    qint64 vat = 0; // the lines' VAT
    qint64 gross() const { return net + vat; }
};
Totals SumLines(const QList<Line>& lines);

// Why the totals of these lines would break the sum rules of the European norm for one VAT
// category at the rate (the VAT of the category must stay within one leu of the taxable
// amount times the rate; without VAT the VAT must be 0); empty when they hold.
QString TotalsProblem(const QList<Line>& lines, const Supplier& supplier);

// Why no valid file can be written for any invoice of this utility (name, fiscal code,
// address, locality, county, bank account); empty when one can.
QString SupplierProblem(const Supplier& supplier);
// Why no valid file can be written for this invoice: the utility's problem, or the
// consumer's (name, locality, county, a legal person without fiscal code, Bucharest without
// a sector), the invoice's (no date, no line, a negative price) or the totals'.  The text
// names the consumer; empty when the file can be written.
QString Problem(const Supplier& supplier, const Record& r, const QList<Line>& lines);

// The code written for the buyer: CNP as stored, the thirteen zeros for a natural person
// without one, empty for a legal person without one (Problem refuses it).
QString BuyerCode(const Record& r);

// The whole file: the header bytes, then the elements.  Call only when Problem() is empty.
QByteArray BuildXml(const QByteArray& header, const Supplier& supplier, const Record& r,
                    const QList<Line>& lines);

// A file that could not be written (the header template missing, the folder not writable, a
// full disk); the message names the file and is fit to be shown as it is.
class EInvoiceError : public Error
{
public:
    using Error::Error;
};

// The built-in header template "XMLANAF"; EInvoiceError when the program lacks it.
QByteArray HeaderTemplate();

// Synced: the file is on the disk before it gets its name (one invoice); Deferred: the
// caller syncs the folder once after many files (SyncFolder), which is far quicker than a
// sync per file.  Either way a file under the invoice's name is always whole.
enum class Durability
{
    Synced,
    Deferred,
};

// Writes the file at path through a temporary file beside it, renamed over path at the end.
// Throws EInvoiceError when it cannot be written; nothing is left under path then (an earlier
// file stays as it was).  Call only when Problem() is empty.
void WriteFile(const QString& path, const QByteArray& header, const Supplier& supplier, const Record& r,
               const QList<Line>& lines, Durability durability = Durability::Synced);
// Writes to the disk what the file system holds of the folder's files.
void SyncFolder(const QString& folder);

} // namespace einvoice
} // namespace vodra
