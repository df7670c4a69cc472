/*
 * Checks the closing total line of a printed orders report at both ends of the signed 64-bit range
 * of cents: each case turns a list of amounts into orders, prints them and compares the last line
 * alone.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogue/Money.h"
#include "shop/OrdersReport.h"

namespace {

std::string lastLineOfTable(const std::vector<std::int64_t> &totals) {
    std::vector<LedgerOrder> orders;
    for (std::int64_t cents : totals) {
        LedgerOrder order;
        order.invoiceNumber = 1000 + static_cast<int>(orders.size());
        order.placedAt = "2026-12-23T14:05:09Z";
        order.customerName = "Ann";
        order.totalCents = cents;
        orders.push_back(order);
    }
    std::ostringstream out;
    OrdersReport(orders).printTable(out);
    std::string table = out.str();
    // Starting at size - 2 steps over the table's final line break, which would otherwise be found
    // and leave an empty line.
    std::size_t start = table.rfind('\n', table.size() - 2);
    return table.substr(start + 1);
}

TEST(OrdersReportTotal, IsExactUpToTheLargestAmountAndSaidToBeTooLargeBeyondIt) {
    EXPECT_EQ(lastLineOfTable({Money::maxCents - 1, 1}), "2 orders, total 92233720368547758.07\n");
    EXPECT_EQ(lastLineOfTable({Money::maxCents, 1}), "2 orders, total too large to show\n");
    // The sum fits again after the third amount, but the first two already exceed the range.
    EXPECT_EQ(lastLineOfTable({Money::maxCents, Money::maxCents, -Money::maxCents}),
              "3 orders, total too large to show\n");
    EXPECT_EQ(lastLineOfTable({-Money::maxCents, -1}), "2 orders, total -92233720368547758.08\n");
}

}  // namespace
