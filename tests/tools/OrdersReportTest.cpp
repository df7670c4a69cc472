/*
 * Feeds order amounts through an OrdersTable writing to a string and checks the closing total line
 * at both ends of the 64-bit cent range.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogue/Money.h"
#include "tools/OrdersTable.h"

namespace {

std::string lastLineOfTable(const std::vector<std::int64_t> &totals) {
    std::ostringstream out;
    OrdersTable table(out);
    table.start();
    int invoice = 1000;
    for (std::int64_t cents : totals) {
        LedgerOrder order;
        order.invoiceNumber = invoice++;
        order.placedAt = "2026-12-23T14:05:09Z";
        order.customerName = "Ann";
        order.totalCents = cents;
        table.add(order);
    }
    table.finish();
    std::string printed = out.str();
    // Searching from size() - 2 skips the closing newline, so the match is the one ending the line
    // before.
    std::size_t start = printed.rfind('\n', printed.size() - 2);
    return printed.substr(start + 1);
}

TEST(OrdersReportTotal, IsExactUpToTheLargestAmountAndSaidToBeTooLargeBeyondIt) {
    EXPECT_EQ(lastLineOfTable({Money::maxCents - 1, 1}), "2 orders, total 92233720368547758.07\n");
    EXPECT_EQ(lastLineOfTable({Money::maxCents, 1}), "2 orders, total too large to show\n");
    // The sum comes back to maxCents, but having passed it at the second order still counts.
    EXPECT_EQ(lastLineOfTable({Money::maxCents, Money::maxCents, -Money::maxCents}),
              "3 orders, total too large to show\n");
    // Exactly the lowest 64-bit value, one cent further than the positive side reaches.
    EXPECT_EQ(lastLineOfTable({-Money::maxCents, -1}), "2 orders, total -92233720368547758.08\n");
}

}  // namespace
