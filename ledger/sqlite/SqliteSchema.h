#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

// The SQLite ledger's tables, built one version at a time: a new ledger
// goes through every step that an old one is upgraded by, so that the two
// end with the same tables, columns and indexes.
namespace sqlite_schema {

// Brings the ledger on `connection` from schema `from` (0: an empty file,
// which also gets the counter's row) to ledger_schema::sqliteVersion, and sets its
// user_version. REQUIRES: the caller holds the write
// lock, in a transaction it commits or rolls back. Returns false, with the
// reason in the connection's error, when a statement fails.
bool upgrade(sqlite3 *connection, std::int64_t from);

// Returns "" when the ledger on `connection` has exactly the tables,
// columns, indexes and counter row of schema `wanted`, and otherwise the
// first difference, such as "it lacks table orders".
std::string difference(sqlite3 *connection, std::int64_t wanted);

}  // namespace sqlite_schema
