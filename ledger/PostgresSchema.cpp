#include "ledger/PostgresSchema.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include "ledger/LedgerMessages.h"
#include "ledger/LedgerSchema.h"

namespace postgres_schema {
namespace {

// Any fixed key will do, as long as every shop takes the same one.
const char *const takeCreationLock = "SELECT pg_advisory_xact_lock(7310876101634229504)";

// The whole schema but its version and the counter's first number, which
// create() adds from ledger_schema. A checkout writes its order and lines
// first, numbered in place by the negated server process id (which no other
// transaction under way holds), and takes its invoice number from the
// counter last, so that the counter's row stays locked only for the moment
// before the commit; the same statement renumbers the order, its lines and
// their fields. The lines carry no foreign keys: the checkout writes and
// renumbers an order and its lines in one transaction, while a key would
// lock the order's row for every line written and check every line again as
// it is renumbered, under the counter's lock; the reader reports a line
// without its order as damage instead.
const char *const schema = R"sql(
CREATE TABLE ledger_schema (
    version integer NOT NULL
);
CREATE TABLE invoice_counter (
    id integer PRIMARY KEY CHECK (id = 1),
    next_invoice integer NOT NULL
);
CREATE TABLE orders (
    invoice integer PRIMARY KEY,
    placed_at timestamptz NOT NULL,
    customer_name bytea NOT NULL,
    shipping_address bytea NOT NULL,
    product_count integer NOT NULL,
    total_cents bigint NOT NULL,
    checkout_key text CONSTRAINT orders_checkout_key_unique UNIQUE
);
CREATE TABLE order_lines (
    invoice integer NOT NULL,
    position integer NOT NULL,
    category text NOT NULL,
    name bytea NOT NULL,
    model bytea NOT NULL,
    price_cents bigint NOT NULL,
    PRIMARY KEY (invoice, position)
);
CREATE TABLE order_line_fields (
    invoice integer NOT NULL,
    position integer NOT NULL,
    field_index integer NOT NULL,
    field text NOT NULL,
    value bytea NOT NULL,
    PRIMARY KEY (invoice, position, field_index)
);
)sql";

// Step n takes a ledger from version n to n + 1, keeping every order it
// holds; step 0 is create(). Orders of version 1 were recorded without a key;
// version 2 renumbered the lines through their foreign keys.
const char *const upgradeSteps[] = {
    nullptr,
    R"sql(
ALTER TABLE orders ADD COLUMN checkout_key text
    CONSTRAINT orders_checkout_key_unique UNIQUE;
UPDATE ledger_schema SET version = 2;
)sql",
    R"sql(
ALTER TABLE order_line_fields DROP CONSTRAINT IF EXISTS order_line_fields_invoice_position_fkey;
ALTER TABLE order_lines DROP CONSTRAINT IF EXISTS order_lines_invoice_fkey;
UPDATE ledger_schema SET version = 3;
)sql",
};
static_assert(std::size(upgradeSteps) == ledger_schema::postgresVersion,
              "one step for each version");

// `status`, or its failure told as a failure of `doing`.
LedgerStatus inDoing(const char *doing, const LedgerStatus &status) {
    return status.ok() ? status : LedgerStatus::failure(doing + (": " + status.message()));
}

const char *const reading = ledger_messages::unreadable;

LedgerStatus firstValue(PostgresConnection &connection, const char *sql, std::string &value) {
    PgResult rows;
    LedgerStatus status = connection.query(sql, {}, rows);
    if (status.ok()) {
        value = PQntuples(rows.get()) == 0 ? "" : PQgetvalue(rows.get(), 0, 0);
    }
    return inDoing(reading, status);
}

LedgerStatus create(PostgresConnection &connection) {
    const char *const creating = ledger_messages::cannotCreateTables;
    LedgerStatus status = connection.executeScript(schema);
    if (status.ok()) {
        status = connection.execute("INSERT INTO invoice_counter (id, next_invoice) VALUES (1, $1)",
                                    {PostgresValue::number(ledger_schema::firstInvoiceNumber)});
    }
    if (status.ok()) {
        status = connection.execute("INSERT INTO ledger_schema (version) VALUES ($1)",
                                    {PostgresValue::number(ledger_schema::postgresVersion)});
    }
    return inDoing(creating, status);
}

LedgerStatus upgrade(PostgresConnection &connection, long long from) {
    LedgerStatus upgraded = LedgerStatus::success();
    for (long long step = from; upgraded.ok() && step < ledger_schema::postgresVersion; ++step) {
        upgraded = inDoing("cannot be upgraded to this shop's ledger schema",
                           connection.executeScript(upgradeSteps[step]));
    }
    if (upgraded.ok()) {
        upgraded.addNote("upgraded from ledger schema " + std::to_string(from) + " to " +
                         std::to_string(ledger_schema::postgresVersion));
    }
    return upgraded;
}

LedgerStatus checkVersion(PostgresConnection &connection, LedgerAccess access) {
    std::string found;
    LedgerStatus status = firstValue(connection, "SELECT max(version) FROM ledger_schema", found);
    const long long number = std::atoll(found.c_str());
    if (!status.ok()) {
        return status;
    }
    if (number > ledger_schema::postgresVersion) {
        return LedgerStatus::failure(
            ledger_messages::newerSchema(number, ledger_schema::postgresVersion));
    }
    if (number >= 1 && number < ledger_schema::postgresVersion &&
        access == LedgerAccess::createWhenMissing) {
        return upgrade(connection, number);
    }
    if (number < ledger_schema::postgresVersion) {
        return LedgerStatus::failure("holds a ledger of schema " + found +
                                     ", which a shop upgrades when it starts on it");
    }
    return status;
}

LedgerStatus checkWritable(PostgresConnection &connection) {
    std::string writable;
    LedgerStatus status = firstValue(connection,
                                     "SELECT current_setting('transaction_read_only') = 'off'"
                                     " AND has_table_privilege('invoice_counter', 'UPDATE')"
                                     " AND has_table_privilege('orders', 'INSERT')"
                                     " AND has_table_privilege('order_lines', 'INSERT')"
                                     " AND has_table_privilege('order_line_fields', 'INSERT')",
                                     writable);
    if (status.ok() && writable != "t") {
        return LedgerStatus::failure(ledger_messages::readOnly);
    }
    return status;
}

LedgerStatus prepareInTransaction(PostgresConnection &connection, LedgerAccess access) {
    const bool creating = access == LedgerAccess::createWhenMissing;
    LedgerStatus status =
        inDoing(reading, creating ? connection.execute(takeCreationLock) : LedgerStatus::success());
    std::string present;
    if (status.ok()) {
        status = firstValue(connection, "SELECT to_regclass('ledger_schema') IS NOT NULL", present);
    }
    if (!status.ok()) {
        return status;
    }
    if (present == "t") {
        status = checkVersion(connection, access);
    } else if (creating) {
        status = create(connection);
    } else {
        return LedgerStatus::failure("holds no shop ledger");
    }
    if (!status.ok() || !creating) {
        return status;
    }
    LedgerStatus writable = checkWritable(connection);
    for (const std::string &note : status.notes()) {
        writable.addNote(note);
    }
    return writable;
}

}  // namespace

LedgerStatus prepare(PostgresConnection &connection, LedgerAccess access) {
    // Read committed whatever the database's default, so that a shop that
    // waited for the lock sees the tables that the one before it created.
    LedgerStatus status =
        inDoing(reading, connection.execute("BEGIN ISOLATION LEVEL READ COMMITTED"));
    if (status.ok()) {
        status = prepareInTransaction(connection, access);
    }
    if (status.ok()) {
        LedgerStatus committed = inDoing(reading, connection.execute("COMMIT"));
        for (const std::string &note : status.notes()) {
            committed.addNote(note);
        }
        return committed;
    }
    connection.rollback();
    return status;
}

}  // namespace postgres_schema
