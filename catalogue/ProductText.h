#pragma once

#include <string_view>

#include "catalogue/Category.h"
#include "catalogue/Money.h"

// What a listing shows of one product, as views of texts kept elsewhere.
struct ProductText {
    // Null for a product of no category, which has no heading and no own
    // fields.
    const Category *category = nullptr;
    std::string_view name;
    std::string_view model;
    Money price;
    std::string_view own[Category::maxOwnFields];
};
