#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/SqliteHandles.h"

// The ledger in one SQLite file, for the shops of one machine. Every checkout
// is one transaction in write-ahead-log mode with full synchronisation, so a
// recorded order survives a crash or a power cut; shops that write at the
// same time wait for each other up to the busy timeout.
class SqliteLedger : public Ledger {
  public:
    static constexpr int defaultBusyTimeoutMilliseconds = 5000;
    // The path of a ledger that lives in memory only, as long as the object:
    // for tests and fuzzing, where nothing needs to be kept.
    static constexpr const char *inMemory = ":memory:";

    // The ledger in the file at `path`, or inMemory.
    explicit SqliteLedger(std::string path,
                          int busyTimeoutMilliseconds = defaultBusyTimeoutMilliseconds);
    ~SqliteLedger() override;
    SqliteLedger(const SqliteLedger &) = delete;
    SqliteLedger &operator=(const SqliteLedger &) = delete;

    // Opens the ledger file. With LedgerAccess::createWhenMissing a file that
    // does not exist is created with mode 0600 (it holds names and addresses)
    // and given the schema, and the file must be writable. Every failure
    // message starts with the path.
    LedgerStatus open(LedgerAccess access);

    LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) override;
    LedgerStatus readOrders(const LedgerRange &range, const LedgerOrderSink &sink) override;
    using Ledger::readOrders;

  private:
    struct CheckoutStatements;

    static int waitForLock(void *ledger, int attempts);

    LedgerStatus failure(const std::string &problem) const;
    LedgerStatus databaseFailure(const std::string &doing) const;
    LedgerStatus prepareFile(LedgerAccess access) const;
    LedgerStatus connect(LedgerAccess access);
    LedgerStatus configure();
    LedgerStatus checkSchema(LedgerAccess access);
    // Reads the schema version, failing for a file that holds something
    // else or (with LedgerAccess::existingOnly) nothing, or a newer schema.
    LedgerStatus readSchemaVersion(LedgerAccess access, std::int64_t &version);
    LedgerStatus createSchema();
    bool switchToWriteAheadLog();
    bool execute(const char *sql);
    void rollback();
    bool takeInvoiceNumber(int &invoiceNumber);
    bool insertOrder(const LedgerOrder &order, int invoiceNumber);
    bool insertLines(const LedgerOrder &order, int invoiceNumber);

    std::string path;
    int busyTimeoutMilliseconds;
    std::chrono::steady_clock::time_point waitingSince;
    SqliteConnection connection;
    // Made at the first checkout; it goes before the connection it uses.
    std::unique_ptr<CheckoutStatements> checkout;
};
