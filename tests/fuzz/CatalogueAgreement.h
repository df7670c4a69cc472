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

// Compares what `shop check` reports of the catalogue files in `folder`
// (`report`) with what loading each file by stream extraction gives
// (StreamCatalogueReference.h), which shares nothing with the shop's
// catalogue code: each file's line, its count of products and, where it
// stopped, the record, the lines and the reason, and a warning for each
// record that runs on to another line, at the record's line and no other.
// A file that is there but is no regular file is only known to be refused.
// Returns the first difference, or an empty string.
std::string compareCheckWithStreamLoads(const std::string &folder, const std::string &report);
