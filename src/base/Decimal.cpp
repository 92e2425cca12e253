#include "base/Decimal.h"

#include "base/Error.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <limits>

namespace vodra {

namespace {

using Int = Int128;

constexpr int MaxDecimals = 38; // 10^38 is the largest power of ten in 128 bits
constexpr int MaxInputDecimals = 30;

constexpr Int pow10(int n)
{
    Int p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

struct Powers
{
    Int v[MaxDecimals + 1];
    constexpr Powers() : v()
    {
        for (int i = 0; i <= MaxDecimals; ++i)
            v[i] = pow10(i);
    }
};
constexpr Powers Ten;

// The powers of ten that a double holds exactly.
constexpr double ExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

[[noreturn]] void overflow()
{
    throw Error(QStringLiteral("Calcul zecimal in afara domeniului de valori."));
}

Int mul(Int a, Int b)
{
    Int r;
    if (__builtin_mul_overflow(a, b, &r))
        overflow();
    return r;
}

Int add(Int a, Int b)
{
    Int r;
    if (__builtin_add_overflow(a, b, &r))
        overflow();
    return r;
}

Int power(int n)
{
    if (n < 0 || n > MaxDecimals)
        overflow();
    return Ten.v[n];
}

Int absolute(Int a)
{
    return a < 0 ? -a : a;
}

} // namespace

Decimal Decimal::fromScaled(qint64 value, int decimals)
{
    if (decimals < 0 || decimals > MaxInputDecimals)
        overflow();
    return Decimal(Int(value), decimals);
}

std::optional<Decimal> Decimal::parse(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    Int mantissa = 0;
    int decimals = 0;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (point && ++decimals > MaxInputDecimals)
            return std::nullopt;
        Int next;
        if (__builtin_mul_overflow(mantissa, Int(10), &next) ||
            __builtin_add_overflow(next, Int(c.unicode() - u'0'), &next))
            return std::nullopt;
        mantissa = next;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return Decimal(negative ? -mantissa : mantissa, decimals);
}

Decimal Decimal::fromDouble(double x)
{
    if (!std::isfinite(x) || x == 0)
        return Decimal();
    // Quick path: when x times a small power of ten comes out whole (r, below 10^15), x is
    // within a rounding of r / 10^k, and r / 10^k is its decimal of fifteen digits.
    for (int k = 0; k <= 6; ++k) {
        const double v = x * ExactPowers[k];
        if (std::fabs(v) >= 1e15)
            break;
        if (v == std::nearbyint(v)) {
            qint64 r = qint64(v);
            int d = k;
            while (d > 0 && r % 10 == 0) {
                r /= 10;
                --d;
            }
            return Decimal(Int(r), d);
        }
    }
    // d.dddddddddddddde+XX: fifteen significant digits, the most a double carries faithfully.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    if (res.ec != std::errc())
        return Decimal();
    Int mantissa = 0;
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            mantissa = mantissa * 10 + (*p - '0');
    }
    int exponent = 0;
    if (p < res.ptr && *p == 'e') {
        const char* e = p + 1;
        if (e < res.ptr && *e == '+')
            ++e; // from_chars takes a minus sign only
        std::from_chars(e, res.ptr, exponent);
    }
    int decimals = 14 - exponent;
    while (decimals > 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        --decimals;
    }
    if (decimals < 0) {
        mantissa = mul(mantissa, power(-decimals));
        decimals = 0;
    } else if (decimals > MaxInputDecimals) {
        mantissa = DivideRounded(mantissa, power(decimals - MaxInputDecimals), Rounding::HalfAwayFromZero);
        decimals = MaxInputDecimals;
    }
    return Decimal(negative ? -mantissa : mantissa, decimals);
}

qint64 Decimal::scaledFromDouble(double x, int decimals, Rounding rule)
{
    if (!std::isfinite(x))
        return 0;
    // Quick path: x's decimal of fifteen digits lies within 5.2e-15 x |v| of v = x x 10^k, so
    // below 10^13 it is within 0.05 of v; when v is more than 0.1 from a half, both round
    // to the same whole number under either half rule.
    if (decimals >= 0 && decimals <= 6 && rule != Rounding::TowardZero) {
        const double v = x * ExactPowers[decimals];
        if (std::fabs(v) < 1e13) {
            const double r = std::nearbyint(v);
            if (std::fabs(v - r) < 0.4)
                return qint64(r);
        }
    }
    return fromDouble(x).scaled(decimals, rule);
}

Decimal::Int Decimal::mantissaAt(int decimals) const
{
    if (decimals == m_decimals)
        return m_mantissa;
    return mul(m_mantissa, power(decimals - m_decimals));
}

Decimal Decimal::operator-() const
{
    return Decimal(-m_mantissa, m_decimals);
}

Decimal operator+(const Decimal& a, const Decimal& b)
{
    const int d = std::max(a.m_decimals, b.m_decimals);
    return Decimal(add(a.mantissaAt(d), b.mantissaAt(d)), d);
}

Decimal operator-(const Decimal& a, const Decimal& b)
{
    return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b)
{
    if (a.m_mantissa == 0 || b.m_mantissa == 0)
        return Decimal();
    int d = a.m_decimals + b.m_decimals;
    Int m = mul(a.m_mantissa, b.m_mantissa);
    // Keep the decimals within reach of the powers of ten; dropped zeros change nothing.
    while (d > MaxInputDecimals && m % 10 == 0) {
        m /= 10;
        --d;
    }
    if (d > MaxDecimals)
        overflow();
    return Decimal(m, d);
}

bool operator==(const Decimal& a, const Decimal& b)
{
    return (a <=> b) == std::strong_ordering::equal;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    if (a.sign() != b.sign())
        return a.sign() <=> b.sign();
    const int d = std::max(a.m_decimals, b.m_decimals);
    const Int x = a.mantissaAt(d);
    const Int y = b.mantissaAt(d);
    return x < y   ? std::strong_ordering::less
           : x > y ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

Decimal Decimal::rounded(int decimals, Rounding rule) const
{
    if (decimals < 0 || decimals > MaxDecimals)
        overflow();
    if (decimals >= m_decimals)
        return *this;
    return Decimal(DivideRounded(m_mantissa, power(m_decimals - decimals), rule), decimals);
}

qint64 Decimal::scaled(int decimals, Rounding rule) const
{
    const Int m = decimals >= m_decimals ? mantissaAt(decimals) : rounded(decimals, rule).m_mantissa;
    if (m > std::numeric_limits<qint64>::max() || m < std::numeric_limits<qint64>::min())
        overflow();
    return qint64(m);
}

Decimal Decimal::quotient(const Decimal& a, const Decimal& b, int decimals, Rounding rule)
{
    if (b.m_mantissa == 0)
        throw Error(QStringLiteral("Impartire la zero in calculul zecimal."));
    if (decimals < 0 || decimals > MaxDecimals)
        overflow();
    // a/b x 10^decimals = ma x 10^(decimals + db - da) / mb.
    const int e = decimals + b.m_decimals - a.m_decimals;
    Int n = a.m_mantissa;
    Int d = b.m_mantissa;
    if (e >= 0)
        n = mul(n, power(e));
    else
        d = mul(d, power(-e));
    return Decimal(DivideRounded(n, d, rule), decimals);
}

double Decimal::toDouble() const
{
    // Both exact in a double, so the one division rounds correctly.
    constexpr Int exactLimit = Int(1) << 53;
    if (absolute(m_mantissa) < exactLimit && m_decimals <= 22)
        return double(qint64(m_mantissa)) / ExactPowers[m_decimals];
    // Otherwise through the text, which from_chars reads correctly rounded in any locale.
    const QByteArray text = toString().toLatin1();
    double x = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), x);
    return x;
}

QString Decimal::toString() const
{
    Int a = absolute(m_mantissa);
    char digits[60];
    int n = 0;
    do {
        digits[n++] = char('0' + int(a % 10));
        a /= 10;
    } while (a != 0);
    while (n <= m_decimals)
        digits[n++] = '0';
    QString out;
    out.reserve(n + 2);
    if (m_mantissa < 0)
        out += u'-';
    for (int i = n - 1; i >= 0; --i) {
        out += QLatin1Char(digits[i]);
        if (i == m_decimals && i > 0)
            out += u'.';
    }
    return out;
}

Int128 DivideRounded(Int128 n, Int128 d, Decimal::Rounding rule)
{
    if (d < 0) {
        n = -n;
        d = -d;
    }
    Int128 q, r;
    // Division of 128 bits is a library call; most values fit in 64.
    constexpr Int128 small = Int128(1) << 62;
    if (n > -small && n < small && d < small) {
        q = qint64(n) / qint64(d); // toward zero
        r = qint64(n) % qint64(d);
    } else {
        q = n / d;
        r = n % d;
    }
    if (r == 0 || rule == Decimal::Rounding::TowardZero)
        return q;
    // Compare twice the remainder with the divisor without overflowing: r against d - r.
    const Int128 ar = absolute(r);
    const Int128 other = d - ar;
    bool away = ar > other;
    if (ar == other)
        away = rule == Decimal::Rounding::HalfAwayFromZero || (q % 2 != 0);
    if (away)
        q += n < 0 ? -1 : 1;
    return q;
}

} // namespace vodra
