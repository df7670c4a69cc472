/*
 * Reads the columns of row 0 of a libpq result as integers or bytes. Both readers return false on
 * NULL or an unreadable value and then leave `value` as it was.
 */
#include "ledger/postgres/PostgresRowValues.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The type identifier of bytea in PostgreSQL's catalogue (pg_type).
constexpr Oid byteaType = 17;

}  // namespace

bool PostgresRowValues::number(int column, std::int64_t &value) const {
    if (PQgetisnull(row, 0, column) != 0) {
        return false;
    }
    const char *text = PQgetvalue(row, 0, column);
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an earlier ERANGE would refuse a good
    // number.
    errno = 0;
    long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) {
        return false;
    }
    value = parsed;
    return true;
}

bool PostgresRowValues::bytes(int column, std::string &value) const {
    if (PQgetisnull(row, 0, column) != 0) {
        return false;
    }
    const char *text = PQgetvalue(row, 0, column);
    if (PQftype(row, column) != byteaType) {
        value.assign(text, static_cast<std::size_t>(PQgetlength(row, 0, column)));
        return true;
    }
    // The text form of bytea is escaped: \x4142 becomes the two bytes AB. libpq allocates the
    // result, hence PQfreemem after the copy.
    std::size_t length = 0;
    unsigned char *unescaped =
        PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
    if (unescaped == nullptr) {
        return false;
    }
    value.assign(reinterpret_cast<const char *>(unescaped), length);
    PQfreemem(unescaped);
    return true;
}
