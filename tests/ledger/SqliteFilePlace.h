#pragma once

#include <memory>
#include <string>

#include "LedgerBackends.h"
#include "ScratchDirectory.h"

// A SQLite ledger file, not yet made, in a scratch folder of its own.
class SqliteFilePlace : public LedgerPlace {
  public:
    std::string location() const override { return directory.path() + "/orders.ledger"; }
    std::string checkIntegrity() const override;
    void markNewerSchema() const override;
    std::shared_ptr<void> stopWrites(std::string &why) const override;

  private:
    ScratchDirectory directory;
};
