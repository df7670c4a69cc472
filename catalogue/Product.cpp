#include "catalogue/Product.h"

#include <iostream>

void Product::readRecord(std::istream &in) {
    double dollars = 0;
    in >> name >> model >> dollars;
    if (in && !Money::fromDollars(dollars, price)) {
        in.setstate(std::ios::failbit);
    }
}

void Product::displayDetails() {
    std::cout << "Name: " << name << '\n' << "Model: " << model << '\n' << "Price: $" << price;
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
