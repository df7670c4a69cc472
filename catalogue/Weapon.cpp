#include "catalogue/Weapon.h"

#include <iostream>

void Weapon::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(purpose);
}

void Weapon::displayDetails() {
    std::cout << "WEAPON\n";
    Product::displayDetails();
    std::cout << "\nPurpose: " << purpose;
}
