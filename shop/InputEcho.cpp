#include "shop/InputEcho.h"

#include <algorithm>

#include "ledger/postgres/PostgresUri.h"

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

bool longerFirst(const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
}

}  // namespace

InputEcho::InputEcho(const std::vector<std::string> &input) {
    for (const std::string &text : input) {
        const std::size_t equals = text.find('=');
        if (postgres_uri::names(text) || equals == std::string::npos) {
            addLocation(text);
        } else {
            addLocation(text.substr(equals + 1));
        }
        if (!text.empty()) {
            texts.push_back(text);
        }
    }
    std::sort(locations.begin(), locations.end(),
              [](const Location &a, const Location &b) { return longerFirst(a.typed, b.typed); });
    std::sort(texts.begin(), texts.end(), longerFirst);
    std::sort(passwords.begin(), passwords.end());
    passwords.erase(std::unique(passwords.begin(), passwords.end()), passwords.end());
    passwords.erase(std::remove(passwords.begin(), passwords.end(), std::string()),
                    passwords.end());
}

// A password is known as it stands in the location and as libpq reads it:
// percent-decoded in a URI, unquoted in a keyword/value string.
void InputEcho::addLocation(const std::string &text) {
    if (!postgres_uri::names(text) || postgres_uri::passwordSpans(text).empty()) {
        return;
    }
    locations.push_back({text, postgres_uri::masked(text)});
    for (const postgres_uri::Span &span : postgres_uri::passwordSpans(text)) {
        const std::string written = text.substr(span.begin, span.length);
        passwords.push_back(written);
        passwords.push_back(postgres_uri::percentDecoded(written));
        passwords.push_back(unquoted(written));
    }
}

const InputEcho::Location *InputEcho::locationAt(const std::string &text, std::size_t at) const {
    for (const Location &location : locations) {
        if (text.compare(at, location.typed.size(), location.typed) == 0) {
            return &location;
        }
    }
    return nullptr;
}

std::string InputEcho::shown(const std::string &text) const {
    if (std::binary_search(passwords.begin(), passwords.end(), text)) {
        return hidden;
    }
    std::string echo;
    for (std::size_t at = 0; at < text.size();) {
        const Location *location = locationAt(text, at);
        if (location != nullptr) {
            echo += location->masked;
            at += location->typed.size();
        } else {
            echo += text[at++];
        }
    }
    return echo;
}

// The text of the input that stands whole at `at` in `list`, up to a blank
// or the end.
const std::string *InputEcho::textAt(const std::string &list, std::size_t at) const {
    for (const std::string &text : texts) {
        const std::size_t end = at + text.size();
        if (list.compare(at, text.size(), text) == 0 && (end == list.size() || list[end] == ' ')) {
            return &text;
        }
    }
    return nullptr;
}

// A list that is not made of the input's texts is shown as one text.
std::string InputEcho::shownList(const std::string &list) const {
    std::string echo;
    for (std::size_t at = 0; at < list.size();) {
        const std::string *text = textAt(list, at);
        if (text == nullptr) {
            return echo + shown(list.substr(at));
        }
        echo += shown(*text);
        at += text->size();
        if (at < list.size()) {
            echo += ' ';
            ++at;
        }
    }
    return echo;
}
