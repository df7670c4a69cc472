#pragma once

#include <string>

// The receiver of an order: the name and delivery address given at login.
class Customer {
  public:
    void createCust(std::string n, std::string addr);

    // Prints the receiver's name and the delivery address, one line each.
    void displayDetails() const;

    std::string getName() const { return name; }
    std::string getAddress() const { return address; }

  private:
    std::string name;
    std::string address;
};
