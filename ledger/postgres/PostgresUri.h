#pragma once

#include <string>
#include <vector>

// What the shop needs to know of a PostgreSQL ledger location without libpq:
// whether a ledger setting names one, and where its passwords are. These are
// plain string rules, so that a shop that never loads libpq still tells a
// PostgreSQL location from a SQLite path. libpq itself reads the location.
namespace postgres_uri {

// A span of a location's text: [begin, begin + length).
struct Span {
    std::size_t begin;
    std::size_t length;
};

// Returns true iff `location` is for libpq: a URI whose scheme is
// postgresql:// or postgres:// in any case, or a connection string of
// keyword=value pairs (`host=db1 dbname=shop`), which begins with a keyword
// and an equals sign.
bool names(const std::string &location);

// Returns why `location` is neither a PostgreSQL location nor a SQLite path
// the shop takes, or an empty string when it is one of the two. A location
// that begins like a URI of another scheme (`pgsql://`), or like a
// PostgreSQL URI without its two slashes (`postgresql:/db`), is a mistake
// that would otherwise create a SQLite file of that name. The reason quotes
// no more of the location than its scheme, which holds no password.
std::string mistake(const std::string &location);

// Returns `location` with its URI scheme in lower case, as libpq reads it.
// REQUIRES: names(location)
std::string normalised(const std::string &location);

// The spans of `location` that hold a password, as libpq's grammar places
// them: the password of a URI's user part, the value of a URI parameter
// whose key decodes to "password", the value of a keyword/value password.
std::vector<Span> passwordSpans(const std::string &location);

// Returns `location` with every password span replaced by ***.
std::string masked(const std::string &location);

// Returns `text` with each %XX replaced by the byte it encodes, as libpq
// decodes a URI's parts; a % that starts no such triple stays as it is.
std::string percentDecoded(const std::string &text);

}  // namespace postgres_uri
