#include "ledger/postgres/PostgresUriMask.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "ledger/postgres/PostgresUri.h"

namespace {

const char *const hidden = "***";

struct OptionsFreer {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using ParsedOptions = std::unique_ptr<PQconninfoOption, OptionsFreer>;

// What libpq makes of `location`, or null where it cannot parse it.
ParsedOptions parse(const std::string &location) {
    char *error = nullptr;
    ParsedOptions options(PQconninfoParse(location.c_str(), &error));
    PQfreemem(error);
    return options;
}

std::string passwordOf(const PQconninfoOption *options) {
    for (const PQconninfoOption *option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::string(option->keyword) == "password" && option->val != nullptr) {
            return option->val;
        }
    }
    return "";
}

// Replaces every `from` in `text` with `to`, never looking into what it put
// in.
void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    if (from.empty()) {
        return;
    }
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// `text` as the ledger's one-line messages carry it: each run of blanks and
// line breaks as one space, none at either end.
std::string collapsed(const std::string &text) {
    std::string line;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            space = !line.empty();
            continue;
        }
        line += space ? std::string(" ") + c : std::string(1, c);
        space = false;
    }
    return line;
}

// A keyword/value string's value as libpq reads it: without its quotes, each
// backslash taking the character after it as it is.
std::string unquoted(const std::string &text) {
    const bool quotes = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
    const std::string inner = quotes ? text.substr(1, text.size() - 2) : text;
    std::string value;
    for (std::size_t at = 0; at < inner.size(); ++at) {
        if (inner[at] == '\\' && at + 1 < inner.size()) {
            ++at;
        }
        value += inner[at];
    }
    return value;
}

// A value as a keyword/value connection string quotes it.
std::string quoted(const std::string &value) {
    if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos) {
        return value;
    }
    std::string text = "'";
    for (char c : value) {
        text += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    }
    return text + "'";
}

}  // namespace

PostgresUriMask::PostgresUriMask(const std::string &location)
    : location(location), libpqLocation(postgres_uri::normalised(location)) {
    findSecrets();
    shownLocation = postgres_uri::masked(location);
    // Where the grammar missed what libpq reads as the password, the location
    // is shown as libpq's options instead. Nothing else in the shown text is
    // changed for the password's sake: what was changed would tell of it.
    if (!libpqPassword.empty() && !spansHold(libpqPassword)) {
        showParsedOptions();
    }
}

// A span holds the password as libpq reads it: percent-decoded in a URI,
// unquoted and unescaped in a keyword/value string.
bool PostgresUriMask::spansHold(const std::string &password) const {
    for (postgres_uri::Span span : postgres_uri::passwordSpans(location)) {
        const std::string text = location.substr(span.begin, span.length);
        if (text == password || postgres_uri::percentDecoded(text) == password ||
            unquoted(text) == password) {
            return true;
        }
    }
    return false;
}

void PostgresUriMask::findSecrets() {
    for (postgres_uri::Span span : postgres_uri::passwordSpans(location)) {
        std::string text = location.substr(span.begin, span.length);
        secrets.push_back(postgres_uri::percentDecoded(text));
        secrets.push_back(std::move(text));
    }
    ParsedOptions options = parse(libpqLocation);
    libpqPassword = passwordOf(options.get());
    secrets.push_back(libpqPassword);
    for (std::size_t secret = 0, found = secrets.size(); secret < found; ++secret) {
        secrets.push_back(collapsed(secrets[secret]));
    }
    std::sort(secrets.begin(), secrets.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
}

void PostgresUriMask::showParsedOptions() {
    ParsedOptions options = parse(libpqLocation);
    shownLocation.clear();
    for (const PQconninfoOption *option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr) {
            continue;
        }
        const bool password = std::string(option->keyword) == "password";
        shownLocation += (shownLocation.empty() ? "" : " ") + std::string(option->keyword) + "=" +
                         (password ? hidden : quoted(option->val));
    }
}

std::string PostgresUriMask::scrub(std::string text) const {
    replaceAll(text, location, shownLocation);
    replaceAll(text, libpqLocation, shownLocation);
    replaceAll(text, collapsed(libpqLocation), shownLocation);
    // libpq and the server quote every value they name whole, so a password
    // is masked where it stands quoted; masking it wherever its letters
    // occur would garble the message and tell of the password by what it
    // garbled.
    for (const std::string &secret : secrets) {
        replaceAll(text, '"' + secret + '"', std::string("\"") + hidden + '"');
    }
    return text;
}
