#pragma once

#include <string>

#include "ledger/LedgerRange.h"

// What a shop is set up with when it is created: the one pair of credentials
// that its login accepts, whether the password is typed at a terminal that
// should not show it, and where its catalogue is. The command line fills in
// what an operator chooses there.
struct ShopSettings {
    std::string loginUsername = "user";
    std::string loginPassword = "123";
    // The file whose first line is the password, taking the place of
    // loginPassword when not empty; read when the shop starts.
    std::string loginPasswordFile;
    bool hidePasswordTyping = false;
    // The folder that holds the catalogue files; empty for the working
    // directory.
    std::string catalogueFolder;
    // Where checked-out orders are recorded: the path of a ledger file, or
    // empty for no ledger.
    std::string ordersLocation;
    // Whether --orders or SHOP_ORDERS gave a location, even an empty one:
    // `shop check --orders ""` is a mistake, not a check of the catalogue.
    bool ordersNamed = false;
    // Where the shop's log goes: "stderr" or empty for standard error,
    // "syslog", or the path of a file. `shop check` and `shop orders` always
    // report on standard error.
    std::string logDestination;
    // Where the customer is connected from, as the log names it (see
    // ssh_peer::described).
    std::string peer = "local";
    // `shop orders` prints CSV instead of a table.
    bool ordersAsCsv = false;
    // The orders that `shop orders` prints.
    LedgerRange ordersRange;
    // The ledgers that `shop copy` copies from and to.
    std::string copySource;
    std::string copyTarget;

    // The defaults, with SHOP_USERNAME and SHOP_PASSWORD taking the place of
    // the credentials where they are set, and SHOP_PASSWORD_FILE naming the
    // password's file (empty counts as unset); the password is hidden when
    // standard input is a terminal; the peer is SSH_CONNECTION's client.
    static ShopSettings fromEnvironment();
};
