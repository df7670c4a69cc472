/*
 * Takes customers through checkouts at a Till until each order has an invoice number, and notes
 * every answer in the Transcript. serveCustomers makes a customer's first checkout and hands the
 * answer to checkOutUntilRecorded, which does the retries.
 */
#include "Customers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A customer gives up after this many checkouts of one order, some 30 s of
// the shop's answers that it is still open.
constexpr int attemptsPerCustomer = 300;

}  // namespace

bool checkOutUntilRecorded(Till &till, const std::string &customer, Till::Answer answer,
                           Transcript &transcript) {
    // Counting starts at 1 because the caller made and noted the first checkout, so at most 299
    // retries follow.
    for (int attempt = 1;
         answer.invoiceNumber == 0 && !answer.ended && attempt < attemptsPerCustomer; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = till.retry();
        transcript.told(customer, answer);
    }
    // A shop that ended without a number lands here too.
    if (answer.invoiceNumber == 0) {
        ADD_FAILURE() << customer << " never got an invoice number"
                      << (answer.ended ? ": the shop ended" : "");
        return false;
    }
    return true;
}

bool serveCustomers(Till &till, const std::string &prefix, int first, int count,
                    Transcript &transcript) {
    for (int customer = first; customer < first + count; ++customer) {
        const std::string name = prefix + " customer " + std::to_string(customer);
        const Till::Answer answer = till.checkOut(name);
        transcript.told(name, answer);
        if (!checkOutUntilRecorded(till, name, answer, transcript)) {
            return false;
        }
    }
    return true;
}
