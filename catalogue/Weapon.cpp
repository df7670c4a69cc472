#include "catalogue/Weapon.h"

#include <iostream>

void Weapon::readRecord(std::istream &in) {
    Product::readRecord(in);
    in >> purpose;
}

void Weapon::displayDetails() {
    std::cout << "WEAPON\n";
    Product::displayDetails();
    std::cout << "\nPurpose: " << purpose;
}
