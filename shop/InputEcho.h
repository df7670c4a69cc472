#pragma once

#include <string>
#include <vector>

// The user's own input as a usage error quotes it back. The input may hold a
// PostgreSQL ledger location, and its password may turn up again anywhere
// the user typed it: the location typed twice, or without its option, or a
// password typed by mistake as another option's value. Each is quoted with
// every password of every such location in the input as ***. Only what the
// user typed is masked: the shop's own words around it stay whole, since
// masking a short password wherever its letters occur would garble them and
// tell of the password by what it garbled.
class InputEcho {
  public:
    // An echo of input that holds no location.
    InputEcho() = default;

    // `input` is every text the user gave: the arguments and the values of
    // the environment variables that stand in for options. A location is
    // found as a whole text or after the first = of one (`--orders=...`).
    explicit InputEcho(const std::vector<std::string> &input);

    // Returns true iff some location in the input holds a password.
    bool holdsPasswords() const { return !secrets.empty(); }

    // Returns `input`, a text of the input or any part of one, with every
    // password of the input's locations replaced by ***.
    std::string shown(std::string input) const;

  private:
    void addSecretsOf(const std::string &location);

    // Longest first, so that a password that holds another is replaced whole.
    std::vector<std::string> secrets;
};
