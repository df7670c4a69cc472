/*
 * Gathers the answers of all tills under one mutex and afterwards walks the ledger's orders,
 * holding each against the customer its number was printed to. The checks are non-fatal
 * expectations, so one bad order does not hide the next and the line of figures is returned either
 * way.
 */
#include "Transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

#include "LedgerSamples.h"
#include "ledger/LedgerFactory.h"

void Transcript::told(const std::string &customer, const Till::Answer &answer) {
    const std::lock_guard<std::mutex> lock(guard);
    ++answers;
    longest = std::max(longest, answer.seconds);
    if (answer.invoiceNumber == 0) {
        ++stillOpen;
    } else if (!printedTo.emplace(answer.invoiceNumber, customer).second) {
        // The number stays with the customer who was given it first; each further printing is only
        // listed here.
        printedTwice.push_back(answer.invoiceNumber);
    }
}

int Transcript::printed() const {
    const std::lock_guard<std::mutex> lock(guard);
    // Numbers 1000, 1001 and 1001 again leave two entries in the map and one in the list: three
    // printed.
    return static_cast<int>(printedTo.size() + printedTwice.size());
}

double Transcript::longestWait() const {
    const std::lock_guard<std::mutex> lock(guard);
    return longest;
}

// The ledger's orders as they are compared with what customers were told,
// one by one, lowest invoice number first.
struct Transcript::Audit {
    std::set<std::string> customers;
    std::set<std::string> keys;
    int next = 1000;
    int duplicates = 0;
    int gaps = 0;
    int printedAndRecorded = 0;
};

void Transcript::audit(const LedgerOrder &order, Audit &audit) const {
    // A run of missing numbers is one gap: after 1001 the next expected is 1002, so 1005 adds one
    // and the count goes on from 1006.
    audit.gaps += order.invoiceNumber == audit.next ? 0 : 1;
    EXPECT_EQ(order.invoiceNumber, audit.next) << "a gap";
    audit.next = order.invoiceNumber + 1;
    EXPECT_EQ(order.lines.size(), linesOfATillOrder) << "invoice " << order.invoiceNumber;
    // An order counts as a duplicate once at most, even if both customer and key were seen before.
    // Empty keys are left out, as two orders without a key would otherwise look like the same one.
    const bool again = !audit.customers.insert(order.customerName).second ||
                       (!order.checkoutKey.empty() && !audit.keys.insert(order.checkoutKey).second);
    audit.duplicates += again ? 1 : 0;
    EXPECT_FALSE(again) << order.customerName << "'s order recorded twice, again as invoice "
                        << order.invoiceNumber;
    auto printed = printedTo.find(order.invoiceNumber);
    const bool toThatCustomer = printed != printedTo.end() && printed->second == order.customerName;
    EXPECT_TRUE(toThatCustomer) << "invoice " << order.invoiceNumber << " of " << order.customerName
                                << " recorded, but not printed to that customer";
    audit.printedAndRecorded += toThatCustomer ? 1 : 0;
}

std::string Transcript::expectLedgerHoldsWhatCustomersWereTold(const std::string &uri) const {
    const std::lock_guard<std::mutex> lock(guard);
    // The message is only built when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(printedTwice.empty()) << "invoice " << printedTwice.front() << " printed twice";
    const std::vector<LedgerOrder> orders = ledger_samples::recordedAt(uri);
    Audit audit;
    for (const LedgerOrder &order : orders) {
        this->audit(order, audit);
    }
    EXPECT_EQ(audit.printedAndRecorded, static_cast<int>(printedTo.size()))
        << "printed but not recorded";
    std::ostringstream figures;
    // The sum is worked out here because printed() would lock `guard` again, which this thread
    // already holds.
    figures << "printed " << printedTo.size() + printedTwice.size() << ", recorded "
            << orders.size() << ", duplicates " << audit.duplicates << ", gaps " << audit.gaps
            << ", checkouts left open " << stillOpen << " of " << answers << ", longest wait "
            << longest << " s";
    return figures.str();
}
