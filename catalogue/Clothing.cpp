#include "catalogue/Clothing.h"

#include <iostream>

void Clothing::readRecord(std::istream &in) {
    Product::readRecord(in);
    in >> size >> type;
}

void Clothing::displayDetails() {
    std::cout << "CLOTHING\n";
    Product::displayDetails();
    std::cout << "\nSize: " << size << "\nType: " << type;
}
