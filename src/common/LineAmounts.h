#pragma once

// The arithmetic of one priced line of an invoice, in whole numbers so that every document
// and every workstation gives the same bani for the same line.  Prices and quantities are
// whole ten-thousandths (the value times 10000), a VAT rate is whole ten-thousandths of a
// percent (9 % is 90000), amounts are whole bani.  Rounding is half up, negative halves
// away from zero.

#include "base/Decimal.h"

#include <QtGlobal>

namespace vodra {

// A VAT rate in percent as the ten-thousandths the line arithmetic takes.
constexpr qint64 VatRateFromPercent(int percent)
{
    return qint64(percent) * 10000;
}

// Products of prices and quantities pass 64 bits before they are divided.
using Wide = Int128;

// numerator / denominator rounded to a whole number, halves away from zero; the denominator
// must be above 0.
qint64 DivideRounded(Wide numerator, Wide denominator);

// A value in ten-thousandths as whole bani.
inline qint64 TenThousandthsToBani(qint64 x)
{
    return DivideRounded(x, 100);
}

struct LineAmounts
{
    qint64 unitPrice = 0; // without VAT, bani: P / (1 + r / 100)
    qint64 value = 0;     // without VAT, bani: P x Q / (1 + r / 100)
    qint64 vat = 0;       // bani: gross - value
    qint64 gross = 0;     // with VAT, bani: P x Q

    bool operator==(const LineAmounts&) const = default;
};

// Splits a line of price with VAT P and quantity Q at rate r.  Unit price and value are
// rounded from the unrounded price without VAT; the VAT is what the rounded value leaves of
// the rounded amount with VAT, so value + VAT is always the line's amount to pay.  A rate
// of -100 % or less has no price without VAT: the value is then the whole amount.
LineAmounts SplitLine(qint64 vatRate, qint64 price, qint64 quantity);

// The same for a line whose amount with VAT is known in bani (a fixed charge, or a line that
// takes the rounding difference of its invoice); the unit price is split as above.
LineAmounts SplitAmount(qint64 vatRate, qint64 price, qint64 gross);

} // namespace vodra
