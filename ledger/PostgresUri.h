#pragma once

#include <string>

// What the ledger needs to know of a PostgreSQL connection URI without
// connecting: whether a ledger setting is one, and how to show it. libpq
// itself reads the URI.
namespace postgres_uri {

// Returns true iff `location` starts with postgresql:// or postgres://.
bool names(const std::string &location);

// Returns `uri` with the password of its user part and the value of a
// password parameter replaced by ***, for messages.
std::string masked(const std::string &uri);

}  // namespace postgres_uri
