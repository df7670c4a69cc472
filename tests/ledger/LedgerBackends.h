#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ledger/Ledger.h"

// A fresh, empty ledger for one test, gone when the test is done.
class LedgerPlace {
  public:
    virtual ~LedgerPlace() = default;

    // What --orders and SHOP_ORDERS are given to reach the ledger.
    virtual std::string location() const = 0;

    // Returns "ok", or what is wrong with the ledger's storage itself.
    virtual std::string checkIntegrity() const = 0;

    // Marks the ledger, which must exist, as written by a newer shop: its
    // schema version becomes one above the backend's schemaVersion.
    virtual void markNewerSchema() const = 0;

    // Turns the ledger, which must exist at this shop's schema, into one as
    // the previous release left it: without the table that this schema
    // added, and of the backend's previousReleaseVersion.
    virtual void markPreviousRelease() const = 0;

    // Writes the ledger, which must not exist yet, as the shop of the first
    // schema wrote it, with two orders: Ann's 1000 of the jacket and Bob's
    // 1001 of nothing, the counter at 1002.
    virtual void writeFirstSchema() const = 0;

    // Makes every write to the ledger fail, for shops already running too,
    // until the returned holder is destroyed. Returns null, with the reason
    // in `why`, when that cannot be done here.
    virtual std::shared_ptr<void> stopWrites(std::string &why) const = 0;

    // Opens the ledger here as openLedger does, but waiting for a lock at
    // most `lockTimeoutMilliseconds`.
    virtual LedgerStatus open(LedgerAccess access, int lockTimeoutMilliseconds,
                              std::unique_ptr<Ledger> &ledger) const = 0;

    // Takes the lock that a checkout needs, through a connection of its own,
    // until the returned holder is destroyed. REQUIRES: the ledger exists.
    virtual std::shared_ptr<void> holdCheckoutLock() const = 0;

    // Sets `readOnly` to a location of the same ledger through which it can
    // only be read, as long as the returned holder lives, and `shown` to how
    // a message names that location. Returns null, with the reason in
    // `why`, when that cannot be done here. REQUIRES: the ledger exists.
    virtual std::shared_ptr<void> readOnlyAccess(std::string &readOnly, std::string &shown,
                                                 std::string &why) const = 0;
};

// Opens `candidate` with `access` and, on success, hands it to `ledger`, as
// openLedger does: for LedgerPlace::open.
template <typename Implementation>
LedgerStatus openInto(std::unique_ptr<Implementation> candidate, LedgerAccess access,
                      std::unique_ptr<Ledger> &ledger) {
    LedgerStatus status = candidate->open(access);
    if (status.ok()) {
        ledger = std::move(candidate);
    }
    return status;
}

// One kind of ledger that the ledger tests run on, each test once per kind.
struct LedgerBackend {
    std::string name;
    std::function<std::unique_ptr<LedgerPlace>()> makePlace;
    // The test set-up's PostgreSQL server holds the ledgers (see
    // PostgresTestServer); without it the tests are skipped.
    bool needsPostgresServer = false;
    // What the ledger says, after the location and ": ", when it is opened
    // for reading where there is none.
    std::string noLedgerToRead;
    // Why a checkout that waited beyond the lock timeout failed, after "the
    // order cannot be recorded: ".
    std::string lockTimedOut;
    // The version of the schema that this shop writes in this kind.
    int schemaVersion;
    // The version of the schema that the previous release wrote.
    int previousReleaseVersion;
};

// Every kind of ledger that the tests of this test program run on: each
// program links the one list of its need (SqliteBackends.cpp, or
// PostgresBackends.cpp for the programs that need the server).
const std::vector<LedgerBackend> &ledgerBackends();
