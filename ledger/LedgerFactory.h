#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"

// Opens the ledger at `location`: a PostgreSQL connection URI (postgresql://
// or postgres://) or else the path of a SQLite file. On success `ledger`
// holds it; on failure the status says why it cannot be opened as `access`
// asks, and `ledger` is left as it was.
LedgerStatus openLedger(const std::string &location, LedgerAccess access,
                        std::unique_ptr<Ledger> &ledger);
