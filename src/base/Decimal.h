#pragma once

// Exact decimal numbers for money, prices, rates and quantities.
//
// A Decimal is an integer of 128 bits and a count of decimals: the value is
// mantissa x 10^-decimals, so 2.8105 is (28105, 4) and 0.033 is (33, 3).  Sums, differences
// and products are exact; a quotient exists only rounded to a chosen number of decimals
// (quotient()), and every rounding names its rule, so a computation rounds where its rule
// says and nowhere else.  Binary floating point cannot do this: 2.8105 x 0.5 is 1.40525
// exactly, but the nearest doubles give 1.4052500000000001 and a half-to-even rounding in
// ten-thousandths then goes the wrong way.
//
// Values enter from decimal text (parse) or from a double that was read from such a text or
// computed as one (fromDouble: the decimal of 15 significant digits the double stands for,
// the same reading as RoundAmount's).  They leave rounded (scaled, rounded) or as the
// nearest double (toDouble).
//
// Arithmetic that leaves the range of 128 bits (about 1.7e38 for the mantissa), and a
// quotient by zero, throw vodra::Error (base/Error.h), which ends the running action.  The
// program's values (amounts below 10^13 with a handful of decimals) stay far from both.
//
// Used by the penalties, the tariff operations and the rounding of amounts; receipts,
// reports and VAT take amounts through it the same way.

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <optional>

namespace vodra {

// Integers of 128 bits, for products of fixed-scale integers that pass 64 bits.
__extension__ typedef __int128 Int128;

class Decimal
{
public:
    enum class Rounding
    {
        HalfEven,         // halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2)
        HalfAwayFromZero, // halves away from zero (2.5 -> 3, -2.5 -> -3), as RoundHalfUp
        TowardZero,       // the fraction cut off (2.9 -> 2, -2.9 -> -2)
    };

    constexpr Decimal() = default;
    // value x 10^-decimals (decimals 0..30).
    static Decimal fromScaled(qint64 value, int decimals = 0);
    static Decimal fromInt(qint64 value) { return fromScaled(value, 0); }
    // Optional minus, digits, optional point and digits (".5", "-3", "12.3400"); at least one
    // digit, at most 30 decimals.  Blanks around are ignored; anything else is no number.
    static std::optional<Decimal> parse(QStringView text);
    // The decimal of 15 significant digits that x stands for, trailing zeros dropped: the
    // decimal it was read as (1.005, held as 1.00499999999999989..., gives 1.005), without
    // the noise of its last bits.  Not a finite number: 0.
    static Decimal fromDouble(double x);
    // fromDouble(x).scaled(decimals, rule), quicker: whole bani of an amount are
    // scaledFromDouble(lei, 2, HalfAwayFromZero).  Not a finite number: 0.
    static qint64 scaledFromDouble(double x, int decimals, Rounding rule);

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
    Decimal& operator-=(const Decimal& b) { return *this = *this - b; }
    // Equal values compare equal whatever their decimals (1.50 == 1.5).
    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

    // The value rounded to `decimals` decimals.
    Decimal rounded(int decimals, Rounding rule) const;
    // The value times 10^decimals, rounded to a whole number: scaled(2, ...) is whole bani,
    // scaled(4, HalfEven) whole ten-thousandths.  Throws beyond 64 bits.
    qint64 scaled(int decimals, Rounding rule) const;
    // a / b rounded to `decimals` decimals (b 0: throws).
    static Decimal quotient(const Decimal& a, const Decimal& b, int decimals, Rounding rule);

    // The double nearest to the value.
    double toDouble() const;
    // Plain decimal text with the point and all the decimals held ("-1.50", "0.0049999").
    QString toString() const;

    int decimals() const { return m_decimals; }
    bool isZero() const { return m_mantissa == 0; }
    int sign() const { return m_mantissa > 0 ? 1 : m_mantissa < 0 ? -1 : 0; }

private:
    using Int = Int128;
    constexpr Decimal(Int mantissa, int decimals) : m_mantissa(mantissa), m_decimals(decimals) {}
    // The mantissa brought to `decimals` decimals (not fewer than held).
    Int mantissaAt(int decimals) const;

    Int m_mantissa = 0;
    int m_decimals = 0;
};

// n / d rounded to a whole number under the rule; d must not be 0.  The one rounded
// division of fixed-scale integers (Decimal's and the invoice lines' alike).
Int128 DivideRounded(Int128 n, Int128 d, Decimal::Rounding rule);

} // namespace vodra
