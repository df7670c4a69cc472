#include "ledger/SqliteLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "ledger/LedgerMessages.h"
#include "ledger/LedgerSchema.h"
#include "ledger/OrderAssembler.h"
#include "ledger/SqliteStatement.h"

namespace {

// The whole schema but its version and the counter's first number, which
// createSchema() adds from ledger_schema.
const char *const schema = R"sql(
CREATE TABLE invoice_counter (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    next_invoice INTEGER NOT NULL
);
CREATE TABLE orders (
    invoice INTEGER PRIMARY KEY,
    placed_at TEXT NOT NULL,
    customer_name TEXT NOT NULL,
    shipping_address TEXT NOT NULL,
    product_count INTEGER NOT NULL,
    total_cents INTEGER NOT NULL
);
CREATE TABLE order_lines (
    invoice INTEGER NOT NULL REFERENCES orders (invoice),
    position INTEGER NOT NULL,
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    model TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    PRIMARY KEY (invoice, position)
);
CREATE TABLE order_line_fields (
    invoice INTEGER NOT NULL,
    position INTEGER NOT NULL,
    field_index INTEGER NOT NULL,
    field TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (invoice, position, field_index),
    FOREIGN KEY (invoice, position) REFERENCES order_lines (invoice, position)
);
)sql";

// The counter's row and the schema's version, for the same transaction as
// the schema. Neither comes from outside.
std::string numberingAndVersion() {
    return "INSERT INTO invoice_counter (id, next_invoice) VALUES (1, " +
           std::to_string(ledger_schema::firstInvoiceNumber) +
           "); PRAGMA user_version = " + std::to_string(ledger_schema::version) + ";";
}

// How long a shop waits before it tries again for a lock that another holds:
// short next to a commit, which waits for the disk, and long enough that
// many waiting shops do not take the processor from the one that commits.
constexpr std::chrono::milliseconds lockRetryInterval{1};

}  // namespace

SqliteLedger::SqliteLedger(std::string path, int busyTimeoutMilliseconds)
    : path(std::move(path)), busyTimeoutMilliseconds(busyTimeoutMilliseconds) {}

LedgerStatus SqliteLedger::open(LedgerAccess access) {
    checkout.reset();
    LedgerStatus status = prepareFile(access);
    if (status.ok()) {
        status = connect(access);
    }
    if (status.ok()) {
        status = checkSchema(access);
    }
    if (!status.ok()) {
        connection.reset();
    }
    return status;
}

LedgerStatus SqliteLedger::failure(const std::string &problem) const {
    return LedgerStatus::failure(path + ": " + problem);
}

LedgerStatus SqliteLedger::databaseFailure(const std::string &doing) const {
    const char *reason = connection ? sqlite3_errmsg(connection.get()) : "out of memory";
    return failure(doing + ": " + reason);
}

LedgerStatus SqliteLedger::prepareFile(LedgerAccess access) const {
    if (path == inMemory) {
        return LedgerStatus::success();
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? failure("is a directory, not a ledger file")
                                     : LedgerStatus::success();
    }
    if (errno != ENOENT || access == LedgerAccess::existingOnly) {
        return failure(std::string(ledger_messages::cannotOpen) + ": " + std::strerror(errno));
    }
    int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created < 0 && errno != EEXIST) {
        return failure(std::string("cannot be created: ") + std::strerror(errno));
    }
    if (created >= 0) {
        close(created);
    }
    return LedgerStatus::success();
}

LedgerStatus SqliteLedger::connect(LedgerAccess access) {
    int flags = access == LedgerAccess::existingOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    sqlite3 *opened = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &opened, flags, nullptr);
    connection.reset(opened);
    if (result != SQLITE_OK) {
        return databaseFailure(ledger_messages::cannotOpen);
    }
    sqlite3_busy_handler(connection.get(), waitForLock, this);
    if (access == LedgerAccess::createWhenMissing &&
        sqlite3_db_readonly(connection.get(), "main")) {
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
    if (attempts == 0) {
        self->waitingSince = now;
    }
    if (now - self->waitingSince >= std::chrono::milliseconds(self->busyTimeoutMilliseconds)) {
        return 0;
    }
    std::this_thread::sleep_for(lockRetryInterval);
    return 1;
}

LedgerStatus SqliteLedger::checkSchema(LedgerAccess access) {
    std::int64_t version = 0;
    LedgerStatus status = readSchemaVersion(access, version);
    if (status.ok() && version == 0) {
        status = createSchema();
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
        return databaseFailure(ledger_messages::unreadable);
    }
    version = state.number(0);
    std::int64_t tables = state.number(1);
    if (version > ledger_schema::version) {
        return failure(ledger_messages::newerSchema(version));
    }
    if (version == 0 && (tables != 0 || access == LedgerAccess::existingOnly)) {
        return failure("is not a shop ledger");
    }
    return LedgerStatus::success();
}

// Shops may start on a new or empty file at once. The file is judged again
// under the write lock, and the whole schema is created in that one
// transaction, by whichever shop gets the lock first; the others find it
// complete.
LedgerStatus SqliteLedger::createSchema() {
    const std::string creating = ledger_messages::cannotCreateTables;
    // Smaller pages than SQLite's 4096 bytes: a checkout changes about six
    // pages, each written whole to the log before the commit waits for the
    // disk. This takes effect only on a file that is still empty.
    if (!execute("PRAGMA page_size = 1024") || !execute("BEGIN IMMEDIATE")) {
        return databaseFailure(creating);
    }
    std::int64_t version = 0;
    LedgerStatus status = readSchemaVersion(LedgerAccess::createWhenMissing, version);
    if (status.ok() && version == 0 &&
        (!execute(schema) || !execute(numberingAndVersion().c_str()))) {
        status = databaseFailure(creating);
    }
    if (status.ok() && !execute("COMMIT")) {
        status = databaseFailure(creating);
    }
    if (!status.ok()) {
        rollback();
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

// The statements of a checkout, prepared once, and before the write lock is
// taken, so that the lock is held only while they run and commit.
struct SqliteLedger::CheckoutStatements {
    explicit CheckoutStatements(sqlite3 *connection)
        : counter(connection,
                  "UPDATE invoice_counter SET next_invoice = next_invoice + 1 "
                  "WHERE id = 1 RETURNING next_invoice - 1"),
          order(connection,
                "INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, "
                "product_count, total_cents) "
                "VALUES (?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?, ?, ?, ?)"),
          line(connection,
               "INSERT INTO order_lines (invoice, position, category, name, model, "
               "price_cents) VALUES (?, ?, ?, ?, ?, ?)"),
          field(connection,
                "INSERT INTO order_line_fields (invoice, position, field_index, field, "
                "value) VALUES (?, ?, ?, ?, ?)") {}

    bool ok() const { return counter.ok() && order.ok() && line.ok() && field.ok(); }

    SqliteStatement counter;
    SqliteStatement order;
    SqliteStatement line;
    SqliteStatement field;
};

SqliteLedger::~SqliteLedger() = default;

LedgerStatus SqliteLedger::record(const LedgerOrder &order, int &invoiceNumber) {
    if (!connection) {
        return failure("is not open");
    }
    if (!checkout) {
        auto prepared = std::make_unique<CheckoutStatements>(connection.get());
        if (!prepared->ok()) {
            return databaseFailure(ledger_messages::cannotRecord);
        }
        checkout = std::move(prepared);
    }
    int taken = 0;
    bool recorded = execute("BEGIN IMMEDIATE") && takeInvoiceNumber(taken) &&
                    insertOrder(order, taken) && insertLines(order, taken) && execute("COMMIT");
    if (!recorded) {
        LedgerStatus status = databaseFailure(ledger_messages::cannotRecord);
        rollback();
        return status;
    }
    invoiceNumber = taken;
    return LedgerStatus::success();
}

bool SqliteLedger::takeInvoiceNumber(int &invoiceNumber) {
    SqliteStatement &counter = checkout->counter;
    counter.reset();
    if (!counter.step()) {
        return false;
    }
    invoiceNumber = static_cast<int>(counter.number(0));
    return counter.run();
}

bool SqliteLedger::insertOrder(const LedgerOrder &order, int invoiceNumber) {
    SqliteStatement &insert = checkout->order;
    insert.reset();
    return insert.bind(std::int64_t{invoiceNumber})
        .bind(order.customerName)
        .bind(order.shippingAddress)
        .bind(std::int64_t{order.productCount})
        .bind(order.totalCents)
        .run();
}

bool SqliteLedger::insertLines(const LedgerOrder &order, int invoiceNumber) {
    SqliteStatement &line = checkout->line;
    SqliteStatement &field = checkout->field;
    for (const LedgerLine &ordered : order.lines) {
        line.reset();
        line.bind(std::int64_t{invoiceNumber}).bind(std::int64_t{ordered.position});
        if (!line.bind(ordered.category)
                 .bind(ordered.name)
                 .bind(ordered.model)
                 .bind(ordered.priceCents)
                 .run()) {
            return false;
        }
        for (std::size_t index = 0; index < ordered.fields.size(); ++index) {
            field.reset();
            field.bind(std::int64_t{invoiceNumber}).bind(std::int64_t{ordered.position});
            field.bind(static_cast<std::int64_t>(index));
            if (!field.bind(ordered.fields[index].first).bind(ordered.fields[index].second).run()) {
                return false;
            }
        }
    }
    return true;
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
