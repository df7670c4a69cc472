/*
 * Keeps the chosen products in a singly linked list, in the order they were added, and prints,
 * searches and totals them by walking it. The list owns its nodes but not the products, which must
 * outlive them. Adding and deleting keep the tail pointer, the count and the sum of price
 * magnitudes in step with the list.
 */
#include "orders/Order.h"

#include <iostream>

#include "catalogue/Money.h"

Order::~Order() {
    releaseProducts();
}

void Order::createOrder(Customer c) {
    customer = std::move(c);
    releaseProducts();
}

void Order::add(Product *product) {
    if (product == nullptr) {
        std::cout << "You have selected an invalid product.\n";
        return;
    }
    std::uint64_t magnitude = product->getPrice().magnitudeInCents();
    // Compares with the room left, so the sum itself cannot overflow: with a limit of 100 and 70
    // used, 30 fits and 31 is refused. Since magnitudes are summed, deleting a product of either
    // sign cannot push the total past the limit.
    if (magnitude > static_cast<std::uint64_t>(Money::maxCents) - priceMagnitudes) {
        std::cout << "The total of your order would be too large; the product was not added.\n";
        return;
    }
    auto *node = new ListNode{product, nullptr};
    if (productsList == nullptr) {
        productsList = node;
    } else {
        lastNode->link = node;
    }
    lastNode = node;
    ++productsCount;
    priceMagnitudes += magnitude;
    std::cout << "Product added.\n";
}

void Order::search(const std::string &name) const {
    for (ListNode *node = productsList; node != nullptr; node = node->link) {
        if (node->product->hasName(name)) {
            node->product->displayBlock();
        }
    }
}

void Order::del(int number) {
    if (number < 0 || number >= getProductsListSize()) {
        std::cout << "You have provided an invalid product number.\n";
        return;
    }
    ListNode *previous = nullptr;
    ListNode *current = productsList;
    // For number 2 this stops with previous at node 1 and current at node 2; for 0 previous stays
    // null, which marks the head.
    for (int step = 0; step < number; ++step) {
        previous = current;
        current = current->link;
    }
    if (previous == nullptr) {
        productsList = current->link;
    } else {
        previous->link = current->link;
    }
    // Without this the next add() would link to a freed node; deleting the only node makes
    // lastNode null.
    if (current == lastNode) {
        lastNode = previous;
    }
    // Read before the node is freed; the price must still be what add() counted.
    priceMagnitudes -= current->product->getPrice().magnitudeInCents();
    delete current;
    --productsCount;
    std::cout << "Product deleted.\n";
}

void Order::display() const {
    std::cout << "Here is the summary of your order\n\n";
    int counter = 0;
    for (ListNode *node = productsList; node != nullptr; node = node->link) {
        std::cout << "[Number: " << counter << "]\n";
        node->product->displayBlock();
        ++counter;
    }
    std::cout << '\n'
              << "Number of Products: " << counter << '\n'
              << "Total to Pay: " << total() << '\n';
}

Money Order::total() const {
    Money sum;
    for (ListNode *node = productsList; node != nullptr; node = node->link) {
        sum += node->product->getPrice();
    }
    return sum;
}

// The pointers are borrowed, in list order, and a product added twice appears twice.
std::vector<const Product *> Order::getProducts() const {
    std::vector<const Product *> products;
    products.reserve(static_cast<std::size_t>(productsCount));
    for (ListNode *node = productsList; node != nullptr; node = node->link) {
        products.push_back(node->product);
    }
    return products;
}

void Order::releaseProducts() {
    while (productsList != nullptr) {
        ListNode *taken = productsList;
        // The link is read before its node is deleted.
        productsList = taken->link;
        delete taken;
    }
    lastNode = nullptr;
    productsCount = 0;
    priceMagnitudes = 0;
}
