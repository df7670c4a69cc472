#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/Category.h"
#include "catalogue/Money.h"
#include "catalogue/RecordScanner.h"

// Reads the fields that every record starts with: name, model and price. A
// price that is not a number, or too large to hold exactly, fails the
// scanner. `Text` is a string, or a view for a scanner opened whole.
template <typename Text>
void readCommonFields(RecordScanner &in, Text &name, Text &model, Money &price) {
    double dollars = 0;
    in.readToken(name);
    in.readToken(model);
    in.readNumber(dollars);
    if (!in) {
        return;
    }
    std::int64_t cents = 0;
    bool valid = in.lastNumberInCents(cents) ? Money::fromCentsWithin(cents, price)
                                             : Money::fromDollars(dollars, price);
    if (!valid) {
        in.setFailed();
    }
}

// One record of a catalogue file, its texts viewed where the file's bytes
// hold them.
struct RecordFields {
    std::string_view name;
    std::string_view model;
    Money price;
    // Just after the price's text, where the reading of the category's own
    // fields starts: a price token that runs on gives its rest to the next.
    const char *afterPrice = nullptr;
    std::string_view own[Category::maxOwnFields];

    // Reads the next record of `category`; success or failure shows only in
    // the scanner's state.
    // REQUIRES: `in` opened whole
    void read(RecordScanner &in, const Category &category) {
        readCommonFields(in, name, model, price);
        afterPrice = in.position();
        for (int field = 0; field < category.ownFields; ++field) {
            in.readToken(own[field]);
        }
    }
};
