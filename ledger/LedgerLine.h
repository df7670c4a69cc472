#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One ordered product as the ledger keeps it: everything needed to pick and
// ship it without the catalogue, which may have changed since.
struct LedgerLine {
    // 0 is the product added first.
    int position = 0;
    // "clothing", "weapon" or "survival gear".
    std::string category;
    std::string name;
    std::string model;
    std::int64_t priceCents = 0;
    // The category's own fields under their own names, in the order of the
    // category's record: clothing has size and type, a weapon has purpose,
    // survival gear has type and shelf_life.
    std::vector<std::pair<std::string, std::string>> fields;
};
