#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ledger/Ledger.h"
#include "ledger/sqlite/SqliteCheckout.h"
#include "ledger/sqlite/SqliteHandles.h"
#include "ledger/sqlite/SqliteLedgerFile.h"

class SqliteUnsettledOrder;

// The ledger in one SQLite file, for the shops of one machine. Every checkout
// is one transaction in write-ahead-log mode with full synchronisation, so a
// recorded order survives a crash or a power cut; a checkout waits for
// another shop's write lock up to the busy timeout.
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

    // Opens the ledger file, which must be a regular file with one name.
    // With LedgerAccess::createWhenMissing a file that does not exist is
    // created with mode 0600 (it holds names and addresses) and given the
    // schema, a ledger of an older schema is refused, and the file and its
    // folder must be writable; with LedgerAccess::upgradeExisting an older
    // schema is upgraded instead. The whole schema is checked. Every failure
    // message starts with the path, and a start that fails leaves no file
    // behind. Notes tell of a new ledger and of files others can read.
    LedgerStatus open(LedgerAccess access);

    // An order without a checkout key is refused: a commit whose flush
    // failed could not be settled without one.
    LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) override;
    // Known at once, since a record() that failed left no commit behind, but
    // for the order whose commit failed at the disk after the ledger stopped.
    LedgerStatus findCheckout(const std::string &checkoutKey, int &invoiceNumber) override;
    LedgerStatus readOrders(const LedgerRange &range, const LedgerOrderSink &sink) override;
    using Ledger::readOrders;
    LedgerStatus importOrders(const LedgerOrderSource &source) override;
    LedgerStatus markMoved(const std::string &newLocation) override;
    // Whether this user may write the file is not judged: the shop may run
    // as another.
    LedgerStatus describe(LedgerHealth &health) override;

  private:
    static int waitForLock(void *ledger, int attempts);

    LedgerStatus failure(const std::string &problem) const;
    LedgerStatus databaseFailure(const std::string &doing) const;
    LedgerStatus openFiles(LedgerAccess access);
    LedgerStatus connect(LedgerAccess access);
    LedgerStatus configure();
    LedgerStatus checkSchema(LedgerAccess access, LedgerStatus &notes);
    // Reads the schema version, failing for a file that holds something
    // else or (unless it may create one) nothing, or a newer schema.
    LedgerStatus readSchemaVersion(LedgerAccess access, std::int64_t &version);
    // Fails unless the tables and columns are exactly those of `version`.
    LedgerStatus checkWholeSchema(std::int64_t version);
    LedgerStatus upgradeSchema(LedgerAccess access, LedgerStatus &notes);
    bool switchToWriteAheadLog();
    bool execute(const char *sql);
    void rollback();
    LedgerStatus importInTransaction(const LedgerOrderSource &source);
    // Why the counter stands at its limit: the ledger moved, or is full.
    std::string whyFull();
    LedgerStatus refuseCheckout(const LedgerOrder &order);
    LedgerStatus recordNow(const LedgerOrder &order, int &invoiceNumber);
    LedgerStatus recordAgainAfterAFailedFlush(const LedgerOrder &order, int &invoiceNumber);
    LedgerStatus recordAfterTheStop(const LedgerOrder &order, int &invoiceNumber);
    // Tries to settle the unsettled order; a note then says how.
    LedgerStatus settle(int &invoiceNumber);
    // Starts the busy timeout of a checkout, which all its waits share.
    void startCheckout();

    std::string path;
    int busyTimeoutMilliseconds;
    // Until when a shop waits for SQLite's lock: the busy timeout from the
    // first attempt at start, and from the start of a checkout while one runs.
    std::chrono::steady_clock::time_point lockDeadline;
    bool checkoutUnderWay = false;
    // Goes after the connection: closing any descriptor of the file would
    // drop the record locks that SQLite holds on it for this process.
    SqliteLedgerFile file;
    SqliteConnection connection;
    // Made at the first checkout; it goes before the connection it uses.
    std::unique_ptr<SqliteCheckout> checkout;
    // Set once a commit failed at the disk and sending it again failed too;
    // until it is settled the ledger takes no other checkout.
    std::unique_ptr<SqliteUnsettledOrder> unsettled;
};
