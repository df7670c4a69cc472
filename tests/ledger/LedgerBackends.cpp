#include "LedgerBackends.h"

#include "ScratchDirectory.h"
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

}  // namespace

const std::vector<LedgerBackend> &ledgerBackends() {
    static const std::vector<LedgerBackend> backends = {
        {"Sqlite", [] { return std::make_unique<SqliteFilePlace>(); }},
    };
    return backends;
}
