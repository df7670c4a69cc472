#pragma once

#include <memory>
#include <string>

#include "LedgerBackends.h"

// The SQL of a ledger of the first schema: see LedgerPlace::writeFirstSchema.
extern const char *const postgresFirstSchemaLedger;

// A fresh database in the test set-up's PostgreSQL server.
// REQUIRES: the server is available (SHOP_REQUIRE_POSTGRES).
class PostgresDatabasePlace : public LedgerPlace {
  public:
    PostgresDatabasePlace();

    std::string location() const override;
    // The server keeps its own storage whole; what is left to check is that
    // the ledger's tables can be read.
    std::string checkIntegrity() const override;
    void markNewerSchema() const override;
    void markPreviousRelease() const override;
    void writeFirstSchema() const override;
    // Every new session of the database is read-only until the holder goes;
    // the sessions open when it comes and goes are cut off, so that a
    // running shop connects again and meets the new setting.
    std::shared_ptr<void> stopWrites(std::string &why) const override;
    LedgerStatus open(LedgerAccess access, int lockTimeoutMilliseconds,
                      std::unique_ptr<Ledger> &ledger) const override;
    // SELECT … FOR UPDATE of the invoice counter's row.
    std::shared_ptr<void> holdCheckoutLock() const override;
    // A login of its own that may only select.
    std::shared_ptr<void> readOnlyAccess(std::string &readOnly, std::string &shown,
                                         std::string &why) const override;

    const std::string &databaseName() const { return database; }

  private:
    std::string database;
};
