/*
 * Checks that amounts in dollars are rounded to whole cents, add up without drift, print as plain
 * decimals and are refused when out of range.
 */
#include "catalogue/Money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

namespace {

struct PrintedAmount {
    double dollars;
    const char *printed;
};

// GoogleTest finds this through the namespace of PrintedAmount; without it, a failure would show
// the parameter as raw bytes.
void PrintTo(const PrintedAmount &amount, std::ostream *out) {
    *out << amount.printed;
}

class MoneyPrinting : public testing::TestWithParam<PrintedAmount> {};

TEST_P(MoneyPrinting, PrintsPlainDecimalWithoutTrailingZeros) {
    Money amount;
    ASSERT_TRUE(Money::fromDollars(GetParam().dollars, amount));
    std::ostringstream printed;
    printed << amount;
    EXPECT_EQ(printed.str(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, MoneyPrinting,
    testing::Values(PrintedAmount{20, "20"}, PrintedAmount{49.99, "49.99"},
                    PrintedAmount{7.5, "7.5"}, PrintedAmount{0.05, "0.05"}, PrintedAmount{0, "0"},
                    PrintedAmount{-0.0, "0"}, PrintedAmount{12345.67, "12345.67"},
                    PrintedAmount{2500000, "2500000"}, PrintedAmount{9999999.99, "9999999.99"},
                    PrintedAmount{1e9, "1000000000"}, PrintedAmount{-3.1, "-3.1"},
                    PrintedAmount{-0.05, "-0.05"}, PrintedAmount{0.005, "0.01"},
                    PrintedAmount{0.125, "0.13"}, PrintedAmount{-0.125, "-0.13"},
                    PrintedAmount{0.004, "0"}));

TEST(Money, SumOfSeventyEightDimesIsExact) {
    Money dime;
    ASSERT_TRUE(Money::fromDollars(0.10, dime));
    Money total;
    // 0.10 has no exact binary form, so summing doubles could drift; in cents it is 78 * 10 = 780.
    for (int i = 0; i < 78; ++i) {
        total += dime;
    }
    std::ostringstream printed;
    printed << total;
    EXPECT_EQ(printed.str(), "7.8");
    EXPECT_EQ(total, Money::fromCents(780));
}

TEST(Money, PrintsTheWidestAmountsInFull) {
    std::ostringstream printed;
    // The minimum has no positive counterpart in 64 bits, so printing it by plain negation would
    // overflow.
    printed << Money::fromCents(std::numeric_limits<std::int64_t>::min()) << ' '
            << Money::fromCents(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(printed.str(), "-92233720368547758.08 92233720368547758.07");
}

TEST(Money, RejectsAmountsItCannotHoldExactly) {
    Money amount = Money::fromCents(42);
    // One cent past a billion either way is refused, while 1e9 itself is accepted in the printing
    // table.
    for (double dollars :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN(), 1e9 + 0.01, -1e9 - 0.01}) {
        EXPECT_FALSE(Money::fromDollars(dollars, amount)) << dollars;
    }
    EXPECT_EQ(amount, Money::fromCents(42)) << "a rejected amount leaves the result alone";
}

}  // namespace
