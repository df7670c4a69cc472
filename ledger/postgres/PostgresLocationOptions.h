#pragma once

#include <chrono>
#include <string>

#include "ledger/LedgerStatus.h"

// The settings that a PostgreSQL ledger location carries for the shop
// itself, as URI query parameters whose names start with shop_; they are
// taken out of the location before libpq sees it, since libpq refuses
// parameters it does not know:
//   shop_idle_seconds=N      how long a checkout's connection is kept for
//                            the next one (0 to 86400; default 0: it
//                            goes back when the checkout ends)
//   shop_statements=unnamed  no statement prepared by name, for a
//                            connection pool in transaction mode (PgBouncer),
//                            which hands each transaction to any server
//                            connection; `named` is the default
class PostgresLocationOptions {
  public:
    // Reads and removes the shop's parameters from `location`; a location
    // that is no URI carries none.
    explicit PostgresLocationOptions(const std::string &location);

    // Success, or which parameter is wrong and why.
    const LedgerStatus &status() const { return problem; }

    // The location without the shop's parameters, for libpq.
    const std::string &libpqLocation() const { return remaining; }

    std::chrono::milliseconds idleTime() const { return idle; }
    bool namedStatements() const { return named; }

  private:
    void take(const std::string &name, const std::string &value);

    std::string remaining;
    LedgerStatus problem = LedgerStatus::success();
    std::chrono::milliseconds idle{0};
    bool named = true;
};
