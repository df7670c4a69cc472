#pragma once

#include <sqlite3.h>

#include <string>

// SQLite's errors in words an operator can act on.
namespace sqlite_error {

// The last error on `connection`: SQLite's message, or plainer words where
// the system's error says more ("the disk is full" for a disk I/O error
// that was ENOSPC).
std::string describe(sqlite3 *connection);

// Returns true when the last error on `connection` came from the system
// (opening, reading, writing or syncing a file) rather than from the data.
bool fromTheSystem(sqlite3 *connection);

}  // namespace sqlite_error
