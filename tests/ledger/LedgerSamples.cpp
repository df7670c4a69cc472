/*
 * Makes sample orders, turns orders read back into text that a test can compare as one string, and
 * lets several threads record in one ledger together. Each sample order takes its own checkout key
 * from a counter shared by the threads, so the concurrent run can build its orders without a lock.
 * The text puts a marker in place of a well-formed time, which keeps expected results the same
 * from run to run. Failures come back as text in the results, except in recordedAt, which reports
 * them to the running test.
 */
#include "LedgerSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "ledger/LedgerFactory.h"

namespace ledger_samples {

std::string freshCheckoutKey() {
    // Random for each process, so that keys of two test programs on one
    // ledger differ too; counted within it.
    static const std::uint64_t processPart =
        (std::uint64_t{std::random_device()()} << 32) | std::random_device()();
    static std::atomic<std::uint64_t> counted{0};
    char key[33];
    // Two 64-bit numbers of 16 digits each fill 32 characters, and the 33rd holds the terminating
    // zero.
    std::snprintf(key, sizeof key, "%016llx%016llx", static_cast<unsigned long long>(processPart),
                  static_cast<unsigned long long>(counted++));
    return key;
}

LedgerOrder twoProducts(const std::string &customerName) {
    LedgerOrder order;
    order.checkoutKey = freshCheckoutKey();
    order.customerName = customerName;
    order.shippingAddress = "1 Road, Town";
    order.productCount = 2;
    // The prices of the two lines below, 37998 cents; change them together.
    order.totalCents = 4999 + 32999;
    order.lines = {
        {0, "clothing", "Jacket", "JK-200", 4999, {{"size", "L"}, {"type", "Outerwear"}}},
        {1, "weapon", "Crossbow", "CB-80", 32999, {{"purpose", "Hunting"}}},
    };
    return order;
}

std::string describe(const LedgerOrder &order) {
    std::string text = std::to_string(order.invoiceNumber) + " " +
                       (isUtcTimestamp(order.placedAt) ? "<time>" : "bad time: " + order.placedAt) +
                       " [" + order.customerName + "] [" + order.shippingAddress + "] " +
                       std::to_string(order.productCount) + " " + std::to_string(order.totalCents) +
                       "\n";
    for (const LedgerLine &line : order.lines) {
        text += "  " + std::to_string(line.position) + " " + line.category + " " + line.name + " " +
                line.model + " " + std::to_string(line.priceCents);
        for (const auto &[field, value] : line.fields) {
            text.append(" ").append(field).append("=").append(value);
        }
        text += "\n";
    }
    return text;
}

std::string describeAll(Ledger &ledger) {
    std::vector<LedgerOrder> orders;
    LedgerStatus status = ledger.readOrders(orders);
    if (!status.ok()) {
        return "cannot read: " + status.message();
    }
    std::string text;
    for (const LedgerOrder &order : orders) {
        text += describe(order);
    }
    return text;
}

std::vector<LedgerOrder> recordedAt(const std::string &location) {
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status = openLedger(location, LedgerAccess::existingOnly, ledger);
    std::vector<LedgerOrder> orders;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failure the caller gets an empty list.
    EXPECT_TRUE(status.ok()) << status.message();
    if (status.ok()) {
        status = ledger->readOrders(orders);
        EXPECT_TRUE(status.ok()) << status.message();
    }
    return orders;
}

bool isUtcTimestamp(const std::string &text) {
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_match(text, form);
}

StartsAtOnce startAtOnce(int shops, const std::string &location) {
    // A shop whose ledger does not open leaves its -1 here. Each thread writes only its own slot
    // and the vectors keep their size, so no lock is needed.
    std::vector<int> invoices(static_cast<std::size_t>(shops), -1);
    std::vector<std::string> messages(static_cast<std::size_t>(shops));
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> threads;
    for (std::size_t shop = 0; shop < invoices.size(); ++shop) {
        // `shop` is copied because the loop goes on changing it; the rest is taken by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, shop] {
            started.wait();
            std::unique_ptr<Ledger> ledger;
            LedgerStatus status = openLedger(location, LedgerAccess::createWhenMissing, ledger);
            if (status.ok()) {
                status =
                    ledger->record(twoProducts("Shop " + std::to_string(shop)), invoices[shop]);
            }
            messages[shop] = status.message();
        });
    }
    go.set_value();
    for (std::thread &thread : threads) {
        thread.join();
    }
    // The sets merge equal values: four shops that got 1000, 1001, 1001 and 1002 leave three
    // numbers, so a number given twice shows as a smaller set.
    return {{invoices.begin(), invoices.end()}, {messages.begin(), messages.end()}};
}

std::set<int> invoicesFrom1000(int count) {
    std::set<int> invoices;
    // A count of 3 gives 1000, 1001 and 1002; a count of 0 gives an empty set.
    for (int invoice = 1000; invoice < 1000 + count; ++invoice) {
        invoices.insert(invoice);
    }
    return invoices;
}

}  // namespace ledger_samples
