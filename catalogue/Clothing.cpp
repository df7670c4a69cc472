#include "catalogue/Clothing.h"

#include <iostream>

void Clothing::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(size);
    in.readToken(type);
}

void Clothing::displayDetails() {
    std::cout << "CLOTHING\n";
    Product::displayDetails();
    std::cout << "\nSize: " << size << "\nType: " << type;
}
