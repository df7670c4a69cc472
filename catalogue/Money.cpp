#include "catalogue/Money.h"

#include <cmath>

bool Money::fromDollars(double dollars, Money &result) {
    if (!std::isfinite(dollars) || std::fabs(dollars) > maxDollars) {
        return false;
    }
    // The product of a double and 100 fits the 64-bit mantissa of long double
    // exactly, so the rounding below sees the true value and never a tie that
    // the multiplication itself invented.
    long double cents = static_cast<long double>(dollars) * 100.0L;
    result = Money(static_cast<std::int64_t>(std::llroundl(cents)));
    return true;
}

std::string Money::toString() const {
    std::uint64_t magnitude = amountInCents < 0 ? 0 - static_cast<std::uint64_t>(amountInCents)
                                                : static_cast<std::uint64_t>(amountInCents);
    std::string text = amountInCents < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    auto fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

std::ostream &operator<<(std::ostream &out, Money amount) {
    return out << amount.toString();
}
