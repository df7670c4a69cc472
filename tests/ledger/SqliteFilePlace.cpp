/*
 * Gives tests a SQLite ledger file: opens it through SqliteLedger, and inspects it or puts it into
 * awkward states over separate direct connections. Where a condition must last, the caller gets a
 * shared handle owning the lock or the read-only files, and must keep it for as long as the
 * condition is needed.
 */
#include "SqliteFilePlace.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ReadOnlyFiles.h"
#include "ledger/LedgerSchema.h"
#include "ledger/SqliteHandles.h"
#include "ledger/SqliteLedger.h"

std::string SqliteFilePlace::checkIntegrity() const {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(location().c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection connection(opened);
    std::string verdict;
    auto keep = [](void *into, int, char **values, char **) {
        // A sound file yields the single row "ok"; otherwise the rows of problems are joined
        // without a separator. Returning 0 lets SQLite go on to the next row.
        static_cast<std::string *>(into)->append(values[0] ? values[0] : "NULL");
        return 0;
    };
    if (sqlite3_exec(connection.get(), "PRAGMA integrity_check", keep, &verdict, nullptr) !=
        SQLITE_OK) {
        // The text is copied into the returned string before the connection closes, which would
        // invalidate SQLite's own buffer.
        return sqlite3_errmsg(connection.get());
    }
    return verdict;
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

std::shared_ptr<void> SqliteFilePlace::stopWrites(std::string &why) const {
    // In write-ahead-log mode a commit writes only the -wal file, which
    // SQLite creates anew when it is missing; so the folder is made
    // read-only too.
    std::string path = location();
    auto files = std::make_shared<ReadOnlyFiles>(
        std::vector<std::string>{path, path + "-wal", path + "-shm", directory.path()});
    // Checked first because a change of mode bits does not affect descriptors already open: a
    // ledger opened earlier could still commit.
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
    // IMMEDIATE takes the write lock now, where a plain BEGIN would wait for the first write.
    // Nothing commits it; closing the connection rolls it back and frees the lock.
    EXPECT_EQ(sqlite3_exec(holder->get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(holder->get());
    return holder;
}

std::shared_ptr<void> SqliteFilePlace::readOnlyAccess(std::string &readOnly, std::string &shown,
                                                      std::string &why) const {
    // Both are set even when null is returned.
    readOnly = shown = location();
    auto files = std::make_shared<ReadOnlyFiles>(std::vector<std::string>{location()});
    if (!files->ok()) {
        why = files->why();
        return nullptr;
    }
    return files;
}
