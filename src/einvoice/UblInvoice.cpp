/*
 * Turns one invoice record, its lines and the supplier's settings into the bytes of a UBL invoice,
 * and puts them on disk under the final name only once they are complete. Problem() comes first
 * and returns the first reason to refuse; BuildXml() relies on it having found none. The checks
 * and the writer clean and code texts through the same helpers, so what was checked is what gets
 * written. Amounts stay whole numbers in bani until money() formats them. WriteFile() calls
 * BuildXml() before it touches the disk, and SyncFolder() completes a series of deferred writes.
 */
#include "einvoice/UblInvoice.h"

#include "admin/AppSettings.h"
#include "common/LineAmounts.h"
#include "documents/Templates.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vodra::einvoice {

namespace {

// CountyCode() pairs this list with the county names by position, so an entry added, dropped or
// moved here without the same change there gives counties wrong codes.
const QStringList& countyCodes()
{
    // In the order of AppSettings::counties().
    static const QStringList codes = {
        "RO-AB", "RO-AR", "RO-AG", "RO-BC", "RO-BH", "RO-BN", "RO-BT", "RO-BV", "RO-BR", "RO-BZ", "RO-CL",
        "RO-CS", "RO-CJ", "RO-CT", "RO-CV", "RO-DB", "RO-DJ", "RO-GL", "RO-GR", "RO-GJ", "RO-HR", "RO-HD",
        "RO-IL", "RO-IS", "RO-IF", "RO-MM", "RO-MH", "RO-MS", "RO-NT", "RO-OT", "RO-PH", "RO-SJ", "RO-SM",
        "RO-SB", "RO-SV", "RO-TR", "RO-TM", "RO-TL", "RO-VS", "RO-VL", "RO-VN", "RO-B"};
    return codes;
}

// Spelled exactly as cityOf() returns a Bucharest locality; the checks compare the two literally.
const QStringList& sectors()
{
    static const QStringList list = {"SECTOR1", "SECTOR2", "SECTOR3", "SECTOR4", "SECTOR5", "SECTOR6"};
    return list;
}

// Bani as lei with two decimals and a point, whatever the locale: 123405 gives "1234.05".
QString money(qint64 bani)
{
    // The sign is written apart from the digits, because -5 / 100 is 0 and would lose it: -5 bani
    // must read "-0.05".
    const qint64 a = bani < 0 ? -bani : bani;
    return QStringLiteral("%1%2.%3")
        .arg(bani < 0 ? "-" : "")
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

// Ten-thousandths with four decimals, the sign handled as in money(): 125000 gives "12.5000" and
// -5000 gives "-0.5000".
QString quantity(qint64 t)
{
    const qint64 a = t < 0 ? -t : t;
    return QStringLiteral("%1%2.%3")
        .arg(t < 0 ? "-" : "")
        .arg(a / 10000)
        .arg(a % 10000, 4, 10, QLatin1Char('0'));
}

// A rate in ten-thousandths of a percent with two decimals ("19.00", "5.50").
QString percent(qint64 rate)
{
    // Dividing by 100 leaves hundredths of a percent, which money() prints like bani; the 50
    // rounds half up. 190000 becomes 1900, then "19.00".
    return money((rate + 50) / 100);
}

// Texts come from tables and settings: characters XML cannot carry (control characters,
// unpaired surrogates) become blanks, and the result is trimmed.
QString xmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied whole and the index moves past its second half; otherwise that
        // half would be met alone in the next step and blanked.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (c.isSurrogate() || c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            out.append(QLatin1Char(' '));
        } else {
            out.append(c);
        }
    }
    // Trimming comes last, so a text made of control characters alone ends up empty and the checks
    // count it as missing.
    return out.trimmed();
}

QString digitsOf(const QString& code)
{
    QString d;
    for (const QChar c : code)
        if (c.isDigit())
            d.append(c);
    return d;
}

// The VAT identifier of a Romanian party: "RO" and the code's digits, the form the
// identifier's country prefix rule accepts whatever way the code was typed.
QString vatId(const QString& code)
{
    return QStringLiteral("RO") + digitsOf(code);
}

// The buyer gets a VAT identifier when the supplier applies VAT and the stored code holds both
// "RO" and a digit: "ro 123" qualifies, "123" does not. The plain code is written in the legal
// entity in either case.
bool buyerHasVatId(const Supplier& s, const Record& r)
{
    return s.vat && r.CNP.toUpper().contains(QLatin1String("RO")) && !digitsOf(r.CNP).isEmpty();
}

// The locality as it is both checked and written. The county code must be known first, since it
// decides whether the text is kept or reduced to a sector.
QString cityOf(const QString& locality, const QString& countyCode)
{
    const QString city = xmlText(locality);
    if (countyCode != QLatin1String("RO-B"))
        return city;
    // Bucharest is coded by its sector: "Sector 3", "SECTOR3" and "sector  3" all read SECTOR3.
    QString compact = city.toUpper();
    compact.remove(QLatin1Char(' '));
    return compact;
}

// The limit itself is allowed: 200 characters pass a limit of 200, 201 do not. Callers pass the
// cleaned text, the one that goes into the file.
QString tooLong(const QString& what, const QString& text, int limit)
{
    return text.size() > limit ? QStringLiteral("%1 are mai mult de %2 caractere").arg(what).arg(limit)
                               : QString();
}

QString consumerName(const Record& r)
{
    const QString name = xmlText(r.NUMEP);
    // One arg() call: a "%1" typed into a name must stay text.
    return QStringLiteral("Consumatorul %1 (cod %2, factura %3)")
        .arg(name.isEmpty() ? QStringLiteral("fara nume") : name, QString::number(r.IDOM), InvoiceId(r));
}

// Lays the elements out one per line over a stream writer. The caller pairs each open() with a
// close() and keeps the target string alive as long as the writer, which holds just a pointer to
// it.
class Writer
{
public:
    explicit Writer(QString* text) : m_w(text) {}

    void leaf(const QString& name, const QString& value, const QString& comment = QString(),
              const QString& attribute = QString(), const QString& attributeValue = QString())
    {
        m_w.writeStartElement(name);
        if (!attribute.isEmpty())
            m_w.writeAttribute(attribute, attributeValue);
        // Attributes have to come before this call: the first text closes the start tag. Markup
        // characters in the value are escaped here.
        m_w.writeCharacters(value);
        m_w.writeEndElement();
        if (!comment.isEmpty())
            m_w.writeComment(comment);
        eol();
    }
    void amount(const QString& name, qint64 bani, const QString& comment = QString())
    {
        leaf(name, money(bani), comment, QStringLiteral("currencyID"), QStringLiteral("RON"));
    }
    void open(const QString& name, const QString& comment = QString())
    {
        // The comment lands inside the element, right after its start tag, while leaf() puts its
        // comment after the end tag.
        m_w.writeStartElement(name);
        if (!comment.isEmpty())
            m_w.writeComment(comment);
        eol();
    }
    void close()
    {
        m_w.writeEndElement();
        eol();
    }
    // The stream writer keeps its error state, so one check after the last element covers the
    // whole body.
    bool failed() const { return m_w.hasError(); }

private:
    void eol() { m_w.writeCharacters(QStringLiteral("\r\n")); }
    QXmlStreamWriter m_w;
};

void taxScheme(Writer& w)
{
    w.open("cac:TaxScheme");
    w.leaf("cbc:ID", "VAT");
    w.close();
}

// The child order street, city, county, country is the sequence the UBL schema demands; swapping
// two of them makes the file invalid. Seller and buyer share this, and the country is RO for both.
void address(Writer& w, const QString& comment, const QString& street, const QString& streetComment,
             const QString& city, const QString& cityComment, const QString& county,
             const QString& countyComment, const QString& countryComment)
{
    w.open("cac:PostalAddress", comment);
    w.leaf("cbc:StreetName", street, streetComment);
    w.leaf("cbc:CityName", city, cityComment);
    w.leaf("cbc:CountrySubentity", county, countyComment);
    w.open("cac:Country");
    w.leaf("cbc:IdentificationCode", "RO", countryComment);
    w.close();
    w.close();
}

QString buyerStreet(const Record& r)
{
    const QString street = xmlText(r.ADRESA);
    return street.isEmpty() ? QStringLiteral("str. Principala") : street;
}

} // namespace

QString CountyCode(const QString& county)
{
    const QString name = county.trimmed();
    const QStringList& names = AppSettings::counties();
    // Bounded by both lists, so a length mismatch yields an empty code for the extra names instead
    // of a read past the end.
    for (int i = 0; i < names.size() && i < countyCodes().size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return countyCodes().at(i);
    return QString();
}

Supplier Supplier::fromSettings(const AppSettings& s)
{
    Supplier out;
    out.DENUMSOC = s.DENUMSOC;
    out.CODFISC = s.CODFISC;
    out.Adresa = s.ADRESA;
    out.Localit = s.LOCALIT;
    out.Judet = s.JUDET;
    out.vat = s.CUTVA;
    out.vatRate = VatRateFromPercent(s.VatRate());
    out.ZIPEN = s.ZIPEN;
    out.account = s.selectedAccount;
    return out;
}

QString InvoiceId(const Record& r)
{
    return r.SERIEF + QString::number(r.NRF);
}

QString FileName(const Record& r)
{
    return InvoiceId(r) + QStringLiteral(".xml");
}

// Adds amounts already rounded per line, so the totals in the file equal the sum of the lines
// shown. An empty list gives zeros.
Totals SumLines(const QList<Line>& lines)
{
    Totals t;
    for (const Line& l : lines) {
        t.net += l.value;
        t.vat += l.vat;
    }
    return t;
}

QString TotalsProblem(const QList<Line>& lines, const Supplier& supplier)
{
    const Totals t = SumLines(lines);
    if (!supplier.vat) {
        if (t.vat != 0)
            return QStringLiteral("TVA-ul liniilor (%1) nu este 0, desi unitatea nu aplica TVA")
                .arg(money(t.vat));
        return QString();
    }
    // The category's VAT, computed from its taxable amount and rounded half up, in bani.
    const qint64 absNet = t.net < 0 ? -t.net : t.net;
    // Bani times ten-thousandths of a percent is a million times too large, and half a million
    // rounds half up: 10000 bani at 190000 gives 1900.
    const qint64 expected = (absNet * supplier.vatRate + 500000) / 1000000;
    const qint64 absVat = t.vat < 0 ? -t.vat : t.vat;
    // A difference of exactly 100 bani is already refused: with 1900 expected, 1801 to 1999 pass,
    // 1800 and 2000 do not.
    if (absVat - 100 >= expected || absVat + 100 <= expected)
        return QStringLiteral("TVA-ul liniilor (%1) difera cu un leu sau mai mult de TVA-ul bazei (%2)")
            .arg(money(t.vat), money(expected));
    return QString();
}

// Stops at the first fault found. Fields are tested after cleaning, so one holding just blanks
// counts as missing.
QString SupplierProblem(const Supplier& s)
{
    const QString prefix = QStringLiteral("Datele unitatii (butonul Administrare): ");
    if (xmlText(s.DENUMSOC).isEmpty())
        return prefix + "lipseste denumirea unitatii";
    if (digitsOf(s.CODFISC).isEmpty())
        return prefix + "lipseste codul fiscal";
    if (xmlText(s.Adresa).isEmpty())
        return prefix + "lipseste adresa";
    if (xmlText(s.Localit).isEmpty())
        return prefix + "lipseste localitatea";
    const QString county = CountyCode(s.Judet);
    if (county.isEmpty())
        return prefix + "judetul \"" + s.Judet + "\" nu este unul din cele 42 de judete";
    // The sector can be tested only after the county is known to be Bucharest; elsewhere any
    // non-empty locality is accepted.
    if (county == QLatin1String("RO-B") && !sectors().contains(cityOf(s.Localit, county)))
        return prefix + "in Municipiul Bucuresti localitatea se scrie ca sector (SECTOR1 ... SECTOR6)";
    if (xmlText(s.account).isEmpty())
        return prefix + "lipseste contul bancar";
    for (const QString& p :
         {tooLong("denumirea", xmlText(s.DENUMSOC), 200), tooLong("adresa", xmlText(s.Adresa), 150),
          tooLong("localitatea", xmlText(s.Localit), 50)})
        if (!p.isEmpty())
            return prefix + p;
    return QString();
}

QString BuyerCode(const Record& r)
{
    const QString code = xmlText(r.CNP);
    if (!code.isEmpty())
        return code;
    // Without a code, any type other than "J", a blank one included, is taken as a natural person.
    return r.TIPPF.trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0 ? QString()
                                                                                   : NoPersonalCode;
}

QString Problem(const Supplier& s, const Record& r, const QList<Line>& lines)
{
    // Faults of the supplier come before those of the consumer and carry no consumer name, since
    // they concern every invoice alike.
    const QString supplier = SupplierProblem(s);
    if (!supplier.isEmpty())
        return supplier;
    const QString who = consumerName(r) + ": ";
    // Tested before the consumer's fields, which mean nothing when the invoice has no consumer.
    if (!r.hasConsumer)
        return who + "consumatorul facturii nu mai exista";
    if (xmlText(r.NUMEP).isEmpty())
        return who + "lipseste numele";
    const QString county = CountyCode(r.JUD);
    if (county.isEmpty())
        return who + "judetul \"" + r.JUD.trimmed() + "\" nu este unul din cele 42 de judete";
    const QString city = cityOf(r.LOC, county);
    if (city.isEmpty())
        return who + "lipseste localitatea";
    if (county == QLatin1String("RO-B") && !sectors().contains(city))
        return who + "in Municipiul Bucuresti localitatea se scrie ca sector (SECTOR1 ... SECTOR6)";
    if (BuyerCode(r).isEmpty())
        return who + "persoana juridica fara cod fiscal";
    if (!r.DATAF.isValid())
        return who + "factura nu are data";
    if (lines.isEmpty())
        return who + "factura nu are nicio linie";
    for (const Line& l : lines) {
        if (xmlText(l.name).isEmpty())
            return who + "o linie a facturii nu are denumire (butonul Administrare)";
        // Just the price is held to zero or more; a negative quantity or value passes here and is
        // written with its sign.
        if (l.unitPrice < 0)
            return who + "linia \"" + l.name + "\" are pretul negativ";
    }
    for (const QString& p : {tooLong("numele", xmlText(r.NUMEP), 200), tooLong("adresa", buyerStreet(r), 150),
                             tooLong("localitatea", city, 50)})
        if (!p.isEmpty())
            return who + p;
    const QString totals = TotalsProblem(lines, s);
    if (!totals.isEmpty())
        return who + totals;
    return QString();
}

// The header has to open the Invoice element and declare the cac and cbc prefixes: the body is a
// run of its children, and the closing tag is added at the end. The order of the elements follows
// the UBL sequence and must be kept.
QByteArray BuildXml(const QByteArray& header, const Supplier& s, const Record& r, const QList<Line>& lines)
{
    QByteArray out = header;
    if (!out.endsWith('\n'))
        out.append("\r\n");
    // Written as text and encoded once: far quicker than encoding element by element.
    QString body;
    body.reserve(6000);
    Writer w(&body);
    const Totals t = SumLines(lines);
    const QString vatPercent = percent(s.vatRate);

    w.leaf("cbc:CustomizationID", CustomizationID);
    w.leaf("cbc:ID", xmlText(InvoiceId(r)), "BT-1");
    w.leaf("cbc:IssueDate", r.DATAF.toString("yyyy-MM-dd"), "BT-2");
    // Calendar days: an invoice of 10 March with a term of 30 days falls due on 9 April.
    w.leaf("cbc:DueDate", r.DATAF.addDays(s.ZIPEN).toString("yyyy-MM-dd"), "BT-9");
    w.leaf("cbc:InvoiceTypeCode", "380", "BT-3");
    w.leaf("cbc:Note",
           QStringLiteral("Index vechi %1, index nou:%2").arg(qRound64(r.IDX0)).arg(qRound64(r.IDX1)),
           "BT-22");
    w.leaf("cbc:DocumentCurrencyCode", "RON", "BT-5");

    // Seller.  Its tax scheme is written only with the VAT identifier: an empty tax scheme
    // breaks the syntax rules of the norm.
    const QString supplierCounty = CountyCode(s.Judet);
    w.open("cac:AccountingSupplierParty", "BG-4");
    w.open("cac:Party");
    address(w, "BG-5", xmlText(s.Adresa), "BT-35", cityOf(s.Localit, supplierCounty), QString(),
            supplierCounty, "BT-39", "BT-40");
    if (s.vat) {
        w.open("cac:PartyTaxScheme");
        w.leaf("cbc:CompanyID", vatId(s.CODFISC), "BT-31");
        taxScheme(w);
        w.close();
    }
    w.open("cac:PartyLegalEntity");
    w.leaf("cbc:RegistrationName", xmlText(s.DENUMSOC), "BT-27");
    // The code as entered, cleaned but not reduced to digits, so a supplier without VAT is still
    // identified.
    w.leaf("cbc:CompanyID", xmlText(s.CODFISC), "BT-30");
    w.close();
    w.close();
    w.close();

    // Buyer.
    const QString buyerCounty = CountyCode(r.JUD);
    const QString code = BuyerCode(r);
    w.open("cac:AccountingCustomerParty", "BG-7");
    w.open("cac:Party");
    address(w, "BG-8", buyerStreet(r), "BT-50", cityOf(r.LOC, buyerCounty), "BT-52", buyerCounty, "BT-54",
            "BT-55");
    if (buyerHasVatId(s, r)) {
        w.open("cac:PartyTaxScheme");
        w.leaf("cbc:CompanyID", vatId(r.CNP), "BT-48");
        taxScheme(w);
        w.close();
    }
    w.open("cac:PartyLegalEntity");
    w.leaf("cbc:RegistrationName", xmlText(r.NUMEP), "BT-44");
    w.leaf("cbc:CompanyID", code, "BT-48");
    w.close();
    w.close();
    w.close();

    w.open("cac:PaymentMeans");
    w.leaf("cbc:PaymentMeansCode", "53");
    w.open("cac:PayeeFinancialAccount");
    w.leaf("cbc:ID", xmlText(s.account));
    w.close();
    w.close();

    w.open("cac:TaxTotal");
    w.amount("cbc:TaxAmount", t.vat, "BT-110");
    w.open("cac:TaxSubtotal");
    w.amount("cbc:TaxableAmount", t.net);
    w.amount("cbc:TaxAmount", t.vat);
    w.open("cac:TaxCategory");
    // One category covers the whole invoice: S with its rate, or O with a reason and no rate. The
    // lines below repeat the same choice, and the two must agree.
    if (s.vat) {
        w.leaf("cbc:ID", "S");
        w.leaf("cbc:Percent", vatPercent);
    } else {
        w.leaf("cbc:ID", "O");
        w.leaf("cbc:TaxExemptionReasonCode", "VATEX-EU-O", "BT-121");
        w.leaf("cbc:TaxExemptionReason", "Regim special de scutire pentru intreprinderile mici", "BT-120");
    }
    taxScheme(w);
    w.close();
    w.close();
    w.close();

    // Nothing is prepaid or deducted, so the payable amount equals the total with VAT: 100.00 net
    // and 19.00 VAT give 119.00 in both.
    w.open("cac:LegalMonetaryTotal", "BG-22");
    w.amount("cbc:LineExtensionAmount", t.net, "BT-106");
    w.amount("cbc:TaxExclusiveAmount", t.net, "BT-109");
    w.amount("cbc:TaxInclusiveAmount", t.gross(), "BT-112");
    w.amount("cbc:PayableAmount", t.gross(), "BT-115");
    w.close();

    int k = 0;
    for (const Line& l : lines) {
        w.open("cac:InvoiceLine");
        w.leaf("cbc:ID", QString::number(++k), "BT-126");
        w.leaf("cbc:InvoicedQuantity", quantity(l.quantity), "BT-129 BT-130", "unitCode", l.unitCode);
        w.amount("cbc:LineExtensionAmount", l.value, "BT-131");
        w.open("cac:Item", "BG-31");
        // A long item name is cut to 100 characters instead of refusing the invoice, unlike the
        // party names.
        w.leaf("cbc:Name", xmlText(l.name).left(100), "BT-153");
        w.open("cac:ClassifiedTaxCategory");
        w.leaf("cbc:ID", s.vat ? "S" : "O", "BT-151");
        if (s.vat)
            w.leaf("cbc:Percent", vatPercent);
        taxScheme(w);
        w.close();
        w.close();
        w.open("cac:Price", "BG-29");
        w.amount("cbc:PriceAmount", l.unitPrice, "BT-146");
        w.close();
        w.close();
    }
    if (w.failed())
        throw EInvoiceError(
            QStringLiteral("Factura %1 nu a putut fi scrisa in format XML.").arg(InvoiceId(r)));
    out.append(body.toUtf8());
    out.append("</Invoice>\r\n");
    return out;
}

QByteArray HeaderTemplate()
{
    QByteArray bytes;
    QString message;
    if (!BuiltinTemplateBytes(QStringLiteral("XMLANAF"), QStringLiteral("MODEL"), &bytes, &message))
        throw EInvoiceError(message);
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& header, const Supplier& s, const Record& r,
               const QList<Line>& lines, Durability durability)
{
    // Built in memory first, so a failure here leaves no temporary file behind.
    const QByteArray bytes = BuildXml(header, s, r, lines);
    const auto failed = [&path](int error) {
        return EInvoiceError(
            QStringLiteral("Fisierul %1 nu a putut fi scris: %2")
                .arg(QFileInfo(path).absoluteFilePath(), QString::fromLocal8Bit(std::strerror(error))));
    };
    // The temporary name is new (O_EXCL) and does not end in ".xml", so a left-over one is
    // never taken for an invoice by the tools that upload the folder.
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    // A name already taken leads to the next number, from 0 up to 100; any other error ends the
    // attempt at once.
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = target + '.' + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(attempt) +
               ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            throw failed(errno);
    }
    // For failures while the descriptor is open. The caller's errno arrives as an argument, so
    // close and unlink cannot overwrite it.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return failed(error);
    };
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a write of 0 bytes is reported as a full disk instead of
    // looping forever.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // The contents must reach the disk before the rename; otherwise a power cut could leave the
    // final name on an incomplete file.
    if (durability == Durability::Synced && ::fsync(fd) != 0)
        throw fail(errno);
    // close() can still report a delayed write error. The descriptor is not closed a second time,
    // hence failed() and not fail().
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        throw failed(error);
    }
    // Both names are in the same folder, so the rename replaces an earlier file in one step: a
    // reader sees the old file or the new one.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        throw failed(error);
    }
}

// Call it after the last deferred WriteFile() of a run and before reporting the files as written.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EInvoiceError(QStringLiteral("Folderul %1 nu poate fi deschis: %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    // Flushes the whole file system that holds the folder, so it may also wait for data of other
    // programs.
    const int rc = ::syncfs(fd);
    // Saved before close(), which may change errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw EInvoiceError(QStringLiteral("Fisierele din %1 nu au putut fi scrise pe disc: %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace vodra::einvoice
