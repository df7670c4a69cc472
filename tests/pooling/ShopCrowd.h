#pragma once

#include <string>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "Subprocess.h"

// Real shop programs on one PostgreSQL ledger, started at once in a folder
// with the small test catalogue, for the tests of how many server
// connections they take.
class ShopCrowd {
  public:
    // Shops on the ledger at `location`, in the database `database` of
    // `server`, whose connections the crowd counts.
    ShopCrowd(const PostgresTestServer &server, std::string database, std::string location);

    // Starts a shop whose customer has typed `input` so far; more can be
    // typed through the child.
    subprocess::Child start(const std::string &input = "") const;

    // One customer's whole visit: login, the jacket added, checkout.
    static std::string checkoutOf(int customer);

    // The server processes of the shops' connections to the database, as
    // the server lists them (pg_stat_activity).
    std::vector<std::string> serverConnections() const;

    // Waits until the shops hold no connection, for `seconds` at most;
    // returns false when they still hold some.
    bool connectionsGoneWithin(int seconds) const;

    // The invoice numbers that the ledger holds, lowest first.
    std::vector<int> recordedInvoices() const;

  private:
    const PostgresTestServer &server;
    std::string database;
    std::string location;
    ScratchDirectory catalogue;
};

// The invoice numbers from `first` to `first + count - 1`.
std::vector<int> invoicesFrom(int first, int count);
