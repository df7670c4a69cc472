#include "SqliteFilePlace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "ReadOnlyFiles.h"
#include "ledger/LedgerSchema.h"
#include "ledger/sqlite/SqliteHandles.h"
#include "ledger/sqlite/SqliteLedger.h"

// A ledger as the shop wrote it before orders had checkout keys.
const char *const sqliteFirstSchemaLedger = R"sql(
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
INSERT INTO invoice_counter VALUES (1, 1002);
INSERT INTO orders VALUES (1000, '2026-12-01T10:00:00Z', 'Ann', '1 Road', 1, 4999);
INSERT INTO order_lines VALUES (1000, 0, 'clothing', 'Jacket', 'JK-200', 4999);
INSERT INTO order_line_fields VALUES (1000, 0, 0, 'size', 'L'), (1000, 0, 1, 'type', 'Outerwear');
INSERT INTO orders VALUES (1001, '2026-12-01T11:00:00Z', 'Bob', '2 Road', 0, 0);
PRAGMA journal_mode = WAL;
PRAGMA user_version = 1;
)sql";

std::string SqliteFilePlace::checkIntegrity() const {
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

void SqliteFilePlace::writeFirstSchema() const {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    SqliteConnection connection(opened);
    EXPECT_EQ(sqlite3_exec(connection.get(), sqliteFirstSchemaLedger, nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(connection.get());
    // As the shop creates it: only its owner may read it.
    EXPECT_EQ(chmod(location().c_str(), 0600), 0);
}

void SqliteFilePlace::markNewerSchema() const {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection connection(opened);
    EXPECT_EQ(
        sqlite3_exec(
            connection.get(),
            ("PRAGMA user_version = " + std::to_string(ledger_schema::sqliteVersion + 1)).c_str(),
            nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(connection.get());
}

void SqliteFilePlace::markPreviousRelease() const {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection connection(opened);
    EXPECT_EQ(sqlite3_exec(connection.get(), "DROP TABLE ledger_moved; PRAGMA user_version = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(connection.get());
}

std::shared_ptr<void> SqliteFilePlace::stopWrites(std::string &why) const {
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

LedgerStatus SqliteFilePlace::open(LedgerAccess access, int lockTimeoutMilliseconds,
                                   std::unique_ptr<Ledger> &ledger) const {
    return openInto(std::make_unique<SqliteLedger>(location(), lockTimeoutMilliseconds), access,
                    ledger);
}

std::shared_ptr<void> SqliteFilePlace::holdCheckoutLock() const {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    auto holder = std::make_shared<SqliteConnection>(opened);
    EXPECT_EQ(sqlite3_exec(holder->get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(holder->get());
    return holder;
}

std::shared_ptr<void> SqliteFilePlace::readOnlyAccess(std::string &readOnly, std::string &shown,
                                                      std::string &why) const {
    readOnly = shown = location();
    auto files = std::make_shared<ReadOnlyFiles>(std::vector<std::string>{location()});
    if (!files->ok()) {
        why = files->why();
        return nullptr;
    }
    return files;
}
