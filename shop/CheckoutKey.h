#pragma once

#include <string>

// The key that a shop gives an order it sends to the ledger: 128 bits from
// the system's random source, as 32 lowercase hexadecimal digits. The ledger
// records an order at most once per key, so the shop can send the same
// order again, under the same key, when it could not tell whether the first
// send was recorded.
namespace checkout_key {

// Sets `key` to a new key. Returns false, with the reason in `why`, when the
// system's random source cannot be read.
bool make(std::string &key, std::string &why);

}  // namespace checkout_key
