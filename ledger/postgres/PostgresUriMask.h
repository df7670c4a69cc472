#pragma once

#include <string>
#include <vector>

// Hides the passwords of one PostgreSQL ledger location in everything that
// the ledger says about it. The passwords are found twice: by the location's
// grammar, which finds them also in a location that libpq cannot parse (its
// syntax errors quote the location), and by libpq's own parse, which finds
// the password that libpq would send, however it is spelt. No text that
// passes through the mask holds either.
class PostgresUriMask {
  public:
    explicit PostgresUriMask(const std::string &location);

    // The location as messages name it, with every password as ***.
    const std::string &shown() const { return shownLocation; }

    // Returns `text`, a message of libpq's or of the server's, with the
    // location shown as shown() shows it wherever it is quoted, and every
    // password that it quotes replaced by ***.
    std::string scrub(std::string text) const;

  private:
    void findSecrets();
    bool spansHold(const std::string &password) const;
    void showParsedOptions();

    std::string location;
    std::string libpqLocation;
    std::string libpqPassword;
    std::string shownLocation;
    // Longest first, so that a password that holds another is replaced whole.
    std::vector<std::string> secrets;
};
