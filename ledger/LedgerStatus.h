#pragma once

#include <string>
#include <utility>

// The outcome of a ledger operation: success, or a failure that carries a
// message in words an operator can act on. Failures never cross the ledger's
// interface as exceptions or as a bare false.
class LedgerStatus {
  public:
    static LedgerStatus success() { return LedgerStatus(); }
    static LedgerStatus failure(std::string message) { return LedgerStatus(std::move(message)); }

    bool ok() const { return !failed; }

    // Empty on success.
    const std::string &message() const { return text; }

  private:
    LedgerStatus() = default;
    explicit LedgerStatus(std::string message) : failed(true), text(std::move(message)) {}

    bool failed = false;
    std::string text;
};
