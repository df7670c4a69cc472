#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ledger/LedgerLine.h"

// A checked-out order as the ledger keeps it.
struct LedgerOrder {
    // Both are given by the ledger when the order is recorded.
    int invoiceNumber = 0;
    // UTC, ISO 8601, to the second: 2026-12-23T14:05:09Z.
    std::string placedAt;

    // Chosen by the shop, 32 lowercase hex digits (128 random bits), and
    // kept with the order under a unique constraint: sending the same order
    // again with the same key records it at most once. Empty for an order of
    // the first schema, which had no keys.
    std::string checkoutKey;

    std::string customerName;
    std::string shippingAddress;
    int productCount = 0;
    std::int64_t totalCents = 0;
    // In order position, 0 first.
    std::vector<LedgerLine> lines;
};
