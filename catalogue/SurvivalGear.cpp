/*
 * Reads and shows the two fields that survival gear adds to a product, type first in both.
 */
#include "catalogue/SurvivalGear.h"

void SurvivalGear::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(type);
    in.readToken(shelfLife);
}

ProductText SurvivalGear::text() const {
    ProductText shown = Product::text();
    shown.category = &Category::survivalGear;
    shown.own[0] = type;
    shown.own[1] = shelfLife;
    return shown;
}
