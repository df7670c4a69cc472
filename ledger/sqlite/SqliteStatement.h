#pragma once

#include <cstdint>
#include <string>

#include "ledger/LedgerRowValues.h"
#include "ledger/sqlite/SqliteHandles.h"

// One prepared SQL statement whose values are bound as parameters, never
// spliced into its text, and whose result rows are stepped through.
class SqliteStatement : public LedgerRowValues {
  public:
    // Prepares `sql` on `connection`; ok() tells whether that worked.
    SqliteStatement(sqlite3 *connection, const char *sql);

    bool ok() const { return handle != nullptr; }

    // Bind the next parameter, counting from the first.
    SqliteStatement &bind(const std::string &text);
    SqliteStatement &bind(std::int64_t number);

    // Runs the statement to its next row. Returns true while there is a row;
    // false when it is done or failed, which failed() tells apart.
    bool step();
    bool failed() const { return lastResult != SQLITE_DONE && lastResult != SQLITE_ROW; }

    // Runs the statement to its end and returns true when it succeeded.
    bool run();

    // Makes the statement ready to run again, with nothing bound.
    void reset();

    // The columns of the current row, counting from 0.
    std::string text(int column) const;
    std::int64_t number(int column) const;

    // The same, strictly: true only for an integer, and for a text or a blob.
    bool number(int column, std::int64_t &value) const override;
    bool bytes(int column, std::string &value) const override;

  private:
    SqliteStatementHandle handle;
    int nextParameter = 1;
    int lastResult = SQLITE_OK;
};
