/*
 * Reads and shows the size before the type, the order in which Category::clothing lists its
 * labels.
 */
#include "catalogue/Clothing.h"

void Clothing::readRecord(RecordScanner &in) {
    Product::readRecord(in);
    in.readToken(size);
    in.readToken(type);
}

ProductText Clothing::text() const {
    ProductText shown = Product::text();
    shown.category = &Category::clothing;
    shown.own[0] = size;
    shown.own[1] = type;
    return shown;
}
