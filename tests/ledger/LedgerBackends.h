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

    // Marks the ledger, which must exist, as written by a newer shop: its
    // schema version becomes 2.
    virtual void markNewerSchema() const = 0;

    // Makes every write to the ledger fail, for shops already running too,
    // until the returned holder is destroyed. Returns null, with the reason
    // in `why`, when that cannot be done here.
    virtual std::shared_ptr<void> stopWrites(std::string &why) const {
        why = "writes to this kind of ledger cannot be stopped by the test";
        return nullptr;
    }
};

// One kind of ledger that the ledger tests run on, each test once per kind.
struct LedgerBackend {
    std::string name;
    std::function<std::unique_ptr<LedgerPlace>()> makePlace;
    // The test set-up's PostgreSQL server holds the ledgers (see
    // PostgresTestServer); without it the tests are skipped.
    bool needsPostgresServer = false;
};

// Every kind of ledger that the tests of this test program run on: each
// program links the one list of its need (SqliteBackends.cpp, or
// PostgresBackends.cpp for the programs that need the server).
const std::vector<LedgerBackend> &ledgerBackends();
