#pragma once

#include "catalogue/Product.h"

// A product from the weapon file: name, model, price, purpose.
class Weapon : public Product {
  public:
    void readRecord(RecordScanner &in) override;
    ProductText text() const override;
    std::string getCategory() const override { return "weapon"; }
    ProductFields getOwnFields() const override { return {{"purpose", purpose}}; }

    void setPurpose(std::string p) { purpose = std::move(p); }
    std::string getPurpose() const { return purpose; }

  private:
    std::string purpose;
};
