#include "catalogue/SurvivalGear.h"

#include <iostream>

void SurvivalGear::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(type);
    in.readToken(shelfLife);
}

void SurvivalGear::displayDetails() {
    std::cout << "SURVIVAL GEAR\n";
    Product::displayDetails();
    std::cout << "\nType: " << type << "\nShelf Life: " << shelfLife;
}
