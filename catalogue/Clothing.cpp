/*
 * Reads a clothing record as the base product's fields, then size and type, and displays them in
 * one text.
 */
#include "catalogue/Clothing.h"

void Clothing::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(size);
    in.readToken(type);
}

void Clothing::displayDetails() {
    std::string &text = startText("CLOTHING\n");
    appendDetails(text);
    text.append("\nSize: ").append(size).append("\nType: ").append(type);
    print(text);
}
