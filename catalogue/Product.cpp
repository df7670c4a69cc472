#include "catalogue/Product.h"

#include <iostream>

void Product::readRecord(RecordScanner &in) {
    double dollars = 0;
    in.readToken(name);
    in.readToken(model);
    in.readNumber(dollars);
    if (in && !Money::fromDollars(dollars, price)) {
        in.setFailed();
    }
}

void Product::displayDetails() {
    // Each line break goes out with the label after it: one insertion fewer
    // per line, which counts when a large catalogue is listed.
    std::cout << "Name: " << name << "\nModel: " << model << "\nPrice: $" << price;
}

void Product::displayBlock() {
    displayDetails();
    std::cout << "\n-------------------------\n";
}

void Product::createProduct(std::string n, std::string m, Money p) {
    name = std::move(n);
    model = std::move(m);
    price = p;
}
