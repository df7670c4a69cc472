#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

// An order whose commit failed at the disk, and failed again when it was
// sent again. That commit may be in the write-ahead log past the last good
// one, where no shop sees it but where a crash before the next commit would
// bring it back at the next start. Any later commit takes its place there,
// so it is settled for good once one has: found under its key (brought back
// by a start meanwhile), or else not recorded.
class SqliteUnsettledOrder {
  public:
    // `why` says what happened, for the operator. REQUIRES: the failed
    // transaction is rolled back.
    SqliteUnsettledOrder(sqlite3 *connection, std::string checkoutKey, std::string why);

    const std::string &key() const { return checkoutKey; }
    const std::string &why() const { return reason; }

    // Returns true once the order is settled, with `invoiceNumber` its
    // number or 0 when it is not recorded, after making a commit of its own
    // take the failed one's place if no other did; false while the disk
    // still fails.
    bool settle(int &invoiceNumber);

  private:
    // Reads the order's number (0 when its key is not recorded) and the
    // counter from one state of the file.
    bool read(int &invoiceNumber, std::int64_t &next);
    bool commitInItsPlace();

    sqlite3 *connection;
    std::string checkoutKey;
    std::string reason;
    // The counter as the failed commit found it, which any commit after it
    // moves on; -1 when it could not be read.
    std::int64_t counterBefore = -1;
};
