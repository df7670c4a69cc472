#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Dialogue.h"
#include "LedgerBackends.h"
#include "ScratchDirectory.h"
#include "ShopScreens.h"
#include "Subprocess.h"
#include "ledger/LedgerOrder.h"

namespace shop_texts {

// The dialogue folder a-customer-adds-a-product-and-checks-out, in the
// pieces that the end-to-end ledger tests put together again: Ann logs in,
// adds the jacket, product 0 of its catalogue, and checks out to 1 Road.
struct JacketCheckout {
    Dialogue dialogue;
    // The username and password lines of the input.
    std::string login;
    // The welcome and the username prompt.
    std::string banner;
    // All that is shown up to "Product added.\n" of the jacket.
    std::string loggedIn;
    std::string menu;
    // From the menu to Ann's delivery details, before the invoice number.
    std::string checkoutOfJacket;
    // Between the invoice number and the next banner.
    std::string thanks;

    // Read once; a folder that does not fall into these pieces fails the
    // test that reads it first.
    static const JacketCheckout &get();
};

// What a shop whose ledger cannot record the checkout says, and what it says
// when it cannot tell whether the ledger recorded it; no dialogue folder can
// show either.
using shop_screens::notRecorded;
using shop_screens::outcomeUnknown;

// Writes the dialogue folder's catalogue (a jacket, a crossbow and a water
// bottle) into `directory`.
void writeCatalogue(const ScratchDirectory &directory);

// The invoice numbers that `output` prints, in order.
std::vector<int> printedInvoices(const std::string &output);

// The operator's lines of `standardError` but the notes of a shop's start:
// the one it gives when it creates a new ledger, which only the first shop
// on a new SQLite file gives, and a PostgreSQL ledger's standby state, which
// every shop on one gives.
std::string besidesStartNotes(const std::string &standardError);

// `standardError` without the notes of outcomes that were unknown and then
// settled: a server that ends a session just as a checkout is sent leaves
// one, however quickly the test moves on.
std::string besidesSettledOutcomes(const std::string &standardError);

}  // namespace shop_texts

// Shops checking out at once, in groups that each run in a folder of their
// own, as on a front-end machine of their own.
struct Crowd {
    int groups;
    int shopsPerGroup;
    int checkoutsPerShop;
};

// The real shop program on one ledger, in a folder with the catalogue of
// shop_texts::writeCatalogue().
class ShopOnLedger {
  public:
    ShopOnLedger();

    // Where the ledger lives. REQUIRES: set before any other call.
    std::unique_ptr<LedgerPlace> place;

    // The shop in `directory`, the catalogue's by default, on the ledger.
    subprocess::Command withLedger(const std::string &input,
                                   const std::string &directory = "") const;
    subprocess::Outcome runWithLedger(const std::string &input) const;
    subprocess::Outcome runWithoutLedger(const std::string &input) const;

    // Every order the ledger holds, read as the operator's view reads them.
    std::vector<LedgerOrder> recordedOrders() const;

    // What `shop orders --orders LOCATION` with `options` prints, each time
    // placed as <time> once its form is checked.
    std::string ordersReport(const std::vector<std::string> &options) const;

    // Runs `crowd`; every invoice number is printed once, to the customer
    // whose order the ledger holds under it, and the numbers run from 1000
    // without a gap.
    void expectEveryNumberOnceAndWithoutAGap(const Crowd &crowd) const;

  private:
    ScratchDirectory catalogue;
};
