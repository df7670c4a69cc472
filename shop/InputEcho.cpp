#include "shop/InputEcho.h"

#include <algorithm>

#include "ledger/PostgresUri.h"

InputEcho::InputEcho(const std::vector<std::string> &input) {
    for (const std::string &text : input) {
        addLocation(text);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            addLocation(text.substr(equals + 1));
        }
    }
    std::sort(locations.begin(), locations.end(), [](const Location &a, const Location &b) {
        return a.typed.size() != b.typed.size() ? a.typed.size() > b.typed.size()
                                                : a.typed < b.typed;
    });
}

// Only a location with a password has anything to mask.
void InputEcho::addLocation(const std::string &text) {
    if (postgres_uri::names(text) && !postgres_uri::passwordSpans(text).empty()) {
        locations.push_back({text, postgres_uri::masked(text)});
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
