#pragma once

#include <string>

#include "ledger/LedgerOrder.h"

// An order as a waiting shop leaves it in the write queue's file for the
// shop that holds the lock to commit with its own: its fields one after the
// other, each text after its length.
namespace sqlite_spooled_order {

std::string encode(const LedgerOrder &order);

// Returns false for bytes that encode() did not make whole.
bool decode(const std::string &bytes, LedgerOrder &order);

}  // namespace sqlite_spooled_order
