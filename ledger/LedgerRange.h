#pragma once

#include <cstdint>
#include <limits>
#include <string>

// Which recorded orders a read returns: those whose invoice number lies
// between the two bounds (both included) and that were placed on or after a
// day. The default is every order.
struct LedgerRange {
    std::int64_t firstInvoice = std::numeric_limits<std::int64_t>::min();
    std::int64_t lastInvoice = std::numeric_limits<std::int64_t>::max();
    // A day in UTC as YYYY-MM-DD, or empty for no lower bound in time.
    std::string placedSince;
};
