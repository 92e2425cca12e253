#include "common/LineAmounts.h"

namespace vodra {

qint64 DivideRounded(Wide numerator, Wide denominator)
{
    return qint64(DivideRounded(numerator, denominator, Decimal::Rounding::HalfAwayFromZero));
}

namespace {

// 1 + r / 100 with r in ten-thousandths of a percent, as a multiple of one millionth.
constexpr qint64 Million = 1000000;

} // namespace

LineAmounts SplitAmount(qint64 vatRate, qint64 price, qint64 gross)
{
    LineAmounts a;
    a.gross = gross;
    const qint64 divisor = Million + vatRate;
    if (divisor <= 0) {
        a.unitPrice = TenThousandthsToBani(price);
        a.value = gross;
        return a;
    }
    // P in ten-thousandths: P / 100 bani, divided by divisor / 1e6.
    a.unitPrice = DivideRounded(Wide(price) * 10000, divisor);
    a.value = DivideRounded(Wide(gross) * Million, divisor);
    a.vat = gross - a.value;
    return a;
}

LineAmounts SplitLine(qint64 vatRate, qint64 price, qint64 quantity)
{
    // P x Q is in 1e-8 lei, that is 1e-6 bani.
    const Wide pq = Wide(price) * quantity;
    LineAmounts a;
    a.gross = DivideRounded(pq, Million);
    const qint64 divisor = Million + vatRate;
    if (divisor <= 0) {
        a.unitPrice = TenThousandthsToBani(price);
        a.value = a.gross;
        return a;
    }
    a.unitPrice = DivideRounded(Wide(price) * 10000, divisor);
    a.value = DivideRounded(pq, divisor);
    a.vat = a.gross - a.value;
    return a;
}

} // namespace vodra
