#pragma once

#include <string>
#include <vector>

// The user's own input as a usage error quotes it back. The input may hold
// PostgreSQL ledger locations; wherever a quoted text holds one of them as
// the user typed it, that location is shown with every span that holds a
// password as ***. Nothing else is masked: the letters of a password that
// stand elsewhere, in another value or in the shop's own words, are not the
// password, and masking them would garble the message and tell of the
// password by what it garbled.
class InputEcho {
  public:
    // An echo of input that holds no location.
    InputEcho() = default;

    // `input` is every text the user gave: the arguments and the values of
    // the environment variables that stand in for options. A location is
    // found as a whole text or after the first = of one (`--orders=...`).
    explicit InputEcho(const std::vector<std::string> &input);

    // Returns `text`, a text of the input or any part of one, with each
    // location of the input that it holds shown with its passwords masked.
    std::string shown(const std::string &text) const;

  private:
    struct Location {
        std::string typed;
        std::string masked;
    };

    void addLocation(const std::string &text);
    const Location *locationAt(const std::string &text, std::size_t at) const;

    // Longest first, so that a location that holds another is shown whole.
    std::vector<Location> locations;
};
