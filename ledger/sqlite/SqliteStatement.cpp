/*
 * Wraps one prepared statement: binds fill its parameters in order, step or run executes it, and
 * the column readers look at the row step stopped on. When preparing fails the handle stays null,
 * so binds and steps skip SQLite and run returns false. Call reset before binding values for
 * another run.
 */
#include "ledger/sqlite/SqliteStatement.h"

SqliteStatement::SqliteStatement(sqlite3 *connection, const char *sql) {
    sqlite3_stmt *prepared = nullptr;
    lastResult = sqlite3_prepare_v2(connection, sql, -1, &prepared, nullptr);
    handle.reset(prepared);
}

SqliteStatement &SqliteStatement::bind(const std::string &text) {
    if (ok()) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so `text` may be a temporary that
        // is gone before step.
        sqlite3_bind_text(handle.get(), nextParameter, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    ++nextParameter;
    return *this;
}

SqliteStatement &SqliteStatement::bind(std::int64_t number) {
    if (ok()) {
        sqlite3_bind_int64(handle.get(), nextParameter, number);
    }
    ++nextParameter;
    return *this;
}

bool SqliteStatement::step() {
    if (!ok()) {
        return false;
    }
    lastResult = sqlite3_step(handle.get());
    return lastResult == SQLITE_ROW;
}

bool SqliteStatement::run() {
    while (step()) {
    }
    return ok() && !failed();
}

void SqliteStatement::reset() {
    if (ok()) {
        sqlite3_reset(handle.get());
        // sqlite3_reset keeps the old bindings; without this, a parameter not bound again would
        // carry its earlier value.
        sqlite3_clear_bindings(handle.get());
    }
    nextParameter = 1;
    lastResult = SQLITE_OK;
}

std::string SqliteStatement::text(int column) const {
    // The text is fetched before its size, since fetching may convert the value and change its
    // byte count.
    const auto *bytes = sqlite3_column_text(handle.get(), column);
    int size = sqlite3_column_bytes(handle.get(), column);
    return bytes == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(size));
}

std::int64_t SqliteStatement::number(int column) const {
    return sqlite3_column_int64(handle.get(), column);
}

bool SqliteStatement::number(int column, std::int64_t &value) const {
    if (sqlite3_column_type(handle.get(), column) != SQLITE_INTEGER) {
        return false;
    }
    value = sqlite3_column_int64(handle.get(), column);
    return true;
}

bool SqliteStatement::bytes(int column, std::string &value) const {
    int type = sqlite3_column_type(handle.get(), column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        return false;
    }
    const void *start = sqlite3_column_blob(handle.get(), column);
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle.get(), column));
    // SQLite returns a null pointer for an empty blob, which still counts as a value.
    value.assign(start == nullptr ? "" : static_cast<const char *>(start),
                 start == nullptr ? 0 : size);
    return true;
}
