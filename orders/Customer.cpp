/*
 * Keeps an order's receiver, whose name and address are replaced together, and prints them.
 */
#include "orders/Customer.h"

#include <iostream>

void Customer::createCust(std::string n, std::string addr) {
    name = std::move(n);
    address = std::move(addr);
}

void Customer::displayDetails() const {
    std::cout << "Reciever Name > " << name << '\n' << "Delivery Address > " << address << '\n';
}
