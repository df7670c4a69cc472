#pragma once

#include <string>

// What both ledgers tell the operator, after the ledger's location and ": ",
// so that a message reads the same whatever the database.
namespace ledger_messages {

constexpr const char *readOnly = "cannot be written: it is read-only for this shop";
constexpr const char *unreadable = "cannot be read as a ledger";
constexpr const char *cannotCreateTables = "cannot be given the ledger's tables";
constexpr const char *cannotOpen = "cannot be opened";
constexpr const char *cannotRecord = "the order cannot be recorded";
constexpr const char *cannotReadOrders = "the orders cannot be read";
constexpr const char *ledgerFull =
    "the ledger is full: its invoice counter has reached 2147483647, the largest it can hold";

// A ledger whose orders were copied to `location` (as shown, without a
// password), and which takes no more checkouts.
std::string moved(const std::string &location);

// A ledger whose schema version `found` is above `known`, the version this
// shop writes.
std::string newerSchema(long long found, int known);

// A ledger of schema `found`, which `shop upgrade` brings to this shop's;
// `location` as the messages show it.
std::string olderSchema(long long found, const std::string &location);

// What `shop upgrade` did.
std::string upgraded(long long from, int to);
std::string current(int version);

}  // namespace ledger_messages
