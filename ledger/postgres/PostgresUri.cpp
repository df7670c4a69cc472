#include "ledger/postgres/PostgresUri.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace postgres_uri {
namespace {

const char *const schemes[] = {"postgresql://", "postgres://"};
const char *const hidden = "***";

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

// The length of the PostgreSQL scheme that `location` begins with, in any
// case, or 0.
std::size_t schemeLength(const std::string &location) {
    for (const std::string scheme : schemes) {
        if (lowered(location.substr(0, scheme.size())) == scheme) {
            return scheme.size();
        }
    }
    return 0;
}

// libpq reads a connection string of keyword=value pairs when the first
// word is followed by an equals sign; the keywords are plain words.
bool isKeywordValue(const std::string &location) {
    std::size_t at = 0;
    while (at < location.size() && isSpace(location[at])) {
        ++at;
    }
    const std::size_t keyword = at;
    while (at < location.size() &&
           (std::isalnum(static_cast<unsigned char>(location[at])) != 0 || location[at] == '_')) {
        ++at;
    }
    if (at == keyword) {
        return false;
    }
    while (at < location.size() && isSpace(location[at])) {
        ++at;
    }
    return at < location.size() && location[at] == '=';
}

int hexValue(char c) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
        return -1;
    }
    return std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : std::tolower(c) - 'a' + 10;
}

void addSpan(std::vector<Span> &spans, std::size_t begin, std::size_t end) {
    if (end > begin) {
        spans.push_back({begin, end - begin});
    }
}

// The user part ends at the first @ that comes before any /, and its
// password runs from its first colon to that @.
std::size_t addUserPassword(const std::string &uri, std::size_t start, std::vector<Span> &spans) {
    const std::size_t at = uri.find_first_of("@/", start);
    if (at == std::string::npos || uri[at] != '@') {
        return start;
    }
    const std::size_t colon = uri.find(':', start);
    if (colon < at) {
        addSpan(spans, colon + 1, at);
    }
    return at + 1;
}

// Parameters are key=value, separated by &; libpq decodes the key before it
// looks it up.
void addPasswordParameters(const std::string &uri, std::size_t from, std::vector<Span> &spans) {
    std::size_t separator = uri.find('?', from);
    while (separator != std::string::npos) {
        const std::size_t key = separator + 1;
        separator = uri.find('&', key);
        const std::size_t end = separator == std::string::npos ? uri.size() : separator;
        const std::size_t equals = uri.find('=', key);
        if (equals < end && lowered(percentDecoded(uri.substr(key, equals - key))) == "password") {
            addSpan(spans, equals + 1, end);
        }
    }
}

// Returns the end of the value that starts at `at`, as libpq reads it: up to
// the next blank, or quoted in single quotes; a backslash escapes the next
// character either way.
std::size_t valueEnd(const std::string &text, std::size_t at) {
    const bool quoted = at < text.size() && text[at] == '\'';
    at += quoted ? 1 : 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\\') {
            at += 2;
        } else if (quoted ? c == '\'' : isSpace(c)) {
            return at + (quoted ? 1 : 0);
        } else {
            ++at;
        }
    }
    return text.size();
}

std::size_t skipSpaces(const std::string &text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    return at;
}

void addKeywordPasswords(const std::string &text, std::vector<Span> &spans) {
    std::size_t at = skipSpaces(text, 0);
    while (at < text.size()) {
        std::size_t keyEnd = at;
        while (keyEnd < text.size() && text[keyEnd] != '=' && !isSpace(text[keyEnd])) {
            ++keyEnd;
        }
        const std::size_t equals = skipSpaces(text, keyEnd);
        if (equals >= text.size() || text[equals] != '=') {
            return;
        }
        const std::size_t value = skipSpaces(text, equals + 1);
        const std::size_t end = valueEnd(text, value);
        const std::string keyword = lowered(text.substr(at, keyEnd - at));
        if (keyword == "password") {
            addSpan(spans, value, end);
        } else if (keyword == "dbname") {
            // A database name that is itself a location is read once more by
            // nobody, but the server quotes it back when it names no database.
            for (Span inner : passwordSpans(text.substr(value, end - value))) {
                spans.push_back({value + inner.begin, inner.length});
            }
        }
        at = skipSpaces(text, end);
    }
}

}  // namespace

bool names(const std::string &location) {
    return schemeLength(location) != 0 || isKeywordValue(location);
}

std::string mistake(const std::string &location) {
    if (names(location)) {
        return "";
    }
    const std::size_t start = skipSpaces(location, 0);
    std::size_t colon = start;
    while (colon < location.size() &&
           (std::isalnum(static_cast<unsigned char>(location[colon])) != 0 ||
            (colon > start && std::strchr("+.-", location[colon]) != nullptr))) {
        ++colon;
    }
    if (colon == start || colon >= location.size() || location[colon] != ':' ||
        std::isalpha(static_cast<unsigned char>(location[start])) == 0) {
        return "";
    }
    const std::string scheme = location.substr(start, colon - start);
    const bool slashes = location.compare(colon, 3, "://") == 0;
    const bool postgres = lowered(scheme).rfind("postgres", 0) == 0;
    if (!slashes && !postgres) {
        return "";
    }
    const std::string shown = scheme + (slashes ? "://" : ":");
    return shown +
           "... is not a ledger location: a PostgreSQL one begins postgresql:// or "
           "postgres://, and a SQLite file whose name begins so is given as ./" +
           shown + "...";
}

std::string normalised(const std::string &location) {
    const std::size_t length = schemeLength(location);
    return lowered(location.substr(0, length)) + location.substr(length);
}

std::vector<Span> passwordSpans(const std::string &location) {
    std::vector<Span> spans;
    const std::size_t scheme = schemeLength(location);
    if (scheme != 0) {
        const std::size_t host = addUserPassword(location, scheme, spans);
        addPasswordParameters(location, host, spans);
    } else if (isKeywordValue(location)) {
        addKeywordPasswords(location, spans);
    }
    return spans;
}

std::string masked(const std::string &location) {
    std::string shown = location;
    std::vector<Span> spans = passwordSpans(location);
    // From the last span back, so that each replacement leaves the places of
    // the spans before it as they were.
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.begin > b.begin; });
    for (const Span &span : spans) {
        shown.replace(span.begin, span.length, hidden);
    }
    return shown;
}

std::string percentDecoded(const std::string &text) {
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const int high = at + 2 < text.size() && text[at] == '%' ? hexValue(text[at + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(text[at + 2]);
        if (low < 0) {
            decoded += text[at];
            continue;
        }
        decoded += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return decoded;
}

}  // namespace postgres_uri
