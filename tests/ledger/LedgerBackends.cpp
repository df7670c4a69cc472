#include "LedgerBackends.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

#include "PostgresTestServer.h"
#include "ReadOnlyFiles.h"
#include "ScratchDirectory.h"
#include "ledger/PostgresConnection.h"
#include "ledger/SqliteHandles.h"

namespace {

class SqliteFilePlace : public LedgerPlace {
  public:
    std::string location() const override { return directory.path() + "/orders.ledger"; }

    std::string checkIntegrity() const override {
        sqlite3 *opened = nullptr;
        sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
        SqliteConnection connection(opened);
        std::string verdict;
        auto keep = [](void *into, int, char **values, char **) {
            static_cast<std::string *>(into)->append(values[0] ? values[0] : "NULL");
            return 0;
        };
        if (sqlite3_exec(connection.get(), "PRAGMA integrity_check", keep, &verdict, nullptr) !=
            SQLITE_OK) {
            return sqlite3_errmsg(connection.get());
        }
        return verdict;
    }

    void markNewerSchema() const override {
        sqlite3 *opened = nullptr;
        sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
        SqliteConnection connection(opened);
        EXPECT_EQ(
            sqlite3_exec(connection.get(), "PRAGMA user_version = 2", nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(connection.get());
    }

    std::shared_ptr<void> stopWrites(std::string &why) const override {
        // In write-ahead-log mode a commit writes only the -wal file, which
        // SQLite creates anew when it is missing; so the folder is made
        // read-only too.
        std::string path = location();
        auto files = std::make_shared<ReadOnlyFiles>(
            std::vector<std::string>{path, path + "-wal", path + "-shm", directory.path()});
        if (!files->stopsOpenDescriptors()) {
            why = "only the superuser can make an open file read-only (chattr +i)";
            return nullptr;
        }
        if (!files->ok()) {
            why = files->why();
            return nullptr;
        }
        return files;
    }

  private:
    ScratchDirectory directory;
};

// While it lives, every new session of `database` is read-only; the
// sessions open when it starts and ends are cut off, so that a running shop
// connects again and meets the new setting.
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

// A fresh database in the test set-up's server.
class PostgresDatabasePlace : public LedgerPlace {
  public:
    std::string location() const override { return PostgresTestServer::shared().uri(database); }

    // The server keeps its own storage whole; what is left to check is that
    // the ledger's tables can be read.
    std::string checkIntegrity() const override {
        PostgresConnection connection(location(), 10000);
        LedgerStatus status = connection.connect();
        if (status.ok()) {
            status = connection.executeScript(
                "SELECT count(*) FROM orders; SELECT count(*) FROM order_lines;"
                " SELECT count(*) FROM order_line_fields");
        }
        return status.ok() ? "ok" : status.message();
    }

    void markNewerSchema() const override {
        PostgresTestServer::shared().administer(database, "UPDATE ledger_schema SET version = 2");
    }

    std::shared_ptr<void> stopWrites(std::string & /*why*/) const override {
        return std::make_shared<ReadOnlyDatabase>(database);
    }

  private:
    std::string database = PostgresTestServer::shared().createDatabase();
};

}  // namespace

const std::vector<LedgerBackend> &ledgerBackends() {
    static const std::vector<LedgerBackend> backends = {
        {"Sqlite", [] { return std::make_unique<SqliteFilePlace>(); }},
        {"Postgres", [] { return std::make_unique<PostgresDatabasePlace>(); }, true},
    };
    return backends;
}
