#include "catalogue/SurvivalGear.h"

#include <iostream>

void SurvivalGear::readRecord(std::istream &in) {
    Product::readRecord(in);
    in >> type >> shelfLife;
}

void SurvivalGear::displayDetails() {
    std::cout << "SURVIVAL GEAR\n";
    Product::displayDetails();
    std::cout << "\nType: " << type << "\nShelf Life: " << shelfLife;
}
