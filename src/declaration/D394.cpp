/*
 * Produces the VAT declaration 394 as a folder holding an XML file and an archive. The form's
 * values are kept in one settings section, and CheckD394 cleans and verifies them, stopping at the
 * first problem. BuildD394 derives the period, picks the structure version valid for it, and reads
 * the sales journal and the supplier invoices, rounding to whole lei. D394Xml formats that content
 * and adds up the rounded rows. WriteD394Into runs both before it replaces an earlier folder, and
 * WriteD394 puts the operator's questions around it. Neither writer calls CheckD394, so the caller
 * has to do that first.
 */
#include "declaration/D394.h"

#include "admin/AppSettings.h"
#include "base/Decimal.h"
#include "collections/Registers.h"
#include "collections/ReportSupport.h"
#include "common/Helpers.h"
#include "common/LineAmounts.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "consumers/PersonalCode.h"
#include "documents/Templates.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>

namespace vodra::declaration {

using collections::BaniSql;

namespace {

const QString Section = QStringLiteral("D394");
// The folder made inside the one the operator chooses; an earlier folder of this name is replaced
// as a whole.
const QString TargetName = QStringLiteral("Decl394ANAF");

// Reads a list position from the settings. Missing, non-numeric or out-of-range text gives 0, the
// first entry, so the result can index a list of count entries as long as count is above 0.
int position(const AppContext& ctx, const QString& key, int count)
{
    bool ok = false;
    const int v = ReadSetting(ctx, Section, key).trimmed().toInt(&ok);
    return ok && v >= 0 && v < count ? v : 0;
}

// Turns an amount in lei into whole bani, for example 12.34 into 1234, so that the later sums and
// roundings work on integers.
qint64 baniOf(double lei)
{
    return Decimal::scaledFromDouble(lei, 2, Decimal::Rounding::HalfAwayFromZero);
}

qint64 wholeLei(qint64 bani)
{
    return DivideRounded(bani, 100);
}

QString text(qint64 v)
{
    return QString::number(v);
}

QString two(int month)
{
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

} // namespace

// The order is fixed by other code: Tip_D394 is the index into this list, D394Period uses the same
// index for the length of the period, and the XML takes the first letter (L, T, S or A).
const QStringList& D394ReportTypes()
{
    static const QStringList types = {"LUNARA", "TRIMESTRIALA", "SEMESTRIALA", "ANUALA"};
    return types;
}

// Tip_D394, Luna and An are stored as positions, not as the values shown: Luna runs from 0 to 11
// and An is 0 or 1.
D394Data LoadD394(const AppContext& ctx)
{
    D394Data d;
    d.Tip_D394 = position(ctx, "Tip_D394", 4);
    d.Luna = position(ctx, "Luna", 12);
    d.An = position(ctx, "An", 2);
    // Cuts each text to the width of its field, so an overlong value in the settings cannot enter
    // the form.
    const auto r = [&](const char* key, int width) { return ReadSetting(ctx, Section, key).left(width); };
    d.CUI = r("CUI", 10);
    d.CAEN = r("CAEN", 4);
    d.Den = r("Den", 200);
    d.Adresa = r("Adresa", 250);
    d.Telefon = r("Telefon", 15);
    d.DenR = r("DenR", 200);
    d.Functie_Reprez = r("Functie_Reprez", 100);
    d.AdresaR = r("AdresaR", 250);
    // Only DA gives true; a missing setting therefore means false.
    d.Tip_Intocmit = ReadSetting(ctx, Section, "Tip_Intocmit").trimmed() == QLatin1String("DA");
    d.Den_Intocmit = r("Den_Intocmit", 75);
    d.Cif_Intocmit = r("Cif_Intocmit", 13);
    d.Calitate_Intocmit = r("Calitate_Intocmit", 75);
    return d;
}

// Writes the same keys that LoadD394 reads. A key added to one of them must be added to the other,
// or the value is lost between runs.
void SaveD394(const AppContext& ctx, const D394Data& d)
{
    const auto w = [&](const char* key, const QString& value) { WriteSetting(ctx, Section, key, value); };
    w("Tip_D394", text(d.Tip_D394));
    w("Luna", text(d.Luna));
    w("An", text(d.An));
    w("CUI", d.CUI);
    w("CAEN", d.CAEN);
    w("Den", d.Den);
    w("Adresa", d.Adresa);
    w("Telefon", d.Telefon);
    w("DenR", d.DenR);
    w("Functie_Reprez", d.Functie_Reprez);
    w("AdresaR", d.AdresaR);
    w("Tip_Intocmit", d.Tip_Intocmit ? "DA" : "NU");
    w("Den_Intocmit", d.Den_Intocmit);
    w("Cif_Intocmit", d.Cif_Intocmit);
    w("Calitate_Intocmit", d.Calitate_Intocmit);
}

// The chosen month is the last one of the period, and the table tells how many months earlier it
// starts. With June and type 1 the start goes back 2 months, giving 1 April to 30 June; type 3
// with December goes back 11, to 1 January.
Period D394Period(const D394Data& data, const QDate& today)
{
    static const int back[] = {0, 2, 5, 11};
    const QDate month(data.year(today), data.month(), 1);
    // Keeps the table index valid even for data that did not come through LoadD394.
    const int type = std::clamp(data.Tip_D394, 0, 3);
    return {month.addMonths(-back[type]), month.addDays(month.daysInMonth() - 1)};
}

// Checks the fields in a fixed order and reports the first problem with the name of its field; no
// value means that all checks passed. The data is changed on the way: texts are cleaned in place,
// and fields after the first problem stay as they were.
std::optional<D394Problem> CheckD394(D394Data& d, const QDate& today)
{
    const auto problem = [](const char* field, const char* message) {
        return std::optional<D394Problem>(D394Problem{field, message});
    };
    // Cleans the field before testing it, so a text that CleanText reduces to nothing counts as
    // missing.
    const auto empty = [](QString& field) {
        field = CleanText(field);
        return field.isEmpty();
    };
    const int m = d.month();
    // The period must have ended before today. A declaration for June is refused on 30 June and
    // accepted from 1 July.
    if (!(D394Period(d, today).last < today))
        return problem("Luna", "Luna de raportat nu s-a incheiat!");
    // Longer periods may end only where a calendar quarter, half-year or year ends: month 9 passes
    // for type 1, as 9 % 3 is 0, but fails for type 2, as 9 % 6 is 3.
    if (d.Tip_D394 == 1 && m % 3 != 0)
        return problem("Luna", "Luna trebuie sa fie 03,06,09 sau 12!");
    if (d.Tip_D394 == 2 && m % 6 != 0)
        return problem("Luna", "Luna trebuie sa fie 06 sau 12!");
    if (d.Tip_D394 == 3 && m != 12)
        return problem("Luna", "Luna trebuie sa fie 12!");
    if (empty(d.DenR))
        return problem("DenR", "Lipseste Nume reprezentant!");
    if (empty(d.Functie_Reprez))
        return problem("Functie_Reprez", "Lipseste Functie reprezentant!");
    if (empty(d.AdresaR))
        return problem("AdresaR", "Lipseste Adresa reprezentantului!");
    d.CUI = CleanText(d.CUI);
    if (d.CUI.size() <= 1 || !CheckFiscalCode(d.CUI))
        return problem("CUI", "Cod fiscal incorect!");
    d.Cif_Intocmit = CleanText(d.Cif_Intocmit);
    // Tip_Intocmit decides how the preparer is identified: by a fiscal code when true, otherwise
    // by a personal numeric code.
    if (d.Tip_Intocmit) {
        if (!CheckFiscalCode(d.Cif_Intocmit))
            return problem("Cif_Intocmit", "Cod fiscal incorect!");
        // The prefix is removed only after the check has seen the whole code, and the shortened
        // form stays in the data and goes into the XML.
        if (d.Cif_Intocmit.startsWith("RO"))
            d.Cif_Intocmit = d.Cif_Intocmit.mid(2).trimmed();
    } else if (!consumers::CnpValid(d.Cif_Intocmit)) {
        return problem("Cif_Intocmit", "C.N.P. incorect!");
    }
    if (empty(d.Den_Intocmit))
        return problem("Den_Intocmit", "Lipseste Denumire intocmit!");
    if (empty(d.Calitate_Intocmit))
        return problem("Calitate_Intocmit", "Lipseste Calitate intocmit!");
    d.CAEN = CleanText(d.CAEN);
    // toInt gives 0 for empty or non-numeric text, so this one comparison refuses those as well as
    // zero and negative numbers.
    if (d.CAEN.toInt() < 1)
        return problem("CAEN", "Cod C.A.E.N. incorect!");
    if (empty(d.Den))
        return problem("Den", "Lipseste Denumirea!");
    if (empty(d.Adresa))
        return problem("Adresa", "Lipseste Adresa!");
    if (empty(d.Telefon))
        return problem("Telefon", "Lipseste Telefonul!");
    return std::nullopt;
}

// The versions must stay in ascending order of their start dates, because D394StructureFor keeps
// the last one that matches. The list is static, so pointers to its entries stay valid for the
// whole run.
const QList<D394Structure>& D394Structures()
{
    // Version 5 keeps everything of version 4 and adds the rates in force from August 2025.
    static const QList<D394Structure> list = {
        {"mfp:anaf:dgti:d394:declaratie:v4",
         QDate(2022, 4, 1),
         {24, 20, 19, 9, 5},
         {9, 19, 20, 5},
         {5, 9, 19, 20},
         {24, 19, 20, 9, 5}},
        {"mfp:anaf:dgti:d394:declaratie:v5",
         QDate(2025, 8, 1),
         {24, 21, 20, 19, 11, 9, 5},
         {9, 19, 20, 5, 21, 11},
         {5, 9, 19, 20, 21, 11},
         {24, 19, 20, 9, 5, 21, 11}},
    };
    return list;
}

// The end of the period decides, not its start: the year 2025 ends on 31 December, after 1 August
// 2025, and so gets version 5 as a whole. A period ending before the first start date falls back
// to the first version.
const D394Structure& D394StructureFor(const Period& period)
{
    const QList<D394Structure>& list = D394Structures();
    const D394Structure* found = &list.first();
    for (const D394Structure& s : list)
        if (s.from <= period.last)
            found = &s;
    return *found;
}

// Rounds the base, then gives the VAT whatever is left of the total, so that both together match
// the rounded total. With 10.40 and 1.14 lei the base is 10 and the VAT is 11.54 - 10 = 1.54,
// rounded to 2; the sum 12 equals 11.54 rounded. Rounding each alone would give 10 + 1 = 11.
void RoundSalesRow(qint64 baseBani, qint64 vatBani, qint64* base, qint64* vat)
{
    *base = wholeLei(baseBani);
    *vat = wholeLei(baseBani + vatBani - *base * 100);
}

// Derives the base from the total and the rate instead of the recorded base. Dividing bani by 100
// + rate yields lei directly: 100.49 + 21.10 lei at 21% is 12159 bani, 12159 / 121 rounds to 100,
// and the VAT is 21.59 rounded to 22. The condition keeps the divisor above zero.
void RoundPurchasesRow(qint64 baseBani, qint64 vatBani, int rate, qint64* base, qint64* vat)
{
    const qint64 s = baseBani + vatBani;
    *base = rate > -100 ? DivideRounded(s, 100 + rate) : wholeLei(s);
    *vat = wholeLei(s - *base * 100);
}

// Collects everything the XML needs, or throws D394Error naming the invoices whose VAT rate has no
// place in the structure. Both sources are read completely before the error is raised, so the
// operator sees the problems of sales and purchases together.
D394Content BuildD394(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      const D394Data& data, const QDate& today)
{
    D394Content c;
    c.data = data;
    c.period = D394Period(data, today);
    c.structure = &D394StructureFor(c.period);
    // One rate from the settings stands for all sales rows; the journal query below selects no
    // rate of its own.
    c.salesRate = settings.VatRate();
    const D394Structure& st = *c.structure;
    QStringList unknown;

    {
        const QString path = collections::SalesJournalTable(db, ctx, settings, c.period.first, c.period.last);
        // Declared before the query, so it is destroyed after it: the query has ended by the time
        // the guard acts on the scratch table.
        collections::ScratchTableGuard remove(db, path);
        store::Query q =
            db.query("SELECT SERIEF, NRF, DATAF, NUMEP, CNP, BAZA, TVA FROM " + store::quoted(path) +
                         " WHERE DATAF >= ? AND DATAF <= ? ORDER BY SERIEF, NRF",
                     {c.period.first, c.period.last});
        // The sales rate must be in all three lists, because D394Xml writes sales amounts by rate
        // in both the rezumat2 rows and the op2 attributes.
        const bool rateKnown = st.rates.contains(c.salesRate) && st.rezumat2.contains(c.salesRate) &&
                               st.op2.contains(c.salesRate);
        for (q.first(); !q.eof(); q.next()) {
            SalesRow r;
            r.SERIEF = q.text("SERIEF");
            r.NRF = q.integer("NRF");
            r.DATAF = q.date("DATAF");
            r.NUMEP = q.text("NUMEP");
            r.CNP = q.text("CNP");
            RoundSalesRow(baniOf(q.decimal("BAZA")), baniOf(q.decimal("TVA")), &r.BAZA, &r.TVA);
            // A row whose VAT rounds to zero is not reported, since it adds nothing to the sales
            // totals that D394Xml writes by rate.
            if (!rateKnown && r.TVA != 0)
                unknown << QString("factura %1 %2 din %3, %4: cota %5%")
                               .arg(r.SERIEF, text(r.NRF), r.DATAF.toString("dd.MM.yyyy"), r.NUMEP,
                                    text(c.salesRate));
            c.sales.append(r);
        }
    }

    const QString furniz = store::quoted(ctx.tablePath("Furniz"));
    // One row per supplier and rate, summed in bani. Rounding happens once on the group's sum, so
    // the small differences of single invoices do not pile up.
    store::Query p = db.query("SELECT NUME, CUI, TVAP, COUNT(*) AS N, SUM(" + BaniSql("BAZA") +
                                  ") AS B, SUM(" + BaniSql("TVA") + ") AS T FROM " + furniz +
                                  " WHERE DATAF >= ? AND DATAF <= ? AND TVAP > 0 GROUP BY NUME, CUI, TVAP "
                                  "ORDER BY NUME, CUI, TVAP",
                              {c.period.first, c.period.last});
    for (p.first(); !p.eof(); p.next()) {
        PurchasesRow r;
        r.NUME = p.text("NUME");
        r.CUI = p.text("CUI");
        r.TVAP = int(p.integer("TVAP"));
        r.NRFACT = p.integer("N");
        if (r.NRFACT == 0)
            continue;
        RoundPurchasesRow(p.integer("B"), p.integer("T"), r.TVAP, &r.BAZA, &r.TVA);
        c.purchases.append(r);
    }
    // The grouped rows cannot name single invoices, so the same period and rate filter is read
    // again invoice by invoice to list those with an unknown rate.
    store::Query odd = db.query("SELECT SERIEF, NRF, DATAF, NUME, TVAP FROM " + furniz +
                                    " WHERE DATAF >= ? AND DATAF <= ? AND TVAP > 0 ORDER BY DATAF, NUME, NRF",
                                {c.period.first, c.period.last});
    for (odd.first(); !odd.eof(); odd.next()) {
        const int rate = int(odd.integer("TVAP"));
        if (!st.rates.contains(rate))
            unknown << QString("factura furnizor %1 %2 din %3, %4: cota %5%")
                           .arg(odd.text("SERIEF"), text(odd.integer("NRF")),
                                odd.date("DATAF").toString("dd.MM.yyyy"), odd.text("NUME"), text(rate));
    }

    // The message shows at most 20 invoices and then the number left: with 23 of them it ends in
    // "si inca 3".
    if (!unknown.isEmpty()) {
        const int shown = 20;
        QString list = QStringList(unknown.mid(0, shown)).join("\r");
        if (unknown.size() > shown)
            list += QString("\r... si inca %1").arg(unknown.size() - shown);
        throw D394Error("\rDeclaratia 394 pentru perioada " + c.period.first.toString("dd.MM.yyyy") + " - " +
                        c.period.last.toString("dd.MM.yyyy") + " (" + st.ns +
                        ") nu are loc pentru cota TVA a acestor facturi:\r" + list +
                        "\rDeclaratia nu a fost creata.");
    }
    return c;
}

QByteArray D394Xml(const D394Content& c)
{
    const D394Structure& st = *c.structure;
    const D394Data& d = c.data;

    qint64 SL = 0, TL = 0, NX = 0;
    for (const SalesRow& r : c.sales) {
        // Only sales rows with VAT above zero enter the sales count and totals.
        if (r.TVA > 0) {
            SL += r.BAZA;
            TL += r.TVA;
            ++NX;
        }
    }
    // NG counts supplier and rate groups, while NIN counts the invoices inside them: one supplier
    // with 4 invoices at a single rate adds 1 to NG and 4 to NIN.
    qint64 NIN = 0, PB = 0;
    const qint64 NG = c.purchases.size();
    QList<int> purchaseRates;
    for (const PurchasesRow& r : c.purchases) {
        NIN += r.NRFACT;
        PB += r.BAZA;
        if (!purchaseRates.contains(r.TVAP))
            purchaseRates.append(r.TVAP);
    }
    // Sorted so that the rezumat1 rows come out by ascending rate, independent of the order of the
    // suppliers.
    std::sort(purchaseRates.begin(), purchaseRates.end());
    struct AtRate
    {
        qint64 rows = 0, base = 0, vat = 0;
    };
    // Adds up the purchase rows of one rate; a rate without purchases gives zeros, which the
    // rezumat2 rows rely on.
    const auto atRate = [&](int rate) {
        AtRate a;
        for (const PurchasesRow& r : c.purchases) {
            if (r.TVAP == rate) {
                ++a.rows;
                a.base += r.BAZA;
                a.vat += r.TVA;
            }
        }
        return a;
    };
    const QString RATE = text(c.salesRate);

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    const auto attr = [&](const char* name, const QString& value) {
        w.writeAttribute(QLatin1String(name), value);
    };
    const auto num = [&](const char* name, qint64 value) { attr(name, text(value)); };

    w.writeStartElement("declaratie394");
    attr("xmlns", st.ns);
    attr("luna", two(d.month()));
    num("an", c.period.last.year());
    attr("tip_D394", D394ReportTypes().value(d.Tip_D394).left(1));
    attr("sistemTVA", "0");
    attr("op_efectuate", NIN + NX != 0 ? "1" : "0");
    attr("prsAfiliat", "0");
    attr("cui", d.CUI);
    attr("caen", d.CAEN);
    attr("den", d.Den);
    attr("adresa", d.Adresa);
    attr("telefon", d.Telefon);
    // A control sum that mixes counts and amounts: with 2 purchase groups, 3 sales invoices and
    // bases of 500 and 300 lei it is 805. It has to change together with the four values it is
    // made of.
    num("totalPlata_A", NG + NX + SL + PB);
    attr("denR", d.DenR);
    attr("functie_reprez", d.Functie_Reprez);
    attr("adresaR", d.AdresaR);
    attr("tip_intocmit", d.Tip_Intocmit ? "0" : "1");
    attr("den_intocmit", d.Den_Intocmit);
    attr("cif_intocmit", d.Cif_Intocmit);
    attr("calitate_intocmit", d.Calitate_Intocmit);
    attr("optiune", "1");
    attr("schimb_optiune", "1");

    w.writeEmptyElement("informatii");
    num("nrCui1", NG);
    num("nrCui2", NX);
    for (const char* zero : {"nrCui3", "nrCui4", "nr_BF_i1", "incasari_i1"})
        attr(zero, "0");
    num("incasari_i2", SL + TL);
    attr("nrFacturi_terti", "0");
    attr("nrFacturi_benef", "0");
    num("nrFacturi", NX);
    for (const char* zero : {"nrFacturiL_PF", "nrFacturiLS_PF", "val_LS_PF"})
        attr(zero, "0");
    // The attribute names carry the rate, so the structure version decides which of them appear.
    for (int rate : st.deductionAI)
        w.writeAttribute("tvaDedAI" + text(rate), "0");
    attr("solicit", "0");

    // The sales row is left out when there is no VAT to report, whereas each purchase rate found
    // gets its own row below.
    if (TL > 0) {
        w.writeEmptyElement("rezumat1");
        attr("tip_partener", "2");
        attr("cota", RATE);
        num("facturiL", NX);
        num("bazaL", SL);
        num("tvaL", TL);
    }
    for (int rate : purchaseRates) {
        const AtRate a = atRate(rate);
        w.writeEmptyElement("rezumat1");
        attr("tip_partener", "1");
        num("cota", rate);
        for (const char* zero : {"facturiL", "bazaL", "tvaL"})
            attr(zero, "0");
        num("facturiA", a.rows);
        num("bazaA", a.base);
        num("tvaA", a.vat);
        for (const char* zero : {"facturiAI", "bazaAI", "tvaAI", "facturiC", "bazaC", "tvaC"})
            attr(zero, "0");
    }

    // One row per rate of the structure, the sales rate first.
    QList<int> rows = st.rezumat2;
    // A list of 5, 9, 19, 20 with a sales rate of 9 is written as 9, 5, 19, 20. If the sales rate
    // is not in the list, no row carries sales; BuildD394 lets that through only when no sales row
    // has VAT.
    if (rows.removeOne(c.salesRate))
        rows.prepend(c.salesRate);
    // Every rate of the list gets a row, even with all amounts at zero.
    for (int rate : rows) {
        const bool sales = rate == c.salesRate;
        const AtRate a = atRate(rate);
        w.writeEmptyElement("rezumat2");
        num("cota", rate);
        for (const char* zero : {"bazaFSLcod", "TVAFSLcod", "bazaFSL", "TVAFSL", "bazaFSA", "TVAFSA",
                                 "bazaFSAI", "TVAFSAI", "bazaBFAI", "TVABFAI"})
            attr(zero, "0");
        num("nrFacturiL", sales ? NX : 0);
        num("bazaL", sales ? SL : 0);
        num("tvaL", sales ? TL : 0);
        num("nrFacturiA", a.rows);
        num("bazaA", a.base);
        num("tvaA", a.vat);
        for (const char* zero : {"nrFacturiAI", "bazaAI", "tvaAI", "baza_incasari_i1", "tva_incasari_i1"})
            attr(zero, "0");
        num("baza_incasari_i2", sales ? SL : 0);
        num("tva_incasari_i2", sales ? TL : 0);
        attr("bazaL_PF", "0");
        attr("tvaL_PF", "0");
    }

    QStringList series;
    for (const SalesRow& r : c.sales)
        if (!series.contains(r.SERIEF))
            series.append(r.SERIEF);
    std::sort(series.begin(), series.end());
    // Each series is written twice: as type 1 with the fixed range 1 to 1000000, and as type 2
    // with the lowest and highest number found in the period.
    for (const QString& s : series) {
        qint64 low = 0, high = 0;
        bool first = true;
        for (const SalesRow& r : c.sales) {
            if (r.SERIEF != s)
                continue;
            // The first row sets both ends. Starting from 0 instead would keep low at 0: numbers
            // 5, 3 and 9 must give 3 to 9.
            low = first ? r.NRF : std::min(low, r.NRF);
            high = first ? r.NRF : std::max(high, r.NRF);
            first = false;
        }
        w.writeEmptyElement("serieFacturi");
        attr("tip", "1");
        attr("serieI", s);
        attr("nrI", "1");
        attr("nrF", "1000000");
        w.writeEmptyElement("serieFacturi");
        attr("tip", "2");
        attr("serieI", s);
        num("nrI", low);
        num("nrF", high);
    }

    for (const PurchasesRow& r : c.purchases) {
        w.writeEmptyElement("op1");
        attr("tip", "A");
        attr("tip_partener", "1");
        num("cota", r.TVAP);
        // The partner's code is its number; the "RO" of a VAT payer is kept in the register only.
        QString cui = r.CUI.trimmed();
        if (cui.startsWith("RO"))
            cui = cui.mid(2).trimmed();
        // A supplier without a code gets no cuiP attribute at all, rather than an empty one.
        if (!cui.isEmpty())
            attr("cuiP", cui);
        attr("denP", r.NUME);
        num("nrFact", r.NRFACT);
        num("baza", r.BAZA);
        num("tva", r.TVA);
    }
    // Sales are listed one element per invoice, hence the fixed count of 1, unlike the purchases,
    // which are grouped.
    for (const SalesRow& r : c.sales) {
        w.writeEmptyElement("op1");
        attr("tip", "L");
        attr("tip_partener", "2");
        attr("cota", RATE);
        attr("cuiP", r.CNP.trimmed());
        attr("denP", r.NUMEP);
        attr("nrFact", "1");
        num("baza", r.BAZA);
        num("tva", r.TVA);
    }

    w.writeEmptyElement("op2");
    attr("tip_op2", "I2");
    attr("luna", two(d.month()));
    num("total", SL + TL);
    // The rates keep the order of the structure here, and only the sales rate has amounts. All
    // bases are written before the first VAT attribute, which is why there are two loops.
    for (int rate : st.op2)
        w.writeAttribute("baza" + text(rate), text(rate == c.salesRate ? SL : 0));
    for (int rate : st.op2)
        w.writeAttribute("TVA" + text(rate), text(rate == c.salesRate ? TL : 0));

    w.writeEndElement();
    // The writer opens its indented output with a line break.
    return out.trimmed() + '\n';
}

// Writes the declaration without asking anything and returns the path of its folder. A failure is
// thrown as D394Error.
QString WriteD394Into(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                      const D394Data& data, const QDate& today, const QString& parentFolder)
{
    const QString target = QDir(parentFolder).filePath(TargetName);
    QByteArray dist;
    QString missing;
    // Fetched first, so a missing archive stops the run before any table is read.
    if (!BuiltinTemplateBytes("DIST", "MODEL", &dist, &missing))
        throw D394Error(missing);

    // The five steps are the content, the XML text, the empty folder and the two files; a step
    // added below has to be counted here.
    collections::ProgressGuard progress(QStringLiteral("Creez XML-ul..."), 5);
    // Everything is computed before the earlier declaration is replaced, so a run that stops
    // leaves it as it was.
    const D394Content content = BuildD394(db, ctx, settings, data, today);
    progress.step();
    const QByteArray xml = D394Xml(content);
    progress.step();

    QFileInfo existing(target);
    // exists() follows a link and is false when its destination is gone, so the link itself is
    // tested too; otherwise it would stay in the way of mkpath.
    if (existing.exists() || existing.isSymLink()) {
        // A link to a folder is removed as a link. Deleting recursively through it would empty the
        // folder it points to.
        const bool removed = existing.isDir() && !existing.isSymLink() ? QDir(target).removeRecursively()
                                                                       : QFile::remove(target);
        if (!removed)
            throw D394Error("\rNu pot sterge " + target + " !");
    }
    if (!QDir().mkpath(target))
        throw D394Error("\rNu pot crea directorul " + target + " !");
    progress.step();
    const auto save = [&](const QString& name, const QByteArray& bytes) {
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
        // leaves no half-written file under the final name.
        QSaveFile f(QDir(target).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw D394Error("\rNu pot scrie " + f.fileName() + " !");
    };
    save("D394.xml", xml);
    progress.step();
    save("Dist.zip", dist);
    progress.step();
    return target;
}

// Returns an empty text when the operator picks no folder or refuses the replacement, and nothing
// has been changed by then. A D394Error from the writing is not caught here and reaches the
// caller, so the closing message appears only after success.
QString WriteD394(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                  const D394Data& data, const QDate& today)
{
    QString chosen;
    if (!BrowseForFolder("Unde punem Declaratia 394?", QString(), &chosen) || chosen.isEmpty())
        return {};
    const QString target = QDir(chosen).filePath(TargetName);
    if (QFileInfo::exists(target) &&
        Mesaj("Export D394", "\rDirectorul " + target + " exista!" + "\r" + "Il inlocuim?", MsgWarning,
              BtnDa | BtnNu) != ResDa)
        return {};
    WriteD394Into(db, ctx, settings, data, today, chosen);
    Mesaj(
        D394Title,
        "\rValidati si creati PDF-ul din D394.xml cu DuckIntegrator!\r(de unde il descarcati si cum validati "
        "scrie in arhiva Dist.zip)",
        MsgInfo, BtnOk);
    OpenResult(target);
    return target;
}

} // namespace vodra::declaration
