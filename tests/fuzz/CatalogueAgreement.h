#pragma once

#include <string>

// Compares the two ways an operator sees one catalogue: what a customer's
// browse lists (`browsed`, the shop's whole standard output of a visit that
// browses first) and what `shop check` reports (`report`). Each file's count
// of products must be the number of its category's blocks in the listing,
// in load order; each warning about a price (not above zero, not wholly a
// number, more than two decimals) must name a product that the listing shows
// with the price and the field the warning says; a model listed c times must
// have c - 1 warnings that it is also elsewhere. Returns the first
// disagreement, or an empty string.
std::string compareBrowseWithCheck(const std::string &browsed, const std::string &report);
