#pragma once

#include <string>

#include "ledger/LedgerOrder.h"

// Orders to record in tests, and a text of what a read-back order holds that
// tests compare whole.
struct LedgerSamples {
    // An order of a jacket and a crossbow for `customerName`.
    static LedgerOrder twoProducts(const std::string &customerName);

    // Every field of `order` but the time, one line each, lines and fields
    // included; the time only as whether it has the ledger's form.
    static std::string describe(const LedgerOrder &order);

    // Returns true when `text` has the form 2026-12-23T14:05:09Z.
    static bool isUtcTimestamp(const std::string &text);
};
