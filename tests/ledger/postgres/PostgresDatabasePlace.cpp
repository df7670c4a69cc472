/*
 * Puts test ledgers into a real PostgreSQL server: each place creates one database when
 * constructed and reaches it by name from then on. Schema changes go through the shared server's
 * administer, while the integrity check, the ledger and the lock holder connect with the URI from
 * location(). Conditions that must last, such as read-only sessions or a held lock, come back as
 * holders whose destruction ends them. The methods that alter the schema version need a ledger
 * already there, whereas writeFirstSchema needs a database without one.
 */
#include "PostgresDatabasePlace.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

#include "PostgresTestServer.h"
#include "ledger/LedgerSchema.h"
#include "ledger/postgres/PostgresConnection.h"
#include "ledger/postgres/PostgresLedger.h"

// The first schema, as the shops before checkout keys wrote it, with two
// orders: a jacket, and nothing.
const char *const postgresFirstSchemaLedger = R"sql(
CREATE TABLE ledger_schema (version integer NOT NULL);
INSERT INTO ledger_schema VALUES (1);
CREATE TABLE invoice_counter (id integer PRIMARY KEY CHECK (id = 1), next_invoice integer NOT NULL);
INSERT INTO invoice_counter VALUES (1, 1002);
CREATE TABLE orders (invoice integer PRIMARY KEY, placed_at timestamptz NOT NULL,
    customer_name bytea NOT NULL, shipping_address bytea NOT NULL,
    product_count integer NOT NULL, total_cents bigint NOT NULL);
CREATE TABLE order_lines (invoice integer NOT NULL REFERENCES orders (invoice),
    position integer NOT NULL, category text NOT NULL, name bytea NOT NULL, model bytea NOT NULL,
    price_cents bigint NOT NULL, PRIMARY KEY (invoice, position));
CREATE TABLE order_line_fields (invoice integer NOT NULL, position integer NOT NULL,
    field_index integer NOT NULL, field text NOT NULL, value bytea NOT NULL,
    PRIMARY KEY (invoice, position, field_index),
    FOREIGN KEY (invoice, position) REFERENCES order_lines (invoice, position));
INSERT INTO orders VALUES (1000, '2026-12-01 10:00:00+00', 'Ann', '1 Road', 1, 4999),
                          (1001, '2026-12-01 11:00:00+00', 'Bob', '2 Road', 0, 0);
INSERT INTO order_lines VALUES (1000, 0, 'clothing', 'Jacket', 'JK-200', 4999);
INSERT INTO order_line_fields VALUES (1000, 0, 0, 'size', 'L'), (1000, 0, 1, 'type', 'Outerwear');
)sql";

namespace {

// While it lives, every new session of `database` is read-only.
class ReadOnlyDatabase {
  public:
    explicit ReadOnlyDatabase(std::string database) : database(std::move(database)) {
        setReadOnly(true);
    }
    ~ReadOnlyDatabase() {
        try {
            setReadOnly(false);
        } catch (const std::exception &error) {
            // An exception leaving a destructor would end the whole test program, so a failed
            // reset is reported as a test failure instead.
            ADD_FAILURE() << error.what();
        }
    }
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

  private:
    void setReadOnly(bool readOnly) const {
        // A session reads the database's default only when it starts, so those already open would
        // keep the old one; they are terminated both when the setting comes and when it goes. The
        // statements run from the "postgres" database, so the session that issues them is not
        // among those matched by datname.
        PostgresTestServer::shared().administer(
            "postgres", "ALTER DATABASE " + database +
                            (readOnly ? " SET default_transaction_read_only = on"
                                      : " RESET default_transaction_read_only") +
                            "; SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                            " WHERE datname = '" +
                            database + "'");
    }

    // Goes unquoted into ALTER DATABASE, where the server folds it to lower case, but as an exact
    // string into the datname comparison, so it must be a plain lower-case identifier.
    std::string database;
};

}  // namespace

PostgresDatabasePlace::PostgresDatabasePlace()
    : database(PostgresTestServer::shared().createDatabase()) {}

std::string PostgresDatabasePlace::location() const {
    return PostgresTestServer::shared().uri(database);
}

std::string PostgresDatabasePlace::checkIntegrity() const {
    PostgresConnection connection(location(), 10000);
    LedgerStatus status = connection.connect();
    if (status.ok()) {
        // A missing or unreadable table makes its count fail, and that message becomes the result.
        // The counts themselves are not looked at, so an empty ledger passes too.
        status = connection.executeScript(
            "SELECT count(*) FROM orders; SELECT count(*) FROM order_lines;"
            " SELECT count(*) FROM order_line_fields");
    }
    return status.ok() ? "ok" : status.message();
}

void PostgresDatabasePlace::writeFirstSchema() const {
    // The script's plain CREATE TABLE statements fail if the tables exist. Its counter stands at
    // 1002 because invoices 1000 and 1001 are taken.
    PostgresTestServer::shared().administer(database, postgresFirstSchemaLedger);
}

void PostgresDatabasePlace::markNewerSchema() const {
    // One above the version this build knows, whatever that is; the tables stay as they are, so
    // only the number tells the ledger apart.
    PostgresTestServer::shared().administer(
        database,
        "UPDATE ledger_schema SET version = " + std::to_string(ledger_schema::postgresVersion + 1));
}

void PostgresDatabasePlace::markPreviousRelease() const {
    // There is no IF EXISTS, so this fails unless the ledger already has its ledger_moved table.
    PostgresTestServer::shared().administer(
        database, "DROP TABLE ledger_moved; UPDATE ledger_schema SET version = 6");
}

std::shared_ptr<void> PostgresDatabasePlace::stopWrites(std::string & /*why*/) const {
    // The holder has its own copy of the database name and so does not depend on this place. The
    // void pointer still runs ReadOnlyDatabase's destructor, which lifts the setting.
    return std::make_shared<ReadOnlyDatabase>(database);
}

LedgerStatus PostgresDatabasePlace::open(LedgerAccess access, int lockTimeoutMilliseconds,
                                         std::unique_ptr<Ledger> &ledger) const {
    return openInto(std::make_unique<PostgresLedger>(location(), lockTimeoutMilliseconds), access,
                    ledger);
}

std::shared_ptr<void> PostgresDatabasePlace::holdCheckoutLock() const {
    auto holder = std::make_shared<PostgresConnection>(location(), 10000);
    EXPECT_TRUE(holder->connect().ok());
    // The transaction is deliberately left open: the row lock lasts as long as it does, and
    // closing the connection rolls it back. Other transactions that lock or update the row wait
    // meanwhile, but plain reads go on.
    EXPECT_TRUE(holder->executeScript("BEGIN; SELECT * FROM invoice_counter FOR UPDATE").ok());
    return holder;
}

std::shared_ptr<void> PostgresDatabasePlace::readOnlyAccess(std::string &readOnly,
                                                            std::string &shown,
                                                            std::string & /*why*/) const {
    // Roles belong to the whole server, not to one database, so the database's name keeps logins
    // of different places apart.
    const std::string login = "reader_" + database;
    // The grant covers only tables that exist now in the connected database, so the ledger must be
    // created first, and the statement must run in that database rather than in "postgres".
    PostgresTestServer::shared().administer(database, "CREATE ROLE " + login +
                                                          " LOGIN PASSWORD 'read-only';"
                                                          " GRANT SELECT ON ALL TABLES IN SCHEMA"
                                                          " public TO " +
                                                          login);
    readOnly = PostgresTestServer::shared().uri(database, login + ":read-only");
    // The same URI with the password masked, for comparing with text that must not reveal it.
    shown = PostgresTestServer::shared().uri(database, login + ":***");
    return std::make_shared<std::string>(login);
}
