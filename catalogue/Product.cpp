/*
 * Reads the fields common to all products and prints them through one shared text: startText
 * resets it, appendDetails adds to it, and print writes it out.
 */
#include "catalogue/Product.h"

#include <iostream>
#include <string_view>

void Product::readRecord(RecordScanner &in) {
    double dollars = 0;
    in.readToken(name);
    in.readToken(model);
    in.readNumber(dollars);
    // Converts only a number that was really read; 2e9, a valid double but above maxDollars, fails
    // the scanner here.
    if (in && !Money::fromDollars(dollars, price)) {
        in.setFailed();
    }
}

void Product::displayDetails() {
    std::string &text = startText("");
    appendDetails(text);
    print(text);
}

void Product::displayBlock() {
    static constexpr std::string_view closing = "\n-------------------------\n";
    // This call is virtual, so a category's own lines come before the separator.
    displayDetails();
    std::cout.write(closing.data(), closing.size());
}

std::string &Product::startText(const char *heading) {
    static std::string text;
    text.assign(heading);
    return text;
}

void Product::appendDetails(std::string &text) const {
    char priceText[Money::maxTextLength];
    // Each line break goes in with the label after it: one append fewer a line.
    text.append("Name: ").append(name).append("\nModel: ").append(model).append("\nPrice: $");
    // format writes no terminating null, so the append relies on the length it returns.
    text.append(priceText, price.format(priceText));
}

void Product::print(const std::string &text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Product::createProduct(std::string n, std::string m, Money p) {
    name = std::move(n);
    model = std::move(m);
    price = p;
}
