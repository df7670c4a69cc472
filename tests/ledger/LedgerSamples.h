#pragma once

#include <set>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/LedgerOrder.h"

// Orders to record in tests, a text of what a read-back order holds that
// tests compare whole, and shops that start on one ledger at the same moment.
namespace ledger_samples {

// A checkout key that no other call gives, as the shop makes them: 32
// lowercase hexadecimal digits.
std::string freshCheckoutKey();

// An order of a jacket and a crossbow for `customerName`, under a fresh
// checkout key.
LedgerOrder twoProducts(const std::string &customerName);

// Every field of `order` but the time, one line each, lines and fields
// included; the time only as whether it has the ledger's form.
std::string describe(const LedgerOrder &order);

// Every order that `ledger` holds, described one after another, or why they
// cannot be read.
std::string describeAll(Ledger &ledger);

// Every order that the ledger at `location` holds, read as `shop orders`
// reads them; a ledger that cannot be read fails the test.
std::vector<LedgerOrder> recordedAt(const std::string &location);

// Returns true when `text` has the form 2026-12-23T14:05:09Z.
bool isUtcTimestamp(const std::string &text);

// What shops that started at once, each recording one order, ended with.
struct StartsAtOnce {
    // The invoice numbers that the shops were given.
    std::set<int> invoices;
    // Each different failure message, "" for the shops that succeeded.
    std::set<std::string> messages;
};

// Runs `shops` threads that are let go at the same moment; each opens the
// ledger at `location` as a shop does and records one order in it.
StartsAtOnce startAtOnce(int shops, const std::string &location);

// The invoice numbers of a new ledger's first `count` orders.
std::set<int> invoicesFrom1000(int count);

}  // namespace ledger_samples
