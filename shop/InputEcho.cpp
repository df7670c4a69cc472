#include "shop/InputEcho.h"

#include <algorithm>

#include "ledger/PostgresUri.h"

namespace {

const std::string hidden = "***";

// A keyword/value string's quoted value as libpq reads it: without its
// quotes, each backslash taking the character after it as it is.
std::string unquoted(const std::string &text) {
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') {
        return text;
    }
    std::string value;
    for (std::size_t at = 1; at + 1 < text.size(); ++at) {
        at += text[at] == '\\' && at + 2 < text.size() ? 1 : 0;
        value += text[at];
    }
    return value;
}

}  // namespace

InputEcho::InputEcho(const std::vector<std::string> &input) {
    for (const std::string &text : input) {
        addSecretsOf(text);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            addSecretsOf(text.substr(equals + 1));
        }
    }
    std::sort(secrets.begin(), secrets.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
}

// A password is masked as it stands in the location and as libpq reads it:
// percent-decoded in a URI, unquoted in a keyword/value string.
void InputEcho::addSecretsOf(const std::string &location) {
    if (!postgres_uri::names(location)) {
        return;
    }
    for (const postgres_uri::Span &span : postgres_uri::passwordSpans(location)) {
        const std::string written = location.substr(span.begin, span.length);
        secrets.push_back(written);
        secrets.push_back(postgres_uri::percentDecoded(written));
        secrets.push_back(unquoted(written));
    }
}

std::string InputEcho::shown(std::string input) const {
    for (const std::string &secret : secrets) {
        for (std::size_t at = input.find(secret); at != std::string::npos;
             at = input.find(secret, at + hidden.size())) {
            input.replace(at, secret.size(), hidden);
        }
    }
    return input;
}
