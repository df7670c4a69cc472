#pragma once

#include <string>
#include <utility>
#include <vector>

#include "catalogue/Money.h"
#include "catalogue/ProductText.h"
#include "catalogue/RecordScanner.h"

// A category's own fields, each under its own name, in the order of its record.
using ProductFields = std::vector<std::pair<std::string, std::string>>;

// A catalogue record: what every product has, whatever its category. Each
// category reads its own record from a catalogue file and prints itself.
class Product {
  public:
    Product() = default;
    virtual ~Product() = default;
    Product(const Product &) = delete;
    Product &operator=(const Product &) = delete;

    // Reads the next record's tokens: name, model, price, then the category's
    // own. Success or failure shows only in the scanner's state; a price that
    // is not a number, or too large to hold exactly, fails the scanner.
    virtual void readRecord(RecordScanner &in);

    // Prints the product to standard output, leaving its last line open.
    virtual void displayDetails();

    // What a listing shows of the product, viewing the product's own texts:
    // valid while the product is neither changed nor gone.
    virtual ProductText text() const;

    // Prints the product as every listing shows it: its details, the line
    // closed, then a separator line.
    void displayBlock();

    // The category as an order record names it: "clothing", "weapon" or
    // "survival gear"; empty for a product of no category.
    virtual std::string getCategory() const { return std::string(); }

    // The category's own fields, which an order record keeps beside the
    // name, model and price.
    virtual ProductFields getOwnFields() const { return ProductFields(); }

    void createProduct(std::string n, std::string m, Money p);
    std::string getName() const { return name; }
    std::string getModel() const { return model; }
    Money getPrice() const { return price; }

    // Compares without the copy that getName makes; searches use it.
    bool hasName(const std::string &wanted) const { return name == wanted; }

  private:
    std::string name;
    std::string model;
    Money price;
};
