#pragma once

#include <string>
#include <vector>

// The user's own input as a usage error quotes it back. The input may hold
// PostgreSQL ledger locations: wherever a quoted text holds one of them as
// the user typed it, that location is shown with every span that holds a
// password as ***, and a quoted text that is, whole, one of those passwords
// (as typed, percent-decoded or unquoted: the password typed on its own) is
// shown as ***. Nothing else is masked: the letters of a password that
// stand elsewhere, inside another value or in the shop's own words, are not
// the password, and masking them would garble the message and tell of the
// password by what it garbled.
class InputEcho {
  public:
    // An echo of input that holds no location.
    InputEcho() = default;

    // `input` is every text the user gave: the arguments and the values of
    // the environment variables that stand in for options. A location is
    // found as a whole text or, in a text that is none, after its first =
    // (`--orders=...`).
    explicit InputEcho(const std::vector<std::string> &input);

    // Returns true iff some location in the input holds a password.
    bool holdsPasswords() const { return !passwords.empty(); }

    // Returns `text`, a text of the input or any part of one, as the error
    // quotes it.
    std::string shown(const std::string &text) const;

    // Returns `list`, texts of the input joined by blanks, with each text
    // shown as shown() shows it.
    std::string shownList(const std::string &list) const;

  private:
    struct Location {
        std::string typed;
        std::string masked;
    };

    void addLocation(const std::string &text);
    const Location *locationAt(const std::string &text, std::size_t at) const;
    const std::string *textAt(const std::string &list, std::size_t at) const;

    // Longest first, so that a location that holds another is shown whole.
    std::vector<Location> locations;
    std::vector<std::string> passwords;
    // Longest first, so that a text that holds a blank is taken whole.
    std::vector<std::string> texts;
};
