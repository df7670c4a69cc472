/*
 * Gives each test a PostgreSQL database of its own on the shared test server and brings about the
 * conditions that tests need there, such as a newer schema, refused writes or a held lock. Changes
 * to the database's state go through the server's administer call, while reading and locking use
 * ordinary connections to the same URI. Conditions that must end again are tied to a returned
 * holder, and releasing its last copy ends them.
 */
#include "PostgresDatabasePlace.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

#include "PostgresTestServer.h"
#include "ledger/LedgerSchema.h"
#include "ledger/PostgresConnection.h"
#include "ledger/PostgresLedger.h"

namespace {

// While it lives, every new session of `database` is read-only.
class ReadOnlyDatabase {
  public:
    explicit ReadOnlyDatabase(std::string database) : database(std::move(database)) {
        setReadOnly(true);
    }
    // An exception that left a destructor would end the whole test program, so a failed reset is
    // reported as a test failure instead.
    ~ReadOnlyDatabase() {
        try {
            setReadOnly(false);
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what();
        }
    }
    // A copy would lift the setting when it was destroyed, while the original still relied on it.
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

  private:
    // The setting reaches only sessions that start after it, so the open ones are terminated. The
    // command runs from the postgres database and so does not cut off its own session. The name
    // goes in unquoted in one place and is compared exactly in the other, so it must be a plain
    // lower-case identifier.
    void setReadOnly(bool readOnly) const {
        PostgresTestServer::shared().administer(
            "postgres", "ALTER DATABASE " + database +
                            (readOnly ? " SET default_transaction_read_only = on"
                                      : " RESET default_transaction_read_only") +
                            "; SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                            " WHERE datname = '" +
                            database + "'");
    }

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
        // The counts are not looked at; a table that is missing or cannot be read fails the
        // script, and that message is returned.
        status = connection.executeScript(
            "SELECT count(*) FROM orders; SELECT count(*) FROM order_lines;"
            " SELECT count(*) FROM order_line_fields");
    }
    return status.ok() ? "ok" : status.message();
}

void PostgresDatabasePlace::markNewerSchema() const {
    PostgresTestServer::shared().administer(
        database,
        "UPDATE ledger_schema SET version = " + std::to_string(ledger_schema::postgresVersion + 1));
}

std::shared_ptr<void> PostgresDatabasePlace::stopWrites(std::string & /*why*/) const {
    // The shared pointer to void still runs the ReadOnlyDatabase destructor when its last copy
    // goes.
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
    // The transaction is left open on purpose: the row stays locked until the holder's connection
    // closes and the server rolls back.
    EXPECT_TRUE(holder->executeScript("BEGIN; SELECT * FROM invoice_counter FOR UPDATE").ok());
    return holder;
}

std::shared_ptr<void> PostgresDatabasePlace::readOnlyAccess(std::string &readOnly,
                                                            std::string &shown,
                                                            std::string & /*why*/) const {
    // Roles belong to the whole server, not to one database, so the database name keeps them
    // apart.
    const std::string login = "reader_" + database;
    // The grant covers only tables that exist by now, so the ledger has to be created first.
    PostgresTestServer::shared().administer(database, "CREATE ROLE " + login +
                                                          " LOGIN PASSWORD 'read-only';"
                                                          " GRANT SELECT ON ALL TABLES IN SCHEMA"
                                                          " public TO " +
                                                          login);
    readOnly = PostgresTestServer::shared().uri(database, login + ":read-only");
    shown = PostgresTestServer::shared().uri(database, login + ":***");
    // Releasing this holder undoes nothing; the role stays on the server.
    return std::make_shared<std::string>(login);
}
