#include "ledger/sqlite/SqliteLedger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "ledger/LedgerMessages.h"
#include "ledger/LedgerSchema.h"
#include "ledger/OrderAssembler.h"
#include "ledger/sqlite/SqliteCheckout.h"
#include "ledger/sqlite/SqliteError.h"
#include "ledger/sqlite/SqliteOrderLines.h"
#include "ledger/sqlite/SqliteSchema.h"
#include "ledger/sqlite/SqliteStatement.h"
#include "ledger/sqlite/SqliteUnchangingCopy.h"
#include "ledger/sqlite/SqliteUnsettledOrder.h"

namespace {

// How long a shop waits before it tries again for a lock that another holds:
// short next to a commit, which waits for the disk, and long enough that
// many waiting shops do not take the processor from the one that commits.
constexpr std::chrono::milliseconds lockRetryInterval{1};

const char *const cannotImport = "the orders cannot be copied in";

// The statements that write one copied order: those of a checkout, but with
// the order's own number and time, and its key only when it has one (orders
// of the first schema have none).
struct CopiedOrderStatements {
    explicit CopiedOrderStatements(sqlite3 *connection)
        : order(
              connection,
              "INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, "
              "product_count, total_cents, checkout_key) VALUES (?, ?, ?, ?, ?, ?, NULLIF(?, ''))"),
          lines(connection) {}

    bool ok() const { return order.ok() && lines.ok(); }

    bool write(const LedgerOrder &copied) {
        const std::int64_t invoice = copied.invoiceNumber;
        order.reset();
        order.bind(invoice)
            .bind(copied.placedAt)
            .bind(copied.customerName)
            .bind(copied.shippingAddress)
            .bind(std::int64_t{copied.productCount})
            .bind(copied.totalCents)
            .bind(copied.checkoutKey);
        return order.run() && lines.write(copied, invoice);
    }

    SqliteStatement order;
    SqliteOrderLines lines;
};

}  // namespace

SqliteLedger::SqliteLedger(std::string path, int busyTimeoutMilliseconds)
    : path(std::move(path)), busyTimeoutMilliseconds(busyTimeoutMilliseconds), file(this->path) {}

SqliteLedger::~SqliteLedger() = default;

LedgerStatus SqliteLedger::open(LedgerAccess access) {
    checkout.reset();
    connection.reset();
    LedgerStatus notes = LedgerStatus::success();
    LedgerStatus status = openFiles(access);
    if (status.ok()) {
        status = connect(access);
    }
    if (status.ok()) {
        status = checkSchema(access, notes);
    }
    if (!status.ok()) {
        checkout.reset();
        connection.reset();
        file.removeIfNew();
        return status;
    }
    for (const std::string &note : notes.notes()) {
        status.addNote(note);
    }
    if (path != inMemory) {
        file.warnAboutReaders(status);
    }
    return status;
}

LedgerStatus SqliteLedger::failure(const std::string &problem) const {
    return LedgerStatus::failure(path + ": " + problem);
}

LedgerStatus SqliteLedger::databaseFailure(const std::string &doing) const {
    return failure(doing + ": " + sqlite_error::describe(connection.get()));
}

LedgerStatus SqliteLedger::openFiles(LedgerAccess access) {
    return path == inMemory ? LedgerStatus::success() : file.open(access);
}

LedgerStatus SqliteLedger::connect(LedgerAccess access) {
    int flags = access == LedgerAccess::existingOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    std::string name = path;
    // A reader's connection is used by one thread only, and SQLite's mutexes
    // cost a few per cent of a long read.
    if (access == LedgerAccess::existingOnly) {
        flags |= SQLITE_OPEN_NOMUTEX;
    }
    if (access == LedgerAccess::existingOnly && sqlite_unchanging_copy::isOne(path)) {
        name = sqlite_unchanging_copy::uri(path);
        flags |= SQLITE_OPEN_URI;
    }
    sqlite3 *opened = nullptr;
    int result = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
    connection.reset(opened);
    if (result != SQLITE_OK) {
        return databaseFailure(ledger_messages::cannotOpen);
    }
    sqlite3_busy_handler(connection.get(), waitForLock, this);
    if (access != LedgerAccess::existingOnly && sqlite3_db_readonly(connection.get(), "main")) {
        return failure(ledger_messages::readOnly);
    }
    return LedgerStatus::success();
}

// SQLite's own busy timeout sleeps up to 100 ms between attempts, so with
// many shops waiting the lock often lies idle while all of them sleep; here
// every attempt comes lockRetryInterval after the last.
int SqliteLedger::waitForLock(void *ledger, int attempts) {
    auto *self = static_cast<SqliteLedger *>(ledger);
    auto now = std::chrono::steady_clock::now();
    if (attempts == 0 && !self->checkoutUnderWay) {
        self->lockDeadline = now + std::chrono::milliseconds(self->busyTimeoutMilliseconds);
    }
    if (now >= self->lockDeadline) {
        return 0;
    }
    std::this_thread::sleep_for(lockRetryInterval);
    return 1;
}

LedgerStatus SqliteLedger::checkSchema(LedgerAccess access, LedgerStatus &notes) {
    std::int64_t version = 0;
    LedgerStatus status = readSchemaVersion(access, version);
    if (status.ok() && access == LedgerAccess::createWhenMissing && version > 0 &&
        version < ledger_schema::sqliteVersion) {
        status = checkWholeSchema(version);
        return status.ok() ? failure(ledger_messages::olderSchema(version, path)) : status;
    }
    if (status.ok() && access == LedgerAccess::upgradeExisting &&
        version == ledger_schema::sqliteVersion) {
        notes.addNote(path + ": " + ledger_messages::current(ledger_schema::sqliteVersion));
    } else if (status.ok() && access != LedgerAccess::existingOnly &&
               version < ledger_schema::sqliteVersion) {
        status = upgradeSchema(access, notes);
        version = ledger_schema::sqliteVersion;
    }
    if (status.ok()) {
        status = checkWholeSchema(version);
    }
    if (status.ok() && access == LedgerAccess::createWhenMissing) {
        status = configure();
    }
    return status;
}

LedgerStatus SqliteLedger::readSchemaVersion(LedgerAccess access, std::int64_t &version) {
    // One statement, so that both come from one state of the file.
    SqliteStatement state(connection.get(),
                          "SELECT (SELECT user_version FROM pragma_user_version), "
                          "(SELECT count(*) FROM sqlite_master)");
    if (!state.step()) {
        // A file that cannot be read for want of room or permission is not
        // a damaged ledger.
        return databaseFailure(sqlite_error::fromTheSystem(connection.get())
                                   ? ledger_messages::cannotOpen
                                   : ledger_messages::unreadable);
    }
    version = state.number(0);
    std::int64_t tables = state.number(1);
    if (version > ledger_schema::sqliteVersion) {
        return failure(ledger_messages::newerSchema(version, ledger_schema::sqliteVersion));
    }
    if (version == 0 && (tables != 0 || access != LedgerAccess::createWhenMissing)) {
        return failure("is not a shop ledger");
    }
    return LedgerStatus::success();
}

LedgerStatus SqliteLedger::checkWholeSchema(std::int64_t version) {
    std::string difference = sqlite_schema::difference(connection.get(), version);
    if (difference.empty()) {
        return LedgerStatus::success();
    }
    return failure("is not a shop ledger: it says ledger schema " + std::to_string(version) +
                   ", but " + difference);
}

// Shops may start on a new or empty file at once, and an upgrade may run
// beside them. The file is judged again under the write lock, and the schema
// is created or upgraded in that one transaction, by whichever gets the lock
// first; the others find it complete.
LedgerStatus SqliteLedger::upgradeSchema(LedgerAccess access, LedgerStatus &notes) {
    const std::string upgrading = ledger_messages::cannotCreateTables;
    // Smaller pages than SQLite's 4096 bytes: a checkout changes about six
    // pages, each written whole to the log before the commit waits for the
    // disk. This takes effect only on a file that is still empty.
    if (!execute("PRAGMA page_size = 1024") || !execute("BEGIN IMMEDIATE")) {
        return databaseFailure(upgrading);
    }
    std::int64_t version = 0;
    LedgerStatus status = readSchemaVersion(access, version);
    if (status.ok() && access == LedgerAccess::createWhenMissing && version > 0 &&
        version < ledger_schema::sqliteVersion) {
        status = failure(ledger_messages::olderSchema(version, path));
    } else if (status.ok() && version > 0 && version < ledger_schema::sqliteVersion) {
        status = checkWholeSchema(version);
    }
    if (status.ok() && version < ledger_schema::sqliteVersion &&
        !sqlite_schema::upgrade(connection.get(), version)) {
        status = databaseFailure(upgrading);
    }
    if (status.ok() && !execute("COMMIT")) {
        status = databaseFailure(upgrading);
    }
    if (!status.ok()) {
        rollback();
    } else if (version == 0 && path != inMemory) {
        notes.addNote("created a new ledger at " + file.fullPath());
    } else if (version < ledger_schema::sqliteVersion) {
        notes.addNote(path + ": " +
                      ledger_messages::upgraded(version, ledger_schema::sqliteVersion));
    } else if (access == LedgerAccess::upgradeExisting) {
        notes.addNote(path + ": " + ledger_messages::current(ledger_schema::sqliteVersion));
    }
    return status;
}

LedgerStatus SqliteLedger::configure() {
    if (path == inMemory) {
        return LedgerStatus::success();
    }
    if (!switchToWriteAheadLog()) {
        return databaseFailure("cannot be put into write-ahead-log mode");
    }
    if (!execute("PRAGMA synchronous = FULL")) {
        return databaseFailure("cannot be set to full synchronisation");
    }
    return LedgerStatus::success();
}

// The switch takes the write lock from within a read transaction. SQLite
// does not wait there, since two shops doing that at once would wait for
// each other, but fails at once while another shop writes: one that is
// creating the schema, or switching too. So it is tried again, as the busy
// handler waits, until the busy timeout. Once one shop has switched, the
// others find the file switched and need no lock.
bool SqliteLedger::switchToWriteAheadLog() {
    auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        SqliteStatement walMode(connection.get(), "PRAGMA journal_mode = WAL");
        if (walMode.step()) {
            return walMode.text(0) == "wal";
        }
        if (sqlite3_errcode(connection.get()) != SQLITE_BUSY ||
            std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(lockRetryInterval);
    }
}

bool SqliteLedger::execute(const char *sql) {
    return sqlite3_exec(connection.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteLedger::rollback() {
    if (!sqlite3_get_autocommit(connection.get())) {
        execute("ROLLBACK");
    }
}

LedgerStatus SqliteLedger::record(const LedgerOrder &order, int &invoiceNumber) {
    LedgerStatus status = refuseCheckout(order);
    if (status.ok()) {
        startCheckout();
        status =
            unsettled ? recordAfterTheStop(order, invoiceNumber) : recordNow(order, invoiceNumber);
        checkoutUnderWay = false;
    }
    return status;
}

void SqliteLedger::startCheckout() {
    lockDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    checkoutUnderWay = true;
}

LedgerStatus SqliteLedger::findCheckout(const std::string &checkoutKey, int &invoiceNumber) {
    if (!connection) {
        return failure("is not open");
    }
    if (unsettled && checkoutKey == unsettled->key()) {
        startCheckout();
        LedgerStatus status = settle(invoiceNumber);
        checkoutUnderWay = false;
        return status;
    }
    SqliteStatement lookup(connection.get(), "SELECT invoice FROM orders WHERE checkout_key = ?");
    bool found = lookup.bind(checkoutKey).step();
    if (lookup.failed()) {
        return LedgerStatus::unknownOutcome(
            databaseFailure("checkout key " + checkoutKey + " cannot be looked up").message());
    }
    invoiceNumber = found ? static_cast<int>(lookup.number(0)) : 0;
    return LedgerStatus::success();
}

LedgerStatus SqliteLedger::settle(int &invoiceNumber) {
    int settled = 0;
    if (!unsettled->settle(settled)) {
        return LedgerStatus::unknownOutcome(path + ": " + unsettled->why());
    }
    LedgerStatus status = LedgerStatus::success();
    status.addNote(path + ": checkout key " + unsettled->key() +
                   (settled != 0 ? " is recorded, as invoice " + std::to_string(settled)
                                 : " is not recorded: a later commit took the place of the one "
                                   "that failed at the disk") +
                   "; the ledger takes checkouts again");
    unsettled.reset();
    invoiceNumber = settled;
    return status;
}

// Nothing else is written while the unsettled order may still come back; an
// order sent again under its key gets its number once it is found.
LedgerStatus SqliteLedger::recordAfterTheStop(const LedgerOrder &order, int &invoiceNumber) {
    const std::string key = unsettled->key();
    const std::string why = unsettled->why();
    int earlier = 0;
    LedgerStatus settled = settle(earlier);
    if (!settled.ok()) {
        return order.checkoutKey == key
                   ? settled
                   : failure(std::string(ledger_messages::cannotRecord) + ": " + why);
    }
    LedgerStatus status = LedgerStatus::success();
    if (earlier != 0 && order.checkoutKey == key) {
        invoiceNumber = earlier;
    } else {
        status = recordNow(order, invoiceNumber);
    }
    for (const std::string &note : settled.notes()) {
        status.addNote(note);
    }
    return status;
}

// What stops a checkout before it begins: a ledger not open, an order
// without a key, a path that names another file now.
LedgerStatus SqliteLedger::refuseCheckout(const LedgerOrder &order) {
    const std::string cannotRecord = ledger_messages::cannotRecord;
    if (!connection) {
        return failure("is not open");
    }
    if (order.checkoutKey.empty()) {
        return failure(cannotRecord + ": the order has no checkout key");
    }
    std::string moved = path == inMemory ? "" : file.whyNotTheSame();
    if (!moved.empty()) {
        return failure(cannotRecord + ": " + moved +
                       "; restart the shop on the ledger's file to take checkouts again");
    }
    if (!checkout) {
        auto prepared = std::make_unique<SqliteCheckout>(connection.get());
        if (!prepared->ok()) {
            return databaseFailure(cannotRecord);
        }
        checkout = std::move(prepared);
    }
    return LedgerStatus::success();
}

LedgerStatus SqliteLedger::recordNow(const LedgerOrder &order, int &invoiceNumber) {
    const std::string cannotRecord = ledger_messages::cannotRecord;
    LedgerStatus status = LedgerStatus::success();
    switch (checkout->run(order, invoiceNumber)) {
        case SqliteCheckout::Result::recorded:
            break;
        case SqliteCheckout::Result::recordedEarlier:
            status.addNote(path + ": checkout key " + order.checkoutKey +
                           " was recorded already, as invoice " + std::to_string(invoiceNumber));
            break;
        case SqliteCheckout::Result::full:
            status = failure(cannotRecord + ": " + whyFull());
            break;
        case SqliteCheckout::Result::failed:
            status = failure(cannotRecord + ": " + checkout->problem());
            break;
        case SqliteCheckout::Result::flushFailed:
            status = recordAgainAfterAFailedFlush(order, invoiceNumber);
            break;
    }
    return status;
}

// The failed commit is in the write-ahead log past its last good commit,
// where no shop sees it; a crash before the next commit would bring it back
// at the next start, and any later commit overwrites it. So the order is
// sent again at once: committed, it is the one record of the order. When
// that fails too, the outcome stays unknown, and the ledger takes no other
// checkout, as a database stops after a failed flush, until a later commit
// has taken the failed one's place.
LedgerStatus SqliteLedger::recordAgainAfterAFailedFlush(const LedgerOrder &order,
                                                        int &invoiceNumber) {
    std::string unknown =
        "an I/O error at the flush of the order's commit (" + checkout->problem() + ")";
    SqliteCheckout::Result again = checkout->run(order, invoiceNumber);
    if (again == SqliteCheckout::Result::recorded ||
        again == SqliteCheckout::Result::recordedEarlier) {
        LedgerStatus status = LedgerStatus::success();
        status.addNote(path + ": the outcome of checkout key " + order.checkoutKey +
                       " was unknown after " + unknown +
                       "; sent again, it is recorded as invoice " + std::to_string(invoiceNumber));
        return status;
    }
    std::string why = "the outcome of an order is unknown after " + unknown +
                      ", and sending it again failed (" + checkout->problem() +
                      "); this shop takes no other checkout on the ledger until a commit "
                      "succeeds in its place: check out again once the disk is sound";
    unsettled = std::make_unique<SqliteUnsettledOrder>(connection.get(), order.checkoutKey, why);
    // A disk that failed twice may already be sound again.
    int settled = 0;
    LedgerStatus now = settle(settled);
    if (now.ok() && settled != 0) {
        invoiceNumber = settled;
        return now;
    }
    if (now.ok()) {
        LedgerStatus status =
            failure(std::string(ledger_messages::cannotRecord) + ": " +
                    "the flushes of its commit failed at the disk (" + checkout->problem() + ")");
        for (const std::string &note : now.notes()) {
            status.addNote(note);
        }
        return status;
    }
    LedgerStatus status = LedgerStatus::unknownOutcome(path + ": " + why);
    status.addNote(path + ": the order whose outcome is unknown is checkout key " +
                   order.checkoutKey);
    return status;
}

LedgerStatus SqliteLedger::readOrders(const LedgerRange &range, const LedgerOrderSink &sink) {
    if (!connection) {
        return failure("is not open");
    }
    // One statement reads one state of the file: an order recorded meanwhile
    // is either there with all its lines or not at all.
    static const std::string select = OrderAssembler::selectText("placed_at");
    SqliteStatement rows(connection.get(), select.c_str());
    rows.bind(range.firstInvoice).bind(range.lastInvoice).bind(range.placedSince);
    OrderAssembler assembler(sink);
    LedgerStatus status = LedgerStatus::success();
    while (status.ok() && !assembler.stopped() && rows.step()) {
        status = assembler.take(rows);
    }
    if (status.ok() && (!rows.ok() || rows.failed())) {
        return databaseFailure(ledger_messages::cannotReadOrders);
    }
    if (status.ok()) {
        status = assembler.finish();
    }
    return status.ok()
               ? status
               : failure(std::string(ledger_messages::cannotReadOrders) + ": " + status.message());
}

// One transaction under the write lock, so that no shop records an order
// between the check that the ledger is empty and the commit.
LedgerStatus SqliteLedger::importOrders(const LedgerOrderSource &source) {
    if (!connection) {
        return failure("is not open");
    }
    if (!execute("BEGIN IMMEDIATE")) {
        return databaseFailure(cannotImport);
    }
    LedgerStatus status = importInTransaction(source);
    if (status.ok() && !execute("COMMIT")) {
        status = databaseFailure(cannotImport);
    }
    if (!status.ok()) {
        rollback();
    }
    return status;
}

LedgerStatus SqliteLedger::importInTransaction(const LedgerOrderSource &source) {
    const std::string cannot = cannotImport;
    SqliteStatement held(connection.get(), "SELECT count(*) FROM orders");
    if (!held.step()) {
        return databaseFailure(cannotImport);
    }
    if (held.number(0) != 0) {
        return failure(cannot + ": it holds " + std::to_string(held.number(0)) +
                       (held.number(0) == 1 ? " order" : " orders") +
                       " already, and orders are copied only into a ledger that holds "
                       "none");
    }
    CopiedOrderStatements statements(connection.get());
    if (!statements.ok()) {
        return databaseFailure(cannotImport);
    }
    std::int64_t count = 0;
    std::int64_t totalCents = 0;
    int refused = 0;
    LedgerStatus read = source([&](const LedgerOrder &order) {
        if (!statements.write(order)) {
            refused = order.invoiceNumber;
            return false;
        }
        ++count;
        totalCents += order.totalCents;
        return true;
    });
    if (refused != 0) {
        return databaseFailure(cannot + ": invoice " + std::to_string(refused));
    }
    if (!read.ok()) {
        return read;
    }
    if (!execute("UPDATE invoice_counter SET next_invoice = (SELECT max(invoice) + 1 FROM orders)"
                 " WHERE id = 1 AND EXISTS (SELECT 1 FROM orders)")) {
        return databaseFailure(cannotImport);
    }
    SqliteStatement written(connection.get(),
                            "SELECT count(*), coalesce(sum(total_cents), 0) FROM orders");
    if (!written.step()) {
        return databaseFailure(cannotImport);
    }
    if (written.number(0) != count || written.number(1) != totalCents) {
        return failure(cannot + ": it would hold " + std::to_string(written.number(0)) +
                       " orders totalling " + std::to_string(written.number(1)) +
                       " cents, but was given " + std::to_string(count) + " totalling " +
                       std::to_string(totalCents));
    }
    return LedgerStatus::success();
}

// One transaction, so that no checkout finds the counter stopped without
// the new location beside it.
LedgerStatus SqliteLedger::markMoved(const std::string &newLocation) {
    const char *const cannotMark = "its invoice counter cannot be stopped";
    if (!connection) {
        return failure("is not open");
    }
    if (!execute("BEGIN IMMEDIATE")) {
        return databaseFailure(cannotMark);
    }
    SqliteStatement stop(connection.get(),
                         "UPDATE invoice_counter SET next_invoice = ? WHERE id = 1");
    SqliteStatement keep(connection.get(),
                         "INSERT OR REPLACE INTO ledger_moved (id, location) VALUES (1, ?)");
    const bool marked = stop.bind(std::int64_t{ledger_schema::invoiceCounterLimit}).run() &&
                        keep.bind(newLocation).run();
    if (!marked || !execute("COMMIT")) {
        LedgerStatus status = databaseFailure(cannotMark);
        rollback();
        return status;
    }
    return LedgerStatus::success();
}

std::string SqliteLedger::whyFull() {
    SqliteStatement moved(connection.get(), "SELECT location FROM ledger_moved WHERE id = 1");
    return moved.step() ? ledger_messages::moved(moved.text(0)) : ledger_messages::ledgerFull;
}

LedgerStatus SqliteLedger::describe(LedgerHealth &health) {
    if (!connection) {
        return failure("is not open");
    }
    // One statement, so that all three come from one state of the file.
    SqliteStatement state(connection.get(),
                          "SELECT (SELECT user_version FROM pragma_user_version), "
                          "(SELECT count(*) FROM orders), "
                          "(SELECT next_invoice FROM invoice_counter WHERE id = 1)");
    if (!state.step()) {
        return databaseFailure(ledger_messages::unreadable);
    }
    LedgerHealth read;
    read.kind = "SQLite";
    read.schemaVersion = state.number(0);
    read.orderCount = state.number(1);
    read.nextInvoice = state.number(2);
    // A shop refuses a ledger of an earlier schema until it is upgraded.
    if (read.schemaVersion < ledger_schema::sqliteVersion) {
        read.whyNot = ledger_messages::olderSchema(read.schemaVersion, path);
    } else if (read.nextInvoice >= ledger_schema::invoiceCounterLimit) {
        read.whyNot = whyFull();
    }
    read.canTakeOrders = read.whyNot.empty();
    health = read;
    return LedgerStatus::success();
}
