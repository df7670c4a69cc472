#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a ledger stands, as `shop check --orders` reports it: read in one read
// of one state of the ledger, for an operator or a monitoring system.
struct LedgerHealth {
    // The database, as the report names it: "SQLite" or "PostgreSQL".
    std::string kind;
    std::int64_t schemaVersion = 0;
    std::int64_t orderCount = 0;
    // The number that the next checkout takes.
    std::int64_t nextInvoice = 0;

    // What only a database server has; empty for a ledger in a file.
    // "primary", or "standby" for one in recovery, which only reads.
    std::string serverRole;
    // Whether the synchronous standbys below are known; when not,
    // standbysUnknown says why.
    bool standbysKnown = false;
    // The application_name of each synchronous standby attached.
    std::vector<std::string> synchronousStandbys;
    std::string standbysUnknown;

    // Whether a shop on this ledger can record an order now; when not,
    // whyNot says why.
    bool canTakeOrders = false;
    std::string whyNot;
};
