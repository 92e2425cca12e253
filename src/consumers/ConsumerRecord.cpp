/*
 * Converts a consumer between its stored row and the texts of the edit window, and checks those
 * texts before a save. fromRow() fills a form, ValidateConsumer() cleans it in place and stops at
 * the first problem, and toRow() turns it back into a row. toRow() reports no problems and copies
 * the plain texts as they stand, so validation has to come first. Both read numeric texts through
 * numberValue() and wholeValue(), so they agree on how a text reads.
 */
#include "consumers/ConsumerRecord.h"

#include "common/Helpers.h"
#include "consumers/PersonalCode.h"

#include <cmath>

namespace vodra::consumers {

namespace {

// The value of a numeric field's text: optional minus, digits, optional point and digits
// (".5" reads 0.5); anything else reads 0.
double numberValue(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && t.at(i) == '-')
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return 0;
        }
    }
    // Catches "", "-" and ".", which pass the scan without a digit.
    if (!digits)
        return 0;
    QString n = t;
    if (n.startsWith('.'))
        n.prepend('0');
    else if (n.startsWith("-."))
        n.insert(1, '0');
    bool ok = false;
    const double v = n.toDouble(&ok);
    // A number too large for a double ends as 0, not as infinity.
    return ok && std::isfinite(v) ? v : 0;
}

qint64 wholeValue(const QString& text)
{
    const double v = std::trunc(numberValue(text));
    // Doubles hold whole numbers exactly up to about 9.007e15, so this bound keeps the cast exact
    // and in range. "-2.7" gives -2, since trunc() cuts towards zero.
    if (std::fabs(v) > 9e15)
        return 0;
    return qint64(v);
}

// The opening balance must fit its column, DECIMAL(10,2): ten characters with the sign and
// the point, so 9999999.99 and -999999.99 at most.
bool fitsRestColumn(double v)
{
    // Measured after rounding: 9999999.996 becomes "10000000.00", eleven characters, and is
    // refused.
    return QString::number(v, 'f', 2).size() <= 10;
}

} // namespace

const QStringList& ModeNames()
{
    // The position is the TIP value, so reordering the names would relabel existing rows.
    static const QStringList names{QStringLiteral("PAUSAL"), QStringLiteral("APOMETRU INDIVIDUAL"),
                                   QStringLiteral("APOMETRU COMUN")};
    return names;
}

QString ModeName(int TIP)
{
    return TIP >= 0 && TIP < ModeNames().size() ? ModeNames().at(TIP) : QString();
}

QString ConsumerRow::TIPC() const
{
    return ModeName(TIP).toLower();
}

QString ConsumerRow::CONDATAS() const
{
    if (CONNR.trimmed().isEmpty())
        return QString();
    return CONDATA.toString(QStringLiteral("dd.MM.yyyy"));
}

bool ConsumerRow::naturalPerson() const
{
    return TIPPF.trimmed().compare(QLatin1String("F"), Qt::CaseInsensitive) == 0;
}

bool ConsumerRow::sewageConnected() const
{
    return CANAL.trimmed().compare(QLatin1String("DA"), Qt::CaseInsensitive) == 0;
}

QString ConsumerRow::CDATASTOPS() const
{
    if (!stopped())
        return QStringLiteral("-");
    return CDATASTOP.toString(QStringLiteral("dd.MM.yyyy"));
}

qint64 RollNumber(const QString& ROL)
{
    const QString t = ROL.trimmed();
    qint64 v = 0;
    for (const QChar c : t) {
        if (c < '0' || c > '9')
            break;
        // Tested before multiplying, so the result can't exceed 1000000000000009 and the
        // arithmetic can't overflow; the remaining digits of a longer number are ignored.
        if (v > 100000000000000LL)
            break;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

ConsumerForm ConsumerForm::fromRow(const ConsumerRow& row)
{
    ConsumerForm f;
    f.NUMEP = row.NUMEP;
    f.juridica = row.TIPPF != QLatin1String("F");
    f.CNP = row.CNP;
    f.CISERIA = row.CISERIA;
    f.CINR = row.CINR;
    f.LOC = row.LOC;
    f.JUD = row.JUD;
    f.ADRESA = row.ADRESA;
    f.ROL = row.ROL;
    f.NRPERS = QString::number(row.NRPERS);
    f.TIP = row.TIP;
    f.SERIEC = row.SERIEC;
    f.IDX = QString::number(row.IDX);
    f.COTA = QString::number(row.COTA, 'f', 2);
    f.CANAL = row.CANAL == QLatin1String("DA");
    f.REST = QString::number(row.REST, 'f', 2);
    f.CONNR = row.CONNR;
    f.CONDATA = row.CONDATA;
    f.CSTOP = row.stopped();
    f.CDATASTOP = row.CDATASTOP;
    return f;
}

ConsumerRow ConsumerForm::toRow(qint64 id) const
{
    ConsumerRow r;
    r.IDOM = id;
    r.ROL = ROL;
    r.ROLN = RollNumber(ROL);
    r.TIPPF = juridica ? QStringLiteral("J") : QStringLiteral("F");
    r.JUD = JUD;
    r.LOC = LOC;
    r.ADRESA = ADRESA;
    r.NUMEP = NUMEP;
    r.CNP = CNP;
    r.CISERIA = CISERIA;
    r.CINR = CINR;
    r.TIP = TIP;
    r.SERIEC = SERIEC;
    r.IDX = wholeValue(IDX);
    r.COTA = numberValue(COTA);
    r.NRPERS = wholeValue(NRPERS);
    r.CANAL = CANAL ? QStringLiteral("DA") : QStringLiteral("NU");
    r.REST = numberValue(REST);
    r.CONNR = CONNR;
    r.CONDATA = CONDATA;
    r.CSTOP = CSTOP ? QStringLiteral("X") : QString();
    // Without a stop the date has no meaning; the contract date is kept in its place.
    r.CDATASTOP = CSTOP ? CDATASTOP : CONDATA;
    return r;
}

QString ApplySectorRule(const QString& locality)
{
    if (!locality.startsWith(QLatin1String("SECTOR")))
        return locality;
    // "SECTOR 3" becomes "SECTOR3" and "SECTORUL 12" becomes "SECTOR12"; "SECTOR 7" loses its
    // digit and ends as "SECTOR". The prefix test is case-sensitive, so "Sector 3" is returned
    // unchanged.
    QString out = locality.left(6);
    for (qsizetype i = 6; i < locality.size(); ++i) {
        const QChar c = locality.at(i);
        if (c >= '1' && c <= '6')
            out += c;
    }
    return out;
}

std::optional<ConsumerProblem> ValidateConsumer(ConsumerForm& f, const MeterChecks& meters, qint64 editing)
{
    // Fields are rewritten step by step between the checks, so a failure leaves the later ones as
    // typed. The order also decides which problem is reported first.
    f.CONNR = CleanText(f.CONNR);

    const double cota = numberValue(f.COTA);
    f.COTA = TrimmedFixed(cota, 10); // plain form: no exponent, no trailing zeros
    // Zero is refused only in mode 0. An unreadable text reads 0 and so fails here too.
    if (f.TIP == 0 && cota == 0)
        return ConsumerProblem{"COTA", "Cota nu poate fi 0 !"};

    f.NUMEP = CleanText(f.NUMEP);
    if (f.NUMEP.isEmpty())
        return ConsumerProblem{"NUMEP", "Lipseste numele!"};

    f.LOC = CleanText(f.LOC);
    if (f.LOC.isEmpty())
        return ConsumerProblem{"LOC", "Lipseste localitatea!"};
    f.LOC = ApplySectorRule(f.LOC);
    if (f.JUD == Bucuresti && !f.LOC.startsWith(QLatin1String("SECTOR")) && f.LOC.size() != 7)
        return ConsumerProblem{"LOC", "Localitate incorecta! Trebuie sa fie de ex. SECTOR1 !"};

    f.ROL = CleanText(f.ROL);
    f.NRPERS = QString::number(wholeValue(f.NRPERS));

    f.ADRESA = CleanText(f.ADRESA);
    if (f.ADRESA.isEmpty())
        return ConsumerProblem{"ADRESA", "Lipseste Adresa!"};

    f.SERIEC = CleanText(f.SERIEC);
    const bool metered = f.TIP == 1 || f.TIP == 2;
    if (metered && f.SERIEC.isEmpty())
        return ConsumerProblem{"SERIEC", "Lipseste Seria apometrului!"};

    const qint64 idx = wholeValue(f.IDX);
    f.IDX = QString::number(idx);

    // Inner spaces go too, so a code typed in groups is checked as one. An empty code is accepted.
    f.CNP.remove(QLatin1Char(' '));
    if (!f.CNP.isEmpty()) {
        if (f.juridica && !CuiValid(f.CNP))
            return ConsumerProblem{"CNP", "CUI incorect!"};
        if (!f.juridica && !CnpValid(f.CNP))
            return ConsumerProblem{"CNP", "CNP incorect!"};
    }

    f.CISERIA = CleanText(f.CISERIA);
    f.CINR = CleanText(f.CINR);

    // Negated so that equal dates are refused as well as earlier ones, and a null stop date too,
    // since it sorts before any valid date.
    if (f.CSTOP && !(f.CDATASTOP > f.CONDATA))
        return ConsumerProblem{"CDATASTOP", "Data expirarii mai mica decat data contractului !"};

    if (metered) {
        // An empty function skips its rule. The index look-up runs for both metered modes, the
        // single-owner one only for mode 1, so several mode 2 consumers can share a series.
        if (meters.otherIndex) {
            if (const auto other = meters.otherIndex(f.TIP, f.SERIEC, idx, editing))
                return ConsumerProblem{"IDX", "La apometrul cu aceasta serie, ati trecut la\r" +
                                                  other->NUMEP + " indexul " + QString::number(other->IDX) +
                                                  " !"};
        }
        if (f.TIP == 1 && meters.individualOwner) {
            if (const auto other = meters.individualOwner(f.SERIEC, editing))
                return ConsumerProblem{"SERIEC", "Mai exista un apometru individual cu aceeasi serie la " +
                                                     other->NUMEP + " !"};
        }
    }

    // REST is checked without being rewritten; an unreadable text counts as 0 and passes.
    if (!fitsRestColumn(numberValue(f.REST)))
        return ConsumerProblem{"REST", "Sold initial prea mare!"};
    return std::nullopt;
}

std::optional<qint64> IndexOfSeries(const QList<MeterIndex>& meters, const QString& series)
{
    const QString s = series.trimmed();
    // Only the searched text is trimmed, and the first match wins. A series not found gives
    // nullopt, which stays distinct from a real index of 0.
    for (const MeterIndex& m : meters) {
        if (m.SERIEC == s)
            return m.IDX;
    }
    return std::nullopt;
}

} // namespace vodra::consumers
