#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>

// An amount of money held exactly, in whole cents. Prices and order totals
// are charged to customers, so they never go through binary fractions once
// read: sums are exact and printing shows exactly what is charged.
class Money {
  public:
    // The largest price, in dollars, that the catalogue accepts: far beyond
    // any real product. Enough such products together still pass maxCents,
    // so an order refuses the product that would take its total there.
    static constexpr double maxDollars = 1e9;

    // The largest amount held, a little over 92 million million dollars.
    static constexpr std::int64_t maxCents = std::numeric_limits<std::int64_t>::max();

    Money() = default;

    static Money fromCents(std::int64_t cents) { return Money(cents); }

    // Returns true and sets `result` to `dollars` rounded to the nearest cent
    // (half away from zero), or returns false when `dollars` is not finite or
    // its magnitude is above maxDollars.
    static bool fromDollars(double dollars, Money &result);

    // Returns true and sets `result` to `cents`, or returns false when its
    // magnitude is above maxDollars: as fromDollars does for the same amount
    // in dollars.
    static bool fromCentsWithin(std::int64_t cents, Money &result) {
        constexpr auto maxWithin = static_cast<std::int64_t>(maxDollars * 100);
        if (cents > maxWithin || cents < -maxWithin) {
            return false;
        }
        result = Money(cents);
        return true;
    }

    std::int64_t cents() const { return amountInCents; }

    // The amount without its sign, which always fits.
    std::uint64_t magnitudeInCents() const {
        return amountInCents < 0 ? 0 - static_cast<std::uint64_t>(amountInCents)
                                 : static_cast<std::uint64_t>(amountInCents);
    }

    // REQUIRES: the sum lies between -maxCents - 1 and maxCents.
    Money &operator+=(Money other) {
        amountInCents += other.amountInCents;
        return *this;
    }
    bool operator==(Money other) const { return amountInCents == other.amountInCents; }

    // Room for the longest text: a sign, 17 digits of dollars, the point and
    // two digits of cents.
    static constexpr std::size_t maxTextLength = 21;

    // Writes the amount into `text` as it is printed, and returns its length:
    // plain decimal, never exponent form; cents only when not zero, without a
    // trailing zero: 20, 49.99, 7.5, 0.05, -3.1. Printing a price this way
    // needs no string of its own.
    // REQUIRES: `text` holds at least maxTextLength characters.
    std::size_t format(char *text) const;

  private:
    explicit Money(std::int64_t cents) : amountInCents(cents) {}

    std::int64_t amountInCents = 0;
};

// Prints the amount as format writes it.
std::ostream &operator<<(std::ostream &out, Money amount);
