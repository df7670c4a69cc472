#pragma once

#include <sqlite3.h>

#include <memory>

// Owners of SQLite's C handles: a connection is closed, and a statement
// finalized, when its owner goes away.
struct SqliteConnectionCloser {
    void operator()(sqlite3 *connection) const { sqlite3_close_v2(connection); }
};

struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;
using SqliteStatementHandle = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;
