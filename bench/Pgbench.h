#pragma once

#include <string>

#include "PostgresTestServer.h"

// pgbench, PostgreSQL's own benchmark: what a server does with short write
// transactions, the reference beside the shop's checkouts on that server.
namespace pgbench {

// Gives `database` of `server` pgbench's tables and runs its simple update
// transactions (-N) from `clients` clients for `seconds`. Returns false, with
// pgbench's words in `why`, when it could not run.
bool simpleUpdates(const PostgresTestServer &server, const std::string &database, int clients,
                   int seconds, double &perSecond, std::string &why);

// The limit of a counter that numbers without a gap: gives `database` a
// table of one counter row and runs, from `clients` clients for `seconds`,
// transactions that only take its next number (UPDATE ... RETURNING and the
// commit), with the script written in `folder`.
bool nextNumbers(const PostgresTestServer &server, const std::string &database,
                 const std::string &folder, int clients, int seconds, double &perSecond,
                 std::string &why);

}  // namespace pgbench
