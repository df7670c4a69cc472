#pragma once

#include <string>

#include "Till.h"
#include "Transcript.h"

// Checks the order of `customer`, whose last checkout at `till` was given
// `answer`, out again a moment later as long as it is still open, until it is
// recorded. A customer who never gets a number fails the test; returns false
// then, with the order left open.
bool checkOutUntilRecorded(Till &till, const std::string &customer, Till::Answer answer,
                           Transcript &transcript);

// Serves `count` customers at `till`, one after another, named `prefix`
// and their number from `first` on, each checking out until the order is
// recorded. Returns false, having served no one after, when one never gets
// a number.
bool serveCustomers(Till &till, const std::string &prefix, int first, int count,
                    Transcript &transcript);
