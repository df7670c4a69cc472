#include "ledger/sqlite/SqliteSchema.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "ledger/LedgerSchema.h"
#include "ledger/sqlite/SqliteHandles.h"
#include "ledger/sqlite/SqliteStatement.h"

namespace {

// Step n takes a ledger from schema n to n + 1. A step is never changed
// once a shop has written ledgers with it; a change is a new step.
const char *const steps[] = {
    R"sql(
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
)sql",
    // The key the shop gives each order, so that an order sent again after
    // an unknown outcome is found instead of recorded twice. Orders of
    // earlier shops have none; NULLs do not collide under the index.
    R"sql(
ALTER TABLE orders ADD COLUMN checkout_key TEXT;
CREATE UNIQUE INDEX orders_by_checkout_key ON orders (checkout_key);
)sql",
    // Where the orders went when they were copied to another ledger, so that
    // a shop still running on this one names the new ledger as it refuses a
    // checkout. The location is stored as shown, without a password.
    R"sql(
CREATE TABLE ledger_moved (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    location TEXT NOT NULL
);
)sql",
};

static_assert(std::size(steps) == ledger_schema::sqliteVersion, "one step for each version");

// Every table, view and trigger, every column and every index (SQLite's
// internal tables aside), one text each.
std::set<std::string> describe(sqlite3 *connection) {
    SqliteStatement select(connection, R"sql(
SELECT type || ' ' || name FROM sqlite_master
 WHERE type IN ('table', 'view', 'trigger') AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
UNION ALL
SELECT 'table ' || m.name || ' column ' || c.name || ' ' || c.type ||
       CASE WHEN c."notnull" THEN ' not null' ELSE '' END ||
       CASE WHEN c.pk > 0 THEN ' key ' || c.pk ELSE '' END
  FROM sqlite_master AS m, pragma_table_info(m.name) AS c
 WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
UNION ALL
SELECT 'table ' || m.name || CASE WHEN i."unique" THEN ' unique' ELSE '' END ||
       ' index on ' || (SELECT group_concat(name, ', ') FROM pragma_index_info(i.name))
  FROM sqlite_master AS m, pragma_index_list(m.name) AS i
 WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
)sql");
    std::set<std::string> description;
    while (select.step()) {
        description.insert(select.text(0));
    }
    return description;
}

// What a ledger of schema `wanted` holds, from a new one made in memory by
// the same steps.
std::set<std::string> describeVersion(std::int64_t wanted) {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection reference(opened);
    for (std::int64_t step = 0; step < wanted; ++step) {
        sqlite3_exec(reference.get(), steps[step], nullptr, nullptr, nullptr);
    }
    return describe(reference.get());
}

bool hasCounterRow(sqlite3 *connection) {
    SqliteStatement counter(connection, "SELECT count(*) FROM invoice_counter WHERE id = 1");
    return counter.step() && counter.number(0) == 1;
}

}  // namespace

namespace sqlite_schema {

bool upgrade(sqlite3 *connection, std::int64_t from) {
    for (std::int64_t step = std::max<std::int64_t>(from, 0); step < ledger_schema::sqliteVersion;
         ++step) {
        if (sqlite3_exec(connection, steps[step], nullptr, nullptr, nullptr) != SQLITE_OK) {
            return false;
        }
    }
    // Neither number comes from outside.
    std::string numbering = "INSERT INTO invoice_counter (id, next_invoice) VALUES (1, " +
                            std::to_string(ledger_schema::firstInvoiceNumber) + ");";
    std::string setVersion = (from <= 0 ? numbering : "") + "PRAGMA user_version = " +
                             std::to_string(ledger_schema::sqliteVersion);
    return sqlite3_exec(connection, setVersion.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string difference(sqlite3 *connection, std::int64_t wanted) {
    const std::set<std::string> expected = describeVersion(wanted);
    const std::set<std::string> found = describe(connection);
    std::set<std::string> missing;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                        std::inserter(missing, missing.end()));
    if (!missing.empty()) {
        return "it lacks " + *missing.begin();
    }
    std::set<std::string> extra;
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                        std::inserter(extra, extra.end()));
    if (!extra.empty()) {
        return "it has " + *extra.begin() + ", which the ledger's schema does not";
    }
    return hasCounterRow(connection) ? "" : "it lacks the invoice counter's row";
}

}  // namespace sqlite_schema
