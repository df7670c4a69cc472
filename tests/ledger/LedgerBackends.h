#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A fresh, empty ledger for one test, gone when the test is done.
class LedgerPlace {
  public:
    virtual ~LedgerPlace() = default;

    // What --orders and SHOP_ORDERS are given to reach the ledger.
    virtual std::string location() const = 0;

    // Returns "ok", or what is wrong with the ledger's storage itself.
    virtual std::string checkIntegrity() const = 0;
};

// One kind of ledger that the end-to-end ledger tests run on, each test once
// per kind.
struct LedgerBackend {
    std::string name;
    std::function<std::unique_ptr<LedgerPlace>()> makePlace;
    // The test set-up's PostgreSQL server holds the ledgers (see
    // PostgresTestServer); without it the tests are skipped.
    bool needsPostgresServer = false;
};

// Every kind of ledger that the tests run on.
const std::vector<LedgerBackend> &ledgerBackends();
