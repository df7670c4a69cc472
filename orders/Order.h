#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/ListNode.h"
#include "catalogue/Product.h"
#include "orders/Customer.h"

// The basket of one shopping visit: a copy of the customer and the ordered
// products, first added first. The order owns its chain's nodes but never the
// products, which belong to the catalogue; a product may be ordered many times.
class Order {
  public:
    Order() = default;
    ~Order();
    Order(const Order &) = delete;
    Order &operator=(const Order &) = delete;

    // Starts a new, empty order for a copy of `c`.
    void createOrder(Customer c);

    // Appends `product`, or reports an invalid product when it is null, or
    // refuses it when the order's total could pass Money::maxCents with it.
    // A product that is not appended leaves the order as it was.
    void add(Product *product);

    // Prints every ordered product whose name is exactly `name`.
    void search(const std::string &name) const;

    // Removes the product at position `number` (0 is the first added), or
    // reports an invalid product number.
    void del(int number);

    // Prints the numbered summary with the count and the total to pay.
    void display() const;

    // The sum of the ordered prices: what display prints and what a checkout
    // records. It always fits, since add refuses what could take it past
    // Money::maxCents.
    Money total() const;

    // The receiver this order is for, as createOrder was given it.
    const Customer &getCustomer() const { return customer; }

    // The ordered products, first added first; the catalogue still owns them.
    std::vector<const Product *> getProducts() const;

  private:
    int getProductsListSize() const { return productsCount; }
    void releaseProducts();

    Customer customer;
    ListNode *productsList = nullptr;
    // The tail and the count ride along with the head so that adding and
    // counting do not walk the whole chain.
    ListNode *lastNode = nullptr;
    int productsCount = 0;
    // The sum of the ordered prices without their signs. While it stays
    // within Money::maxCents, so do the total and every sum on the way to
    // it, whatever is deleted; with no negative price it is the total.
    std::uint64_t priceMagnitudes = 0;
};
