#pragma once

#include "catalogue/Product.h"

// A product from the weapon file: name, model, price, purpose.
class Weapon : public Product {
  public:
    void readRecord(std::istream &in) override;
    void displayDetails() override;

    void setPurpose(std::string p) { purpose = std::move(p); }
    std::string getPurpose() const { return purpose; }

  private:
    std::string purpose;
};
