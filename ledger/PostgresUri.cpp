/*
 * Tells a connection URI by its prefix, and masks a copy of it in two passes: the user part, then
 * the parameters.
 */
#include "ledger/PostgresUri.h"

namespace postgres_uri {
namespace {

const char *const schemes[] = {"postgresql://", "postgres://"};
const char *const hidden = "***";

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// libpq takes the user part to end at the first @ that comes before any /.
void maskUserPassword(std::string &uri) {
    // Needs a URI that names() accepted: without ://, npos + 3 would wrap round to 2.
    const std::size_t start = uri.find("://") + 3;
    const std::size_t end = uri.find_first_of("@/", start);
    if (end == std::string::npos || uri[end] != '@') {
        return;
    }
    const std::size_t colon = uri.find(':', start);
    // Without a colon, npos is not below `end`, and a lone user name is kept.
    if (colon < end) {
        uri.replace(colon + 1, end - colon - 1, hidden);
    }
}

void maskPasswordParameter(std::string &uri) {
    std::size_t separator = uri.find('?');
    while (separator != std::string::npos) {
        const std::size_t key = separator + 1;
        separator = uri.find('&', key);
        if (uri.compare(key, 9, "password=") == 0) {
            const std::size_t value = key + 9;
            const std::size_t end = separator == std::string::npos ? uri.size() : separator;
            uri.replace(value, end - value, hidden);
            // The replacement may have changed the length, so the next & is looked up again.
            separator = uri.find('&', value);
        }
    }
}

}  // namespace

bool names(const std::string &location) {
    for (const char *scheme : schemes) {
        if (startsWith(location, scheme)) {
            return true;
        }
    }
    return false;
}

std::string masked(const std::string &uri) {
    std::string shown = uri;
    if (names(shown)) {
        maskUserPassword(shown);
        maskPasswordParameter(shown);
    }
    return shown;
}

}  // namespace postgres_uri
