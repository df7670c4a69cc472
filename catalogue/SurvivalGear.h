#pragma once

#include "catalogue/Product.h"

// A product from the survival gear file. Its record lists the type before the
// shelf life: name, model, price, type, shelf life.
class SurvivalGear : public Product {
  public:
    void readRecord(RecordScanner &in) override;
    ProductText text() const override;
    std::string getCategory() const override { return "survival gear"; }
    ProductFields getOwnFields() const override {
        return {{"type", type}, {"shelf_life", shelfLife}};
    }

    void setShelfLife(std::string s) { shelfLife = std::move(s); }
    void setType(std::string t) { type = std::move(t); }
    std::string getShelfLife() const { return shelfLife; }
    std::string getType() const { return type; }

  private:
    std::string shelfLife;
    std::string type;
};
