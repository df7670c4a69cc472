#pragma once

#include <libpq-fe.h>

#include <memory>

// Owners of libpq's handles: a connection is closed, and a result cleared,
// when its owner goes away.
struct PgConnectionCloser {
    void operator()(PGconn *connection) const { PQfinish(connection); }
};

struct PgResultClearer {
    void operator()(PGresult *result) const { PQclear(result); }
};

using PgConnection = std::unique_ptr<PGconn, PgConnectionCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;
