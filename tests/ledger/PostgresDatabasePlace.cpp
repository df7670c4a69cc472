#include "PostgresDatabasePlace.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

#include "PostgresTestServer.h"
#include "ledger/LedgerSchema.h"
#include "ledger/PostgresConnection.h"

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
            ADD_FAILURE() << error.what();
        }
    }
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

  private:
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
        status = connection.executeScript(
            "SELECT count(*) FROM orders; SELECT count(*) FROM order_lines;"
            " SELECT count(*) FROM order_line_fields");
    }
    return status.ok() ? "ok" : status.message();
}

void PostgresDatabasePlace::markNewerSchema() const {
    PostgresTestServer::shared().administer(
        database,
        "UPDATE ledger_schema SET version = " + std::to_string(ledger_schema::version + 1));
}

std::shared_ptr<void> PostgresDatabasePlace::stopWrites(std::string & /*why*/) const {
    return std::make_shared<ReadOnlyDatabase>(database);
}
