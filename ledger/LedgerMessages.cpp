/*
 * Builds the messages that carry a location or a schema version. Each is a phrase that continues a
 * line begun with the ledger's location, hence no capital or full stop. Only the upgrade hint
 * quotes its location, as part of a command to run.
 */
#include "ledger/LedgerMessages.h"

#include <algorithm>

namespace ledger_messages {

std::string moved(const std::string &location) {
    return "its orders have moved to " + location + "; start the shop on that ledger";
}

std::string newerSchema(long long found, int known) {
    return "was written by a newer version of the shop (ledger schema " + std::to_string(found) +
           "; this shop knows up to " + std::to_string(known) + ")";
}

namespace {

// `text` as a shell reads it back: as it is when it holds only characters
// that the shell takes literally, else in single quotes.
std::string shellWord(const std::string &text) {
    // Empty text is not plain: unquoted, it would vanish from the command, so it becomes ''.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string("%+,-./:=@_").find(c) != std::string::npos;
    });
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so each quote closes them, adds an escaped
        // one and reopens them: a'b becomes 'a'\''b'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

std::string olderSchema(long long found, const std::string &location) {
    return "holds a ledger of schema " + std::to_string(found) +
           "; upgrade it with: shop upgrade --orders " + shellWord(location);
}

std::string upgraded(long long from, int to) {
    return "upgraded from ledger schema " + std::to_string(from) + " to " + std::to_string(to);
}

std::string current(int version) {
    return "is at ledger schema " + std::to_string(version) + " already";
}

}  // namespace ledger_messages
