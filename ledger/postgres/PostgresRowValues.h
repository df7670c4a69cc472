#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>

#include "ledger/LedgerRowValues.h"

// The one row of a result of libpq's single-row mode, in the text form of
// its values; bytea columns are turned back into their bytes.
class PostgresRowValues : public LedgerRowValues {
  public:
    // `row` must outlive this.
    explicit PostgresRowValues(const PGresult *row) : row(row) {}

    bool number(int column, std::int64_t &value) const override;
    bool bytes(int column, std::string &value) const override;

  private:
    const PGresult *row;
};
