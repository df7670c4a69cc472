/*
 * Splits a URI's query at each & and sorts the pieces: those starting with shop_ go to take(),
 * which sets a field or records a problem, and the others are joined again in their order for
 * libpq. A location without :// or ? passes through whole.
 */
#include "ledger/postgres/PostgresLocationOptions.h"

#include <cctype>

namespace {

const char *const prefix = "shop_";
constexpr long longestIdleSeconds = 86400;

bool isWholeNumber(const std::string &text) {
    // Six digits at most keep std::stol in take() from overflowing; a sign or a blank fails the
    // digit test below.
    if (text.empty() || text.size() > 6) {
        return false;
    }
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

PostgresLocationOptions::PostgresLocationOptions(const std::string &location) {
    const std::size_t query = location.find('?');
    if (location.find("://") == std::string::npos || query == std::string::npos) {
        remaining = location;
        return;
    }
    remaining = location.substr(0, query);
    // Stays ? until a parameter is kept, so ?shop_statements=named&a=1&b=2 becomes ?a=1&b=2, and
    // no ? is left when the shop took every parameter.
    char separator = '?';
    std::size_t start = query + 1;
    while (start <= location.size()) {
        std::size_t end = location.find('&', start);
        end = end == std::string::npos ? location.size() : end;
        const std::string parameter = location.substr(start, end - start);
        if (parameter.compare(0, 5, prefix) != 0) {
            remaining += separator + parameter;
            separator = '&';
        } else {
            const std::size_t equals = parameter.find('=');
            take(parameter.substr(0, equals),
                 equals == std::string::npos ? "" : parameter.substr(equals + 1));
        }
        start = end + 1;
    }
}

void PostgresLocationOptions::take(const std::string &name, const std::string &value) {
    // The first problem stands; later parameters neither replace it nor change a setting.
    if (!problem.ok()) {
        return;
    }
    // The digit test must come first, since std::stol throws on text without a number.
    if (name == "shop_idle_seconds" && isWholeNumber(value) &&
        std::stol(value) <= longestIdleSeconds) {
        idle = std::chrono::seconds(std::stol(value));
    } else if (name == "shop_idle_seconds") {
        problem = LedgerStatus::failure(
            "shop_idle_seconds must be a whole number of seconds from 0 to 86400");
    } else if (name == "shop_statements" && (value == "named" || value == "unnamed")) {
        named = value == "named";
    } else if (name == "shop_statements") {
        problem = LedgerStatus::failure("shop_statements must be named or unnamed");
    } else {
        problem = LedgerStatus::failure(
            name + " is no parameter of the shop's (shop_idle_seconds, shop_statements)");
    }
}
