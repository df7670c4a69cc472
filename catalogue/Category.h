#pragma once

#include <memory>
#include <string_view>

class Product;
struct RecordFields;

// What sets the products of one catalogue file apart: the heading and the
// labels of their own fields in a listing, how many such fields a record
// has after the price, and how a product of their own is made from a
// record. The catalogue keeps its records by the category, and the
// categories' classes print themselves by it, so both print alike.
struct Category {
    static constexpr int maxOwnFields = 2;

    // The first line of a product's listing, with its line break.
    std::string_view heading;
    int ownFields;
    // Each own field's label, with the line break that goes before it.
    std::string_view labels[maxOwnFields];
    // A product holding texts of its own, copied from `fields`.
    std::unique_ptr<Product> (*make)(const RecordFields &fields);

    static const Category clothing;
    static const Category weapon;
    static const Category survivalGear;
};
