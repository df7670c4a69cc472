#pragma once

#include <cstdint>
#include <string>

// The values of one result row as a database hands them over, counting
// columns from 0. A value that is missing or of another kind than asked for
// is reported, never converted: a damaged ledger must not pass a wrong
// number or a truncated text for a right one.
class LedgerRowValues {
  public:
    virtual ~LedgerRowValues() = default;

    // Returns true and sets `value` iff the column holds a whole number that
    // fits 64 bits.
    virtual bool number(int column, std::int64_t &value) const = 0;

    // Returns true and sets `value` to every byte of the column iff it holds
    // a text or bytes.
    virtual bool bytes(int column, std::string &value) const = 0;
};
