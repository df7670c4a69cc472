#include "catalogue/Money.h"

#include <charconv>
#include <cmath>
#include <string_view>

bool Money::fromDollars(double dollars, Money &result) {
    if (!std::isfinite(dollars) || std::fabs(dollars) > maxDollars) {
        return false;
    }
    // The product of a double and 100 fits the 64-bit mantissa of long double
    // exactly, so the rounding below sees the true value and never a tie that
    // the multiplication itself invented.
    long double cents = static_cast<long double>(dollars) * 100.0L;
    // Half away from zero, by adding a signed half and truncating, which is
    // cheaper than llroundl where a large catalogue loads. The sum is exact:
    // from a cent up it spans at most 60 bits of the 64, and below a cent it
    // stays short of a whole cent either way.
    long double half = cents < 0 ? -0.5L : 0.5L;
    result = Money(static_cast<std::int64_t>(cents + half));
    return true;
}

std::size_t Money::format(char *text) const {
    std::uint64_t magnitude = magnitudeInCents();
    char *end = text;
    if (amountInCents < 0) {
        *end++ = '-';
    }
    end = std::to_chars(end, text + maxTextLength, magnitude / 100).ptr;
    auto fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        *end++ = '.';
        *end++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            *end++ = static_cast<char>('0' + fraction % 10);
        }
    }
    return static_cast<std::size_t>(end - text);
}

std::ostream &operator<<(std::ostream &out, Money amount) {
    char text[Money::maxTextLength];
    return out << std::string_view(text, amount.format(text));
}
