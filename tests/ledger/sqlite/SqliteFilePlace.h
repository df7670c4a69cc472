#pragma once

#include <memory>
#include <string>

#include "LedgerBackends.h"
#include "ScratchDirectory.h"

// The SQL of a ledger of the first schema: see LedgerPlace::writeFirstSchema.
extern const char *const sqliteFirstSchemaLedger;

// A SQLite ledger file, not yet made, in a scratch folder of its own.
class SqliteFilePlace : public LedgerPlace {
  public:
    std::string location() const override { return directory.path() + "/orders.ledger"; }
    std::string checkIntegrity() const override;
    void markNewerSchema() const override;
    void markPreviousRelease() const override;
    void writeFirstSchema() const override;
    std::shared_ptr<void> stopWrites(std::string &why) const override;
    LedgerStatus open(LedgerAccess access, int lockTimeoutMilliseconds,
                      std::unique_ptr<Ledger> &ledger) const override;
    // BEGIN IMMEDIATE: the write lock of the whole file.
    std::shared_ptr<void> holdCheckoutLock() const override;
    // The same path, the file made read-only.
    std::shared_ptr<void> readOnlyAccess(std::string &readOnly, std::string &shown,
                                         std::string &why) const override;

  private:
    ScratchDirectory directory;
};
