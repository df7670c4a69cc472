#include "LedgerBackends.h"

#include "PostgresTestServer.h"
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

  private:
    ScratchDirectory directory;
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
