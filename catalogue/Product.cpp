#include "catalogue/Product.h"

#include <iostream>

#include "catalogue/OutputBuffer.h"
#include "catalogue/RecordFields.h"

namespace {

// Room for a product of the usual size in one write; a longer one goes in
// more.
constexpr std::size_t detailsSize = 1024;

}  // namespace

void Product::readRecord(RecordScanner &in) {
    readCommonFields(in, name, model, price);
}

void Product::displayDetails() {
    OutputBuffer out(detailsSize);
    out.appendDetails(text());
}

ProductText Product::text() const {
    ProductText shown;
    shown.name = name;
    shown.model = model;
    shown.price = price;
    return shown;
}

void Product::displayBlock() {
    static constexpr std::string_view closing = "\n-------------------------\n";
    // This call is virtual, so a category's own lines come before the separator.
    displayDetails();
    std::cout.write(closing.data(), closing.size());
}

void Product::createProduct(std::string n, std::string m, Money p) {
    name = std::move(n);
    model = std::move(m);
    price = p;
}
