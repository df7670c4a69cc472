#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Subprocess.h"

// One real shop program that customers use one after another, driven a turn
// at a time as a customer at its terminal would: log in, add a product,
// check out, and check out again while the order stays open.
class Till {
  public:
    // What a customer was told at one checkout.
    struct Answer {
        int invoiceNumber = 0;  // 0: the order could not be recorded and is still open
        bool ended = false;     // the shop ended or gave no answer before its timeout
        double seconds = 0;     // from the checkout command to the answer
    };

    // Starts the shop in `directory`, which holds the catalogue, on the ledger
    // at `uri`, inside the network namespace `netns` unless it is empty, and
    // waits until it shows its login (or ends).
    Till(const std::string &directory, const std::string &uri, const std::string &netns = "");

    // Logs in a new customer named `customer`, adds the catalogue's first
    // product and checks out.
    Answer checkOut(const std::string &customer);

    // Checks the still open order out again.
    Answer retry();

    // Cancels the open order; `invoiceNumber` is the number printed instead
    // when the shop finds the order recorded already.
    Answer cancel();

    // Returns true iff the last answer left the customer's order open.
    bool hasOpenOrder() const { return orderOpen; }

    // How many checkouts (first ones and retries) the till has typed so far;
    // another thread may ask while the till's own waits for an answer.
    int checkoutsTyped() const { return typed; }

    // Ends the shop, leaving an order that is still open first, and returns
    // how it ended.
    subprocess::Outcome close();

  private:
    Answer answer();

    subprocess::Child child;
    std::size_t seen = 0;    // the end of the last answer in the shop's output
    bool orderOpen = false;  // the last answer was that the order is still open
    std::atomic<int> typed{0};
};

// Writes the three catalogue files of the tills' shops into `directory`.
void writeTillCatalogue(const std::string &directory);

// Every product of a till's shop adds one line to an order.
constexpr std::size_t linesOfATillOrder = 1;
