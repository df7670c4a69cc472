/*
 * Adds a weapon's single own field, its purpose, after what the base class reads and shows.
 */
#include "catalogue/Weapon.h"

void Weapon::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(purpose);
}

ProductText Weapon::text() const {
    ProductText shown = Product::text();
    shown.category = &Category::weapon;
    shown.own[0] = purpose;
    return shown;
}
