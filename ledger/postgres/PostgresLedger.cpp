#include "ledger/postgres/PostgresLedger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ledger/LedgerMessages.h"
#include "ledger/LedgerSchema.h"
#include "ledger/OrderAssembler.h"
#include "ledger/postgres/PostgresRowValues.h"
#include "ledger/postgres/PostgresSchema.h"
#include "ledger/postgres/PostgresUri.h"

namespace {

using Clock = PostgresLedger::Clock;

// The order, its lines and their fields, under the order's id. Until it
// takes its number the order is numbered by the negated server process id,
// which no other transaction under way holds. A checkout key recorded
// already fails it, once the transaction that holds the same key has ended.
// The lines and fields go as arrays, so that a checkout is the same few
// statements whatever its order holds.
const char *const insertOrder = R"sql(
WITH placed AS (
    INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, product_count,
                        total_cents, checkout_key)
    VALUES (-pg_backend_pid(), date_trunc('second', now()), $1, $2, $3, $4, $5)
    RETURNING id
), lines AS (
    INSERT INTO order_lines (order_id, position, category, name, model, price_cents)
    SELECT placed.id, line.position, line.category, line.name, line.model, line.price_cents
    FROM placed, unnest($6::bigint[], $7::text[], $8::bytea[], $9::bytea[], $10::bigint[])
        AS line (position, category, name, model, price_cents)
)
INSERT INTO order_line_fields (order_id, position, field_index, field, value)
SELECT placed.id, field.position, field.field_index, field.field, field.value
FROM placed, unnest($11::bigint[], $12::bigint[], $13::text[], $14::bytea[])
    AS field (position, field_index, field, value)
)sql";
// Taken last, so that the counter's row is locked only for this and the
// commit. A counter at the largest integer fails instead of wrapping
// around; a missing counter row leaves the number null, which the column
// refuses.
const char *const takeNumber = R"sql(
WITH number AS (
    UPDATE invoice_counter SET next_invoice = next_invoice + 1 WHERE id = 1
    RETURNING next_invoice - 1 AS invoice
)
UPDATE orders SET invoice = (SELECT invoice FROM number) WHERE invoice = -pg_backend_pid()
RETURNING invoice
)sql";
const char *const findKey = "SELECT invoice FROM orders WHERE checkout_key = $1";
// A commit of this connection's own that writes to the log, so that it
// returns only once the synchronous standbys hold everything before it: a
// number found under a key may have been committed on this server alone, by
// a server process ended while it waited for its standby. The lock is one
// that no shop waits for.
const char *const confirmation = "SELECT FROM ledger_schema FOR KEY SHARE";
// Ends a server process, identified by its id and its start, and waits for
// it: once it is gone, whatever it was doing is committed or rolled back for
// good. True when it is gone.
const char *const endProcess =
    "SELECT coalesce((SELECT pg_terminate_backend(pid, $3) FROM pg_stat_activity"
    " WHERE pid = $1 AND extract(epoch FROM backend_start) = $2::numeric), true)";

// The SQLSTATEs of the refusals that say what is wrong with the ledger.
const char *const numberOutOfRange = "22003";
const char *const numberMissing = "23502";
const char *const uniqueViolation = "23505";

// The orders come in the order of their numbers, which the server sorts
// before it sends the first: on a ledger of a million orders that takes
// about ten seconds, so the first row has a deadline of its own.
constexpr int firstRowDeadlineMilliseconds = 10 * 60 * 1000;

// The time as the SQLite ledger keeps it, in UTC whatever the session's
// time zone.
const char *const placedAtText =
    R"(to_char(placed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'))";

// The reason in a message of failure(ledger_messages::cannotRecord, ...).
std::string reasonIn(const std::string &message) {
    const std::string doing = std::string(": ") + ledger_messages::cannotRecord + ": ";
    const std::size_t at = message.find(doing);
    return at == std::string::npos ? message : message.substr(at + doing.size());
}

// The SQLSTATE of the error of `step`, empty when it did not fail.
std::string errorOf(const std::vector<PgResult> &results, std::size_t step) {
    if (results.size() <= step) {
        return "";
    }
    const char *state = PQresultErrorField(results[step].get(), PG_DIAG_SQLSTATE);
    return state == nullptr ? "" : state;
}

// The invoice number in the first row's first column, 0 when there is none.
int numberIn(const PgResult &rows) {
    if (PQntuples(rows.get()) == 0 || PQgetisnull(rows.get(), 0, 0) == 1) {
        return 0;
    }
    return static_cast<int>(std::strtoll(PQgetvalue(rows.get(), 0, 0), nullptr, 10));
}

// The lines of orders and their fields, a column each, for statements that
// write them all at once; each row with its order's number too, for
// statements that write several orders.
struct LineColumns {
    void add(std::int64_t invoice, const LedgerLine &line) {
        invoices.push_back(invoice);
        positions.push_back(line.position);
        categories.push_back(line.category);
        names.push_back(line.name);
        models.push_back(line.model);
        prices.push_back(line.priceCents);
        for (std::size_t index = 0; index < line.fields.size(); ++index) {
            fieldInvoices.push_back(invoice);
            fieldPositions.push_back(line.position);
            fieldIndexes.push_back(static_cast<std::int64_t>(index));
            fields.push_back(line.fields[index].first);
            values.push_back(line.fields[index].second);
        }
    }

    std::vector<std::int64_t> invoices;
    std::vector<std::int64_t> positions;
    std::vector<std::string> categories;
    std::vector<std::string> names;
    std::vector<std::string> models;
    std::vector<std::int64_t> prices;
    std::vector<std::int64_t> fieldInvoices;
    std::vector<std::int64_t> fieldPositions;
    std::vector<std::int64_t> fieldIndexes;
    std::vector<std::string> fields;
    std::vector<std::string> values;
};

// The statements of a checkout, in the pipeline's order, and where the
// ones whose answers matter are.
struct Checkout {
    std::vector<PostgresStatement> statements;
    std::size_t orderStep = 0;
    std::size_t numberStep = 0;
};

// Read committed whatever the database's default, so that shops waiting
// for the counter take their turns instead of failing to serialise. The
// sync point after the number makes the server count the session as idle
// in its transaction until COMMIT arrives, so that a shop cut off there
// holds the counter's row for a deadline at most.
Checkout checkoutStatements(const PostgresConnection &connection, const LedgerOrder &order) {
    LineColumns columns;
    for (const LedgerLine &line : order.lines) {
        columns.add(0, line);
    }
    Checkout checkout;
    checkout.statements = connection.transactionStart("BEGIN ISOLATION LEVEL READ COMMITTED");
    checkout.orderStep = checkout.statements.size();
    checkout.statements.push_back(
        {insertOrder,
         {PostgresValue::bytes(order.customerName), PostgresValue::bytes(order.shippingAddress),
          PostgresValue::number(order.productCount), PostgresValue::number(order.totalCents),
          PostgresValue::text(order.checkoutKey), PostgresValue::numbers(columns.positions),
          PostgresValue::texts(columns.categories), PostgresValue::byteStrings(columns.names),
          PostgresValue::byteStrings(columns.models), PostgresValue::numbers(columns.prices),
          PostgresValue::numbers(columns.fieldPositions),
          PostgresValue::numbers(columns.fieldIndexes), PostgresValue::texts(columns.fields),
          PostgresValue::byteStrings(columns.values)},
         "shop_record_order"});
    checkout.numberStep = checkout.statements.size();
    checkout.statements.push_back({takeNumber, {}, "shop_take_number"});
    checkout.statements.push_back(PostgresStatement::syncPoint());
    checkout.statements.push_back({"COMMIT", {}});
    return checkout;
}

// COMMIT's answer is the transaction's outcome, whatever follows it.
bool committed(const std::vector<PostgresStatement> &statements,
               const std::vector<PgResult> &results) {
    const std::size_t commitStep = statements.size() - 1;
    return results.size() > commitStep &&
           PQresultStatus(results[commitStep].get()) == PGRES_COMMAND_OK &&
           std::string(PQcmdStatus(results[commitStep].get())) == "COMMIT";
}

// Returns true when a statement failed before the connection was lost: the
// transaction can then only roll back.
bool failedBeforeCommit(const std::vector<PgResult> &results) {
    return std::any_of(results.begin(), results.end(), [](const PgResult &result) {
        return PQresultStatus(result.get()) == PGRES_FATAL_ERROR;
    });
}

// Whether the order failed on a checkout key that is recorded already;
// another order of the same number is damage, not this.
bool keyRecordedAlready(const std::vector<PgResult> &results, std::size_t step) {
    if (errorOf(results, step) != uniqueViolation) {
        return false;
    }
    const char *constraint = PQresultErrorField(results[step].get(), PG_DIAG_CONSTRAINT_NAME);
    return constraint != nullptr && std::string(constraint) == "orders_checkout_key_unique";
}

// Why taking the number failed, when the server told what is wrong; a
// counter at its limit is the ledger's to explain (PostgresLedger::whyFull).
LedgerStatus numberRefusal(const std::vector<PgResult> &results, std::size_t step,
                           const LedgerStatus &status) {
    if (errorOf(results, step) == numberMissing) {
        return LedgerStatus::failure("the ledger's invoice counter is missing");
    }
    return status;
}

// A login without pg_read_all_stats sees the server's standbys, but not
// their sync_state; no standby is synchronous, though, while
// synchronous_standby_names names none.
const char *const synchronousStandbys = R"sql(
SELECT count(*) FILTER (WHERE sync_state IN ('sync', 'quorum')),
       count(*) FILTER (WHERE sync_state IS NULL) > 0
           AND current_setting('synchronous_standby_names') <> ''
FROM pg_stat_replication
)sql";
const char *const standbyUnknown =
    "whether the ledger's server has a synchronous standby attached cannot be told: ";

// What `shop check --orders` reports, in one row. A standby is in recovery;
// a login may record orders as checkWritable in the schema's check judges
// it, less the transaction's own read-only setting.
const char *const healthFacts = R"sql(
SELECT (SELECT max(version) FROM ledger_schema),
       (SELECT count(*) FROM orders),
       (SELECT next_invoice FROM invoice_counter WHERE id = 1),
       pg_is_in_recovery(),
       current_setting('default_transaction_read_only') = 'off'
           AND has_table_privilege('invoice_counter', 'UPDATE')
           AND has_table_privilege('orders', 'INSERT, UPDATE')
           AND has_table_privilege('order_lines', 'INSERT')
           AND has_table_privilege('order_line_fields', 'INSERT'),
       (SELECT count(*) FILTER (WHERE sync_state IS NULL) > 0
                   AND current_setting('synchronous_standby_names') <> ''
        FROM pg_stat_replication),
       (SELECT location FROM ledger_moved WHERE id = 1)
)sql";
const char *const synchronousStandbyNames =
    "SELECT application_name FROM pg_stat_replication"
    " WHERE sync_state IN ('sync', 'quorum') ORDER BY application_name";

bool truthAt(const PGresult *row, int column) {
    return PQgetisnull(row, 0, column) == 0 && std::string(PQgetvalue(row, 0, column)) == "t";
}

// A list of hosts, as libpq reads it from the location or from PGHOST when
// the location names none. libpq keeps the last of a keyword given twice, so
// only a comma lists several.
bool listsSeveralHosts(const std::string &uri) {
    if (!postgres_uri::names(uri)) {
        return false;
    }
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(postgres_uri::normalised(uri).c_str(), &error);
    PQfreemem(error);
    std::string hosts;
    for (const PQconninfoOption *option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        const std::string keyword = option->keyword;
        if ((keyword == "host" || keyword == "hostaddr") && option->val != nullptr) {
            hosts += std::string(option->val) + " ";
        }
    }
    PQconninfoFree(options);
    if (hosts.empty()) {
        for (const char *variable : {"PGHOST", "PGHOSTADDR"}) {
            const char *value = std::getenv(variable);
            hosts += value != nullptr ? value : "";
        }
    }
    return hosts.find(',') != std::string::npos;
}

const char *const poolNote =
    "the ledger's server answers like a connection pool in transaction mode: statements are no "
    "longer prepared by name (shop_statements=unnamed does this from the start)";

int millisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::max<long long>(1, left.count()));
}

const char *const cannotImport = "the orders cannot be copied in";

// Copied orders, a round trip of them in one statement, each with its own
// number and time (UTC, which its form says) and its key only when it has
// one: orders of the first schema have none. The lines and fields find
// their order's id by its number.
const char *const insertCopiedOrders = R"sql(
WITH placed AS (
    INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, product_count,
                        total_cents, checkout_key)
    SELECT invoice, placed_at::timestamptz, customer_name, shipping_address, product_count,
           total_cents, NULLIF(checkout_key, '')
    FROM unnest($1::bigint[], $2::text[], $3::bytea[], $4::bytea[], $5::bigint[], $6::bigint[],
                $7::text[])
        AS copied (invoice, placed_at, customer_name, shipping_address, product_count,
                   total_cents, checkout_key)
    RETURNING id, invoice
), lines AS (
    INSERT INTO order_lines (order_id, position, category, name, model, price_cents)
    SELECT placed.id, line.position, line.category, line.name, line.model, line.price_cents
    FROM unnest($8::bigint[], $9::bigint[], $10::text[], $11::bytea[], $12::bytea[],
                $13::bigint[])
        AS line (invoice, position, category, name, model, price_cents)
    JOIN placed USING (invoice)
)
INSERT INTO order_line_fields (order_id, position, field_index, field, value)
SELECT placed.id, field.position, field.field_index, field.field, field.value
FROM unnest($14::bigint[], $15::bigint[], $16::bigint[], $17::text[], $18::bytea[])
    AS field (invoice, position, field_index, field, value)
JOIN placed USING (invoice)
)sql";
// Shops may still read, but none records an order until the copy ends, so
// that the ledger found empty stays empty but for the copy.
const char *const lockForCopy = "LOCK TABLE invoice_counter, orders IN EXCLUSIVE MODE";
const char *const ordersHeld = "SELECT count(*), coalesce(sum(total_cents), 0) FROM orders";
const char *const counterAfterCopy =
    "UPDATE invoice_counter SET next_invoice = (SELECT max(invoice) + 1 FROM orders)"
    " WHERE id = 1 AND EXISTS (SELECT FROM orders)";
const char *const stopCounter = "UPDATE invoice_counter SET next_invoice = $1 WHERE id = 1";
const char *const keepNewLocation =
    "INSERT INTO ledger_moved (id, location) VALUES (1, $1)"
    " ON CONFLICT (id) DO UPDATE SET location = excluded.location";
const char *const newLocation = "SELECT location FROM ledger_moved WHERE id = 1";

// A round trip of a copy writes a thousand orders, and its commit may
// wait for a standby to take them all: far more than a checkout's deadline.
constexpr std::chrono::minutes copyDeadline{10};
constexpr std::size_t ordersPerRoundTrip = 1000;

// A round trip of copied orders, as the columns of insertCopiedOrders.
class CopiedOrders {
  public:
    void add(const LedgerOrder &order) {
        invoices.push_back(order.invoiceNumber);
        times.push_back(order.placedAt);
        customers.push_back(order.customerName);
        addresses.push_back(order.shippingAddress);
        productCounts.push_back(order.productCount);
        totals.push_back(order.totalCents);
        keys.push_back(order.checkoutKey);
        for (const LedgerLine &line : order.lines) {
            lines.add(order.invoiceNumber, line);
        }
    }

    std::size_t size() const { return invoices.size(); }

    PostgresStatement statement() const {
        return {insertCopiedOrders,
                {PostgresValue::numbers(invoices), PostgresValue::texts(times),
                 PostgresValue::byteStrings(customers), PostgresValue::byteStrings(addresses),
                 PostgresValue::numbers(productCounts), PostgresValue::numbers(totals),
                 PostgresValue::texts(keys), PostgresValue::numbers(lines.invoices),
                 PostgresValue::numbers(lines.positions), PostgresValue::texts(lines.categories),
                 PostgresValue::byteStrings(lines.names), PostgresValue::byteStrings(lines.models),
                 PostgresValue::numbers(lines.prices), PostgresValue::numbers(lines.fieldInvoices),
                 PostgresValue::numbers(lines.fieldPositions),
                 PostgresValue::numbers(lines.fieldIndexes), PostgresValue::texts(lines.fields),
                 PostgresValue::byteStrings(lines.values)},
                "shop_copy_orders"};
    }

  private:
    std::vector<std::int64_t> invoices;
    std::vector<std::string> times;
    std::vector<std::string> customers;
    std::vector<std::string> addresses;
    std::vector<std::int64_t> productCounts;
    std::vector<std::int64_t> totals;
    std::vector<std::string> keys;
    LineColumns lines;
};

std::int64_t numberOf(const PGresult *rows, int column) {
    return PQntuples(rows) == 0 || PQgetisnull(rows, 0, column) == 1
               ? 0
               : std::strtoll(PQgetvalue(rows, 0, column), nullptr, 10);
}

// The transaction of one copy: begun with the first orders, written a
// round trip of orders at a time, and committed by finish() only when the
// ledger holds what it was given.
class PostgresImport {
  public:
    explicit PostgresImport(PostgresConnection &connection) : connection(connection) {}

    // Returns false once the copy has failed; problem() says why.
    bool add(const LedgerOrder &order) {
        batch.add(order);
        ++count;
        totalCents += order.totalCents;
        if (batch.size() >= ordersPerRoundTrip) {
            flush();
        }
        return status.ok();
    }

    const LedgerStatus &problem() const { return status; }

    LedgerStatus finish() {
        flush();
        std::vector<PostgresStatement> statements = {{counterAfterCopy, {}}, {ordersHeld, {}}};
        std::vector<PgResult> results;
        if (status.ok()) {
            status = connection.pipeline(statements, results, Clock::now() + copyDeadline);
        }
        if (status.ok() && (numberOf(results[1].get(), 0) != count ||
                            numberOf(results[1].get(), 1) != totalCents)) {
            status = LedgerStatus::failure(
                "it would hold " + std::to_string(numberOf(results[1].get(), 0)) +
                " orders totalling " + std::to_string(numberOf(results[1].get(), 1)) +
                " cents, but was given " + std::to_string(count) + " totalling " +
                std::to_string(totalCents));
        }
        statements = {{"COMMIT", {}}};
        if (status.ok()) {
            status = connection.pipeline(statements, results, Clock::now() + copyDeadline);
        }
        if (status.ok() && !committed(statements, results)) {
            status = LedgerStatus::failure("the commit did not take effect");
        }
        return status;
    }

  private:
    void flush() {
        if (status.ok() && !begun) {
            begin();
        }
        if (!status.ok() || batch.size() == 0) {
            return;
        }
        std::vector<PgResult> results;
        status = connection.pipeline({batch.statement()}, results, Clock::now() + copyDeadline);
        batch = CopiedOrders();
    }

    void begin() {
        std::vector<PostgresStatement> statements =
            connection.transactionStart("BEGIN ISOLATION LEVEL READ COMMITTED");
        statements.push_back({lockForCopy, {}});
        const std::size_t heldStep = statements.size();
        statements.push_back({ordersHeld, {}});
        std::vector<PgResult> results;
        status = connection.pipeline(statements, results, Clock::now() + copyDeadline);
        begun = true;
        const std::int64_t held = status.ok() ? numberOf(results[heldStep].get(), 0) : 0;
        if (held != 0) {
            status = LedgerStatus::failure("it holds " + std::to_string(held) +
                                           (held == 1 ? " order" : " orders") +
                                           " already, and orders are copied only into a "
                                           "ledger that holds none");
        }
    }

    PostgresConnection &connection;
    LedgerStatus status = LedgerStatus::success();
    bool begun = false;
    CopiedOrders batch;
    std::int64_t count = 0;
    std::int64_t totalCents = 0;
};

}  // namespace

PostgresLedger::PostgresLedger(const std::string &uri, int lockTimeoutMilliseconds,
                               int deadlineMilliseconds, bool namedStatements,
                               std::chrono::milliseconds idleTime)
    : uriMask(uri),
      connection(uri, lockTimeoutMilliseconds, deadlineMilliseconds, namedStatements),
      severalHosts(listsSeveralHosts(uri)) {
    connection.setIdleTime(idleTime);
}

LedgerStatus PostgresLedger::open(LedgerAccess access) {
    LedgerStatus status = connectOnOpen(access);
    if (status.ok() && access == LedgerAccess::createWhenMissing) {
        tellStandbyState(status);
    }
    // A shop connects again for its first checkout, so that a shop whose
    // customer is still browsing holds none of the server's connections;
    // the operator's view reads at once, on this one, and an upgrade is done.
    if (access != LedgerAccess::existingOnly) {
        connection.close();
    }
    LedgerStatus opened = status.ok()
                              ? LedgerStatus::success()
                              : LedgerStatus::failure(uriMask.shown() + ": " + status.message());
    for (const std::string &note : status.notes()) {
        opened.addNote(uriMask.shown() + ": " + note);
    }
    for (const std::string &detail : status.details()) {
        opened.addDetail(uriMask.shown() + ": " + detail);
    }
    return opened;
}

// The schema is checked in one transaction, so a connection lost on the way
// (its server process ended, say) leaves nothing half done: a new one tries
// again.
LedgerStatus PostgresLedger::connectOnOpen(LedgerAccess access) {
    const Clock::time_point until = connection.deadlineFromNow();
    for (;;) {
        LedgerStatus status = connection.connect(until);
        if (!status.ok()) {
            return LedgerStatus::failure(std::string(ledger_messages::cannotOpen) + ": " +
                                         status.message());
        }
        status = postgres_schema::prepare(connection, access, uriMask.shown());
        if (status.ok() || !connection.lost() || Clock::now() >= until) {
            return status;
        }
    }
}

// Asked after the schema's transaction, on its connection; a failure here
// fails no start, since the orders are recorded all the same. Only a
// location of several hosts whose server has no synchronous standby is
// worth a note that the operator sees: the orders are on one machine then.
void PostgresLedger::tellStandbyState(LedgerStatus &status) {
    PgResult rows;
    const LedgerStatus asked = connection.query(synchronousStandbys, {}, rows);
    const std::string unknown = standbyUnknown;
    if (!asked.ok()) {
        status.addDetail(unknown + asked.message());
    } else if (PQntuples(rows.get()) != 1 || PQnfields(rows.get()) != 2) {
        status.addDetail(unknown + "the server's answer is not a count");
    } else if (std::string(PQgetvalue(rows.get(), 0, 1)) == "t") {
        status.addDetail(unknown +
                         "this login may not see the standbys' sync_state (pg_read_all_stats may)");
    } else if (const long long count = std::atoll(PQgetvalue(rows.get(), 0, 0)); count > 0) {
        status.addDetail("the ledger's server has " + std::to_string(count) +
                         " synchronous standby" + (count == 1 ? "" : "s") + " attached");
    } else if (severalHosts) {
        status.addNote(
            "the location lists several hosts, but the server that answered has no "
            "synchronous standby attached: the orders are kept on one machine only");
    } else {
        status.addDetail("the ledger's server has no synchronous standby attached");
    }
}

// The first send has a deadline; when its outcome is unknown, sending it
// again and settling it have half a deadline more, so that a customer
// waits longestWait() at most.
LedgerStatus PostgresLedger::record(const LedgerOrder &order, int &invoiceNumber) {
    if (order.checkoutKey.empty()) {
        return failure(ledger_messages::cannotRecord,
                       LedgerStatus::failure("the order has no checkout key"));
    }
    // A connection kept from a checkout longer ago than the idle time goes,
    // also when the shop could not close it on time.
    connection.closeIfIdle();
    const Clock::time_point start = Clock::now();
    const int deadline = connection.deadline();
    LedgerStatus status =
        attempt(order, start + std::chrono::milliseconds(deadline), invoiceNumber);
    if (status.outcomeUnknown()) {
        status = sendAgain(order, status, start + longestWait(deadline), invoiceNumber);
    }
    if (poolNoteDue) {
        poolNoteDue = false;
        status.addNote(uriMask.shown() + ": " + poolNote);
    }
    connection.markUsed();
    connection.closeIfIdle();
    return status;
}

std::optional<std::chrono::milliseconds> PostgresLedger::releaseIdle() {
    return connection.closeIfIdle();
}

// The key is recorded at most once, so a second send records the order,
// or finds it recorded by the first, or fails once the first can no longer
// commit.
LedgerStatus PostgresLedger::sendAgain(const LedgerOrder &order, const LedgerStatus &first,
                                       Clock::time_point until, int &invoiceNumber) {
    LedgerStatus again = attempt(order, until, invoiceNumber);
    std::string note = uriMask.shown() + ": the outcome of the order with checkout key " +
                       order.checkoutKey + " was unknown after " + reasonIn(first.message()) +
                       "; sent again under its key: ";
    if (again.ok()) {
        note += "it is recorded as invoice " + std::to_string(invoiceNumber);
    } else if (again.outcomeUnknown()) {
        note += "still unknown; a checkout again under the same key records it at most once";
    } else {
        note += "it is not recorded";
    }
    again.addNote(note);
    return again;
}

// While an earlier send is unsettled, this one may wait for it (on the
// order's key), so it has half the time, and settling the other half.
LedgerStatus PostgresLedger::attempt(const LedgerOrder &order, Clock::time_point until,
                                     int &invoiceNumber) {
    forgetLostProcessesUnlessOf(order.checkoutKey);
    const Clock::time_point sendBy =
        lostProcesses.empty() ? until : Clock::now() + (until - Clock::now()) / 2;
    LedgerStatus status = send(order, sendBy, invoiceNumber);
    if (status.ok() || status.outcomeUnknown() || lostProcesses.empty()) {
        return status;
    }
    return settledFailure(order.checkoutKey, status, until, invoiceNumber);
}

// One send of the checkout. Unknown when the connection was lost, or the
// deadline passed, while COMMIT's answer was still due.
LedgerStatus PostgresLedger::send(const LedgerOrder &order, Clock::time_point until,
                                  int &invoiceNumber) {
    LedgerStatus status = reconnectIfLost(until);
    if (!status.ok()) {
        return failure(ledger_messages::cannotRecord, status);
    }
    std::vector<PgResult> results;
    const Checkout checkout = checkoutStatements(connection, order);
    status = connection.pipeline(checkout.statements, results, until);
    poolNoteDue = poolNoteDue || connection.stoppedNamingStatements();
    if (committed(checkout.statements, results)) {
        lostProcesses.clear();
        invoiceNumber = numberIn(results[checkout.numberStep]);
        return LedgerStatus::success();
    }
    if (connection.lost() && !failedBeforeCommit(results)) {
        lostKey = order.checkoutKey;
        lostProcesses.push_back(connection.serverProcess());
        return LedgerStatus::unknownOutcome(
            failure(ledger_messages::cannotRecord, status).message());
    }
    // With every answer in, a named statement's failure left the
    // transaction nothing to commit, so the order goes again at once, its
    // statements sent with their text; at most once, since no name is sent
    // any more.
    const bool sendUnnamed = connection.stoppedNamingStatements() && !connection.lost();
    connection.rollback();
    if (sendUnnamed) {
        return send(order, until, invoiceNumber);
    }
    if (keyRecordedAlready(results, checkout.orderStep)) {
        return recordedBefore(order.checkoutKey, until, invoiceNumber);
    }
    if (errorOf(results, checkout.numberStep) == numberOutOfRange) {
        return failure(ledger_messages::cannotRecord, LedgerStatus::failure(whyFull()));
    }
    return failure(ledger_messages::cannotRecord,
                   numberRefusal(results, checkout.numberStep, status));
}

// Why the counter stands at its limit: the ledger moved, or is full.
std::string PostgresLedger::whyFull() {
    PgResult moved;
    const bool found = connection.query(newLocation, {}, moved).ok() && PQntuples(moved.get()) == 1;
    return found ? ledger_messages::moved(PQgetvalue(moved.get(), 0, 0))
                 : ledger_messages::ledgerFull;
}

LedgerStatus PostgresLedger::findCheckout(const std::string &checkoutKey, int &invoiceNumber) {
    int found = 0;
    LedgerStatus status =
        settle(checkoutKey, Clock::now() + longestWait(connection.deadline()), found);
    connection.markUsed();
    connection.closeIfIdle();
    if (!status.ok()) {
        return LedgerStatus::unknownOutcome(
            uriMask.shown() + ": whether the order with checkout key " + checkoutKey +
            " is recorded cannot be found out: " + status.message());
    }
    invoiceNumber = found;
    return status;
}

LedgerStatus PostgresLedger::readOrders(const LedgerRange &range, const LedgerOrderSink &sink) {
    static const std::string select =
        OrderAssembler::selectText(placedAtText, OrderAssembler::LinesKeyedBy::orderId);
    LedgerStatus status = reconnectIfLost(connection.deadlineFromNow());
    std::vector<PgResult> started;
    if (status.ok()) {
        status = connection.pipeline(connection.transactionStart("BEGIN READ ONLY"), started);
    }
    OrderAssembler assembler(sink);
    LedgerStatus damage = LedgerStatus::success();
    if (status.ok()) {
        // The day goes as its bytes, which are its text.
        status = connection.queryRows(
            select.c_str(),
            {PostgresValue::number(range.firstInvoice), PostgresValue::number(range.lastInvoice),
             PostgresValue::bytes(range.placedSince)},
            [&](const PGresult *row) {
                damage = assembler.take(PostgresRowValues(row));
                return damage.ok() && !assembler.stopped();
            },
            firstRowDeadlineMilliseconds);
    }
    if (status.ok()) {
        status = damage.ok() ? assembler.finish() : damage;
    }
    connection.rollback();
    return status.ok() ? status : failure(ledger_messages::cannotReadOrders, status);
}

LedgerStatus PostgresLedger::importOrders(const LedgerOrderSource &source) {
    LedgerStatus status = reconnectIfLost(connection.deadlineFromNow());
    LedgerStatus read = LedgerStatus::success();
    PostgresImport copy(connection);
    if (status.ok()) {
        read = source([&copy](const LedgerOrder &order) { return copy.add(order); });
        status = copy.problem();
    }
    if (status.ok() && read.ok()) {
        status = copy.finish();
    }
    if (!status.ok() || !read.ok()) {
        connection.rollback();
    }
    connection.markUsed();
    connection.closeIfIdle();
    if (!status.ok()) {
        return failure(cannotImport, status);
    }
    return read;
}

LedgerStatus PostgresLedger::markMoved(const std::string &location) {
    const Clock::time_point until = connection.deadlineFromNow();
    LedgerStatus status = reconnectIfLost(until);
    std::vector<PostgresStatement> statements =
        connection.transactionStart("BEGIN ISOLATION LEVEL READ COMMITTED");
    statements.push_back(
        {stopCounter, {PostgresValue::number(ledger_schema::invoiceCounterLimit)}});
    statements.push_back({keepNewLocation, {PostgresValue::text(location)}});
    statements.push_back({"COMMIT", {}});
    std::vector<PgResult> results;
    if (status.ok()) {
        status = connection.pipeline(statements, results, until);
    }
    if (status.ok() && !committed(statements, results)) {
        status = LedgerStatus::failure("the commit did not take effect");
    }
    if (!status.ok()) {
        connection.rollback();
    }
    connection.markUsed();
    connection.closeIfIdle();
    return status.ok() ? status : failure("its invoice counter cannot be stopped", status);
}

LedgerStatus PostgresLedger::failure(const std::string &doing, const LedgerStatus &cause) const {
    return LedgerStatus::failure(uriMask.shown() + ": " + doing + ": " + cause.message());
}

// Finds for good whether `checkoutKey` is recorded, `found` its number or 0.
LedgerStatus PostgresLedger::settle(const std::string &checkoutKey, Clock::time_point until,
                                    int &found) {
    forgetLostProcessesUnlessOf(checkoutKey);
    LedgerStatus status = reconnectIfLost(until);
    if (status.ok()) {
        status = endLostProcesses(until);
    }
    int number = 0;
    if (status.ok()) {
        status = lookUp(checkoutKey, until, number);
    }
    if (status.ok()) {
        found = number;
    }
    return status;
}

// Each process is forgotten once it is gone; one still running (stopped,
// say) keeps the outcome unknown.
LedgerStatus PostgresLedger::endLostProcesses(Clock::time_point until) {
    while (!lostProcesses.empty()) {
        const PostgresServerProcess &lost = lostProcesses.back();
        std::vector<PostgresStatement> statements = connection.transactionStart("BEGIN READ ONLY");
        statements.push_back({endProcess,
                              {PostgresValue::text(lost.pid), PostgresValue::text(lost.started),
                               PostgresValue::number(std::max(1, millisecondsUntil(until) / 2))}});
        statements.push_back({"COMMIT", {}});
        std::vector<PgResult> results;
        const LedgerStatus status = connection.pipeline(statements, results, until);
        if (!committed(statements, results)) {
            connection.rollback();
            return status.ok() ? LedgerStatus::failure("the look-up did not commit") : status;
        }
        if (std::string(PQgetvalue(results[statements.size() - 2].get(), 0, 0)) != "t") {
            return LedgerStatus::failure("the server process " + lost.pid +
                                         " that was sent the order is still running");
        }
        lostProcesses.pop_back();
    }
    return LedgerStatus::success();
}

// A failure is final only once no transaction under way can still record
// the order that an earlier send of it left unsettled, and that send is
// found not to have recorded it.
LedgerStatus PostgresLedger::settledFailure(const std::string &checkoutKey,
                                            const LedgerStatus &failed, Clock::time_point until,
                                            int &invoiceNumber) {
    int found = 0;
    const LedgerStatus status = settle(checkoutKey, until, found);
    if (!status.ok()) {
        return LedgerStatus::unknownOutcome(
            failed.message() +
            "; an earlier send of it may still be recorded: " + status.message());
    }
    if (found == 0) {
        return failed;
    }
    invoiceNumber = found;
    LedgerStatus recorded = LedgerStatus::success();
    recorded.addNote(uriMask.shown() + ": the order with checkout key " + checkoutKey +
                     " was recorded by an earlier send, as invoice " + std::to_string(found));
    return recorded;
}

// The key is recorded already, by an earlier send of the same order, which
// therefore can commit nothing more.
LedgerStatus PostgresLedger::recordedBefore(const std::string &checkoutKey, Clock::time_point until,
                                            int &invoiceNumber) {
    int number = 0;
    LedgerStatus status = lookUp(checkoutKey, until, number);
    if (status.ok() && number == 0) {
        status = LedgerStatus::failure("the order has gone from the ledger since it was found");
    }
    if (!status.ok()) {
        return LedgerStatus::unknownOutcome(
            failure(ledger_messages::cannotRecord, status).message());
    }
    lostProcesses.clear();
    invoiceNumber = number;
    status.addNote(uriMask.shown() + ": the order with checkout key " + checkoutKey +
                   " was recorded already, as invoice " + std::to_string(number));
    return status;
}

// The number recorded under `checkoutKey`, 0 when none is, read in a
// transaction whose commit confirms it.
LedgerStatus PostgresLedger::lookUp(const std::string &checkoutKey, Clock::time_point until,
                                    int &number) {
    std::vector<PostgresStatement> statements =
        connection.transactionStart("BEGIN ISOLATION LEVEL READ COMMITTED");
    const std::size_t lookUpStep = statements.size();
    statements.push_back({findKey, {PostgresValue::text(checkoutKey)}});
    statements.push_back({confirmation, {}});
    statements.push_back({"COMMIT", {}});
    std::vector<PgResult> results;
    LedgerStatus status = connection.pipeline(statements, results, until);
    if (!committed(statements, results)) {
        connection.rollback();
        return status.ok() ? LedgerStatus::failure("the look-up did not commit") : status;
    }
    number = numberIn(results[lookUpStep]);
    return status;
}

// The shop settles or gives up an order's key before it sends another
// order, so processes lost with another key's order concern no one now.
void PostgresLedger::forgetLostProcessesUnlessOf(const std::string &checkoutKey) {
    if (checkoutKey != lostKey) {
        lostProcesses.clear();
    }
}

// A connection that the server closed while it was idle (a restart, say)
// is made again before anything is sent on it.
LedgerStatus PostgresLedger::reconnectIfLost(Clock::time_point until) {
    return connection.stillOpen() ? LedgerStatus::success() : connection.connect(until);
}

// One round trip, under one deadline: the facts and the standbys' names
// come from one read-only transaction.
LedgerStatus PostgresLedger::describe(LedgerHealth &health) {
    const char *const reading = "the ledger cannot be read";
    const Clock::time_point until = connection.deadlineFromNow();
    LedgerStatus status = reconnectIfLost(until);
    std::vector<PostgresStatement> statements = connection.transactionStart("BEGIN READ ONLY");
    const std::size_t factsStep = statements.size();
    statements.push_back({healthFacts, {}});
    statements.push_back({synchronousStandbyNames, {}});
    statements.push_back({"COMMIT", {}});
    std::vector<PgResult> results;
    if (status.ok()) {
        status = connection.pipeline(statements, results, until);
    }
    if (status.ok() &&
        (results.size() < statements.size() || PQntuples(results[factsStep].get()) != 1 ||
         PQnfields(results[factsStep].get()) != 7)) {
        status = LedgerStatus::failure("the server's answer is not the ledger's facts");
    }
    if (!status.ok()) {
        connection.rollback();
        return failure(reading, status);
    }
    const PGresult *facts = results[factsStep].get();
    const PGresult *standbys = results[factsStep + 1].get();
    LedgerHealth read;
    read.kind = "PostgreSQL";
    read.schemaVersion = numberOf(facts, 0);
    read.orderCount = numberOf(facts, 1);
    read.nextInvoice = numberOf(facts, 2);
    const bool standby = truthAt(facts, 3);
    read.serverRole = standby ? "standby" : "primary";
    read.standbysKnown = !truthAt(facts, 5);
    if (read.standbysKnown) {
        for (int row = 0; row < PQntuples(standbys); ++row) {
            read.synchronousStandbys.emplace_back(PQgetvalue(standbys, row, 0));
        }
    } else {
        read.standbysUnknown =
            "this login may not see the standbys' sync_state "
            "(pg_read_all_stats may)";
    }
    if (standby) {
        read.whyNot = "the server is a standby, which is read-only";
    } else if (!truthAt(facts, 4)) {
        read.whyNot = ledger_messages::readOnly;
    } else if (PQgetisnull(facts, 0, 2) == 1) {
        read.whyNot = "the ledger's invoice counter is missing";
    } else if (PQgetisnull(facts, 0, 6) == 0) {
        read.whyNot = ledger_messages::moved(PQgetvalue(facts, 0, 6));
    } else if (read.nextInvoice >= ledger_schema::invoiceCounterLimit) {
        read.whyNot = ledger_messages::ledgerFull;
    }
    read.canTakeOrders = read.whyNot.empty();
    health = read;
    return LedgerStatus::success();
}
