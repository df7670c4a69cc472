/*
 * Adds two fields to the common ones; once the base read has failed, both token reads leave their
 * fields unchanged.
 */
#include "catalogue/SurvivalGear.h"

void SurvivalGear::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(type);
    in.readToken(shelfLife);
}

void SurvivalGear::displayDetails() {
    std::string &text = startText("SURVIVAL GEAR\n");
    appendDetails(text);
    text.append("\nType: ").append(type).append("\nShelf Life: ").append(shelfLife);
    print(text);
}
