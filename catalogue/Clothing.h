/*
 * Holds a clothing record's two own texts, filled by readRecord from a scanner or by the setters
 * from a category's maker; text() only views them, so a later setter call invalidates its result.
 */
#pragma once

#include "catalogue/Product.h"

// A product from the clothing file: name, model, price, size, type.
class Clothing : public Product {
  public:
    void readRecord(RecordScanner &in) override;
    ProductText text() const override;
    std::string getCategory() const override { return "clothing"; }
    ProductFields getOwnFields() const override { return {{"size", size}, {"type", type}}; }

    void setSize(std::string s) { size = std::move(s); }
    void setType(std::string t) { type = std::move(t); }
    std::string getSize() const { return size; }
    std::string getType() const { return type; }

  private:
    std::string size;
    std::string type;
};
