/*
 * Puts the purpose after the common fields, both when reading a record and when printing.
 */
#include "catalogue/Weapon.h"

void Weapon::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(purpose);
}

void Weapon::displayDetails() {
    std::string &text = startText("WEAPON\n");
    appendDetails(text);
    text.append("\nPurpose: ").append(purpose);
    print(text);
}
