/*
 * Tidies text, rounds and prints numbers, spells amounts in Romanian, checks fiscal codes and
 * picks numbered file names, keeping no state between calls. AmountInWords() reduces its input to
 * digit strings, which words() cuts into groups of three and groupWords() spells. Both file-name
 * functions go through firstFreeName(), which may delete an existing file to free its name.
 */
#include "common/Helpers.h"

#include "base/Decimal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <limits>

namespace vodra {

QString CleanText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (c == ' ') {
            // A blank is only noted here and written before the next other character, so trailing
            // blanks vanish and leading ones are never noted. Tabs and line breaks pass through
            // unchanged.
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

QString JoinFilters(const QString& text)
{
    QString out = text.trimmed();
    out.replace(")(", ") AND (");
    return out;
}

qint64 RoundHalfUp(double x)
{
    if (std::isnan(x))
        return 0;
    // Just inside the qint64 range: converting a larger double would be undefined, so such values,
    // infinities included, are clamped to the extremes.
    constexpr double limit = 9.2e18;
    if (x >= limit)
        return std::numeric_limits<qint64>::max();
    if (x <= -limit)
        return std::numeric_limits<qint64>::min();
    // The fraction is compared directly: floor(x + 0.5) would round 0.49999999999999994 up.
    if (x >= 0) {
        const double whole = std::floor(x);
        return qint64(whole) + (x - whole >= 0.5 ? 1 : 0);
    }
    // Negative halves go away from zero (-2.5 gives -3), the mirror image of the positive side.
    const double a = -x;
    const double whole = std::floor(a);
    return -(qint64(whole) + (a - whole >= 0.5 ? 1 : 0));
}

QString TrimmedFixed(double x, int decimals)
{
    QString s = QString::number(x, 'f', decimals);
    // Asking for a point protects whole numbers: with decimals 0, "100" must not shrink to "1".
    while (s.contains('.') && s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    // With two decimals -0.001 prints as "-0.00", which the steps above cut to "-0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

double RoundAmount(double x)
{
    if (!std::isfinite(x))
        return x;
    if (std::fabs(x) >= 1e13) // no hundredths among fifteen significant digits
        return x;
    // Fifteen significant digits give back the decimal the amount was written or computed as
    // (1.005 is stored as 1.00499999999999989...), and drop the noise of the last bits.
    return double(Decimal::scaledFromDouble(x, 2, Decimal::Rounding::HalfAwayFromZero)) / 100.0;
}

namespace {

const char* const DigitWords[] = {"",      "una",  "doua",  "trei", "patru",
                                  "cinci", "sase", "sapte", "opt",  "noua"};

// Spells one group of three digits: 2, 1, 5 gives "douasute" + "cincisprezece". An all-zero group
// gives an empty string, which words() relies on to skip it.
QString groupWords(int h, int t, int u)
{
    QString out;
    if (h == 1)
        out += "unasuta";
    else if (h >= 2)
        out += QString(DigitWords[h]) + "sute";
    // Tens and units are judged together because 10 to 19 have words of their own.
    const int tu = t * 10 + u;
    if (tu >= 1 && tu <= 9)
        out += DigitWords[u];
    else if (tu == 10)
        out += "zece";
    else if (tu == 11)
        out += "unsprezece";
    else if (tu == 12)
        out += "doisprezece";
    else if (tu >= 13 && tu <= 19)
        out += QString(DigitWords[u]) + "sprezece";
    else if (tu >= 20) {
        out += QString(DigitWords[t]) + "zeci";
        if (u != 0)
            out += QString("si") + DigitWords[u];
    }
    return out;
}

QString words(QString digits)
{
    // Padding on the left makes every group complete: "2050" becomes "002050", read as "doua" +
    // "mii" + "cincizeci".
    while (digits.size() % 3 != 0)
        digits.prepend('0');
    const qsizetype groups = digits.size() / 3;
    QString out;
    for (qsizetype g = 0; g < groups; ++g) {
        const qsizetype number = groups - g; // 1 units, 2 thousands, 3 millions, 4 thousands of millions
        const QString piece = groupWords(digits.at(g * 3).digitValue(), digits.at(g * 3 + 1).digitValue(),
                                         digits.at(g * 3 + 2).digitValue());
        // A zero group must not leave its scale word behind: 2000005 has no "mii".
        if (piece.isEmpty())
            continue;
        out += piece;
        if (number == 2)
            out += "mii";
        else if (number == 3)
            out += "milioane";
        else if (number == 4)
            out += "miliarde";
    }
    if (out.isEmpty())
        return "zero";
    // Only the end of the whole text changes form: 21 turns from "douazecisiuna" into
    // "douazecisiunu", and 2 into "doi", while the "doua" before "mii" stays.
    if (out.endsWith("una")) {
        out.chop(1);
        out += 'u';
    } else if (out.endsWith("doua")) {
        out.chop(4);
        out += "doi";
    }
    return out;
}

QString onlyDigits(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= '0' && c <= '9')
            out += c;
    }
    return out;
}

} // namespace

QString AmountInWords(const QString& amount)
{
    return AmountInWords(amount, QLocale::system().groupSeparator());
}

QString AmountInWords(const QString& amount, const QString& groupSeparator)
{
    QString text = amount.trimmed();
    if (!groupSeparator.isEmpty() && groupSeparator != ".")
        text.remove(groupSeparator);
    // A negative amount (a credit) is said as such rather than read digit by digit as garbage.
    QString sign;
    if (text.startsWith('-')) {
        sign = "minus ";
        text = text.mid(1).trimmed();
    }
    if (text.isEmpty())
        text = "0";
    if (text.startsWith('.'))
        text.prepend('0');
    // The first point splits the amount; later ones fall to onlyDigits().
    const qsizetype point = text.indexOf('.');
    QString whole = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString("0") : text.mid(point + 1);
    // Stray characters (blanks, a second point) are not digits and are not read as such.
    whole = onlyDigits(whole);
    fraction = onlyDigits(fraction);
    if (whole.isEmpty())
        whole = "0";
    // Further decimals are cut, not rounded, and a single one is filled up: "1.999" gives 99 bani,
    // "1.5" gives 50.
    fraction = fraction.left(2);
    while (fraction.size() < 2)
        fraction += '0';
    return sign + words(whole) + " lei si " + words(fraction) + " bani";
}

bool CheckFiscalCode(const QString& text)
{
    QString code = text.trimmed();
    if (code.size() < 2)
        return false;
    if (code.startsWith("RO"))
        code = code.mid(2).trimmed();
    if (code.size() < 3 || code.size() > 10)
        return false;
    for (const QChar c : code) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    const qint64 value = code.toLongLong(&ok);
    // Ten digits can exceed the 32-bit range; such codes are refused, and so is a code made only
    // of zeros.
    if (!ok || value == 0 || value > std::numeric_limits<qint32>::max())
        return false;
    // Padding lines the digits up with the weights from the right, the control digit last. For
    // "124" the sum is 1*3 + 2*2 = 7, then 70 % 11 = 4, which matches the final 4. The last % 10
    // turns a remainder of 10 into 0.
    code = code.rightJustified(10, '0');
    static const int weights[9] = {7, 5, 3, 2, 1, 7, 5, 3, 2};
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += code.at(i).digitValue() * weights[i];
    return (sum * 10) % 11 % 10 == code.at(9).digitValue();
}

namespace {

// A name is free when nothing stands there, or what stands there can be removed.  A dangling
// link counts as something standing there: writing through it would land elsewhere.
bool takeName(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink())
        return true;
    // A real folder is never removed, so its name counts as taken; a link to a folder goes on to
    // the removal below.
    if (fi.isDir() && !fi.isSymLink())
        return false;
    return QFile::remove(path);
}

// Each call starts again at 1 and creates nothing, so the name is not reserved. A file written
// under an earlier result is deleted by the next call when the system allows it, and its name is
// handed out again.
QString firstFreeName(const QString& folder, const QString& prefix, const QString& extension, int last)
{
    for (int n = 1; n <= last; ++n) {
        const QString path = folder + "/" + prefix + QString::number(n) + extension;
        if (takeName(path))
            return path;
    }
    return QString();
}

} // namespace

QString TempFileName(const AppContext& ctx, const QString& prefix, const QString& extension)
{
    // AppContext only composes this path, so the folder may not exist yet.
    QDir().mkpath(ctx.tempFolder);
    return firstFreeName(ctx.tempFolder, prefix, extension, 100);
}

QString ReportFileName(const AppContext& ctx)
{
    return firstFreeName(ctx.programFolder, "Rap", ".xls", 99);
}

} // namespace vodra
